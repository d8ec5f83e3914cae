// The mount through INDI, end to end: the built daemon on the paced
// simulator, indiserver running indi_vorkii_telescope as a front of it, and
// an INDI client of libindi's library, judged by the simulator's true axis
// angles. An Alpaca client uses the same mount at the same time.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cmath>
#include <cstdio>
#include <thread>

#include "indi/indi_client.h"
#include "integration/live_mount.h"

namespace vorkii::testing {
namespace {

using std::chrono::milliseconds;
using std::this_thread::sleep_for;
using Seen = IndiClient::Seen;

constexpr const char* kDevice = "VORK II";
constexpr double kLandArcsec = 5;

std::string Num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// The mount, indiserver with the driver in front of it, an INDI client
// connected to the device, and the truth synced at the start.
struct IndiRig {
  explicit IndiRig(const LiveMount::Options& o, bool connect = true) : m(o) {
    indiPort = FreeLoopbackPort();
    std::filesystem::create_directories(m.dir() / "home");
    server = std::make_unique<Child>(std::vector<std::string>{"indiserver", "-p", std::to_string(indiPort), "-u", (m.dir() / "indiserver").string(),
                                                               VORKII_INDI_DRIVER},
                                     std::map<std::string, std::string>{
                                         {"HOME", (m.dir() / "home").string()},
                                         {"VORKII_ALPACA", "127.0.0.1:" + std::to_string(m.port())}});
    client = std::make_unique<IndiClient>(indiPort, kDevice);
    for (int attempt = 0; attempt < 100 && !client->connectServer(); ++attempt) sleep_for(milliseconds{100});
    if (!client->waitDefined("CONNECTION")) throw std::runtime_error("the driver defined no CONNECTION");
    if (connect) connectDevice();
  }
  ~IndiRig() {
    client.reset();
    if (server) server->stop(SIGTERM, 5000);
  }
  void connectDevice() {
    client->setSwitch("CONNECTION", "CONNECT");
    if (!client->waitDefined("EQUATORIAL_EOD_COORD"))
      throw std::runtime_error("no coordinates after CONNECT: " + Messages());
    if (!m.waitFor([&] { return m.get("connected").get<bool>(); }, 60)) throw std::runtime_error("mount not connected");
  }
  std::string Messages() {
    std::string all;
    for (const auto& s : client->messages()) all += s + "\n";
    return all;
  }

  double lst() { return m.get("siderealtime").get<double>(); }
  SkyTruth::Sky sky() { return truth.at(m.angles()); }
  double miss(double ra, double dec) {
    const SkyTruth::Sky s = sky();
    return MissArcsec(ra, dec, s.raHours, s.decDeg);
  }
  // INDI's coordinates, once its state is `state`.
  std::pair<double, double> coordinates() {
    const Seen s = client->seen("EQUATORIAL_EOD_COORD");
    return {s.numbers.at("RA"), s.numbers.at("DEC")};
  }
  void setCoordinates(const char* how, double ra, double dec) {
    client->setSwitch("ON_COORD_SET", how);
    ASSERT_TRUE(client->waitFor("ON_COORD_SET", [&](const Seen& s) { return s.switches.count(how) && s.switches.at(how); }, 5));
    client->setNumbers("EQUATORIAL_EOD_COORD", {{"RA", ra}, {"DEC", dec}});
  }
  // A sync through INDI, and the truth referenced there.
  void sync(double ra, double dec) {
    setCoordinates("SYNC", ra, dec);
    ASSERT_TRUE(m.waitFor([&] { return MissArcsec(m.get("rightascension").get<double>(), m.get("declination").get<double>(), ra, dec) < 1; }, 10));
    truth.sync(ra, dec, m.get("sideofpier").get<int>() == 1, m.angles());
  }
  // A slew through INDI; true once INDI says it has ended (the state leaves
  // Busy after having been Busy).
  bool slew(double ra, double dec) {
    const int before = client->seen("EQUATORIAL_EOD_COORD").updates;
    setCoordinates("TRACK", ra, dec);
    const bool busy = client->waitFor(
        "EQUATORIAL_EOD_COORD", [&](const Seen& s) { return s.updates > before && s.state == IPS_BUSY; }, 10);
    return busy && client->waitFor("EQUATORIAL_EOD_COORD", [](const Seen& s) { return s.state != IPS_BUSY; }, 120);
  }

  LiveMount m;
  int indiPort = 0;
  std::unique_ptr<Child> server;
  std::unique_ptr<IndiClient> client;
  SkyTruth truth;
};

// Connection, the sky held, sync, a slew that lands and stays, both clients
// reading the same position, abort, and the card's speeds as slew rates.
TEST(IndiTelescope, ConnectsSyncsSlewsAndAbortsOnTheSameSkyAsAlpaca) {
  IndiRig r({});
  ASSERT_TRUE(r.client->waitFor("EQUATORIAL_EOD_COORD", [](const Seen& s) { return s.state == IPS_OK; }, 10))
      << "not tracking after the connection";
  const double lst = r.lst();
  r.sync(std::fmod(lst + 1, 24), 30);

  // The sky holds while tracking.
  const SkyTruth::Sky start = r.sky();
  sleep_for(std::chrono::seconds{10});
  EXPECT_LT(r.miss(start.raHours, start.decDeg), 1.0) << "the sky drifted in 10 s";

  // A slew lands, stays, and INDI and Alpaca report the same place.
  const double ra = std::fmod(lst + 23.0, 24), dec = 50;
  ASSERT_TRUE(r.slew(ra, dec)) << r.Messages();
  EXPECT_LT(r.miss(ra, dec), kLandArcsec) << "on landing";
  sleep_for(std::chrono::seconds{3});
  EXPECT_LT(r.miss(ra, dec), kLandArcsec) << "3 s after landing";
  ASSERT_TRUE(r.client->waitFor("EQUATORIAL_EOD_COORD", [](const Seen& s) { return s.updates > 0; }, 5));
  sleep_for(std::chrono::milliseconds{1500});  // one more poll of the driver
  const auto [indiRa, indiDec] = r.coordinates();
  EXPECT_LT(MissArcsec(indiRa, indiDec, r.m.get("rightascension").get<double>(), r.m.get("declination").get<double>()),
            kLandArcsec);

  // An Alpaca client slews; INDI's abort stops it.
  r.m.put("slewtocoordinatesasync", {{"RightAscension", Num(std::fmod(lst + 3, 24))}, {"Declination", "-20"}});
  ASSERT_TRUE(r.m.get("slewing").get<bool>());
  r.client->setSwitch("TELESCOPE_ABORT_MOTION", "ABORT");
  ASSERT_TRUE(r.m.waitFor([&] { return !r.m.get("slewing").get<bool>(); }, 10));
  sleep_for(std::chrono::seconds{3});  // the ramp down
  const SkyTruth::Sky stopped = r.sky();
  sleep_for(std::chrono::seconds{2});
  EXPECT_LT(r.miss(stopped.raHours, stopped.decDeg), 1.0) << "still moving after the abort";

  // Each of the card's speeds moves the sky at its advertised rate, north
  // and west as INDI means them.
  const auto axisRates = r.m.get("axisrates", "&Axis=1");
  ASSERT_EQ(axisRates.size(), 3u);
  const char* names[] = {"SLEW_GUIDE", "SLEW_CENTERING", "SLEW_MAX"};
  for (int i = 0; i < 3; ++i) {
    const double rate = axisRates[static_cast<std::size_t>(i)]["Maximum"].get<double>();
    r.client->setSwitch("TELESCOPE_SLEW_RATE", names[i]);
    ASSERT_TRUE(r.client->waitFor("TELESCOPE_SLEW_RATE", [&](const Seen& s) { return s.switches.at(names[i]); }, 5));
    const double seconds = rate > 1 ? 1.0 : 3.0;
    r.client->setSwitch("TELESCOPE_MOTION_NS", "MOTION_NORTH");
    sleep_for(milliseconds{rate > 1 ? 1500 : 300});  // past the ramp
    const SkyTruth::Angles a1 = r.m.angles();
    sleep_for(std::chrono::duration<double>(seconds));
    const SkyTruth::Angles a2 = r.m.angles();
    r.client->releaseSwitches("TELESCOPE_MOTION_NS");
    ASSERT_TRUE(r.m.waitFor([&] { return !r.m.get("slewing").get<bool>(); }, 20));
    const double dt = std::chrono::duration<double>(a2.at - a1.at).count();
    const double moved = static_cast<double>(a2.dec - a1.dec) / kSteps * 360;
    EXPECT_NEAR(moved / dt, rate, 0.05 * rate) << names[i] << " north (" << r.client->seen("TELESCOPE_SLEW_RATE").labels.at(names[i]) << ")";
  }
  // West lowers the right ascension.
  r.client->setSwitch("TELESCOPE_SLEW_RATE", "SLEW_CENTERING");
  const SkyTruth::Sky before = r.sky();
  r.client->setSwitch("TELESCOPE_MOTION_WE", "MOTION_WEST");
  sleep_for(milliseconds{1000});
  r.client->releaseSwitches("TELESCOPE_MOTION_WE");
  ASSERT_TRUE(r.m.waitFor([&] { return !r.m.get("slewing").get<bool>(); }, 20));
  EXPECT_LT(WrapHours(r.sky().raHours - before.raHours + 12) - 12, 0) << "west did not lower the right ascension";
}

// Guide pulses on both sides of the pier of a German mount: the sky moves
// by the guide rate × the duration, the completion comes once the pulse has
// truly ended, and the pier side follows the meridian flip.
TEST(IndiTelescope, GuidePulsesAndPierSideOnAGermanMountAcrossTheMeridian) {
  IndiRig r({.german = true});
  const double lst = r.lst();
  r.sync(std::fmod(lst + 23.5, 24), 20);  // west of the meridian
  const double raRate = r.m.get("guideraterightascension").get<double>();
  const double decRate = r.m.get("guideratedeclination").get<double>();
  std::vector<double> lateMs;
  auto pulses = [&](const char* side) {
    const struct {
      const char* property;
      const char* element;
      const char* other;
      bool dec;
      double sign;
    } cases[] = {{"TELESCOPE_TIMED_GUIDE_NS", "TIMED_GUIDE_N", "TIMED_GUIDE_S", true, 1},
                 {"TELESCOPE_TIMED_GUIDE_NS", "TIMED_GUIDE_S", "TIMED_GUIDE_N", true, -1},
                 {"TELESCOPE_TIMED_GUIDE_WE", "TIMED_GUIDE_E", "TIMED_GUIDE_W", false, 1},
                 {"TELESCOPE_TIMED_GUIDE_WE", "TIMED_GUIDE_W", "TIMED_GUIDE_E", false, -1}};
    for (const auto& c : cases) {
      const SkyTruth::Sky before = r.sky();
      const int updates = r.client->seen(c.property).updates;
      r.client->setNumbers(c.property, {{c.element, 2000}, {c.other, 0}});
      ASSERT_TRUE(r.client->waitFor(
          c.property, [&](const Seen& s) { return s.updates > updates + 1 && s.state == IPS_IDLE; }, 10))
          << side << " " << c.element;
      const auto reported = r.client->seen(c.property).at;
      const SkyTruth::Sky after = r.sky();
      double moved, expected;
      if (c.dec) {
        moved = after.decDeg - before.decDeg;
        expected = c.sign * 2 * decRate;
      } else {
        moved = (WrapHours(after.raHours - before.raHours + 12) - 12) * 15;
        expected = c.sign * 2 * raRate;
      }
      EXPECT_NEAR(moved, expected, 0.03 * std::fabs(expected)) << side << " " << c.element;
      double raEnd = 0, decEnd = 0;
      ASSERT_EQ(std::sscanf(r.m.control("corrections").c_str(), "ra_end=%lf dec_end=%lf", &raEnd, &decEnd), 2);
      const double trueEnd = c.dec ? decEnd : raEnd;
      lateMs.push_back((std::chrono::duration<double>(reported.time_since_epoch()).count() - trueEnd) * 1000);
    }
  };
  ASSERT_TRUE(r.client->waitFor("TELESCOPE_PIER_SIDE", [](const Seen& s) { return s.switches.count("PIER_EAST") && s.switches.at("PIER_EAST"); }, 10));
  pulses("tube east of the pier");
  // Across the meridian: the mount flips, and INDI says so.
  ASSERT_TRUE(r.slew(std::fmod(lst + 0.5, 24), 20)) << r.Messages();
  EXPECT_LT(r.miss(std::fmod(lst + 0.5, 24), 20), kLandArcsec);
  ASSERT_TRUE(r.client->waitFor("TELESCOPE_PIER_SIDE", [](const Seen& s) { return s.switches.at("PIER_WEST"); }, 10));
  EXPECT_EQ(r.m.get("sideofpier").get<int>(), 1);
  pulses("tube west of the pier");
  // Never reported before the pulse truly ended (how soon after is
  // bench_indi's measure: the machine's load decides it here).
  for (double late : lateMs) EXPECT_GT(late, 0) << "completion reported before the true stop (ms)";
}

// Park at the stored position and unpark, tracking on and off, the modes,
// and the flip at the next slew, as INDI sets them and Alpaca reads them.
TEST(IndiTelescope, ParksWhereTheParkIsSetUnparksAndTracksInEachMode) {
  IndiRig r({});
  r.client->setSwitch("TELESCOPE_PARK_OPTION", "PARK_CURRENT");
  ASSERT_TRUE(r.client->waitFor("TELESCOPE_PARK_OPTION", [](const Seen& s) { return s.state == IPS_OK; }, 10));
  const SkyTruth::Angles parkAngles = r.m.angles();
  ASSERT_TRUE(r.slew(std::fmod(r.lst() + 2, 24), 10)) << r.Messages();

  r.client->setSwitch("TELESCOPE_PARK", "PARK");
  ASSERT_TRUE(r.client->waitFor("TELESCOPE_PARK", [](const Seen& s) { return s.state == IPS_BUSY; }, 10));
  ASSERT_TRUE(r.client->waitFor("TELESCOPE_PARK", [](const Seen& s) { return s.state == IPS_OK && s.switches.at("PARK"); }, 120))
      << r.Messages();
  EXPECT_TRUE(r.m.get("atpark").get<bool>());
  const SkyTruth::Angles parked = r.m.angles();
  const double stepsPerArcsec = kSteps / 360 / 3600;
  EXPECT_LT(std::fabs(static_cast<double>(parked.ra - parkAngles.ra)) / stepsPerArcsec, kLandArcsec);
  EXPECT_LT(std::fabs(static_cast<double>(parked.dec - parkAngles.dec)) / stepsPerArcsec, kLandArcsec);

  r.client->setSwitch("TELESCOPE_PARK", "UNPARK");
  ASSERT_TRUE(r.client->waitFor("TELESCOPE_PARK", [](const Seen& s) { return s.switches.at("UNPARK"); }, 10));
  ASSERT_TRUE(r.m.waitFor([&] { return !r.m.get("atpark").get<bool>(); }, 10));

  const struct {
    const char* mode;
    int driveRate;
  } modes[] = {{"TRACK_LUNAR", 1}, {"TRACK_SOLAR", 2}, {"TRACK_KING", 3}, {"TRACK_SIDEREAL", 0}};
  r.client->setSwitch("TELESCOPE_TRACK_STATE", "TRACK_ON");
  ASSERT_TRUE(r.m.waitFor([&] { return r.m.get("tracking").get<bool>(); }, 10));
  for (const auto& c : modes) {
    r.client->setSwitch("TELESCOPE_TRACK_MODE", c.mode);
    EXPECT_TRUE(r.m.waitFor([&] { return r.m.get("trackingrate").get<int>() == c.driveRate; }, 10)) << c.mode;
  }
  r.client->setSwitch("TELESCOPE_TRACK_STATE", "TRACK_OFF");
  EXPECT_TRUE(r.m.waitFor([&] { return !r.m.get("tracking").get<bool>(); }, 10));
  const SkyTruth::Angles still1 = r.m.angles();
  sleep_for(std::chrono::seconds{2});
  EXPECT_LT(std::fabs(static_cast<double>(r.m.angles().ra - still1.ra)) / stepsPerArcsec, 1.0) << "moving untracked";

  // The site from the client (INDI's longitude is 0..360 east), kept as
  // the setup keeps it.
  r.client->setNumbers("GEOGRAPHIC_COORD", {{"LAT", 44.5}, {"LONG", 357.25}, {"ELEV", 210}});
  EXPECT_TRUE(r.m.waitFor([&] { return std::fabs(r.m.get("sitelongitude").get<double>() + 2.75) < 1e-9; }, 10));
  EXPECT_NEAR(r.m.get("sitelatitude").get<double>(), 44.5, 1e-9);
  EXPECT_NEAR(r.m.get("siteelevation").get<double>(), 210, 1e-9);

  r.client->setSwitch("VORKII_FLIP_NEXT_SLEW", "FLIP_ON");
  EXPECT_TRUE(r.m.waitFor([&] { return r.m.put("action", {{"Action", "FlipOnNextSlew"}, {"Parameters", ""}}) == "true"; }, 5));
}

// The question at connection, answered by an INDI client (not its default),
// and a second owner of the serial line refused with the holder named.
TEST(IndiTelescope, AnswersTheOrientationQuestionAndASecondOwnerIsRefused) {
  IndiRig r({.german = true, .decisionDelayS = 60}, false);
  // The service's question resource: nothing open, answers refused.
  httplib::Client http("127.0.0.1", r.m.port());
  const auto none = http.Get("/question");
  ASSERT_TRUE(none);
  EXPECT_EQ(json::parse(none->body).at("kind"), "none");
  const struct {
    const char* form;
    int status;
  } refused[] = {{"kind=red&choice=0", 409}, {"kind=orientation&choice=1", 409}, {"kind=red", 400},
                 {"kind=red&choice=x", 400}, {"choice=0", 400}};
  for (const auto& c : refused) {
    const auto reply = http.Put("/question", c.form, "application/x-www-form-urlencoded");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status) << c.form << ": " << reply->body;
  }
  r.client->setSwitch("CONNECTION", "CONNECT");
  ASSERT_TRUE(r.client->waitDefined("VORKII_ANSWER", 30)) << r.Messages();
  const Seen question = r.client->seen("VORKII_QUESTION");
  EXPECT_EQ(question.texts.at("TITLE"), "Le télescope est-il retourné ou non retourné ?");
  const int countdown = std::stoi(question.texts.at("COUNTDOWN"));
  EXPECT_GT(countdown, 0);
  EXPECT_LE(countdown, 60);
  const Seen answer = r.client->seen("VORKII_ANSWER");
  EXPECT_EQ(answer.labels.at("CHOICE_1"), "Non retourné");
  EXPECT_EQ(question.texts.at("DEFAULT"), "Retourné");  // the tube east, as the settings have it
  r.client->setSwitch("VORKII_ANSWER", "CHOICE_1");
  // Answered, not defaulted: the connection completes with the tube west.
  ASSERT_TRUE(r.m.waitFor([&] { return r.m.get("connected").get<bool>(); }, 30));
  EXPECT_EQ(r.m.get("sideofpier").get<int>(), 1);
  EXPECT_TRUE(r.client->waitFor("VORKII_ANSWER", [](const Seen& s) { return !s.defined; }, 10));

  // Another vorkii on the same controller: its connection names the holder.
  Child second({VORKII_BINARY, "--settings", r.m.settingsFile().string(), "--listen", "127.0.0.1:0"},
               {{"XDG_CONFIG_HOME", (r.m.dir() / "config2").string()}, {"XDG_STATE_HOME", (r.m.dir() / "state2").string()}});
  ASSERT_TRUE(second.waitForOutput("/api/v1/telescope/0/", 15000)) << second.output();
  const auto at = second.output().find("http://127.0.0.1:");
  httplib::Client secondHttp("127.0.0.1", std::stoi(second.output().substr(at + 17)));
  secondHttp.set_read_timeout(60, 0);
  const auto reply = secondHttp.Put("/api/v1/telescope/0/connected", httplib::Params{{"Connected", "true"}});
  ASSERT_TRUE(reply);
  const json j = json::parse(reply->body);
  EXPECT_NE(j.at("ErrorNumber").get<int>(), 0);
  EXPECT_NE(j.at("ErrorMessage").get<std::string>().find(" in use by "), std::string::npos) << j.dump();
  EXPECT_NE(j.at("ErrorMessage").get<std::string>().find("vorkii (pid " + std::to_string(r.m.daemonPid()) + ")"),
            std::string::npos)
      << j.dump();
  EXPECT_EQ(second.stop(SIGTERM, 15000), 0) << second.output();
}

// INDI's SIMULATION switch: the driver's own vorkii on the simulated
// controller answers a slew.
TEST(IndiTelescope, TheSimulationSwitchRunsAMountOfItsOwn) {
  IndiRig r({}, false);
  ASSERT_TRUE(r.client->waitDefined("SIMULATION"));
  r.client->setSwitch("SIMULATION", "ENABLE");
  ASSERT_TRUE(r.client->waitFor("SIMULATION", [](const Seen& s) { return s.switches.at("ENABLE"); }, 10));
  r.client->setSwitch("CONNECTION", "CONNECT");
  ASSERT_TRUE(r.client->waitDefined("EQUATORIAL_EOD_COORD", 40)) << r.Messages();
  EXPECT_FALSE(r.m.get("connected").get<bool>()) << "the service's mount was used";
  ASSERT_TRUE(r.client->waitFor("EQUATORIAL_EOD_COORD", [](const Seen& s) { return s.state == IPS_OK; }, 30)) << r.Messages();
  r.client->setSwitch("CONNECTION", "DISCONNECT");
  EXPECT_TRUE(r.client->waitFor("EQUATORIAL_EOD_COORD", [](const Seen& s) { return !s.defined; }, 30));
}

}  // namespace
}  // namespace vorkii::testing

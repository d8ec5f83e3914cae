// The Alpaca surface through real HTTP, with the simulated controller.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/horizon.h"
#include "common/test_env.h"
#include "core/connection_fixture.h"
#include "core/connection.h"
#include "core/driver_state.h"
#include "core/position.h"
#include "driver/alpaca_server.h"
#include "driver/type_library.h"
#include "http/http_server.h"
#include "http/router.h"
#include "link/serial_link.h"
#include "platform/port_map.h"
#include "sim/simulator.h"
#include "support/user_settings.h"
#include "ui/setup_session.h"

namespace vorkii::driver {
namespace {

using nlohmann::json;

class AlpacaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::FreshDriver(dir, sim);
    apartmentThread = std::thread([this] { apartment.run(); });
    while (apartment.isApartmentThread()) platform::PauseThread(std::chrono::milliseconds{1});
    apartment.invoke([this] { telescope.AfterConstruction(); });
  }
  void TearDown() override {
    for (auto& s : servers) s->stop();
    apartment.invoke([] {
      if (core::Drv.Connected) core::Set_Connected_Core(false);
    });
    apartment.quit();
    apartmentThread.join();
    platform::UnbindPortDevice(1);
  }
  // The Alpaca layer on an HTTP server of its own, mounted as the program
  // mounts it.
  struct Served {
    Served(platform::Apartment& apartment, TTelescope& telescope) : alpaca(apartment, telescope) {
      router.mount("/api/v1/", [this](const http::Request& req, http::Responder r) { alpaca.device(req, std::move(r)); });
      router.mount("/management/",
                   [this](const http::Request& req, http::Responder r) { alpaca.management(req, std::move(r)); });
    }
    void stop() {
      server.stop();
      alpaca.stopDiscovery();
    }
    int port() const { return server.port(); }
    int discoveryPort() const { return alpaca.discoveryPort(); }
    bool discoveryOnIpv6() const { return alpaca.discoveryOnIpv6(); }

    AlpacaServer alpaca;
    http::Router router;
    http::HttpServer server{[this](const http::Request& req, http::Responder r) { router.route(req, std::move(r)); },
                            http::AllowList{}};
  };
  Served& serve(http::Endpoint listen = {}, int discoveryPort = 32227) {
    listen.port = 0;
    servers.push_back(std::make_unique<Served>(apartment, telescope));
    servers.back()->server.start(listen);
    servers.back()->alpaca.startDiscovery(listen, servers.back()->port(), discoveryPort, http::AllowList{});
    return *servers.back();
  }
  httplib::Client client(const Served& s) {
    httplib::Client c("127.0.0.1", s.port());
    c.set_keep_alive(true);  // as ASCOM clients do
    c.set_read_timeout(60, 0);  // a synchronous slew takes its time
    return c;
  }
  json get(httplib::Client& c, const std::string& path) {
    auto r = c.Get(("/api/v1/telescope/0/" + path).c_str());
    EXPECT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200) << path << ": " << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    return json::parse(r->body);
  }
  json put(httplib::Client& c, const std::string& member, const std::string& form) {
    auto r = c.Put(("/api/v1/telescope/0/" + member).c_str(), form, "application/x-www-form-urlencoded");
    EXPECT_TRUE(r);
    EXPECT_EQ(r->status, 200) << member << ": " << r->body;
    return json::parse(r->body);
  }
  int status(httplib::Client& c, const std::string& method, const std::string& path, const std::string& form = "") {
    auto r = method == "GET" ? c.Get(path.c_str()) : c.Put(path.c_str(), form, "application/x-www-form-urlencoded");
    return r ? r->status : -1;
  }

  testing::TempDir dir;
  testing::ScopedEnv state{"XDG_STATE_HOME", dir.path().string()};
  sim::Simulator sim{[this] {
    sim::SimulatorOptions o;
    o.pacing = false;
    o.stateFile = dir / "sim.state";
    return o;
  }()};
  platform::Apartment apartment;
  std::thread apartmentThread;
  TTelescope telescope;
  std::vector<std::unique_ptr<Served>> servers;
};

TEST_F(AlpacaTest, EnvelopeTransactionIdsAndParameterRules) {
  auto& s = serve();
  auto c = client(s);
  json a = get(c, "interfaceversion?ClientTransactionID=41");
  EXPECT_EQ(a["Value"], 4);
  EXPECT_EQ(a["ClientTransactionID"], 41);
  EXPECT_EQ(a["ErrorNumber"], 0);
  EXPECT_EQ(a["ErrorMessage"], "");
  json b = get(c, "interfaceversion?clienttransactionid=42");  // any case in a query
  EXPECT_EQ(b["ClientTransactionID"], 42);
  EXPECT_GT(b["ServerTransactionID"].get<unsigned>(), a["ServerTransactionID"].get<unsigned>());
  EXPECT_EQ(get(c, "interfaceversion?ClientTransactionID=-3")["ClientTransactionID"], 0);
  EXPECT_EQ(get(c, "canmoveaxis?AXIS=2")["Value"], false);

  // Form names are exact; values are checked before they reach the core.
  EXPECT_EQ(status(c, "PUT", "/api/v1/telescope/0/sitelatitude", "sitelatitude=45"), 400);
  for (const char* bad : {"SiteLatitude=nan", "SiteLatitude=inf", "SiteLatitude=1e999", "SiteLatitude=12abc", "SiteLatitude="})
    EXPECT_EQ(status(c, "PUT", "/api/v1/telescope/0/sitelatitude", bad), 400) << bad;
  EXPECT_EQ(status(c, "PUT", "/api/v1/telescope/0/sitelatitude", "SiteLatitude=" + std::string(5000, '1')), 400);
  EXPECT_EQ(status(c, "PUT", "/api/v1/telescope/0/tracking", "Tracking=maybe"), 400);
  for (const char* path : {"/api/v1/telescope/0/nosuchmember", "/api/v1/camera/0/connected", "/api/v1/telescope/1/connected",
                           "/api/v1/telescope/0/SiteLatitude"})
    EXPECT_EQ(status(c, "GET", path), 400) << path;
  EXPECT_EQ(status(c, "GET", "/api/v1/telescope/0/abortslew"), 400);  // a method is PUT
  EXPECT_EQ(put(c, "tracking", "Tracking=TRUE&ClientTransactionID=5")["ClientTransactionID"], 5);
}

TEST_F(AlpacaTest, IdentitySiteAndRatesBeforeConnecting) {
  auto& s = serve();
  auto c = client(s);
  EXPECT_EQ(get(c, "name")["Value"], "");
  EXPECT_EQ(get(c, "driverinfo")["Value"], "Driver ASCOM for ");
  EXPECT_EQ(get(c, "driverversion")["Value"], "3.0");
  EXPECT_EQ(get(c, "connected")["Value"], false);
  EXPECT_EQ(put(c, "sitelongitude", "SiteLongitude=10")["ErrorNumber"], 0);
  EXPECT_NEAR(core::Drv.Longitude, -0.174533, 1e-6);
  EXPECT_NEAR(get(c, "sitelongitude")["Value"].get<double>(), 10, 1e-12);
  EXPECT_EQ(put(c, "sitelatitude", "SiteLatitude=90")["ErrorNumber"], 0);
  json refused = put(c, "sitelatitude", "SiteLatitude=90.0001");
  EXPECT_EQ(refused["ErrorNumber"], 1025);
  EXPECT_EQ(refused["ErrorMessage"], "SiteLatitude 90.0001 outside -90..90");
  EXPECT_EQ(put(c, "siteelevation", "SiteElevation=10001")["ErrorNumber"], 1025);
  // Every rate listed is one the mount takes and reads back; others are
  // refused with the list.
  const json listed = get(c, "trackingrates")["Value"];
  EXPECT_EQ(listed, json::array({0, 1, 2, 3}));
  for (const json& kind : listed) {
    EXPECT_EQ(put(c, "trackingrate", "TrackingRate=" + kind.dump())["ErrorNumber"], 0) << kind;
    EXPECT_EQ(get(c, "trackingrate")["Value"], kind);
  }
  for (const char* kind : {"4", "5", "-1"}) {
    json rate = put(c, "trackingrate", std::string("TrackingRate=") + kind);
    EXPECT_EQ(rate["ErrorNumber"], 1025) << kind;
    EXPECT_NE(rate["ErrorMessage"].get<std::string>().find("outside 0..3"), std::string::npos);
  }
  EXPECT_EQ(get(c, "trackingrate")["Value"], 3);
  EXPECT_EQ(get(c, "axisrates?Axis=0")["Value"].size(), 3u);
  EXPECT_EQ(get(c, "axisrates?Axis=2")["Value"].size(), 0u);
  EXPECT_EQ(get(c, "axisrates?Axis=3")["ErrorNumber"], 1025);
  EXPECT_EQ(put(c, "guideraterightascension", "GuideRateRightAscension=0.1")["ErrorNumber"], 1024);
  EXPECT_EQ(put(c, "commandblind", "Command=X&Raw=false")["ErrorNumber"], 1024);
  EXPECT_EQ(get(c, "supportedactions")["Value"].size(), 6u);
  const std::string utc = get(c, "utcdate")["Value"];
  EXPECT_EQ(utc.back(), 'Z');
  EXPECT_EQ(utc.size(), 24u);
}

TEST_F(AlpacaTest, ConnectsReadsThePositionAndTracksWithOneCommand) {
  support::Settings().writeFloat("LastAlpha", 1.5);
  support::Settings().writeFloat("LastDelta", 0.3);
  auto& s = serve();
  auto c = client(s);
  ASSERT_EQ(put(c, "connected", "Connected=true")["ErrorNumber"], 0);
  EXPECT_EQ(get(c, "connected")["Value"], true);
  EXPECT_EQ(get(c, "name")["Value"], "VORKII");
  EXPECT_NEAR(get(c, "declination")["Value"].get<double>(), 0.3 * 180 / 3.14159265358979, 1e-6);
  EXPECT_NEAR(get(c, "rightascension")["Value"].get<double>(), 1.5 * 12 / 3.14159265358979, 0.01);
  EXPECT_EQ(get(c, "sideofpier")["Value"], 0);
  put(c, "tracking", "Tracking=false");  // connected with tracking on, as stored
  sim.clearWireLog();
  put(c, "tracking", "Tracking=true");
  put(c, "tracking", "Tracking=true");
  int n = 0;
  for (const auto& e : sim.wireLog())
    if (e.toController && e.bytes.size() == 8 && e.bytes[1] == 'N') ++n;
  EXPECT_EQ(n, 1);
  EXPECT_EQ(get(c, "tracking")["Value"], true);
  // A client's rate kind stays through the readings.
  EXPECT_EQ(put(c, "trackingrate", "TrackingRate=1")["ErrorNumber"], 0);
  get(c, "rightascension");
  EXPECT_EQ(get(c, "trackingrate")["Value"], 1);
  put(c, "trackingrate", "TrackingRate=0");
  // A short slew, synchronous, then the targets and the side of the pier.
  EXPECT_EQ(get(c, "targetrightascension")["ErrorNumber"], 1026);  // never written
  const double ra = get(c, "rightascension")["Value"];  // a short slew: 0.7° north
  EXPECT_EQ(put(c, "slewtocoordinates", "RightAscension=" + std::to_string(ra) + "&Declination=18")["ErrorNumber"], 0);
  EXPECT_EQ(get(c, "slewing")["Value"], false);
  EXPECT_NEAR(get(c, "declination")["Value"].get<double>(), 18, 0.01);
  EXPECT_EQ(get(c, "targetrightascension")["ErrorNumber"], 1026);  // a slew does not make it readable
  EXPECT_EQ(put(c, "targetrightascension", "TargetRightAscension=" + std::to_string(ra))["ErrorNumber"], 0);
  EXPECT_NEAR(get(c, "targetrightascension")["Value"].get<double>(), ra, 1e-6);
  EXPECT_EQ(get(c, "destinationsideofpier?RightAscension=1&Declination=0")["Value"], -1);  // a fork
  EXPECT_EQ(put(c, "moveaxis", "Axis=2&Rate=1")["ErrorNumber"], 1025);
  EXPECT_EQ(put(c, "slewtocoordinates", "RightAscension=25&Declination=0")["ErrorMessage"], "Right ascension out of [0,24]");
  // The axis rates come from the cards' speeds once connected, and the
  // correction rate is the guide rate on the sky.
  for (const char* axis : {"0", "1"}) {
    const json rates = get(c, std::string("axisrates?Axis=") + axis)["Value"];
    ASSERT_EQ(rates.size(), 3u);
    const double guide = get(c, axis[0] == '0' ? "guideraterightascension" : "guideratedeclination")["Value"];
    EXPECT_NEAR(rates[0]["Maximum"].get<double>(), guide, 1e-12) << axis;
    EXPECT_NEAR(rates[2]["Maximum"].get<double>(), 2.0, 0.1) << axis;  // the simulated cards' fast slews
  }
  // Arguments the mount cannot honour are refused with the range, and nothing
  // is sent.
  sim.clearWireLog();
  const struct {
    const char* member;
    const char* form;
  } refused[] = {
      {"rightascensionrate", "RightAscensionRate=1e308"}, {"declinationrate", "DeclinationRate=1e308"},
      {"declinationrate", "DeclinationRate=0.001"},        {"pulseguide", "Direction=-1&Duration=100"},
      {"pulseguide", "Direction=4&Duration=100"},          {"pulseguide", "Direction=0&Duration=70000"},
      {"pulseguide", "Direction=0&Duration=-5"},          {"moveaxis", "Axis=0&Rate=1e10"},
      {"moveaxis", "Axis=1&Rate=-2.5"},
  };
  for (const auto& r : refused) {
    const json reply = put(c, r.member, r.form);
    EXPECT_EQ(reply["ErrorNumber"], 1025) << r.form;
    EXPECT_FALSE(reply["ErrorMessage"].get<std::string>().empty()) << r.form;
  }
  for (const auto& e : sim.wireLog()) EXPECT_FALSE(e.toController && e.bytes.size() == 8) << "a frame was sent";
  EXPECT_EQ(get(c, "tracking")["Value"], true);
  // A slew that the operator's question (here its default) gives up is an
  // error for the client, not a success that did nothing.
  apartment.invoke([] { core::Drv.Declinaison_Polaire_Limite = 0.1; });
  json abandoned = put(c, "slewtocoordinates", "RightAscension=" + std::to_string(ra) + "&Declination=30");
  EXPECT_EQ(abandoned["ErrorNumber"], 0x40B);
  EXPECT_NE(abandoned["ErrorMessage"].get<std::string>().find("Slew abandoned"), std::string::npos);
  json action = put(c, "action", "Action=PECCodeur&Parameters=");
  EXPECT_EQ(action["ErrorNumber"], 0);
  EXPECT_TRUE(action["Value"].is_string()) << action;  // the value comes back through the standard route
  EXPECT_EQ(put(c, "action", "Action=Fly&Parameters=")["ErrorNumber"], 0x40C);
  // The flip at the next slew: set, read back, cleared; anything else refused.
  const struct {
    const char* parameters;
    int error;
    const char* value;
  } flips[] = {{"true", 0, "true"}, {"", 0, "true"}, {"yes", 1025, ""}, {"false", 0, "false"}, {"", 0, "false"}};
  for (const auto& f : flips) {
    const json r = put(c, "action", std::string("Action=FlipOnNextSlew&Parameters=") + f.parameters);
    EXPECT_EQ(r["ErrorNumber"], f.error) << f.parameters;
    if (f.error == 0) {
      EXPECT_EQ(r["Value"], f.value) << f.parameters;
    }
  }
  ASSERT_EQ(put(c, "connected", "Connected=false")["ErrorNumber"], 0);
}

// Altitude and azimuth are where the telescope points on the site's sky:
// judged against the spherical triangle of the client's own right ascension,
// declination, sidereal time and site latitude.
TEST_F(AlpacaTest, AltitudeAndAzimuthAreWhereTheTelescopePoints) {
  auto& s = serve();
  auto c = client(s);
  ASSERT_EQ(put(c, "connected", "Connected=true")["ErrorNumber"], 0);
  put(c, "sitelatitude", "SiteLatitude=45.5");
  put(c, "sitelongitude", "SiteLongitude=10");
  const struct {
    double hourAngle, dec;  // hours, degrees
  } places[] = {{-3, 10}, {5, -20}, {0.5, 89}, {11, 60}};
  for (const auto& p : places) {
    const double lst = get(c, "siderealtime")["Value"];
    const double ra = std::fmod(lst - p.hourAngle + 24, 24);
    const std::string form = "RightAscension=" + std::to_string(ra) + "&Declination=" + std::to_string(p.dec);
    ASSERT_EQ(put(c, "synctocoordinates", form)["ErrorNumber"], 0);
    const double alt = get(c, "altitude")["Value"], az = get(c, "azimuth")["Value"];
    const double lstNow = get(c, "siderealtime")["Value"];
    const testing::Horizon want = testing::HorizonOf(45.5, lstNow - get(c, "rightascension")["Value"].get<double>(),
                                                     get(c, "declination")["Value"].get<double>());
    EXPECT_NEAR(alt, want.alt, 0.02) << p.hourAngle << " h, " << p.dec << "°";
    EXPECT_NEAR(std::remainder(az - want.az, 360), 0, testing::AzimuthTolerance(0.02, alt))
        << p.hourAngle << " h, " << p.dec << "°";
    EXPECT_GE(az, 0);
    EXPECT_LT(az, 360);
  }
  // Nothing moves by altitude and azimuth: a client asking is told so.
  for (const char* member : {"slewtoaltaz", "slewtoaltazasync", "synctoaltaz"})
    EXPECT_EQ(put(c, member, "Azimuth=180&Altitude=30")["ErrorNumber"], 1024) << member;
}

// A guide pulse sent to a slewing card would replace its move, and the slew
// would end short of its target, taken for arrived: pulses and MoveAxis are
// refused at once while the slew runs (never held until it ends).
TEST_F(AlpacaTest, NoGuidePulseOrMoveAxisDuringASlew) {
  auto& s = serve();
  auto c = client(s);
  ASSERT_EQ(put(c, "connected", "Connected=true")["ErrorNumber"], 0);
  const double ra = get(c, "rightascension")["Value"];
  const std::string target = "RightAscension=" + std::to_string(std::fmod(ra + 0.2, 24)) + "&Declination=4";
  ASSERT_EQ(put(c, "slewtocoordinatesasync", target)["ErrorNumber"], 0);
  for (const char* direction : {"0", "2"}) {
    const json refused = put(c, "pulseguide", std::string("Direction=") + direction + "&Duration=500");
    EXPECT_EQ(refused["ErrorNumber"], 1035) << direction;
    EXPECT_NE(refused["ErrorMessage"].get<std::string>().find("Slewing"), std::string::npos);
  }
  for (const char* form : {"Axis=0&Rate=2", "Axis=1&Rate=0"}) {
    const json refused = put(c, "moveaxis", form);
    EXPECT_EQ(refused["ErrorNumber"], 1035) << form;
    EXPECT_NE(refused["ErrorMessage"].get<std::string>().find("Slewing"), std::string::npos);
  }
  EXPECT_EQ(get(c, "slewing")["Value"], true);  // refused before it ended
  for (int i = 0; i < 600 && get(c, "slewing")["Value"] == true; ++i) platform::PauseThread(std::chrono::milliseconds{100});
  EXPECT_NEAR(get(c, "declination")["Value"].get<double>(), 4, 0.01);
  EXPECT_EQ(put(c, "pulseguide", "Direction=0&Duration=100")["ErrorNumber"], 0);
  EXPECT_EQ(put(c, "pulseguide", "Direction=2&Duration=100")["ErrorNumber"], 0);  // both axes at once
}

// SideOfPier written does what it says or says why it cannot: the present
// side sends nothing, a side the flip's rules refuse is refused with the
// reason, and a fork has no side to set. (The flip itself, judged on the
// sky, is a sky-truth test.)
TEST_F(AlpacaTest, SideOfPierWrittenIsDoneOrRefusedWithTheReason) {
  support::Settings().writeBool("Monture_Allemande", true);
  support::Settings().writeBool("TelescopeZenithOuest", true);
  support::Settings().writeBool("Retournement_Autorise", true);
  support::Settings().writeFloat("Latitude", 0.8);
  auto& s = serve();
  auto c = client(s);
  ASSERT_EQ(put(c, "connected", "Connected=true")["ErrorNumber"], 0);
  EXPECT_EQ(get(c, "cansetpierside")["Value"], true);
  // Two hours east of the meridian, tube west of the pier: the usual side.
  const double lst = get(c, "siderealtime")["Value"];
  ASSERT_EQ(put(c, "synctocoordinates", "RightAscension=" + std::to_string(std::fmod(lst + 2, 24)) + "&Declination=30")
                ["ErrorNumber"], 0);
  ASSERT_EQ(get(c, "sideofpier")["Value"], 1);
  const auto framesOnTheWire = [this] {
    int n = 0;
    for (const auto& e : sim.wireLog()) n += e.toController ? 1 : 0;
    return n;
  };
  sim.clearWireLog();
  EXPECT_EQ(put(c, "sideofpier", "SideOfPier=1")["ErrorNumber"], 0);
  EXPECT_EQ(framesOnTheWire(), 0) << "the present side moved something";

  const struct {
    const char* what;
    std::function<void()> change, undo;
    const char* form;
    int error;
    const char* reason;
  } refusals[] = {
      {"east, low and counterweight up", [] {}, [] {}, "SideOfPier=0", 1035, "beyond the critical hour angle"},
      {"not 0 or 1", [] {}, [] {}, "SideOfPier=2", 1025, "pierEast (0) or pierWest (1)"},
      {"flips not allowed", [] { core::Drv.Retournement_Autorise = false; },
       [] { core::Drv.Retournement_Autorise = true; }, "SideOfPier=0", 1035, "not allowed"},
      {"not tracking", [] { core::Drv.Tracking = false; }, [] { core::Drv.Tracking = true; }, "SideOfPier=0", 1025,
       "not tracking"},
      {"parked", [] { core::Drv.AtPark = true; }, [] { core::Drv.AtPark = false; }, "SideOfPier=0", 1032, "parked"},
      {"a fork", [] { core::Drv.Monture_Allemande = false; }, [] { core::Drv.Monture_Allemande = true; },
       "SideOfPier=1", 1024, "fork"},
  };
  for (const auto& r : refusals) {
    apartment.invoke(r.change);
    sim.clearWireLog();
    const json reply = put(c, "sideofpier", r.form);
    EXPECT_EQ(reply["ErrorNumber"], r.error) << r.what;
    EXPECT_NE(reply["ErrorMessage"].get<std::string>().find(r.reason), std::string::npos)
        << r.what << ": " << reply["ErrorMessage"];
    for (const auto& e : sim.wireLog())
      EXPECT_FALSE(e.toController && e.bytes.size() >= 8 && e.bytes[1] == 'p') << r.what << ": a step move was sent";
    if (std::string(r.what) == "a fork") {
      EXPECT_EQ(get(c, "cansetpierside")["Value"], false);
    }
    apartment.invoke(r.undo);
  }
  EXPECT_EQ(get(c, "sideofpier")["Value"], 1);
  put(c, "connected", "Connected=false");
  EXPECT_EQ(put(c, "sideofpier", "SideOfPier=0")["ErrorNumber"], 1031);
  apartment.invoke([] {
    core::Drv.Monture_Allemande = false;
    core::Drv.Monture_FerACheval = true;
  });
  EXPECT_EQ(get(c, "cansetpierside")["Value"], true);  // a horseshoe flips on order too
}

// Values that a member cannot take are refused, never answered as a success
// that did nothing; what is applied reads back.
TEST_F(AlpacaTest, OutOfRangeValuesAreRefusedAndAppliedValuesReadBack) {
  auto& s = serve();
  auto c = client(s);
  ASSERT_EQ(put(c, "connected", "Connected=true")["ErrorNumber"], 0);
  const struct {
    const char* method;
    const char* member;
    const char* params;
    int status, error;
  } cases[] = {
      {"GET", "destinationsideofpier", "RightAscension=25&Declination=91", 200, 1025},
      {"GET", "destinationsideofpier", "RightAscension=1e308&Declination=0", 200, 1025},
      {"GET", "destinationsideofpier", "RightAscension=24&Declination=0", 200, 1025},
      {"GET", "destinationsideofpier", "RightAscension=-0.5&Declination=0", 200, 1025},
      {"GET", "destinationsideofpier", "RightAscension=3&Declination=-90.5", 200, 1025},
      {"GET", "destinationsideofpier", "RightAscension=23.99&Declination=-90", 200, 0},
      {"PUT", "utcdate", "UTCDate=2026-02-30T00:00:00Z", 400, 0},
      {"PUT", "utcdate", "UTCDate=2025-02-29T00:00:00Z", 400, 0},
      {"PUT", "utcdate", "UTCDate=2026-04-31T12:00:00", 400, 0},
      {"PUT", "utcdate", "UTCDate=2024-02-29T23:59:59.5Z", 200, 0},
      {"PUT", "slewsettletime", "SlewSettleTime=32768", 200, 1025},
      {"PUT", "slewsettletime", "SlewSettleTime=-1", 200, 1025},
      {"PUT", "slewsettletime", "SlewSettleTime=99999999999", 400, 0},
      {"PUT", "slewsettletime", "SlewSettleTime=3", 200, 0},
  };
  for (const auto& k : cases) {
    const std::string path = std::string("/api/v1/telescope/0/") + k.member;
    auto r = std::string(k.method) == "GET" ? c.Get((path + "?" + k.params).c_str())
                                            : c.Put(path.c_str(), k.params, "application/x-www-form-urlencoded");
    ASSERT_TRUE(r) << k.params;
    EXPECT_EQ(r->status, k.status) << k.member << " " << k.params << ": " << r->body;
    if (r->status == 200) {
      const json reply = json::parse(r->body);
      EXPECT_EQ(reply["ErrorNumber"], k.error) << k.member << " " << k.params;
      if (k.error) {
        EXPECT_FALSE(reply["ErrorMessage"].get<std::string>().empty());
      }
    }
  }
  EXPECT_EQ(get(c, "slewsettletime")["Value"], 3);
  // The settling time keeps Slewing true once the axes have stopped, until
  // it ends or an abort.
  put(c, "slewsettletime", "SlewSettleTime=300");
  const double ra = get(c, "rightascension")["Value"];
  ASSERT_EQ(put(c, "slewtocoordinatesasync", "RightAscension=" + std::to_string(ra) + "&Declination=3")["ErrorNumber"], 0);
  const auto axesStopped = [this] { return !sim.moving(0) && !sim.moving(1); };
  for (int i = 0; i < 600 && !axesStopped(); ++i) platform::PauseThread(std::chrono::milliseconds{50});
  ASSERT_TRUE(axesStopped());
  EXPECT_EQ(get(c, "slewing")["Value"], true);
  EXPECT_EQ(put(c, "moveaxis", "Axis=1&Rate=0")["ErrorNumber"], 0);  // the axes no longer move
  put(c, "abortslew", "");
  EXPECT_EQ(get(c, "slewing")["Value"], false);
  put(c, "slewsettletime", "SlewSettleTime=0");
  // Offset rates run by the cards read back as set, and 0 once the cards
  // are back on their own speeds (tracking switched off and on).
  ASSERT_EQ(put(c, "rightascensionrate", "RightAscensionRate=0.5")["ErrorNumber"], 0);
  ASSERT_EQ(put(c, "declinationrate", "DeclinationRate=20")["ErrorNumber"], 0);
  EXPECT_DOUBLE_EQ(get(c, "rightascensionrate")["Value"].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(get(c, "declinationrate")["Value"].get<double>(), 20);
  ASSERT_EQ(put(c, "rightascensionrate", "RightAscensionRate=0")["ErrorNumber"], 0);
  EXPECT_EQ(get(c, "rightascensionrate")["Value"], 0.0);
  EXPECT_DOUBLE_EQ(get(c, "declinationrate")["Value"].get<double>(), 20);
  put(c, "tracking", "Tracking=false");
  EXPECT_EQ(get(c, "declinationrate")["Value"], 0.0);
  put(c, "tracking", "Tracking=true");
}

// Each refusal carries the class of its cause, so that a client can tell a
// member the driver lacks from a value it cannot take.
TEST_F(AlpacaTest, ErrorNumbersByCause) {
  auto& s = serve();
  auto c = client(s);
  ASSERT_EQ(put(c, "connected", "Connected=true")["ErrorNumber"], 0);
  const double lowest = get(c, "axisrates?Axis=0")["Value"][0]["Minimum"];
  const struct {
    const char* member;
    std::string form;
    int error;
  } cases[] = {
      {"findhome", "", 1024},
      {"commandblind", "Command=X&Raw=false", 1024},
      {"commandbool", "Command=X&Raw=false", 1024},
      {"commandstring", "Command=X&Raw=false", 1024},
      {"slewtoaltaz", "Azimuth=180&Altitude=30", 1024},
      {"slewtoaltazasync", "Azimuth=180&Altitude=30", 1024},
      {"synctoaltaz", "Azimuth=180&Altitude=30", 1024},
      {"guideratedeclination", "GuideRateDeclination=0.001", 1024},
      {"guideraterightascension", "GuideRateRightAscension=0.001", 1024},
      {"sitelatitude", "SiteLatitude=-91", 1025},
      {"sitelongitude", "SiteLongitude=180.5", 1025},
      {"siteelevation", "SiteElevation=-301", 1025},
      {"slewsettletime", "SlewSettleTime=-1", 1025},
      {"trackingrate", "TrackingRate=5", 1025},
      {"moveaxis", "Axis=3&Rate=0", 1025},
      {"moveaxis", "Axis=2&Rate=0", 1025},
      {"moveaxis", "Axis=0&Rate=" + std::to_string(lowest / 2), 1025},  // between advertised rates
      {"moveaxis", "Axis=1&Rate=0.05", 1025},
  };
  for (const auto& k : cases) {
    const json reply = put(c, k.member, k.form);
    EXPECT_EQ(reply["ErrorNumber"], k.error) << k.member << " " << k.form << ": " << reply["ErrorMessage"];
  }
  EXPECT_EQ(get(c, "targetdeclination")["ErrorNumber"], 1026);
  // Parked (where the mount is): motions are refused as InvalidWhileParked.
  ASSERT_EQ(put(c, "setpark", "")["ErrorNumber"], 0);
  ASSERT_EQ(put(c, "park", "")["ErrorNumber"], 0);
  for (int i = 0; i < 1200 && get(c, "atpark")["Value"] != true; ++i) platform::PauseThread(std::chrono::milliseconds{50});
  ASSERT_EQ(get(c, "atpark")["Value"], true);
  const double ra = get(c, "rightascension")["Value"];
  const struct {
    const char* member;
    std::string form;
  } parked[] = {{"moveaxis", "Axis=0&Rate=0"},
                {"pulseguide", "Direction=0&Duration=100"},
                {"slewtocoordinatesasync", "RightAscension=" + std::to_string(ra) + "&Declination=10"},
                {"synctocoordinates", "RightAscension=" + std::to_string(ra) + "&Declination=10"},
                {"abortslew", ""}};
  for (const auto& k : parked) EXPECT_EQ(put(c, k.member, k.form)["ErrorNumber"], 1032) << k.member;
  ASSERT_EQ(put(c, "unpark", "")["ErrorNumber"], 0);
}

// Interface 4: Connect returns at once and Connecting tells when it is
// done; a failed connection is told by the next read; DeviceState answers
// the operational members in one call, as they read one by one.
TEST_F(AlpacaTest, ConnectWithoutBlockingAndDeviceState) {
  auto& s = serve();
  auto c = client(s);
  EXPECT_EQ(get(c, "devicestate")["ErrorNumber"], 1031);
  ASSERT_EQ(put(c, "connect", "")["ErrorNumber"], 0);
  for (int i = 0; i < 600 && get(c, "connecting")["Value"] == true; ++i) platform::PauseThread(std::chrono::milliseconds{20});
  EXPECT_EQ(get(c, "connecting")["Value"], false);
  EXPECT_EQ(get(c, "connected")["Value"], true);
  const json deviceState = get(c, "devicestate");
  ASSERT_EQ(deviceState["ErrorNumber"], 0);
  std::map<std::string, json> byName;
  for (const json& item : deviceState["Value"]) byName[item["Name"]] = item["Value"];
  for (const char* name : {"Altitude", "AtHome", "AtPark", "Azimuth", "Declination", "IsPulseGuiding", "RightAscension",
                           "SideOfPier", "SiderealTime", "Slewing", "Tracking", "UTCDate", "TimeStamp"})
    EXPECT_EQ(byName.count(name), 1u) << name;
  EXPECT_NEAR(byName["Declination"].get<double>(), get(c, "declination")["Value"].get<double>(), 0.01);
  EXPECT_NEAR(std::remainder(byName["RightAscension"].get<double>() - get(c, "rightascension")["Value"].get<double>(), 24),
              0, 0.01);
  EXPECT_EQ(byName["Tracking"], get(c, "tracking")["Value"]);
  EXPECT_EQ(byName["AtPark"], false);
  EXPECT_EQ(byName["SideOfPier"], get(c, "sideofpier")["Value"]);
  // During a slew and a pulse, as the members read then.
  const auto stateOf = [&](const char* name) {
    const json items = get(c, "devicestate")["Value"];
    for (const json& item : items)
      if (item["Name"] == name) return item["Value"];
    return json();
  };
  const double ra = get(c, "rightascension")["Value"], dec = get(c, "declination")["Value"];
  ASSERT_EQ(put(c, "setpark", "")["ErrorNumber"], 0);  // parks back here at the end
  ASSERT_EQ(put(c, "slewtocoordinatesasync", "RightAscension=" + std::to_string(ra) + "&Declination=" +
                                                 std::to_string(dec + 10))["ErrorNumber"], 0);
  EXPECT_EQ(stateOf("Slewing"), true);
  EXPECT_EQ(get(c, "slewing")["Value"], true);
  for (int i = 0; i < 600 && get(c, "slewing")["Value"] == true; ++i) platform::PauseThread(std::chrono::milliseconds{50});
  EXPECT_EQ(stateOf("Slewing"), false);
  ASSERT_EQ(put(c, "pulseguide", "Direction=0&Duration=3000")["ErrorNumber"], 0);
  EXPECT_EQ(stateOf("IsPulseGuiding"), true);
  EXPECT_EQ(get(c, "ispulseguiding")["Value"], true);
  for (int i = 0; i < 600 && get(c, "ispulseguiding")["Value"] == true; ++i)
    platform::PauseThread(std::chrono::milliseconds{20});
  ASSERT_EQ(put(c, "park", "")["ErrorNumber"], 0);
  EXPECT_EQ(stateOf("Slewing"), true);  // on its way to the park position
  EXPECT_EQ(stateOf("AtPark"), false);
  for (int i = 0; i < 1200 && get(c, "atpark")["Value"] != true; ++i) platform::PauseThread(std::chrono::milliseconds{50});
  EXPECT_EQ(stateOf("AtPark"), true);
  EXPECT_EQ(stateOf("Slewing"), false);
  ASSERT_EQ(put(c, "disconnect", "")["ErrorNumber"], 0);
  for (int i = 0; i < 600 && get(c, "connecting")["Value"] == true; ++i) platform::PauseThread(std::chrono::milliseconds{20});
  EXPECT_EQ(get(c, "connected")["Value"], false);
  // A connection that fails: Connect succeeds, the error comes with the
  // next read, once.
  apartment.invoke([] {
    support::Settings().writeInteger("Port", 9);
    support::Settings().writeBool("FindAutoPort", false);
  });
  ASSERT_EQ(put(c, "connect", "")["ErrorNumber"], 0);
  json read;
  for (int i = 0; i < 600; ++i) {
    read = get(c, "connecting");
    if (read["ErrorNumber"] != 0 || read["Value"] == false) break;
    platform::PauseThread(std::chrono::milliseconds{20});
  }
  EXPECT_EQ(read["ErrorNumber"], 1279) << read;
  EXPECT_NE(read["ErrorMessage"].get<std::string>().find("COM 9"), std::string::npos);
  EXPECT_EQ(get(c, "connected")["Value"], false);
  EXPECT_EQ(get(c, "connected")["ErrorNumber"], 0);
}

TEST_F(AlpacaTest, AConnectionThatFailsIsAnErrorForTheClient) {
  support::Settings().writeInteger("Port", 9);
  support::Settings().writeBool("FindAutoPort", false);
  auto& s = serve();
  auto c = client(s);
  json r = put(c, "connected", "Connected=true");
  EXPECT_EQ(r["ErrorNumber"], 0x4FF);
  EXPECT_NE(r["ErrorMessage"].get<std::string>().find("Le programme n'a pas pu détecter VORKII sur le port COM 9"),
            std::string::npos);
  EXPECT_EQ(get(c, "connected")["Value"], false);
}

TEST_F(AlpacaTest, ManagementAllowListAndDiscovery) {
  auto& s = serve();
  auto c = client(s);
  auto versions = c.Get("/management/apiversions");
  ASSERT_TRUE(versions);
  EXPECT_EQ(json::parse(versions->body)["Value"], json::array({1}));
  auto devices = json::parse(c.Get("/management/v1/configureddevices")->body)["Value"];
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]["DeviceType"], "Telescope");
  const std::string id = devices[0]["UniqueID"];
  EXPECT_EQ(json::parse(c.Get("/management/v1/configureddevices")->body)["Value"][0]["UniqueID"], id);  // kept


  auto& open = serve(http::Endpoint::Parse("0.0.0.0:0"), 0);
  ASSERT_GT(open.discoveryPort(), 0);
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(open.discoveryPort()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, "alpacadiscovery1", 16, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  char buf[128];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  ::close(fd);
  ASSERT_GT(n, 0);
  EXPECT_EQ(json::parse(std::string(buf, static_cast<std::size_t>(n)))["AlpacaPort"], open.port());

  // The same over IPv6, where the machine has it.
  const int fd6 = ::socket(AF_INET6, SOCK_DGRAM, 0);
  sockaddr_in6 to6{};
  to6.sin6_family = AF_INET6;
  to6.sin6_port = htons(static_cast<std::uint16_t>(open.discoveryPort()));
  to6.sin6_addr = in6addr_loopback;
  if (!open.discoveryOnIpv6() || fd6 < 0 ||
      ::sendto(fd6, "alpacadiscovery1", 16, 0, reinterpret_cast<sockaddr*>(&to6), sizeof to6) != 16) {
    if (fd6 >= 0) ::close(fd6);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  pollfd p6{fd6, POLLIN, 0};
  ASSERT_EQ(::poll(&p6, 1, 5000), 1);
  const ssize_t n6 = ::recv(fd6, buf, sizeof buf, 0);
  ::close(fd6);
  ASSERT_GT(n6, 0);
  EXPECT_EQ(json::parse(std::string(buf, static_cast<std::size_t>(n6)))["AlpacaPort"], open.port());
}

}  // namespace
}  // namespace vorkii::driver

namespace vorkii::driver {
namespace {

TEST_F(AlpacaTest, ProtocolRules) {
  auto& s = serve();
  auto c = client(s);
  const struct {
    const char* method;
    const char* path;
    const char* form;
    int status;
  } cases[] = {
      {"GET", "/api/v1/Telescope/0/name", "", 400},  // URLs are lower case
      {"GET", "/api/v1/TELESCOPE/0/name", "", 400},
      {"GET", "/api/v1/telescope/0/Name", "", 400},
      {"GET", "/api/v1/telescope/0", "", 400},
      {"GET", "/api/v1/telescope/0/name/extra", "", 400},
      {"PUT", "/api/v1/telescope/0/utcdate", "UTCDate=asduio6fghZZ", 400},
      {"PUT", "/api/v1/telescope/0/utcdate", "UTCDate=2026-13-01T00:00:00Z", 400},
      {"PUT", "/api/v1/telescope/0/utcdate", "UTCDate=2026-01-31T22:04:05.123Z", 200},
      {"PUT", "/api/v1/telescope/0/utcdate", "UTCDate=2026-01-31T22:04:05%2B00:00", 200},
      {"PUT", "/api/v1/telescope/0/utcdate", "UTCDate=2026-01-31T22:04:05", 200},
      {"PUT", "/api/v1/telescope/0/sitelatitude", "SiteLatitude=4%", 400},  // broken escape
      {"GET", "/management/v1/description", "", 200},
      {"GET", "/nothing/here", "", 404},
  };
  for (const auto& k : cases) EXPECT_EQ(status(c, k.method, k.path, k.form), k.status) << k.method << " " << k.path << " " << k.form;
}

// A page of another site whose name was made to point here (DNS rebinding)
// must not move the mount; native clients send no browser headers and may
// name the server as they like.
TEST_F(AlpacaTest, BrowsersMustNameThisMachine) {
  auto& s = serve();
  auto c = client(s);
  const struct {
    const char* host;
    const char* header;  // a browser's header, or none
    const char* value;
    int status;
  } cases[] = {
      {"evil.example:11111", "Origin", "http://evil.example:11111", 403},
      {"evil.example", "Sec-Fetch-Site", "same-origin", 403},
      {"2130706433:11111", "Origin", "http://2130706433:11111", 403},  // a number is no name of this machine
      {"203.0.113.9", "Sec-Fetch-Site", "same-origin", 403},            // an address of another machine
      {"127.0.0.1:11111", "Origin", "http://127.0.0.1:11111", 200},
      {"telescope.local:11111", "Sec-Fetch-Site", "same-origin", 200},
      {"observatory.example.org", nullptr, nullptr, 200},  // a native client behind a proxy
  };
  int longitude = 0, expected = 0;
  for (const auto& k : cases) {
    httplib::Headers headers{{"Host", k.host}};
    if (k.header) headers.emplace(k.header, k.value);
    ++longitude;
    auto r = c.Put("/api/v1/telescope/0/sitelongitude", headers, "SiteLongitude=" + std::to_string(longitude),
                   "application/x-www-form-urlencoded");
    ASSERT_TRUE(r) << k.host;
    EXPECT_EQ(r->status, k.status) << k.host << ": " << r->body;
    if (k.status == 200) expected = longitude;
    EXPECT_EQ(get(c, "sitelongitude")["Value"], expected) << k.host;  // a refused request changes nothing
    if (k.status == 403) {
      EXPECT_NE(r->body.find(k.host), std::string::npos) << r->body;
    }
    auto m = c.Get("/management/v1/description", headers);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->status, k.status) << k.host << ": " << m->body;
  }
}

// Members that need the controller say so plainly before a connection;
// members that read state answer.
TEST_F(AlpacaTest, NotConnectedForMembersThatNeedTheController) {
  auto& s = serve();
  auto c = client(s);
  for (const char* member : {"rightascension", "declination", "altitude", "azimuth", "slewing"}) {
    const json r = get(c, member);
    EXPECT_EQ(r["ErrorNumber"], 1031) << member;
    EXPECT_EQ(r["ErrorMessage"], "Not connected: set Connected to true first") << member;
  }
  const struct {
    const char* member;
    const char* form;
  } puts[] = {{"tracking", "Tracking=true"},          {"abortslew", ""},
              {"park", ""},                           {"unpark", ""},
              {"pulseguide", "Direction=0&Duration=100"}, {"moveaxis", "Axis=0&Rate=0"},
              {"slewtocoordinatesasync", "RightAscension=1&Declination=1"}};
  for (const auto& p : puts) EXPECT_EQ(put(c, p.member, p.form)["ErrorNumber"], 1031) << p.member;
  for (const char* member : {"name", "siderealtime", "canpark", "atpark", "tracking", "sideofpier", "ispulseguiding"})
    EXPECT_EQ(get(c, member)["ErrorNumber"], 0) << member;
}

// Two requests on one keep-alive connection: the second is not held back
// by the network, compared with a request on a fresh connection, which pays
// for its connect. A server that writes an answer in two pieces without
// TCP_NODELAY stalls it about 40 ms on delayed ACKs; so does one that delays
// its ACK of a request header whose body the client sends separately (as
// this client does, with Nagle's algorithm on).
TEST_F(AlpacaTest, TheSecondRequestOfAKeepAliveConnectionIsPrompt) {
  auto& s = serve();
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto us = [](auto t0) { return static_cast<double>((platform::clock().monotonic() - t0).count()) / 1000; };
  const struct {
    const char* method;
    const char* path;
  } requests[] = {{"GET", "/api/v1/telescope/0/siderealtime"}, {"PUT", "/api/v1/telescope/0/sitelatitude"}};
  for (const auto& r : requests) {
    std::vector<double> fresh, second;
    for (int i = 0; i < 15; ++i) {
      httplib::Client once("127.0.0.1", s.port());
      auto t0 = platform::clock().monotonic();
      EXPECT_EQ(status(once, r.method, r.path, "SiteLatitude=45"), 200);
      fresh.push_back(us(t0));
      auto c = client(s);
      EXPECT_EQ(status(c, r.method, r.path, "SiteLatitude=45"), 200);
      t0 = platform::clock().monotonic();
      EXPECT_EQ(status(c, r.method, r.path, "SiteLatitude=45"), 200);
      second.push_back(us(t0));
    }
    EXPECT_LT(median(second), 3 * median(fresh))
        << r.method << ": fresh " << median(fresh) << " us, second " << median(second) << " us";
  }
}

// While the apartment waits on a silent card, a member that needs no wire is
// answered: the request that waits holds only itself.
TEST_F(AlpacaTest, AMemberThatWaitsOnTheSerialLineHoldsOnlyItself) {
  auto& s = serve();
  auto c = client(s);
  ASSERT_EQ(put(c, "connected", "Connected=true")["ErrorNumber"], 0);
  sim.setSilent(0, true);
  std::atomic<bool> slowAnswered{false};
  std::thread slow([&] {
    auto c2 = client(s);
    c2.Get("/api/v1/telescope/0/slewing");  // time-outs on the silent card
    slowAnswered = true;
  });
  sim.clearWireLog();
  for (int i = 0; i < 5000 && sim.wireLog().empty(); ++i) platform::PauseThread(std::chrono::milliseconds{1});
  EXPECT_EQ(get(c, "name")["Value"], "VORKII");
  EXPECT_EQ(get(c, "siderealtime")["ErrorNumber"], 0);
  EXPECT_FALSE(slowAnswered.load());
  sim.setSilent(0, false);
  slow.join();
}

// Many readers at once: each answer comes from a reading that started after
// its question and ended before its answer, the readers share readings, and
// the line carries one reading at a time.
// Every getter answered off the apartment, asked by 32 keep-alive clients
// at once while the apartment connects, slews, saves a setup and
// disconnects: each answers whole (ThreadSanitizer watches the rest).
TEST_F(AlpacaTest, WireFreeMembersHoldUnderManyClientsWhileTheMountChanges) {
  auto& s = serve();
  std::vector<std::string> paths;
  for (const Member& m : VORKII_ASCOM_TLB().telescope) {
    if (!TTelescope::AnsweredAtOnce(m.name, true)) continue;
    std::string path;
    for (char ch : m.name) path += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (m.kind == MemberKind::GetWithArgs) path += "?Axis=0";
    paths.push_back(path);
  }
  ASSERT_GT(paths.size(), 40u);
  std::atomic<bool> done{false};
  std::atomic<int> answered{0}, broken{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 32; ++t)
    clients.emplace_back([&, t] {
      httplib::Client rc("127.0.0.1", s.port());
      rc.set_keep_alive(true);
      rc.set_read_timeout(30, 0);
      for (std::size_t i = static_cast<std::size_t>(t); !done; ++i) {
        auto r = rc.Get(("/api/v1/telescope/0/" + paths[i % paths.size()]).c_str());
        bool whole = r && r->status == 200 && json::accept(r->body);
        if (whole) {
          const json reply = json::parse(r->body);
          whole = reply.contains("Value") || reply.value("ErrorNumber", 0) != 0;  // a value, or why not
        }
        (whole ? answered : broken)++;
      }
    });
  auto c = client(s);
  ASSERT_EQ(put(c, "connected", "Connected=true")["ErrorNumber"], 0);
  const double ra = get(c, "rightascension")["Value"];
  ASSERT_EQ(put(c, "slewtocoordinates", "RightAscension=" + std::to_string(ra) + "&Declination=5")["ErrorNumber"], 0);
  put(c, "sitelatitude", "SiteLatitude=44.5");
  apartment.invoke([] {
    ui::TSetupSession session;
    ASSERT_TRUE(session.Start());
    session.Dialog()->NbreEditAltitude.SetText("321");
    ASSERT_TRUE(session.Ok());
  });
  ASSERT_EQ(put(c, "connected", "Connected=false")["ErrorNumber"], 0);
  ASSERT_EQ(put(c, "connect", "")["ErrorNumber"], 0);
  for (int i = 0; i < 600 && get(c, "connecting")["Value"] == true; ++i) platform::PauseThread(std::chrono::milliseconds{20});
  ASSERT_EQ(put(c, "disconnect", "")["ErrorNumber"], 0);
  for (int i = 0; i < 600 && get(c, "connecting")["Value"] == true; ++i) platform::PauseThread(std::chrono::milliseconds{20});
  done = true;
  for (auto& t : clients) t.join();
  EXPECT_EQ(broken, 0);
  EXPECT_GT(answered, 32);
}

TEST_F(AlpacaTest, ConcurrentReadersShareFreshReadings) {
  support::Settings().writeFloat("LastDelta", 0.3);
  auto& s = serve();
  auto c = client(s);
  ASSERT_EQ(put(c, "connected", "Connected=true")["ErrorNumber"], 0);
  sim.clearWireLog();
  struct Asked {
    double askS, answerS;
  };
  std::mutex m;
  std::vector<Asked> asked;
  std::vector<std::thread> readers;
  for (int t = 0; t < 12; ++t)
    readers.emplace_back([&, t] {
      auto rc = client(s);
      for (int i = 0; i < 6; ++i) {
        const double ask = std::chrono::duration<double>(platform::clock().monotonic()).count();
        const json r = get(rc, (t + i) % 2 ? "rightascension" : "declination");
        const double answer = std::chrono::duration<double>(platform::clock().monotonic()).count();
        EXPECT_EQ(r["ErrorNumber"], 0) << r;
        if ((t + i) % 2 == 0) {
          EXPECT_NEAR(r["Value"].get<double>(), 0.3 * 180 / 3.14159265358979, 1e-6);
        }
        std::lock_guard lock(m);
        asked.push_back({ask, answer});
      }
    });
  for (auto& r : readers) r.join();
  // Readings on the wire: from the first encoder byte asked of the RA card
  // (E0 F4) to the last asked of the DEC card (E1 F1), never interleaved.
  std::vector<std::pair<double, double>> readings;
  bool open = false;
  for (const auto& e : sim.wireLog()) {
    if (!e.toController || e.bytes.size() != 2) continue;
    if (e.bytes[0] == 0xE0 && e.bytes[1] == 0xF4) {
      EXPECT_FALSE(open) << "a reading started inside another";
      readings.push_back({e.timeS, 0});
      open = true;
    } else if (e.bytes[0] == 0xE1 && e.bytes[1] == 0xF1 && open) {
      readings.back().second = e.timeS;
      open = false;
    }
  }
  EXPECT_LT(readings.size(), asked.size());
  for (const Asked& a : asked) {
    const bool served = std::any_of(readings.begin(), readings.end(), [&](const auto& r) {
      return r.first >= a.askS && r.second > 0 && r.second <= a.answerS;
    });
    EXPECT_TRUE(served) << "no reading between " << a.askS << " and " << a.answerS;
  }
}

}  // namespace
}  // namespace vorkii::driver

namespace vorkii::driver {
namespace {

TEST_F(AlpacaTest, TraceLinesOfRatesTargetsAndRates) {
  support::LogEnabled = true;
  support::TraceLogStart();
  auto& s = serve();
  auto c = client(s);
  get(c, "canpark");
  get(c, "equatorialsystem");
  get(c, "axisrates?Axis=1");
  get(c, "rightascensionrate");
  put(c, "targetdeclination", "TargetDeclination=12.5");
  put(c, "targetrightascension", "TargetRightAscension=3.25");
  support::TraceLogEnd();
  support::LogEnabled = false;
  const std::string log = testing::ReadFile(support::TraceLogFilePath());
  auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  // Get_CanPark: the twelve bounds of the rates of axes 0 and 1, the first as
  // an entry line.
  EXPECT_EQ(count(": rate "), 11u) << log;
  EXPECT_EQ(count(": ->>>  rate "), 1u) << log;
  for (const char* line : {"(Get_EquatorialSystem) rate ", "(AxisRates) adresse axe 1=", "(AxisRates) rate ",
                           "Get_RightAscensionRate 0 exit", "Set_TargetDeclination 12.5 exit",
                           "Set_TargetRightAscension 3.25 exit"})
    EXPECT_EQ(count(line), 1u) << line << "\n" << log;
}

}  // namespace
}  // namespace vorkii::driver

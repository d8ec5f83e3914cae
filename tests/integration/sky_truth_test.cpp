// The mount keeps the sky, end to end and at real time: the built daemon on
// the paced simulator, driven through HTTP as a client program drives it,
// judged by the simulator's true axis angles (never by the driver's own
// report). Slow by nature: a few minutes of wall time in all.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <thread>

#include "common/horizon.h"
#include "integration/live_mount.h"

namespace vorkii::testing {
namespace {

using std::chrono::milliseconds;
using std::this_thread::sleep_for;

constexpr double kLandArcsec = 5;

std::string Num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// A mount under test, with the truth referenced at a sync.
struct Session {
  LiveMount& m;
  SkyTruth truth;

  double lst() { return m.get("siderealtime").get<double>(); }
  SkyTruth::Sky sky() { return truth.at(m.angles()); }

  void sync(double raHours, double decDeg) {
    m.put("synctocoordinates", {{"RightAscension", Num(raHours)}, {"Declination", Num(decDeg)}});
    truth.sync(raHours, decDeg, m.get("sideofpier").get<int>() == 1, m.angles());
  }
  // What the driver reports against where the mount points.
  double driverMissArcsec() {
    const double ra = m.get("rightascension").get<double>(), dec = m.get("declination").get<double>();
    const SkyTruth::Sky s = sky();
    return MissArcsec(ra, dec, s.raHours, s.decDeg);
  }
  double missArcsec(double raHours, double decDeg) {
    const SkyTruth::Sky s = sky();
    const double miss = MissArcsec(raHours, decDeg, s.raHours, s.decDeg);
    if (miss >= kLandArcsec)
      std::fprintf(stderr, "truth off by RA %+.1f s of time, Dec %+.1f″\n",
                   (WrapHours(s.raHours - raHours + 12) - 12) * 3600, (s.decDeg - decDeg) * 3600);
    return miss;
  }
  // Slews there and checks the landing when Slewing turns false, and 5 s on.
  void slewAndLand(double raHours, double decDeg) {
    m.put("slewtocoordinatesasync", {{"RightAscension", Num(raHours)}, {"Declination", Num(decDeg)}});
    ASSERT_TRUE(m.waitSlewEnd()) << "still slewing";
    EXPECT_LT(missArcsec(raHours, decDeg), kLandArcsec) << "on landing";
    EXPECT_LT(driverMissArcsec(), kLandArcsec) << "the driver's report on landing";
    sleep_for(std::chrono::seconds{5});
    EXPECT_LT(missArcsec(raHours, decDeg), kLandArcsec) << "5 s after landing";
  }

  // Altitude and azimuth as a client reads them, against where the mount
  // truly points on the sky of a site at `latitudeDeg`.
  void altAzIsTheSkys(double latitudeDeg) {
    const double alt = m.get("altitude").get<double>(), az = m.get("azimuth").get<double>();
    const SkyTruth::Sky t = sky();
    const Horizon want = HorizonOf(latitudeDeg, lst() - t.raHours, t.decDeg);
    EXPECT_NEAR(alt, want.alt, 0.01);
    EXPECT_NEAR(std::remainder(az - want.az, 360), 0, AzimuthTolerance(0.01, alt));
  }

  // Offset rates move the sky by the rate set: right ascension in seconds
  // of time per sidereal second, declination in arcseconds per second.
  void offsetRatesMoveTheSky(const char* side) {
    const struct {
      double ra, dec;
    } rates[] = {{0.5, 30}, {-0.5, -30}};
    for (const auto& r : rates) {
      m.put("rightascensionrate", {{"RightAscensionRate", Num(r.ra)}});
      m.put("declinationrate", {{"DeclinationRate", Num(r.dec)}});
      EXPECT_EQ(m.get("rightascensionrate").get<double>(), r.ra);
      EXPECT_EQ(m.get("declinationrate").get<double>(), r.dec);
      const SkyTruth::Angles a1 = m.angles();
      sleep_for(std::chrono::seconds{3});
      const SkyTruth::Angles a2 = m.angles();
      m.put("rightascensionrate", {{"RightAscensionRate", "0"}});
      m.put("declinationrate", {{"DeclinationRate", "0"}});
      const SkyTruth::Sky s1 = truth.at(a1), s2 = truth.at(a2);
      const double seconds = std::chrono::duration<double>(a2.at - a1.at).count();
      const double raSeconds = (WrapHours(s2.raHours - s1.raHours + 12) - 12) * 3600;
      const double wantRa = r.ra * seconds / 0.9972695677;  // per sidereal second
      EXPECT_NEAR(raSeconds, wantRa, 0.02 * std::fabs(wantRa)) << side << ": RightAscensionRate " << r.ra;
      const double decArcsec = (s2.decDeg - s1.decDeg) * 3600;
      EXPECT_NEAR(decArcsec, r.dec * seconds, 0.02 * std::fabs(r.dec * seconds)) << side << ": DeclinationRate " << r.dec;
    }
  }

  // A 2 s pulse each way moves the sky by the guide rate × 2 s, and is not
  // a slew.
  void pulsesInAllFourDirections(const char* side) {
    const double raRate = m.get("guideraterightascension").get<double>();
    const double decRate = m.get("guideratedeclination").get<double>();
    for (int direction = 0; direction < 4; ++direction) {
      const SkyTruth::Sky before = sky();
      m.put("pulseguide", {{"Direction", std::to_string(direction)}, {"Duration", "2000"}});
      bool slewing = false;
      ASSERT_TRUE(m.waitFor(
          [&] {
            slewing = slewing || m.get("slewing").get<bool>();
            return !m.get("ispulseguiding").get<bool>();
          },
          5));
      EXPECT_FALSE(slewing) << side << " direction " << direction;
      const SkyTruth::Sky after = sky();
      double moved, expected;
      if (direction < 2) {
        moved = after.decDeg - before.decDeg;
        expected = (direction == 0 ? 2 : -2) * decRate;
      } else {
        moved = WrapHours(after.raHours - before.raHours + 12) - 12;
        moved *= 15;
        expected = (direction == 2 ? 2 : -2) * raRate;
      }
      EXPECT_NEAR(moved, expected, 0.03 * std::fabs(expected))
          << side << " direction " << direction << ": " << moved * 3600 << "″ for " << expected * 3600 << "″";
    }
  }
};

TEST(SkyTruth, AForkMountTracksLandsItsSlewsAndMovesAtItsRates) {
  LiveMount mount({});
  Session s{mount, {}};
  mount.put("connected", {{"Connected", "true"}});
  const double ra0 = WrapHours(s.lst() + 1), dec0 = 30;
  s.sync(ra0, dec0);

  // Tracking from the connection on: the sky holds.
  sleep_for(std::chrono::seconds{10});
  EXPECT_LT(s.missArcsec(ra0, dec0), 1.0) << "the sky drifted in 10 s";
  EXPECT_LT(s.driverMissArcsec(), kLandArcsec);

  s.slewAndLand(WrapHours(ra0 + 0.3), dec0 + 4);

  // Each advertised rate moves the sky at that rate, both ways on each axis.
  for (int axis = 0; axis < 2; ++axis) {
    const json rates = mount.get("axisrates", "&Axis=" + std::to_string(axis));
    ASSERT_EQ(rates.size(), 3u);
    double sign = 1;
    for (const json& r : rates) {
      const double rate = sign * r.at("Maximum").get<double>();
      sign = -sign;
      mount.put("moveaxis", {{"Axis", std::to_string(axis)}, {"Rate", Num(rate)}});
      sleep_for(milliseconds{700});  // past the ramp
      const SkyTruth::Angles a1 = mount.angles();
      sleep_for(milliseconds{1000});
      const SkyTruth::Angles a2 = mount.angles();
      mount.put("moveaxis", {{"Axis", std::to_string(axis)}, {"Rate", "0"}});
      ASSERT_TRUE(mount.waitSlewEnd());
      const SkyTruth::Sky s1 = s.truth.at(a1), s2 = s.truth.at(a2);
      const double seconds = std::chrono::duration<double>(a2.at - a1.at).count();
      const double skyRate = axis == 0 ? (WrapHours(s2.raHours - s1.raHours + 12) - 12) * 15 / seconds
                                       : (s2.decDeg - s1.decDeg) / seconds;
      EXPECT_NEAR(skyRate, rate, 0.05 * std::fabs(rate)) << "axis " << axis << " at " << rate << " °/s";
    }
  }

  s.offsetRatesMoveTheSky("fork");

  // Tracking off is not a parked mount: after a reconnection the driver
  // knows where the mount is.
  const SkyTruth::Sky here = s.sky();
  s.slewAndLand(here.raHours, here.decDeg);  // settles any motion left
  mount.put("tracking", {{"Tracking", "false"}});
  sleep_for(std::chrono::seconds{3});
  mount.put("connected", {{"Connected", "false"}});
  sleep_for(std::chrono::seconds{2});
  mount.put("connected", {{"Connected", "true"}});
  EXPECT_FALSE(mount.get("atpark").get<bool>());
  EXPECT_LT(s.driverMissArcsec(), 30) << "position lost over tracking off and a reconnection";
}

TEST(SkyTruth, AGermanMountCrossesTheMeridianAtTheEquatorAndInBothHemispheres) {
  LiveMount mount({.german = true, .latitudeDeg = 0, .tubeWest = true});
  Session s{mount, {}};
  mount.put("connected", {{"Connected", "true"}});
  s.sync(WrapHours(s.lst() + 1), 10);  // an hour east of the meridian
  const struct {
    double latitude, hourAngle, dec;
  } legs[] = {{0, 1, 20}, {45, -1, 30}, {-45, 1, -20}};
  for (const auto& leg : legs) {
    SCOPED_TRACE("latitude " + Num(leg.latitude));
    mount.put("sitelatitude", {{"SiteLatitude", Num(leg.latitude)}});
    if (leg.latitude == 45) s.pulsesInAllFourDirections("before the flip");
    const double ra = WrapHours(s.lst() - leg.hourAngle);
    const int side = mount.get("destinationsideofpier", "&RightAscension=" + Num(ra) + "&Declination=" + Num(leg.dec))
                         .get<int>();
    EXPECT_EQ(side, leg.hourAngle > 0 ? 0 : 1);  // pierEast looking west of the meridian
    s.slewAndLand(ra, leg.dec);
    EXPECT_EQ(mount.get("sideofpier").get<int>(), side);
    EXPECT_EQ(s.sky().tubeWest, side == 1) << "the tube is not on the side the driver reports";
    s.altAzIsTheSkys(leg.latitude);
    if (leg.latitude == 45) s.pulsesInAllFourDirections("after the flip");
    if (leg.latitude == 45) s.offsetRatesMoveTheSky("tube west of the pier");
  }
}

// A client that writes the other side once the mount has tracked past the
// meridian gets a flip to the same sky on that side, waited for as a
// synchronous slew, with Slewing true meanwhile.
TEST(SkyTruth, SideOfPierWrittenFlipsTheMountToTheSameSky) {
  LiveMount mount({.german = true, .tubeWest = true, .flipsAllowed = true});
  Session s{mount, {}};
  mount.put("connected", {{"Connected", "true"}});
  const double ra = WrapHours(s.lst() - 0.5), dec = 30;  // half an hour west of the meridian, tube still west
  s.sync(ra, dec);
  ASSERT_EQ(mount.get("sideofpier").get<int>(), 1);

  httplib::Client other("127.0.0.1", mount.port());  // the flip's client, while this one watches
  other.set_read_timeout(120, 0);
  auto flip = std::async(std::launch::async, [&] {
    auto r = other.Put("/api/v1/telescope/0/sideofpier", httplib::Params{{"SideOfPier", "0"}});
    return r && r->status == 200 ? json::parse(r->body) : json{{"ErrorNumber", -1}};
  });
  bool slewingSeen = false;
  const bool ended = mount.waitFor(
      [&] {
        slewingSeen = slewingSeen || mount.get("slewing").get<bool>();
        return flip.wait_for(milliseconds{0}) == std::future_status::ready;
      },
      150);
  ASSERT_TRUE(ended) << "the flip's answer never came";
  const json reply = flip.get();
  ASSERT_EQ(reply.at("ErrorNumber").get<int>(), 0) << reply.dump();
  EXPECT_TRUE(slewingSeen) << "Slewing false during the flip";
  EXPECT_FALSE(mount.get("slewing").get<bool>()) << "SideOfPier answered before the flip ended";
  EXPECT_EQ(mount.get("sideofpier").get<int>(), 0);
  EXPECT_FALSE(s.sky().tubeWest) << "the tube is not east of the pier";
  EXPECT_LT(s.missArcsec(ra, dec), kLandArcsec) << "the flip left the sky position";
}

TEST(SkyTruth, ParkReturnsAtOnceAndParksWhereItWasSetAlsoAfterARestart) {
  LiveMount mount({});
  Session s{mount, {}};
  mount.put("connected", {{"Connected", "true"}});
  s.sync(WrapHours(s.lst() + 1), 30);
  s.slewAndLand(WrapHours(s.lst() + 1.5), 60);
  mount.put("setpark");
  s.slewAndLand(WrapHours(s.lst() + 1), 50);

  const auto parkAndWait = [&] {
    const auto start = std::chrono::steady_clock::now();
    mount.put("park");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{1}) << "Park held the request";
    bool slewingThroughout = true;
    EXPECT_TRUE(mount.waitFor(
        [&] {
          const bool slewing = mount.get("slewing").get<bool>();
          const bool parked = mount.get("atpark").get<bool>();  // read after: it turns true first
          slewingThroughout = slewingThroughout && (slewing || parked);
          return parked;
        },
        90));
    EXPECT_TRUE(slewingThroughout) << "Slewing false while parking";
    EXPECT_FALSE(mount.get("slewing").get<bool>());
    EXPECT_EQ(mount.putError("moveaxis", {{"Axis", "0"}, {"Rate", "0"}}), 1032);  // parked
    return mount.angles();
  };
  const SkyTruth::Angles first = parkAndWait();

  mount.restartDaemon();
  mount.put("connected", {{"Connected", "true"}});
  EXPECT_TRUE(mount.get("atpark").get<bool>());
  mount.put("unpark");  // the driver knows the mount from its park position alone
  EXPECT_LT(s.driverMissArcsec(), kLandArcsec);
  s.slewAndLand(WrapHours(s.lst() + 1), 45);
  const SkyTruth::Angles second = parkAndWait();
  const double arcsecPerStep = 1296000 / kSteps;
  EXPECT_LT(std::fabs(static_cast<double>(second.ra - first.ra)) * arcsecPerStep, kLandArcsec);
  EXPECT_LT(std::fabs(static_cast<double>(second.dec - first.dec)) * arcsecPerStep, kLandArcsec);
}

}  // namespace
}  // namespace vorkii::testing

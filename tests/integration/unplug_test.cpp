// The serial adapter pulled out and plugged back in, end to end: the built
// daemon on the paced simulator, whose pseudo-terminal goes away and comes
// back at the same path, driven through HTTP and judged by the simulator's
// true angles.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "integration/live_mount.h"

namespace vorkii::testing {
namespace {

constexpr double kReconnectionArcsec = 30;

std::string Num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

bool Contains(const json& answer, const std::string& text) {
  return answer.at("ErrorMessage").get<std::string>().find(text) != std::string::npos;
}

struct Situation {
  const char* name;
  bool oldFirmware;  // driver-timed pulses: a lost link leaves the correction running
  // Starts what is under way when the adapter goes (the mount synced at
  // `ra` hours, +30°).
  std::function<void(LiveMount&, double ra)> start;
};

TEST(Unplug, TheLinkIsKnownDeadAndTheSameAdapterReconnectsWhereTheMountIs) {
  const Situation situations[] = {
      {"idle", false, [](LiveMount&, double) {}},
      {"during a slew", false,
       [](LiveMount& m, double ra) {
         m.put("slewtocoordinatesasync", {{"RightAscension", Num(WrapHours(ra + 1.5))}, {"Declination", "60"}});
         ASSERT_TRUE(m.get("slewing").get<bool>());
       }},
      {"during a driver-timed pulse", true,
       [](LiveMount& m, double) {
         m.put("pulseguide", {{"Direction", "0"}, {"Duration", "8000"}});
         ASSERT_TRUE(m.get("ispulseguiding").get<bool>());
       }},
  };
  for (const Situation& s : situations) {
    SCOPED_TRACE(s.name);
    LiveMount m({.oldFirmware = s.oldFirmware});
    m.put("connected", {{"Connected", "true"}});
    const double ra = WrapHours(m.get("siderealtime").get<double>() - 2);
    m.put("synctocoordinates", {{"RightAscension", Num(ra)}, {"Declination", "30"}});
    SkyTruth truth;
    truth.sync(ra, 30, false, m.angles());
    s.start(m, ra);

    m.control("unplug");
    // The first member that meets the dead line says why; from then on the
    // mount is not connected, and members that need the controller say why.
    const json first = m.answer("GET", "rightascension");
    EXPECT_NE(first.at("ErrorNumber").get<int>(), 0);
    EXPECT_TRUE(Contains(first, "Serial link lost") || Contains(first, "serial link lost")) << first.dump();
    ASSERT_TRUE(m.waitFor([&] { return !m.get("connected").get<bool>(); }, 30));
    for (const auto& [method, member] : {std::pair{"GET", "declination"}, {"GET", "slewing"}, {"PUT", "abortslew"}}) {
      const json a = m.answer(method, member);
      EXPECT_EQ(a.at("ErrorNumber").get<int>(), 1031) << member;
      EXPECT_TRUE(Contains(a, "serial link lost")) << a.dump();
    }
    const json refused = m.answer("PUT", "connected", {{"Connected", "true"}});
    EXPECT_NE(refused.at("ErrorNumber").get<int>(), 0) << "connected with the adapter out";

    EXPECT_EQ(m.control("replug").substr(0, 2), "ok");
    m.put("connected", {{"Connected", "true"}});
    ASSERT_TRUE(m.waitSlewEnd());
    // Nothing left running: the axes stand still but for tracking, and the
    // position is the sky's.
    const SkyTruth::Angles a1 = m.angles();
    std::this_thread::sleep_for(std::chrono::milliseconds{500});
    const SkyTruth::Angles a2 = m.angles();
    EXPECT_NEAR(static_cast<double>(a2.dec - a1.dec), 0, 1);
    const double raNow = m.get("rightascension").get<double>(), decNow = m.get("declination").get<double>();
    const SkyTruth::Sky sky = truth.at(m.angles());
    EXPECT_LT(MissArcsec(raNow, decNow, sky.raHours, sky.decDeg), kReconnectionArcsec);
  }
}

}  // namespace
}  // namespace vorkii::testing

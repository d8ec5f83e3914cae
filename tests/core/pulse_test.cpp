#include "core/pulse_guiding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

#include "astro/sidereal_time.h"
#include "core/connection_fixture.h"
#include "core/core_error.h"
#include "core/core_timers.h"
#include "core/motion.h"
#include "core/slew.h"
#include "link/command_set.h"
#include "link/serial_link.h"

namespace vorkii::core {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
constexpr double kPi = std::numbers::pi;

class PulseTest : public vorkii::testing::ConnectionTest {
 protected:
  void start(const char* version) {
    {
      std::lock_guard lock(sim.mutex());
      sim.card(0).version = sim.card(1).version = version;
    }
    settings().writeFloat("Latitude", 0.8);
    ASSERT_EQ(connect(), "");
    link::SendFrame({link::CMD_TRACK_ON, 0, 0, 0, 0}, 0, 0);
    ASSERT_TRUE(Calibrate(astro::LocalSiderealTime(Drv.Longitude, platform::UtcNowDateTime()), 0.3));
    sim.clearWireLog();
  }
  // Waits in real time (the worker runs in real time), at most 5 s.
  template <class P>
  bool eventually(P pred) {
    for (int i = 0; i < 1000 && !pred(); ++i) platform::PauseThread(5ms);
    return pred();
  }
  double raArcsec() { return Get_RightAscension_Core() * 15 * 3600; }
};

TEST_F(PulseTest, DriverTimedPulsesMoveByTheGuideRateForTheirDuration) {
  start("VORK2 V2.7.12");
  ASSERT_FALSE(Drv.FirmwareNew);
  const double before = raArcsec();
  PulseGuide_Core(true, false, 2000, 0);  // west
  EXPECT_TRUE(framesSent('D').size() == 1 && framesSent('D')[0][0] == 0xE0);
  EXPECT_TRUE(DirectionLamps.West);
  EXPECT_TRUE(Get_IsPulseGuiding_Core());
  fake.advance(2000ms);
  ASSERT_TRUE(eventually([&] { return !Get_IsPulseGuiding_Core(); }));
  EXPECT_EQ(framesSent('S').size(), 1u);
  EXPECT_FALSE(DirectionLamps.West);
  // West lowers the right ascension by (plus-correction − tracking) × 2 s.
  const auto& s = Drv.SpeedIntVORK;
  const double expected = (s.V_Corr_P_AD - s.V_Guidage_AD) * 2.0 / s.Resol_AD * 360 * 3600;
  EXPECT_NEAR(before - raArcsec(), expected, 0.3);

  const double before2 = raArcsec();
  PulseGuide_Core(false, false, 2000, 0);  // east raises it
  fake.advance(2000ms);
  ASSERT_TRUE(eventually([&] { return !Get_IsPulseGuiding_Core(); }));
  EXPECT_NEAR(raArcsec() - before2, (s.V_Guidage_AD - s.V_Corr_M_AD) * 2.0 / s.Resol_AD * 360 * 3600, 0.3);

  // Both axes at once, on their own timers; a silent card still ends the pulse.
  PulseGuide_Core(true, true, 500, 800);
  link::SetPortTimeouts(100, 500);  // silence costs a read time-out
  sim.setSilent(1, true);
  fake.advance(800ms);
  ASSERT_TRUE(eventually([&] { return !Get_IsPulseGuiding_Core(); }));
  sim.setSilent(1, false);
}

// A pulse asked while a stop is under way waits for it and goes; one whose
// stop never ends is refused, never answered as given.
TEST_F(PulseTest, ADriverTimedPulseWaitsForAStopUnderWayOrIsRefused) {
  start("VORK2 V2.7.12");
  ++PendingStops;
  std::thread stop([] {
    platform::PauseThread(30ms);
    --PendingStops;
  });
  PulseGuide_Core(true, false, 500, 0);
  stop.join();
  EXPECT_EQ(framesSent('D').size(), 1u) << "the pulse did not go out";
  fake.advance(500ms);
  ASSERT_TRUE(eventually([&] { return !Get_IsPulseGuiding_Core(); }));

  ++PendingStops;
  EXPECT_THROW(PulseGuide_Core(false, false, 500, 0), DriverRefusal);
  --PendingStops;
  EXPECT_EQ(framesSent('D').size() + framesSent('Q').size(), 1u) << "a refused pulse went out";
}

// The line is kept free for the end of a driver-timed pulse: a reading that
// would still hold it when the stop is due waits, and the stop goes first.
TEST_F(PulseTest, AReadingDoesNotHoldTheLineWhenADriverTimedPulseMustStop) {
  start("VORK2 V2.7.12");
  PulseGuide_Core(true, false, 500, 0);  // west
  fake.advance(499ms);  // the stop is due in 1 ms: less than any exchange
  std::thread due([&] {
    // Once the reading waits, the stop falls due.
    for (int i = 0; i < 5000 && link::ExchangesHeldBack() == 0; ++i) platform::PauseThread(1ms);
    fake.advance(1ms);
  });
  sim.clearWireLog();
  Get_RightAscension_Core();
  due.join();
  const auto log = sim.wireLog();
  const auto first = [&](auto pred) {
    return std::find_if(log.begin(), log.end(), [&](const sim::WireEntry& e) { return e.toController && pred(e.bytes); });
  };
  const auto stop = first([](const Bytes& b) { return b.size() == 8 && b[0] == 0xE0 && b[1] == 'S'; });
  const auto encoder = first([](const Bytes& b) { return b.size() == 2 && b[1] >= 0xF1 && b[1] <= 0xF4; });
  ASSERT_NE(stop, log.end());
  ASSERT_NE(encoder, log.end());
  EXPECT_LT(stop - log.begin(), encoder - log.begin());
  EXPECT_TRUE(eventually([&] { return !Get_IsPulseGuiding_Core(); }));
}

TEST_F(PulseTest, CardTimedPulsesAreOneFrameAndReportedUntilTheirEnd) {
  start("VORK2 V2.7.21");
  ASSERT_TRUE(Drv.FirmwareNew);
  PulseGuide_Core(false, false, 0, 1000);  // north
  const auto y = framesSent('Y');
  ASSERT_EQ(y.size(), 1u);
  const link::Frame f = link::EncodeFrame(0xE1, {'Y', 0x80, 0, 0x03, 0xE8});
  EXPECT_EQ(y[0], Bytes(f.begin(), f.end()));
  EXPECT_TRUE(Get_IsPulseGuiding_Core());  // the card is still pulsing
  fake.advance(999ms);
  EXPECT_TRUE(Get_IsPulseGuiding_Core());
  fake.advance(2ms);
  EXPECT_FALSE(Get_IsPulseGuiding_Core());
  EXPECT_EQ(PulseGuide_Core(false, false, 0, 0), 1);  // nothing to do
  EXPECT_EQ(framesSent('Y').size(), 1u);
  // A card that does not take the pulse is an error, not a silent success.
  link::SetPortTimeouts(100, 500);  // silence costs a read time-out
  sim.setSilent(0, true);
  EXPECT_THROW(PulseGuide_Core(true, false, 300, 0), CoreError);
  sim.setSilent(0, false);
  EXPECT_THROW(PulseGuide_Core(true, false, 70000, 0), CoreError);
}

TEST_F(PulseTest, BacklashCorrectionFollowsTheSlewAfterItsPauseAndAbortDropsIt) {
  settings().writeBool("Backlash_Activated", true);
  settings().writeInteger("Backlash_Pause", 2000);
  start("VORK2 V2.7.21");
  const double lst = astro::LocalSiderealTime(Drv.Longitude, platform::UtcNowDateTime()) * 12 / kPi;
  SlewToCoordinatesAsync_Core(std::fmod(lst + 0.5 + 24, 24), 17.2);  // east: negative travel
  EXPECT_TRUE(BacklashFlags.Alpha);
  int moves = 0;
  while (Get_Slewing_Core()) support::LogWait("test");
  for (const auto& p : framesSent('p'))
    if (p[0] == 0xE0) ++moves;
  EXPECT_EQ(moves, 2);  // the slew, then the correction
  const auto last = framesSent('p');
  const link::Params corr = link::StepParams(Drv.Backlash_Steps_AD);
  EXPECT_EQ(last.back(), [&] {
    const link::Frame f = link::EncodeFrame(0xE0, {'p', corr[0], corr[1], corr[2], corr[3]});
    return Bytes(f.begin(), f.end());
  }());

  sim.clearWireLog();
  SlewToCoordinatesAsync_Core(std::fmod(lst + 1.0 + 24, 24), 17.2);
  while (link::IsAxisMoving(0) || link::IsAxisMoving(1)) support::LogWait("test");
  AbortSlew_Core();  // during the pause
  for (int i = 0; i < 300; ++i) support::LogWait("test");
  int raMoves = 0;
  for (const auto& p : framesSent('p'))
    if (p[0] == 0xE0) ++raMoves;
  EXPECT_EQ(raMoves, 1);  // no correction
}

}  // namespace
}  // namespace vorkii::core

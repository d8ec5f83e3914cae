#include "core/position.h"

#include <gtest/gtest.h>

#include <cmath>

#include "astro/sidereal_time.h"
#include "core/connection_fixture.h"
#include "link/command_set.h"

namespace vorkii::core {
namespace {

using namespace std::chrono_literals;
using vorkii::testing::ConnectionTest;

constexpr double kPi = 3.14159265358979323846;

class PositionTest : public ConnectionTest {
 protected:
  // Moves an axis by `steps` micro-steps through the card, and waits (on the
  // fake clock) until it is idle.
  void moveAxis(int axis, std::int32_t steps) {
    const link::Params p = link::StepParams(steps);
    ASSERT_EQ(link::SendFrame({link::CMD_MOVE_STEPS, p[0], p[1], p[2], p[3]}, 0, axis), "6");
    for (int i = 0; i < 100000 && link::IsAxisMoving(axis); ++i) fake.advance(10ms);
  }
  // A getter, then what it left to the apartment (the rate corrections).
  double ra() {
    const double v = Get_RightAscension_Core();
    apartment.processPending();
    return v;
  }
  double dec() {
    const double v = Get_Declination_Core();
    apartment.processPending();
    return v;
  }
};

TEST_F(PositionTest, CoordinatesFollowTheAxesAndTheSky) {
  settings().writeBool("Tracking", false);  // a still mount
  settings().writeFloat("LastAlpha", 2.0);
  settings().writeFloat("LastDelta", 0.5);
  ASSERT_EQ(connect(), "");
  // Counters unchanged, no time gone: exactly the calibrated place.
  EXPECT_NEAR(ra(), 2.0 / kPi * 12, 1e-12);
  EXPECT_NEAR(dec(), 0.5 / kPi * 180, 1e-12);
  // A westward step of a twentieth of a turn lowers the right ascension by
  // 1.2 h; a northward one raises the declination by 18°.
  const std::int32_t twentieth = 9216000 / 20;
  const double ra0 = ra();
  const auto t0 = fake.monotonic();
  moveAxis(0, twentieth);
  const double sky = std::chrono::duration<double>(fake.monotonic() - t0).count() / 86400 * 6.300387429598740766 / kPi * 12;
  EXPECT_NEAR(ra(), ra0 - 1.2 + sky, 1e-9);
  moveAxis(1, twentieth);
  EXPECT_NEAR(dec(), 0.5 / kPi * 180 + 18, 1e-9);
  // A still axis sees the sky turn; a tracking one holds its place.
  const double before = ra();
  fake.advance(1h);
  EXPECT_NEAR(ra() - before, 1.0027379, 1e-6);
  link::SendFrame({link::CMD_TRACK_ON, 0, 0, 0, 0}, 0, 0);
  const double tracked = ra();
  fake.advance(1h);
  EXPECT_NEAR(ra(), tracked, 0.001);  // the card's speed is sidereal within 5 ppm
  // Sidereal time: universal time from the clock at each use.
  settings().writeFloat("Longitude", 0.0);
  EXPECT_NEAR(Get_SiderealTime_Core(), astro::LocalSiderealTime(0, platform::UtcNowDateTime()) * 12 / kPi, 1e-12);
  fake.setLocalOffsetSeconds(3600 * 5 + 1800);  // a change of zone shifts nothing
  EXPECT_NEAR(ra(), tracked, 0.001);
}

TEST_F(PositionTest, PastThePoleOnAGermanMountTheTubeIsWest) {
  settings().writeBool("Monture_Allemande", true);
  settings().writeFloat("LastAlpha", 1.0);
  settings().writeFloat("LastDelta", 80.0 / 180 * kPi);
  ASSERT_EQ(connect(), "");  // Delai_Decision 0: the stored orientation (east)
  moveAxis(1, 9216000 / 18);  // 20° north: the axis reads 100°
  EXPECT_NEAR(dec(), 80.0, 1e-9);
  EXPECT_NEAR(std::fmod(Drv.LastAlpha - 1.0 + 2 * kPi, 2 * kPi), kPi, 1e-3);
  EXPECT_TRUE(settings().readBool("TelescopeZenithOuest"));
  for (int i = 0; i < 5; ++i) {  // down by 30° at a time (a reading between): the axis reads 310°
    moveAxis(1, -9216000 / 12);
    dec();
  }
  EXPECT_NEAR(dec(), -50.0, 1e-9);
  EXPECT_FALSE(settings().readBool("TelescopeZenithOuest"));
}

// Counter bytes carry no check: with reply bytes corrupted, a stationary
// mount's readings are either right or an error, never a wrong
// position, whether or not the axes moved since the last accepted reading (a
// guide pulse, the end of a slew: the first reading is then not explained by
// the last one); without faults no reading costs more than one pass.
TEST_F(PositionTest, CorruptedCounterBytesAreNeverTakenForAPosition) {
  ASSERT_EQ(connect(), "");
  ASSERT_TRUE(Calibrate(1.0, 0.2));
  sim.clearWireLog();
  for (int i = 0; i < 20; ++i) RetrieveDataAlphaDelta_Internal();
  int encoderExchanges = 0;
  for (const auto& e : sim.wireLog())
    if (e.toController && e.bytes.size() == 2 && e.bytes[1] >= 0xF1 && e.bytes[1] <= 0xF4) ++encoderExchanges;
  EXPECT_EQ(encoderExchanges, 20 * link::kEncoderPassExchanges);  // one pass a reading

  struct Case {
    std::int32_t movedSteps;
    double corrupt;
  };
  // Moved, every reading is read at least three times: at 1 % some calls
  // meet three corrupted readings of five (an error, or a position when they
  // agree as moving axes); 0.1 % is a bad line.
  for (const Case c : {Case{0, 0.01}, Case{300, 0.001}}) {
    const std::int32_t movedSteps = c.movedSteps;
    SCOPED_TRACE("moved since the last reading: " + std::to_string(movedSteps) + " micro-steps");
    sim::LineFaults faults;
    faults.corruptProbability = c.corrupt;
    sim.setLineFaults(faults);
    int wrong = 0, good = 0, errors = 0;
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard lock(PositionLock);
        Position.L_AlphaRawRef -= movedSteps;
        Position.L_DeltaRawRef -= movedSteps;
      }
      try {
        RetrieveDataAlphaDelta_Internal();
      } catch (const std::exception&) {
        ++errors;
        continue;
      }
      std::lock_guard lock(PositionLock);
      const bool right = std::fabs(Drv.LastAlpha - 1.0) < 1e-7 && std::fabs(Drv.LastDelta - 0.2) < 1e-7;
      (right ? good : wrong) += 1;
    }
    sim.setLineFaults({});
    EXPECT_EQ(wrong, 0) << good << " good, " << errors << " errors";
    EXPECT_GT(good, 1800);
  }
}

// A counter read byte by byte while its axis slews fast tears at a carry (its
// high bytes from before the carry, its low ones from after: 65536 steps
// short). Such a reading is read again: the readings of a slew follow the
// axis, none is an error, none goes back.
TEST_F(PositionTest, ReadingsThatTearAtACarryDuringASlewAreReadAgain) {
  ASSERT_EQ(connect(), "");
  ASSERT_TRUE(Calibrate(1.0, 0.2));
  const link::Params p = link::StepParams(9216000 / 4);  // a quarter of a turn at the fast speed
  ASSERT_EQ(link::SendFrame({link::CMD_MOVE_STEPS, p[0], p[1], p[2], p[3]}, 0, 1), "6");
  // Each reply byte takes 10 ms: the axis moves thousands of steps between
  // the bytes of one reading, and a carry into the third byte falls between
  // them every few readings.
  sim::LineFaults slow;
  slow.delayProbability = 1;
  slow.delayMs = 10;
  sim.setLineFaults(slow);
  std::vector<std::int32_t> accepted;
  std::vector<std::string> errors;
  while (sim.moving(1) && accepted.size() + errors.size() < 400) {
    try {
      RetrieveDataAlphaDelta_Internal();
      std::lock_guard lock(PositionLock);
      accepted.push_back(Position.L_DeltaRawRef);
    } catch (const std::exception& e) {
      errors.push_back(e.what());
    }
  }
  sim.setLineFaults({});
  EXPECT_TRUE(errors.empty()) << errors.size() << " errors, the first: " << errors.front();
  ASSERT_GT(accepted.size(), 20u);
  const bool up = accepted.back() > accepted.front();
  for (std::size_t i = 1; i < accepted.size(); ++i)
    EXPECT_TRUE(up ? accepted[i] >= accepted[i - 1] : accepted[i] <= accepted[i - 1])
        << "reading " << i << ": " << accepted[i - 1] << " then " << accepted[i];
}

TEST_F(PositionTest, JumpsAreIgnoredSixTimesAndTheSeventhRaises) {
  ASSERT_EQ(connect(), "");
  moveAxis(0, 9216000 / 5);  // a fifth of a turn at the fast speed: a move the axis can make
  const double ra0 = ra();
  sim.resetCounter(0);  // the counter jumps by as much at once: one it cannot
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(ra(), ra0, 1e-9) << i;
  try {
    ra();
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Erreur VORKII, lecture périodique des codeurs -> Erreur critique de lecture "
                                         "des codeurs VORKII, la différence entre 5 lectures consécutives est trop "
                                         "importante :  RAi="),
              std::string::npos)
        << e.what();
  }
  // A calibration accepts the new place; one good reading resets the count.
  ASSERT_TRUE(Calibrate(1.0, 0.2));
  EXPECT_NEAR(ra(), 1.0 / kPi * 12, 1e-6);
  EXPECT_EQ(Rate.BadReadCount, 0);
}

TEST_F(PositionTest, LunarRateSendsItsPeriodAtMostEvery800ms) {
  ASSERT_EQ(connect(), "");
  sim.clearWireLog();
  SetTrackingRateKind(kLunar);  // as a client's TrackingRate does
  // The getter is answered from the counters; the new speed follows it, in a
  // task of its own, and the next reading does not wait for it.
  Get_RightAscension_Core();
  EXPECT_TRUE(framesSent('R').empty());
  EXPECT_TRUE(framesSent('r').empty());
  const std::size_t encoderBytes = sim.wireLog().size();
  RetrieveDataAlphaDelta_For(NextReadingTicket());
  EXPECT_TRUE(framesSent('R').empty());
  EXPECT_GT(sim.wireLog().size(), encoderBytes);
  apartment.processPending();  // one follow-up for both readings
  EXPECT_EQ(framesSent('r').size(), 1u);
  EXPECT_EQ(Drv.TrackingRateKind, kLunar);  // the reading keeps the client's choice
  const auto frames = framesSent('R');
  ASSERT_EQ(frames.size(), 1u);
  const double period = 625000.0 / (Drv.SpeedIntVORK.V_Guidage_AD * 0.976331);
  const link::Params expected = link::SpeedParams(period);
  const link::Frame f = link::EncodeFrame(0xE0, {link::CMD_SET_SPEED, expected[0], expected[1], expected[2], expected[3]});
  EXPECT_EQ(frames[0], std::vector<std::uint8_t>(f.begin(), f.end()));
  EXPECT_NEAR(Rate.SpeedRatio, 1 / 0.976331, 1e-9);
  ra();
  EXPECT_EQ(framesSent('R').size(), 1u);  // within 0.8 s: nothing new
  fake.advance(900ms);
  ra();
  EXPECT_EQ(framesSent('R').size(), 2u);
  // Back to sidereal (here from the hand pad's side): the nominal period once.
  Rate.RequestedRateKind = kSidereal;
  ra();
  EXPECT_EQ(framesSent('R').size(), 3u);
  EXPECT_EQ(Drv.TrackingRateKind, kSidereal);
}

TEST_F(PositionTest, MotorPositionCountsAcrossTheTurnOfTheMotor) {
  settings().writeBool("Tracking", false);  // a still mount
  ASSERT_EQ(connect(), "");
  sim.resetCounter(0);  // the RA counter reads 0
  ASSERT_TRUE(Calibrate(1.0, 0.2));
  moveAxis(0, 100);  // counter −100: motor position 25500, which reads G = 100
  {
    std::lock_guard lock(PECLock);
    PEC.PECCodeurPrevious = 25500;
    PEC.RawAlphaArcsec = 0;
  }
  ra();
  std::lock_guard lock(PECLock);
  EXPECT_EQ(PEC.PECCodeur, 100);
  EXPECT_EQ(PEC.PECCodeurPrevious, 100);
  EXPECT_NEAR(PEC.RawAlphaArcsec, 200.0 / 25600 * 3600, 1e-9);  // 200 micro-steps of a 360:1 axis
}

TEST_F(PositionTest, ASilentControllerEndsTheReadingWithItsMessage) {
  settings().writeInteger("TimeOutMs_ConnectionsRead", 100);
  ASSERT_EQ(connect(), "");
  sim.setSilent(1, true);
  try {
    dec();
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(),
                 "Erreur VORKII, lecture périodique des codeurs -> Le port COM ne répond plus, pas de communication avec VORK....");
  }
}

}  // namespace
}  // namespace vorkii::core

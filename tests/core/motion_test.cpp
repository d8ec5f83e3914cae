#include "core/motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/connection_fixture.h"
#include "astro/sidereal_time.h"
#include "core/core_error.h"
#include "core/pointing.h"
#include "core/slew.h"
#include "link/command_set.h"

namespace vorkii::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

class MotionTest : public vorkii::testing::ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    ResetMotionState();
    ASSERT_EQ(connect(), "");
    Drv.MoveAxisSpeeds = {{{0.004, 0.2, 2.0}, {0.004, 0.2, 2.0}}};
    sim.clearWireLog();
  }
  // The frames and short commands sent since the log was cleared, as
  // (address, command) pairs.
  std::vector<std::pair<int, char>> sent() {
    std::vector<std::pair<int, char>> out;
    for (const auto& e : sim.wireLog())
      if (e.toController)
        for (std::size_t i = 0; i + 1 < e.bytes.size(); i += e.bytes[i + 1] >= 0xF0 ? 2 : 8)
          out.push_back({e.bytes[i], static_cast<char>(e.bytes[i + 1])});
    return out;
  }
  bool sentCommand(int address, char command) {
    for (auto [a, c] : sent())
      if (a == address && c == command) return true;
    return false;
  }
};

TEST_F(MotionTest, StepMovesAreSignAndMagnitude) {
  TelescopeMoveAxe(0, 1);
  EXPECT_TRUE(sent().empty());
  TelescopeMoveAxe(-300, 1);
  const auto frames = framesSent('p');
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], (Bytes{0xE1, 'p', 0x00, 0x00, 0x01, 0x2C, 0x08, 0x06}));
}

TEST_F(MotionTest, MoveAxisPicksTheClassFromTheRateAndStopsByClass) {
  const struct {
    int axis;
    double rate;
    char command;
    std::uint8_t cls;
  } cases[] = {
      {0, 1.95, 'W', kFast},           // within 0.1 of the fast rate, east
      {0, -(0.2 + 0.005), 'G', kSlow},  // within 0.01 of the slow rate, west
      {0, 0.004, 'Q', kCorrection},
      {1, 2.0, 'X', kFast},             // north
      {1, -0.3, 'Q', kCorrection},      // any other rate: correction, south
  };
  for (const auto& c : cases) {
    sim.clearWireLog();
    MoveAxis_Core(c.axis, c.rate);
    EXPECT_TRUE(sentCommand(0xE0 + c.axis, c.command)) << c.rate;
    EXPECT_EQ(c.axis == 0 ? MotionModes.MotionMode_AD : MotionModes.MotionMode_DEC, c.cls);
    sim.clearWireLog();
    MoveAxis_Core(c.axis, 0);  // stopped as its class needs
    if (c.cls == kCorrection) {
      EXPECT_EQ(sent(), (std::vector<std::pair<int, char>>{{0xE0 + c.axis, 'S'}}));  // at once, no probe
    } else {
      EXPECT_TRUE(sentCommand(0xE0 + c.axis, static_cast<char>(0xF0)));
      EXPECT_FALSE(sim.moving(c.axis));  // the stop waited for the end of the braking
    }
    EXPECT_FALSE(DirectionLamps.East || DirectionLamps.West || DirectionLamps.North || DirectionLamps.South);
  }
}

TEST_F(MotionTest, TubeWestReversesRightAscensionOnAGermanMount) {
  Drv.Monture_Allemande = true;
  {
    std::lock_guard lock(OrientationLock);
    Drv.TelescopeZenithOuest = true;
  }
  MoveAxis_Core(0, 2.0);
  EXPECT_TRUE(sentCommand(0xE0, 'X'));
  EXPECT_TRUE(DirectionLamps.West);
  MoveAxis_Core(0, 0);
  sim.clearWireLog();
  MoveAxis_Core(1, 2.0);
  EXPECT_TRUE(sentCommand(0xE1, 'X'));  // declination unaffected
  EXPECT_TRUE(DirectionLamps.North);
  MoveAxis_Core(1, 0);
}

TEST_F(MotionTest, RefusalsAndDroppedRequests) {
  Drv.AtPark = true;
  try {
    MoveAxis_Core(0, 2.0);
    FAIL();
  } catch (const DriverRefusal& e) {
    EXPECT_STREQ(e.what(), "Telescope is parked");
  }
  Drv.AtPark = false;
  PendingStops = 1;  // a stop in progress that does not end
  // A client's move is refused with the reason (never answered as done), a
  // stop has nothing left to do, and the hand pad's press is dropped.
  try {
    MoveAxis_Core(0, 2.0);
    FAIL();
  } catch (const DriverRefusal& e) {
    EXPECT_STREQ(e.what(), "Move Axis impossible : un arrêt est en cours");
  }
  MoveAxis_Core(0, 0);
  EXPECT_EQ(MoveTelescope(kNorth, kCorrection, false), 1);
  EXPECT_TRUE(sent().empty());
  PendingStops = 0;
  EXPECT_EQ(MoveTelescope(kNorth, kCorrection, false), 1);
  EXPECT_TRUE(sentCommand(0xE1, 'D'));
  EXPECT_TRUE(DirectionLamps.North);
  EXPECT_EQ(MotionModes.MotionMode_DEC, kCorrection);
  STOPTelescope(false, true);
  EXPECT_FALSE(DirectionLamps.North);
  EXPECT_EQ(PendingStops, 0);
}

TEST_F(MotionTest, StopAllReturnToSiderealAndFreeSpeed) {
  Drv.SpeedIntVORK.V_Guidage_AD = 99;
  STOP_ALL_Telescope();
  ReturnToSideralSpeed();
  std::vector<std::pair<int, char>> frames;
  for (auto [a, c] : sent())
    if (c != static_cast<char>(0xFF)) frames.push_back({a, c});
  EXPECT_EQ(frames, (std::vector<std::pair<int, char>>{{0xE0, 'P'}, {0xE1, 'R'}, {0xE0, 'N'}, {0xE0, 'S'}, {0xE1, 'S'}}));
  EXPECT_EQ(Drv.SpeedIntVORK.V_Guidage_AD, Drv.SpeedIntVORK.V_Guidage_AD_Nominal);

  sim.clearWireLog();
  EXPECT_TRUE(SetFreeSpeed(0, 0.0));
  EXPECT_TRUE(sent().empty());
  const double resol = Drv.SpeedIntVORK.Resol_AD;
  for (auto [period, p4] : {std::pair{58433.77, 1}, std::pair{-58433.77, 0}}) {
    sim.clearWireLog();
    const double rate = 625000.0 / period / resol * 2 * std::numbers::pi;  // the card's time base
    SetFreeSpeed(0, rate);
    const auto f = framesSent('R');
    ASSERT_EQ(f.size(), 1u);
    const link::Frame expected = link::EncodeFrame(0xE0, {'R', 0xE4, 0x42, 8, static_cast<std::uint8_t>(p4)});
    EXPECT_EQ(f[0], Bytes(expected.begin(), expected.end())) << period;
  }
}

}  // namespace
}  // namespace vorkii::core

namespace vorkii::core {
namespace {

TEST_F(MotionTest, MechanicalPositionAndPierSideFromTheMount) {
  Drv.Monture_Allemande = true;
  CalculePositionMonture();
  const double H = static_cast<double>(AngleHorairePointage);
  const Mechanical expected = MechanicalPosition(H, Position.LastDeltaCopy, ReadTelescopeZenithOuest(), 1, MountType::German);
  EXPECT_NEAR(LongitudeHorairePointage, expected.L, 1e-12);
  EXPECT_NEAR(AnglePolairePointage, expected.P, 1e-12);
  // Due south now (H = 0): east of the pier with AHR = 0; just east of the
  // meridian: west.
  const double lstHours = astro::LocalSiderealTime(Drv.Longitude, platform::UtcNowDateTime()) * 12 / std::numbers::pi;
  EXPECT_EQ(DestinationSideOfPier_Core(lstHours, 0), 0);
  EXPECT_EQ(DestinationSideOfPier_Core(lstHours + 0.1, 0), 1);
  Drv.Monture_Allemande = false;
  EXPECT_EQ(DestinationSideOfPier_Core(lstHours, 0), -1);
}

}  // namespace
}  // namespace vorkii::core

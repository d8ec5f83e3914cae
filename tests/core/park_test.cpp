#include "core/park.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "astro/sidereal_time.h"
#include "core/connection_fixture.h"
#include "core/core_error.h"
#include "core/motion.h"
#include "core/pointing.h"
#include "core/slew.h"
#include "link/command_set.h"

namespace vorkii::core {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kArcsec = kPi / 180 / 3600;

class ParkTest : public vorkii::testing::ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    settings().writeFloat("Latitude", 0.8);
    ASSERT_EQ(connect(), "");
    link::SendFrame({link::CMD_TRACK_ON, 0, 0, 0, 0}, 0, 0);
    ASSERT_TRUE(Calibrate(lst(), 0.0));
    ParkTargetHourAngle = ParkTargetDeclination = 0;
  }
  double lst() { return astro::LocalSiderealTime(Drv.Longitude, platform::UtcNowDateTime()); }
  double missArcsec(double ra, double dec) {
    const double a = Get_RightAscension_Core() * kPi / 12, d = Get_Declination_Core() * kPi / 180;
    return PointingDistance(a, d, ra, dec) / kArcsec;
  }
};

TEST_F(ParkTest, SyncMovesTheBookkeepingAndRefusesWhatItCannot) {
  SyncToCoordinates_Core(5.5, 20);
  EXPECT_NEAR(Get_RightAscension_Core(), 5.5, 1e-6);
  EXPECT_NEAR(Get_Declination_Core(), 20, 1e-6);
  EXPECT_EQ(TargetRightAscension, 5.5);
  try {
    SyncToCoordinates_Core(5.5, 91);
    FAIL();
  } catch (const DriverRefusal& e) {
    EXPECT_STREQ(e.what(), "Coordinates not available");
  }
  MoveAxis_Core(0, 2.0);  // the right-ascension axis busy
  EXPECT_THROW(SyncToCoordinates_Core(5.5, 20), DriverRefusal);
  MoveAxis_Core(0, 0);
}

TEST_F(ParkTest, ParkReachesTheHourAngleStopsTrackingAndUnparkRecalibrates) {
  ParkTargetHourAngle = 1.5;
  ParkTargetDeclination = 60;
  Park_Core();  // returns once the sequence has started
  EXPECT_FALSE(Drv.AtPark);  // not before the mount is on the park position
  EXPECT_TRUE(Get_Slewing_Core());  // until the sequence has ended
  EXPECT_THROW(MoveAxis_Core(0, 2.0), DriverRefusal);  // every other motion is refused meanwhile
  EXPECT_DOUBLE_EQ(settings().readFloat("Park_AH"), 1.5 * kPi / 12);
  EXPECT_DOUBLE_EQ(settings().readFloat("Park_Dec"), 60 * kPi / 180);
  sim.clearWireLog();
  WaitForParkEnd();
  EXPECT_TRUE(Drv.AtPark);
  EXPECT_FALSE(ParkEnCours);
  EXPECT_FALSE(Get_Slewing_Core());
  EXPECT_EQ(framesSent('P').size(), 1u);  // tracking off at the end
  EXPECT_LT(missArcsec(lst() - 1.5 * kPi / 12, 60 * kPi / 180), 5.0);
  EXPECT_THROW(MoveAxis_Core(0, 2.0), DriverRefusal);  // parked

  sim.clearWireLog();
  Unpark_Core();
  EXPECT_FALSE(Drv.AtPark);
  EXPECT_EQ(framesSent('N').size(), 1u);
  EXPECT_NEAR(Drv.LastAlpha, std::fmod(lst() - 1.5 * kPi / 12 + 2 * kPi, 2 * kPi), 1e-6);
}

// Aborting a park on its way stops the mount where it is, not parked; the
// park timer does not take it on again.
TEST_F(ParkTest, AbortSlewEndsAParkOnItsWay) {
  ParkTargetHourAngle = -3;
  ParkTargetDeclination = 40;
  Park_Core();
  ASSERT_TRUE(ParkEnCours);
  AbortSlew_Core();
  EXPECT_FALSE(ParkEnCours);
  const auto deadline = platform::clock().monotonic() + std::chrono::seconds{10};
  while (Get_Slewing_Core() && platform::clock().monotonic() < deadline) support::LogWait("test");
  EXPECT_FALSE(Get_Slewing_Core());
  EXPECT_FALSE(Drv.AtPark);
  EXPECT_TRUE(framesSent('P').empty());  // tracking never went off
  MoveAxis_Core(0, 0);  // motion is allowed again
}

}  // namespace
}  // namespace vorkii::core

/*
 * Unit tests for driver-state helpers that need no controller: backlash rounding, loading the
 * tracking speed, resetting the shared driver state, and reading or writing settings through a
 * settings file in a temporary folder.
 */
#include "core/driver_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "common/test_env.h"
#include "core/settings_access.h"
#include "support/user_settings.h"

namespace vorkii::core {
namespace {

TEST(DriverState, BacklashStepsRoundHalvesToEvenAndRejectNonsense) {
  struct Case {
    std::int32_t resolution;
    double arcMin;
    std::int32_t steps;
  };
  // Steps are resolution × arc minutes / 21600, so 9216000 × 20 / 21600 = 8533.33 → 8533, and
  // 10800 × 1 / 21600 = 0.5 rounds to even 0; NaN and an overflowing product give 0.
  const Case cases[] = {
      {9216000, 20.0, 8533},  // 8533.33
      {4608000, 20.0, 4267},  // 4266.67
      {10800, 1.0, 0},        // 0.5 → 0
      {32400, 1.0, 2},        // 1.5 → 2
      {9216000, -20.0, -8533},
      {9216000, std::numeric_limits<double>::quiet_NaN(), 0},
      {9216000, 1e300, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(BacklashSteps(c.resolution, c.arcMin), c.steps) << c.arcMin;
}

TEST(DriverState, LoadingTheTrackingSpeedKeepsItsNominalCopyAndSpeedFactor) {
  DriverState s;
  LoadV_Guidage_AD(s, 101.0);
  EXPECT_EQ(s.SpeedIntVORK.V_Guidage_AD_Nominal, 101.0);
  EXPECT_DOUBLE_EQ(s.SpeedFactorBase, 25600.0 / 101.0 * 15.04);
  // A zero speed must not divide: the factor falls back to 1.
  LoadV_Guidage_AD(s, 0.0);
  EXPECT_EQ(s.SpeedFactorBase, 1.0);
}

TEST(DriverState, ResetRestoresTheInitialValues) {
  Drv.Connected = true;
  Drv.SpeedIntVORK.Resol_AD = 5;
  ResetDriverState();
  EXPECT_FALSE(Drv.Connected);
  EXPECT_EQ(Drv.SpeedIntVORK.Resol_AD, 0);
  EXPECT_EQ(Drv.SpeedIntVORK.Micropas_Tour_AD, 25600);
}

// Keys written in another case are read back, so names match regardless of case.
TEST(SettingsAccess, LatitudeDefaultsToAQuarterTurnWithoutCreatingAnything) {
  testing::TempDir dir;
  const auto file = dir / "VORKIIASCOM.toml";
  support::UseSettingsFile(file);
  EXPECT_EQ(ReadLatitude(), std::numbers::pi / 4);
  EXPECT_FALSE(std::filesystem::exists(file));
  support::Settings().writeFloat("latitude", 0.8203047484373349);
  EXPECT_EQ(ReadLatitude(), 0.8203047484373349);
  WriteSettingBool("TelescopeZenithOuest", true);
  EXPECT_TRUE(support::Settings().readBool("telescopezenithouest"));
}

}  // namespace
}  // namespace vorkii::core

#include "core/driver_state.h"

#include <cmath>

namespace vorkii::core {

DriverState Drv;
std::recursive_mutex OrientationLock;
std::recursive_mutex MotionLock;
std::recursive_mutex PositionLock;
std::recursive_mutex PECLock;

void ResetDriverState() { Drv = DriverState{}; }

std::int32_t BacklashSteps(std::int32_t resolution, double backlashArcMin) {
  // nearbyint rounds halves to even in the default rounding mode.
  const double steps = std::nearbyint(static_cast<double>(resolution) * backlashArcMin / 60.0 / 360.0);
  // A stored backlash that is not a number or absurdly large gives no
  // compensation rather than an undefined conversion.
  if (!std::isfinite(steps) || std::fabs(steps) > 2147483647.0) return 0;
  return static_cast<std::int32_t>(steps);
}

double SpeedFactorBaseFor(const TSpeedIntVORK& speeds) {
  if (speeds.V_Guidage_AD == 0) return 1.0;
  return speeds.Micropas_Tour_DEC / speeds.V_Guidage_AD * 15.04;
}

void LoadV_Guidage_AD(DriverState& state, double value) {
  state.SpeedIntVORK.V_Guidage_AD = value;
  state.SpeedIntVORK.V_Guidage_AD_Nominal = value;
  state.SpeedFactorBase = SpeedFactorBaseFor(state.SpeedIntVORK);
}

}  // namespace vorkii::core

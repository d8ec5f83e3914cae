#include "astro/sidereal_time.h"

#include <algorithm>
#include <cmath>

#include "astro/angles.h"
#include "platform/clock.h"

namespace vorkii::astro {

double LocalSiderealTime(double longitudeWest, DateTime utc) {
  const double T = (utc - 1.5) / 36525.0;
  const double S = 67125.836 + 3164400184.542 * T + 0.0929 * T * T;
  const double f = S / 86400.0 - std::trunc(S / 86400.0);  // keeps the sign of S
  const double hours = f * 86400.0 / 3600.0;
  double theta = hours / 12.0 * kPi - longitudeWest;
  NormalizeAngle(theta);
  return theta;
}

double HourAngleAt(DateTime utc, double longitudeWest, double ra) {
  double h = LocalSiderealTime(longitudeWest, utc) - ra;
  if (h > kPi) h -= kTwoPi;
  if (h <= -kPi) h += kTwoPi;
  return h;
}

double HourAngleNow(double utOffsetHours, double longitudeWest, double ra) {
  return HourAngleAt(platform::clock().localNow() + utOffsetHours / 24.0, longitudeWest, ra);
}

double KingRateFactor(double phi, double delta, double h) {
  const double s = std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::cos(h);
  const double q = std::cos(delta) * s * s;
  const double r = std::cos(phi) * (std::cos(phi) * std::cos(delta) + std::sin(phi) * std::sin(delta) * std::cos(h));
  // At or below the horizon the formula means nothing, and just above it it
  // runs away (at 0.1° it would reverse the drive): no correction below the
  // horizon, and never more than 10 % either way.
  if (q == 0 || !(s > 0)) return 1.0;
  const double factor = 1.0 - 2.77e-4 * r / q;
  return std::isfinite(factor) ? std::clamp(factor, 0.9, 1.1) : 1.0;
}

}  // namespace vorkii::astro

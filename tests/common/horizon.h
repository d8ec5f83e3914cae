// Where a place of the sky stands above a site, by the textbook spherical
// formulas: the tests' own reckoning, independent of the driver's astronomy.
#pragma once

#include <algorithm>
#include <cmath>

namespace vorkii::testing {

inline constexpr double kDegree = 3.14159265358979323846 / 180;

// Degrees; azimuth from north through east, 0 ≤ az < 360.
struct Horizon {
  double alt, az;
};

inline Horizon HorizonOf(double latitudeDeg, double hourAngleHours, double decDeg) {
  using std::cos, std::sin;
  const double phi = latitudeDeg * kDegree, h = hourAngleHours * 15 * kDegree, d = decDeg * kDegree;
  const double alt = std::asin(sin(phi) * sin(d) + cos(phi) * cos(d) * cos(h)) / kDegree;
  const double az = std::atan2(-cos(d) * sin(h), sin(d) * cos(phi) - cos(d) * sin(phi) * cos(h)) / kDegree;
  return {alt, az < 0 ? az + 360 : az};
}

// The azimuth difference that `toleranceDeg` on the sky allows at altitude
// `altDeg`: it widens towards the zenith.
inline double AzimuthTolerance(double toleranceDeg, double altDeg) {
  return toleranceDeg / std::max(std::cos(altDeg * kDegree), 0.01);
}

}  // namespace vorkii::testing

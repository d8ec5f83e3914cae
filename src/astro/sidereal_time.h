// Sidereal time, hour angle and the refraction ("King") rate factor used by
// the mount core.
#pragma once

#include "astro/julian_day.h"

namespace vorkii::astro {

// The sky's rotation: radians of sidereal time per day of universal time.
inline constexpr double kSiderealRadPerDay = 6.300387429598740766;

// Local mean sidereal time, radians in [0, 2π), for a west-positive longitude
// (radians) and a DateTime in UT. Newcomb's expression of Greenwich mean
// sidereal time, epoch 1899-12-31 12:00 UT:
//   S = 67125.836 + 3164400184.542·T + 0.0929·T² seconds, T = (D − 1.5)/36525.
// Reference: Newcomb (1895), as in the Explanatory Supplement (1961).
double LocalSiderealTime(double longitudeWest, DateTime utc);

// Hour angle in (−π, π], positive west of the meridian, of right ascension
// `ra` at UT `utc` for a west-positive longitude.
double HourAngleAt(DateTime utc, double longitudeWest, double ra);

// HourAngleAt with the local clock's time now + utOffsetHours / 24 (the
// process clock, so tests can fix it).
double HourAngleNow(double utOffsetHours, double longitudeWest, double ra);

// Refraction correction of the right-ascension rate for latitude φ,
// declination δ and hour angle H (radians), with the refraction constant
// 2.77e-4 rad (57.1″): 1 − 2.77e-4·r/q, q = cos δ·sin² h,
// r = cos φ·(cos φ·cos δ + sin φ·sin δ·cos H), h the altitude. Returns exactly
// 1 when q is 0 (pole), the object is at or below the horizon, or the result
// is not finite; otherwise limited to 0.9..1.1 (reached within about 3° of
// the horizon, where the formula runs away).
// Reference: King (1931), the "King rate".
double KingRateFactor(double latitude, double declination, double hourAngle);

}  // namespace vorkii::astro

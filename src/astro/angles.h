// Angle helpers shared by the mount core and the apparent-place code. Angles
// are radians unless a name says otherwise.
#pragma once

#include <numbers>
#include <stdexcept>

namespace vorkii::astro {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2 * std::numbers::pi;
inline constexpr long double kTwoPiL = 2 * std::numbers::pi_v<long double>;

// An error of the astronomy routines; the message is the one shown to users.
class AstroError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Brings `angle` into [0, 2π) by whole turns. -0.0 stays -0.0. A NaN or
// infinite angle is left as it is (it has no place in a circle).
void NormalizeAngle(double& angle);

// As NormalizeAngle, but first removes whole turns with one division when
// |angle| > 100 rad. Double and extended-precision variants.
void ReduceAngle(double& angle);
void ReduceAngle(long double& angle);

constexpr double DegToRad(double deg) { return deg * kPi / 180.0; }
constexpr double RadToDeg(double rad) { return rad * 180.0 / kPi; }
constexpr double HoursToRad(double hours) { return hours * 15.0 * kPi / 180.0; }
constexpr double RadToHours(double rad) { return rad * 12.0 / kPi; }
constexpr long double DegToRadL(long double deg) { return deg * std::numbers::pi_v<long double> / 180.0L; }
constexpr long double RadToDegL(long double rad) { return rad * 180.0L / std::numbers::pi_v<long double>; }

// atan2(x, √|1−x²|) and atan2(√|1−x²|, x): arcsine and arccosine that never
// fail for |x| slightly above 1.
long double SafeArcSin(long double x);
long double SafeArcCos(long double x);

// base raised to exponent. An exponent of 0 gives 1; a whole exponent below
// 2^31 is computed by repeated squaring; otherwise exp(exponent·ln base),
// which for a negative base raises AstroError "Argument incorrect dans la
// fonction de maths...".
long double CheckedPower(long double exponent, long double base);

}  // namespace vorkii::astro

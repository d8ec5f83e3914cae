/*
 * Brings angles into [0, 2π) and offers guarded arcsine, arccosine and power. NormalizeAngle and
 * Reduce share one loop of whole turns and differ only in the size above which whole turns are
 * first removed by one division.
 */
#include "astro/angles.h"

#include <cmath>

namespace vorkii::astro {

namespace {

constexpr double kReduceThreshold = 100.0;

// -0.0 is not below 0, so it passes through unchanged.
template <class T>
void NormalizeLoop(T& a, T turn) {
  while (a < 0) a += turn;
  while (a >= turn) a -= turn;
}

template <class T>
void Reduce(T& a, T turn) {
  if (!std::isfinite(a)) return;
  // For 350 rad, trunc(350 / 2π) = 55 turns are removed, leaving about 4.42. For −350 the same
  // step leaves about −4.42, and the loop adds one turn, giving about 1.86.
  if (std::fabs(a) > kReduceThreshold) a -= turn * std::trunc(a / turn);
  NormalizeLoop(a, turn);
}

}  // namespace

void NormalizeAngle(double& angle) {
  if (!std::isfinite(angle)) return;
  // Repeated turns for ordinary angles; one division for huge ones, which
  // would otherwise take billions of turns.
  if (std::fabs(angle) > 1e6) angle -= kTwoPi * std::trunc(angle / kTwoPi);
  NormalizeLoop(angle, kTwoPi);
}

void ReduceAngle(double& angle) { Reduce(angle, kTwoPi); }
void ReduceAngle(long double& angle) { Reduce(angle, kTwoPiL); }

long double SafeArcSin(long double x) { return std::atan2(x, std::sqrt(std::fabs(1.0L - x * x))); }
long double SafeArcCos(long double x) { return std::atan2(std::sqrt(std::fabs(1.0L - x * x)), x); }

long double CheckedPower(long double exponent, long double base) {
  if (exponent == 0) return 1.0L;
  if (exponent != std::trunc(exponent) || !(std::fabs(exponent) < 2147483647.0L)) {
    if (base < 0) throw AstroError("Argument incorrect dans la fonction de maths...");
    return std::exp(exponent * std::log(base));
  }
  // Repeated squaring over the exponent's bits: for 5 (binary 101), result = base · base⁴; a
  // negative exponent takes the reciprocal at the end.
  auto bits = static_cast<long long>(std::fabs(exponent));
  long double result = 1.0L, power = base;
  while (bits != 0) {
    if (bits & 1) result *= power;
    power *= power;
    bits >>= 1;
  }
  return exponent < 0 ? 1.0L / result : result;
}

}  // namespace vorkii::astro

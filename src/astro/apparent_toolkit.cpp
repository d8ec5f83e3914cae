/*
 * Computes the mean obliquity and an abridged nutation series, and from them the apparent local
 * sidereal time. HorizontalCoordinates turns that time into an hour angle to convert right
 * ascension and declination into altitude and azimuth. Times enter as Julian days counted from
 * 2451545.0, in centuries T; angles come out in radians, in long double throughout.
 */
#include "astro/apparent_toolkit.h"

#include <cmath>

#include "astro/angles.h"

namespace vorkii::astro {

namespace {

// One row: multipliers of D, M, M′, F, Ω and the coefficients in 0.0001″.
struct ShortRow {
  int d, m, mp, f, om;
  double s0, s1;  // Δψ: (s0 + s1·T)·sin
  double c0, c1;  // Δε: (c0 + c1·T)·cos
};

// The 21 largest rows of the IAU 1980 nutation; the last five rows carry no
// obliquity term in this abridged series.
constexpr ShortRow kShort[] = {
    {0, 0, 0, 0, 1, -171996, -174.2, 92025, 8.9},
    {-2, 0, 0, 2, 2, -13187, -1.6, 5736, -3.1},
    {0, 0, 0, 2, 2, -2274, -0.2, 977, -0.5},
    {0, 0, 0, 0, 2, 2062, 0.2, -895, 0.5},
    {0, 1, 0, 0, 0, 1426, -3.4, 54, -0.1},
    {0, 0, 1, 0, 0, 712, 0.1, -7, 0},
    {-2, 1, 0, 2, 2, -517, 1.2, 224, -0.6},
    {0, 0, 0, 2, 1, -386, -0.4, 200, 0},
    {0, 0, 1, 2, 2, -301, 0, 129, -0.1},
    {-2, -1, 0, 2, 2, 217, -0.5, -95, 0.3},
    {-2, 0, 1, 0, 0, -158, 0, 0, 0},
    {-2, 0, 0, 2, 1, 129, 0.1, -70, 0},
    {0, 0, -1, 2, 2, 123, 0, -53, 0},
    {2, 0, 0, 0, 0, 63, 0, 0, 0},
    {0, 0, 1, 0, 1, 63, 0.1, -33, 0},
    {2, 0, -1, 2, 2, -59, 0, 26, 0},
    {0, 0, -1, 0, 1, -58, -0.1, 32, 0},
    {0, 0, 1, 2, 1, -51, 0, 27, 0},
    {-2, 0, 2, 0, 0, 48, 0, 0, 0},
    {0, 0, -2, 2, 1, 46, 0, 0, 0},
    {2, 0, 0, 2, 2, -38, 0, 0, 0},
};

// Converts a fundamental argument from degrees to radians in [0, 2π); ReduceAngle removes the many
// whole turns that terms such as 445267° per century build up.
long double Arg(long double deg) {
  long double r = DegToRadL(deg);
  ReduceAngle(r);
  return r;
}

}  // namespace

long double MeanObliquity(double jd) {
  // U is T/100. The sum starts at U¹, and its arcsecond result is added to 23.4392911111° before
  // conversion to radians.
  const long double U = (jd - 2451545.0L) / 36525.0L / 100.0L;
  const long double c[] = {-4680.93L, -1.55L, 1999.25L, -51.38L, -249.67L, -39.05L, 7.12L, 27.87L, 5.79L, 2.45L};
  long double sum = 0, power = U;
  for (long double k : c) {
    sum += k * power;
    power *= U;
  }
  return DegToRadL(23.4392911111L + sum / 3600.0L);
}

NutationAngles Nutation(double jd) {
  const long double T = (jd - 2451545.0L) / 36525.0L;
  const long double T2 = T * T, T3 = T2 * T;
  const long double D = Arg(297.85036L + 445267.11148L * T - 0.0019142L * T2 + T3 / 189474.0L);
  const long double M = Arg(357.52772L + 35999.05034L * T - 0.0001603L * T2 - T3 / 300000.0L);
  const long double Mp = Arg(134.96298L + 477198.867398L * T + 0.0086972L * T2 + T3 / 56250.0L);
  const long double F = Arg(93.27191L + 483202.017538L * T - 0.0036825L * T2 + T3 / 327270.0L);
  const long double Om = Arg(125.04452L - 1934.136261L * T + 0.0020708L * T2 + T3 / 450000.0L);
  long double dpsi = 0, deps = 0;
  for (const ShortRow& r : kShort) {
    // Each row's argument is its integer combination of D, M, M′, F and Ω; the second row, for
    // example, gives −2D + 2F + 2Ω.
    const long double a = r.d * D + r.m * M + r.mp * Mp + r.f * F + r.om * Om;
    dpsi += (r.s0 + r.s1 * T) * std::sin(a);
    deps += (r.c0 + r.c1 * T) * std::cos(a);
  }
  // 0.0001″ → degrees → radians.
  return {DegToRadL(dpsi * 1e-4L / 3600.0L), DegToRadL(deps * 1e-4L / 3600.0L)};
}

long double ApparentSiderealTime(double longitudeWest, DateTime utc) {
  const long double jd = JulianDayFromDateTime(utc);
  const long double T = (jd - 2451545.0L) / 36525.0L;
  // Sidereal time at longitude 0 in degrees, not yet reduced; the nutation term Δψ·cos(ε₀+Δε) is
  // added next, converted to degrees.
  const long double theta0 =
      280.460618375L + 360.98564736629L * (jd - 2451545.0L) + 0.000387933L * T * T - T * T * T / 38710000.0L;
  const long double eps0 = MeanObliquity(static_cast<double>(jd));
  const NutationAngles n = Nutation(static_cast<double>(jd));
  const long double theta = theta0 + RadToDegL(n.dpsi * std::cos(eps0 + n.deps));
  // Longitude is counted positive westward, so it is subtracted; the result is reduced to [0, 2π).
  long double lst = DegToRadL(theta - RadToDegL(longitudeWest));
  ReduceAngle(lst);
  return lst;
}

Horizontal HorizontalCoordinates(DateTime utc, double longitudeWest, double phi, double delta, double alpha) {
  // Hour angle H is local sidereal time minus α. Altitude h comes from the sine formula through
  // SafeArcSin, so rounding just past ±1 cannot fail.
  long double H = ApparentSiderealTime(longitudeWest, utc) - alpha;
  const long double h = SafeArcSin(std::cos(H) * std::cos(phi) * std::cos(delta) + std::sin(phi) * std::sin(delta));
  long double A;
  if (std::cos(h) * std::cos(phi) != 0) {
    // c is the azimuth cosine with its sign reversed; exactly ±1 gives 0 or π directly instead of
    // through SafeArcCos. The quadrant then follows from the sign of cos δ·sin H / cos h and from
    // H reduced to [0, 2π). For H = π/2 with cos h > 0 that sign is positive, so no π is added
    // there; H lies in [0, π), so π is added below.
    const long double c = (std::sin(delta) - std::sin(h) * std::sin(phi)) / (-std::cos(h) * std::cos(phi));
    if (c == 1) {
      A = 0;
    } else if (c == -1) {
      A = std::numbers::pi_v<long double>;
    } else {
      A = SafeArcCos(c);
    }
    if (std::cos(delta) * std::sin(H) / std::cos(h) < 0) A += std::numbers::pi_v<long double>;
    ReduceAngle(H);
    if (H >= 0 && H < std::numbers::pi_v<long double>) {
      A += std::numbers::pi_v<long double>;
    } else if (H >= std::numbers::pi_v<long double> && H < kTwoPiL) {
      A = kTwoPiL - A;
    }
  } else {
    // When cos h·cos φ is exactly 0 the division above is skipped: at an exact pole A is H + π,
    // otherwise 0.
    A = std::fabs(phi) == kPi / 2 ? H + std::numbers::pi_v<long double> : 0;
  }
  return {h, A};
}

}  // namespace vorkii::astro

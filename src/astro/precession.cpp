/*
 * Precesses equatorial positions between J2000.0 and another epoch as unit vectors. PrecessJ2000
 * turns (ra, dec) into a Cartesian vector and rotates it: with the IAU 1976 matrix for |T| ≤ 2
 * centuries, or with Laskar's chain of ecliptic rotations beyond that. It then turns the result
 * back into angles. Going toward J2000 uses the transposed matrix, or the Laskar chain run
 * backwards.
 */
#include "astro/precession.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "astro/apparent_toolkit.h"
#include "astro/angles.h"

namespace vorkii::astro {

namespace {

using Vec = std::array<long double, 3>;
constexpr long double kRadPerArcsec = 4.84813681109536e-6L;

// There is no constant term: c = {a, b} and x = 2 give 2a + 4b, so callers add the constant
// themselves.
long double Poly(const long double* c, int n, long double x) {  // Σ c[k]·x^(k+1)
  long double sum = 0, p = x;
  for (int k = 0; k < n; ++k) {
    sum += c[k] * p;
    p *= x;
  }
  return sum;
}

// Rotation by θ in the plane of coordinates (a, b).
void Rotate(long double& a, long double& b, long double theta) {
  const long double c = std::cos(theta), s = std::sin(theta);
  const long double na = a * c + b * s;
  b = -a * s + b * c;
  a = na;
}

Vec Iau1976(const Vec& v, long double T, bool toJ2000) {
  const long double zeta = (2306.2181L * T + 0.30188L * T * T + 0.017998L * T * T * T) * kRadPerArcsec;
  const long double z = (2306.2181L * T + 1.09468L * T * T + 0.018203L * T * T * T) * kRadPerArcsec;
  const long double theta = (2004.3109L * T - 0.42665L * T * T - 0.041833L * T * T * T) * kRadPerArcsec;
  const long double cz = std::cos(zeta), sz = std::sin(zeta), cZ = std::cos(z), sZ = std::sin(z);
  const long double ct = std::cos(theta), st = std::sin(theta);
  const long double P[3][3] = {{cz * ct * cZ - sz * sZ, -sz * ct * cZ - cz * sZ, -st * cZ},
                               {cz * ct * sZ + sz * cZ, -sz * ct * sZ + cz * cZ, -st * sZ},
                               {cz * st, -sz * st, ct}};
  Vec out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i] += (toJ2000 ? P[j][i] : P[i][j]) * v[j];
  return out;
}

// Mean obliquity for the ecliptic rotations: IAU 1976 near J2000, Laskar far.
long double ObliquityAt(long double T) {
  // Laskar's series takes U = T/10, so its first coefficient of −468.093 per U is −46.8093″ per
  // century, next to the cubic's −46.815; both share the constant 84381.448″.
  if (std::fabs(T) < 2) return (84381.448L - 46.815L * T - 0.00059L * T * T + 0.001813L * T * T * T) * kRadPerArcsec;
  static constexpr long double c[] = {-468.093L, -0.0155L, 1.99925L, -0.005138L, -0.0024967L,
                                      -3.905e-5L, 7.12e-7L, 2.787e-7L, 5.79e-9L,  2.45e-10L};
  return (84381.448L + Poly(c, 10, T / 10)) * kRadPerArcsec;
}

Vec Laskar(Vec v, long double T, bool toJ2000) {
  const long double u = T / 10;
  static constexpr long double cp[] = {50290.966L, 111.1971L, 0.07732L, -0.235316L, -0.0018055L,
                                       0.00017451L, 1.3095e-5L, 2.424e-7L, -4.759e-8L, -8.66e-10L};
  static constexpr long double cPi[] = {-0.042078604317L, 7.4394531426e-5L, 2.75036225e-8L, -1.813065896e-7L,
                                        -3.48388152e-9L,  6.3190131e-10L,  7.521313e-12L,  -1.547021e-12L,
                                        -2.69151e-15L,    6.6402e-16L};
  static constexpr long double cpi[] = {0.002278495537L, -1.6242797091e-5L, -5.998737027e-7L, 1.32115526e-9L,
                                        -5.4000441e-11L, 2.4650839e-11L,   2.50341e-13L,     -8.26287e-14L,
                                        7.3759e-17L,     1.2147e-16L};
  // pA comes in arcseconds and is converted here; the ΠA and πA series are already in radians.
  const long double pA = Poly(cp, 10, u) * kRadPerArcsec;
  const long double PiA = 3.052112654975L + Poly(cPi, 10, u);
  const long double piA = Poly(cpi, 10, u);
  // The start epoch is the date when going to J2000 and J2000 (T = 0) otherwise; the end epoch is
  // the other one.
  const long double epsStart = ObliquityAt(toJ2000 ? T : 0);
  const long double epsEnd = ObliquityAt(toJ2000 ? 0 : T);
  Rotate(v[1], v[2], epsStart);  // equatorial → ecliptic of the starting epoch
  // Toward J2000 the node rotations swap ΠA + pA and ΠA, and the tilt πA changes sign, so the
  // forward chain runs in reverse.
  Rotate(v[0], v[1], toJ2000 ? PiA + pA : PiA);
  Rotate(v[1], v[2], toJ2000 ? -piA : piA);
  Rotate(v[0], v[1], toJ2000 ? -PiA : -(PiA + pA));
  Rotate(v[1], v[2], -epsEnd);  // ecliptic of the final epoch → equatorial
  return v;
}

}  // namespace

void PrecessJ2000(long double ra0, long double dec0, double jd, bool toJ2000, long double& ra1, long double& dec1) {
  // Only an exact J2000.0 skips the rotation.
  if (jd == 2451545.0) {
    ra1 = ra0;
    dec1 = dec0;
    return;
  }
  const Vec v = {std::cos(dec0) * std::cos(ra0), std::cos(dec0) * std::sin(ra0), std::sin(dec0)};
  const long double T = (jd - 2451545.0L) / 36525.0L;
  const Vec w = std::fabs(T) <= 2 ? Iau1976(v, T, toJ2000) : Laskar(v, T, toJ2000);
  dec1 = std::asin(std::clamp(w[2], -1.0L, 1.0L));
  const long double cd = std::cos(dec1);
  // c is cos ra. At a pole cd is zero and c is infinite or NaN, which the first branch maps to ra1
  // = 0.
  const long double c = w[0] / cd;
  if (!std::isfinite(c)) {
    ra1 = 0;
  } else if (std::fabs(c - 1) < 1e-15L) {
    ra1 = 0;
  } else if (std::fabs(c + 1) < 1e-15L) {
    ra1 = std::numbers::pi_v<long double>;
  } else {
    ra1 = std::acos(std::clamp(c, -1.0L, 1.0L));
  }
  // acos covers only [0, π]; the sign of sin ra = w[1]/cd picks the half.
  if (w[1] / cd < 0) ra1 = -ra1;
  if (ra1 < 0) ra1 += kTwoPiL;
  // A value of exactly 2π is left as it is.
  if (ra1 > kTwoPiL) ra1 -= kTwoPiL;
}

}  // namespace vorkii::astro

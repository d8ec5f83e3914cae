/*
 * Converts between mean J2000.0 coordinates and the observed place at a site. The constructor
 * fixes the geocentric latitude, the distance from the Earth's centre and the refraction constants
 * RefA and RefB. ConvertRADEC2000_to_RADECobs applies precession, nutation, diurnal aberration and
 * refraction in that order with direction +1. ConvertRADECobs_to_RADEC2000 applies them in reverse
 * order with direction −1. Nutation and diurnal shifts are first-order and evaluated at the
 * position they receive, so the reverse subtracts a shift computed at the already-shifted place.
 */
#include "astro/radec_transform.h"

#include <algorithm>
#include <cmath>

#include "astro/angles.h"
#include "astro/nutation_iau1980.h"
#include "astro/precession.h"
#include "astro/refraction.h"

namespace vorkii::astro {

namespace {

constexpr long double kPiL = std::numbers::pi_v<long double>;
constexpr double kRefractionPrecision = 1e-8;
constexpr double kTanZ2 = 1.325817663668033;              // arctan 4
constexpr long double kNutationObliquity = 0.4092797095926703L;  // 23.45°, fixed
constexpr long double kDiurnalConstant = 1.5472e-6L;
constexpr long double kZ83 = 1.448623279155293549L;
constexpr long double kCosBeyondTan4 = 0.242535625L;  // cos(arctan 4)

// Keeps (ra, dec) on the sphere after a small shift: a declination past a
// pole comes back on the other side, twelve hours away.
void FoldPole(long double& ra, long double& dec) {
  // Example: dec = 91° becomes 89° and ra moves by π; ReduceAngle then brings ra back into range.
  if (dec > kPiL / 2) {
    dec = kPiL - dec;
    ra += kPiL;
  } else if (dec < -kPiL / 2) {
    dec = -dec - kPiL;
    ra += kPiL;
  }
  ReduceAngle(ra);
}

}  // namespace

TRADECtranfos::TRADECtranfos(const TInitparamConstant_RADECtranfos& site,
                             const TInitparamVariables_RADECtranfos& air)
    : InitparamConstant_RADECtranfos(site), InitparamVariables_RADECtranfos(air) {
  const double phi = site.geodetic_Latitude;
  // The series corrections are in degrees: at φ = 45° the geocentric latitude is 45 − 0.1924 =
  // 44.808°.
  geocentric_Latitude = DegToRad(RadToDeg(phi) - 0.19242861 * std::sin(2 * phi) + 0.00032314 * std::sin(4 * phi) -
                                 0.00000072 * std::sin(6 * phi));
  // In equatorial radii: at φ = 0 and sea level the four terms sum to 1.0.
  Distance_centre_terre = 0.998327073 + 0.001676438 * std::cos(2 * phi) - 0.000003519 * std::cos(4 * phi) +
                          0.000000008 * std::cos(6 * phi) + site.Elevation_meter / 6378160.0;
  const double r1 = RigorousRefraction(kPi / 4);
  const double r2 = RigorousRefraction(kTanZ2);
  // With tan 45° = 1 and tan(arctan 4) = 4, r1 = A + B and r2 = 4A + 64B, and solving gives these
  // two lines. RefA and RefB are fixed here, so later changes to the air fields reach the integral
  // but not these constants.
  RefA = (64 * r1 - r2) / 60;
  RefB = (r2 - 4 * r1) / 60;
}

double TRADECtranfos::RigorousRefraction(double zobs) const {
  const RefractionConditions c{InitparamConstant_RADECtranfos.Elevation_meter,
                               InitparamVariables_RADECtranfos.Temperature_celcius + 273.1,
                               InitparamVariables_RADECtranfos.Pression_mb,
                               InitparamVariables_RADECtranfos.Relative_Humidity0_1,
                               InitparamVariables_RADECtranfos.Wavelength_microns,
                               geocentric_Latitude,
                               temp_lapse_rate_troposphere};
  return RefractionIntegral(zobs, c, kRefractionPrecision);
}

void TRADECtranfos::Precession_Apply_J2000ref(long double ra0, long double dec0, double jd, bool toJ2000,
                                              long double& ra1, long double& dec1) const {
  PrecessJ2000(ra0, dec0, jd, toJ2000, ra1, dec1);
}

long double TRADECtranfos::LocalSiderealTime(double jd) const {
  const long double d = jd - 2451545.0L, T = d / 36525.0L;
  // Mean sidereal time at Greenwich in degrees, with d in days from J2000. No equation of the
  // equinoxes is added, and the west-positive longitude is subtracted.
  const long double theta = 280.460618375L + 360.98564736629L * d + 0.000387933L * T * T - T * T * T / 38710000.0L;
  long double lst = DegToRadL(theta - RadToDegL(InitparamConstant_RADECtranfos.geodetic_Longitude));
  ReduceAngle(lst);
  return lst;
}

void TRADECtranfos::ApplyNutation(double jd, long double& ra, long double& dec, int direction) const {
  const NutationAngles n = NutationIAU1980(jd);
  const long double ce = std::cos(kNutationObliquity), se = std::sin(kNutationObliquity);
  const long double td = std::tan(dec);
  // These are first-order shifts from Δψ and Δε; direction −1 subtracts the same formula.
  const long double dra = (ce + se * std::sin(ra) * td) * n.dpsi - std::cos(ra) * td * n.deps;
  const long double ddec = se * std::cos(ra) * n.dpsi + std::sin(ra) * n.deps;
  ra += direction * dra;
  dec += direction * ddec;
  ReduceAngle(ra);
  FoldPole(ra, dec);
}

void TRADECtranfos::ApplyDiurnal(long double lst, long double& ra, long double& dec, int direction) const {
  const long double h = lst - ra;
  const long double base = kDiurnalConstant * Distance_centre_terre * std::cos(geocentric_Latitude);
  const long double cd = std::cos(dec);
  // At an exact pole cos dec is zero, so the ra shift is skipped instead of dividing by zero.
  const long double dra = cd == 0 ? 0 : base * std::cos(h) / cd;
  const long double ddec = base * std::sin(h) * std::sin(dec);
  ra += direction * dra;
  dec += direction * ddec;
  ReduceAngle(ra);
  FoldPole(ra, dec);
}

void TRADECtranfos::ApplyRefraction(long double lst, long double& ra, long double& dec, int direction) const {
  const long double phi = InitparamConstant_RADECtranfos.geodetic_Latitude;
  const long double h = lst - ra;
  // Azimuth runs from north through east: on the meridian south of the zenith (h = 0, dec < φ),
  // atan2 gives π.
  const long double az = std::atan2(-std::cos(dec) * std::sin(h),
                                       std::sin(dec) * std::cos(phi) - std::cos(dec) * std::cos(h) * std::sin(phi));
  const long double alt = std::asin(std::clamp(
      std::sin(dec) * std::sin(phi) + std::cos(phi) * std::cos(dec) * std::cos(h), -1.0L, 1.0L));
  // This applies in both directions, so an observed altitude at or below zero also comes back
  // unchanged.
  if (alt <= 0) return;  // at or below the horizon: unchanged
  const long double z = kPiL / 2 - alt;
  long double newAlt;
  if (direction > 0) {
    // From true to observed: invert the A/B model with two Newton steps,
    // stretched beyond 83° and refined by the integral beyond arctan 4.
    const long double z0 = std::min(z, kZ83);
    // The model's correction at a zenith distance: (A·t + B·t³) over the
    // derivative of zobs + A·tan zobs + B·tan³ zobs.
    auto correction = [this](long double zz) {
      const long double t = std::tan(zz), c = std::cos(zz);
      return (RefA * t + RefB * t * t * t) / (1 + (RefA + 3 * RefB * t * t) / (c * c));
    };
    // Two Newton steps on zobs + R(zobs) = z, starting from z capped at 83°.
    const long double z1 = z0 - correction(z0);
    long double dz = correction(z1);
    if (z > kZ83) {
      // e is the altitude in degrees and is never below −3, since z is capped at 93°. At e = 7 (z
      // = 83°), f is about 0.13807, so the stretch starts at 1 and grows toward the horizon (about
      // 4 at e = 0).
      const long double e = 90 - std::min(RadToDegL(z), 93.0L);
      const long double f = (0.55445L - 0.01133L * e + 0.00202L * e * e) / (1 + 0.28385L * e + 0.02390L * e * e);
      dz *= f / 0.13807433773042652L;
    }
    long double zobs = z - dz;
    // Past zenith distance arctan 4 (altitude about 14°), fixed-point steps zobs = z − R(zobs)
    // with the integral refine the result: at most nine, stopping once a step is under 1e-10 rad.
    if (std::cos(zobs) < kCosBeyondTan4) {
      for (int i = 0; i < 9; ++i) {
        const long double step = zobs + RigorousRefraction(static_cast<double>(zobs)) - z;
        zobs -= step;
        if (std::fabs(step) < 1e-10L) break;
      }
    }
    // Refraction raises the object, so newAlt exceeds alt by z − zobs.
    newAlt = alt + (z - zobs);
  } else {
    // The way back starts from an observed zenith distance, so R(z) is evaluated directly: by the
    // integral beyond arctan 4, and by the A/B model otherwise.
    const long double r = std::cos(z) < kCosBeyondTan4
                              ? RigorousRefraction(static_cast<double>(z))
                              : std::tan(z) * (RefA + RefB * std::tan(z) * std::tan(z));
    newAlt = alt - r;
  }
  // The azimuth is kept and only the altitude changes, then the position goes back to dec and hour
  // angle, with ra = lst − h.
  dec = std::asin(std::clamp(std::sin(phi) * std::sin(newAlt) + std::cos(phi) * std::cos(newAlt) * std::cos(az),
                             -1.0L, 1.0L));
  const long double hNew = std::atan2(-std::sin(az) * std::cos(newAlt),
                                         std::cos(phi) * std::sin(newAlt) - std::sin(phi) * std::cos(newAlt) * std::cos(az));
  ra = lst - hNew;
  ReduceAngle(ra);
}

void TRADECtranfos::ConvertRADEC2000_to_RADECobs(DateTime dateUT, double ra2000, double dec2000,
                                                 long double& raApp, long double& decApp) const {
  const double jd = JulianDayFromDateTime(dateUT);
  // One sidereal time serves both the diurnal and the refraction steps.
  const long double lst = LocalSiderealTime(jd);
  long double ra = ra2000, dec = dec2000;
  if (Precession_Active) Precession_Apply_J2000ref(ra, dec, jd, false, ra, dec);
  if (Nutation_Active) ApplyNutation(jd, ra, dec, +1);
  if (Diurnal_Active) ApplyDiurnal(lst, ra, dec, +1);
  if (Refraction_Active) ApplyRefraction(lst, ra, dec, +1);
  raApp = ra;
  decApp = dec;
}

void TRADECtranfos::ConvertRADECobs_to_RADEC2000(DateTime dateUT, double raApp, double decApp,
                                                 long double& ra2000, long double& dec2000) const {
  const double jd = JulianDayFromDateTime(dateUT);
  const long double lst = LocalSiderealTime(jd);
  long double ra = raApp, dec = decApp;
  // The exact reverse of the forward order, so each step sees the position as the forward chain
  // had it before that step.
  if (Refraction_Active) ApplyRefraction(lst, ra, dec, -1);
  if (Diurnal_Active) ApplyDiurnal(lst, ra, dec, -1);
  if (Nutation_Active) ApplyNutation(jd, ra, dec, -1);
  if (Precession_Active) Precession_Apply_J2000ref(ra, dec, jd, true, ra, dec);
  ra2000 = ra;
  dec2000 = dec;
}

}  // namespace vorkii::astro

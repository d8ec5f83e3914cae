// The astronomy against independent sources: ERFA (IAU SOFA) and PAL. Where
// both compute the same theory they agree at the level of rounding; where our
// model is another one, the expected difference is stated and asserted.
#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>
#include <star/pal.h>

#include <cmath>

#include "astro/angles.h"
#include "astro/apparent_toolkit.h"
#include "astro/nutation_iau1980.h"
#include "astro/precession.h"
#include "astro/radec_transform.h"
#include "astro/refraction.h"
#include "astro/sidereal_time.h"

namespace vorkii::astro {
namespace {

constexpr double kArcsec = 4.84813681109536e-6;       // radians
constexpr double kSecondOfTime = kTwoPi / 86400.0;    // radians

// Dates from 1950 to 2050 (DateTime, UT).
std::vector<double> Dates() {
  std::vector<double> out;
  for (int y = 1950; y <= 2050; y += 5)
    for (double f : {0.0, 0.37, 0.71}) out.push_back(EncodeDateTime(y, 1, 1) + f * 365.0);
  return out;
}

double Mjd(double dateTime) { return dateTime + 2415018.5 - 2400000.5; }

double Separation(double ra1, double dec1, double ra2, double dec2) {
  double u[3], v[3];
  eraS2c(ra1, dec1, u);
  eraS2c(ra2, dec2, v);
  return eraSepp(u, v);
}

TEST(Oracle, NewcombSiderealTimeDiffersFromIau1982ByTheFk5EquinoxCorrection) {
  // IAU 1982 GMST moved the origin to the FK5 equinox: Newcomb's expression
  // runs behind by 0.0775 s + 0.0851 s per century from J2000 (the FK4 to FK5
  // equinox correction). What remains is under 0.5 ms.
  for (double d : Dates()) {
    const double T = (d - 36526.5) / 36525.0;
    const double diff = std::remainder(LocalSiderealTime(0, d) - eraGmst82(2400000.5, Mjd(d)), kTwoPi);
    EXPECT_NEAR(diff / kSecondOfTime, -0.0775 - 0.0851 * T, 0.0005) << d;
  }
}

TEST(Oracle, FullNutationIsTheIau1980Theory) {
  for (double d : Dates()) {
    double dpsi, deps;
    eraNut80(2400000.5, Mjd(d), &dpsi, &deps);
    const NutationAngles n = NutationIAU1980(d + 2415018.5);
    EXPECT_NEAR(static_cast<double>(n.dpsi), dpsi, 1e-6 * kArcsec);
    EXPECT_NEAR(static_cast<double>(n.deps), deps, 1e-6 * kArcsec);
  }
}

TEST(Oracle, AbridgedNutationAndLaskarObliquityStayWithinTheirTruncation) {
  for (double d : Dates()) {
    const double jd = d + 2415018.5, T = (jd - 2451545.0) / 36525.0;
    double dpsi, deps;
    eraNut80(2400000.5, Mjd(d), &dpsi, &deps);
    const NutationAngles n = Nutation(jd);
    // The 85 dropped rows are each 0.0031″ or less: together under 0.03″.
    EXPECT_NEAR(static_cast<double>(n.dpsi), dpsi, 0.03 * kArcsec);
    EXPECT_NEAR(static_cast<double>(n.deps), deps, 0.015 * kArcsec);
    // Laskar's series against IAU 1980's: −46.8093″ against −46.8150″ per
    // century, −0.000155″ against −0.00059″ per century², 0.00199925″
    // against 0.001813″ per century³.
    EXPECT_NEAR((static_cast<double>(MeanObliquity(jd)) - eraObl80(2400000.5, Mjd(d))) / kArcsec,
                0.0057 * T + 0.000435 * T * T + 0.000186 * T * T * T, 1e-6);
    // Apparent sidereal time against IAU 1994 GAST: the abridged nutation
    // shows as at most 0.03″·cos ε / 15 ≈ 2 ms.
    const double gast = std::remainder(static_cast<double>(ApparentSiderealTime(0, d)) - eraGst94(2400000.5, Mjd(d)), kTwoPi);
    EXPECT_LT(std::fabs(gast) / kSecondOfTime, 0.002);
  }
}

TEST(Oracle, Iau1976PrecessionAndLaskarBeyondTwoCenturies) {
  for (double d : Dates()) {
    double rp[3][3];
    eraPmat76(2400000.5, Mjd(d), rp);
    for (double ra : {0.1, 1.7, 3.3, 5.9})
      for (double dec : {-1.4, -0.5, 0.0, 0.9, 1.5}) {
        double v[3], w[3];
        eraS2c(ra, dec, v);
        eraRxp(rp, v, w);
        long double ra1, dec1, ra2, dec2;
        PrecessJ2000(ra, dec, d + 2415018.5, false, ra1, dec1);
        double u[3];
        eraS2c(static_cast<double>(ra1), static_cast<double>(dec1), u);
        EXPECT_LT(eraSepp(u, w), 1e-9 * kArcsec);
        // And back.
        PrecessJ2000(ra1, dec1, d + 2415018.5, true, ra2, dec2);
        EXPECT_LT(Separation(static_cast<double>(ra2), static_cast<double>(dec2), ra, dec), 1e-9 * kArcsec);
      }
  }
  // Far from J2000: Laskar's 1986 precession and Vondrák's 2011 long-term
  // model part by about 0.35″ a century; and the two branches meet at
  // |T| = 2 within 0.01″.
  for (double T : {-10.0, -5.0, -2.5, 2.5, 5.0, 10.0}) {
    double rp[3][3], v[3], w[3], u[3];
    eraLtp(2000 + 100 * T, rp);
    eraS2c(1.0, 0.5, v);
    eraRxp(rp, v, w);
    long double ra1, dec1;
    PrecessJ2000(1.0, 0.5, 2451545.0 + T * 36525.0, false, ra1, dec1);
    eraS2c(static_cast<double>(ra1), static_cast<double>(dec1), u);
    EXPECT_LT(eraSepp(u, w), 0.5 * std::fabs(T) * kArcsec) << T;
  }
  long double a1, d1, a2, d2;
  PrecessJ2000(1.0, 0.5, 2451545.0 + 2.0 * 36525.0, false, a1, d1);          // IAU 1976
  PrecessJ2000(1.0, 0.5, 2451545.0 + 2.0000001 * 36525.0, false, a2, d2);    // Laskar
  EXPECT_LT(Separation(static_cast<double>(a1), static_cast<double>(d1), static_cast<double>(a2), static_cast<double>(d2)),
            0.01 * kArcsec);
  PrecessJ2000(1.0, 0.5, 2451545.0, false, a1, d1);
  EXPECT_EQ(a1, 1.0L);
  EXPECT_EQ(d1, 0.5L);
}

TEST(Oracle, RefractionIntegralIsHohenkerkAndSinclairs) {
  const struct {
    RefractionConditions air;
  } sites[] = {
      {{100, 283.15, 1000, 0.5, 0.55, 0.8, 0.0065}},
      {{3000, 270, 700, 0.9, 1.2, -0.3, 0.0055}},
      {{0, 303, 1013, 1.0, 20000, 0.1, 0.0065}},  // radio
  };
  for (const auto& s : sites)
    for (double z = -1.0; z < 1.7; z += 0.05) {
      double ref;
      palRefro(z, s.air.heightM, s.air.temperatureK, s.air.pressureMb, s.air.relativeHumidity,
               s.air.wavelengthMicrons, s.air.latitude, s.air.lapseRateKPerM, 1e-8, &ref);
      EXPECT_NEAR(RefractionIntegral(z, s.air, 1e-8), ref, 1e-10) << z;
    }
}

TEST(Oracle, HorizontalCoordinatesAgreeForTheSameHourAngle) {
  const double d = 46368.3, lon = -0.1, lat = 0.8;
  for (double ra : {0.2, 1.9, 3.5, 5.1})
    for (double dec : {-0.6, 0.1, 0.7, 1.3}) {
      const Horizontal h = HorizontalCoordinates(d, lon, lat, dec, ra);
      double az, el;
      eraHd2ae(static_cast<double>(ApparentSiderealTime(lon, d)) - ra, dec, lat, &az, &el);
      EXPECT_NEAR(static_cast<double>(h.altitude), el, 1e-12);
      EXPECT_NEAR(std::remainder(static_cast<double>(h.azimuth) - az, kTwoPi), 0.0, 1e-9);
    }
  // On the meridian south of the zenith: due south; east of the meridian
  // and south of the prime vertical: between east and south.
  const double lst = static_cast<double>(ApparentSiderealTime(lon, d));
  // (arccos near −1 keeps only half the digits: 1e-8 rad)
  EXPECT_NEAR(static_cast<double>(HorizontalCoordinates(d, lon, lat, 0.2, lst).azimuth), kPi, 1e-7);
  const double az = static_cast<double>(HorizontalCoordinates(d, lon, lat, 0.2, lst + 0.5).azimuth);
  EXPECT_GT(az, kPi / 2);
  EXPECT_LT(az, kPi);
}

TEST(Oracle, ObservedPlaceChainAgainstErfaWithoutAnnualAberration) {
  // ERFA's observed place includes annual aberration (up to 20.5″) and light
  // deflection, which this chain leaves out; the rest (IAU 2006/2000A against
  // 1976/1980, the fixed obliquity of the nutation step) is under 1″.
  TInitparamConstant_RADECtranfos site{0.8, -0.1, 200};
  TInitparamVariables_RADECtranfos air{10, 990, 0.6, 0.55};
  const TRADECtranfos t(site, air);
  const double d = 46368.3, mjd = Mjd(d);
  for (double ra : {0.1, 1.5, 2.9, 4.3, 5.7})
    for (double dec : {-0.2, 0.3, 0.8, 1.3}) {
      long double a, b;
      t.ConvertRADEC2000_to_RADECobs(d, ra, dec, a, b);
      double aob, zob, hob, dob, rob, eo;
      eraAtco13(ra, dec, 0, 0, 0, 0, 2400000.5, mjd, 0, 0.1, 0.8, 200, 0, 0, 990, 10, 0.6, 0.55, &aob, &zob, &hob,
                &dob, &rob, &eo);
      if (zob > 1.3) continue;  // low: the two refraction models part
      // The annual aberration of this date: the Earth's speed over c.
      double pvh[2][3], pvb[2][3];
      eraEpv00(2400000.5, mjd, pvh, pvb);
      const double v = std::sqrt(pvb[1][0] * pvb[1][0] + pvb[1][1] * pvb[1][1] + pvb[1][2] * pvb[1][2]) *
                       ERFA_DAU / ERFA_DAYSEC / ERFA_CMPS;
      const double sep = Separation(static_cast<double>(a), static_cast<double>(b), eraAnp(rob - eo), dob);
      EXPECT_LT(sep, v + 1.0 * kArcsec) << ra << " " << dec;
    }
}

TEST(Oracle, RoundTripsAndSwitches) {
  TInitparamConstant_RADECtranfos site{0.8, -0.1, 200};
  TInitparamVariables_RADECtranfos air{10, 990, 0.6, 0.55};
  TRADECtranfos t(site, air);
  // Refraction constants: about 57″ and −0.06″ at this site and air.
  EXPECT_NEAR(t.RefA / kArcsec, 56.9, 0.5);
  EXPECT_NEAR(t.RefB / kArcsec, -0.063, 0.01);
  // The geocentric site on the IAU 1964 ellipsoid (a = 6378160 m,
  // f = 1/298.25). The latitude series leaves out the height, worth
  // h·e²·sin 2φ / 2a ≈ 1e-7 rad at 200 m.
  double xyz[3];
  ASSERT_EQ(eraGd2gce(6378160.0, 1 / 298.25, 0.1, 0.8, 200, xyz), 0);
  EXPECT_NEAR(t.Distance_centre_terre, std::sqrt(xyz[0] * xyz[0] + xyz[1] * xyz[1] + xyz[2] * xyz[2]) / 6378160.0, 1e-8);
  EXPECT_NEAR(t.geocentric_Latitude, std::atan2(xyz[2], std::hypot(xyz[0], xyz[1])), 2e-7);

  const double d = 46368.3;
  t.Refraction_Active = false;
  for (double ra : {0.1, 2.0, 4.5})
    for (double dec : {-0.6, 0.2, 1.2}) {
      long double a, b, c, e;
      t.ConvertRADEC2000_to_RADECobs(d, ra, dec, a, b);
      t.ConvertRADECobs_to_RADEC2000(d, static_cast<double>(a), static_cast<double>(b), c, e);
      // First-order nutation applied and removed at slightly different places
      // leaves a second-order residue, (8e-5 rad)²·tan δ: under 1e-8 rad.
      EXPECT_LT(Separation(static_cast<double>(c), static_cast<double>(e), ra, dec), 1e-8);
    }
  t.Precession_Active = t.Nutation_Active = t.Diurnal_Active = false;
  long double a, b;
  t.ConvertRADEC2000_to_RADECobs(d, 1.25, 0.5, a, b);
  EXPECT_EQ(a, 1.25L);
  EXPECT_EQ(b, 0.5L);
  t.ConvertRADECobs_to_RADEC2000(d, 1.25, 0.5, a, b);
  EXPECT_EQ(a, 1.25L);
  EXPECT_EQ(b, 0.5L);
  // Refraction raises what is above the horizon and leaves the rest.
  t.Refraction_Active = true;
  const double lst = LocalSiderealTime(-0.1, d);
  t.ConvertRADEC2000_to_RADECobs(d, lst, -1.2, a, b);  // below the horizon
  EXPECT_NEAR(static_cast<double>(b), -1.2, 1e-15);
}

}  // namespace
}  // namespace vorkii::astro

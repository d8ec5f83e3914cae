// Angle, time and sidereal-time helpers: tables of cases and the edges.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "astro/angles.h"
#include "astro/julian_day.h"
#include "astro/sidereal_time.h"
#include "platform/clock.h"

namespace vorkii::astro {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Angles, NormalizeAndReduceIntoOneTurnAndEndOnNonFiniteInput) {
  const std::pair<double, double> cases[] = {
      {0.0, 0.0}, {-0.5, kTwoPi - 0.5}, {kTwoPi, 0.0}, {7.0, 7.0 - kTwoPi}, {-13.0, -13.0 + 3 * kTwoPi}};
  for (auto [in, out] : cases) {
    double a = in, b = in;
    NormalizeAngle(a);
    ReduceAngle(b);
    EXPECT_NEAR(a, out, 1e-15) << in;
    EXPECT_NEAR(b, out, 1e-15) << in;
  }
  double big = 1000.0;
  ReduceAngle(big);
  EXPECT_NEAR(big, 1000.0 - 159 * kTwoPi, 1e-12);
  double negZero = -0.0;
  NormalizeAngle(negZero);
  EXPECT_TRUE(std::signbit(negZero));
  EXPECT_EQ(negZero, 0.0);
  // No routine may hang on an angle that is not a number or is huge.
  for (double bad : {kInf, -kInf, kNaN}) {
    double a = bad, b = bad;
    long double c = bad;
    NormalizeAngle(a);
    ReduceAngle(b);
    ReduceAngle(c);
    EXPECT_FALSE(std::isfinite(a));
    EXPECT_FALSE(std::isfinite(b));
  }
  double huge = 1e300;
  NormalizeAngle(huge);
  EXPECT_TRUE(huge >= 0 && huge < kTwoPi);
}

TEST(Angles, ConversionsSafeInversesAndCheckedPower) {
  EXPECT_DOUBLE_EQ(DegToRad(180), kPi);
  EXPECT_DOUBLE_EQ(RadToDeg(kPi / 2), 90);
  EXPECT_DOUBLE_EQ(HoursToRad(6), kPi / 2);
  EXPECT_DOUBLE_EQ(RadToHours(kPi), 12);
  EXPECT_NEAR(static_cast<double>(SafeArcSin(1.0000001L)), kPi / 2, 1e-3);  // no failure just past 1
  EXPECT_NEAR(static_cast<double>(SafeArcCos(-1.0L)), kPi, 1e-15);
  EXPECT_NEAR(static_cast<double>(SafeArcSin(0.5L)), kPi / 6, 1e-15);
  const struct {
    long double exponent, base, result;
  } powers[] = {{0, -5, 1}, {3, 2, 8}, {-2, 4, 0.0625L}, {10, -2, 1024}, {0.5L, 9, 3}, {1.5L, 4, 8}};
  for (const auto& p : powers)
    EXPECT_NEAR(static_cast<double>(CheckedPower(p.exponent, p.base)), static_cast<double>(p.result), 1e-12);
  try {
    CheckedPower(0.5L, -4);
    FAIL();
  } catch (const AstroError& e) {
    EXPECT_STREQ(e.what(), "Argument incorrect dans la fonction de maths...");
  }
}

TEST(JulianDay, DatesAndTheirErrors) {
  EXPECT_DOUBLE_EQ(JulianDayFromDate(2000, 1, 1.5), 2451545.0);
  EXPECT_DOUBLE_EQ(JulianDayFromDate(1999, 3, 3.0), 2451240.5);
  EXPECT_DOUBLE_EQ(JulianDayFromDate(1899, 12, 30.0), 2415018.5);
  EXPECT_DOUBLE_EQ(JulianDayFromDateTime(46368.75), 46368.75 + 2415018.5);
  EXPECT_DOUBLE_EQ(JulianDayFromDateTime(1.5), 2415020.0);
  for (int year : {0, 10000, -5}) {
    try {
      JulianDayFromDate(year, 1, 1);
      FAIL() << year;
    } catch (const AstroError& e) {
      EXPECT_STREQ(e.what(),
                   "Erreur, conversion Jour Julien <-> date, la date en jours juliens doit comprise entre 1.0 et 9999.0 !");
    }
  }
  // Impossible dates give their error, never a crash.
  EXPECT_THROW(JulianDayFromDate(2023, 2, 29.0), AstroError);
  EXPECT_THROW(JulianDayFromDate(2024, 13, 1.0), AstroError);
  EXPECT_THROW(JulianDayFromDate(2024, 0, 1.0), AstroError);
  EXPECT_THROW(JulianDayFromDate(2024, 4, 31.0), AstroError);
  EXPECT_THROW(JulianDayFromDate(2024, 4, kNaN), AstroError);
  EXPECT_THROW(JulianDayFromDateTime(kInf), AstroError);
  EXPECT_NO_THROW(JulianDayFromDate(2024, 2, 29.99));
}

TEST(SiderealTime, NewcombAtTheEpochAndAlongLongitudes) {
  EXPECT_NEAR(LocalSiderealTime(0, 1.5), 4.881528547, 1e-9);  // 18 h 38 min 45.836 s
  const double d = 46368.3;
  double expected = LocalSiderealTime(0, d) - kPi / 2;  // 90° west: six hours less
  NormalizeAngle(expected);
  EXPECT_NEAR(LocalSiderealTime(kPi / 2, d), expected, 1e-12);
  // One sidereal day later, the same sidereal time.
  EXPECT_NEAR(LocalSiderealTime(0.3, d + 0.99726956633), LocalSiderealTime(0.3, d), 1e-8);
}

TEST(SiderealTime, HourAngleLiesInMinusPiExclusivePiInclusive) {
  const double d = 46368.3;
  const double lst = LocalSiderealTime(0.1, d);
  struct Case {
    double ra;
    double expected;
  };
  auto wrapRa = [](double r) {
    NormalizeAngle(r);
    return r;
  };
  const Case cases[] = {
      {wrapRa(lst - kPi), kPi},   // west by exactly half a turn stays +π
      {wrapRa(lst + kPi), kPi},   // raw −π comes back as +π
      {lst, 0.0},
      {wrapRa(lst - 1.0), 1.0},
      {wrapRa(lst + 1.0), -1.0},
  };
  for (const Case& c : cases) {
    const double h = HourAngleAt(d, 0.1, c.ra);
    EXPECT_NEAR(h, c.expected, 1e-9) << c.ra;
    EXPECT_GT(h, -kPi);
    EXPECT_LE(h, kPi);
  }
  // Now is the process clock's now, plus the offset to UT.
  platform::FakeClock fake(std::chrono::sys_days{std::chrono::year{2026} / 12 / 12} + std::chrono::hours{7}, -3600 * 5);
  platform::ScopedClock scoped(fake);
  const double local = fake.localNow();
  EXPECT_NEAR(HourAngleNow(fake.utOffsetHours(), 0.1, 2.0), HourAngleAt(local + 5.0 / 24, 0.1, 2.0), 1e-12);
}

TEST(SiderealTime, KingRateFactor) {
  // At the zenith r = q = cos φ: the factor is 1 − 2.77e-4.
  EXPECT_NEAR(KingRateFactor(0.8, 0.8, 0.0), 1 - 2.77e-4, 1e-12);
  // Lower in the sky the rate slows more.
  EXPECT_LT(KingRateFactor(0.8, -0.3, 0.0), KingRateFactor(0.8, 0.5, 0.0));
  EXPECT_GT(KingRateFactor(0.8, -0.3, 0.0), 0.99);
  // Exactly 1 below the horizon and where nothing can be computed; never a
  // runaway factor just above the horizon.
  EXPECT_EQ(KingRateFactor(0.8, -0.9, 0.0), 1.0);
  EXPECT_EQ(KingRateFactor(kNaN, 0.3, 0.1), 1.0);
  const double justAbove = -(kPi / 2 - 0.8) + 0.001;  // 0.06° above the south horizon
  EXPECT_EQ(KingRateFactor(0.8, justAbove, 0.0), 0.9);
}

}  // namespace
}  // namespace vorkii::astro

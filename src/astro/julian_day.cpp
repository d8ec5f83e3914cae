/*
 * Converts Gregorian dates and DateTime values (days since 1899-12-30) into Julian days with
 * std::chrono civil-calendar arithmetic. JulianDayFromDateTime splits a DateTime into a calendar
 * date and a millisecond-rounded time of day and passes them to JulianDayFromDate.
 * JulianDayFromDate checks the year and the day, gets the whole days from EncodeDateTime, and adds
 * the fraction and the fixed offset.
 */
#include "astro/julian_day.h"

#include <chrono>
#include <cmath>
#include <string>

#include "astro/angles.h"

namespace vorkii::astro {

namespace {

using namespace std::chrono;

constexpr double kJulianDayOfDateTimeZero = 2415018.5;  // 1899-12-30 00:00

double DaysSince18991230(const year_month_day& ymd) {
  return static_cast<double>((sys_days{ymd} - sys_days{1899y / December / 30}).count());
}

}  // namespace

double EncodeDateTime(int y, int m, int d) {
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (m < 1 || m > 12 || d < 1 || !ymd.ok())
    throw AstroError("Date invalide : " + std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d));
  return DaysSince18991230(ymd);
}

double JulianDayFromDate(int y, int m, double dayWithFraction) {
  if (y < 1 || y > 9999)
    throw AstroError(
        "Erreur, conversion Jour Julien <-> date, la date en jours juliens doit comprise entre 1.0 et 9999.0 !");
  if (!std::isfinite(dayWithFraction) || dayWithFraction < 1 || dayWithFraction >= 32)
    throw AstroError("Date invalide : jour " + std::to_string(dayWithFraction));
  const double whole = std::trunc(dayWithFraction);
  // Example: 2000-01-01 with day 1.5 gives 36526 + 0.5 + 2415018.5 = 2451545.0.
  return EncodeDateTime(y, m, static_cast<int>(whole)) + (dayWithFraction - whole) + kJulianDayOfDateTimeZero;
}

double JulianDayFromDateTime(DateTime d) {
  if (!std::isfinite(d) || std::fabs(d) > 4e6) throw AstroError("Date invalide : " + std::to_string(d));
  // floor, not trunc, so a negative DateTime still gets a positive time of day: −0.25 gives day −1
  // (1899-12-29) at 18:00.
  double days = std::floor(d);
  // Time of day to the millisecond, then as a fraction of the day.
  long long ms = std::llround((d - days) * 86400000.0);
  // A fraction within half a millisecond of 1 rounds to 86400000 ms, so it must roll over into the
  // next date at 00:00.
  if (ms >= 86400000) {  // rounded up to the next midnight
    days += 1;
    ms -= 86400000;
  }
  const year_month_day ymd{sys_days{1899y / December / 30} + std::chrono::days{static_cast<long>(days)}};
  const double h = static_cast<double>(ms / 3600000), mi = static_cast<double>(ms / 60000 % 60);
  const double s = static_cast<double>(ms / 1000 % 60), msec = static_cast<double>(ms % 1000);
  const double fraction = (((msec / 1000 + s) / 60 + mi) / 60 + h) / 24;
  return JulianDayFromDate(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                           static_cast<unsigned>(ymd.day()) + fraction);
}

}  // namespace vorkii::astro

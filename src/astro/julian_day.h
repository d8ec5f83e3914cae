// Julian days from calendar dates and from DateTime values.
#pragma once

namespace vorkii::astro {

// Local (or universal) date and time as days since 1899-12-30 00:00.
using DateTime = double;

// Days since 1899-12-30 of a Gregorian date (proleptic), or raises
// AstroError for an impossible date (month 13, 30 February).
double EncodeDateTime(int year, int month, int day);

// Julian day of a Gregorian date with a fractional day: DateTime + 2415018.5.
// Raises AstroError "Erreur, conversion Jour Julien <-> date, la date en jours
// juliens doit comprise entre 1.0 et 9999.0 !" for a year outside 1..9999,
// and AstroError for an impossible date or a non-finite day.
// Reference: the Julian-day epoch 1999-03-03 = JD 2451240.5.
double JulianDayFromDate(int year, int month, double day);

// Julian day of a DateTime, through its calendar date and time of day
// (milliseconds kept). Raises as JulianDayFromDate, and for a non-finite value.
double JulianDayFromDateTime(DateTime d);

}  // namespace vorkii::astro

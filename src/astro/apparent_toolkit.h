// The small apparent-place toolkit of the hand pad's altitude and azimuth
// display: mean obliquity, truncated nutation, apparent sidereal time,
// horizontal coordinates. Extended precision.
#pragma once

#include "astro/julian_day.h"

namespace vorkii::astro {

// Mean obliquity of the ecliptic (radians) at Julian day `jd`, Laskar's 1986
// series in U = (JD − 2451545)/3652500, valid for |U| < 1 (±10 000 years).
// Reference: Laskar (1986), A&A 157, 59; Meeus, Astronomical Algorithms 22.3.
long double MeanObliquity(double jd);

struct NutationAngles {
  long double dpsi;  // in longitude, radians
  long double deps;  // in obliquity, radians
};

// Nutation from the 21 largest rows of the IAU 1980 theory (Δψ of every row,
// Δε of the 16 rows that have a cosine term). Its error against the full
// theory stays below 0.1″ (sum of the dropped amplitudes).
// Reference: Meeus, Astronomical Algorithms, table 22.A (abridged).
NutationAngles Nutation(double jd);

// Local apparent sidereal time, radians in [0, 2π): mean sidereal time of the
// IAU 1982 expression in days, plus the equation of the equinoxes Δψ·cos ε,
// for a west-positive longitude and a UT DateTime.
// Reference: Meeus, Astronomical Algorithms 12.4.
long double ApparentSiderealTime(double longitudeWest, DateTime utc);

struct Horizontal {
  long double altitude;  // radians
  long double azimuth;   // radians from north through east (north may read 2π)
};
// Altitude and azimuth of (ra, dec) for a site (west-positive longitude,
// latitude) at a UT DateTime.
Horizontal HorizontalCoordinates(DateTime utc, double longitudeWest, double latitude, double declination,
                                 double ra);

}  // namespace vorkii::astro

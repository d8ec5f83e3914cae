// The IAU 1980 theory of nutation, all 106 terms.
#pragma once

#include "astro/apparent_toolkit.h"

namespace vorkii::astro {

// Nutation in longitude and obliquity (radians) at Julian day `jd`, with
// T = (JD − 2451545)/36525 and the fundamental arguments of the theory.
// Reference: Seidelmann (1982), Celest. Mech. 27, 79; IERS Conventions
// (1996), table 5.1.
NutationAngles NutationIAU1980(double jd);

}  // namespace vorkii::astro

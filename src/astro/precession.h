// Precession of equatorial coordinates between J2000.0 and another epoch.
#pragma once

namespace vorkii::astro {

// Precesses (ra0, dec0) (radians) from J2000.0 to Julian day `jd`
// (toJ2000 false) or from `jd` to J2000.0 (toJ2000 true). At jd = 2451545.0
// the position is returned unchanged. Within two centuries of J2000 (|T| ≤ 2)
// the IAU 1976 angles ζA, zA, θA rotate the position; beyond, precession goes
// through the ecliptic with Laskar's long-period expressions of pA, ΠA, πA
// and the mean obliquities of both epochs. ra1 lies in [0, 2π], dec1 in
// [−π/2, π/2]; a failure of the final conversion gives ra1 = 0.
// References: Lieske et al. (1977), A&A 58, 1; Laskar (1986), A&A 157, 59.
void PrecessJ2000(long double ra0, long double dec0, double jd, bool toJ2000, long double& ra1,
                  long double& dec1);

}  // namespace vorkii::astro

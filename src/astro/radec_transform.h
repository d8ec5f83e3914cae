// Conversion between mean J2000.0 coordinates and the observed place at a
// site and UT: precession, nutation, diurnal aberration and refraction (no
// annual aberration, no light deflection). Each effect can be switched off.
// Angles in radians: right ascension in [0, 2π), declination in [−π/2, π/2];
// longitude positive west. Not shared between threads.
#pragma once

#include "astro/julian_day.h"

namespace vorkii::astro {

struct TInitparamConstant_RADECtranfos {
  double geodetic_Latitude = 0;   // radians, north positive
  double geodetic_Longitude = 0;  // radians, west positive
  double Elevation_meter = 0;
};

struct TInitparamVariables_RADECtranfos {
  double Temperature_celcius = 10;
  double Pression_mb = 1013.25;
  double Relative_Humidity0_1 = 0.5;
  double Wavelength_microns = 0.55;
};

class TRADECtranfos {
 public:
  // Copies the site and the air, switches every effect on, and derives the
  // geocentric site and the refraction constants A and B (two-point fit of
  // the rigorous integral at z = 45° and z = arctan 4).
  TRADECtranfos(const TInitparamConstant_RADECtranfos& site, const TInitparamVariables_RADECtranfos& air);

  void ConvertRADEC2000_to_RADECobs(DateTime dateUT, double ra2000, double dec2000, long double& raApp,
                                    long double& decApp) const;
  void ConvertRADECobs_to_RADEC2000(DateTime dateUT, double raApp, double decApp, long double& ra2000,
                                    long double& dec2000) const;
  // See PrecessJ2000.
  void Precession_Apply_J2000ref(long double ra0, long double dec0, double jd, bool toJ2000, long double& ra1,
                                 long double& dec1) const;

  // The refraction (radians) for an observed zenith distance, by the integral.
  double RigorousRefraction(double zobs) const;

  TInitparamConstant_RADECtranfos InitparamConstant_RADECtranfos;
  TInitparamVariables_RADECtranfos InitparamVariables_RADECtranfos;
  double Distance_centre_terre = 0;  // Earth equatorial radii
  double geocentric_Latitude = 0;    // radians
  double temp_lapse_rate_troposphere = 0.0065;  // K/m
  double RefA = 0, RefB = 0;         // radians: R = A·tan z + B·tan³ z
  bool Precession_Active = true;
  bool Nutation_Active = true;
  bool Refraction_Active = true;
  bool Diurnal_Active = true;

 private:
  long double LocalSiderealTime(double jd) const;
  void ApplyNutation(double jd, long double& ra, long double& dec, int direction) const;
  void ApplyDiurnal(long double lst, long double& ra, long double& dec, int direction) const;
  void ApplyRefraction(long double lst, long double& ra, long double& dec, int direction) const;
};

}  // namespace vorkii::astro

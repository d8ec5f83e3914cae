// Atmospheric refraction.
#pragma once

namespace vorkii::astro {

// The site and the air for the refraction integral.
struct RefractionConditions {
  double heightM;           // observer above sea level, metres
  double temperatureK;      // at the observer
  double pressureMb;        // at the observer, millibars
  double relativeHumidity;  // 0..1
  double wavelengthMicrons; // above 100: radio
  double latitude;          // radians
  double lapseRateKPerM;    // troposphere, sign ignored (0.0065 typical)
};

// Refraction (in vacuo minus observed zenith distance, radians) for an
// observed zenith distance `zobs` (radians), by the rigorous integral: a
// troposphere with a constant lapse rate up to 11 km and an isothermal
// stratosphere up to 80 km, the integral taken in the zenith distance by
// Simpson's rule, doubling the strips until two passes differ by less than
// `precision` / 2 (radians). Zenith distances beyond 93° give the value at
// 93°; a negative zenith distance gives a negative refraction. Arguments out
// of physical range are limited (height −1..80 km, 100..500 K,
// 0..10000 mb, humidity 0..1, wavelength ≥ 0.1 µm, lapse rate 0.001..0.01).
// References: Hohenkerk & Sinclair (1985), NAO Technical Note 63;
// Explanatory Supplement (1992) 3.281; saturation pressure from Gill (1982);
// optical refractivity of dry air from IAG Resolution 3 (1999); radio
// refractivity from Rueger (2002).
double RefractionIntegral(double zobs, const RefractionConditions& air, double precision);

}  // namespace vorkii::astro

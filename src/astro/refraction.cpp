/*
 * Computes atmospheric refraction by integrating over the ray's zenith distance through a model
 * atmosphere. Atmosphere derives its constants once from the observer's conditions. For a distance
 * r from the Earth's centre it gives n and r·dn/dr, in a polytropic troposphere or an exponential
 * stratosphere above it. RefractionIntegral fixes the invariant n·r·sin z at the observer, finds
 * the ray's zenith distance at the tropopause and at 80 km, and adds one Simpson integral per
 * layer.
 */
#include "astro/refraction.h"

#include <algorithm>
#include <cmath>

#include "astro/angles.h"

namespace vorkii::astro {

namespace {

constexpr double kGasConstant = 8314.32;      // J/(kmol·K), Murray (1983)
constexpr double kDryAirMass = 28.9644;        // kg/kmol
constexpr double kWaterMass = 18.0152;         // kg/kmol
constexpr double kEarthRadius = 6378120.0;     // m
constexpr double kVapourExponent = 18.36;      // water-vapour polytrope
constexpr double kTropopause = 11000.0;        // m
constexpr double kTopOfAtmosphere = 80000.0;   // m
constexpr double kZenith93 = 1.623156204;      // rad
constexpr int kMaxStrips = 16384;

// Refractive index n and r·dn/dr at a distance r from the Earth's centre.
struct Index {
  double n;
  double rdndr;
};

// The model atmosphere, fixed by the conditions at the observer.
class Atmosphere {
 public:
  explicit Atmosphere(const RefractionConditions& c) {
    height_ = std::clamp(c.heightM, -1000.0, kTopOfAtmosphere);
    t0_ = std::clamp(c.temperatureK, 100.0, 500.0);
    const double p = std::clamp(c.pressureMb, 0.0, 10000.0);
    const double rh = std::clamp(c.relativeHumidity, 0.0, 1.0);
    const double wl = std::max(c.wavelengthMicrons, 0.1);
    alpha_ = std::clamp(std::fabs(c.lapseRateKPerM), 0.001, 0.01);
    // Wavelengths above 100 µm use the radio refractivity and the c5 and c6 water terms, which are
    // zero in the optical.
    const bool optical = wl <= 100.0;
    const double wl2 = wl * wl;
    const double gravity = 9.784 * (1 - 0.0026 * std::cos(2 * c.latitude) - 0.00000028 * height_);
    const double a = optical ? (287.6155 + (1.62887 + 0.01360 / wl2) / wl2) * 273.15e-6 / 1013.25 : 77.6890e-6;
    // This is g·M/R; divided by the lapse rate it gives the troposphere's exponent, about 9.78 ×
    // 28.9644 / 8314.32 / 0.0065 ≈ 5.24.
    gammaAlpha_ = gravity * kDryAirMass / kGasConstant;
    const double gamma = gammaAlpha_ / alpha_;
    gammaMinus2_ = gamma - 2;
    deltaMinus2_ = kVapourExponent - 2;
    // Water vapour at the observer (Gill 1982; Crane 1976).
    const double tc = t0_ - 273.15;
    const double saturation =
        std::pow(10.0, (0.7859 + 0.03477 * tc) / (1 + 0.00412 * tc)) * (1 + p * (4.5e-6 + 6e-10 * tc * tc));
    // Zero pressure means no water vapour, which also keeps the division by p from happening.
    const double pw = p > 0 ? rh * saturation / (1 - (1 - rh) * saturation / p) : 0.0;
    const double w = pw * (1 - kWaterMass / kDryAirMass) * gamma / (kVapourExponent - gamma);
    c1_ = a * (p + w) / t0_;
    c2_ = (a * w + (optical ? 11.2684e-6 : 6.3938e-6) * pw) / t0_;
    c3_ = (gamma - 1) * alpha_ * c1_ / t0_;
    c4_ = (kVapourExponent - 1) * alpha_ * c2_ / t0_;
    c5_ = optical ? 0.0 : 375463e-6 * pw / t0_;
    c6_ = c5_ * deltaMinus2_ * alpha_ / (t0_ * t0_);
    r0_ = kEarthRadius + height_;
    // An observer above 11 km puts the tropopause at the observer, which leaves the troposphere
    // layer with zero thickness.
    rt_ = kEarthRadius + std::max(kTropopause, height_);
    double tt;
    // The temperature and index at the tropopause seed the stratosphere, so n is continuous there
    // while r·dn/dr jumps.
    const Index top = troposphere(rt_, &tt);
    tt_ = tt;
    nt_ = top.n;
  }

  double r0() const { return r0_; }
  double rt() const { return rt_; }

  Index troposphere(double r, double* temperature = nullptr) const {
    const double t = std::clamp(t0_ - alpha_ * (r - r0_), 100.0, 320.0);
    if (temperature) *temperature = t;
    const double tt0 = t / t0_;
    const double g = std::pow(tt0, gammaMinus2_), d = std::pow(tt0, deltaMinus2_);
    return {1 + (c1_ * g - (c2_ - c5_ / t) * d) * tt0, r * (-c3_ * g + (c4_ - c6_ / tt0) * d)};
  }

  Index stratosphere(double r) const {
    const double b = gammaAlpha_ / tt_;
    // Isothermal at the tropopause temperature: n − 1 decays exponentially with scale height tt_ /
    // (g·M/R).
    const double w = (nt_ - 1) * std::exp(-b * (r - rt_));
    return {1 + w, -r * b * w};
  }

 private:
  double height_, t0_, alpha_, gammaAlpha_, gammaMinus2_, deltaMinus2_;
  double c1_, c2_, c3_, c4_, c5_, c6_;
  double r0_, rt_, tt_ = 0, nt_ = 1;
};

// r·dn/dr is negative, so integrating from the observer's larger zenith distance down to the
// smaller one above gives a positive refraction.
double Integrand(const Index& x) { return x.rdndr / (x.n + x.rdndr); }

// Zenith distance of the ray at a point of index n, distance r: the invariant
// n·r·sin z equals its value at the observer.
double ZenithAt(double invariant, double r, double n) {
  const double s = invariant / (r * n);
  // The max keeps the root real when rounding pushes s slightly above 1.
  return std::atan2(s, std::sqrt(std::max(1 - s * s, 0.0)));
}

// ∫ of the integrand over the zenith distance from z0 to z1 in one layer.
template <class Layer>
double IntegrateLayer(Layer layer, double invariant, double z0, double z1, double rStart, double f0, double f1,
                      double tolerance) {
  int strips = 8;
  int stride = 1;  // after the first pass only odd points are new
  double odd = 0, even = 0, previous = 1.0, result = 0;
  for (;;) {
    const double h = (z1 - z0) / strips;
    double r = rStart;
    // r carries over from the previous sample as the Newton starting point, since the samples move
    // steadily outward.
    for (int i = 1; i < strips; i += stride) {
      const double sz = std::sin(z0 + h * i);
      if (sz > 1e-20) {
        // The distance whose ray has this zenith distance, to a metre.
        const double target = invariant / sz;
        double dr = 1e6;
        // Newton on r·n(r) = invariant / sin z, whose derivative is n + r·dn/dr: at most four
        // steps, stopping under a metre.
        for (int j = 0; j < 4 && std::fabs(dr) > 1.0; ++j) {
          const Index x = layer(r);
          dr = (r * x.n - target) / (x.n + x.rdndr);
          r -= dr;
        }
      }
      const double f = Integrand(layer(r));
      // On the first pass i alternates between odd and even. After each doubling, stride 2 visits
      // only the new odd points, and the old odd and even sums together become the even sum.
      if (stride == 1 && i % 2 == 0) {
        even += f;
      } else {
        odd += f;
      }
    }
    result = h * (f0 + 4 * odd + 2 * even + f1) / 3;
    // Stops when two passes agree within the tolerance or the strips reach kMaxStrips, returning
    // the latest estimate either way.
    if (std::fabs(result - previous) <= tolerance || strips >= kMaxStrips) return result;
    previous = result;
    strips *= 2;
    even += odd;
    odd = 0;
    stride = 2;
  }
}

}  // namespace

double RefractionIntegral(double zobs, const RefractionConditions& c, double precision) {
  // Refraction is odd in z: the sign is taken off, the size is capped at 93°, and the sign is put
  // back at the end.
  double z = std::remainder(zobs, kTwoPi);  // into ±π
  const double sign = z < 0 ? -1.0 : 1.0;
  z = std::min(std::fabs(z), kZenith93);
  // Two passes must agree to half the requested precision, so between 5e-13 and 0.05 rad.
  const double tolerance = std::clamp(std::fabs(precision), 1e-12, 0.1) / 2;
  const Atmosphere air(c);
  auto tropo = [&air](double r) { return air.troposphere(r); };
  auto strato = [&air](double r) { return air.stratosphere(r); };

  const Index at0 = air.troposphere(air.r0());
  const double invariant = at0.n * air.r0() * std::sin(z);
  const Index atTropopause = air.troposphere(air.rt());
  const double zt = ZenithAt(invariant, air.rt(), atTropopause.n);
  const Index atTropopauseAbove = air.stratosphere(air.rt());
  const double zts = ZenithAt(invariant, air.rt(), atTropopauseAbove.n);
  const double rs = kEarthRadius + kTopOfAtmosphere;
  const Index atTop = air.stratosphere(rs);
  const double zs = ZenithAt(invariant, rs, atTop.n);

  const double troposphere = IntegrateLayer(tropo, invariant, z, zt, air.r0(), Integrand(at0),
                                            Integrand(atTropopause), tolerance);
  const double stratosphere = IntegrateLayer(strato, invariant, zts, zs, air.rt(), Integrand(atTropopauseAbove),
                                             Integrand(atTop), tolerance);
  return sign * (troposphere + stratosphere);
}

}  // namespace vorkii::astro

// The hand pad converts the mount's observed place to J2000 every two
// seconds, and builds the converter once. Their cost against ERFA's nearest
// equivalents in the same run: eraAtoc13 (observed to ICRS, all effects,
// the refraction constants recomputed at each call) and eraApco13 (the
// star-independent context of a date and site).
#include <erfa.h>

#include <cstdio>

#include "astro/radec_transform.h"
#include "bench_util.h"

int main() {
  using namespace vorkii;
  const astro::TInitparamConstant_RADECtranfos site{0.8, -0.1, 200};
  const astro::TInitparamVariables_RADECtranfos air{10, 990, 0.6, 0.55};
  const astro::TRADECtranfos t(site, air);
  const double d = 46368.3, mjd = d + 2415018.5 - 2400000.5;
  volatile long double sink = 0;

  const double convertNs = bench::NsPerOp(20000, [&](int i) {
    long double ra, dec;
    t.ConvertRADECobs_to_RADEC2000(d + i * 1e-6, 1.0 + i * 1e-6, 0.5, ra, dec);
    sink = sink + ra;
  });
  const double atocNs = bench::NsPerOp(20000, [&](int i) {
    double ra, dec;
    eraAtoc13("R", 1.0 + i * 1e-6, 0.5, 2400000.5, mjd + i * 1e-6, 0, 0.1, 0.8, 200, 0, 0, 990, 10, 0.6, 0.55, &ra, &dec);
    sink = sink + ra;
  });
  bench::PrintRatio("ConvertRADECobs_to_RADEC2000", convertNs, "eraAtoc13", atocNs);

  const double createNs = bench::NsPerOp(200, [&](int i) {
    astro::TInitparamVariables_RADECtranfos a = air;
    a.Temperature_celcius += i * 1e-3;
    const astro::TRADECtranfos made(site, a);
    sink = sink + made.RefA;
  });
  const double apcoNs = bench::NsPerOp(2000, [&](int i) {
    eraASTROM astrom;
    double eo;
    eraApco13(2400000.5, mjd + i * 1e-6, 0, 0.1, 0.8, 200, 0, 0, 990, 10, 0.6, 0.55, &astrom, &eo);
    sink = sink + astrom.refa;
  });
  bench::PrintRatio("TRADECtranfos construction", createNs, "eraApco13", apcoNs);
  std::printf("(construction evaluates the rigorous refraction integral twice; the two-second display budget is 2e6 us)\n");
  return 0;
}

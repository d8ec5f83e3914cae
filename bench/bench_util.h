// Timing for the benchmarks: the best of a few runs, in nanoseconds per
// operation, read from the platform clock.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace vorkii::bench {

template <class F>
double NsPerOp(int ops, F&& f, int runs = 5) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const auto start = platform::clock().monotonic();
    for (int i = 0; i < ops; ++i) f(i);
    const auto took = platform::clock().monotonic() - start;
    best = std::min(best, static_cast<double>(took.count()) / ops);
  }
  return best;
}

// Microseconds since `start` on the platform clock.
inline double UsSince(platform::Clock::Nanos start) {
  return static_cast<double>((platform::clock().monotonic() - start).count()) / 1000.0;
}

// The time `bytes` take on the controller's line: 10 bits a byte at 19200
// baud, in microseconds.
inline double WireUs(double bytes) { return bytes * 10.0 / 19200.0 * 1e6; }

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline void PrintRatio(const char* what, double ns, const char* reference, double refNs) {
  std::printf("%-44s %10.3f us/op | reference %-38s %10.3f us/op | ratio %.2f\n", what, ns / 1000.0,
              reference, refNs / 1000.0, ns / refNs);
}

inline std::filesystem::path MakeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorkii-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

}  // namespace vorkii::bench

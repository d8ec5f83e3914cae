// Timing for the benchmarks: the best of a few runs, in nanoseconds per
// operation, read from the platform clock.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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

inline void PrintRatio(const char* what, double ns, const char* reference, double refNs) {
  std::printf("%-44s %10.3f us/op | reference %-38s %10.3f us/op | ratio %.2f\n", what, ns / 1000.0,
              reference, refNs / 1000.0, ns / refNs);
}

inline std::filesystem::path MakeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorkii-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

}  // namespace vorkii::bench

// Cost of one trace-log line with the log on (blocks of 1000 lines written to
// a real file included) against formatting the same line with snprintf alone.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_util.h"
#include "support/trace_log.h"

int main() {
  using namespace vorkii;
  const auto dir = bench::MakeTempDir();
  ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
  support::LogEnabled = true;
  support::TraceLogStart();
  const std::string text = "(ReadAlphaDeltaEncoder) Alpha=12345678 Delta=-2345678";
  constexpr int kLines = 100000;

  const double logNs = bench::NsPerOp(kLines, [&](int) { support::WriteLogLine(text); });
  char buf[256];
  volatile std::size_t sink = 0;
  const double refNs = bench::NsPerOp(kLines, [&](int i) {
    sink = sink + static_cast<std::size_t>(std::snprintf(
        buf, sizeof buf, "%s[0x%04X]: %s %s.%03d {%d \xC2\xB5s} : %s", " ", 0x1A2Cu, "12/12/26",
        "14:20:32", i % 1000, i % 999, text.c_str()));
  });
  bench::PrintRatio("WriteLogLine, log on", logNs, "snprintf of the same line", refNs);

  support::LogEnabled = false;
  const double offNs = bench::NsPerOp(kLines, [&](int) { support::WriteLogLine(text); });
  bench::PrintRatio("WriteLogLine, log off", offNs, "snprintf of the same line", refNs);

  support::TraceLogEnd();
  std::filesystem::remove_all(dir);
  return 0;
}

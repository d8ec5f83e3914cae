// The log settings: caps in KiB, clamped; a value of the wrong kind keeps the
// default.
#include "support/log_settings.h"

#include <gtest/gtest.h>

#include "common/test_env.h"
#include "support/trace_log.h"
#include "support/trace_pane.h"

namespace vorkii::support {
namespace {

using vorkii::testing::TempDir;

class LogSettings : public ::testing::Test {
 protected:
  // Log limits and the two switches are process-wide, so each test puts back the defaults for the
  // tests that follow.
  void TearDown() override {
    SetLogLimits(kDefaultLogLimits);
    LogEnabled = false;
    TraceEnabled = false;
  }
  // Writes the TOML text into the temporary folder, reads it through a SettingsStore, applies it,
  // and returns the limits now in effect.
  LogLimits apply(const std::string& toml) {
    testing::WriteFile(dir / "settings.toml", toml);
    platform::SettingsStore store(dir / "settings.toml");
    ApplyLogSettings(store);
    return CurrentLogLimits();
  }
  TempDir dir;
};

TEST_F(LogSettings, ReadCapsInKibAndClampThem) {
  LogLimits l = apply("");
  EXPECT_EQ(l.traceFileBytes, kDefaultLogLimits.traceFileBytes);
  EXPECT_EQ(l.debugFileBytes, kDefaultLogLimits.debugFileBytes);
  EXPECT_EQ(l.traceFilesKept, kDefaultLogLimits.traceFilesKept);

  // Keys match whatever their case, since "tracelogmaxkb" sets the trace cap. Caps are KiB, so 100
  // becomes 102400 bytes.
  l = apply("LogEnabled = true\ntracelogmaxkb = 100\nDebugFileMaxKB = 2048\nTraceLogFiles = 3\n");
  EXPECT_TRUE(LogEnabled.load());
  EXPECT_EQ(l.traceFileBytes, 100u * 1024);
  EXPECT_EQ(l.debugFileBytes, 2048u * 1024);
  EXPECT_EQ(l.traceFilesKept, 3);

  // Out-of-range values are clamped: 1 KiB rises to 64 KiB, 2000000000 KiB falls to 1 << 30 bytes,
  // and 0 files rises to 1.
  l = apply("TraceLogMaxKB = 1\nDebugFileMaxKB = 2000000000\nTraceLogFiles = 0\n");
  EXPECT_EQ(l.traceFileBytes, 64u * 1024);
  EXPECT_EQ(l.debugFileBytes, std::uint64_t{1} << 30);
  EXPECT_EQ(l.traceFilesKept, 1);

  // A string and a fractional number are the wrong kind, so both settings keep their defaults.
  l = apply("TraceLogMaxKB = \"lots\"\nTraceLogFiles = 2.5\n");
  EXPECT_EQ(l.traceFileBytes, kDefaultLogLimits.traceFileBytes);
  EXPECT_EQ(l.traceFilesKept, kDefaultLogLimits.traceFilesKept);
}

}  // namespace
}  // namespace vorkii::support

/*
 * Reads the log switches and the size limits from the settings store and installs them. For any
 * value that is absent or unreadable, the current switch or the built-in limit is kept.
 */
#include "support/log_settings.h"

#include <algorithm>

#include "support/operational_log.h"
#include "support/trace_log.h"
#include "support/trace_pane.h"

namespace vorkii::support {

namespace {

// Assigns only when the name exists; a read that throws SettingsError leaves target as it was and
// reports a warning.
template <typename T, typename Read>
void ReadInto(platform::SettingsStore& store, const char* name, T& target, Read read) {
  try {
    if (store.valueExists(name)) target = (store.*read)(name);
  } catch (const platform::SettingsError& e) {
    Report(Severity::Warning, std::string(name) + ": " + e.what() + "; the default is kept");
  }
}

}  // namespace

void ApplyLogSettings(platform::SettingsStore& store) {
  bool logEnabled = LogEnabled.load(), traceEnabled = TraceEnabled.load();
  ReadInto(store, "LogEnabled", logEnabled, &platform::SettingsStore::readBool);
  ReadInto(store, "TraceEnabled", traceEnabled, &platform::SettingsStore::readBool);
  LogEnabled = logEnabled;
  TraceEnabled = traceEnabled;

  // Defaults go from bytes to KB by shifting right ten bits. The clamped KB values are shifted
  // back: 100 KB becomes 102400 bytes, and 10 KB is first raised to 64 KB.
  std::int32_t traceKB = static_cast<std::int32_t>(kDefaultLogLimits.traceFileBytes >> 10);
  std::int32_t debugKB = static_cast<std::int32_t>(kDefaultLogLimits.debugFileBytes >> 10);
  std::int32_t files = kDefaultLogLimits.traceFilesKept;
  ReadInto(store, "TraceLogMaxKB", traceKB, &platform::SettingsStore::readInteger);
  ReadInto(store, "DebugFileMaxKB", debugKB, &platform::SettingsStore::readInteger);
  ReadInto(store, "TraceLogFiles", files, &platform::SettingsStore::readInteger);
  LogLimits limits;
  limits.traceFileBytes = static_cast<std::uint64_t>(std::clamp(traceKB, kMinLogCapKB, kMaxLogCapKB)) << 10;
  limits.debugFileBytes = static_cast<std::uint64_t>(std::clamp(debugKB, kMinLogCapKB, kMaxLogCapKB)) << 10;
  // A count of zero or less keeps one file.
  limits.traceFilesKept = std::clamp(files, 1, kMaxTraceLogFiles);
  SetLogLimits(limits);
}

}  // namespace vorkii::support

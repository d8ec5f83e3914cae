// The settings of the logs, read when the program starts:
//   LogEnabled, TraceEnabled  (bool)     the trace log file and the trace pane
//   TraceLogMaxKB   (integer, 8192)      size cap of one trace log file
//   TraceLogFiles   (integer, 8)         trace files kept, rotated copies included
//   DebugFileMaxKB  (integer, 8192)      size cap of the debug file
// Caps are clamped to 64..1048576 KB and the file count to 1..1000; a value
// of the wrong kind is reported and the default kept.
#pragma once

#include "platform/settings_store.h"

namespace vorkii::support {

inline constexpr int kMinLogCapKB = 64;
inline constexpr int kMaxLogCapKB = 1 << 20;
inline constexpr int kMaxTraceLogFiles = 1000;

void ApplyLogSettings(platform::SettingsStore& store);

}  // namespace vorkii::support

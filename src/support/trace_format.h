// Pure formatting of trace-log lines.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/clock.h"

namespace vorkii::support {

// " {85 µs}", " {1.0 ms}", " {1.5 s}": elapsed time since the previous line.
std::string FormatElapsed(std::int64_t elapsedUs);

// The local date and time of a line, in the LC_TIME locale (%x %X).
std::string FormatLogDateTime(const std::tm& local);

// One trace-log line: marker (" " same thread as the previous line, "@"
// another), thread id, date and time (FormatLogDateTime) with milliseconds,
// elapsed time, text.
std::string FormatLogLine(bool sameThread, std::uint32_t threadId, const std::string& dateTime,
                          int millisecond, std::int64_t elapsedUs, const std::string& text);

// "VORKII_DLL_yymmddhhnnss.log" for the given local time.
std::string TraceLogFileName(const platform::CivilTime& local);

}  // namespace vorkii::support

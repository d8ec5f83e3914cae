/*
 * Formats the pieces of trace-log lines: elapsed time with a unit chosen by its size, the locale
 * date and time, the whole line, and the timestamped file name.
 */
#include "support/trace_format.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace vorkii::support {

std::string FormatElapsed(std::int64_t us) {
  char buf[64];
  // Below 1000 µs the count is printed whole, with the micro sign in UTF-8; 1500 µs gives " {1.5
  // ms}" and 2500000 µs gives " {2.5 s}".
  if (us < 1000) {
    std::snprintf(buf, sizeof buf, " {%lld \xC2\xB5s}", static_cast<long long>(us));
  } else if (us < 1000000) {
    std::snprintf(buf, sizeof buf, " {%1.1f ms}", static_cast<double>(us) / 1000.0);
  } else {
    std::snprintf(buf, sizeof buf, " {%1.1f s}", static_cast<double>(us) / 1000000.0);
  }
  return buf;
}

std::string FormatLogDateTime(const std::tm& local) {
  char when[96];
  // strftime returns 0 when the text does not fit in 96 bytes, and the result is then empty.
  const std::size_t n = std::strftime(when, sizeof when, "%x %X", &local);
  return std::string(when, n);
}

std::string FormatLogLine(bool sameThread, std::uint32_t threadId, const std::string& dateTime,
                          int millisecond, std::int64_t elapsedUs, const std::string& text) {
  // Hand-made rather than snprintf: this runs for every line.
  char hex[8];
  // to_chars gives lower-case hex digits, upper-cased below; eight characters hold any 32-bit id.
  const auto hexEnd = std::to_chars(hex, hex + sizeof hex, threadId, 16).ptr;
  const auto hexLen = static_cast<std::size_t>(hexEnd - hex);
  // Only the sub-second part is printed, as three digits: 45 gives ".045" and 1045 also gives
  // ".045".
  const int ms = millisecond % 1000;
  const char millis[5] = {'.', static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                          static_cast<char>('0' + ms % 10), 0};
  std::string line;
  line.reserve(48 + dateTime.size() + text.size());
  line += sameThread ? " [0x" : "@[0x";
  // Ids shorter than four digits are zero-padded, so 0x1A prints as "[0x001A]".
  if (hexLen < 4) line.append(4 - hexLen, '0');
  for (const char* c = hex; c != hexEnd; ++c) line += static_cast<char>(std::toupper(*c));
  line += "]: ";
  line += dateTime;
  line += millis;
  // The common sub-millisecond case is built inline with the same text FormatElapsed gives;
  // negative values go to FormatElapsed's microsecond branch.
  if (elapsedUs >= 0 && elapsedUs < 1000) {
    char us[24];
    const auto usEnd = std::to_chars(us, us + sizeof us, elapsedUs).ptr;
    line += " {";
    line.append(us, usEnd);
    line += " \xC2\xB5s}";
  } else {
    line += FormatElapsed(elapsedUs);
  }
  line += " : ";
  line += text;
  return line;
}

std::string TraceLogFileName(const platform::CivilTime& local) {
  char stamp[16];
  // Twelve digits plus the terminator fit the 16-byte buffer.
  std::strftime(stamp, sizeof stamp, "%y%m%d%H%M%S", &local.tm);
  return std::string("VORKII_DLL_") + stamp + ".log";
}

}  // namespace vorkii::support

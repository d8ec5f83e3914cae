/*
 * Checks the pure formatting pieces of the trace log: the elapsed-time suffix with its unit
 * switch, a whole line built from the marker flag, thread id, date text, milliseconds, elapsed
 * time and message, and the log file name built from a civil time.
 */
#include "support/trace_format.h"

#include <gtest/gtest.h>

namespace vorkii::support {
namespace {

TEST(TraceFormat, ElapsedTimeSwitchesUnitAtAThousand) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, " {0 \xC2\xB5s}"},     {85, " {85 \xC2\xB5s}"},    {999, " {999 \xC2\xB5s}"},
      {1000, " {1.0 ms}"},       {1549, " {1.5 ms}"},        {999949, " {999.9 ms}"},
      {1000000, " {1.0 s}"},     {1500000, " {1.5 s}"},      {3600000000, " {3600.0 s}"},
  };
  // Units change only at 1000 and 1000000. For example, 1549 is 1.549 and shows as "1.5 ms", while
  // 999949 is still below a million and shows as "999.9 ms".
  for (const auto& [us, text] : cases) EXPECT_EQ(FormatElapsed(us), text) << us;
}

TEST(TraceFormat, LineCarriesMarkerThreadTimeMillisecondsElapsedAndText) {
  platform::CivilTime t;
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 print as year 26 and month 12.
  t.tm.tm_year = 126;
  t.tm.tm_mon = 11;
  t.tm.tm_mday = 9;
  t.tm.tm_hour = 0;
  t.tm.tm_min = 10;
  t.tm.tm_sec = 56;
  struct Case {
    bool same;
    std::uint32_t thread;
    int ms;
    const char* expected;
  };
  // In the C locale the date reads mm/dd/yy.
  const Case cases[] = {
      {true, 0x1A2C, 123, " [0x1A2C]: 12/09/26 00:10:56.123 {85 \xC2\xB5s} : ->>>  Get_Connected_Core enter"},
      {false, 0x1A2C, 7, "@[0x1A2C]: 12/09/26 00:10:56.007 {85 \xC2\xB5s} : ->>>  Get_Connected_Core enter"},
      {true, 0x1, 45, " [0x0001]: 12/09/26 00:10:56.045 {85 \xC2\xB5s} : ->>>  Get_Connected_Core enter"},
      {true, 0x12345, 0, " [0x12345]: 12/09/26 00:10:56.000 {85 \xC2\xB5s} : ->>>  Get_Connected_Core enter"},
  };
  for (const Case& c : cases) {
    // A false same flag leads with "@" instead of a space. The thread id is hex padded to at least
    // four digits (0x1 gives 0x0001, 0x12345 stays whole), and milliseconds are padded to three (7
    // gives 007).
    EXPECT_EQ(FormatLogLine(c.same, c.thread, FormatLogDateTime(t.tm), c.ms, 85,
                            "->>>  Get_Connected_Core enter"),
              c.expected);
  }
  // The name packs a two-digit year, then month, day, hour, minute and second.
  EXPECT_EQ(TraceLogFileName(t), "VORKII_DLL_261209001056.log");
}

}  // namespace
}  // namespace vorkii::support

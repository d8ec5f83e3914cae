/*
 * Checks three clock pieces: converting UTC instants to local day counts from 1899-12-30, a fake
 * clock that steps and reports local time, and the system clock's zone offsets under POSIX TZ
 * rules. ScopedClock installs the fake clock as the global clock() for its scope. The TZ cases
 * change the process environment, so tzset is called after each change, and again at the end, so
 * the C library rereads it.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "common/test_env.h"

namespace vorkii::platform {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

Clock::UtcTime Utc(int y, int mo, int d, int h, int mi, int s) {
  return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s};
}

TEST(Clock, DateTimeCountsLocalDaysSince18991230) {
  struct Case {
    Clock::UtcTime utc;
    long offset;
    double expected;
  };
  // The offset is in seconds east of UT and is added before days are counted. For example, 3600 s
  // is 1/24 of a day, so midnight UT on 1970-01-01 in Paris is 25569 + 1/24.
  const Case cases[] = {
      {Utc(1899, 12, 30, 0, 0, 0), 0, 0.0},
      {Utc(1899, 12, 31, 12, 0, 0), 0, 1.5},
      {Utc(1970, 1, 1, 0, 0, 0), 0, 25569.0},
      {Utc(1970, 1, 1, 0, 0, 0), 3600, 25569.0 + 1.0 / 24},     // Paris, winter
      {Utc(2026, 12, 12, 0, 0, 0), -16200, 46368.0 - 4.5 / 24},  // Caracas, UT-4:30
      {Utc(2000, 1, 1, 12, 0, 0), 19800, 36526.5 + 5.5 / 24},    // India, UT+5:30
  };
  for (const Case& c : cases) EXPECT_NEAR(ToDateTime(c.utc, c.offset), c.expected, 1e-9);
}

TEST(Clock, FakeClockStepsAndGivesTheExactOffset) {
  // The clock starts 5 ms before UT midnight at UT-4:30. After the 10 ms sleep, UT is 00:00:00.005
  // on the 13th, so local time is 19:30:00.005 on the 12th. utOffsetHours is positive west of UT.
  FakeClock fake(Utc(2026, 12, 12, 23, 59, 59) + 995ms, -16200);
  EXPECT_DOUBLE_EQ(fake.utOffsetHours(), 4.5);
  const auto mono = fake.monotonic();
  fake.sleepFor(10ms);  // sleeping advances a fake clock
  EXPECT_EQ(fake.monotonic() - mono, 10ms);
  const CivilTime local = fake.localCivilNow();  // 19:30:00.005 local
  EXPECT_EQ(local.tm.tm_hour, 19);
  EXPECT_EQ(local.tm.tm_min, 30);
  EXPECT_EQ(local.tm.tm_sec, 0);
  EXPECT_EQ(local.millisecond, 5);
  EXPECT_EQ(local.tm.tm_mday, 12);

  ScopedClock scoped(fake);
  EXPECT_EQ(&clock(), &fake);
}

// Half-hour zones and summer time come from the system's rules at each
// instant, not from a whole-hour offset taken once.
TEST(Clock, SystemClockFollowsTheZoneRulesAtEachInstant) {
  struct Case {
    const char* tz;
    Clock::UtcTime at;
    long expectedOffset;
  };
  // POSIX TZ strings count hours west of UT, so XST-5:30 gives 19800 s east. The CET rule gives a
  // 7200 s offset in July and 3600 s in January.
  const Case cases[] = {
      {"XST-5:30", Utc(2026, 1, 15, 12, 0, 0), 19800},
      {"XST+4:30", Utc(2026, 1, 15, 12, 0, 0), -16200},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2026, 1, 15, 12, 0, 0), 3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2026, 7, 15, 12, 0, 0), 7200},
  };
  for (const Case& c : cases) {
    testing::ScopedEnv tz("TZ", c.tz);
    ::tzset();
    EXPECT_EQ(SystemClock().localOffsetSeconds(c.at), c.expectedOffset) << c.tz;
  }
  ::tzset();
}

}  // namespace
}  // namespace vorkii::platform

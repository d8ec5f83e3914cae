// Time for the whole driver. Every part of the system reads time through
// clock(), never from the C++ clocks directly, so that tests can replace it
// with a FakeClock and step it instead of sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>

namespace vorkii::platform {

// Local date and time as days since 1899-12-30 00:00, the fraction being the
// time of day (1.5 is 1899-12-31 12:00).
using DateTime = double;

// Days between 1899-12-30 and the Unix epoch 1970-01-01.
inline constexpr double kDateTimeUnixEpoch = 25569.0;

// A broken-down civil time with milliseconds.
struct CivilTime {
  std::tm tm{};  // tm_year is years since 1900, tm_mon 0..11
  int millisecond = 0;
};

class Clock {
 public:
  using Nanos = std::chrono::nanoseconds;
  using UtcTime = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;

  // Monotonic time since an arbitrary origin; never goes back.
  virtual Nanos monotonic() const = 0;
  // Universal time now.
  virtual UtcTime utcNow() const = 0;
  // Local time minus universal time at the given instant, in seconds
  // (3600 in Paris in winter, -16200 in Caracas).
  virtual long localOffsetSeconds(UtcTime at) const = 0;
  // Blocks the calling thread (a fake clock advances instead).
  virtual void sleepFor(Nanos duration) = 0;
  // True for a clock that a test steps: waits for its deadlines must look
  // at it again now and then, since nothing wakes them when it moves.
  virtual bool steppedByHand() const { return false; }

  // Local DateTime now.
  DateTime localNow() const;
  // Hours to add to local time to obtain universal time, exact and current
  // (half-hour zones and summer time included).
  double utOffsetHours() const;
  // Local civil time now, with milliseconds.
  CivilTime localCivilNow() const;
};

// The operating system's clocks.
class SystemClock final : public Clock {
 public:
  Nanos monotonic() const override;
  UtcTime utcNow() const override;
  long localOffsetSeconds(UtcTime at) const override;
  void sleepFor(Nanos duration) override;
};

// A clock for tests: time stands still until set or advanced; sleepFor
// advances it. Thread-safe.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(UtcTime start = UtcTime{std::chrono::seconds{1'800'000'000}},
                     long localOffsetSeconds = 0);

  Nanos monotonic() const override;
  UtcTime utcNow() const override;
  long localOffsetSeconds(UtcTime at) const override;
  void sleepFor(Nanos duration) override;
  bool steppedByHand() const override { return true; }

  void advance(Nanos duration);  // moves both monotonic and universal time
  void setUtc(UtcTime t);        // moves universal time only
  void setLocalOffsetSeconds(long seconds);

 private:
  mutable std::mutex mutex_;
  Nanos monotonic_{std::chrono::seconds{1000}};
  UtcTime utc_;
  long offset_;
};

// The process's clock: the system clock unless a test installed another.
Clock& clock();
// Installs `c` as the process's clock (nullptr restores the system clock).
// The caller keeps `c` alive while installed.
void setClock(Clock* c);

// RAII installation of a clock for the length of a scope.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& c) { setClock(&c); }
  ~ScopedClock() { setClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

// Yields the calling thread for a short real time while it waits for another
// thread (never simulated: the other thread runs in real time).
void PauseThread(std::chrono::milliseconds duration);

// Universal time now as a DateTime (days since 1899-12-30 UT): the time base
// of intervals, which local time would break at a change of summer time.
DateTime UtcNowDateTime();

// Conversions between universal time and DateTime, for a given offset.
DateTime ToDateTime(Clock::UtcTime utc, long localOffsetSeconds);
CivilTime ToCivilTime(Clock::UtcTime utc, long localOffsetSeconds);

}  // namespace vorkii::platform

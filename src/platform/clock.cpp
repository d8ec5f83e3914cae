/*
 * Implements the process clock: the operating system's clocks, a fake clock for tests, and the
 * conversions from universal time to DateTime and civil time that both share. clock() reads an
 * atomic pointer set by setClock and falls back to a function-local SystemClock when it is null.
 * The Clock helpers read utcNow once and ask for the offset at that same instant, so the time and
 * the offset agree.
 */
#include "platform/clock.h"

#include <atomic>
#include <thread>

namespace vorkii::platform {

using namespace std::chrono;

namespace {

SystemClock& systemClock() {
  static SystemClock instance;
  return instance;
}

std::atomic<Clock*> installed{nullptr};

}  // namespace

DateTime ToDateTime(Clock::UtcTime utc, long localOffsetSeconds) {
  const double unixSeconds = duration<double>(utc.time_since_epoch()).count();
  // Adds the offset, turns seconds into days and shifts the origin to 1899-12-30. For example,
  // Unix time 0 with offset 3600 gives 3600 / 86400 + 25569 = 25569.0416….
  return (unixSeconds + static_cast<double>(localOffsetSeconds)) / 86400.0 + kDateTimeUnixEpoch;
}

CivilTime ToCivilTime(Clock::UtcTime utc, long localOffsetSeconds) {
  const auto local = utc + seconds{localOffsetSeconds};
  // floor rather than truncation keeps the milliseconds in 0..999 for instants before 1970.
  // gmtime_r is used because the offset is already added.
  const auto whole = floor<seconds>(local);
  const std::time_t t = static_cast<std::time_t>(whole.time_since_epoch().count());
  CivilTime out;
  gmtime_r(&t, &out.tm);
  out.millisecond = static_cast<int>(duration_cast<milliseconds>(local - whole).count());
  return out;
}

DateTime Clock::localNow() const {
  const auto now = utcNow();
  return ToDateTime(now, localOffsetSeconds(now));
}

double Clock::utOffsetHours() const {
  // The sign flips: a local offset of 3600 seconds gives -1.0 hours.
  return -static_cast<double>(localOffsetSeconds(utcNow())) / 3600.0;
}

CivilTime Clock::localCivilNow() const {
  const auto now = utcNow();
  return ToCivilTime(now, localOffsetSeconds(now));
}

Clock::Nanos SystemClock::monotonic() const {
  return duration_cast<Nanos>(steady_clock::now().time_since_epoch());
}

Clock::UtcTime SystemClock::utcNow() const { return system_clock::now(); }

long SystemClock::localOffsetSeconds(UtcTime at) const {
  const std::time_t t = system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  // tm_gmtoff comes from the system zone rules at that instant, so summer time is included.
  return local.tm_gmtoff;
}

void SystemClock::sleepFor(Nanos d) { std::this_thread::sleep_for(d); }

FakeClock::FakeClock(UtcTime start, long localOffsetSeconds)
    : utc_(start), offset_(localOffsetSeconds) {}

Clock::Nanos FakeClock::monotonic() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

Clock::UtcTime FakeClock::utcNow() const {
  std::lock_guard lock(mutex_);
  return utc_;
}

long FakeClock::localOffsetSeconds(UtcTime) const {
  std::lock_guard lock(mutex_);
  return offset_;
}

void FakeClock::sleepFor(Nanos d) { advance(d); }

void FakeClock::advance(Nanos d) {
  std::lock_guard lock(mutex_);
  monotonic_ += d;
  utc_ += duration_cast<system_clock::duration>(d);
}

void FakeClock::setUtc(UtcTime t) {
  std::lock_guard lock(mutex_);
  utc_ = t;
}

void FakeClock::setLocalOffsetSeconds(long s) {
  std::lock_guard lock(mutex_);
  offset_ = s;
}

void PauseThread(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

DateTime UtcNowDateTime() { return ToDateTime(clock().utcNow(), 0); }

Clock& clock() {
  Clock* c = installed.load(std::memory_order_acquire);
  // Acquire pairs with the release in setClock, so a clock installed on one thread is seen whole
  // by a reader on another.
  return c ? *c : systemClock();
}

void setClock(Clock* c) { installed.store(c, std::memory_order_release); }

}  // namespace vorkii::platform

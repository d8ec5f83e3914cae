// A periodic timer whose handler runs on a worker thread of its own, with
// millisecond precision, independent of the apartment (the guide-pulse
// timers end a pulse exactly on time with it).
//
// Contract:
//  - While Enabled with an Interval above 0 and a handler, OnTimer runs on
//    the worker every Interval ms, the first tick one full Interval after
//    the start; deadlines are absolute on the monotonic clock, so a slow
//    handler does not shift later ticks, and ticks missed while the handler
//    ran collapse into one.
//  - Every change of Enabled, Interval or Resolution restarts the period
//    with a new worker; setting a value equal to the current one does
//    nothing. Setting a handler does not start an enabled timer.
//  - A handler may disable its own timer: the worker ends when it returns.
//  - Destroying the timer stops its worker first; errors of the handler are
//    swallowed.
// Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace vorkii::support {

class EHiResTimer : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class THiResTimer {
 public:
  explicit THiResTimer(std::string name = "THiResTimer");
  ~THiResTimer();
  THiResTimer(const THiResTimer&) = delete;
  THiResTimer& operator=(const THiResTimer&) = delete;

  void SetEnabled(bool value);
  bool Enabled() const;
  void SetInterval(int ms);
  // The same, to the microsecond (a guide pulse ends on time to well under
  // a millisecond); Interval() reads it in whole milliseconds.
  void SetIntervalUs(std::int64_t us);
  int Interval() const;
  void SetResolution(int ms);  // kept for its contract; the monotonic clock has ns resolution
  int Resolution() const;
  // An empty handler first disables the timer.
  void SetOnTimer(std::function<void()> handler);
  const std::string& name() const { return name_; }

 private:
  struct Run;  // one worker and its stop flag
  void UpdateTimer();
  void CloseTimer();
  void OpenTimer();

  std::string name_;
  mutable std::mutex mutex_;     // fields below
  std::mutex restartMutex_;      // serialises restarts (TimerCriticalSection)
  std::int64_t intervalUs_ = 1'000'000;
  int resolution_ = 100;
  bool enabled_ = false;
  std::shared_ptr<std::function<void()>> handler_;
  std::shared_ptr<Run> run_;
};

}  // namespace vorkii::support

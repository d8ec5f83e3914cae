#include "support/hires_timer.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>

#include "platform/clock.h"

namespace vorkii::support {

struct THiResTimer::Run {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::thread worker;
  std::thread::id workerId;
};

namespace {
// The worker sleeps in slices so that a fake clock stepped by a test is seen.
constexpr auto kMaxSlice = std::chrono::milliseconds{5};

// The worker runs at a real-time priority when the system grants one (a
// privileged service, or a limit on real-time priority that allows it), so
// that a busy machine does not make its ticks late; otherwise at the normal
// priority. It sleeps nearly all the time, and a tick is short.
void RaisePriority() {
  sched_param p{};
  p.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1;
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
}
}  // namespace

THiResTimer::THiResTimer(std::string name) : name_(std::move(name)) {}

THiResTimer::~THiResTimer() {
  {
    std::lock_guard lock(mutex_);
    enabled_ = false;
  }
  UpdateTimer();
}

bool THiResTimer::Enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}
int THiResTimer::Interval() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(intervalUs_ / 1000);
}
int THiResTimer::Resolution() const {
  std::lock_guard lock(mutex_);
  return resolution_;
}

void THiResTimer::SetEnabled(bool value) {
  {
    std::lock_guard lock(mutex_);
    if (enabled_ == value) return;
    enabled_ = value;
  }
  UpdateTimer();
}

void THiResTimer::SetInterval(int ms) { SetIntervalUs(static_cast<std::int64_t>(ms) * 1000); }

void THiResTimer::SetIntervalUs(std::int64_t us) {
  {
    std::lock_guard lock(mutex_);
    if (intervalUs_ == us) return;
    intervalUs_ = us;
  }
  UpdateTimer();
}

void THiResTimer::SetResolution(int ms) {
  {
    std::lock_guard lock(mutex_);
    if (resolution_ == ms) return;
    resolution_ = ms;
  }
  UpdateTimer();
}

void THiResTimer::SetOnTimer(std::function<void()> handler) {
  if (!handler) SetEnabled(false);
  std::lock_guard lock(mutex_);
  handler_ = handler ? std::make_shared<std::function<void()>>(std::move(handler)) : nullptr;
}

void THiResTimer::UpdateTimer() {
  std::lock_guard restart(restartMutex_);
  CloseTimer();
  OpenTimer();
}

void THiResTimer::CloseTimer() {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(mutex_);
    run.swap(run_);
  }
  if (!run) return;
  {
    std::lock_guard lock(run->mutex);
    run->stop = true;
  }
  run->wake.notify_all();
  if (run->worker.get_id() == std::this_thread::get_id()) {
    // A handler disabling its own timer: the worker ends when it returns.
    run->worker.detach();
  } else if (run->worker.joinable()) {
    run->worker.join();
  }
}

void THiResTimer::OpenTimer() {
  std::lock_guard lock(mutex_);
  if (!enabled_ || intervalUs_ <= 0 || !handler_) return;
  auto run = std::make_shared<Run>();
  const auto period = std::chrono::microseconds{intervalUs_};
  auto handler = handler_;
  try {
    // The worker keeps its Run alive: on the self-disabling path it outlives
    // the timer's reference.
    // The period counts from now, not from when the worker gets to run.
    auto& clock = platform::clock();
    const auto firstDue = clock.monotonic() + period;
    run->worker = std::thread([run, period, handler, firstDue, &clock] {
      RaisePriority();
      auto due = firstDue;
      std::unique_lock guard(run->mutex);
      while (!run->stop) {
        const auto now = clock.monotonic();
        if (now < due) {
          run->wake.wait_for(guard, std::min<platform::Clock::Nanos>(due - now, kMaxSlice));
          continue;
        }
        while (due <= now) due += period;  // missed ticks collapse into one
        guard.unlock();
        try {
          (*handler)();
        } catch (...) {
          // The worker goes on.
        }
        guard.lock();
      }
    });
  } catch (const std::system_error& e) {
    throw EHiResTimer(std::string("THiResTimer-> Unable to create a timer: Out of resources! ") + e.what());
  }
  run_ = std::move(run);
}

}  // namespace vorkii::support

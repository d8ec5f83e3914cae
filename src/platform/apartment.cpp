/*
 * A single-thread message loop: any thread may post tasks, and run() on the owning thread executes
 * them in order, together with the periodic handlers of MessageTimer objects. The task queue, the
 * timer slots and the quit and running flags share one mutex, and wake_ rouses the loop when a
 * task arrives, quit is called or a timer is rescheduled. Each pass runs the tasks queued at its
 * start, then the due timers, then sleeps until the nearest due time or the next wake. Handler
 * exceptions go to the unhandled-error handler or to stderr, except ApartmentStopped, which
 * propagates.
 */
#include "platform/apartment.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace vorkii::platform {

using namespace std::chrono;

namespace {
// The apartment made or run last on this thread; current() also compares the owner, because run()
// moves ownership to the thread that calls it.
thread_local Apartment* t_current = nullptr;
// Upper bound of one wait for a timer while a test steps the clock by hand,
// so that the step is noticed without a wake-up.
constexpr Clock::Nanos kSteppedClockWait = milliseconds{50};
}  // namespace

// Held by shared_ptr, so a slot removed while runDueTimers holds it stays valid; owner is checked
// under the lock before the handler is taken.
struct Apartment::TimerSlot {
  MessageTimer* owner = nullptr;  // null once the timer is destroyed
  int intervalMs = 1000;
  bool enabled = true;
  // While set, runDueTimers and waitBound skip the slot, so a timer cannot fire again until its
  // handler returns.
  bool running = false;  // the handler is on the stack
  Clock::Nanos due{};
};

Apartment::Apartment() : owner_(std::this_thread::get_id()) { t_current = this; }

// Remaining slots lose their owner, so a slot already collected for a timer round is skipped.
Apartment::~Apartment() {
  quit();
  if (t_current == this) t_current = nullptr;
  std::lock_guard lock(mutex_);
  for (auto& [id, slot] : timers_) slot->owner = nullptr;
}

Apartment* Apartment::current() {
  Apartment* a = t_current;
  return a && a->isApartmentThread() ? a : nullptr;
}

bool Apartment::isApartmentThread() const {
  std::lock_guard lock(mutex_);
  return owner_ == std::this_thread::get_id();
}

bool Apartment::stopping() const {
  std::lock_guard lock(mutex_);
  return quit_ && running_;
}

bool Apartment::stopped() const {
  std::lock_guard lock(mutex_);
  return quit_;
}

// After quit the task is refused and dropped; otherwise run() is woken so the task runs on its
// next pass.
bool Apartment::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (quit_) return false;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
  return true;
}

void Apartment::quit() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    // From here post refuses tasks and run leaves its loop at its next check; stopping() is true
    // only while run is still on the stack.
    quit_ = true;
    dropped.swap(tasks_);
  }
  wake_.notify_all();
  // Destroying the tasks outside the lock breaks the promises of invoke().
}

void Apartment::run() {
  {
    std::lock_guard lock(mutex_);
    owner_ = std::this_thread::get_id();
    running_ = true;
  }
  // Clears running_ however run leaves.
  struct Ran {
    Apartment& a;
    ~Ran() {
      std::lock_guard lock(a.mutex_);
      a.running_ = false;
    }
  } ran{*this};
  t_current = this;
  for (;;) {
    try {
      processPending();
    } catch (const ApartmentStopped&) {
      // The stop reached the loop itself: it ends below.
    }
    std::unique_lock lock(mutex_);
    if (quit_) break;
    // Tasks posted during this pass run at once instead of after a sleep.
    if (!tasks_.empty()) continue;
    lock.unlock();
    // waitBound takes the lock itself, hence the unlock around it.
    const auto bound = waitBound();
    lock.lock();
    // Idle with no timer due: asleep until a task comes.
    const auto ready = [this] { return quit_ || !tasks_.empty() || timersChanged_; };
    if (bound) wake_.wait_for(lock, *bound, ready);
    else wake_.wait(lock, ready);
    // Consumed, so the next wait recomputes its bound after a timer change.
    timersChanged_ = false;
  }
}

void Apartment::processPending() {
  std::size_t queued;
  {
    std::lock_guard lock(mutex_);
    queued = tasks_.size();
  }
  // Only what was queued at entry: a task that posts again waits for the
  // next call instead of keeping this one going.
  for (std::size_t i = 0; i < queued && runOneTask(); ++i) {
  }
  runDueTimers();
}

bool Apartment::runOneTask() {
  Task task;
  {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  dispatch(task);
  return true;
}

void Apartment::setUnhandledError(std::function<void(const std::string&)> handler) { unhandled_ = std::move(handler); }

void Apartment::setAfterTask(std::function<void()> hook) { afterTask_ = std::move(hook); }

// The after-task hook runs after every task and timer handler, even one that threw; a
// std::exception from the hook reaches only the unhandled handler and is dropped when none is set.
void Apartment::dispatch(const std::function<void()>& handler) {
  std::optional<std::string> what;
  try {
    handler();
  } catch (const ApartmentStopped&) {
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown error";
  }
  if (what) {
    if (unhandled_) unhandled_(*what);
    else std::fprintf(stderr, "vorkii: unhandled error in an event handler: %s\n", what->c_str());
  }
  if (!afterTask_) return;
  try {
    afterTask_();
  } catch (const std::exception& e) {
    if (unhandled_) unhandled_(e.what());
  }
}

// Due slots are gathered first and handled outside the lock, so a handler can post tasks and
// change timers without blocking on mutex_.
void Apartment::runDueTimers() {
  const auto now = clock().monotonic();
  std::vector<std::shared_ptr<TimerSlot>> due;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, slot] : timers_)
      if (slot->enabled && !slot->running && slot->intervalMs > 0 && slot->due <= now)
        due.push_back(slot);
  }
  for (auto& slot : due) {
    std::function<void()> handler;
    {
      std::lock_guard lock(mutex_);
      // An earlier handler of this round may have stopped or destroyed it.
      if (!slot->owner || !slot->enabled || slot->running || slot->due > now) continue;
      const Clock::Nanos period = milliseconds{slot->intervalMs};
      while (slot->due <= now) slot->due += period;  // missed ticks are dropped
      handler = slot->owner->OnTimer;
      slot->running = true;
    }
    // Runs even when dispatch rethrows ApartmentStopped; the interval counts as at least 1 ms
    // because SetInterval(0) inside the handler would otherwise keep the loop below from ever
    // advancing.
    struct Done {
      Apartment& a;
      TimerSlot& s;
      ~Done() {
        std::lock_guard lock(a.mutex_);
        s.running = false;
        // Ticks that fell due while the handler waited are dropped.
        const auto after = clock().monotonic();
        const Clock::Nanos period = milliseconds{std::max(s.intervalMs, 1)};
        while (s.due <= after) s.due += period;
      }
    } done{*this, *slot};
    if (handler) dispatch(handler);
  }
}

// The time to the nearest due time of an enabled, idle timer, never negative; nullopt when there
// is none, so run waits on wake_ alone. E.g. timers due in 30 ms and 200 ms give 30 ms.
std::optional<Clock::Nanos> Apartment::waitBound() {
  const auto now = clock().monotonic();
  std::optional<Clock::Nanos> bound;
  std::lock_guard lock(mutex_);
  for (auto& [id, slot] : timers_)
    if (slot->enabled && !slot->running && slot->intervalMs > 0)
      bound = std::min(bound.value_or(Clock::Nanos::max()), std::max(Clock::Nanos{0}, slot->due - now));
  if (bound && clock().steppedByHand()) bound = std::min(*bound, kSteppedClockWait);
  return bound;
}

std::uint64_t Apartment::addTimer(MessageTimer* owner) {
  auto slot = std::make_shared<TimerSlot>();
  slot->owner = owner;
  std::lock_guard lock(mutex_);
  const auto id = nextTimerId_++;
  timers_.emplace(id, std::move(slot));
  return id;
}

void Apartment::removeTimer(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second->owner = nullptr;
  timers_.erase(it);
}

// Restarts the whole interval from now, so enabling or changing a timer delays its next tick by a
// full period; timersChanged_ makes a sleeping run() recompute its bound.
void Apartment::rescheduleTimer(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->due = clock().monotonic() + milliseconds{it->second->intervalMs};
    timersChanged_ = true;
  }
  wake_.notify_all();
}

// Negative intervals become 0, which keeps the timer registered but never fires it.
MessageTimer::MessageTimer(Apartment& apartment, int intervalMs)
    : apartment_(apartment), id_(apartment.addTimer(this)) {
  {
    std::lock_guard lock(apartment_.mutex_);
    apartment_.timers_.at(id_)->intervalMs = std::max(intervalMs, 0);
  }
  apartment_.rescheduleTimer(id_);
}

MessageTimer::~MessageTimer() { apartment_.removeTimer(id_); }

int MessageTimer::Interval() const {
  std::lock_guard lock(apartment_.mutex_);
  return apartment_.timers_.at(id_)->intervalMs;
}

void MessageTimer::SetInterval(int intervalMs) {
  {
    std::lock_guard lock(apartment_.mutex_);
    int& current = apartment_.timers_.at(id_)->intervalMs;
    // An unchanged interval returns early, so its countdown is not restarted.
    if (current == std::max(intervalMs, 0)) return;
    current = std::max(intervalMs, 0);
  }
  apartment_.rescheduleTimer(id_);
}

bool MessageTimer::Enabled() const {
  std::lock_guard lock(apartment_.mutex_);
  return apartment_.timers_.at(id_)->enabled;
}

void MessageTimer::SetEnabled(bool enabled) {
  {
    std::lock_guard lock(apartment_.mutex_);
    bool& current = apartment_.timers_.at(id_)->enabled;
    // Unchanged state returns early; any change restarts the countdown.
    if (current == enabled) return;
    current = enabled;
  }
  apartment_.rescheduleTimer(id_);
}

}  // namespace vorkii::platform

// The apartment: the driver's one event loop, on which automation calls, page
// events and message timers run one at a time.
//
// Invariants (each has a test):
//  - post() may be called from any thread; tasks run on the apartment thread
//    in the order they were posted, never on the posting thread.
//  - invoke() from another thread runs the task on the apartment and returns
//    its result or rethrows its exception; from the apartment thread it runs
//    the task directly. Once the apartment has quit, invoke() throws
//    ApartmentStopped instead of waiting for ever.
//  - processPending() runs what was queued when it was called and the due
//    timer ticks; a task may call it again (a wait that pumps messages).
//  - Timer ids are unique; a timer handler may stop or destroy any timer, its
//    own included; a timer never re-enters its own handler: a tick that falls
//    due while the handler still runs is dropped.
//  - An error that escapes a posted task or a timer handler goes to the
//    unhandled-error handler and the loop goes on (an event handler's error
//    never ends the program, nor a wait that pumps messages); only
//    ApartmentStopped goes on up, to end nested waits and run().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/clock.h"

namespace vorkii::platform {

class ApartmentStopped : public std::runtime_error {
 public:
  ApartmentStopped() : std::runtime_error("the driver is stopping") {}
};

class MessageTimer;

class Apartment {
 public:
  using Task = std::function<void()>;

  // The apartment belongs to the constructing thread until run() is called
  // from another one.
  Apartment();
  ~Apartment();
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

  // Runs tasks and timer ticks on the calling thread until quit().
  void run();
  // Makes run() return; tasks still queued are dropped and their invokers
  // get ApartmentStopped. Any thread.
  void quit();
  bool stopped() const;
  // True when quit() has been asked while run() still runs: a wait nested in
  // a task must end then, so that run() can return (LogWait raises
  // ApartmentStopped). Any thread.
  bool stopping() const;

  // Queues a task; false when the apartment has quit. Any thread.
  bool post(Task task);

  // Runs f on the apartment and returns its result (or rethrows).
  template <class F>
  auto invoke(F&& f) -> std::invoke_result_t<F&>;

  // Runs the tasks queued at the time of the call and the due timer ticks.
  // Apartment thread only; may be re-entered from a task.
  void processPending();

  bool isApartmentThread() const;

  // Where the errors that escape tasks and timer handlers go (default:
  // standard error). Set before run().
  void setUnhandledError(std::function<void(const std::string& what)> handler);
  // Runs after every task and timer tick (the driver publishes its state
  // there). Apartment thread.
  void setAfterTask(std::function<void()> hook);

  // The apartment whose thread is the calling thread, or nullptr.
  static Apartment* current();

 private:
  friend class MessageTimer;
  struct TimerSlot;

  std::uint64_t addTimer(MessageTimer* owner);
  void removeTimer(std::uint64_t id);
  void rescheduleTimer(std::uint64_t id);
  bool runOneTask();
  void runDueTimers();
  // Runs an event handler; its escaping error goes to unhandled_.
  void dispatch(const std::function<void()>& handler);
  // How long the loop may sleep: until the next timer tick, or unbounded
  // (nullopt) when no timer is enabled.
  std::optional<Clock::Nanos> waitBound();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  std::map<std::uint64_t, std::shared_ptr<TimerSlot>> timers_;
  std::uint64_t nextTimerId_ = 1;
  std::thread::id owner_;
  std::function<void(const std::string&)> unhandled_;
  std::function<void()> afterTask_;
  bool quit_ = false;
  bool running_ = false;  // inside run()
  bool timersChanged_ = false;  // a timer was started or changed: the wait is recomputed
};

// The toolkit's message timer: while Enabled with an Interval above 0, OnTimer
// runs on the apartment every Interval milliseconds. Any change of Interval or
// Enabled restarts the period.
class MessageTimer {
 public:
  explicit MessageTimer(Apartment& apartment, int intervalMs = 1000);
  ~MessageTimer();
  MessageTimer(const MessageTimer&) = delete;
  MessageTimer& operator=(const MessageTimer&) = delete;

  int Interval() const;
  void SetInterval(int intervalMs);
  bool Enabled() const;
  void SetEnabled(bool enabled);
  std::uint64_t id() const { return id_; }

  std::function<void()> OnTimer;

 private:
  friend class Apartment;
  Apartment& apartment_;
  std::uint64_t id_;
};

template <class F>
auto Apartment::invoke(F&& f) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (isApartmentThread()) return f();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
  std::future<R> result = task->get_future();
  // Only the queue owns the task: dropped at quit, it breaks the promise and
  // the wait below ends.
  if (!post([task = std::move(task)] { (*task)(); })) throw ApartmentStopped();
  try {
    return result.get();
  } catch (const std::future_error& e) {
    if (e.code() == std::future_errc::broken_promise) throw ApartmentStopped();
    throw;
  }
}

}  // namespace vorkii::platform

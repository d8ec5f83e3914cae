#include "platform/apartment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vorkii::platform {
namespace {

using namespace std::chrono_literals;

// Runs an apartment on a thread of its own for the length of a test.
class RunningApartment {
 public:
  RunningApartment() : thread_([this] { apartment.run(); }) {
    // The apartment belongs to this thread until run() takes it over.
    for (int i = 0; i < 5000 && apartment.isApartmentThread(); ++i) platform::PauseThread(std::chrono::milliseconds{1});
    apartment.invoke([] {});
  }
  ~RunningApartment() {
    apartment.quit();
    thread_.join();
  }
  Apartment apartment;

 private:
  std::thread thread_;
};

TEST(Apartment, TasksPostedFromOtherThreadsRunOnTheApartmentInOrder) {
  RunningApartment r;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i)
      r.apartment.post([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
  });
  poster.join();
  const auto apartmentThread = r.apartment.invoke([] { return std::this_thread::get_id(); });
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  for (auto id : threads) EXPECT_EQ(id, apartmentThread);
  EXPECT_NE(apartmentThread, std::this_thread::get_id());
  EXPECT_FALSE(r.apartment.isApartmentThread());
  EXPECT_TRUE(r.apartment.invoke([&] { return r.apartment.isApartmentThread(); }));
  EXPECT_EQ(r.apartment.invoke([] { return Apartment::current(); }), &r.apartment);
}

TEST(Apartment, InvokeReturnsTheResultAndCarriesExceptionsBack) {
  RunningApartment r;
  EXPECT_EQ(r.apartment.invoke([] { return std::string("ra=12.5"); }), "ra=12.5");
  try {
    r.apartment.invoke([]() -> int { throw std::invalid_argument("Telescope is parked"); });
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Telescope is parked");
  }
  // Still serving after a failed call.
  EXPECT_EQ(r.apartment.invoke([] { return 7; }), 7);
}

TEST(Apartment, InvokeOnTheApartmentThreadRunsDirectly) {
  Apartment a;  // owned by this thread, never run
  EXPECT_TRUE(a.isApartmentThread());
  EXPECT_EQ(a.invoke([] { return 3; }), 3);
}

TEST(Apartment, InvokeAfterQuitOrDroppedAtQuitThrowsApartmentStopped) {
  auto r = std::make_unique<RunningApartment>();
  std::atomic<bool> release{false};
  std::atomic<bool> blocking{false};
  r->apartment.post([&] {
    blocking = true;
    while (!release) std::this_thread::yield();
  });
  while (!blocking) std::this_thread::yield();
  // Queued behind the blocking task and dropped at quit, or refused if it
  // comes after: either way the caller is told, and never waits for ever.
  std::thread caller([&] { EXPECT_THROW(r->apartment.invoke([] { return 1; }), ApartmentStopped); });
  r->apartment.quit();
  release = true;
  caller.join();
  EXPECT_THROW(r->apartment.invoke([] { return 1; }), ApartmentStopped);
  EXPECT_FALSE(r->apartment.post([] {}));
  r.reset();
}

TEST(Apartment, ProcessPendingIsReentrantAndRunsOnlyWhatWasQueued) {
  Apartment a;
  std::vector<std::string> trace;
  a.post([&] {
    trace.push_back("wait begins");
    a.processPending();  // a wait that pumps: the next task runs inside it
    trace.push_back("wait ends");
  });
  a.post([&] { trace.push_back("call during wait"); });
  a.processPending();
  EXPECT_EQ(trace, (std::vector<std::string>{"wait begins", "call during wait", "wait ends"}));

  // A task that queues itself again does not keep one call going for ever.
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    a.post(again);
  };
  a.post(again);
  a.processPending();
  EXPECT_EQ(runs, 1);
  a.processPending();
  EXPECT_EQ(runs, 2);
}

// An event handler's error is reported and the loop goes on, also inside a
// wait that pumps messages; only a stop goes on up.
TEST(Apartment, AnErrorEscapingAHandlerIsReportedAndTheLoopGoesOn) {
  FakeClock fake;
  ScopedClock scoped(fake);
  Apartment a;
  std::vector<std::string> reported;
  a.setUnhandledError([&](const std::string& what) { reported.push_back(what); });
  MessageTimer timer(a, 1000);
  int ticks = 0;
  timer.OnTimer = [&] {
    ++ticks;
    throw std::runtime_error("reading failed");
  };
  std::vector<std::string> trace;
  a.post([] { throw std::runtime_error("task failed"); });
  a.post([&] {
    fake.advance(1000ms);
    a.processPending();  // the failing tick runs inside this wait
    trace.push_back("wait ends");
  });
  a.processPending();
  EXPECT_EQ(trace, std::vector<std::string>{"wait ends"});
  fake.advance(1000ms);
  a.processPending();
  EXPECT_EQ(ticks, 2);  // the timer keeps ticking
  EXPECT_EQ(reported, (std::vector<std::string>{"task failed", "reading failed", "reading failed"}));

  a.post([] { throw ApartmentStopped(); });
  EXPECT_THROW(a.processPending(), ApartmentStopped);
}

TEST(MessageTimer, TicksEveryIntervalOnlyWhileEnabledAndRestartsOnChange) {
  FakeClock fake;
  ScopedClock scoped(fake);
  Apartment a;
  MessageTimer timer(a, 1000);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  fake.advance(999ms);
  a.processPending();
  EXPECT_EQ(ticks, 0);
  fake.advance(1ms);
  a.processPending();
  EXPECT_EQ(ticks, 1);
  fake.advance(1000ms);
  a.processPending();
  EXPECT_EQ(ticks, 2);

  timer.SetEnabled(false);
  fake.advance(5000ms);
  a.processPending();
  EXPECT_EQ(ticks, 2);

  fake.advance(300ms);
  timer.SetEnabled(true);  // the period starts again here
  fake.advance(900ms);
  a.processPending();
  EXPECT_EQ(ticks, 2);
  timer.SetInterval(200);  // and again
  fake.advance(199ms);
  a.processPending();
  EXPECT_EQ(ticks, 2);
  fake.advance(1ms);
  a.processPending();
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(timer.Interval(), 200);

  timer.SetInterval(0);  // an interval of 0 never ticks
  fake.advance(10s);
  a.processPending();
  EXPECT_EQ(ticks, 3);
}

TEST(MessageTimer, NeverReentersItsOwnHandlerWhileItWaits) {
  FakeClock fake;
  ScopedClock scoped(fake);
  Apartment a;
  MessageTimer slow(a, 1000);
  MessageTimer other(a, 1000);
  int entries = 0, depth = 0, maxDepth = 0, otherTicks = 0;
  other.OnTimer = [&] { ++otherTicks; };
  slow.OnTimer = [&] {
    ++entries;
    maxDepth = std::max(maxDepth, ++depth);
    if (entries == 1) {
      // A wait for a slow axis: pumps messages for 5 s of clock time.
      for (int i = 0; i < 250; ++i) {
        fake.advance(20ms);
        a.processPending();
      }
    }
    --depth;
  };
  fake.advance(1000ms);
  a.processPending();
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(maxDepth, 1);
  EXPECT_GE(otherTicks, 5);  // other timers keep ticking during the wait
  // The ticks missed during the wait are dropped, not delivered in a burst.
  a.processPending();
  EXPECT_EQ(entries, 1);
  fake.advance(1000ms);
  a.processPending();
  EXPECT_EQ(entries, 2);
}

TEST(MessageTimer, AHandlerMayStopOrDestroyItsOwnTimerAndIdsAreUnique) {
  FakeClock fake;
  ScopedClock scoped(fake);
  Apartment a;
  auto first = std::make_unique<MessageTimer>(a, 100);
  auto second = std::make_unique<MessageTimer>(a, 100);
  EXPECT_NE(first->id(), second->id());
  int firstTicks = 0, secondTicks = 0;
  first->OnTimer = [&] {
    ++firstTicks;
    first.reset();  // destroys itself from its own handler
  };
  second->OnTimer = [&] {
    ++secondTicks;
    second->SetEnabled(false);
  };
  for (int i = 0; i < 5; ++i) {
    fake.advance(100ms);
    a.processPending();
  }
  EXPECT_EQ(firstTicks, 1);
  EXPECT_EQ(secondTicks, 1);
  EXPECT_EQ(first, nullptr);
  const auto third = std::make_unique<MessageTimer>(a, 100);
  EXPECT_NE(third->id(), second->id());
}

TEST(MessageTimer, TicksReachARunningApartment) {
  RunningApartment r;
  std::atomic<int> ticks{0};
  auto timer = r.apartment.invoke([&] {
    auto t = std::make_shared<MessageTimer>(r.apartment, 5);
    t->OnTimer = [&] { ++ticks; };
    return t;
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (ticks < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_GE(ticks, 3);
  r.apartment.invoke([&] { timer.reset(); });
}

}  // namespace
}  // namespace vorkii::platform

namespace vorkii::platform {
namespace {

// With no timer enabled the loop sleeps without a bound; a timer started
// from another thread must still wake it.
TEST(Apartment, ATimerStartedFromAnotherThreadWakesAnIdleLoop) {
  RunningApartment r;
  std::atomic<int> ticks{0};
  auto timer = r.apartment.invoke([&] {
    auto t = std::make_unique<MessageTimer>(r.apartment, 20);
    t->SetEnabled(false);
    t->OnTimer = [&] { ++ticks; };
    return t;
  });
  platform::PauseThread(std::chrono::milliseconds{50});  // the loop is asleep now
  timer->SetEnabled(true);                                // from this thread
  for (int i = 0; i < 5000 && ticks == 0; ++i) platform::PauseThread(std::chrono::milliseconds{1});
  EXPECT_GT(ticks.load(), 0);
  r.apartment.invoke([&] { timer.reset(); });
}

}  // namespace
}  // namespace vorkii::platform

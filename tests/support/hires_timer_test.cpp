/*
 * Checks THiResTimer against the fixture's FakeClock, which ScopedClock makes the current clock,
 * so intervals pass only through fake.advance. Short real pauses give the worker thread time to
 * react before the atomic tick count is checked or polled with Eventually. The tests cover the
 * first tick landing exactly one interval after enabling, ticks running on a thread other than the
 * test's, a changed interval restarting the period, no start without a handler, a handler
 * disabling its own timer, and destruction stopping the worker.
 */
#include "support/hires_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace vorkii::support {
namespace {

using namespace std::chrono_literals;

// Waits in real time (at most 5 s) until `pred` holds.
template <class P>
bool Eventually(P pred) {
  // 1000 rounds of 5 ms give the 5 s ceiling. The final pred call reports the state even when the
  // loop ran out.
  for (int i = 0; i < 1000 && !pred(); ++i) platform::PauseThread(5ms);
  return pred();
}

class HiResTimerTest : public ::testing::Test {
 protected:
  platform::FakeClock fake;
  // Members are destroyed in reverse order, so the clock override is removed before the FakeClock
  // it refers to goes away.
  platform::ScopedClock scoped{fake};
  std::atomic<int> ticks{0};
  // Both ticks and tickThread are atomics because the handler writes them from the worker while
  // the test thread reads them.
  std::atomic<std::thread::id> tickThread{};
};

TEST_F(HiResTimerTest, TicksOnItsWorkerOneIntervalAfterTheStart) {
  THiResTimer t;
  t.SetInterval(150);
  t.SetOnTimer([&] {
    ++ticks;
    tickThread = std::this_thread::get_id();
  });
  t.SetEnabled(true);
  fake.advance(149ms);
  // At 149 ms the timer must not fire. The real pause gives a wrongly firing worker the chance to
  // do so before the count is checked.
  platform::PauseThread(30ms);
  EXPECT_EQ(ticks, 0);
  fake.advance(1ms);
  ASSERT_TRUE(Eventually([&] { return ticks == 1; }));
  fake.advance(150ms);
  ASSERT_TRUE(Eventually([&] { return ticks == 2; }));
  EXPECT_NE(tickThread.load(), std::this_thread::get_id());
  // The same interval again restarts nothing; a new one restarts the period.
  t.SetInterval(150);
  fake.advance(150ms);
  ASSERT_TRUE(Eventually([&] { return ticks == 3; }));
  t.SetInterval(100);
  fake.advance(99ms);
  platform::PauseThread(30ms);
  EXPECT_EQ(ticks, 3);
  fake.advance(1ms);
  ASSERT_TRUE(Eventually([&] { return ticks == 4; }));
}

TEST_F(HiResTimerTest, NoHandlerNoStartAndAHandlerMayStopItsOwnTimer) {
  THiResTimer t;
  t.SetInterval(10);
  t.SetEnabled(true);  // no handler: nothing starts
  t.SetOnTimer([&] { ++ticks; });
  fake.advance(50ms);
  platform::PauseThread(30ms);
  EXPECT_EQ(ticks, 0);  // nor does setting the handler afterwards

  THiResTimer once;
  once.SetInterval(20);
  once.SetOnTimer([&] {
    ++ticks;
    once.SetEnabled(false);
  });
  once.SetEnabled(true);
  for (int i = 0; i < 5; ++i) {
    fake.advance(20ms);
    platform::PauseThread(10ms);
  }
  ASSERT_TRUE(Eventually([&] { return ticks >= 1; }));
  platform::PauseThread(30ms);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(once.Enabled());
}

TEST_F(HiResTimerTest, DestroyingARunningTimerStopsItsWorker) {
  {
    THiResTimer t;
    t.SetInterval(5);
    t.SetOnTimer([&] { ++ticks; });
    t.SetEnabled(true);
    fake.advance(5ms);
    ASSERT_TRUE(Eventually([&] { return ticks >= 1; }));
  }
  const int after = ticks;
  fake.advance(100ms);
  platform::PauseThread(30ms);
  EXPECT_EQ(ticks, after);
}

}  // namespace
}  // namespace vorkii::support

/*
 * Puts a manual clock under the time calls so that elapsed time is exact: advancing it, or
 * sleeping on the installing thread, must move both timers, reach registered listeners and wake
 * sleepers on other threads, while timer periods are counted apart from it.
 */
#include "win32/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "win32/time_api.h"

namespace {

struct recording_listener_c : clock_listener_c {
  void OnClockAdvanced(uint64_t _now_ns) override {
    last = _now_ns;
    ++calls;
  }
  uint64_t last = 0;
  int calls = 0;
};

}  // namespace

TEST(Clock, ManualClockDrivesTheTimeCallsAndItsListeners) {
  manual_clock_c clock;
  recording_listener_c listener;
  win32_clock::AddListener(&listener);
  const DWORD start = timeGetTime();
  LARGE_INTEGER before, after, frequency;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  QueryPerformanceCounter(&before);
  clock.Advance(25);
  Sleep(10);  // on the installing thread a sleep advances the clock
  QueryPerformanceCounter(&after);
  EXPECT_EQ(timeGetTime() - start, 35u);
  // 35 ms in counter ticks: the frequency is in ticks per second, and multiplying before dividing
  // by 1000 keeps the precision.
  EXPECT_EQ(after.QuadPart - before.QuadPart, 35 * frequency.QuadPart / 1000);
  EXPECT_EQ(listener.calls, 2);
  EXPECT_EQ(listener.last, clock.Now());
  // Taken off before it goes out of scope; the advance that follows must leave its count at 2.
  win32_clock::RemoveListener(&listener);
  clock.Advance(1);
  EXPECT_EQ(listener.calls, 2);
}

TEST(Clock, SleepersOnOtherThreadsWakeWhenTheClockReachesTheirTime) {
  manual_clock_c clock;
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    Sleep(100);
    woke = true;
  });
  // The sleeper starts its wait at some moment after this one, so it cannot wake before 100 ms from here.
  const uint64_t start = clock.Now();
  // Real time is given up after each 10 ms step so that the sleeper can run; one that starts late
  // just takes more rounds.
  while (!woke) {
    clock.Advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sleeper.join();
  EXPECT_GE(clock.Now() - start, 100000000u);
}

TEST(Clock, PeriodsAreCountedAndAnUnbalancedEndIsRefused) {
  EXPECT_EQ(timeEndPeriod(3), TIMERR_NOCANDO);
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
  EXPECT_EQ(timeBeginPeriod(3), TIMERR_NOERROR);
  EXPECT_EQ(win32_time_seam::OpenTimerPeriods(3), 1);
  EXPECT_EQ(timeEndPeriod(3), TIMERR_NOERROR);
  EXPECT_EQ(win32_time_seam::OpenTimerPeriods(3), 0);
}

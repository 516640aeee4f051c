/*
 * Drives the timers with a manual clock, so that elapsed time is exact and no test sleeps. One
 * case follows game time through pauses; the other switches the performance counter off and on to
 * check both time sources.
 */
#include "core/timer.h"

#include <gtest/gtest.h>

#include "win32/clock.h"
#include "win32/time_api.h"

TEST(Timer, GameTimerStartsPausedAndPausesKeepTheGameTime) {
  manual_clock_c clock;
  game_timer_c timer(true);
  clock.Advance(1500);
  EXPECT_EQ(timer.GetTime(), 0.0);
  EXPECT_EQ(timer.SetPaused(false), 0.0);
  clock.Advance(250);
  EXPECT_NEAR(timer.GetTime(), 0.25, 1e-9);

  EXPECT_NEAR(timer.SetPaused(true), 0.25, 1e-9);
  EXPECT_NEAR(timer.SetPaused(true), 0.25, 1e-9);  // no change: the game time
  clock.Advance(2000);
  EXPECT_NEAR(timer.GetTime(), 0.25, 1e-9);
  EXPECT_NEAR(timer.SetPaused(false), 0.25, 1e-9);
  // Raw time is now 4.25 s, of which 1.5 + 2 s were paused, leaving 0.75.
  clock.Advance(500);
  EXPECT_NEAR(timer.GetTime(), 0.75, 1e-9);
}

TEST(Timer, WithoutAPerformanceCounterTheMillisecondClockRunsInsideAOneMillisecondPeriod) {
  manual_clock_c clock;
  // Must precede the timer, which picks its time source once, in its constructor.
  win32_time_seam::SetPerformanceCounterAvailable(false);
  {
    timer_c timer;
    EXPECT_EQ(win32_time_seam::OpenTimerPeriods(1), 1);
    clock.AdvanceNanoseconds(1999999);  // the millisecond clock sees only whole milliseconds
    EXPECT_DOUBLE_EQ(timer.GetTime(), 0.001);
    clock.Advance(40);
    EXPECT_DOUBLE_EQ(timer.GetTime(), 0.041);
  }
  // The inner scope has destroyed the timer, which closed its period.
  EXPECT_EQ(win32_time_seam::OpenTimerPeriods(1), 0);
  win32_time_seam::SetPerformanceCounterAvailable(true);
  timer_c timer;
  EXPECT_EQ(win32_time_seam::OpenTimerPeriods(1), 0);
  clock.AdvanceNanoseconds(1500);
  EXPECT_NEAR(timer.GetTime(), 1.5e-6, 1e-12);
}

/*
 * Both clocks subtract a start reading from a raw count. The game clock also subtracts finished
 * pauses, and while paused it reads a frozen time instead of the running one.
 */
#include "core/timer.h"

#include "win32/time_api.h"

timer_c::timer_c() {
  LARGE_INTEGER frequency;
  if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) {
    uses_performance_counter_ = true;
    frequency_ = static_cast<double>(frequency.QuadPart);
  } else {
    // frequency_ keeps its default of 1000 counts per second; the destructor ends this period.
    timeBeginPeriod(1);
  }
  // Must follow the choice of source, which Count depends on.
  start_count_ = Count();
}

timer_c::~timer_c() {
  if (!uses_performance_counter_) timeEndPeriod(1);
}

int64_t timer_c::Count() const {
  if (!uses_performance_counter_) return static_cast<int64_t>(timeGetTime());
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return count.QuadPart;
}

double timer_c::GetTime() const { return static_cast<double>(Count() - start_count_) / frequency_; }

game_timer_c::game_timer_c(bool _start_paused) : offset_(timer_c::GetTime()), paused_(_start_paused) {
  // Equal values make the game time exactly 0 until the first resume.
  if (paused_) pause_time_ = offset_;
}

double game_timer_c::GetTime() const { return (paused_ ? pause_time_ : timer_c::GetTime()) - offset_ - paused_total_; }

double game_timer_c::SetPaused(bool _paused) {
  if (_paused == paused_) return GetTime();
  if (_paused) {
    paused_ = true;
    pause_time_ = timer_c::GetTime();
    return pause_time_ - offset_ - paused_total_;
  }
  const double result = pause_time_ - offset_ - paused_total_;
  // Paused at 2 s and resumed at 5 s adds 3 s.
  paused_total_ = timer_c::GetTime() - pause_time_ + paused_total_;
  paused_ = false;
  return result;
}

// Seconds since construction from the performance counter, or from the millisecond clock with a 1 ms timer
// period where the machine has no counter; game_timer_c adds pausing.
#pragma once

#include <cstdint>

class timer_c {
 public:
  timer_c();
  ~timer_c();
  timer_c(const timer_c&) = delete;
  timer_c& operator=(const timer_c&) = delete;

  // (current count - start count) / frequency.
  double GetTime() const;

 private:
  int64_t Count() const;

  int64_t start_count_ = 0;
  double frequency_ = 1000.0;
  bool uses_performance_counter_ = false;
};

// The game clock: the timer's reading less its reading at construction and the time spent paused; it starts at
// 0 and stands still while paused.
class game_timer_c : public timer_c {
 public:
  explicit game_timer_c(bool _start_paused);

  double GetTime() const;
  // Returns the game time at the moment of the call.
  double SetPaused(bool _paused);
  bool IsPaused() const { return paused_; }

 private:
  double offset_;
  bool paused_;
  double pause_time_ = 0.0;
  double paused_total_ = 0.0;
};

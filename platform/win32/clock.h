// The clock behind every time call: the monotonic real clock, or, while a manual_clock_c lives, a clock that
// moves only when a test advances it. Listeners (the sound mixer) run on every advance of the manual clock, so
// that what they produce follows its time exactly.
#pragma once

#include <cstdint>

class clock_listener_c {
 public:
  // Called on the advancing thread, after the time moved to _now_ns and before sleepers wake.
  virtual void OnClockAdvanced(uint64_t _now_ns) = 0;

 protected:
  ~clock_listener_c() = default;
};

namespace win32_clock {
uint64_t NowNanoseconds();
bool IsManual();
// A sleep on the clock. Manual clock: on the thread that installed it, the clock advances by the time; on any
// other thread the caller waits until the clock has been advanced that far (or the manual clock goes away).
void SleepMilliseconds(uint32_t _milliseconds);
void AddListener(clock_listener_c* _listener);
// After this returns the listener is not running and will not be called again.
void RemoveListener(clock_listener_c* _listener);
}  // namespace win32_clock

// Installs the manual clock for its lifetime (one at a time); it starts at 1 s.
class manual_clock_c {
 public:
  manual_clock_c();
  ~manual_clock_c();
  manual_clock_c(const manual_clock_c&) = delete;
  manual_clock_c& operator=(const manual_clock_c&) = delete;

  // Moves from one sleeper's wake-up time to the next up to the end, calling the listeners at each; returns when
  // every thread of CreateThread has parked again (asleep, suspended or ended).
  void Advance(uint32_t _milliseconds) { AdvanceNanoseconds(uint64_t(_milliseconds) * 1000000u); }
  void AdvanceNanoseconds(uint64_t _nanoseconds);
  uint64_t Now() const;
};

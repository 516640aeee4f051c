/*
 * Answers the Windows time calls from the nanosecond count of win32_clock, scaled where
 * milliseconds are wanted, and keeps a mutex-guarded count of the timer periods in force. The
 * periods are bookkeeping alone: beginning one just raises its count.
 */
#include "win32/time_api.h"

#include <atomic>
#include <map>
#include <mutex>

#include "win32/clock.h"

namespace {

std::atomic<bool> g_counter_available{true};

struct periods_t {
  std::mutex mutex;
  std::map<UINT, int> open;
};

periods_t& Periods() {
  static periods_t periods;
  return periods;
}

}  // namespace

BOOL QueryPerformanceFrequency(LARGE_INTEGER* _frequency) {
  if (!_frequency) return FALSE;
  const bool available = g_counter_available.load();
  // One count is one nanosecond, so a second holds 1000000000 of them.
  _frequency->QuadPart = available ? 1000000000 : 0;
  return available ? TRUE : FALSE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* _count) {
  if (!_count) return FALSE;
  _count->QuadPart = static_cast<LONGLONG>(win32_clock::NowNanoseconds());
  return TRUE;
}

// The cast keeps the low 32 bits: 4294967301 ms reads as 5.
DWORD timeGetTime() { return static_cast<DWORD>(win32_clock::NowNanoseconds() / 1000000u); }

MMRESULT timeBeginPeriod(UINT _period) {
  if (_period < 1) return TIMERR_NOCANDO;
  periods_t& p = Periods();
  std::lock_guard<std::mutex> lock(p.mutex);
  ++p.open[_period];
  return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT _period) {
  periods_t& p = Periods();
  std::lock_guard<std::mutex> lock(p.mutex);
  auto found = p.open.find(_period);
  // An ended period stays in the map with count 0, so both cases mean there is nothing to end.
  if (found == p.open.end() || found->second == 0) return TIMERR_NOCANDO;
  --found->second;
  return TIMERR_NOERROR;
}

void Sleep(DWORD _milliseconds) { win32_clock::SleepMilliseconds(_milliseconds); }

namespace win32_time_seam {

void SetPerformanceCounterAvailable(bool _available) { g_counter_available = _available; }

int OpenTimerPeriods(UINT _period) {
  periods_t& p = Periods();
  std::lock_guard<std::mutex> lock(p.mutex);
  auto found = p.open.find(_period);
  return found == p.open.end() ? 0 : found->second;
}

}  // namespace win32_time_seam

// The Windows time calls: the performance counter, the millisecond clock with its timer periods, and Sleep. All
// read the one shared clock of clock.h, so a test that installs a manual clock steers every one of them.
#pragma once

#include "win32/windows_types.h"

using MMRESULT = UINT;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;

// Counts of the clock in nanoseconds; false (and 0) while the counter is switched off by the test seam.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* _frequency);
BOOL QueryPerformanceCounter(LARGE_INTEGER* _count);
// Milliseconds of the clock, wrapping at 2^32.
DWORD timeGetTime();
// Periods of 1 ms or more are accepted and counted; timeEndPeriod of a period that was not begun is refused.
MMRESULT timeBeginPeriod(UINT _period);
MMRESULT timeEndPeriod(UINT _period);
void Sleep(DWORD _milliseconds);

namespace win32_time_seam {
// Makes QueryPerformanceFrequency report no counter, as on machines without one.
void SetPerformanceCounterAvailable(bool _available);
// Periods begun and not yet ended.
int OpenTimerPeriods(UINT _period);
}  // namespace win32_time_seam

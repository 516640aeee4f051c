/*
 * Checks threads, events, critical sections and COM class creation as the Win32 layer provides
 * them. The thread tests drive a worker that sleeps in a loop, partly on a manual clock that moves
 * when the test advances it, which makes the wake-up times exact. The seams that force failures
 * are process-wide switches, so a test turns them off again before it ends.
 */
#include "win32/thread_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "win32/clock.h"
#include "win32/com_api.h"
#include "win32/time_api.h"

namespace {

// running is atomic because the test clears it while the worker is alive. ticks has no lock: the
// test reads it after Advance has returned, and relies on Advance waiting for the worker.
struct worker_t {
  std::atomic<bool> running{true};
  std::vector<uint64_t> ticks;  // clock times at which the worker ran
};

DWORD Loop(void* _parameter) {
  auto* w = static_cast<worker_t*>(_parameter);
  // The flag is tested before the sleep, so a worker woken by a stop still records one more tick,
  // and one started with running false returns without sleeping.
  while (w->running) {
    Sleep(62);
    w->ticks.push_back(win32_clock::NowNanoseconds() / 1000000u);
  }
  return 0;
}

}  // namespace

TEST(Threads, OnTheManualClockAWorkerRunsAtExactTimesAndAdvanceWaitsForIt) {
  manual_clock_c clock;
  worker_t w;
  HANDLE thread = CreateThread(nullptr, 0x10000, &Loop, &w, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST));
  clock.Advance(200);
  EXPECT_TRUE(w.ticks.empty());  // created suspended
  // Resume and suspend return the count from before the call: 1 for a thread created suspended, 0
  // for a running one.
  EXPECT_EQ(ResumeThread(thread), 1u);
  clock.Advance(200);  // 1200 ms now; the worker went to sleep at 1200 - 200 at the latest
  const std::vector<uint64_t> first = w.ticks;
  // 200 ms hold three sleeps of 62 ms, ending after 62, 124 and 186; a fourth would need 248.
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[1] - first[0], 62u);
  EXPECT_EQ(first[2] - first[1], 62u);
  EXPECT_EQ(SuspendThread(thread), 0u);
  clock.Advance(500);
  EXPECT_EQ(w.ticks.size(), 3u);  // the sleep under way ends at the gate
  ResumeThread(thread);
  clock.Advance(62);  // runs once at once, once 62 ms later
  ASSERT_EQ(w.ticks.size(), 5u);
  EXPECT_EQ(w.ticks[4] - w.ticks[3], 62u);
  // Stopping a sleeping thread does not wait for the manual clock.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  w.running = false;
  // The clock is not advanced again, so this wait would hang if ending the thread depended on the
  // sleep running out.
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_EQ(win32_thread_seam::LiveThreads(), 0);
}

TEST(Threads, ASuspendedThreadThatIsWaitedForEnds) {
  worker_t w;
  w.running = false;
  HANDLE thread = CreateThread(nullptr, 0, &Loop, &w, CREATE_SUSPENDED, nullptr);
  // Nothing resumes the thread, so the wait itself has to let it run to its end.
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
  win32_thread_seam::SetThreadCreationFails(true);
  EXPECT_EQ(CreateThread(nullptr, 0, &Loop, &w, 0, nullptr), nullptr);
  win32_thread_seam::SetThreadCreationFails(false);
}

TEST(Threads, AutoResetEventsResetWhenTestedAndManualOnesStay) {
  HANDLE automatic = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
  SetEvent(automatic);
  // A successful wait consumes the signal of an auto-reset event, so the second wait times out.
  // The manual one stays set until ResetEvent.
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, INFINITE), WAIT_OBJECT_0);
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 1), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  CloseHandle(automatic);
  CloseHandle(manual);
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);  // re-entered on one thread, as the refill does
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);
  DeleteCriticalSection(&section);
}

namespace {
constexpr GUID k_class = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
int g_made = 0;
// Hands out the address of g_made as a recognisable object. It is no COM object, so nothing may be
// called through it.
HRESULT Make(const GUID&, void** _object) {
  ++g_made;
  *_object = &g_made;
  return S_OK;
}
}  // namespace

TEST(Com, RegisteredClassesAreServedAndNoLibraryLoads) {
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(k_class, nullptr, CLSCTX_INPROC_SERVER, k_class, &object), CO_E_NOTINITIALIZED);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // Must come before RegisterComClass, as the same class is expected to be unknown here and served
  // afterwards.
  EXPECT_EQ(CoCreateInstance(k_class, nullptr, CLSCTX_INPROC_SERVER, k_class, &object), REGDB_E_CLASSNOTREG);
  RegisterComClass(k_class, &Make);
  EXPECT_EQ(CoCreateInstance(k_class, nullptr, CLSCTX_INPROC_SERVER, k_class, &object), S_OK);
  EXPECT_EQ(object, &g_made);
  win32_com_seam::SetCreateInstanceFails(true);
  EXPECT_TRUE(FAILED(CoCreateInstance(k_class, nullptr, CLSCTX_INPROC_SERVER, k_class, &object)));
  // object held &g_made from the call before, so a failed creation has to clear it.
  EXPECT_EQ(object, nullptr);
  win32_com_seam::SetCreateInstanceFails(false);
  CoUninitialize();
  EXPECT_EQ(win32_com_seam::OpenInitializations(), 0);
  EXPECT_EQ(LoadLibraryA("a3d.dll"), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "DllRegisterServer"), nullptr);
}

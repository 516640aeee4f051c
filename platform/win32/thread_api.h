// The Windows thread, event and critical-section calls. Threads are std::threads with the default stack (a
// worker that decodes Vorbis needs more than the 64 KiB asked for); suspension is a gate that a thread passes
// each time its Sleep ends; events are flags; critical sections are recursive mutexes, as on Windows.
#pragma once

#include <cstddef>
#include <mutex>

#include "win32/windows_types.h"

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD CREATE_SUSPENDED = 0x4;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_HIGHEST = 2;

using LPTHREAD_START_ROUTINE = DWORD (*)(void* _parameter);

// The stack size is not used. Null when no thread can be started.
HANDLE CreateThread(void* _attributes, size_t _stack_size, LPTHREAD_START_ROUTINE _start, void* _parameter,
                    DWORD _flags, DWORD* _thread_id);
// Both give the suspend count before the call, or 0xFFFFFFFF for a handle that is not a thread.
DWORD SuspendThread(HANDLE _thread);
DWORD ResumeThread(HANDLE _thread);
// Raising a priority needs privileges here, so it is accepted and does nothing.
BOOL SetThreadPriority(HANDLE _thread, int _priority);

HANDLE CreateEventA(void* _attributes, BOOL _manual_reset, BOOL _initial_state, const char* _name);
BOOL SetEvent(HANDLE _event);
BOOL ResetEvent(HANDLE _event);

// A thread: waits for its end (INFINITE) or tells whether it has ended (0); a thread that is waited for is let
// through its gate and its sleeps on the manual clock end at once. An event: a signalled auto-reset event is
// reset by the wait.
DWORD WaitForSingleObject(HANDLE _object, DWORD _milliseconds);
// A thread that still runs goes on without its handle.
BOOL CloseHandle(HANDLE _object);

struct CRITICAL_SECTION {
  std::recursive_mutex mutex;
};
inline void InitializeCriticalSection(CRITICAL_SECTION*) {}
inline void DeleteCriticalSection(CRITICAL_SECTION*) {}
inline void EnterCriticalSection(CRITICAL_SECTION* _section) { _section->mutex.lock(); }
inline void LeaveCriticalSection(CRITICAL_SECTION* _section) { _section->mutex.unlock(); }

namespace win32_thread_seam {
// The next thread creations fail while set.
void SetThreadCreationFails(bool _fails);
// Threads of CreateThread that have not ended.
int LiveThreads();
}  // namespace win32_thread_seam

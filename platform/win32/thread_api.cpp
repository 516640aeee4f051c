/*
 * Runs the Windows thread and event calls on std::thread and condition variables, with each handle
 * a heap-allocated handle_t that shares ownership of its object. CreateThread sets up a record
 * under the mutex of the shared clock; the new thread passes its gate before the start routine
 * runs and parks itself as ended afterwards. ResumeThread and WaitForSingleObject open that gate
 * through the same record, so they take the same mutex. Events do without the clock and use their
 * own flag, mutex and condition variable.
 */
#include "win32/thread_api.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

#include "win32/clock_local.h"

using namespace win32_clock_detail;

namespace {

std::atomic<bool> g_creation_fails{false};
std::atomic<int> g_live_threads{0};

// Polymorphic so that Thread and Event can tell by dynamic_cast what a handle refers to and give
// null for the wrong kind.
struct kernel_object_c {
  virtual ~kernel_object_c() = default;
};

struct thread_object_c final : kernel_object_c {
  thread_record_t record;
  // Serialises join and detach: of two waiters the second finds the thread no longer joinable and
  // returns.
  std::mutex join_mutex;
  std::thread thread;
};

struct event_object_c final : kernel_object_c {
  std::atomic<bool> signalled{false};
  bool manual_reset = false;
  std::mutex mutex;  // only for waits that block
  std::condition_variable set;
};

// A handle owns a reference; a running thread holds its own.
struct handle_t {
  std::shared_ptr<kernel_object_c> object;
};

kernel_object_c* Object(HANDLE _handle) { return _handle ? static_cast<handle_t*>(_handle)->object.get() : nullptr; }
thread_object_c* Thread(HANDLE _handle) { return dynamic_cast<thread_object_c*>(Object(_handle)); }
event_object_c* Event(HANDLE _handle) { return dynamic_cast<event_object_c*>(Object(_handle)); }

}  // namespace

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE _start, void* _parameter, DWORD _flags, DWORD* _thread_id) {
  if (!_start || g_creation_fails) return nullptr;
  auto object = std::make_shared<thread_object_c>();
  thread_record_t* record = &object->record;
  shared_clock_t& c = Shared();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    record->suspend_count = (_flags & CREATE_SUSPENDED) ? 1 : 0;
    record->state = k_thread_gated;
    if (!record->suspend_count) Unpark(c, record);
  }
  // Counted before the start, since the new thread may end and count itself down at once.
  ++g_live_threads;
  try {
    // The captured shared_ptr keeps the record alive when the handle is closed before the thread
    // ends.
    object->thread = std::thread([object, _start, _parameter] {
      thread_record_t* self = &object->record;
      CurrentThread() = self;
      shared_clock_t& shared = Shared();
      {
        std::unique_lock<std::mutex> lock(shared.mutex);
        PassGate(lock, self);
      }
      _start(_parameter);
      {
        std::lock_guard<std::mutex> lock(shared.mutex);
        Park(shared, self, k_thread_ended);
      }
      --g_live_threads;
    });
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(c.mutex);
    Park(c, record, k_thread_ended);
    --g_live_threads;
    return nullptr;
  }
  if (_thread_id) *_thread_id = 0;
  return new handle_t{object};
}

DWORD SuspendThread(HANDLE _thread) {
  thread_object_c* t = Thread(_thread);
  if (!t) return 0xFFFFFFFFu;
  std::lock_guard<std::mutex> lock(Shared().mutex);
  return DWORD(t->record.suspend_count++);
}

DWORD ResumeThread(HANDLE _thread) {
  thread_object_c* t = Thread(_thread);
  if (!t) return 0xFFFFFFFFu;
  shared_clock_t& c = Shared();
  std::lock_guard<std::mutex> lock(c.mutex);
  const int before = t->record.suspend_count;
  // A count of 2 gives back 2 and leaves the gate shut at 1; only the step from 1 to 0 opens it.
  if (before > 0 && --t->record.suspend_count == 0 && t->record.state == k_thread_gated) {
    Unpark(c, &t->record);
    c.changed.notify_all();
  }
  return DWORD(before);
}

BOOL SetThreadPriority(HANDLE _thread, int) { return Thread(_thread) ? TRUE : FALSE; }

HANDLE CreateEventA(void*, BOOL _manual_reset, BOOL _initial_state, const char*) {
  auto object = std::make_shared<event_object_c>();
  object->manual_reset = _manual_reset != FALSE;
  object->signalled = _initial_state != FALSE;
  return new handle_t{object};
}

BOOL SetEvent(HANDLE _event) {
  event_object_c* e = Event(_event);
  if (!e) return FALSE;
  {
    // Without the lock a waiter that has just found the flag clear, but does not block yet, would
    // miss the notification.
    std::lock_guard<std::mutex> lock(e->mutex);
    e->signalled = true;
  }
  e->set.notify_all();
  return TRUE;
}

BOOL ResetEvent(HANDLE _event) {
  event_object_c* e = Event(_event);
  if (!e) return FALSE;
  e->signalled = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE _object, DWORD _milliseconds) {
  if (event_object_c* e = Event(_object)) {
    // exchange reads and clears in one step, so of several waiters woken by one SetEvent a single
    // one takes an auto-reset event.
    auto take = [e] { return e->manual_reset ? e->signalled.load() : e->signalled.exchange(false); };
    if (take()) return WAIT_OBJECT_0;
    if (_milliseconds == 0) return WAIT_TIMEOUT;
    std::unique_lock<std::mutex> lock(e->mutex);
    if (_milliseconds == INFINITE) {
      e->set.wait(lock, take);
      return WAIT_OBJECT_0;
    }
    return e->set.wait_for(lock, std::chrono::milliseconds(_milliseconds), take) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }
  thread_object_c* t = Thread(_object);
  if (!t) return WAIT_FAILED;
  shared_clock_t& c = Shared();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (t->record.state == k_thread_ended) return WAIT_OBJECT_0;
    if (_milliseconds == 0) return WAIT_TIMEOUT;
    t->record.awaited = true;
    if (t->record.state != k_thread_running) Unpark(c, &t->record);
    c.changed.notify_all();
  }
  // Joined only after the clock's mutex is released, because the ending thread needs that mutex to
  // park itself.
  std::lock_guard<std::mutex> join(t->join_mutex);
  if (t->thread.joinable() && t->thread.get_id() != std::this_thread::get_id()) t->thread.join();
  return WAIT_OBJECT_0;
}

BOOL CloseHandle(HANDLE _object) {
  if (!_object) return FALSE;
  auto* handle = static_cast<handle_t*>(_object);
  if (thread_object_c* t = Thread(_object)) {
    // A std::thread destroyed while joinable ends the program, hence the detach. The guard's scope
    // closes before the handle is deleted, which may free this mutex with the object.
    std::lock_guard<std::mutex> join(t->join_mutex);
    if (t->thread.joinable()) t->thread.detach();
  }
  delete handle;
  return TRUE;
}

namespace win32_thread_seam {
void SetThreadCreationFails(bool _fails) { g_creation_fails = _fails; }
int LiveThreads() { return g_live_threads; }
}  // namespace win32_thread_seam

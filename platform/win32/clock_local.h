// The state the clock shares with the thread calls: the manual clock only steps on once every thread that the
// thread calls made has parked (asleep on the clock, held at its suspension gate, or ended), so what a worker
// does between two sleeps happens at one exact time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

class clock_listener_c;

namespace win32_clock_detail {

enum thread_state_e { k_thread_running, k_thread_sleeping, k_thread_gated, k_thread_ended };

// One thread made by CreateThread. Guarded by the clock's mutex.
struct thread_record_t {
  thread_state_e state = k_thread_gated;
  bool awaited = false;  // someone waits for its end: the manual clock holds back none of its sleeps
  int suspend_count = 0;
};

struct sleeper_t {
  uint64_t due;
  thread_record_t* thread;
  bool woken = false;
};

struct shared_clock_t {
  std::mutex mutex;  // guards everything below except the listener calls
  std::condition_variable changed;
  bool manual = false;
  uint64_t manual_now = 0;
  uint64_t generation = 0;  // changes with every install and removal of the manual clock
  std::thread::id owner;
  std::vector<clock_listener_c*> listeners;
  std::list<sleeper_t> sleepers;
  int running_threads = 0;  // threads of CreateThread that have not parked
  // Held while listeners run, so RemoveListener can wait for a running call to end.
  std::recursive_mutex listener_calls;
};

shared_clock_t& Shared();

// The record of the calling thread when CreateThread made it, else null.
thread_record_t*& CurrentThread();

// Under the clock's mutex.
inline void Park(shared_clock_t& _c, thread_record_t* _t, thread_state_e _state) {
  if (!_t) return;
  if (_t->state == k_thread_running) --_c.running_threads;
  _t->state = _state;
  _c.changed.notify_all();
}
inline void Unpark(shared_clock_t& _c, thread_record_t* _t) {
  if (_t && (_t->state == k_thread_sleeping || _t->state == k_thread_gated)) {
    _t->state = k_thread_running;
    ++_c.running_threads;
  }
}

// Holds a thread at its gate while it is suspended; under the clock's mutex.
void PassGate(std::unique_lock<std::mutex>& _lock, thread_record_t* _t);

}  // namespace win32_clock_detail

/*
 * Gives the program its time, either from CLOCK_MONOTONIC or from a counter that one thread steps
 * by hand. Sleepers and the stepping thread meet on one mutex and one condition variable: a
 * sleeper parks itself, the stepper waits until no counted thread runs, moves to the next due
 * time, calls the listeners and wakes whoever is due. The generation number ends waits that began
 * under a manual clock since removed. Where both locks are needed, listener_calls is taken before
 * the mutex.
 */
#include "win32/clock.h"

#include <algorithm>
#include <cassert>
#include <ctime>

#include "win32/clock_local.h"

namespace win32_clock_detail {

shared_clock_t& Shared() {
  static shared_clock_t clock;
  return clock;
}

thread_record_t*& CurrentThread() {
  static thread_local thread_record_t* current = nullptr;
  return current;
}

// An awaited thread passes even while suspended, so whoever waits for its end is not held up by
// the gate. Threads without a record are never held.
void PassGate(std::unique_lock<std::mutex>& _lock, thread_record_t* _t) {
  if (!_t) return;
  shared_clock_t& c = Shared();
  while (_t->suspend_count > 0 && !_t->awaited) {
    Park(c, _t, k_thread_gated);
    c.changed.wait(_lock);
  }
  Unpark(c, _t);
}

}  // namespace win32_clock_detail

using namespace win32_clock_detail;

namespace {

uint64_t RealNow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// Steps from one sleeper's time to the next, so every thread wakes at its exact time and has parked again
// before the clock goes on.
void AdvanceManual(uint64_t _nanoseconds) {
  shared_clock_t& c = Shared();
  // Recursive, so a listener may remove a listener or advance the clock from inside its own call.
  std::lock_guard<std::recursive_mutex> calls(c.listener_calls);
  std::unique_lock<std::mutex> lock(c.mutex);
  if (!c.manual) return;
  const uint64_t generation = c.generation;
  const uint64_t target = c.manual_now + _nanoseconds;
  auto settled = [&] { return c.running_threads == 0 || c.generation != generation; };
  for (;;) {
    c.changed.wait(lock, settled);
    if (c.generation != generation) return;
    // The earliest due time, but not past the target: from 1.000 s, an advance of 50 ms with
    // sleepers due at 1.010 and 1.030 stops at 1.010, 1.030 and 1.050.
    uint64_t next = target;
    for (const sleeper_t& s : c.sleepers)
      if (!s.woken && s.due < next) next = s.due;
    c.manual_now = std::max(c.manual_now, next);
    const uint64_t now = c.manual_now;
    const std::vector<clock_listener_c*> listeners = c.listeners;
    // Listeners run without the mutex, which is not recursive, so they can ask for the time; hence
    // the copied list.
    lock.unlock();
    for (clock_listener_c* listener : listeners) listener->OnClockAdvanced(now);
    lock.lock();
    for (sleeper_t& s : c.sleepers)
      if (!s.woken && s.due <= c.manual_now) {
        s.woken = true;
        // Counted as running here, not by the sleeper itself, or the next wait could find nobody
        // running and step on before the woken thread has done its work.
        Unpark(c, s.thread);
      }
    c.changed.notify_all();
    if (c.manual_now >= target) break;
  }
  c.changed.wait(lock, settled);
}

}  // namespace

namespace win32_clock {

uint64_t NowNanoseconds() {
  shared_clock_t& c = Shared();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.manual ? c.manual_now : RealNow();
}

bool IsManual() {
  shared_clock_t& c = Shared();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.manual;
}

void SleepMilliseconds(uint32_t _milliseconds) {
  shared_clock_t& c = Shared();
  thread_record_t* self = CurrentThread();
  std::unique_lock<std::mutex> lock(c.mutex);
  if (!c.manual && self) {
    // A thread that is waited for has nothing left to wait for.
    c.changed.wait_for(lock, std::chrono::milliseconds(_milliseconds), [self] { return self->awaited; });
  } else if (!c.manual) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(_milliseconds));
    lock.lock();
  } else if (c.owner == std::this_thread::get_id()) {
    lock.unlock();
    AdvanceManual(uint64_t(_milliseconds) * 1000000u);
    lock.lock();
  } else if (_milliseconds && !(self && self->awaited)) {
    const uint64_t generation = c.generation;
    // A list, because this iterator must stay valid while other threads add and erase their own
    // entries.
    auto sleeper = c.sleepers.insert(c.sleepers.end(), {c.manual_now + uint64_t(_milliseconds) * 1000000u, self});
    Park(c, self, k_thread_sleeping);
    c.changed.wait(lock, [&] { return sleeper->woken || c.generation != generation || (self && self->awaited); });
    c.sleepers.erase(sleeper);
    // Changes nothing after a normal wake-up; it counts the thread again when being awaited or the
    // clock's removal ended the sleep.
    Unpark(c, self);
  }
  PassGate(lock, self);
}

void AddListener(clock_listener_c* _listener) {
  shared_clock_t& c = Shared();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.listeners.push_back(_listener);
}

void RemoveListener(clock_listener_c* _listener) {
  shared_clock_t& c = Shared();
  // Waits for a round of listener calls on another thread to finish before the entry goes.
  std::lock_guard<std::recursive_mutex> calls(c.listener_calls);
  std::lock_guard<std::mutex> lock(c.mutex);
  c.listeners.erase(std::remove(c.listeners.begin(), c.listeners.end(), _listener), c.listeners.end());
}

}  // namespace win32_clock

manual_clock_c::manual_clock_c() {
  shared_clock_t& c = Shared();
  std::lock_guard<std::mutex> lock(c.mutex);
  assert(!c.manual && "one manual clock at a time");
  c.manual = true;
  c.manual_now = 1000000000u;
  c.owner = std::this_thread::get_id();
  ++c.generation;
}

manual_clock_c::~manual_clock_c() {
  shared_clock_t& c = Shared();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    c.manual = false;
    c.owner = std::thread::id();
    // Together with the notification below, this releases threads still asleep on the manual
    // clock.
    ++c.generation;
  }
  c.changed.notify_all();
}

void manual_clock_c::AdvanceNanoseconds(uint64_t _nanoseconds) { AdvanceManual(_nanoseconds); }

uint64_t manual_clock_c::Now() const { return win32_clock::NowNanoseconds(); }

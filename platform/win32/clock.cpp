#include "win32/clock.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct shared_clock_t {
  std::mutex mutex;  // guards everything below except the listener calls
  std::condition_variable advanced;
  bool manual = false;
  uint64_t manual_now = 0;
  uint64_t generation = 0;  // changes with every install and removal of the manual clock
  std::thread::id owner;
  std::vector<clock_listener_c*> listeners;
  // Held while listeners run, so RemoveListener can wait for a running call to end.
  std::recursive_mutex listener_calls;
};

shared_clock_t& Shared() {
  static shared_clock_t clock;
  return clock;
}

uint64_t RealNow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

void AdvanceManual(uint64_t _nanoseconds) {
  shared_clock_t& c = Shared();
  std::lock_guard<std::recursive_mutex> calls(c.listener_calls);
  std::vector<clock_listener_c*> listeners;
  uint64_t now;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.manual) return;
    c.manual_now += _nanoseconds;
    now = c.manual_now;
    listeners = c.listeners;
  }
  for (clock_listener_c* listener : listeners) listener->OnClockAdvanced(now);
  c.advanced.notify_all();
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
  std::unique_lock<std::mutex> lock(c.mutex);
  if (!c.manual) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(_milliseconds));
    return;
  }
  if (c.owner == std::this_thread::get_id()) {
    lock.unlock();
    AdvanceManual(uint64_t(_milliseconds) * 1000000u);
    return;
  }
  const uint64_t due = c.manual_now + uint64_t(_milliseconds) * 1000000u;
  const uint64_t generation = c.generation;
  c.advanced.wait(lock, [&] { return c.generation != generation || c.manual_now >= due; });
}

void AddListener(clock_listener_c* _listener) {
  shared_clock_t& c = Shared();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.listeners.push_back(_listener);
}

void RemoveListener(clock_listener_c* _listener) {
  shared_clock_t& c = Shared();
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
    ++c.generation;
  }
  c.advanced.notify_all();
}

void manual_clock_c::AdvanceNanoseconds(uint64_t _nanoseconds) { AdvanceManual(_nanoseconds); }

uint64_t manual_clock_c::Now() const { return win32_clock::NowNanoseconds(); }

/*
 * Sizes the ring and runs the optional worker thread, which sleeps one period and then calls the
 * source's Idle until told to stop. Layout must come before StartWorker, since the worker reads
 * its period once, at its start.
 */
#include "audio/stream_ring.h"

#include <cmath>

#include "audio/sound_system.h"
#include "win32/time_api.h"

namespace {

constexpr float k_longest_ring = 60.0f;

// Segments last 1/16 s with a worker and 1/128 s without.
int32_t SegmentsPerSecond(bool _own_thread) { return _own_thread ? 16 : 128; }

}  // namespace

float stream_ring_c::RingSeconds(float _seconds, bool _own_thread) {
  const float shortest = 2.0f / float(SegmentsPerSecond(_own_thread));
  // Negated so that NaN, which fails every comparison, also takes the shortest ring.
  if (!(_seconds * float(SegmentsPerSecond(_own_thread)) >= 2.0f)) return shortest;
  return _seconds > k_longest_ring ? k_longest_ring : _seconds;
}

void stream_ring_c::Layout(float _seconds, bool _own_thread, uint32_t _channels, int32_t _frequency, uint32_t _bits) {
  seconds_ = RingSeconds(_seconds, _own_thread);
  segments_ = int32_t(seconds_ * float(SegmentsPerSecond(_own_thread)));
  // Whole frames only: 1 s at 44100 Hz in 16 segments gives 2756 frames, or 11024 bytes in 16-bit
  // stereo.
  const double frames = std::trunc(double(_frequency) * double(seconds_) / double(segments_));
  segment_size_ = _channels * uint32_t(frames > 0.0 ? frames : 0.0) * (_bits / 8);
  next_ = 0;
  stop_segment_ = -1;
}

void stream_ring_c::Clear() {
  segment_size_ = 0;
  segments_ = 0;
  next_ = 0;
  stop_segment_ = -1;
  seconds_ = 0.0f;
}

uint32_t stream_ring_c::Period() const {
  return segments_ > 0 ? uint32_t(double(seconds_) * 1000.0 / double(segments_)) : 0;
}

bool stream_ring_c::StartWorker(sound_source_c* _source, bool _resume) {
  StopWorker();
  lock_.reset(new CRITICAL_SECTION);
  InitializeCriticalSection(lock_.get());
  source_ = _source;
  running_ = true;
  // Created suspended, so thread_ and the priority are set before the loop runs.
  thread_ = CreateThread(nullptr, 0x10000, &ThreadLoop, this, CREATE_SUSPENDED, nullptr);
  if (!thread_) {
    running_ = false;
    DeleteCriticalSection(lock_.get());
    lock_.reset();
    return false;
  }
  SetThreadPriority(thread_, THREAD_PRIORITY_HIGHEST);
  if (_resume) ResumeThread(thread_);
  return true;
}

void stream_ring_c::ResumeWorker() {
  if (thread_) ResumeThread(thread_);
}

void stream_ring_c::SuspendWorker() {
  if (thread_) SuspendThread(thread_);
}

void stream_ring_c::StopWorker() {
  if (thread_) {
    // A suspended worker would never see running_ fall, and the wait below would not end.
    ResumeThread(thread_);
    running_ = false;
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  // Only after the join, as the worker's Idle may still use the lock.
  if (lock_) DeleteCriticalSection(lock_.get());
  lock_.reset();
}

DWORD stream_ring_c::ThreadLoop(void* _ring) {
  auto* ring = static_cast<stream_ring_c*>(_ring);
  const uint32_t period = ring->Period();
  while (ring->running_) {
    Sleep(period);
    // Tested again because a stop may have come during the sleep.
    if (ring->running_) ring->source_->Idle();
  }
  return 0;
}

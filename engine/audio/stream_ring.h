// The ring that every back end plays a stream through: equal segments, the next one to refill, the segment that
// holds the end of the sound, and, for streams with their own thread, the worker and the lock that guards the
// stream against the window thread. The back ends supply how a segment is found done and how it is written.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "win32/thread_api.h"

class sound_source_c;

class stream_ring_c {
 public:
  stream_ring_c() = default;
  stream_ring_c(const stream_ring_c&) = delete;
  stream_ring_c& operator=(const stream_ring_c&) = delete;
  ~stream_ring_c() { StopWorker(); }

  // A ring of fewer than 2 segments (NaN included) becomes 1/8 s with a worker, 1/64 s without; one over
  // 60 s becomes 60 s.
  static float RingSeconds(float _seconds, bool _own_thread);
  // Segments and their size for the stream's format; next 0, no stop segment.
  void Layout(float _seconds, bool _own_thread, uint32_t _channels, int32_t _frequency, uint32_t _bits);
  void Clear();

  uint32_t SegmentSize() const { return segment_size_; }
  int32_t Segments() const { return segments_; }
  int32_t Next() const { return next_; }
  int32_t StopSegment() const { return stop_segment_; }
  float Seconds() const { return seconds_; }
  uint32_t Bytes() const { return segment_size_ * uint32_t(segments_); }
  // Milliseconds the worker sleeps between refills.
  uint32_t Period() const;

  // One refill: _done(i) tests segment i, _write(first, count) writes count segments from first and gives the
  // bytes of sound in them, _halt stops the output. False once the segment holding the end has played.
  template <class done_f, class write_f, class halt_f>
  bool Refill(done_f _done, write_f _write, halt_f _halt);

  // The lock and a worker that calls _source's Idle every period; suspended until ResumeWorker unless
  // _resume. False when no thread could be made (nothing is left behind).
  bool StartWorker(sound_source_c* _source, bool _resume);
  void ResumeWorker();
  void SuspendWorker();
  // Ends and joins the worker and deletes the lock; never call it holding the lock.
  void StopWorker();
  bool HasWorker() const { return thread_ != nullptr; }
  void Lock() {
    if (lock_) EnterCriticalSection(lock_.get());
  }
  void Unlock() {
    if (lock_) LeaveCriticalSection(lock_.get());
  }

  // The stream's playing flag, read without the lock by the window thread.
  std::atomic<bool> playing{false};
  // A stream's Play, Stop and Idle over the back end's output start, output stop and refill: the flag is tested
  // first without the lock, then changed under it.
  template <class play_f>
  bool Play(play_f _play);
  template <class stop_f>
  bool Stop(stop_f _stop);
  template <class refill_f>
  bool Idle(refill_f _refill);
  // _call under the lock.
  template <class call_f>
  bool Locked(call_f _call);

 private:
  static DWORD ThreadLoop(void* _ring);

  uint32_t segment_size_ = 0;
  int32_t segments_ = 0;
  int32_t next_ = 0;
  int32_t stop_segment_ = -1;
  float seconds_ = 0.0f;
  std::unique_ptr<CRITICAL_SECTION> lock_;
  HANDLE thread_ = nullptr;
  sound_source_c* source_ = nullptr;
  std::atomic<bool> running_{false};
};

// Locks a ring for a scope.
class ring_lock_c {
 public:
  explicit ring_lock_c(stream_ring_c& _ring) : ring_(_ring) { ring_.Lock(); }
  ~ring_lock_c() { ring_.Unlock(); }
  ring_lock_c(const ring_lock_c&) = delete;
  ring_lock_c& operator=(const ring_lock_c&) = delete;

 private:
  stream_ring_c& ring_;
};

template <class done_f, class write_f, class halt_f>
bool stream_ring_c::Refill(done_f _done, write_f _write, halt_f _halt) {
  if (segments_ <= 0) return false;
  int32_t count = 0;
  for (int32_t i = next_; i < segments_; ++i) {
    if (!_done(i)) break;
    if (i == stop_segment_) {
      _halt();
      return false;
    }
    ++count;
  }
  if (!count) return true;
  int32_t wrapped = 0;
  for (int32_t j = 0; j < next_; ++j) {
    if (!_done(j)) break;
    if (j == stop_segment_) {
      _halt();
      return false;
    }
    ++wrapped;
  }
  uint64_t filled = _write(next_, count);
  if (wrapped) filled += _write(0, wrapped);
  if (stop_segment_ < 0 && filled < uint64_t(count + wrapped) * segment_size_) {
    stop_segment_ = next_ + int32_t(filled / segment_size_);
    if (stop_segment_ >= segments_) stop_segment_ -= segments_;
  }
  next_ = (next_ + count + wrapped) % segments_;
  return true;
}

template <class play_f>
bool stream_ring_c::Play(play_f _play) {
  if (playing) return true;
  ring_lock_c lock(*this);
  playing = _play();
  return playing;
}

template <class stop_f>
bool stream_ring_c::Stop(stop_f _stop) {
  if (!playing) return true;
  ring_lock_c lock(*this);
  playing = !_stop();
  return !playing;
}

template <class refill_f>
bool stream_ring_c::Idle(refill_f _refill) {
  if (!playing) return false;
  ring_lock_c lock(*this);
  playing = _refill();
  return playing;
}

template <class call_f>
bool stream_ring_c::Locked(call_f _call) {
  ring_lock_c lock(*this);
  return _call();
}

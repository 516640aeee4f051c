/*
 * Keeps a ring of segments playing on the waveOut device. StartStreaming lays out the ring,
 * allocates the block, queues the segments and, for a source with its own thread, starts a worker;
 * Refill later queues again what has been played. Play, Stop, Idle and the loop setters go through
 * the ring, and the lambdas passed to it do the device's part.
 */
#include "audio/waveout/waveout_streamed_source.h"

#include "audio/waveout/waveout_error.h"
#include "audio/waveout/waveout_sound_system.h"

waveout_streamed_source_c::waveout_streamed_source_c(waveout_sound_system_c* _system, const char* _name,
                                                     uint32_t _flags)
    : sound_source_c(_system, _flags),
      streamed_source_c(_system, _name, _flags),
      waveout_sound_source_c(_system, _flags) {}

waveout_streamed_source_c::~waveout_streamed_source_c() { StopStreaming(); }

void waveout_streamed_source_c::StartStreaming(float _seconds) {
  StopStreaming();
  const bool own_thread = (GetFlags() & k_source_own_thread) != 0;
  ring_.Layout(_seconds, own_thread, GetChannels(), GetFrequency(), GetBits());
  try {
    CreateBuffer(ring_.Bytes());
  } catch (...) {
    StopStreaming();
    throw;
  }
  // Sized once, before a header is queued: the device keeps pointers to the elements, so the
  // vector must not grow while streaming.
  headers_.assign(size_t(ring_.Segments()), WAVEHDR{});
  // Segment i lies at i times the segment size: with 4096 bytes, segment 2 starts at 8192. A
  // segment that gets no sound is simply left unqueued.
  for (int32_t i = 0; i < ring_.Segments(); ++i)
    WriteSegment(&headers_[size_t(i)], uint32_t(i) * ring_.SegmentSize(), ring_.SegmentSize());
  if (own_thread && !ring_.StartWorker(this, false)) {
    StopStreaming();
    throw waveout_error_c();
  }
}

// The device gives the headers back before they go.
void waveout_streamed_source_c::StopStreaming() {
  // The worker stops first, since it could otherwise use the headers and the device while they are
  // being released.
  ring_.StopWorker();
  ReleaseBuffer();
  headers_.clear();
  ring_.Clear();
}

bool waveout_streamed_source_c::Refill() {
  const uint32_t size = ring_.SegmentSize();
  // The ring picks the segments and these callbacks do the work. The last one names the base
  // class's Stop, so it pauses the device without entering ring_.Stop.
  return ring_.Refill([this](int32_t _i) { return IsSegmentDone(&headers_[size_t(_i)]); },
                      [this, size](int32_t _first, int32_t _count) {
                        uint64_t bytes = 0;
                        for (int32_t i = _first; i < _first + _count; ++i)
                          bytes += WriteSegment(&headers_[size_t(i)], uint32_t(i) * size, size);
                        return bytes;
                      },
                      [this] { waveout_sound_source_c::Stop(); });
}

bool waveout_streamed_source_c::SetLoopStart(float _s) {
  return ring_.Locked([&] { return streamed_source_c::SetLoopStart(_s); });
}
bool waveout_streamed_source_c::SetLooping(bool _l) {
  return ring_.Locked([&] { return streamed_source_c::SetLooping(_l); });
}

bool waveout_streamed_source_c::Play() {
  return ring_.Play([this] {
    // Qualified, as a plain Play() would call this override again.
    const bool played = waveout_sound_source_c::Play();
    ring_.ResumeWorker();
    return played;
  });
}

bool waveout_streamed_source_c::Stop() {
  return ring_.Stop([this] {
    const bool stopped = waveout_sound_source_c::Stop();
    ring_.SuspendWorker();
    return stopped;
  });
}

bool waveout_streamed_source_c::Idle() {
  return ring_.Idle([this] { return Refill(); });
}

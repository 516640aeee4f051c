/*
 * Keeps an A3D output playing from a ring of equal segments while a decoder refills the ones
 * already played. StartStreaming lays out the ring, creates the output, ties an event to the end
 * of each segment and starts a worker if the flags ask for one; otherwise refilling depends on
 * calls to Idle. StopStreaming undoes this and also serves as the cleanup on failure.
 */
#include "audio/a3d/a3d_streamed_source.h"

#include "audio/a3d/a3d_sound_system.h"

#include "audio/a3d/a3d_error.h"
#include "audio/wave.h"

a3d_streamed_source_c::a3d_streamed_source_c(a3d_sound_system_c* _system, const char* _name, uint32_t _flags)
    : sound_source_c(_system, _flags),
      streamed_source_c(_system, _name, _flags),
      a3d_sound_source_c(_system, _name, true, _flags) {}

a3d_streamed_source_c::a3d_streamed_source_c(const a3d_streamed_source_c& _other)
    : sound_source_c(_other), streamed_source_c(_other), a3d_sound_source_c(_other) {}

a3d_streamed_source_c::~a3d_streamed_source_c() { StopStreaming(); }

void a3d_streamed_source_c::StartStreaming(float _seconds) {
  StopStreaming();
  const bool own_thread = (GetFlags() & k_source_own_thread) != 0;
  ring_.Layout(_seconds, own_thread, GetChannels(), GetFrequency(), GetBits());
  try {
    CreateSource(MakeWaveFormat(GetChannels(), uint32_t(GetFrequency()), GetBits()), ring_.Bytes());
  } catch (...) {
    StopStreaming();
    throw;
  }
  bool registered = true;
  for (int32_t i = 0; i < ring_.Segments() && registered; ++i) {
    events_.push_back(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    // Event i fires when playback enters the next segment, so segment i is free to refill; with 4
    // segments the offsets are 1, 2, 3 and 0 segment sizes, the last wrapping to the start.
    registered = SetSegmentEvent(uint32_t((i + 1) % ring_.Segments()) * ring_.SegmentSize(), events_.back());
  }
  if (!registered || (own_thread && !ring_.StartWorker(this, true))) {
    StopStreaming();
    throw a3d_error_c();
  }
}

// Can run repeatedly on one object, from StartStreaming and from more than one destructor;
// clearing events_ keeps a handle from being closed twice. The worker ends first because it uses
// the output and the events.
void a3d_streamed_source_c::StopStreaming() {
  ring_.StopWorker();
  ClearSegmentEvents();
  // The output goes before the events it signals.
  ReleaseSource();
  for (HANDLE event : events_) CloseHandle(event);
  events_.clear();
  ring_.Clear();
}

bool a3d_streamed_source_c::Refill() {
  const uint32_t size = ring_.SegmentSize();
  // The events reset themselves when a wait succeeds, so a played segment is reported once; the
  // zero timeout makes this a poll. FillBuffer takes bytes: with segments of 4096, first 2 and
  // count 3 mean offset 8192 and 12288 bytes.
  return ring_.Refill([this](int32_t _i) { return WaitForSingleObject(events_[size_t(_i)], 0) == WAIT_OBJECT_0; },
                      [this, size](int32_t _first, int32_t _count) {
                        return FillBuffer(uint32_t(_first) * size, uint32_t(_count) * size);
                      },
                      [this] { a3d_sound_source_c::Stop(); });
}

// The setters of the output and the loop settings, under the lock.
bool a3d_streamed_source_c::SetPitch(float _f) {
  // The qualified name matters: a plain SetPitch would call this override again, without end.
  return ring_.Locked([&] { return a3d_sound_source_c::SetPitch(_f); });
}
bool a3d_streamed_source_c::SetGain(float _g) {
  return ring_.Locked([&] { return a3d_sound_source_c::SetGain(_g); });
}
bool a3d_streamed_source_c::SetDistance(float _d) {
  return ring_.Locked([&] { return a3d_sound_source_c::SetDistance(_d); });
}
bool a3d_streamed_source_c::SetPosition(const vector3_c& _p) {
  return ring_.Locked([&] { return a3d_sound_source_c::SetPosition(_p); });
}
bool a3d_streamed_source_c::SetVelocity(const vector3_c& _v) {
  return ring_.Locked([&] { return a3d_sound_source_c::SetVelocity(_v); });
}
bool a3d_streamed_source_c::SetRotation(const matrix3x3_c& _m) {
  return ring_.Locked([&] { return a3d_sound_source_c::SetRotation(_m); });
}
bool a3d_streamed_source_c::SetCone(float _inside, float _outside, float _gain) {
  return ring_.Locked([&] { return a3d_sound_source_c::SetCone(_inside, _outside, _gain); });
}
bool a3d_streamed_source_c::SetPriority(float _p) {
  return ring_.Locked([&] { return a3d_sound_source_c::SetPriority(_p); });
}
bool a3d_streamed_source_c::SetLoopStart(float _s) {
  return ring_.Locked([&] { return streamed_source_c::SetLoopStart(_s); });
}
bool a3d_streamed_source_c::SetLooping(bool _l) {
  return ring_.Locked([&] { return streamed_source_c::SetLooping(_l); });
}

bool a3d_streamed_source_c::Play() {
  return ring_.Play([this] { return a3d_sound_source_c::Play(); });
}

bool a3d_streamed_source_c::Stop() {
  return ring_.Stop([this] { return a3d_sound_source_c::Stop(); });
}

bool a3d_streamed_source_c::Idle() {
  return ring_.Idle([this] { return Refill(); });
}

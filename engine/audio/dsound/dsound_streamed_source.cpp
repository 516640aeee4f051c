/*
 * Keeps a DirectSound buffer supplied with decoded sound. StartStreaming lays out the ring, makes
 * a buffer of that size, ties one event to each segment and may start a worker; from then on Idle
 * leads to Refill, which polls the events and writes the segments that have played. The ring's
 * lock guards the settings, and StopStreaming undoes everything in the order that the dependencies
 * allow.
 */
#include "audio/dsound/dsound_streamed_source.h"

#include "audio/dsound/dsound_sound_system.h"

#include "audio/dsound/dsound_error.h"
#include "audio/wave.h"

dsound_streamed_source_c::dsound_streamed_source_c(dsound_sound_system_c* _system, const char* _name,
                                                   bool _software_mixing, uint32_t _flags)
    : sound_source_c(_system, _flags),
      streamed_source_c(_system, _name, _flags),
      dsound_sound_source_c(_system, _name, true, _software_mixing, _flags) {}

dsound_streamed_source_c::dsound_streamed_source_c(const dsound_streamed_source_c& _other)
    : sound_source_c(_other), streamed_source_c(_other), dsound_sound_source_c(_other) {}

dsound_streamed_source_c::~dsound_streamed_source_c() { StopStreaming(); }

void dsound_streamed_source_c::StartStreaming(float _seconds) {
  // A second start begins from nothing; otherwise the new events would be added behind the old
  // ones and no longer match the segment numbers.
  StopStreaming();
  const bool own_thread = (GetFlags() & k_source_own_thread) != 0;
  ring_.Layout(_seconds, own_thread, GetChannels(), GetFrequency(), GetBits());
  // The ring is already laid out when CreateBuffer throws, so it is cleared before the error goes
  // on.
  try {
    CreateBuffer(MakeWaveFormat(GetChannels(), uint32_t(GetFrequency()), GetBits()), ring_.Bytes());
  } catch (...) {
    StopStreaming();
    throw;
  }
  std::vector<DSBPOSITIONNOTIFY> positions;
  for (int32_t i = 0; i < ring_.Segments(); ++i) {
    events_.push_back(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    // Segment i has played when the cursor reaches the start of the next one. With four segments
    // of 1000 bytes the events sit at 1000, 2000, 3000 and, wrapped round, 0.
    positions.push_back({uint32_t((i + 1) % ring_.Segments()) * ring_.SegmentSize(), events_.back()});
  }
  // The worker comes last, when the buffer, the events and their positions are all in place.
  if (!SetNotifications(uint32_t(positions.size()), positions.data()) ||
      (own_thread && !ring_.StartWorker(this, true))) {
    StopStreaming();
    throw dsound_error_c();
  }
}

// The worker ends first because it uses both buffer and events. Calling this with nothing started,
// or twice, is normal: StartStreaming and the destructors do so.
void dsound_streamed_source_c::StopStreaming() {
  ring_.StopWorker();
  // The output goes before the events it signals.
  ReleaseBuffer();
  for (HANDLE event : events_) CloseHandle(event);
  events_.clear();
  ring_.Clear();
}

bool dsound_streamed_source_c::Refill() {
  const uint32_t size = ring_.SegmentSize();
  // A zero timeout only polls, and a successful wait resets the event, so one pass of the cursor
  // is reported once. A run of segments becomes a byte range: first 2, count 3 at 1000 bytes gives
  // offset 2000, length 3000.
  return ring_.Refill([this](int32_t _i) { return WaitForSingleObject(events_[size_t(_i)], 0) == WAIT_OBJECT_0; },
                      [this, size](int32_t _first, int32_t _count) {
                        return FillBuffer(uint32_t(_first) * size, uint32_t(_count) * size);
                      },
                      [this] { StopBuffer(); });
}

// The setters of the output and the loop settings, under the lock.
bool dsound_streamed_source_c::SetPitch(float _f) {
  // The class name in the call matters here and in the setters below: an unqualified call would be
  // virtual and come straight back to this method.
  return ring_.Locked([&] { return dsound_sound_source_c::SetPitch(_f); });
}
bool dsound_streamed_source_c::SetGain(float _g) {
  return ring_.Locked([&] { return dsound_sound_source_c::SetGain(_g); });
}
bool dsound_streamed_source_c::SetDistance(float _d) {
  return ring_.Locked([&] { return dsound_sound_source_c::SetDistance(_d); });
}
bool dsound_streamed_source_c::SetPosition(const vector3_c& _p) {
  return ring_.Locked([&] { return dsound_sound_source_c::SetPosition(_p); });
}
bool dsound_streamed_source_c::SetVelocity(const vector3_c& _v) {
  return ring_.Locked([&] { return dsound_sound_source_c::SetVelocity(_v); });
}
bool dsound_streamed_source_c::SetRotation(const matrix3x3_c& _m) {
  return ring_.Locked([&] { return dsound_sound_source_c::SetRotation(_m); });
}
bool dsound_streamed_source_c::SetCone(float _inside, float _outside, float _gain) {
  return ring_.Locked([&] { return dsound_sound_source_c::SetCone(_inside, _outside, _gain); });
}
bool dsound_streamed_source_c::SetPriority(float _p) {
  return ring_.Locked([&] { return dsound_sound_source_c::SetPriority(_p); });
}
// Looping concerns what is read into the ring, not the buffer, which goes round in any case, so
// these two go to streamed_source_c.
bool dsound_streamed_source_c::SetLoopStart(float _s) {
  return ring_.Locked([&] { return streamed_source_c::SetLoopStart(_s); });
}
bool dsound_streamed_source_c::SetLooping(bool _l) {
  return ring_.Locked([&] { return streamed_source_c::SetLooping(_l); });
}

bool dsound_streamed_source_c::Play() {
  return ring_.Play([this] { return PlayBuffer(); });
}

bool dsound_streamed_source_c::Stop() {
  return ring_.Stop([this] { return StopBuffer(); });
}

// StartStreaming starts a worker only for k_source_own_thread; other streams are refilled only
// when someone calls this or Refill.
bool dsound_streamed_source_c::Idle() {
  return ring_.Idle([this] { return Refill(); });
}

/*
 * Mixes the playing voices and extra inputs into PCM and delivers it to a sink. Each render clears
 * an accumulator, adds every voice and input, then clips and packs the sum into the output format.
 * Render serves a caller that asks for frames; for sinks that do not pull, PushDue works out from
 * the clock how many are due, driven by the pacer thread or by a manual clock. push_mutex_ orders
 * pushes and sink changes and is taken before mutex_, which guards the mixing state.
 */
#include "audio/software_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/audio_output.h"
#include "audio/audio_sink.h"

namespace audio_detail {
audio_signal_f NotificationSignal();
}

namespace {

// Unity is also the upper limit Fixed allows: a 16-bit sample times 65536 just fits in 32 bits,
// and a larger gain would overflow the product in MixFrames.
constexpr int32_t k_unity = 65536;  // gains in 16.16 fixed point

float Dot(const mixer_vector_t& _a, const mixer_vector_t& _b) { return _a.x * _b.x + _a.y * _b.y + _a.z * _b.z; }
mixer_vector_t Sub(const mixer_vector_t& _a, const mixer_vector_t& _b) {
  return {_a.x - _b.x, _a.y - _b.y, _a.z - _b.z};
}
mixer_vector_t Cross(const mixer_vector_t& _a, const mixer_vector_t& _b) {
  return {_a.y * _b.z - _a.z * _b.y, _a.z * _b.x - _a.x * _b.z, _a.x * _b.y - _a.y * _b.x};
}

// A volume of -2000 is -20 dB and gives 0.1; 0 gives 1.
double VolumeGain(double _hundredths_db) { return std::pow(10.0, _hundredths_db / 2000.0); }

// Inverse-distance gain with roll-off between the minimum and maximum distances, the cone, and a balance pan
// across the listener's right axis. False when the voice is muted beyond its maximum distance.
bool Gains3d(const mixer_voice_t& _voice, const mixer_listener_t& _listener, double* _left, double* _right) {
  const mixer_3d_t& s = _voice.current;
  const mixer_vector_t to_source = Sub(s.position, _listener.position);
  const double distance = std::sqrt(double(Dot(to_source, to_source)));
  // Tests the true distance, before the clamp below. Without the mute flag, a voice beyond the
  // maximum keeps the gain it has at that distance.
  if (distance > s.max_distance && (_voice.flags & DSBCAPS_MUTE3DATMAXDISTANCE)) return false;
  double gain = 1.0;
  const double d = std::min(std::max(distance, double(s.min_distance)), double(s.max_distance));
  if (s.min_distance <= 0.0f) {
    gain = distance <= 0.0 ? 1.0 : 0.0;
  } else if (d > s.min_distance) {
    // With a minimum distance of 1, a roll-off of 1 and a distance of 3 the gain is 1 / (1 + 2), a
    // third. A roll-off of 0 keeps it at 1.
    gain = s.min_distance / (s.min_distance + _listener.rolloff * (d - s.min_distance));
  }
  if ((s.cone_inside < 360 || s.cone_outside < 360) && distance > 0.0) {
    const mixer_vector_t& o = s.cone_orientation;
    const double length = std::sqrt(double(Dot(o, o)));
    if (length > 0.0) {
      // The minus sign turns the vector round to point from the source to the listener, the
      // direction the cone is measured against. The clamp in the next step keeps rounding errors
      // out of acos, which would return NaN.
      const double cosine = -double(Dot(o, to_source)) / (length * distance);
      const double angle = std::acos(std::max(-1.0, std::min(1.0, cosine))) * 57.29577951308232;
      // The settings are full widths, so half of each is compared with the angle from the axis.
      // For cones of 90 and 180 degrees and an outside volume of -1000, an angle of 67.5 lies
      // halfway between 45 and 90 and gives -500.
      const double inside = s.cone_inside * 0.5, outside = std::max(inside, s.cone_outside * 0.5);
      double volume = 0.0;
      if (angle >= outside)
        volume = s.cone_outside_volume;
      else if (angle > inside)
        volume = s.cone_outside_volume * (angle - inside) / (outside - inside);
      gain *= VolumeGain(volume);
    }
  }
  double pan = 0.0;
  // With top (0,1,0) and front (0,0,1) this gives (1,0,0), the listener's right. The pan is then
  // the cosine to that axis: 1 for a source fully to the right, which silences the left channel.
  const mixer_vector_t right = Cross(_listener.top, _listener.front);
  const double right_length = std::sqrt(double(Dot(right, right)));
  if (distance > 0.0 && right_length > 0.0) pan = Dot(right, to_source) / (right_length * distance);
  *_left = gain * (pan > 0.0 ? 1.0 - pan : 1.0);
  *_right = gain * (pan < 0.0 ? 1.0 + pan : 1.0);
  return true;
}

int32_t Fixed(double _gain) { return int32_t(std::lround(std::min(1.0, std::max(0.0, _gain)) * k_unity)); }

template <bool _sixteen, bool _stereo>
struct frame_reader_t {
  const uint8_t* data;
  int32_t Left(uint32_t _frame) const { return Sample(_frame, 0); }
  int32_t Right(uint32_t _frame) const { return _stereo ? Sample(_frame, 1) : Sample(_frame, 0); }
  int32_t Sample(uint32_t _frame, int _channel) const {
    const uint32_t index = _frame * (_stereo ? 2 : 1) + _channel;
    if (_sixteen) return int16_t(uint16_t(data[2 * index] | data[2 * index + 1] << 8));
    // 8-bit samples are unsigned around 128; this brings them to the 16-bit scale, so 0 becomes
    // -32768 and 255 becomes 32512.
    return (int32_t(data[index]) - 128) * 256;
  }
};

// Mixes into _acc (stereo pairs) and returns the new position; *_ended when a non-looping voice ran out.
template <bool _sixteen, bool _stereo>
uint64_t MixFrames(const mixer_voice_t& _voice, uint64_t _step, int32_t _gl, int32_t _gr, int32_t* _acc,
                   uint32_t _frames, bool* _ended) {
  const frame_reader_t<_sixteen, _stereo> in{_voice.memory->data()};
  const uint32_t n = _voice.Frames();
  // MixVoice turns away voices with no frames, so end is above zero and the modulo operations are
  // valid.
  const uint64_t end = uint64_t(n) << 32;
  uint64_t pos = _voice.position;
  const bool audible = _gl || _gr;
  for (uint32_t i = 0; i < _frames; ++i) {
    if (pos >= end) {
      if (!_voice.looping) {
        *_ended = true;
        return 0;
      }
      pos %= end;
    }
    if (audible) {
      const uint32_t frame = uint32_t(pos >> 32);
      int32_t l = in.Left(frame), r = in.Right(frame);
      // Fifteen bits keep the interpolation within 32 bits: the largest difference, 65535, times
      // 32767 is still below 2^31.
      const int32_t frac = int32_t((pos & 0xFFFFFFFFu) >> 17);  // 15 bits
      if (frac) {
        // The frame after the last one is the first when looping; otherwise the last frame is
        // held.
        const uint32_t next = frame + 1 < n ? frame + 1 : (_voice.looping ? 0 : frame);
        l += ((in.Left(next) - l) * frac) >> 15;
        r += ((in.Right(next) - r) * frac) >> 15;
      }
      _acc[2 * i] += (l * _gl) >> 16;
      _acc[2 * i + 1] += (r * _gr) >> 16;
    }
    // Advances even when both gains are 0, so a silent voice keeps its time and its notifications.
    pos += _step;
  }
  if (pos >= end && !_voice.looping) {
    *_ended = true;
    return 0;
  }
  return _voice.looping ? pos % end : pos;
}

// Whether the cursor reached _offset moving from _from to _to (a cursor that starts on it has not).
bool Crossed(DWORD _from, DWORD _to, DWORD _offset, bool _wrapped) {
  if (!_wrapped) return _from < _offset && _offset <= _to;
  return _offset > _from || _offset <= _to;
}

}  // namespace

software_mixer_c::software_mixer_c(std::unique_ptr<audio_sink_c> _sink) : sink_(std::move(_sink)) {
  // Decided once, before SetOutputFormat, because StartPace reads it to choose between the manual
  // clock and a thread.
  manual_ = win32_clock::IsManual();
  if (manual_) win32_clock::AddListener(this);
  SetOutputFormat(PcmFormat(2, 22050, 8));
}

software_mixer_c::~software_mixer_c() {
  // Both sources of pushes are shut off before the sink is closed.
  if (manual_) win32_clock::RemoveListener(this);
  StopPace();
  std::lock_guard<std::mutex> push(push_mutex_);
  sink_->Close();
}

bool software_mixer_c::SetOutputFormat(const WAVEFORMATEX& _format) {
  if (!IsPlayablePcm(_format)) return false;
  // Must come before push_mutex_ is taken: the pacer thread needs that mutex to finish its push,
  // and joining it while holding the mutex would deadlock.
  StopPace();
  std::lock_guard<std::mutex> push(push_mutex_);
  sink_->Close();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    output_ = _format;
  }
  std::string error;
  if (!sink_->Open(_format, this, &error)) {
    std::fprintf(stderr, "audio: the %s output does not open (%s); the sound goes to the null output\n", sink_->Name(),
                 error.c_str());
    // The null sink replaces the failed one for good, and the call still returns true, so a
    // missing output does not make the format change fail.
    sink_ = MakeNullSink();
    sink_->Open(_format, this, &error);
  }
  // The count of due frames restarts here, since frames counted at the old rate mean nothing at
  // the new one.
  pace_start_ns_ = win32_clock::NowNanoseconds();
  frames_pushed_ = 0;
  StartPace();
  return true;
}

WAVEFORMATEX software_mixer_c::GetOutputFormat() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_;
}

const char* software_mixer_c::SinkName() const { return sink_->Name(); }

// Takes no lock; the buffers hold Mutex() around this and RemoveVoice.
void software_mixer_c::AddVoice(mixer_voice_t* _voice) { voices_.push_back(_voice); }

void software_mixer_c::RemoveVoice(mixer_voice_t* _voice) {
  voices_.erase(std::remove(voices_.begin(), voices_.end(), _voice), voices_.end());
}

void software_mixer_c::AddInput(mixer_input_c* _input) { inputs_.push_back(_input); }

void software_mixer_c::RemoveInput(mixer_input_c* _input) {
  inputs_.erase(std::remove(inputs_.begin(), inputs_.end(), _input), inputs_.end());
}

void software_mixer_c::Commit() {
  listener_ = pending_listener_;
  for (mixer_voice_t* voice : voices_) voice->current = voice->pending;
}

void software_mixer_c::Render(uint8_t* _out, uint32_t _frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  RenderLocked(_out, _frames);
}

void software_mixer_c::RenderLocked(uint8_t* _out, uint32_t _frames) {
  if (accumulator_.size() < size_t(_frames) * 2) accumulator_.resize(size_t(_frames) * 2);
  // The accumulator only grows, so just the part used by this render is cleared.
  std::fill(accumulator_.begin(), accumulator_.begin() + size_t(_frames) * 2, 0);
  for (mixer_voice_t* voice : voices_) MixVoice(*voice, _frames);
  for (mixer_input_c* input : inputs_) input->MixInto(accumulator_.data(), _frames, output_);
  const bool stereo = output_.nChannels == 2, sixteen = output_.wBitsPerSample == 16;
  for (uint32_t i = 0; i < _frames; ++i) {
    int32_t l = accumulator_[2 * i], r = accumulator_[2 * i + 1];
    // Mono output is the average of both sides, and the loop below then writes a single sample.
    // Clipping comes after the full sum, so loud voices can still cancel each other.
    if (!stereo) l = r = (l + r) >> 1;
    l = std::min(32767, std::max(-32768, l));
    r = std::min(32767, std::max(-32768, r));
    for (int32_t v : {l, r}) {
      if (sixteen) {
        *_out++ = uint8_t(v);
        *_out++ = uint8_t(v >> 8);
      } else {
        *_out++ = uint8_t((v >> 8) + 128);
      }
      if (!stereo) break;
    }
  }
}

void software_mixer_c::MixVoice(mixer_voice_t& _voice, uint32_t _frames) {
  if (!_voice.playing || _voice.lost || !_frames) return;
  if (_voice.Frames() == 0) {
    _voice.playing = false;
    return;
  }
  const DWORD rate = _voice.frequency ? _voice.frequency : _voice.format.nSamplesPerSec;
  // Source frames per output frame in 32.32 fixed point: 44100 into 22050 gives 2.0, 11025 gives
  // 0.5.
  const uint64_t step = (uint64_t(rate) << 32) / output_.nSamplesPerSec;
  double left = VolumeGain(_voice.volume), right = left;
  if (_voice.flags & DSBCAPS_CTRL3D) {
    double l3 = 0.0, r3 = 0.0;
    if (!Gains3d(_voice, listener_, &l3, &r3)) l3 = r3 = 0.0;
    left *= l3;
    right *= r3;
  }
  const int32_t gl = Fixed(left), gr = Fixed(right);
  const DWORD from = _voice.PlayBytes();
  bool ended = false;
  const bool sixteen = _voice.format.wBitsPerSample == 16, stereo = _voice.format.nChannels == 2;
  int32_t* acc = accumulator_.data();
  uint64_t pos;
  if (sixteen)
    pos = stereo ? MixFrames<true, true>(_voice, step, gl, gr, acc, _frames, &ended)
                 : MixFrames<true, false>(_voice, step, gl, gr, acc, _frames, &ended);
  else
    pos = stereo ? MixFrames<false, true>(_voice, step, gl, gr, acc, _frames, &ended)
                 : MixFrames<false, false>(_voice, step, gl, gr, acc, _frames, &ended);
  const uint64_t before = _voice.position;
  _voice.position = pos;
  if (ended) _voice.playing = false;
  audio_signal_f signal = audio_detail::NotificationSignal();
  if (!signal || _voice.notifications.empty()) return;
  // A finished voice has its position back at 0, so the buffer's size stands in as the end point;
  // otherwise offsets near the end would not be signalled.
  const DWORD to = ended ? DWORD(_voice.memory->size()) : _voice.PlayBytes();
  const bool wrapped = !ended && pos < before;
  for (const mixer_notification_t& n : _voice.notifications) {
    if (n.offset == DSBPN_OFFSETSTOP ? ended : Crossed(from, to, n.offset, wrapped)) signal(n.event);
  }
}

void software_mixer_c::OnClockAdvanced(uint64_t _now_ns) { PushDue(_now_ns); }

void software_mixer_c::PushDue(uint64_t _now_ns) {
  std::lock_guard<std::mutex> push(push_mutex_);
  if (sink_->Pulls() || _now_ns < pace_start_ns_) return;
  std::vector<uint8_t> out;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t due = (_now_ns - pace_start_ns_) * output_.nSamplesPerSec / 1000000000u;
    if (due <= frames_pushed_) return;
    // At 22050 Hz, 220 frames are due after 10 ms and 441 after 20 ms, so the second push has 221.
    // Counting from the start keeps rounding from adding up.
    const uint64_t frames = due - frames_pushed_;
    frames_pushed_ = due;
    // A real-clock stall longer than a second is not made up for.
    const uint32_t mixed = uint32_t(std::min<uint64_t>(frames, manual_ ? frames : output_.nSamplesPerSec));
    out.resize(size_t(mixed) * output_.nBlockAlign);
    RenderLocked(out.data(), mixed);
  }
  // Written after mutex_ is released, so a slow sink does not hold up buffer calls; push_mutex_
  // still keeps the blocks in order.
  sink_->Write(out.data(), uint32_t(out.size()));
}

void software_mixer_c::StartPace() {
  if (manual_ || sink_->Pulls()) return;
  // Set before the thread starts, or its loop could end at once.
  pacing_ = true;
  pacer_ = std::thread([this] {
    while (pacing_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      PushDue(win32_clock::NowNanoseconds());
    }
  });
}

void software_mixer_c::StopPace() {
  pacing_ = false;
  if (pacer_.joinable()) pacer_.join();
}

// One software mixer serves every sound back end: buffers of PCM in memory play as voices that are mixed, with
// their volume, frequency and 3-D gain, into the output format with a saturating sum. On the manual clock each
// advance mixes exactly the frames of its time into the sink; on the real clock the sink sets the pace (SDL2
// pulls from its callback, the file and null sinks are pushed by a pacing thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/dsound.h"
#include "audio/wave_format.h"
#include "win32/clock.h"

class audio_sink_c;

struct mixer_vector_t {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

// The 3-D settings of a voice, one set applied and one waiting for the next commit.
struct mixer_3d_t {
  float min_distance = 1.0f;
  float max_distance = 1000000000.0f;
  mixer_vector_t position;
  mixer_vector_t velocity;
  mixer_vector_t cone_orientation{0.0f, 0.0f, 1.0f};
  DWORD cone_inside = 360;
  DWORD cone_outside = 360;
  LONG cone_outside_volume = 0;
};

struct mixer_listener_t {
  mixer_vector_t position;
  mixer_vector_t velocity;
  mixer_vector_t front{0.0f, 0.0f, 1.0f};
  mixer_vector_t top{0.0f, 1.0f, 0.0f};
  float rolloff = 1.0f;
  float doppler = 1.0f;
};

struct mixer_notification_t {
  DWORD offset;
  HANDLE event;
};

// One buffer's playing state. Every field is guarded by the mixer's mutex.
struct mixer_voice_t {
  std::shared_ptr<std::vector<uint8_t>> memory;  // shared by duplicates
  WAVEFORMATEX format{};
  DWORD flags = 0;
  DWORD frequency = 0;  // 0: the format's rate
  LONG volume = 0;      // hundredths of a decibel
  bool playing = false;
  bool looping = false;
  bool lost = false;
  uint64_t position = 0;  // frames in 32.32 fixed point
  mixer_3d_t current, pending;
  std::vector<mixer_notification_t> notifications;

  uint32_t Frames() const { return uint32_t(memory->size() / format.nBlockAlign); }
  DWORD PlayBytes() const { return DWORD(position >> 32) * format.nBlockAlign; }
};

// Sound that is not a voice (the waveOut queue): adds _frames of the output format into the stereo pairs of
// _accumulator. Called under the mixer's mutex.
class mixer_input_c {
 public:
  virtual void MixInto(int32_t* _accumulator, uint32_t _frames, const WAVEFORMATEX& _format) = 0;

 protected:
  ~mixer_input_c() = default;
};

class software_mixer_c final : private clock_listener_c {
 public:
  // Takes a sink that is not open yet; the output starts as 22050 Hz 8-bit stereo until SetOutputFormat.
  explicit software_mixer_c(std::unique_ptr<audio_sink_c> _sink);
  ~software_mixer_c();
  software_mixer_c(const software_mixer_c&) = delete;
  software_mixer_c& operator=(const software_mixer_c&) = delete;

  std::mutex& Mutex() const { return mutex_; }
  // Reopens the sink in the new format; false when neither it nor the null sink in its place opens.
  bool SetOutputFormat(const WAVEFORMATEX& _format);
  WAVEFORMATEX GetOutputFormat() const;
  const char* SinkName() const;

  // Under the mutex.
  void AddVoice(mixer_voice_t* _voice);
  void RemoveVoice(mixer_voice_t* _voice);
  std::vector<mixer_voice_t*>& Voices() { return voices_; }
  void AddInput(mixer_input_c* _input);
  void RemoveInput(mixer_input_c* _input);
  mixer_listener_t& CurrentListener() { return listener_; }
  mixer_listener_t& PendingListener() { return pending_listener_; }
  // Every waiting 3-D setting takes effect.
  void Commit();

  // Mixes _frames of the output format into _out and advances the voices; takes the mutex.
  void Render(uint8_t* _out, uint32_t _frames);
  // The same without taking the mutex.
  void RenderLocked(uint8_t* _out, uint32_t _frames);

 private:
  void OnClockAdvanced(uint64_t _now_ns) override;
  // Mixes the frames due at _now_ns since the pace started and pushes them into the sink.
  void PushDue(uint64_t _now_ns);
  void StartPace();
  void StopPace();
  void MixVoice(mixer_voice_t& _voice, uint32_t _frames);

  mutable std::mutex mutex_;
  std::unique_ptr<audio_sink_c> sink_;
  WAVEFORMATEX output_{};
  std::vector<mixer_voice_t*> voices_;
  std::vector<mixer_input_c*> inputs_;
  mixer_listener_t listener_, pending_listener_;
  std::vector<int32_t> accumulator_;  // stereo pairs
  // Pace of pushed sinks.
  bool manual_ = false;
  uint64_t pace_start_ns_ = 0;
  uint64_t frames_pushed_ = 0;
  std::atomic<bool> pacing_{false};
  std::thread pacer_;
  std::mutex push_mutex_;  // one push at a time, in order
};

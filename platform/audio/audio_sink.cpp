/*
 * Implements the three outputs behind audio_sink_c and the functions that make them. The SDL sink
 * pulls: its callback asks the mixer for frames on SDL's thread between Open and Close. The WAV
 * sink is pushed through Write, and the null sink discards what it is given. WAV sinks also share
 * one mutex-guarded record of the last file closed, which lets a later sink on the same path
 * append to it instead of starting over.
 */
#include "audio/audio_sink.h"

#include <SDL.h>

#include <cstdio>
#include <mutex>

#include "audio/software_mixer.h"

namespace {

class null_sink_c : public audio_sink_c {
 public:
  const char* Name() const override { return "null"; }
  bool Open(const WAVEFORMATEX&, software_mixer_c*, std::string*) override { return true; }
  void Close() override {}
};

// Writes the low 16 bits, least significant byte first as WAV requires, whatever the host's byte
// order: 44100 (0xAC44) becomes 44 AC.
void PutU16(uint8_t* _p, uint32_t _v) {
  _p[0] = uint8_t(_v);
  _p[1] = uint8_t(_v >> 8);
}
void PutU32(uint8_t* _p, uint32_t _v) {
  PutU16(_p, _v);
  PutU16(_p + 2, _v >> 16);
}

// The last WAV capture closed: its file, format and length.
struct wav_capture_t {
  std::mutex mutex;
  std::string path;
  WAVEFORMATEX format{};
  uint32_t data_bytes = 0;
};

wav_capture_t& LastCapture() {
  static wav_capture_t capture;
  return capture;
}

// The fields left out, block alignment and byte rate, follow from these four in PCM.
bool SameFormat(const WAVEFORMATEX& _a, const WAVEFORMATEX& _b) {
  return _a.wFormatTag == _b.wFormatTag && _a.nChannels == _b.nChannels && _a.nSamplesPerSec == _b.nSamplesPerSec &&
         _a.wBitsPerSample == _b.wBitsPerSample;
}

// The file always holds a complete WAV: the sizes of the header are rewritten after every write.
class wav_sink_c : public audio_sink_c {
 public:
  explicit wav_sink_c(const std::string& _path) : path_(_path) {}
  ~wav_sink_c() override { Close(); }
  const char* Name() const override { return "wav"; }

  bool Open(const WAVEFORMATEX& _format, software_mixer_c*, std::string* _error) override {
    // Closing first records this sink's own file, so reopening in the same format continues it. It
    // must also come before the lock below, because Close takes the same non-recursive mutex.
    Close();
    data_bytes_ = 0;
    format_ = _format;
    bool continued = false;
    {
      wav_capture_t& last = LastCapture();
      std::lock_guard<std::mutex> lock(last.mutex);
      if (last.path == path_) {
        // In another format the capture starts again only once sound comes, so that a device opened in its first
        // format and then set to the capture's goes on with it.
        if (!SameFormat(last.format, _format)) {
          pending_ = true;
          return true;
        }
        // "r+b" keeps the existing contents. If the file has gone, continued stays false and a new
        // one is created below.
        continued = (file_ = std::fopen(path_.c_str(), "r+b")) != nullptr;
        if (continued) data_bytes_ = last.data_bytes;
      }
    }
    if (!continued && !Create(_error)) return false;
    WriteHeader();
    return true;
  }

  void Close() override {
    // A sink still pending has no file, so closing it leaves the earlier capture and its record as
    // they were.
    pending_ = false;
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    wav_capture_t& last = LastCapture();
    std::lock_guard<std::mutex> lock(last.mutex);
    last.path = path_;
    last.format = format_;
    last.data_bytes = data_bytes_;
  }

  void Write(const uint8_t* _data, uint32_t _bytes) override {
    // The first sound in a new format is what replaces the old capture. Create clears pending_
    // even when it fails, so the attempt is made once and later sound is dropped.
    if (pending_ && _bytes && Create(nullptr)) WriteHeader();
    if (!file_ || !_bytes) return;
    // WriteHeader leaves the position just behind the header, so each write has to seek to the end
    // first.
    std::fseek(file_, 0, SEEK_END);
    std::fwrite(_data, 1, _bytes, file_);
    data_bytes_ += _bytes;
    WriteHeader();
  }

 private:
  bool Create(std::string* _error) {
    pending_ = false;
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_ && _error) *_error = "cannot create " + path_;
    return file_ != nullptr;
  }
  void WriteHeader() {
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    // The RIFF size counts everything after its own 8 bytes: 44 - 8 = 36 plus the data, so 1000
    // bytes of sound give 1036 here and 1000 at offset 40.
    PutU32(h + 4, 36 + data_bytes_);
    PutU16(h + 20, format_.wFormatTag);
    PutU16(h + 22, format_.nChannels);
    PutU32(h + 24, format_.nSamplesPerSec);
    PutU32(h + 28, format_.nAvgBytesPerSec);
    PutU16(h + 32, format_.nBlockAlign);
    PutU16(h + 34, format_.wBitsPerSample);
    h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
    PutU32(h + 40, data_bytes_);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof(h), file_);
    std::fflush(file_);
  }

  std::string path_;
  std::FILE* file_ = nullptr;
  WAVEFORMATEX format_{};
  uint32_t data_bytes_ = 0;
  bool pending_ = false;  // opened in another format than the capture's; the file is made at the first sound
};

// The mixer's own mutex guards the mix; SDL's device lock is not used.
class sdl_sink_c : public audio_sink_c {
 public:
  ~sdl_sink_c() override {
    Close();
    // SDL counts subsystem starts, so only a start that succeeded is matched by a quit, after the
    // device is closed.
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  const char* Name() const override { return "sdl"; }
  bool Pulls() const override { return true; }

  bool Open(const WAVEFORMATEX& _format, software_mixer_c* _mixer, std::string* _error) override {
    Close();
    if (!initialised_) {
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (_error) *_error = SDL_GetError();
        return false;
      }
      initialised_ = true;
    }
    // The callback uses both fields, so they are set before the device is opened.
    mixer_ = _mixer;
    block_align_ = _format.nBlockAlign;
    SDL_AudioSpec want{};
    want.freq = int(_format.nSamplesPerSec);
    want.format = _format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = uint8_t(_format.nChannels);
    want.samples = 1024;
    want.callback = &sdl_sink_c::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts to what the device takes
    if (!device_) {
      if (_error) *_error = SDL_GetError();
      return false;
    }
    // SDL opens devices paused; this starts the callbacks.
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void Close() override {
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
  }

 private:
  static void Callback(void* _self, uint8_t* _stream, int _bytes) {
    sdl_sink_c* self = static_cast<sdl_sink_c*>(_self);
    // SDL counts bytes and the mixer frames: 4096 bytes of 16-bit stereo are 1024 frames.
    self->mixer_->Render(_stream, uint32_t(_bytes) / self->block_align_);
  }

  bool initialised_ = false;
  SDL_AudioDeviceID device_ = 0;
  software_mixer_c* mixer_ = nullptr;
  uint32_t block_align_ = 4;
};

}  // namespace

std::unique_ptr<audio_sink_c> MakeNullSink() { return std::make_unique<null_sink_c>(); }

// With the path cleared, the next sink creates its file anew. A WAV sink still open records its
// file again when it closes.
void ForgetWavCaptures() {
  wav_capture_t& last = LastCapture();
  std::lock_guard<std::mutex> lock(last.mutex);
  last.path.clear();
  last.data_bytes = 0;
}
std::unique_ptr<audio_sink_c> MakeWavSink(const std::string& _path) { return std::make_unique<wav_sink_c>(_path); }
std::unique_ptr<audio_sink_c> MakeSdlSink() { return std::make_unique<sdl_sink_c>(); }

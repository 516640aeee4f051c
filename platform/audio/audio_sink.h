// The outputs of the software mixer: SDL2 audio (pulls from its own callback), a WAV file and nothing (both
// pushed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/wave_format.h"

class software_mixer_c;

class audio_sink_c {
 public:
  virtual ~audio_sink_c() = default;
  virtual const char* Name() const = 0;
  // A pulling sink calls _mixer->Render from its own thread until Close. False (with a reason in _error) when
  // the output cannot open.
  virtual bool Open(const WAVEFORMATEX& _format, software_mixer_c* _mixer, std::string* _error) = 0;
  virtual void Close() = 0;
  virtual bool Pulls() const { return false; }
  virtual void Write(const uint8_t* /*_data*/, uint32_t /*_bytes*/) {}
};

std::unique_ptr<audio_sink_c> MakeNullSink();
// A later device on the file of the one before, in the same format, goes on where that one ended (a capture spans
// the devices a program makes again, e.g. around a film), until ForgetWavCaptures.
std::unique_ptr<audio_sink_c> MakeWavSink(const std::string& _path);
void ForgetWavCaptures();
std::unique_ptr<audio_sink_c> MakeSdlSink();

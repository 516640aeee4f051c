// The data side of every stream: the whole compressed file in memory and the looping rules. The decoders supply
// ReadData; the back ends pull the sound through Read into their ring.
#pragma once

#include "audio/sound_system.h"
#include "core/ifs_file.h"

class streamed_source_c : public virtual sound_source_c {
 public:
  // The file is opened by the name given; its file_error_c passes to the caller.
  streamed_source_c(sound_system_c* _system, const char* _name, uint32_t _flags);
  streamed_source_c(const streamed_source_c& _other);

  // Short only at the end of a stream that does not loop, or when a seek to the loop start fails or adds nothing.
  uint32_t Read(void* _buffer, uint32_t _bytes) override;
  bool SetLoopStart(float _seconds) override;
  bool SetLooping(bool _looping) override;

  float GetLoopStart() const { return loop_start_; }
  bool GetLooping() const { return looping_; }

 protected:
  // Decoded PCM bytes, fewer at the end of the data.
  virtual uint32_t ReadData(void* _buffer, uint32_t _bytes) = 0;
  const ifs_file_c& File() const { return file_; }

 private:
  ifs_file_c file_;
  float loop_start_ = 0.0f;
  bool looping_ = false;
};

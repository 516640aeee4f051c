// An Ogg Vorbis file decoded by vorbisfile, which reads the in-memory file through our own callbacks.
#pragma once

#include <vorbis/vorbisfile.h>

#include "audio/streamed_source.h"

class ogg_stream_c : public virtual streamed_source_c {
 public:
  // file_error_c (cause 11) when vorbisfile finds no Vorbis stream.
  ogg_stream_c(sound_system_c* _system, const char* _name, uint32_t _flags);
  // Decodes its own copy of the file from the beginning.
  ogg_stream_c(const ogg_stream_c& _other);
  ~ogg_stream_c() override;

  sound_source_c* Clone() override;
  // Decodes again from the start and throws away the bytes before _seconds; false when the decoder ends first.
  bool Seek(float _seconds) override;
  uint32_t GetChannels() override;
  int32_t GetFrequency() override;
  uint32_t GetBits() override { return 16; }
  float GetTotalTime() override;

  // The vorbisfile callbacks over the file; the data source is the stream.
  static size_t ReadCallback(void* _destination, size_t _size, size_t _count, void* _source);
  static int SeekCallback(void* _source, ogg_int64_t _offset, int _whence);
  static int CloseCallback(void* _source);
  static long TellCallback(void* _source);

 protected:
  uint32_t ReadData(void* _buffer, uint32_t _bytes) override;

 private:
  void Open();
  // ov_read into _buffer; a damaged page (OV_HOLE) is logged once and read past.
  long Decode(char* _buffer, int _bytes);

  uint32_t position_ = 0;
  OggVorbis_File vorbis_{};
  int bit_stream_ = 0;
  bool hole_logged_ = false;
};

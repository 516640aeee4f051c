// Ogg Vorbis streams on arbitrary files: the memory callbacks, reads past damage, loops and seeks.
#include "audio/ogg_stream.h"
#include "stream_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  return FuzzStream<ogg_stream_c>(_data, _size);
}

// MP3 streams on arbitrary files: the tag and frame search, decoding, loops and seeks.
#include "audio/mp3_stream.h"
#include "stream_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  return FuzzStream<mp3_stream_c>(_data, _size);
}

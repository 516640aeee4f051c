// MPEG audio decoder on arbitrary bytes: the first bytes choose the open options, the rest is the stream;
// reads, seeks and the output controls follow. Nothing may crash, hang or leak.
#include "audio/memory_stream.h"
#include "audio/mpeg/mpeg_audio_decoder.h"
#include "../engine/audio/tests/sequential_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t k_output_budget = 48 << 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size < 4) return 0;
  const uint8_t options = _data[0];
  const uint8_t script = _data[1];
  const uint16_t seek_seed = uint16_t(_data[2] | _data[3] << 8);
  const uint8_t* stream = _data + 4;
  const size_t stream_size = _size - 4;
  static const int k_channels[4] = {0, 1, 2, -2};

  memory_stream_c memory;
  memory.Open(const_cast<uint8_t*>(stream), int32_t(stream_size), 0);
  sequential_stream_c pipe(stream, stream_size);
  buffered_stream_c* input = (options & 0x20) ? static_cast<buffered_stream_c*>(&pipe) : &memory;

  mpeg_audio_decoder_c decoder;
  int32_t rate = 0;
  bool stereo = false;
  if (decoder.Open(input, &rate, &stereo, (options & 0x10) == 0, (options >> 2) & 3, k_channels[options & 3]) != 0)
    return 0;
  decoder.Control(4100, nullptr, options & 0x40);
  const float gain = 0.5f;
  const float matrix[9] = {0.5f, 0.5f, 1, 0.25f, 1, 0.5f, 0.5f, 0.5f, 2};
  std::vector<float> gains(576);
  for (size_t i = 0; i < gains.size(); ++i) gains[i] = float(i % 7) * 0.3f;
  if (script & 1) decoder.Control(4096, const_cast<float*>(&gain), 0);
  if (script & 2) decoder.Control(4097, const_cast<float*>(matrix), 0);
  if (script & 4) decoder.Control(4098, gains.data(), 0);
  if (script & 8) decoder.Control(4099, gains.data(), 0);

  // Kept across runs: zeroing it again would be a tenth of a short run.
  static std::vector<uint8_t> pcm(20000);
  const int32_t size = decoder.Control(4, nullptr, 0);
  const bool seeking = (script & 0x10) && size > 0;
  // Decoding is nearly all the time of a run: some ten frames of output reach every path that more would.
  int32_t decoded = 0;
  for (int step = 0; step < 16 && decoded < k_output_budget; ++step) {
    const int32_t count = 1 + int32_t((seek_seed * (step + 1)) % 19999);
    const int32_t got = decoder.Read(pcm.data(), count);
    decoded += got;
    if (got < count && !seeking) break;
    if (seeking && step % 4 == 3)
      decoder.Seek(int32_t((uint32_t(seek_seed) * 7919u * uint32_t(step)) % uint32_t(size)));
  }
  decoder.Control(4101, nullptr, 0);
  decoder.Control(49, nullptr, 0);
  return 0;
}

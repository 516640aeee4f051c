#include "audio/mpeg/mpeg_bitstream.h"

#include <cstring>

namespace {

const int32_t k_minimum_fill = 2048;

}  // namespace

void mpeg_bitstream_c::Refill(buffered_stream_c* _input) {
  if (bit_position > uint32_t(fill) * 8) bit_position = uint32_t(fill) * 8;
  const int32_t consumed = int32_t(bit_position >> 3);
  const int32_t unread = fill - consumed;
  if (unread <= threshold) {
    std::memmove(data, data + consumed, size_t(unread));
    fill = unread;
    bit_position &= 7;
    for (;;) {
      const int32_t got = fill < size ? _input->Read(data + fill, size - fill) : 0;
      if (got > 0) fill += got;
      // A stream that gives nothing yet claims more to come must not hold the decoder up.
      if (got <= 0 || fill >= k_minimum_fill || _input->Control(2, nullptr, 0)) break;
    }
  }
  std::memset(data + fill, 0, size_t(k_size + 4 - fill));
}

bool mpeg_bitstream_c::FindSync(buffered_stream_c* _input) {
  bit_position = (bit_position + 7) & ~7u;
  for (;;) {
    Refill(_input);
    int32_t i = int32_t(bit_position >> 3);
    if (fill - i < 4) return false;
    for (; i + 1 < fill; ++i) {
      if (data[i] == 0xFF && data[i + 1] >= 0xE0) {
        // Of a run of sync patterns the last 0xFF counts.
        while (i + 2 < fill && data[i + 1] == 0xFF && data[i + 2] >= 0xE0) ++i;
        bit_position = uint32_t(i + 1) * 8 + 3;
        Refill(_input);
        return true;
      }
    }
    // Keep the last byte: it may start a header whose second byte has not arrived yet.
    bit_position = uint32_t(fill - 1) * 8;
  }
}

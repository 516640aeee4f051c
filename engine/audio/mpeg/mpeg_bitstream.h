// The MPEG audio decoder's input buffer with its frame-sync search, and the bit reader the layer decoders use.
#pragma once

#include "audio/buffered_stream.h"

#include <cstdint>

// Reads most significant bit first from a block of bytes through an outside bit counter. Nothing past the
// block is ever read: bits beyond it are zeros, whatever the counter says.
class mpeg_bit_reader_c {
 public:
  // The block must be followed by 4 readable zero bytes.
  void Point(const uint8_t* _base, uint32_t _bytes, uint32_t* _counter) {
    base_ = _base;
    bytes_ = _bytes;
    counter_ = _counter;
  }

  // 1 to 25 bits.
  uint32_t Get(int _count) {
    const uint32_t position = *counter_;
    *counter_ = position + uint32_t(_count);
    const uint32_t byte = position >> 3;
    if (byte >= bytes_) return 0;
    const uint8_t* p = base_ + byte;
    const uint32_t word = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return (word << (position & 7)) >> (32 - _count);
  }

  uint32_t Get1() { return Get(1); }
  void Skip(uint32_t _count) { *counter_ += _count; }
  uint32_t Position() const { return *counter_; }
  void SetPosition(uint32_t _position) { *counter_ = _position; }

 private:
  const uint8_t* base_ = nullptr;
  uint32_t bytes_ = 0;
  uint32_t* counter_ = nullptr;
};

class mpeg_bitstream_c {
 public:
  static const int32_t k_size = 16384;

  // Empties the buffer; sequential input is refilled whenever anything has been read.
  void Reset(bool _sequential) {
    threshold = _sequential ? k_size : 2048;
    fill = 0;
    bit_position = 0;
  }

  void Refill(buffered_stream_c* _input);
  // Leaves the bit position just behind the 11 sync bits of the next frame header.
  bool FindSync(buffered_stream_c* _input);

  uint8_t data[k_size + 4] = {};
  int32_t size = k_size;
  int32_t threshold = 2048;
  int32_t fill = 0;
  uint32_t bit_position = 0;
};

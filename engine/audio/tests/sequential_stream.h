// A forward-only input over bytes the caller keeps: no random-access flag, so the decoder treats it as a pipe.
// Shared by the tests and the fuzz target.
#pragma once

#include "audio/buffered_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

class sequential_stream_c : public buffered_stream_c {
 public:
  sequential_stream_c(const uint8_t* _data, size_t _size) : data_(_data), size_(_size) {
    Init(k_readable, 0, int32_t(std::min<size_t>(_size, INT32_MAX)));
  }
  ~sequential_stream_c() override { Close(); }

 protected:
  int32_t RawRead(void* _buffer, int32_t _count) override {
    const int32_t n = RawPeek(_buffer, _count);
    at_ += size_t(n);
    return n;
  }
  int32_t RawPeek(void* _buffer, int32_t _count) override {
    const size_t n = std::min(size_ - at_, size_t(std::max(0, _count)));
    if (n) std::memcpy(_buffer, data_ + at_, n);
    return int32_t(n);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

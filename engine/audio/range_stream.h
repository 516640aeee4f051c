// A byte stream over a range of another stream, which it does not own.
#pragma once

#include "audio/buffered_stream.h"

class range_stream_c : public buffered_stream_c {
 public:
  ~range_stream_c() override;

  // -1 when the inner stream is not open, or is sequential and not positioned at the start (or not readable).
  int32_t Open(buffered_stream_c* _inner, int32_t _start, int32_t _length);

 protected:
  int32_t RawRead(void* _buffer, int32_t _count) override;
  int32_t RawPeek(void* _buffer, int32_t _count) override;
  int32_t RawWrite(const void* _buffer, int32_t _count) override;
  int32_t RawSeek(int32_t _position) override;

 private:
  int32_t Limit(int32_t _count) const {
    return _count < length_ - range_position_ ? _count : length_ - range_position_;
  }

  buffered_stream_c* range_inner_ = nullptr;
  int32_t start_ = 0;
  int32_t range_position_ = 0;
  int32_t length_ = 0;
};

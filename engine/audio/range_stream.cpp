/*
 * Presents a section of another stream as a stream of its own, with positions counted from the
 * section's start. Open fixes the section, and the Raw methods cut each request with Limit before
 * passing it to the inner stream.
 */
#include "audio/range_stream.h"

#include <algorithm>

range_stream_c::~range_stream_c() { Close(); }

int32_t range_stream_c::Open(buffered_stream_c* _inner, int32_t _start, int32_t _length) {
  Close();
  if (!_inner) return -1;
  int32_t flags = _inner->GetFlags();
  if ((flags & ~k_growable) == 0) return -1;
  flags &= ~k_growable;
  _start = std::max(0, _start);
  _length = std::max(0, _length);
  if (flags & k_random_access) {
    const int32_t size = _inner->Control(4, nullptr, 0);
    _start = std::min(_start, size);
    // With a size of 100, a start of 80 and a length of 50, the length becomes 20.
    _length = std::min(_length, size - _start);
  } else {
    flags &= ~(k_writable | k_growable);
    // Without random access the inner stream cannot be moved, so it must already stand at the
    // start.
    if (!(flags & k_readable) || _inner->Control(0, nullptr, 0) != _start) return -1;
  }
  range_inner_ = _inner;
  start_ = _start;
  length_ = _length;
  range_position_ = 0;
  Init(flags & ~k_open, 0, _length);
  return 0;
}

int32_t range_stream_c::RawRead(void* _buffer, int32_t _count) {
  _count = Limit(_count);
  if (_count <= 0) return 0;
  // Positioned before each read, so moving a random access inner stream in between does no harm.
  if (range_inner_->GetFlags() & k_random_access) range_inner_->Seek(ClampedSum(start_, range_position_));
  const int32_t n = range_inner_->Read(_buffer, _count);
  range_position_ += n;
  return n;
}

int32_t range_stream_c::RawPeek(void* _buffer, int32_t _count) {
  _count = Limit(_count);
  if (_count <= 0) return 0;
  if (range_inner_->GetFlags() & k_random_access) range_inner_->Seek(ClampedSum(start_, range_position_));
  // range_position_ stays put, so the next read returns the same bytes.
  return range_inner_->Peek(_buffer, _count);
}

int32_t range_stream_c::RawWrite(const void* _buffer, int32_t _count) {
  _count = Limit(_count);
  if (_count <= 0) return 0;
  // No random access check is needed, as Open drops k_writable for sequential streams.
  range_inner_->Seek(ClampedSum(start_, range_position_));
  const int32_t n = range_inner_->Write(_buffer, _count);
  range_position_ += n;
  return n;
}

int32_t range_stream_c::RawSeek(int32_t _position) {
  range_position_ = std::max(0, std::min(_position, length_));
  return range_position_;
}

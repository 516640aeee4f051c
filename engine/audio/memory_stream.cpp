/*
 * Serves the raw reads, writes and seeks of buffered_stream_c from one block of memory and a
 * position in it. A fixed block keeps its size; a growable one is reallocated by Resize when a
 * write passes its end, and closing can cut it and give back the spare room. The caller's pointer
 * and size variables are written through until the close, so they must outlive it.
 */
#include "audio/memory_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Closing has to happen here, since in the base destructor the virtual CloseStream would no longer
// reach this class.
memory_stream_c::~memory_stream_c() { Close(); }

int32_t memory_stream_c::Open(void* _block, int32_t _size, int32_t _flags) {
  // An earlier block is freed or handed back before its fields are overwritten.
  Close();
  block_ = static_cast<uint8_t*>(_block);
  caller_block_ = nullptr;
  caller_size_ = nullptr;
  block_size_ = allocated_ = std::max(0, _size);
  block_position_ = 0;
  reserve_ = 0;
  owned_ = (_flags & k_open_owned) != 0;
  truncate_on_close_ = false;
  Init(k_readable | k_random_access | ((_flags & k_open_writable) ? k_writable : 0), 0, block_size_);
  return 0;
}

// A null block with size 0 is a valid start, because realloc then allocates.
int32_t memory_stream_c::OpenGrowable(uint8_t** _block, int32_t* _size, int32_t _reserve) {
  Close();
  caller_block_ = _block;
  caller_size_ = _size;
  block_ = *_block;
  block_size_ = allocated_ = std::max(0, *_size);
  block_position_ = 0;
  reserve_ = std::max(0, _reserve);
  owned_ = false;
  truncate_on_close_ = false;
  Init(k_readable | k_writable | k_random_access | k_growable, 0, block_size_);
  return 0;
}

int32_t memory_stream_c::Control(int32_t _code, void* _arg1, int32_t _arg2) {
  if (_code == 36) {
    const int32_t old = truncate_on_close_;
    // The setting sticks only on a growable stream; the old value is returned either way.
    if (flags_ & k_growable) truncate_on_close_ = _arg2 != 0;
    return old;
  }
  if (_code == 37) return truncate_on_close_;
  return buffered_stream_c::Control(_code, _arg1, _arg2);
}

int32_t memory_stream_c::CloseStream() {
  // The base closes while the block is still attached, and the cut below uses the position it
  // leaves.
  const int32_t result = BaseCloseStream();
  if (truncate_on_close_) {
    // Cut the block to where writing stopped.
    block_size_ = std::min(block_size_, block_position_);
    if (caller_size_) *caller_size_ = block_size_;
  }
  // At least one byte is asked for, as realloc to 0 may free the block and leave the caller a dead
  // pointer. If shrinking fails, the old block stays valid and in use.
  if (caller_block_ && block_size_ != allocated_) {
    void* shrunk = std::realloc(block_, size_t(std::max(1, block_size_)));
    if (shrunk) {
      block_ = static_cast<uint8_t*>(shrunk);
      allocated_ = block_size_;
      *caller_block_ = block_;
    }
  }
  if (owned_) std::free(block_);
  block_ = nullptr;
  caller_block_ = nullptr;
  caller_size_ = nullptr;
  block_size_ = allocated_ = block_position_ = 0;
  owned_ = truncate_on_close_ = false;
  return result;
}

int32_t memory_stream_c::RawRead(void* _buffer, int32_t _count) {
  const int32_t n = RawPeek(_buffer, _count);
  block_position_ += n;
  return n;
}

int32_t memory_stream_c::RawPeek(void* _buffer, int32_t _count) {
  // The position may lie past the end, which makes the difference negative and the count 0.
  const int32_t n = std::max(0, std::min(_count, block_size_ - block_position_));
  if (n > 0) std::memcpy(_buffer, block_ + block_position_, size_t(n));
  return n;
}

int32_t memory_stream_c::RawWrite(const void* _buffer, int32_t _count) {
  // When the block cannot grow, only what fits is written: 20 bytes at position 90 of a fixed 100
  // give 10.
  if (ClampedSum(block_position_, _count) > block_size_) Resize(ClampedSum(block_position_, _count));
  const int32_t n = std::max(0, std::min(_count, block_size_ - block_position_));
  if (n > 0) std::memcpy(block_ + block_position_, _buffer, size_t(n));
  block_position_ += n;
  return n;
}

int32_t memory_stream_c::RawSeek(int32_t _position) {
  block_position_ = std::max(0, _position);
  return block_position_;
}

void memory_stream_c::Resize(int32_t _size) {
  if (!(flags_ & k_growable) || _size < 0) return;
  if (_size <= allocated_) {
    block_size_ = _size;
  } else {
    // The reserve spares a reallocation on the next small writes: growing to 150 with reserve 64
    // allocates 214 but reports 150.
    const int32_t allocation = ClampedSum(_size, reserve_);
    void* grown = std::realloc(block_, size_t(allocation));
    if (!grown) return;
    block_ = static_cast<uint8_t*>(grown);
    // The new tail from realloc has no defined content, and a write after a seek past the end
    // leaves a gap in it.
    std::memset(block_ + block_size_, 0, size_t(allocation - block_size_));
    allocated_ = allocation;
    block_size_ = _size;
    *caller_block_ = block_;
  }
  *caller_size_ = block_size_;
  block_position_ = std::min(block_position_, block_size_);
}

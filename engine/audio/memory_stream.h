// A byte stream over a block of memory: fixed, owned, or growable through the caller's own variables.
#pragma once

#include "audio/buffered_stream.h"

class memory_stream_c : public buffered_stream_c {
 public:
  enum open_flags_e : int32_t { k_open_writable = 1, k_open_owned = 2 };

  ~memory_stream_c() override;

  // The block stays the caller's unless k_open_owned is given (then it is freed with free on close).
  int32_t Open(void* _block, int32_t _size, int32_t _flags);
  // The caller's block (from malloc) and size follow every reallocation.
  int32_t OpenGrowable(uint8_t** _block, int32_t* _size, int32_t _reserve);

  int32_t Control(int32_t _code, void* _arg1, int32_t _arg2) override;

 protected:
  int32_t CloseStream() override;
  int32_t RawRead(void* _buffer, int32_t _count) override;
  int32_t RawPeek(void* _buffer, int32_t _count) override;
  int32_t RawWrite(const void* _buffer, int32_t _count) override;
  int32_t RawSeek(int32_t _position) override;

 private:
  void Resize(int32_t _size);

  uint8_t* block_ = nullptr;
  uint8_t** caller_block_ = nullptr;
  int32_t* caller_size_ = nullptr;
  int32_t block_size_ = 0;
  int32_t block_position_ = 0;
  int32_t allocated_ = 0;
  int32_t reserve_ = 0;
  bool owned_ = false;
  bool truncate_on_close_ = false;
};

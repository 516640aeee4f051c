// A cursor over one chunk of an IFF file held in memory, with the big-endian reads of LightWave's data types.
// Nothing is copied: reads hand out pointers into the file's buffer, which must outlive every reader.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "core/vector.h"

// The four characters of a chunk id as one number, first character in the high byte, so that ids read from the file
// compare with it.
constexpr uint32_t IffId(const char (&_id)[5]) {
  return uint32_t(uint8_t(_id[0])) << 24 | uint32_t(uint8_t(_id[1])) << 16 | uint32_t(uint8_t(_id[2])) << 8 |
         uint32_t(uint8_t(_id[3]));
}

uint16_t ByteSwap16(const uint8_t* _p);
uint32_t ByteSwap32(const uint8_t* _p);
float ByteSwapFloat(const uint8_t* _p);

class iff_reader_c {
 public:
  // The empty reader: id 0, nothing left.
  iff_reader_c() = default;
  // The chunk whose header (id, then a length of _width bytes, 4 or 2) starts at _data, within _available bytes.
  // When the header or the body with its pad byte does not fit, the reader is empty and _consumed 0; otherwise
  // _consumed counts header, body and pad.
  iff_reader_c(const char* _file_name, const uint8_t* _data, uint32_t _available, uint32_t* _consumed, uint32_t _width);

  void Rewind() {
    cursor_ = data_;
    left_ = size_;
  }
  // _count bytes from the cursor on. With fewer left, the short read is logged as the file's cause-10 error, the
  // rest of the chunk counts as read and null comes back.
  const uint8_t* Read(uint32_t _count);
  // The next chunk in the body; the empty reader (this one unmoved) at the end or when the next does not fit.
  iff_reader_c ReadChunk(uint32_t _width);
  iff_reader_c ReadSubChunk() { return ReadChunk(2); }

  // After a short read each gives zero, or an empty text.
  uint32_t ReadID4();
  uint8_t ReadU1();
  uint16_t ReadU2();
  int16_t ReadI2() { return static_cast<int16_t>(ReadU2()); }
  uint32_t ReadU4();
  float ReadF4();
  vector3_c ReadVEC12();
  // Two bytes below 0xFF00, else four of which the low 24 bits are the index.
  uint32_t ReadVX();
  // The text in place, its 0 and its pad byte read. A text without its 0 inside the chunk is a short read.
  const char* ReadS0();
  // The S0 after its first ':', with every '/' turned into '\\'.
  string_c ReadFNAM0();

  const char* GetFileName() const { return file_name_; }
  uint32_t GetId() const { return id_; }
  const uint8_t* GetData() const { return data_; }
  uint32_t GetSize() const { return size_; }
  uint32_t GetLeft() const { return left_; }
  // True for the empty reader (a chunk of length 0 is not empty).
  bool IsEmpty() const { return data_ == nullptr; }
  // True once a read was cut short: whatever that read was part of is incomplete.
  bool IsCut() const { return cut_; }

 private:
  void ShortRead();

  const char* file_name_ = "";
  uint32_t id_ = 0;
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  const uint8_t* cursor_ = nullptr;
  uint32_t left_ = 0;
  bool cut_ = false;
};

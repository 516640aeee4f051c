/*
 * Reads big-endian values from one IFF chunk held in memory, through a cursor that stays inside
 * the chunk's body. The constructor checks that header, body and pad byte fit before it takes the
 * chunk on; ReadChunk() uses it to make a nested reader, then moves its own cursor past the whole
 * chunk. The typed reads go through Read(), and a failed one ends in ShortRead(), which uses up
 * the rest of the body and leaves a mark that Rewind() does not clear.
 */
#include "z3k/import/iff_reader.h"

#include <cstring>
#include <iostream>

#include "core/file_error.h"

uint16_t ByteSwap16(const uint8_t* _p) { return uint16_t(_p[0] << 8 | _p[1]); }

uint32_t ByteSwap32(const uint8_t* _p) {
  // Widened before the shift: as a plain int, a first byte of 0x80 or more would be shifted into
  // the sign bit.
  return uint32_t(_p[0]) << 24 | uint32_t(_p[1]) << 16 | uint32_t(_p[2]) << 8 | uint32_t(_p[3]);
}

float ByteSwapFloat(const uint8_t* _p) {
  const uint32_t bits = ByteSwap32(_p);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

iff_reader_c::iff_reader_c(const char* _file_name, const uint8_t* _data, uint32_t _available, uint32_t* _consumed,
                           uint32_t _width)
    : file_name_(_file_name ? _file_name : "") {
  *_consumed = 0;
  const uint32_t header = 4 + _width;
  if (!_data || _available < header) return;
  const uint32_t length = _width == 4 ? ByteSwap32(_data + 4) : ByteSwap16(_data + 4);
  // Summed in 64 bits, so that a length near 0xFFFFFFFF cannot wrap and pass the test below. With
  // a 4-byte width and length 5, 8 + 5 + 1 = 14 bytes are consumed and 5 are readable.
  const uint64_t whole = uint64_t(header) + length + (length & 1);
  if (whole > _available) return;
  id_ = ByteSwap32(_data);
  data_ = cursor_ = _data + header;
  size_ = left_ = length;
  *_consumed = static_cast<uint32_t>(whole);
}

void iff_reader_c::ShortRead() {
  std::cerr << file_error_c(file_name_, file_error_c::unexpected_end);
  cursor_ += left_;
  left_ = 0;
  cut_ = true;
}

const uint8_t* iff_reader_c::Read(uint32_t _count) {
  if (left_ < _count) {
    ShortRead();
    return nullptr;
  }
  const uint8_t* at = cursor_;
  cursor_ += _count;
  left_ -= _count;
  return at;
}

iff_reader_c iff_reader_c::ReadChunk(uint32_t _width) {
  uint32_t consumed = 0;
  iff_reader_c chunk(file_name_, cursor_, left_, &consumed, _width);
  cursor_ += consumed;
  left_ -= consumed;
  return chunk;
}

uint32_t iff_reader_c::ReadID4() {
  const uint8_t* p = Read(4);
  return p ? ByteSwap32(p) : 0;
}

uint8_t iff_reader_c::ReadU1() {
  const uint8_t* p = Read(1);
  return p ? *p : 0;
}

uint16_t iff_reader_c::ReadU2() {
  const uint8_t* p = Read(2);
  return p ? ByteSwap16(p) : 0;
}

uint32_t iff_reader_c::ReadU4() {
  const uint8_t* p = Read(4);
  return p ? ByteSwap32(p) : 0;
}

float iff_reader_c::ReadF4() {
  const uint8_t* p = Read(4);
  return p ? ByteSwapFloat(p) : 0.0f;
}

vector3_c iff_reader_c::ReadVEC12() {
  const uint8_t* p = Read(12);
  if (!p) return vector3_c(0.0f, 0.0f, 0.0f);
  return vector3_c(ByteSwapFloat(p), ByteSwapFloat(p + 4), ByteSwapFloat(p + 8));
}

uint32_t iff_reader_c::ReadVX() {
  // The first byte is only looked at here, so the read that follows still starts with it: FF 01 02
  // 03 gives 0x010203, 12 34 gives 0x1234.
  if (left_ >= 1 && cursor_[0] == 0xFF) return ReadU4() & 0x00FFFFFF;
  return ReadU2();
}

const char* iff_reader_c::ReadS0() {
  const void* zero = left_ ? std::memchr(cursor_, 0, left_) : nullptr;
  if (!zero) {
    ShortRead();
    return "";
  }
  const char* text = reinterpret_cast<const char*>(cursor_);
  // "ab" and its 0 make 3 bytes, so 4 are read.
  uint32_t length = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - cursor_) + 1;
  return Read(length + (length & 1)) ? text : "";
}

string_c iff_reader_c::ReadFNAM0() {
  const char* text = ReadS0();
  const char* colon = std::strchr(text, ':');
  string_c name(colon ? colon + 1 : text);
  for (uint32_t i = 0; i < name.GetLength(); ++i) {
    if (*name[i] == '/') *name[i] = '\\';
  }
  return name;
}

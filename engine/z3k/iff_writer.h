// Big-endian IFF chunks with four-byte lengths, as LightWave writes them: for objects the program makes itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

class iff_writer_c {
 public:
  void Id(const char* _id) { bytes_.insert(bytes_.end(), _id, _id + 4); }
  void U2(uint32_t _v) { bytes_.insert(bytes_.end(), {uint8_t(_v >> 8), uint8_t(_v)}); }
  void U4(uint32_t _v) {
    U2(_v >> 16);
    U2(_v & 0xFFFF);
  }
  void F4(float _v) {
    uint32_t bits;
    std::memcpy(&bits, &_v, 4);
    U4(bits);
  }
  // The text, its 0 and a pad byte when the two are odd.
  void S0(const char* _text) {
    bytes_.insert(bytes_.end(), _text, _text + std::strlen(_text) + 1);
    if (bytes_.size() & 1) bytes_.push_back(0);
  }
  // A chunk header with its length to come; returns where the body starts.
  size_t Open(const char* _id) {
    Id(_id);
    U4(0);
    return bytes_.size();
  }
  // Writes the length of the body opened at _body and pads it to an even length.
  void Close(size_t _body) {
    const uint32_t length = static_cast<uint32_t>(bytes_.size() - _body);
    for (int i = 0; i < 4; ++i) bytes_[_body - 4 + i] = uint8_t(length >> (24 - 8 * i));
    if (length & 1) bytes_.push_back(0);
  }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

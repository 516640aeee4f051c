// Little-endian values at any address: stored layouts are read and written byte by byte, so alignment and the
// host's byte order never matter.
#pragma once

#include <cstdint>

inline uint16_t GetLe16(const uint8_t* _p) { return uint16_t(_p[0] | _p[1] << 8); }

inline uint32_t GetLe32(const uint8_t* _p) {
  return uint32_t(_p[0]) | uint32_t(_p[1]) << 8 | uint32_t(_p[2]) << 16 | uint32_t(_p[3]) << 24;
}

inline void PutLe16(uint8_t* _p, uint32_t _value) {
  _p[0] = uint8_t(_value);
  _p[1] = uint8_t(_value >> 8);
}

inline void PutLe32(uint8_t* _p, uint32_t _value) {
  for (int i = 0; i < 4; ++i) _p[i] = uint8_t(_value >> (8 * i));
}

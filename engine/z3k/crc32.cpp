/*
 * Computes a CRC-32 one byte at a time from a 256-entry table, built on the first call that has
 * data and reused afterwards.
 */
#include "z3k/crc32.h"

#include <array>

namespace {

std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // Eight shifts, one for each bit of the index, lowest bit first.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

}  // namespace

uint32_t Crc32(uint32_t _count, const void* _bytes) {
  if (!_bytes || _count == 0) return 0;
  static const std::array<uint32_t, 256> table = MakeTable();
  const unsigned char* p = static_cast<const unsigned char*>(_bytes);
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < _count; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

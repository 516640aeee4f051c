// A stable sort of 64-bit items by their high halves, for orders made every frame: a byte of the key a pass, as many
// passes as the largest key has bytes.
#pragma once

#include <cstdint>
#include <vector>

inline void SortByHighHalf(std::vector<uint64_t>& _items, std::vector<uint64_t>& _scratch) {
  uint64_t largest = 0;
  for (uint64_t item : _items) largest |= item;
  _scratch.resize(_items.size());
  for (uint32_t shift = 32; shift < 64 && (largest >> shift) != 0; shift += 8) {
    uint32_t starts[257] = {};
    for (uint64_t item : _items) ++starts[((item >> shift) & 0xFFu) + 1u];
    for (uint32_t b = 1; b < 257; ++b) starts[b] += starts[b - 1];
    for (uint64_t item : _items) _scratch[starts[(item >> shift) & 0xFFu]++] = item;
    _items.swap(_scratch);
  }
}

// Byte equality of the small records that key kept results (matrices, boxes), in lanes: the library's memcmp is a
// call, dearer than the compare itself.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// True when the _size bytes at _a and _b are the same; _size is 12 (a position or three angles) or at least 16.
template <size_t _size>
inline bool SameBytes(const void* _a, const void* _b) {
  const char* a = static_cast<const char*>(_a);
  const char* b = static_cast<const char*>(_b);
  if constexpr (_size < 16) {
    static_assert(_size == 12, "a position or three angles");
    uint64_t a0, b0;
    uint32_t a1, b1;
    std::memcpy(&a0, a, 8);
    std::memcpy(&b0, b, 8);
    std::memcpy(&a1, a + 8, 4);
    std::memcpy(&b1, b + 8, 4);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  } else {
    const auto lane = [](const char* _p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(_p)); };
    __m128i differ = _mm_setzero_si128();
    size_t at = 0;
    for (; at + 16 <= _size; at += 16) differ = _mm_or_si128(differ, _mm_xor_si128(lane(a + at), lane(b + at)));
    // The tail as the last lane, overlapping the one before.
    if (at < _size) differ = _mm_or_si128(differ, _mm_xor_si128(lane(a + _size - 16), lane(b + _size - 16)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xFFFF;
  }
}

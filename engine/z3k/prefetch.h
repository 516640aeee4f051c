#pragma once

#include <cstddef>
#include <cstdint>

// Asks for the cache lines of _bytes at _at, ahead of reading them: every line the range touches.
inline void PrefetchLines(const void* _at, size_t _bytes) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(_at);
  for (uintptr_t line = start & ~uintptr_t(63); line < start + _bytes; line += 64)
    __builtin_prefetch(reinterpret_cast<const void*>(line));
}

#pragma once

#include <cstddef>

// Asks for the cache lines of _bytes at _at, ahead of reading them.
inline void PrefetchLines(const void* _at, size_t _bytes) {
  const char* at = static_cast<const char*>(_at);
  for (size_t offset = 0; offset < _bytes; offset += 64) __builtin_prefetch(at + offset);
}

#include "crt/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CRT_FOREIGN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define CRT_FOREIGN_ALLOCATOR 1
#endif
#endif

bool crt_use_large_pages(size_t _bytes) {
#if defined(CRT_FOREIGN_ALLOCATOR) || !defined(__GLIBC__)
  (void)_bytes;
  return false;
#else
  constexpr uintptr_t k_large_page = uintptr_t(2) << 20;
  constexpr size_t k_default_top_pad = 128 * 1024, k_probe = 64 * 1024;
  if (_bytes < 2 * k_large_page || _bytes > size_t(INT_MAX / 2)) return false;
  void* const start = sbrk(0);
  // The next growth of the heap takes the reserve with it, and a trim threshold beyond the reserve keeps it there
  // when the blocks that made the heap grow are freed. Blocks below the mapping threshold come from the heap itself.
  mallopt(M_TRIM_THRESHOLD, int(2 * _bytes));
  mallopt(M_TOP_PAD, int(_bytes));
  void* blocks[64];
  int count = 0;
  while (count < 64 && sbrk(0) == start) {
    blocks[count] = std::malloc(k_probe);
    if (!blocks[count]) break;
    ++count;
  }
  mallopt(M_TOP_PAD, int(k_default_top_pad));
  for (int i = 0; i < count; ++i) std::free(blocks[i]);
  const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + k_large_page - 1) & ~(k_large_page - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(k_large_page - 1);
  // Whole large pages inside the grown heap only.
  if (to <= from) return false;
  return madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0;
#endif
}

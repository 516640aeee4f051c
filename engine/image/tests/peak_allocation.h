// The most heap memory a call has held at once, counted through the sanitizer's allocation hooks (the suite runs
// under AddressSanitizer; other builds skip the measurement).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstddef>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
#define Z_COUNTS_ALLOCATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define Z_COUNTS_ALLOCATIONS 1
#endif
#endif

#ifdef Z_COUNTS_ALLOCATIONS
// The sanitizer runtime's allocation interface (its header is not installed with every compiler).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*_malloc_hook)(const volatile void*, size_t),
                                              void (*_free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* _pointer);
}
#endif

#ifdef Z_COUNTS_ALLOCATIONS
constexpr bool k_counts_allocations = true;
#else
constexpr bool k_counts_allocations = false;
#endif

namespace peak_allocation_detail {

struct counter_t {
  bool active = false;
  size_t current = 0;
  size_t peak = 0;
};

inline counter_t& Counter() {
  static counter_t counter;
  return counter;
}

#ifdef Z_COUNTS_ALLOCATIONS
inline void OnMalloc(const volatile void*, size_t _size) {
  counter_t& c = Counter();
  if (!c.active) return;
  c.current += _size;
  if (c.current > c.peak) c.peak = c.current;
}

inline void OnFree(const volatile void* _pointer) {
  counter_t& c = Counter();
  if (!c.active || !_pointer) return;
  const size_t size = __sanitizer_get_allocated_size(_pointer);
  c.current = size < c.current ? c.current - size : 0;
}
#endif

}  // namespace peak_allocation_detail

// The peak of the bytes allocated by _call and not yet freed; 0 where nothing is counted.
inline size_t PeakAllocation(const std::function<void()>& _call) {
#ifdef Z_COUNTS_ALLOCATIONS
  static const bool installed =
      __sanitizer_install_malloc_and_free_hooks(peak_allocation_detail::OnMalloc, peak_allocation_detail::OnFree) != 0;
  EXPECT_TRUE(installed);
  peak_allocation_detail::counter_t& c = peak_allocation_detail::Counter();
  c = {true, 0, 0};
  _call();
  c.active = false;
  return c.peak;
#else
  _call();
  return 0;
#endif
}

#include "crt/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The flags of the mapping holding _address, from the process's map list; empty when none holds it.
std::string FlagsOfMapping(const void* _address) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(_address);
  std::ifstream maps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(maps, line)) {
    uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= a && a < to;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line.substr(8);
  }
  return {};
}

}  // namespace

// Where the sanitizers replace the allocator the heap is left alone; the plain build checks the request itself.
TEST(LargePages, TheHeapAfterTheRequestIsMarkedAndWorks) {
  EXPECT_FALSE(crt_use_large_pages(4096)) << "smaller than two large pages";
  if (!crt_use_large_pages(size_t(64) << 20)) GTEST_SKIP() << "not the C library's allocator";
  // Allocations made after the request land in the marked part of the heap, and keep their contents.
  std::vector<std::vector<uint8_t>*> blocks;
  for (int i = 0; i < 2000; ++i) blocks.push_back(new std::vector<uint8_t>(size_t(1000 + i), uint8_t(i)));
  EXPECT_NE(FlagsOfMapping(blocks.back()->data()).find(" hg"), std::string::npos);
  for (int i = 0; i < 2000; i += 2) {
    delete blocks[size_t(i)];
    blocks[size_t(i)] = nullptr;
  }
  for (int i = 1; i < 2000; i += 2) {
    ASSERT_EQ(blocks[size_t(i)]->size(), size_t(1000 + i));
    EXPECT_EQ(blocks[size_t(i)]->front(), uint8_t(i));
    EXPECT_EQ(blocks[size_t(i)]->back(), uint8_t(i));
    delete blocks[size_t(i)];
  }
  // A block too large for the heap still comes from a mapping of its own.
  void* large = std::malloc(size_t(300) << 20);
  ASSERT_NE(large, nullptr);
  std::memset(large, 1, 4096);
  std::free(large);
}

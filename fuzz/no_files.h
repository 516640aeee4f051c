// A loader for which every file is missing: names inside fuzzed input (textures, effects, images, objects) must
// not reach the disk. Made current once, for the life of the fuzzer.
#pragma once

#include <cstdint>

#include "core/file_error.h"
#include "core/file_loader.h"

class no_files_c : public file_loader_c {
 public:
  uint32_t GetSize(const char* _path) override { throw file_error_c(_path, 2); }
  uint32_t Load(const char* _path, void*, uint32_t) override { throw file_error_c(_path, 2); }

  static void MakeCurrent() {
    static no_files_c* loader = new no_files_c();
    (void)loader;
  }
};

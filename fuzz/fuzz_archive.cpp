// The archive reader over arbitrary files: the header and directory checks, the record walk and every entry's
// load, stored or inflated. The names tried are the directory's own texts, found by looking for terminated
// strings in the input, and a few fixed ones.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/archive_access.h"
#include "core/file_error.h"
#include "core/ifs_file.h"

namespace {

std::string ScratchFile() {
  static std::string path;
  if (path.empty()) {
    char name[] = "/tmp/fuzz_archive_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
  }
  return path;
}

std::vector<std::string> Names(const uint8_t* _data, size_t _size) {
  std::vector<std::string> names = {"a", "data\\x.txt", ""};
  size_t start = 32;  // the first name of a well-formed archive
  for (size_t i = start; i < _size && names.size() < 12; ++i) {
    if (_data[i] != 0) continue;
    if (i > start) names.emplace_back(reinterpret_cast<const char*>(_data + start), i - start);
    start = i + 1;
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  // Sizes claimed by entries are bounded by deflate's ratio over the input's length: keep them affordable.
  if (_size > (1u << 16)) return 0;
  const std::string path = ScratchFile();
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fwrite(_data, 1, _size, f);
  fclose(f);
  try {
    archive_access_c archive(path.c_str());
    for (const std::string& name : Names(_data, _size)) {
      try {
        ifs_file_c file(name.c_str());
      } catch (const file_error_c&) {
      }
    }
  } catch (const file_error_c&) {
  }
  return 0;
}

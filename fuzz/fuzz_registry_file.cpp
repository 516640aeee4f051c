// Arbitrary bytes as the registry's text file, read through registry_reader_c: no fault, and reading never
// rewrites the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/registry_key.h"

namespace {

std::string FilePath() {
  // The process id keeps fuzzers running side by side off each other's file; within one process
  // every run reuses the same path.
  static const std::string path = "/tmp/fuzz_registry_" + std::to_string(getpid()) + ".txt";
  return path;
}

std::string ReadAll(const std::string& _path) {
  // A file that cannot be opened comes back as an empty string, so a deleted file also fails the
  // final comparison unless the input was empty.
  std::ifstream in(_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  const std::string path = FilePath();
  const std::string bytes(reinterpret_cast<const char*>(_data), _size);
  {
    // Truncating drops the tail of a longer earlier input, and the scope's end flushes the bytes
    // before the store is pointed at the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  win32_registry_seam::UseStoreFile(path);
  for (const char* key : {"Software\\Vellorin\\Pelmar", "Software\\Vellorin\\Pelmar\\Z3K Direct3D Renderer", "a"}) {
    registry_reader_c reader(HKEY_CURRENT_USER, key);
    uint32_t word;
    uint8_t buffer[136];
    // Each name is asked for as both types, so a value also meets the read that does not match it.
    for (const char* name : {"version", "Width", "players data", "a", ""}) {
      reader.ReadDword(name, &word);
      reader.ReadBinary(name, buffer, sizeof buffer);
    }
  }
  if (ReadAll(path) != bytes) std::abort();
  return 0;
}

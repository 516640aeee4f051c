/*
 * Tracks the current loader and saver in two global pointers and reads plain disk files. The live
 * loaders form a chain through previous_, and so do the savers, with the global pointing at the
 * newest. GetSize and Load each open the file anew and measure it with SizeOf.
 */
#include "core/file_loader.h"

#include "core/core_startup.h"
#include "core/disk_file.h"
#include "core/file_error.h"

#include <stdexcept>

namespace {
file_loader_c* g_loader = nullptr;
file_saver_c* g_saver = nullptr;
}  // namespace

file_loader_c::file_loader_c() : previous_(g_loader) { g_loader = this; }

file_loader_c::~file_loader_c() { g_loader = previous_; }

file_loader_c* file_loader_c::GetCurrent() {
  if (!g_loader) CoreStartup();
  return g_loader;
}

file_saver_c::file_saver_c() : previous_(g_saver) { g_saver = this; }

file_saver_c::~file_saver_c() { g_saver = previous_; }

file_saver_c* file_saver_c::GetCurrent() {
  if (!g_saver) CoreStartup();
  return g_saver;
}

namespace {

// The size of an open disk file; a file that does not fit a memory file is refused.
uint32_t SizeOf(disk_file_c& _file, const char* _path) {
  // Measuring moves the file position to the end, which is why Load seeks back to 0 before it
  // reads.
  long size = _file.Seek(0, 2);
  if (size < 0 || static_cast<unsigned long>(size) > UINT32_MAX)
    throw file_error_c(_path, file_error_c::invalid_data, "File too large");
  return static_cast<uint32_t>(size);
}

}  // namespace

uint32_t ill_access_c::GetSize(const char* _path) {
  disk_file_c file(_path);
  uint32_t size = SizeOf(file, _path);
  file.Close();
  return size;
}

uint32_t ill_access_c::Load(const char* _path, void* _buffer, uint32_t _buffer_size) {
  disk_file_c file(_path);
  uint32_t size = SizeOf(file, _path);
  // The buffer must hold the whole file: 100 bytes for a 120-byte file raises logic_error before
  // anything is copied.
  if (_buffer_size < size)
    throw std::logic_error("uint ill_access_c::Load(const char* _path, void* _buffer, uint _buffer_size)");
  file.Seek(0, 0);
  uint32_t count = file.Read(_buffer, size);
  file.Close();
  return count;
}

void disk_saver_c::Save(const char* _path, const void* _data, uint32_t _size) { ReplaceDiskFile(_path, _data, _size); }

// Replaceable loaders and savers: every memory file opened or saved by name goes through the current one.
// Constructing a loader or saver makes it current; destroying it brings back the one it replaced (they are
// expected to end in reverse order of construction).
#pragma once

#include <cstdint>

class file_loader_c {
 public:
  file_loader_c();
  file_loader_c(const file_loader_c&) = delete;
  file_loader_c& operator=(const file_loader_c&) = delete;
  virtual ~file_loader_c();

  // Size in bytes of the file; raises file_error_c when it does not exist.
  virtual uint32_t GetSize(const char* _path) = 0;
  // Copies the file's bytes into the buffer and returns the count.
  virtual uint32_t Load(const char* _path, void* _buffer, uint32_t _buffer_size) = 0;

  // The current loader; the plain-disk one (made current by CoreStartup) when no other is.
  static file_loader_c* GetCurrent();

 private:
  file_loader_c* previous_;
};

class file_saver_c {
 public:
  file_saver_c();
  file_saver_c(const file_saver_c&) = delete;
  file_saver_c& operator=(const file_saver_c&) = delete;
  virtual ~file_saver_c();

  virtual void Save(const char* _path, const void* _data, uint32_t _size) = 0;

  // The current saver; the plain-disk one (made current by CoreStartup) when no other is.
  static file_saver_c* GetCurrent();

 private:
  file_saver_c* previous_;
};

// Plain disk files through the run-time file calls.
class ill_access_c : public file_loader_c {
 public:
  uint32_t GetSize(const char* _path) override;
  uint32_t Load(const char* _path, void* _buffer, uint32_t _buffer_size) override;
};

class disk_saver_c : public file_saver_c {
 public:
  // Writes the whole buffer as the file (making missing folders) in one step: a save that fails leaves the
  // file that was there as it was (ReplaceDiskFile).
  void Save(const char* _path, const void* _data, uint32_t _size) override;
};

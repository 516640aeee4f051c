// A file on disk behind a run-time file handle, and the directory calls on the process's working directory.
// Failures raise file_error_c with the path and a cause mapped from the run-time error number.
#pragma once

#include "core/file_path.h"

#include <cstdint>

class disk_file_c {
 public:
  enum mode_e { read, write };

  // Closed: handle -1, empty path.
  disk_file_c();
  // Opens for reading, or creates for writing (missing folders are made).
  explicit disk_file_c(const char* _path, mode_e _mode = read);
  // Copy and assignment close this file, then duplicate the other's handle and take its path (a closed file
  // copies as closed).
  disk_file_c(const disk_file_c& _other);
  disk_file_c& operator=(const disk_file_c& _other);
  // Closes; an error of the close is thrown only when no other exception is in flight.
  ~disk_file_c() noexcept(false);

  // Both close any open handle first.
  void Open(const char* _path);
  void Create(const char* _path);

  // On a closed file these do nothing and return 0. A short read or write raises cause 0.
  uint32_t Read(void* _buffer, uint32_t _count);
  uint32_t Write(const void* _data, uint32_t _count);
  // Origins 0 start, 1 current, 2 end; returns the new offset.
  long Seek(long _offset, int _origin);
  // Closes the handle when open and clears the path.
  void Close();

  int GetHandle() const { return handle_; }
  const file_path_c& GetPath() const { return path_; }

 private:
  // Installs a handle; taking over while another handle is still open is refused with cause 0.
  void TakeHandle(int _handle, const file_path_c& _path);

  file_path_c path_;
  int32_t handle_ = -1;
};

// The process's working directory (the file layer's current directory is separate, see file_path.h).
void ChangeDirectory(const char* _path);
void MakeDirectory(const char* _path);
void RemoveDirectory(const char* _path);
// Replaces the file at the path with the bytes as one step: the target keeps its old bytes until all of the new
// ones are on disk, and keeps them when anything fails (see crt_replace_file). Missing folders are made. Failures
// raise file_error_c with the causes of creating (2 -> 5, 13 -> 4, 24 -> 3) and writing (9 -> 6, 28 -> 9) a
// file, others 0; a name too long to open gives the cause its load gets (2). The disk saver stores every named
// output file through here.
void ReplaceDiskFile(const char* _path, const void* _data, uint32_t _size);
// At most 259 characters; empty when it cannot be read.
file_path_c GetWorkingDirectory();

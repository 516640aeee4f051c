/*
 * Keeps one run-time file handle per object and turns failed run-time calls into file_error_c.
 * Opening and creating first close what is held, then pass the new handle to TakeHandle, the one
 * place that stores it; Close puts back -1 and an empty path, the closed state that reads, writes
 * and seeks test for. The free functions work on paths without an object. Each failure is
 * classified from errno, so errno has to be read before another run-time call can overwrite it.
 */
#include "core/disk_file.h"

#include "core/file_error.h"
#include "crt/file_io.h"

#include <cerrno>
#include <exception>
#include <iostream>

namespace {

// Error numbers are matched by their names: the numbers of the run-time library we stand in for differ from
// Linux's (its ENOTEMPTY is 41, Linux's 39).
int OpenCause(int _errno, int _missing_cause) {
  switch (_errno) {
    // ENOENT depends on the caller: opening to read passes does_not_exist, while creating passes
    // invalid_path, since there it is a folder that is missing and not the file.
    case ENOENT:
      return _missing_cause;
    case EACCES:
      return file_error_c::access_denied;
    case EMFILE:
      return file_error_c::too_many_open_files;
    default:
      return file_error_c::unspecified;
  }
}

int WriteCause(int _errno) {
  return _errno == EBADF    ? file_error_c::invalid_handle
         : _errno == ENOSPC ? file_error_c::disk_full
                            : file_error_c::unspecified;
}

[[noreturn]] void Raise(const file_path_c& _path, int _cause) { throw file_error_c(_path.GetData(), _cause); }

// Makes the folders of the path, from the outermost in; true when the innermost one was made, so that the
// caller tries once more. A folder that is already there is no failure: a path that still cannot be created
// keeps the error of its open (a file in place of a folder then reads as an invalid path).
bool MakeFolders(const file_path_c& _path, int* _error) {
  const char* text = _path.GetData();
  bool made = false;
  for (uint32_t i = 0; i < _path.GetLength(); ++i) {
    // Each backslash ends a folder name: "a\b\c.txt" tries "a", then "a\b", and leaves "c.txt"
    // alone. A path with no backslash makes nothing and returns false.
    if (text[i] != '\\') continue;
    std::string folder(text, i);
    // Overwritten on every pass, so an outer folder that was made does not count when the
    // innermost one was not.
    made = crt_mkdir(folder.c_str()) == 0;
    if (!made && errno != EEXIST) *_error = errno;
  }
  return made;
}

constexpr int k_read_flags = CRT_O_BINARY | CRT_O_RDONLY | CRT_O_SEQUENTIAL;
constexpr int k_write_flags = CRT_O_BINARY | CRT_O_WRONLY | CRT_O_CREAT | CRT_O_TRUNC | CRT_O_SEQUENTIAL;
constexpr int k_write_permission = CRT_S_IREAD | CRT_S_IWRITE;

}  // namespace

disk_file_c::disk_file_c() = default;

disk_file_c::disk_file_c(const char* _path, mode_e _mode) {
  if (_mode == write)
    Create(_path);
  else
    Open(_path);
}

disk_file_c::disk_file_c(const disk_file_c& _other) { *this = _other; }

disk_file_c& disk_file_c::operator=(const disk_file_c& _other) {
  // Without this test, self-assignment would close the handle before it could be duplicated.
  if (this == &_other) return *this;
  Close();
  if (_other.handle_ == -1) return *this;
  int handle = crt_dup(_other.handle_);
  if (handle == -1) {
    int cause = errno == EBADF    ? file_error_c::invalid_handle
                : errno == EMFILE ? file_error_c::too_many_open_files
                                  : file_error_c::unspecified;
    // This object is already closed here and stays so; the error names the other file's path.
    Raise(_other.path_, cause);
  }
  TakeHandle(handle, _other.path_);
  return *this;
}

disk_file_c::~disk_file_c() noexcept(false) {
  try {
    Close();
  } catch (const file_error_c& error) {
    // A second exception leaving a destructor during unwinding would end the program, so in that
    // case the error is only logged.
    if (std::uncaught_exceptions() == 0) throw;
    std::cerr << error;
  }
}

void disk_file_c::TakeHandle(int _handle, const file_path_c& _path) {
  if (handle_ != -1) {
    // The refused handle has no other owner, so it is closed here; the one already held stays
    // open.
    crt_close(_handle);
    Raise(_path, file_error_c::unspecified);
  }
  handle_ = _handle;
  path_ = _path;
}

void disk_file_c::Open(const char* _path) {
  Close();
  file_path_c path(_path);
  int handle = crt_open(path.GetData(), k_read_flags);
  if (handle == -1) Raise(path, OpenCause(errno, file_error_c::does_not_exist));
  TakeHandle(handle, path);
}

void disk_file_c::Create(const char* _path) {
  Close();
  file_path_c path(_path);
  int handle = crt_open(path.GetData(), k_write_flags, k_write_permission);
  // Saved at once because the calls in MakeFolders change errno. With "out\log\a.txt" and no
  // "out", the first open gives ENOENT, both folders are made and the second open decides. If a
  // folder fails with EACCES instead, MakeFolders puts that in error and access_denied is raised.
  int error = errno;
  if (handle == -1 && error == ENOENT && MakeFolders(path, &error)) {
    handle = crt_open(path.GetData(), k_write_flags, k_write_permission);
    error = errno;
  }
  if (handle == -1) Raise(path, OpenCause(error, file_error_c::invalid_path));
  TakeHandle(handle, path);
}

uint32_t disk_file_c::Read(void* _buffer, uint32_t _count) {
  if (handle_ == -1) return 0;
  int n = crt_read(handle_, _buffer, _count);
  if (n == -1) Raise(path_, file_error_c::invalid_handle);
  // Asking for 100 bytes with 60 left raises, so callers must know the size they want. The -1 test
  // has to come first: cast to unsigned, -1 would pass as a huge count.
  if (static_cast<uint32_t>(n) < _count) Raise(path_, file_error_c::unspecified);
  return static_cast<uint32_t>(n);
}

uint32_t disk_file_c::Write(const void* _data, uint32_t _count) {
  if (handle_ == -1) return 0;
  int n = crt_write(handle_, _data, _count);
  if (n == -1) Raise(path_, WriteCause(errno));
  if (static_cast<uint32_t>(n) < _count) Raise(path_, file_error_c::unspecified);
  return static_cast<uint32_t>(n);
}

long disk_file_c::Seek(long _offset, int _origin) {
  if (handle_ == -1) return 0;
  long at = crt_lseek(handle_, _offset, _origin);
  if (at == -1) {
    Raise(path_, errno == EBADF    ? file_error_c::invalid_handle
                 : errno == EINVAL ? file_error_c::invalid_offset
                                   : file_error_c::unspecified);
  }
  return at;
}

void disk_file_c::Close() {
  if (handle_ == -1) {
    path_ = file_path_c();
    return;
  }
  // The handle is gone whatever close answers, so the file counts as closed before the error is raised.
  int handle = handle_;
  handle_ = -1;
  // Copied before the member is cleared, because the error below still needs the path.
  file_path_c path = path_;
  path_ = file_path_c();
  if (crt_close(handle) != 0) Raise(path, file_error_c::invalid_handle);
}

void ChangeDirectory(const char* _path) {
  if (crt_chdir(_path) == -1) throw file_error_c(_path, file_error_c::invalid_path);
}

void MakeDirectory(const char* _path) {
  if (crt_mkdir(_path) == 0) return;
  int cause = errno == ENOENT   ? file_error_c::invalid_path
              : errno == EEXIST ? file_error_c::already_exists
                                : file_error_c::unspecified;
  throw file_error_c(_path, cause);
}

void RemoveDirectory(const char* _path) {
  if (crt_rmdir(_path) == 0) return;
  int cause = errno == ENOENT      ? file_error_c::invalid_path
              : errno == EACCES    ? file_error_c::access_denied
              : errno == ENOTEMPTY ? file_error_c::directory_not_empty
                                   : file_error_c::unspecified;
  throw file_error_c(_path, cause);
}

void ReplaceDiskFile(const char* _path, const void* _data, uint32_t _size) {
  file_path_c path(_path);
  crt_replace_step_e step = crt_replace_step_e::create;
  int result = crt_replace_file(path.GetData(), _data, _size, &step);
  int error = errno;
  // Only a missing folder at the create step is worth a second try; step and error are then both
  // refreshed, so the switch below judges the last attempt.
  if (result != 0 && step == crt_replace_step_e::create && error == ENOENT && MakeFolders(path, &error)) {
    result = crt_replace_file(path.GetData(), _data, _size, &step);
    error = errno;
  }
  if (result == 0) return;
  switch (step) {
    case crt_replace_step_e::name:
      Raise(path, OpenCause(error, file_error_c::does_not_exist));
    case crt_replace_step_e::create:
      Raise(path, OpenCause(error, file_error_c::invalid_path));
    // Any later step has got past creating the file, so its error is read as a write error, which
    // can report a full disk.
    default:
      Raise(path, WriteCause(error));
  }
}

file_path_c GetWorkingDirectory() {
  char buffer[260];
  if (!crt_getcwd(buffer, sizeof buffer)) return file_path_c();
  return file_path_c(buffer);
}

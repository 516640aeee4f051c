#include "crt/file_io.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kOpCount = 9;
int g_fail_next[kOpCount] = {};

// Consumes an injected failure for the operation; true when the call must fail.
bool Injected(crt_op_e _op) {
  int& slot = g_fail_next[static_cast<int>(_op)];
  if (slot == 0) return false;
  errno = slot;
  slot = 0;
  return true;
}

bool Exists(const std::string& _path) {
  struct stat st;
  return lstat(_path.c_str(), &st) == 0;
}

// The entry of _folder whose name equals _name ignoring letter case; the smallest such name when several match,
// so the choice does not depend on the directory order.
bool FindIgnoringCase(const std::string& _folder, const std::string& _name, std::string* _found) {
  DIR* dir = opendir(_folder.empty() ? "." : _folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, _name.c_str()) != 0) continue;
    if (!found || std::strcmp(entry->d_name, _found->c_str()) < 0) *_found = entry->d_name;
    found = true;
  }
  closedir(dir);
  return found;
}

int HostFlags(int _flags) {
  int flags = 0;
  switch (_flags & (CRT_O_WRONLY | CRT_O_RDWR)) {
    case CRT_O_WRONLY:
      flags = O_WRONLY;
      break;
    case CRT_O_RDWR:
      flags = O_RDWR;
      break;
    default:
      flags = O_RDONLY;
  }
  if (_flags & CRT_O_APPEND) flags |= O_APPEND;
  if (_flags & CRT_O_CREAT) flags |= O_CREAT;
  if (_flags & CRT_O_TRUNC) flags |= O_TRUNC;
  if (_flags & CRT_O_EXCL) flags |= O_EXCL;
  return flags | O_CLOEXEC;
}

}  // namespace

void crt_fail_next(crt_op_e _op, int _errno) { g_fail_next[static_cast<int>(_op)] = _errno; }

std::string crt_host_path(const char* _path) {
  std::string path = _path ? _path : "";
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.empty() || Exists(path)) return path;

  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  // parts[0] is empty for an absolute path; empty parts elsewhere are doubled or trailing separators.
  std::string result;
  size_t i = 0;
  for (; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string folder = result;
    if (i > 0) result += '/';
    if (part.empty() || part == "." || part == "..") {
      result += part;
      continue;
    }
    std::string found;
    if (Exists(result + part)) {
      result += part;
    } else if (FindIgnoringCase(i == 0 ? "" : (folder.empty() ? "/" : folder), part, &found)) {
      result += found;
    } else {
      result += part;
      break;
    }
  }
  for (++i; i < parts.size(); ++i) result += '/' + parts[i];
  return result;
}

int crt_open(const char* _path, int _flags, int _permission) {
  if (Injected(crt_op_e::open)) return -1;
  mode_t mode = 0444;
  if (_permission & CRT_S_IWRITE) mode |= 0222;
  std::string host = crt_host_path(_path);
  int fd = ::open(host.c_str(), HostFlags(_flags), mode);
  if (fd < 0) {
    if (errno == EISDIR) errno = EACCES;
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  if (_flags & CRT_O_SEQUENTIAL) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

int crt_read(int _handle, void* _buffer, unsigned _count) {
  if (Injected(crt_op_e::read)) return -1;
  size_t done = 0;
  auto* out = static_cast<char*>(_buffer);
  while (done < _count) {
    ssize_t n = ::read(_handle, out + done, _count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int>(done);
}

int crt_write(int _handle, const void* _buffer, unsigned _count) {
  if (Injected(crt_op_e::write)) return -1;
  size_t done = 0;
  auto* in = static_cast<const char*>(_buffer);
  while (done < _count) {
    ssize_t n = ::write(_handle, in + done, _count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int>(done);
}

long crt_lseek(int _handle, long _offset, int _origin) {
  if (Injected(crt_op_e::lseek)) return -1;
  int whence = _origin == 1 ? SEEK_CUR : _origin == 2 ? SEEK_END : _origin == 0 ? SEEK_SET : -1;
  if (whence < 0) {
    errno = EINVAL;
    return -1;
  }
  off_t at = ::lseek(_handle, _offset, whence);
  return at < 0 ? -1 : static_cast<long>(at);
}

int crt_close(int _handle) {
  if (Injected(crt_op_e::close)) return -1;
  return ::close(_handle) == 0 ? 0 : -1;
}

int crt_dup(int _handle) {
  if (Injected(crt_op_e::dup)) return -1;
  return ::fcntl(_handle, F_DUPFD_CLOEXEC, 0);
}

int crt_chdir(const char* _path) {
  if (Injected(crt_op_e::chdir)) return -1;
  return ::chdir(crt_host_path(_path).c_str()) == 0 ? 0 : -1;
}

int crt_mkdir(const char* _path) {
  if (Injected(crt_op_e::mkdir)) return -1;
  return ::mkdir(crt_host_path(_path).c_str(), 0777) == 0 ? 0 : -1;
}

int crt_rmdir(const char* _path) {
  if (Injected(crt_op_e::rmdir)) return -1;
  if (::rmdir(crt_host_path(_path).c_str()) == 0) return 0;
  if (errno == EEXIST) errno = ENOTEMPTY;  // POSIX allows either for a folder with entries
  return -1;
}

char* crt_getcwd(char* _buffer, int _size) {
  if (!_buffer || _size <= 0) {
    errno = EINVAL;
    return nullptr;
  }
  return ::getcwd(_buffer, static_cast<size_t>(_size));
}

void crt_splitpath(const char* _path, std::string* _drive, std::string* _dir, std::string* _name, std::string* _ext) {
  std::string path = _path ? _path : "";
  size_t at = 0;
  std::string drive;
  if (path.size() >= 2 && path[1] == ':') {
    drive = path.substr(0, 2);
    at = 2;
  }
  size_t last_sep = path.find_last_of("\\/");
  std::string dir;
  if (last_sep != std::string::npos && last_sep >= at) {
    dir = path.substr(at, last_sep + 1 - at);
    at = last_sep + 1;
  }
  std::string rest = path.substr(at);
  size_t dot = rest.rfind('.');
  std::string name = dot == std::string::npos ? rest : rest.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : rest.substr(dot);
  if (_drive) *_drive = drive;
  if (_dir) *_dir = dir;
  if (_name) *_name = name;
  if (_ext) *_ext = ext;
}

std::string crt_makepath(const char* _drive, const char* _dir, const char* _name, const char* _ext) {
  std::string path;
  if (_drive && *_drive) {
    path += _drive[0];
    path += ':';
  }
  if (_dir && *_dir) {
    path += _dir;
    char last = path.back();
    if (last != '\\' && last != '/') path += '\\';
  }
  if (_name) path += _name;
  if (_ext && *_ext) {
    if (*_ext != '.') path += '.';
    path += _ext;
  }
  if (path.size() > 259) path.resize(259);
  return path;
}

#include "crt/file_io.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int k_op_count = 9;
int g_fail_next[k_op_count] = {};
long long g_disk_space = -1;
bool g_stop_at_limit = false;

// The run-time library's error number for a host error (see file_io.h).
int RunTimeError(int _errno) {
  switch (_errno) {
    case EROFS:
    case EPERM:
    case EISDIR:
      return EACCES;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ENOENT;
    case EFBIG:
    case EDQUOT:
      return ENOSPC;
    case ENFILE:
      return EMFILE;
    default:
      return _errno;
  }
}

// Every failing call ends here, so errno always holds a run-time error number.
int Failed() {
  errno = RunTimeError(errno);
  return -1;
}

// Consumes an injected failure for the operation; true when the call must fail.
bool Injected(crt_op_e _op) {
  int& slot = g_fail_next[static_cast<int>(_op)];
  if (slot == 0) return false;
  errno = RunTimeError(slot);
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

void crt_limit_disk_space(long long _bytes) { g_disk_space = _bytes < 0 ? -1 : _bytes; }

void crt_stop_at_disk_limit(bool _stop) { g_stop_at_limit = _stop; }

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
  if (fd < 0) return Failed();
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
      return Failed();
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
    size_t chunk = _count - done;
    if (g_disk_space >= 0 && chunk > static_cast<unsigned long long>(g_disk_space)) {
      // What still fits goes to disk, as a real full disk takes it, and the next write fails.
      chunk = static_cast<size_t>(g_disk_space);
      if (chunk == 0) {
        if (g_stop_at_limit) ::raise(SIGSTOP);
        errno = ENOSPC;
        return -1;
      }
    }
    ssize_t n = ::write(_handle, in + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed();
    }
    if (g_disk_space >= 0) g_disk_space -= n;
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
  return at < 0 ? Failed() : static_cast<long>(at);
}

int crt_close(int _handle) {
  if (Injected(crt_op_e::close)) return -1;
  return ::close(_handle) == 0 ? 0 : Failed();
}

int crt_dup(int _handle) {
  if (Injected(crt_op_e::dup)) return -1;
  int handle = ::fcntl(_handle, F_DUPFD_CLOEXEC, 0);
  return handle < 0 ? Failed() : handle;
}

int crt_chdir(const char* _path) {
  if (Injected(crt_op_e::chdir)) return -1;
  return ::chdir(crt_host_path(_path).c_str()) == 0 ? 0 : Failed();
}

int crt_mkdir(const char* _path) {
  if (Injected(crt_op_e::mkdir)) return -1;
  return ::mkdir(crt_host_path(_path).c_str(), 0777) == 0 ? 0 : Failed();
}

int crt_rmdir(const char* _path) {
  if (Injected(crt_op_e::rmdir)) return -1;
  if (::rmdir(crt_host_path(_path).c_str()) == 0) return 0;
  if (errno == EEXIST) errno = ENOTEMPTY;  // POSIX allows either for a folder with entries
  return Failed();
}

char* crt_getcwd(char* _buffer, int _size) {
  if (!_buffer || _size <= 0) {
    errno = EINVAL;
    return nullptr;
  }
  char* result = ::getcwd(_buffer, static_cast<size_t>(_size));
  if (!result) Failed();
  return result;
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

namespace {

// The file a save to _host replaces: a symbolic link stands for the file it names.
std::string ReplacedFile(const std::string& _host) {
  struct stat st;
  if (lstat(_host.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return _host;
  char* real = realpath(_host.c_str(), nullptr);
  if (!real) return _host;  // a dangling link is replaced by the file itself
  std::string target = real;
  std::free(real);
  return target;
}

bool g_offer_tmpfile = true;

// The folder of a host path with its trailing '/', or "" for a bare name.
std::string FolderOf(const std::string& _path) {
  const size_t slash = _path.rfind('/');
  return slash == std::string::npos ? std::string() : _path.substr(0, slash + 1);
}

// The start of the names of _target's temporaries, ".<name>.", the name cut so that a temporary's name fits
// wherever the target's own name does.
std::string TemporaryPrefix(const std::string& _target) {
  const std::string folder = FolderOf(_target);
  return "." + _target.substr(folder.size()).substr(0, 200) + ".";
}

std::string TemporaryName(const std::string& _target) {
  static unsigned s_counter = 0;
  return FolderOf(_target) + TemporaryPrefix(_target) + std::to_string(getpid()) + "-" + std::to_string(s_counter++) +
         ".tmp";
}

// Removes the temporaries of earlier saves of _target whose process is gone: a save killed before its commit
// leaves one behind when the folder gives no anonymous files.
void RemoveStaleTemporaries(const std::string& _target) {
  const std::string folder = FolderOf(_target);
  const std::string prefix = TemporaryPrefix(_target);
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  const pid_t own = getpid();
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.compare(name.size() - 4, 4, ".tmp") != 0) continue;
    // "<pid>-<n>" between the prefix and ".tmp"
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    const size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == middle.size()) continue;
    if (middle.find_first_not_of("0123456789-") != std::string::npos || middle.find('-', dash + 1) != middle.npos)
      continue;
    const long pid = std::strtol(middle.c_str(), nullptr, 10);
    if (pid <= 0 || pid == own) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlink((folder + name).c_str());
  }
  closedir(dir);
}

// The file being written: an anonymous one in the target's folder (given a name only at the commit) where the
// file system offers them, else a named temporary beside the target.
struct temporary_t {
  int fd = -1;
  std::string name;  // empty while anonymous
};

int CreateNamedTemporary(const std::string& _target, temporary_t* _temporary) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    _temporary->name = TemporaryName(_target);
    _temporary->fd = ::open(_temporary->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (_temporary->fd >= 0) return 0;
    if (errno != EEXIST) {
      _temporary->name.clear();
      return Failed();
    }
  }
  _temporary->name.clear();
  errno = EEXIST;
  return -1;
}

int CreateTemporary(const std::string& _target, temporary_t* _temporary) {
  if (Injected(crt_op_e::open)) return -1;
  if (g_offer_tmpfile) {
    const std::string folder = FolderOf(_target);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      _temporary->fd = fd;
      return 0;
    }
    // Only a file system without anonymous files sends us to a named one; other errors are the folder's.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Failed();
  }
  return CreateNamedTemporary(_target, _temporary);
}

// Gives an anonymous temporary a name beside _target, so that it can be renamed over it.
int NameTemporary(const std::string& _target, temporary_t* _temporary) {
  const std::string proc = "/proc/self/fd/" + std::to_string(_temporary->fd);
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string name = TemporaryName(_target);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        ::linkat(_temporary->fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
      _temporary->name = name;
      return 0;
    }
    if (errno != EEXIST) return Failed();
  }
  errno = EEXIST;
  return -1;
}

int WriteAll(int _fd, const void* _data, size_t _size) {
  const char* bytes = static_cast<const char*>(_data);
  for (size_t done = 0; done < _size;) {
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(_size - done, 1u << 30));
    if (crt_write(_fd, bytes + done, chunk) != static_cast<int>(chunk)) {
      if (errno == 0) errno = ENOSPC;
      return -1;
    }
    done += chunk;
  }
  return 0;
}

// A FIFO, a device or a socket is written in place, as a plain create for writing does: replacing it would put
// a regular file where the special one was.
int WriteInPlace(const std::string& _target, const void* _data, size_t _size, crt_replace_step_e* _failed) {
  if (Injected(crt_op_e::open)) return -1;
  const int fd = ::open(_target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return Failed();
  if (WriteAll(fd, _data, _size) != 0) {
    const int error = errno;
    ::close(fd);
    *_failed = crt_replace_step_e::write;
    errno = RunTimeError(error);
    return -1;
  }
  if (::close(fd) != 0) {
    *_failed = crt_replace_step_e::commit;
    return Failed();
  }
  return 0;
}

}  // namespace

void crt_offer_anonymous_files(bool _offered) { g_offer_tmpfile = _offered; }

int crt_replace_file(const char* _path, const void* _data, size_t _size, crt_replace_step_e* _failed) {
  crt_replace_step_e step = crt_replace_step_e::create;
  if (!_failed) _failed = &step;
  *_failed = crt_replace_step_e::create;
  const std::string target = ReplacedFile(crt_host_path(_path));
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno == ENAMETOOLONG) {
    // The same answer a load of the name gets.
    *_failed = crt_replace_step_e::name;
    return Failed();
  }
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EACCES;
    return -1;
  }
  if (exists && !S_ISREG(st.st_mode)) return WriteInPlace(target, _data, _size, _failed);
  // The rename needs only the folder's permission; a file the user may not write is refused as its open would be.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return Failed();
  RemoveStaleTemporaries(target);
  temporary_t temporary;
  if (CreateTemporary(target, &temporary) < 0) return -1;

  auto fail = [&](crt_replace_step_e _step) {
    const int error = errno;
    if (temporary.fd >= 0) ::close(temporary.fd);
    if (!temporary.name.empty()) ::unlink(temporary.name.c_str());
    *_failed = _step;
    errno = RunTimeError(error);
    return -1;
  };
  if (WriteAll(temporary.fd, _data, _size) != 0) return fail(crt_replace_step_e::write);
  if (exists) ::fchmod(temporary.fd, st.st_mode & 07777);
  // Flushed before the rename, so that a crash never leaves the name on a file whose bytes are not on disk.
  if (::fsync(temporary.fd) != 0) return fail(crt_replace_step_e::commit);
  if (temporary.name.empty() && NameTemporary(target, &temporary) != 0) return fail(crt_replace_step_e::commit);
  const int closing = temporary.fd;
  temporary.fd = -1;
  if (::close(closing) != 0) return fail(crt_replace_step_e::commit);
  if (::rename(temporary.name.c_str(), target.c_str()) != 0) return fail(crt_replace_step_e::commit);
  return 0;
}

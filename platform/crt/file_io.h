// The run-time library's handle-based file calls over POSIX. Names may use '\\' or '/' as separators, and a name
// that does not exist as written is looked up component by component ignoring letter case, as the content was
// made on a file system that ignores case. Failures return -1 and leave the POSIX error number in errno; a
// directory opened as a file is refused with EACCES.
#pragma once

#include <cstddef>
#include <string>

// Open flags (the values are our own; only their meaning matters).
enum : int {
  CRT_O_RDONLY = 0x0000,
  CRT_O_WRONLY = 0x0001,
  CRT_O_RDWR = 0x0002,
  CRT_O_APPEND = 0x0008,
  CRT_O_CREAT = 0x0100,
  CRT_O_TRUNC = 0x0200,
  CRT_O_EXCL = 0x0400,
  CRT_O_SEQUENTIAL = 0x0020,
  CRT_O_BINARY = 0x8000,
};

// Permission flags of a created file.
enum : int {
  CRT_S_IREAD = 0x0100,
  CRT_S_IWRITE = 0x0080,
};

int crt_open(const char* _path, int _flags, int _permission = 0);
int crt_read(int _handle, void* _buffer, unsigned _count);
int crt_write(int _handle, const void* _buffer, unsigned _count);
long crt_lseek(int _handle, long _offset, int _origin);
int crt_close(int _handle);
int crt_dup(int _handle);
int crt_chdir(const char* _path);
int crt_mkdir(const char* _path);
int crt_rmdir(const char* _path);
// The process's working directory with '/' separators; null (errno set) when it does not fit _size - 1 characters.
char* crt_getcwd(char* _buffer, int _size);

// The name on disk that a run-time name stands for: separators turned into '/', and every component that does not
// exist as written replaced by an entry of its folder that matches ignoring letter case (components from the
// first one without a match on are kept as written).
std::string crt_host_path(const char* _path);

// Path splitting: drive ("x:"), directory with its trailing separator, name, extension with its dot. Any output
// may be null.
void crt_splitpath(const char* _path, std::string* _drive, std::string* _dir, std::string* _name, std::string* _ext);
// Path joining: the drive letter and ':', the directory with a '\\' added when it has no trailing separator, the
// name, and the extension with a '.' added in front when it has none. The result is cut to 259 characters.
std::string crt_makepath(const char* _drive, const char* _dir, const char* _name, const char* _ext);

// Replaces a whole file, so that the target holds either its old bytes or all of the new ones, never a part:
// the bytes go to a new temporary file in the target's folder (anonymous where the file system offers it, so a
// killed save leaves nothing behind), which is flushed to disk and then renamed over the target. The new file
// keeps an existing target's permission bits (a new one is read-write, less the umask); a symbolic link is
// followed and the file it names is replaced. Only an absent name or a regular file is replaced: a FIFO or a
// device is written in place. A target the user may not write is refused with EACCES before anything is
// written; a name too long for the host fails at the step "name" with the error a load of it gets. Named
// temporaries that killed saves of the same target left behind are removed. Missing folders are not made.
// Returns 0, or -1 with errno set as above and _failed (when given) naming the step that failed; the temporary
// file is then removed and the target is as it was. Every saver of whole files goes through here.
enum class crt_replace_step_e { name, create, write, commit };
int crt_replace_file(const char* _path, const void* _data, size_t _size, crt_replace_step_e* _failed = nullptr);

// Test seams. The next call of the given kind fails with the given error number, without touching the disk
// (the temporary file of crt_replace_file counts as an open).
enum class crt_op_e { open, read, write, lseek, close, dup, chdir, mkdir, rmdir };
void crt_fail_next(crt_op_e _op, int _errno);
// A full disk: writes may put at most _bytes more bytes on disk, then fail with ENOSPC. Negative: no limit.
void crt_limit_disk_space(long long _bytes);
// With a disk limit set: the writer that reaches it stops its own process (SIGSTOP) in place of failing, so a
// test can kill it in the middle of a save.
void crt_stop_at_disk_limit(bool _stop);
// False: saves act as on a file system without anonymous files, so their temporaries have names from the start.
void crt_offer_anonymous_files(bool _offered);

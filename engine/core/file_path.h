// Paths of the file layer: '\\'-separated, runs of separators collapsed, resolved against the file layer's own
// current directory (independent of the process's working directory).
#pragma once

#include "core/string.h"

#include <string>

class file_path_c : public string_c {
 public:
  file_path_c() = default;
  file_path_c(const char* _text);
  file_path_c(const string_c& _text);
  file_path_c(const std::string& _text);
  // Joins drive, directory, name and extension as the run-time path joining does (at most 259 characters).
  file_path_c(const char* _drive, const char* _dir, const char* _name, const char* _ext);
  file_path_c(const file_path_c&) = default;
  file_path_c& operator=(const file_path_c&) = default;
  file_path_c& operator=(const char* _text);
  file_path_c& operator=(const string_c& _text);
  file_path_c& operator=(const std::string& _text);

  // '/' becomes '\\'; runs of separators become one, except that a leading run keeps two.
  void Normalize();
  // Resolves this path against a base directory; false (path unchanged) for a null or empty base or a
  // malformed path (a leading dot component followed by a name, like ".name").
  bool Resolve(const char* _base);
  // Turns this path into one relative to _base when it lies under it (ignoring letter case).
  bool MakeRelative(const char* _base);
  // Rebuilds the path from the selected parts, in the order drive, directory, name, extension.
  void KeepParts(bool _drive, bool _directory, bool _name, bool _extension);
};

// A path that, when made from text, holds the text resolved through GetFullPath; memory files keep their
// names in it.
class full_path_c : public file_path_c {
 public:
  full_path_c() = default;
  full_path_c(const char* _text);
  full_path_c(const full_path_c&) = default;
  full_path_c& operator=(const full_path_c&) = default;
  full_path_c& operator=(const char* _text);
};

// The text normalised and resolved against the current directory (unresolved when malformed or when the current
// directory is empty).
file_path_c GetFullPath(const char* _path);

// The four parts as the run-time path splitting gives them: drive, directory with its trailing separator, name,
// extension with its dot. Any output may be null.
void SplitPath(const char* _path, string_c* _drive, string_c* _dir, string_c* _name, string_c* _ext);

// Sets the file layer's current directory: normalised, resolved against the current one, with a trailing '\\'
// unless it is empty or ends with '\\' or ':'.
void SetCurrentDirectory(const char* _path);
// The file layer's current directory (empty at start).
const file_path_c& GetCurrentDirectory();

namespace file_path_detail {
// The stored current directory, for the directory caches that save and restore it as it is.
file_path_c& CurrentDirectory();
}  // namespace file_path_detail

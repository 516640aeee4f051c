/*
 * Takes file names out of paths and turns slashes into backslashes; the functions that return
 * pointers point into their argument.
 */
#include "z3k/import/import_path.h"

#include <cstring>

string_c GetBaseName(const char* _path) {
  if (!_path) return string_c();
  const char* name = StripDirectory(_path);
  // Searched for after the folders are gone, so a dot in a folder name does not cut: "a.b\c" gives
  // "c".
  const char* dot = std::strrchr(name, '.');
  string_c base;
  base.Assign(name, static_cast<uint32_t>(dot ? dot - name : std::strlen(name)));
  return base;
}

const char* StripDirectory(const char* _name) {
  const char* slash = std::strrchr(_name, '\\');
  return slash ? slash + 1 : _name;
}

const char* GetFileNamePart(const char* _path) {
  const char* name = _path;
  for (const char* p = _path; *p; ++p) {
    if (*p == '\\' || *p == ':') name = p + 1;
  }
  return name;
}

void ToBackslashes(string_c& _path) {
  for (char* p = _path[0]; *p; ++p) {
    if (*p == '/') *p = '\\';
  }
}

/*
 * Reduces a path to its last component without the extension; a null path gives a
 * default-constructed string.
 */
#include "z3k/import/import_names.h"

#include <cstring>

string_c GetBaseName(const char* _path) {
  if (!_path) return string_c();
  const char* name = std::strrchr(_path, '\\');
  name = name ? name + 1 : _path;
  const char* dot = std::strrchr(name, '.');
  string_c result;
  result.Assign(name, static_cast<uint32_t>(dot ? dot - name : std::strlen(name)));
  return result;
}

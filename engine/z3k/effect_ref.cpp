/*
 * Reads an effect's source text on demand and stores only its name in files, so LoadSource has to
 * run again after a reference has been read from a file.
 */
#include "z3k/effect_ref.h"

#include <iostream>
#include <string>

#include "core/directory_cache.h"
#include "core/file_error.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"

void effect_ref_c::GetDescription(string_c& _description) const {
  _description = string_c("\"%s\"", name.IsEmpty() ? "(Unnamed)" : name.GetData());
}

string_c effect_ref_c::GetDescription() const {
  string_c description;
  GetDescription(description);
  return description;
}

void effect_ref_c::LoadSource() {
  // An empty text does not count as loaded, so an empty file is read again on each call.
  if (IsLoaded() || name.IsEmpty()) return;
  directory_cache_c root;
  try {
    ifs_file_c file(name.GetData());
    const std::string text(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    source.Reset(new string_c(text));
  } catch (const file_error_c& _error) {
    std::cerr << _error;
  }
}

ofs_file_c& operator<<(ofs_file_c& _file, const effect_ref_c& _effect) {
  ofs_file_c block;
  block << _effect.name;
  return _file << block;
}

ifs_file_c& operator>>(ifs_file_c& _file, effect_ref_c& _effect) {
  // The old text belongs to the old name; keeping it would make LoadSource skip the new file.
  _effect.SetSource(nullptr);
  ifs_file_c block;
  _file >> block;
  block >> _effect.name;
  return _file;
}

#pragma once

#include "core/string.h"
#include "z3k/linked_ptr.h"

class ifs_file_c;
class ofs_file_c;

// Names an effect file and, once read, holds its source text, shared by every copy. Its description is the shader
// registry's key.
class effect_ref_c {
 public:
  explicit effect_ref_c(const char* _name = nullptr) : name(_name) {}

  // The name, or (Unnamed), between double quotes.
  void GetDescription(string_c& _description) const;
  string_c GetDescription() const;

  bool IsLoaded() const { return !name.IsEmpty() && source && !source->IsEmpty(); }
  // Reads the named file from the content root; a file that cannot be opened is reported on the standard error
  // stream and leaves the source empty.
  void LoadSource();

  const string_c* GetSource() const { return source.Get(); }
  void SetSource(string_c* _source) { source.Reset(_source); }

  string_c name;
  linked_ptr_c<string_c> source;
};

// One block with the name; the source is never written and reading drops it.
ofs_file_c& operator<<(ofs_file_c& _file, const effect_ref_c& _effect);
ifs_file_c& operator>>(ifs_file_c& _file, effect_ref_c& _effect);

// Scopes a change of the file layer's current directory: construction saves it (and sets a new one), destruction
// restores it. Instances nest strictly.
#pragma once

#include "core/file_path.h"

class directory_cache_c {
 public:
  // Saves the current directory and makes it empty.
  directory_cache_c();
  // Saves the current directory and, when _path is not empty, makes it the drive and directory of _path.
  explicit directory_cache_c(const file_path_c& _path);
  directory_cache_c(const directory_cache_c&) = delete;
  directory_cache_c& operator=(const directory_cache_c&) = delete;
  // Ends the scope (see Close). An out-of-order end is thrown only when no other exception is in flight, else it
  // is logged to the standard error stream.
  ~directory_cache_c() noexcept(false);

  // Ends the scope now: the saved directory comes back. When this is not the innermost cache, std::logic_error
  // "directory_cache_c::~directory_cache_c()" is raised; the cache is still taken out of the chain (the one
  // inside it inherits what it would have restored) and the current directory stays as it is.
  void Close();

 private:
  void Push();

  directory_cache_c* previous_ = nullptr;
  file_path_c saved_;
  bool open_ = false;
};

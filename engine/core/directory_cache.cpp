#include "core/directory_cache.h"

#include <exception>
#include <iostream>
#include <stdexcept>

namespace {
directory_cache_c* g_top = nullptr;
const char k_out_of_order[] = "directory_cache_c::~directory_cache_c()";
}  // namespace

directory_cache_c::directory_cache_c() {
  Push();
  file_path_detail::CurrentDirectory() = file_path_c();
}

directory_cache_c::directory_cache_c(const file_path_c& _path) {
  Push();
  if (!_path.IsEmpty()) {
    file_path_c folder(_path);
    folder.KeepParts(true, true, false, false);
    file_path_detail::CurrentDirectory() = folder;
  }
}

void directory_cache_c::Push() {
  saved_ = file_path_detail::CurrentDirectory();
  previous_ = g_top;
  g_top = this;
  open_ = true;
}

directory_cache_c::~directory_cache_c() noexcept(false) {
  try {
    Close();
  } catch (const std::logic_error& error) {
    if (std::uncaught_exceptions() == 0) throw;
    std::cerr << error.what() << "\n";
  }
}

void directory_cache_c::Close() {
  if (!open_) return;
  open_ = false;
  if (g_top == this) {
    g_top = previous_;
    file_path_detail::CurrentDirectory() = saved_;
    return;
  }
  // Out of order: unlink so that no cache is left pointing at this one; the cache just inside takes over what
  // this one would have restored, and the current directory (set by that inner cache) stays.
  for (directory_cache_c* inner = g_top; inner; inner = inner->previous_) {
    if (inner->previous_ == this) {
      inner->previous_ = previous_;
      inner->saved_ = saved_;
      break;
    }
  }
  throw std::logic_error(k_out_of_order);
}

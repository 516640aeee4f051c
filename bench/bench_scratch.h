// A folder of the run's own under the temporary folder for the files a benchmark makes, removed with everything
// in it when the program ends.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench_scratch {

inline const std::string& Folder() {
  static const struct folder_t {
    std::string path;
    folder_t() {
      std::string pattern = (std::filesystem::temp_directory_path() / "bench_XXXXXX").string();
      if (!mkdtemp(pattern.data())) std::abort();
      path = pattern;
    }
    ~folder_t() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } folder;
  return folder.path;
}

inline std::string Path(const std::string& _name) { return Folder() + "/" + _name; }

}  // namespace bench_scratch

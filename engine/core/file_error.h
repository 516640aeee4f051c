// The one exception of the file layer: a runtime error with the path of the file concerned and a numeric cause.
#pragma once

#include "core/file_path.h"

#include <cstdint>
#include <iosfwd>
#include <stdexcept>

class file_error_c : public std::runtime_error {
 public:
  enum cause_e : int32_t {
    unspecified = 0,
    already_exists = 1,
    does_not_exist = 2,
    too_many_open_files = 3,
    access_denied = 4,
    invalid_path = 5,
    invalid_handle = 6,
    invalid_offset = 7,
    directory_not_empty = 8,
    disk_full = 9,
    unexpected_end = 10,
    unknown_format = 11,
    invalid_data = 12,
  };
  static constexpr int32_t k_cause_count = 13;

  // A null or empty message is replaced by the cause's text.
  file_error_c(const char* _path, int _cause, const char* _message = nullptr);
  file_error_c(const file_error_c&) = default;
  file_error_c& operator=(const file_error_c&) = default;
  ~file_error_c() override;

  const file_path_c& GetPath() const { return path_; }
  int32_t GetCause() const { return cause_; }

  // The text of a cause; a cause outside the table reads as cause 0.
  static const char* CauseText(int _cause);

 private:
  file_path_c path_;
  int32_t cause_;
};

// One line: file_error_c: path="..." cause=N message="..."
std::ostream& operator<<(std::ostream& _stream, const file_error_c& _error);

// The renderer's exception: a cause number with its fixed message.
#pragma once

#include <cstdint>
#include <ostream>
#include <stdexcept>

class d3d_error_c : public std::runtime_error {
 public:
  enum cause_e : int32_t {
    k_unspecified = 0,
    k_create_device = 1,
    k_reset_device = 2,
    k_change_display_mode = 3,
    k_change_window_size = 4,
  };

  explicit d3d_error_c(int32_t _cause) : std::runtime_error(Message(_cause)), cause_(_cause) {}

  int32_t GetCause() const { return cause_; }
  // Causes without a message of their own read as unspecified.
  static const char* Message(int32_t _cause);

 private:
  int32_t cause_;
};

// d3d_error_c: cause=N message="..." and a line end.
std::ostream& operator<<(std::ostream& _stream, const d3d_error_c& _error);

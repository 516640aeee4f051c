// The exception of the DirectSound back end: a system or source that DirectSound refused.
#pragma once

#include <exception>

class dsound_error_c : public std::exception {
 public:
  const char* what() const noexcept override { return "dsound_error_c"; }
};

// The exception of the A3D back end: a system or source that A3D refused.
#pragma once

#include <exception>

class a3d_error_c : public std::exception {
 public:
  const char* what() const noexcept override { return "a3d_error_c"; }
};

// The message of the invalid_argument a call raises, for tests of refusals.
#pragma once

#include <stdexcept>
#include <string>

// "" when the call raises nothing.
template <typename F>
std::string InvalidArgument(F _call) {
  try {
    _call();
  } catch (const std::invalid_argument& _error) {
    return _error.what();
  }
  return "";
}

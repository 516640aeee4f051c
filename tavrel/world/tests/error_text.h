// The message of what a call throws, or "" when it returns.
#pragma once

#include <exception>
#include <functional>
#include <string>

inline std::string ErrorText(const std::function<void()>& _call) {
  try {
    _call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

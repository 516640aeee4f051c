// The engine log (standard output) and the error log (standard error) written while a piece of code runs.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct captured_logs_t {
  std::string engine;
  std::string errors;
};

template <class F>
captured_logs_t Logged(F&& _run) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  _run();
  captured_logs_t logs;
  logs.errors = testing::internal::GetCapturedStderr();
  logs.engine = testing::internal::GetCapturedStdout();
  return logs;
}

inline int Count(const std::string& _log, const std::string& _needle) {
  int n = 0;
  for (size_t at = _log.find(_needle); at != std::string::npos; at = _log.find(_needle, at + 1)) ++n;
  return n;
}

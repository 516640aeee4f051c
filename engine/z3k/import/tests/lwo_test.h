// What the LightWave object tests share: the hand-made files of writer_lwo.py, their folder and their log lines.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support.h"
#include "core/file_path.h"

// The files of writer_lwo.py, written once per test program.
inline std::string Case(const std::string& _name) {
  static const std::string dir = [] {
    const std::string d = test_support::ScratchDir();
    EXPECT_EQ(test_support::RunPython(std::string(Z3K_IMPORT_TEST_DIR) + "/writer_lwo.py", {d}), 0);
    return d;
  }();
  return dir + "/" + _name;
}

// The folder of the hand-made files as the file layer writes it, with its trailing backslash.
inline std::string Folder() {
  const std::string full = full_path_c(Case("x").c_str()).GetData();
  return full.substr(0, full.rfind('\\') + 1);
}

// The one engine-log line a file gives: "[path] message".
inline std::string Line(const std::string& _name, const std::string& _message) {
  return "[" + std::string(full_path_c(Case(_name).c_str()).GetData()) + "] " + _message + "\n";
}

// A scratch registry store and a known desktop for the shell's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/registry_key.h"
#include "shell/game_settings.h"
#include "support.h"
#include "win32/display_api.h"
#include "win32/registry_api.h"

class shell_test_c : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = test_support::ScratchDir() + "/registry.txt";
    win32_registry_seam::UseStoreFile(file_);
    win32_display_seam::SetDesktop({1280, 1024, 16, 75});
  }
  void TearDown() override {
    win32_display_seam::Restore();
    win32_registry_seam::UseStoreFile(test_support::ScratchDir() + "/unused.txt");
  }

  static void Store(const char* _name, uint32_t _value, const std::string& _key = GameRegistryKey()) {
    ASSERT_TRUE(registry_writer_c(HKEY_CURRENT_USER, _key.c_str()).WriteDword(_name, _value)) << _name;
  }
  static bool Stored(const char* _name, uint32_t* _value, const std::string& _key = GameRegistryKey()) {
    return registry_reader_c(HKEY_CURRENT_USER, _key.c_str()).ReadDword(_name, _value);
  }
  static bool KeyExists(const std::string& _key) { return registry_reader_c(HKEY_CURRENT_USER, _key.c_str()).IsOpen(); }

  std::string file_;
};

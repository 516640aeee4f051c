// A scratch registry store and a known desktop for the shell's tests.
#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include "core/registry_key.h"
#include "crt/file_io.h"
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

  // Runs _save with no room for a store file above _room bytes: on a full disk, or under a file-size limit.
  enum store_failure_e { full_disk, file_size_limit };
  static void WithoutRoom(store_failure_e _failure, size_t _room, const std::function<void()>& _save) {
    if (_failure == full_disk) {
      crt_limit_disk_space(static_cast<long long>(_room));
      _save();
      crt_limit_disk_space(-1);
      return;
    }
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    limit.rlim_cur = _room;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    _save();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
  }

  std::string file_;
};

// A scratch registry store and a known desktop for the shell's tests.
#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

  // What _save logged under each way the store's file cannot be written: a full disk, a disk that fills half way
  // through the save, a read-only file system and a folder the user may not write (the last run as an ordinary
  // user in a child process of its own, over a store in a folder of its own).
  struct refused_save_t {
    std::string what, file, cause, log;
  };
  std::vector<refused_save_t> RefusedSaves(const std::function<void()>& _save) const {
    std::vector<refused_save_t> saves;
    const auto logged = [&](const char* _what, const std::string& _cause, const std::function<void()>& _fail) {
      testing::internal::CaptureStdout();
      _fail();
      _save();
      crt_limit_disk_space(-1);
      saves.push_back({_what, file_, _cause, testing::internal::GetCapturedStdout()});
    };
    const long long half = static_cast<long long>(test_support::ReadBytes(file_).size() / 2);
    logged("full disk", "No space left on device", [] { crt_limit_disk_space(0); });
    logged("disk that fills", "No space left on device", [&] { crt_limit_disk_space(half); });
    logged("read-only file system", "Permission denied", [] { crt_fail_next(crt_op_e::open, EROFS); });

    char folder[] = "/tmp/shell-locked-XXXXXX";
    if (!mkdtemp(folder)) return saves;
    const std::string file = std::string(folder) + "/registry.txt";
    std::filesystem::copy_file(file_, file);
    chmod(file.c_str(), 0644);
    chmod(folder, 0555);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return saves;
    const pid_t child = fork();
    if (child == 0) {
      close(pipe_ends[0]);
      dup2(pipe_ends[1], 1);
      if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
      win32_registry_seam::UseStoreFile(file);
      _save();
      std::fflush(stdout);
      _exit(0);
    }
    close(pipe_ends[1]);
    std::string log;
    char buffer[256];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) log.append(buffer, static_cast<size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) log += "(the child ended with " + std::to_string(status) + ")";
    saves.push_back({"read-only folder", file, "Permission denied", log});
    chmod(folder, 0755);
    std::filesystem::remove_all(folder);
    return saves;
  }

  // Each refused save logs one line naming the store, _what was not saved, and why; a save that succeeds, none.
  void ExpectRefusedSavesLogged(const std::string& _what, const std::function<void()>& _save) const {
    for (const refused_save_t& save : RefusedSaves(_save)) {
      SCOPED_TRACE(save.what);
      EXPECT_EQ(save.log, "[" + save.file + "] " + _what + " were not saved: " + save.cause + "\n");
    }
    testing::internal::CaptureStdout();
    _save();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }

  std::string file_;
};

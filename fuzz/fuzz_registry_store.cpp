// Arbitrary bytes as the registry's store file, through the settings' and the profiles' loads and one save: no
// fault, and a file that did not parse (or whose profiles were refused) is kept aside byte for byte before the
// save writes a fresh one.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/game_settings.h"
#include "shell/player_profiles.h"
#include "win32/registry_api.h"

namespace {

// In memory where there is a memory file system: every save syncs the store to disk.
std::string Folder() {
  static const std::string path =
      (std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/fuzz_registry_store_") +
      std::to_string(getpid());
  return path;
}

std::string ReadAll(const std::string& _path) {
  std::ifstream in(_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The store logs every file it sets aside.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  const std::string folder = Folder();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/registry.txt";
  const std::string bytes(reinterpret_cast<const char*>(_data), _size);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  win32_registry_seam::UseStoreFile(path);
  const bool parsed_first = RegistryStoreParsed();
  game_settings_c settings;
  settings.Load();
  player_profiles_c profiles;
  profiles.Load();
  // Profiles that do not match their data make the store unreadable too.
  const bool parsed = parsed_first && RegistryStoreParsed();
  settings.Save();
  if (!parsed && ReadAll(path + ".bad") != bytes) std::abort();
  if (!RegistryStoreParsed()) std::abort();
  return 0;
}

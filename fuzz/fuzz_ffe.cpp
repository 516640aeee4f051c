// Arbitrary bytes as a force-feedback effect file: read alone (what reads writes back the same), and as the one
// file of "FFEffects" of a fake wheel. No fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dinput/effect_file.h"
#include "dinput/fake_dinput.h"
#include "input/input_device_manager.h"

namespace {

dinput_fake::fake_input_c* s_fake = nullptr;
std::string s_folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  s_folder = (std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/fuzz_ffe_") +
             std::to_string(getpid());
  std::filesystem::create_directories(s_folder + "/FFEffects");
  s_fake = new dinput_fake::fake_input_c;
  s_fake->AddJoystick(1, DI8DEVTYPE_DRIVING, {{0, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(0), "Wheel"}});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > k_ffe_max_file + 16) return 0;
  std::vector<ffe_effect_t> effects;
  if (ParseEffectFile(_data, _size, &effects)) {
    const std::vector<uint8_t> bytes = EncodeEffectFile(effects);
    std::vector<ffe_effect_t> again;
    if (!ParseEffectFile(bytes.data(), bytes.size(), &again) || EncodeEffectFile(again) != bytes) std::abort();
  }
  {
    std::ofstream out(s_folder + "/FFEffects/fuzz.ffe", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(_data), std::streamsize(_size));
  }
  // The effect folder is looked for in the current folder; libFuzzer's own paths are relative to the old one.
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(s_folder);
  {
    input_device_manager_c manager;
    manager.Init(nullptr);
    if (manager.Devices().size() != 1 || !manager.Devices()[0]->ready) std::abort();
  }
  std::filesystem::current_path(back);
  return 0;
}

// Arbitrary bytes as the stored bindings: as the registry value "controllers" and as the default file
// "actions.accfg", over a fake keyboard, mouse and stick. No fault, and a stream that loads writes back the same
// bytes a second time.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/registry_key.h"
#include "dinput/fake_dinput.h"
#include "input/controllers.h"
#include "win32/registry_api.h"

namespace {

dinput_fake::fake_input_c* s_fake = nullptr;
std::string s_folder;

// Returns a copy, since the output file is reached through the local saver, which is gone on
// return.
std::vector<uint8_t> Written(controllers_c& _controllers) {
  CChunkSaver saver;
  saver.Open(CChunkSaver::k_write, nullptr, 0);
  _controllers.Serialize(saver);
  const ofs_file_c* out = saver.GetOutputFile();
  return std::vector<uint8_t>(out->GetData(), out->GetData() + out->GetSize());
}

void Exercise(controllers_c& _controllers) {
  for (int i = 0; i < 3; ++i) _controllers.Update(0.05f);
  const int count = _controllers.GetActionCount();
  // Without actions, count - 1 would be the index -1.
  if (count) {
    _controllers.ResetActions(count - 1);
    _controllers.DetectInput();
  }
  // The reference is the first save, not the input, which may load without being in the form that
  // Serialize writes.
  const std::vector<uint8_t> once = Written(_controllers);
  controllers_c again(nullptr);
  // The reader gets a buffer of its own, so that once stays intact for the comparison.
  std::vector<uint8_t> copy = once;
  CChunkSaver saver;
  if (!saver.Open(CChunkSaver::k_read, copy.data(), uint32_t(copy.size())) || !again.Serialize(saver)) std::abort();
  if (Written(again) != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  // The process id keeps parallel fuzzing processes from overwriting each other's registry store
  // and bindings file.
  s_folder = (std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/fuzz_bindings_") +
             std::to_string(getpid());
  std::filesystem::create_directories(s_folder);
  // Comes before the first input, whose registry writes have to land in this store.
  win32_registry_seam::UseStoreFile(s_folder + "/registry.txt");
  s_fake = new dinput_fake::fake_input_c;
  s_fake->AddKeyboard().Set(0x1E, 0x80);
  s_fake->AddMouse().Add(0, 40);
  s_fake->AddJoystick(1, DI8DEVTYPE_JOYSTICK,
                      {{0, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(0), "X Axis", -100, 100},
                       {48, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(0), "Button 1"}});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 16)) return 0;
  {
    registry_writer_c writer(HKEY_CURRENT_USER, "Software\\Vellorin\\Pelmar");
    writer.WriteDword("controllers_size", uint32_t(_size));
    // The same version is passed to LoadFromRegistry below; the two have to change together.
    writer.WriteDword("controllers_version", 100);
    writer.WriteBinary("controllers", _data, uint32_t(_size));
  }
  {
    controllers_c controllers(nullptr);
    if (controllers.LoadFromRegistry("Vellorin", "Pelmar", "controllers", 100)) Exercise(controllers);
  }
  const std::string path = s_folder + "/actions.accfg";
  {
    // The scope closes the stream, which flushes it before LoadFromFile reads the path. Truncation
    // matters as the file is reused: a 10-byte input after a 500-byte one would otherwise keep 490
    // old bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(_data), std::streamsize(_size));
  }
  // A fresh object, so nothing loaded from the registry carries over into the file's bindings.
  controllers_c controllers(nullptr);
  if (controllers.LoadFromFile(path.c_str())) Exercise(controllers);
  return 0;
}

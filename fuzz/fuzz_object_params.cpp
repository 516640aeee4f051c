// A game object's parameter script over arbitrary text: the input is a set of files (see input_files.h) whose
// "main" is read by game_object_c::LoadParams of an object of its own, sound and effect lines and "#include" lines
// included. Every failure must leave as an exception, and what was read must be usable afterwards.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "core/script_loader.h"
#include "input_files.h"
#include "world/game_object.h"

namespace {

class params_object_c : public game_object_c {
 public:
  void Load() { LoadParams("main"); }
  // Looks at what was read, as the classes that use it later do.
  void Use() const {
    collision_sounds_.Find(nullptr);
    terrain_collision_sounds_.Find("x");
    FindEffectParams(collision_effects_, nullptr);
    FindEffectParams(terrain_collision_effects_, "x");
    for (const sound_params_c& sounds : hit_sounds_) sounds.Find(nullptr);
  }

 protected:
  void ReadParam(const script_command_c& _command, const string_c&) override {
    _command.GetParameterCount();
    _command.GetFloat(1u, 0.0f);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 16)) return 0;
  input_files_c files(reinterpret_cast<const char*>(_data), _size);
  params_object_c object;
  try {
    object.Load();
  } catch (const std::exception&) {
  }
  object.Use();
  return 0;
}

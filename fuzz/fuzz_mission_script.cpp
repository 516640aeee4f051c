// Mission files over arbitrary bytes: the input is a set of files (see input_files.h) whose "main" is the mission
// file, the others what it includes. The host is built on a small level with a recording sound system behind the
// "audio" table and stepped ten times; whatever the script does, it ends as an exception or a normal return, within
// the host's limits.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "core/core_startup.h"
#include "input_files.h"
#include "mission/mission_script.h"
#include "shell/testing/test_level.h"
#include "world/class_registry.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/z3k_startup.h"

namespace {

const class_registry_t& Classes() {
  static const class_registry_t registry = [] {
    class_registry_t r;
    for (const char* name : {"aipl", "robo", "buil"})
      r.RegisterClass(MakeClassId(name), {CreateGameObject<game_object_c>, 2});
    return r;
  }();
  return registry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 16)) return 0;
  static const bool started = [] {
    CoreStartup();
    Z3kStartup();
    return true;
  }();
  (void)started;
  input_files_c files(reinterpret_cast<const char*>(_data), _size);

  recording_world_systems_c systems;
  systems.with_renderer = false;
  test_level_c level;
  gom_c gom(Classes());
  gom.CreateOctree(vector3_c(-1000, -1000, -1000), vector3_c(1000, 1000, 1000), 2);
  level.object_manager = &gom;
  for (const char* name : {"aipl", "robo", "buil"}) {
    game_object_desc_t desc;
    desc.class_id = MakeClassId(name);
    desc.params_id = MakeClassId("fuzz");
    gom.AddGameObject(desc, 0);
  }

  {
    mission_script_holder_c holder(&level);
    try {
      holder.CreateMissionScript("main");
      for (int step = 0; step < 10; ++step) {
        level.level_time = 0.5f * static_cast<float>(step);
        holder.BeginMissionFrame();
        holder.RunMissionScript(level.level_time);
      }
    } catch (const std::exception&) {  // Lua's errors, file_error_c and the commands' own
    }
  }
  level.object_manager = nullptr;
  gom.RemoveAllGameObjects();
  return 0;
}

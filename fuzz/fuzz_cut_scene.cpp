// Cut-scene files over arbitrary text, on a small level: the input is a set of files (see input_files.h) whose
// "main" is the cut-scene file. The scene "cut" is held by the registry (a camera and objects named like the
// level's game objects); other scene names are read from the input's files. A cut scene that is made is stepped to
// its end; a construction error is an exception, never a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "core/core_startup.h"
#include "hud/cut_scene.h"
#include "hud/game_camera_controller.h"
#include "input_files.h"
#include "shell/testing/test_level.h"
#include "world/class_registry.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/resource_registry.h"
#include "z3k/camera.h"
#include "z3k/scene.h"
#include "z3k/z3k_startup.h"

namespace {

class target_c : public game_object_c {
 public:
  void ApplyDamage(const vector3_c&, float _damage, game_object_c* _attacker, const hit_desc_t&) override {
    TakeDamage(_attacker, _damage);
  }
};

class level_c : public test_level_c {
 public:
  void AddToMainScene(null_object_c* _object) override { main_scene->AddObject(_object); }
  void RemoveFromMainScene(null_object_c* _object) override { main_scene->RemoveObject(_object); }
};

const class_registry_t& Classes() {
  static const class_registry_t registry = [] {
    class_registry_t r;
    for (const char* name : {"aipl", "dumm"}) r.RegisterClass(MakeClassId(name), {CreateGameObject<target_c>, 2});
    return r;
  }();
  return registry;
}

scene_c* MakeScene() {
  auto* scene = new scene_c("cut", nullptr);
  scene->AddCamera(new camera_c("cut_camera"));
  for (const char* name : {"aipl_wingman01", "plane", "dummy01", "dummy_victim", "aipl_victim"})
    scene->AddObject(new null_object_c(name));
  scene->SetTimeRange(0.0f, 0.0f, 3.0f, false);
  return scene;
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

  level_c level;
  gom_c gom(Classes());
  gom.CreateOctree(vector3_c(-100, -100, -100), vector3_c(100, 100, 100), 2);
  resource_registry_tmpl_c resources;
  resources.Add("cut", MakeScene());
  scene_c main_scene("game_main_scene", nullptr);
  game_camera_controller_c controller;
  controller.CreateCamera(&main_scene);
  level.object_manager = &gom;
  level.main_scene = &main_scene;
  level.resources = &resources;
  level.camera_controller = &controller;
  for (const char* name : {"aipl_wingman01", "aipl_victim", "dummy_victim"}) {
    game_object_desc_t desc;
    desc.class_id = MakeClassId(name);
    desc.params_id = MakeClassId("fuzz");
    desc.name = name;
    gom.AddGameObject(desc, 0);
  }

  try {
    cut_scene_c cut("main");
    float time = 0.0f;
    for (int step = 0; step < 64 && !cut.Process(time); ++step) time += 0.25f;
  } catch (const std::exception&) {  // file_error_c and the parameter reader's errors too
  }
  // Everything went back: the main scene is empty and no object is left without steering.
  if (main_scene.GetObjectCount() != 0) std::abort();
  std::vector<game_object_c*> objects;
  gom.GetGameObjectsOfClass(MakeClassId("aipl"), objects);
  for (game_object_c* object : objects)
    if (object->IsSteeringDisabled()) std::abort();

  controller.DestroyCamera();
  level.object_manager = nullptr;
  level.main_scene = nullptr;
  level.resources = nullptr;
  level.camera_controller = nullptr;
  resources.ReleaseAll();
  gom.RemoveAllGameObjects();
  return 0;
}

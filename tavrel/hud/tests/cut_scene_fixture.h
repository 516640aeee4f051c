// A level for cut scenes: a main scene that really takes what is added, the main camera controller, a resource
// registry, an object manager with the test's own aircraft class, and the cut scene's engine scene written by the
// independent writer.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "core/core_startup.h"
#include "hud/game_camera_controller.h"
#include "shell/testing/test_level.h"
#include "support.h"
#include "world/class_registry.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/resource_registry.h"
#include "z3k/scene.h"
#include "z3k/z3k_startup.h"

// An object that takes damage as aircraft do, and counts the hits.
class cut_target_c : public game_object_c {
 public:
  void ApplyDamage(const vector3_c&, float _damage, game_object_c* _attacker, const hit_desc_t&) override {
    ++hits;
    TakeDamage(_attacker, _damage);
  }
  int hits = 0;
};

class cut_level_c : public test_level_c {
 public:
  void AddToMainScene(null_object_c* _object) override {
    test_level_c::AddToMainScene(_object);
    main_scene->AddObject(_object);
  }
  void RemoveFromMainScene(null_object_c* _object) override {
    test_level_c::RemoveFromMainScene(_object);
    main_scene->RemoveObject(_object);
  }
};

inline const class_registry_t& CutSceneClasses() {
  static const class_registry_t registry = [] {
    class_registry_t r;
    for (const char* name : {"aipl", "plan", "dumm"})
      r.RegisterClass(MakeClassId(name), {CreateGameObject<cut_target_c>, 2});
    return r;
  }();
  return registry;
}

struct cut_scene_rig_t {
  cut_scene_rig_t() : gom(CutSceneClasses()), main_scene("game_main_scene", nullptr) {
    CoreStartup();
    Z3kStartup();
    dir = test_support::ScratchDir();
    scene_file = dir + "/cut.z3k";
    const std::string writer = std::string(TAVREL_HUD_TEST_DIR) + "/cut_scene_writer.py";
    if (test_support::RunPython(writer, {std::string(TAVREL_HUD_TEST_DIR) + "/../../../engine/z3k/tests", scene_file}))
      throw std::runtime_error("the scene writer failed");
    gom.CreateOctree(vector3_c(-1000, -1000, -1000), vector3_c(1000, 1000, 1000), 3);
    level.object_manager = &gom;
    level.main_scene = &main_scene;
    level.resources = &resources;
    resources.SetMode(0);
    level.camera_controller = &controller;
    controller.CreateCamera(&main_scene);
  }
  ~cut_scene_rig_t() {
    controller.DestroyCamera();
    level.object_manager = nullptr;
    level.main_scene = nullptr;
    level.resources = nullptr;
    level.camera_controller = nullptr;
  }

  cut_target_c* Add(const char* _name) {
    game_object_desc_t desc;
    desc.class_id = MakeClassId(_name);
    desc.params_id = MakeClassId("test");
    desc.name = _name;
    return static_cast<cut_target_c*>(gom.GetGameObject(gom.AddGameObject(desc, 0)));
  }

  // A cut-scene file of these lines, the scene line first unless the lines bring their own.
  std::string File(const std::string& _lines, bool _with_scene = true) {
    const std::string path = dir + "/cut" + std::to_string(++files) + ".txt";
    test_support::WriteText(path, (_with_scene ? "scene " + scene_file + "\n" : std::string()) + _lines);
    return path;
  }

  cut_level_c level;
  gom_c gom;
  resource_registry_tmpl_c resources;
  scene_c main_scene;
  game_camera_controller_c controller;
  std::string dir;
  std::string scene_file;
  int files = 0;
};

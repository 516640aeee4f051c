// A HUD definition file from the fuzz input ("main" and the files it adds, see input_files.h), over a small content
// set held in memory (a layer scene with a camera and named layers, a sight, a frame with bars, a lock-on frame, a
// talking head and a view); the HUD built from it then lives through a few frames of a level with enemies in view.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/file_error.h"
#include "core/ofs_file.h"
#include "core/script_loader.h"
#include "hud/hud.h"
#include "input_files.h"
#include "shell/testing/test_level.h"
#include "world/class_registry.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/camera.h"
#include "z3k/light.h"
#include "z3k/scene.h"

namespace {

// Builds a HUD from the input's definition and runs it for four frames in a small level. One
// world_t, made on the first run, keeps the renderer, the class registry and a set of objects
// turned into file bytes by Saved; those bytes are appended to each input so that the definition
// can name them. The level, camera, scene and game objects are made anew for each run, while the
// calls recorded in the shared systems are cleared at its end.
std::string Saved(const null_object_c& _object) {
  ofs_file_c file;
  _object.Save(file);
  return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
}

// The constructor turns its scenes and aggregates into bytes straight away, so they can be locals:
// only the text in content outlives it.
struct world_t {
  world_t() {
    systems.renderer.SetResolution(640, 480, 640, 480);
    renderer_c* renderer = &systems.renderer;
    scene_c layers("layers", renderer);
    layers.AddCamera(new camera_c("hud camera"))->SetZoom(10.0f / 3.0f);
    for (const char* name : {"energy", "shield", "speed", "compass", "weapon0", "charge0", "weapon1", "charge1"})
      layers.AddObject(new null_object_c(name));
    // Puts "deep" one level down, inside an aggregate, unlike the other names, which sit directly
    // in the scene.
    auto* group = new aggregate_c("group", renderer);
    group->AddObject(new null_object_c("deep"));
    layers.AddObject(group);
    Put("layers.z3k", Saved(layers));
    Put("sight.z3k", Saved(null_object_c("sight")));
    aggregate_c frame("frame", renderer);
    frame.AddObject(new null_object_c("shield bar"));
    frame.AddObject(new null_object_c("energy bar"));
    frame.AddLight(new light_c("lamp"));
    Put("frame.z3k", Saved(frame));
    Put("lock.z3k", Saved(null_object_c("lock")));
    Put("head.z3k", Saved(scene_c("head", renderer)));
    scene_c view("view", renderer);
    view.AddCamera(new camera_c("view camera"));
    Put("view.z3k", Saved(view));
    // Add can only be asked for these two classes, as the run's object manager is built on this
    // registry.
    registry.RegisterClass(MakeClassId("aipl"), {CreateGameObject<game_object_c>, 2});
    registry.RegisterClass(MakeClassId("usrp"), {CreateGameObject<game_object_c>, 2});
  }
  // The content as the files that follow "main" in an input.
  void Put(const char* _name, const std::string& _bytes) { content += std::string("\n---") + _name + "\n" + _bytes; }
  recording_world_systems_c systems;
  class_registry_t registry;
  // Grows with each Put: the lock-on frame adds "\n---lock.z3k\n" and then its saved bytes.
  std::string content;
};

// Creates an object through the manager, which hands back an id that is then resolved to the
// pointer. The class must be registered in world_t, because the object is used at once.
game_object_c* Add(gom_c& _gom, const char* _class, const vector3_c& _position, int32_t _side) {
  game_object_desc_t desc;
  desc.class_id = MakeClassId(_class);
  desc.params_id = MakeClassId("____");
  auto* object = static_cast<game_object_c*>(_gom.GetGameObject(_gom.AddGameObject(desc, 0)));
  object->SetPosition(_position);
  object->SetSide(_side);
  return object;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 16)) return 0;
  // Never deleted, so the content is built once and serves every later run.
  static world_t* world = new world_t;
  // The content's files follow the input's.
  input_files_c files((std::string(reinterpret_cast<const char*>(_data), _size) + world->content).c_str(),
                      _size + world->content.size());
  test_level_c level;
  camera_c camera("level camera");
  camera.SetZoom(10.0f / 3.0f);
  camera.Update();
  scene_c main_scene("game_main_scene", &world->systems.renderer);
  gom_c gom(world->registry);
  gom.CreateOctree(vector3_c(-1000, -1000, -1000), vector3_c(1000, 1000, 1000), 2);
  level.free_camera = &camera;
  level.main_scene = &main_scene;
  level.object_manager = &gom;
  // The player stands at the origin on side 1; the two enemies are on side -1, one 100 units along
  // z and the other far off to the side.
  level.player_object = level.player_aircraft = Add(gom, "usrp", vector3_c(0, 0, 0), 1);
  game_object_c* foe = Add(gom, "aipl", vector3_c(0, 0, 100), -1);
  game_object_c* aside = Add(gom, "aipl", vector3_c(300, 40, 10), -1);
  {
    // The block destroys the HUD while the level, its scene and its objects still exist.
    hud_c hud;
    try {
      hud.LoadDefinition("main");
    } catch (const file_error_c&) {
    } catch (const command_error_c&) {
    } catch (const std::runtime_error&) {
    }
    // Reached after a failed load too, so a partly read definition also has to survive the frames
    // below.
    hud.SelectSight(0);
    hud.ShowMessage(u"a message long enough to be broken into lines in a narrow panel of the HUD", 0, 0,
                    vector3_c(1, 1, 1), 1, nullptr, 1.0f, false);
    // Level time runs 0.5, 1.0, 1.5, 2.0, in step with the frame time of 0.5.
    for (int frame = 1; frame <= 4; ++frame) {
      level.level_time = 0.5f * float(frame);
      level.frame_time = 0.5f;
      hud.ResetTargetMarkers();
      hud.UpdateTargets({foe, aside}, level.level_time);
      // The last argument goes 1, 2, 0, 1 over the four frames.
      hud.SetWeaponState(level.level_time, 0.5f, 0.5f, frame % 3);
      hud.Process(level.level_time, true);
      hud.Render(frame % 2 == 0);
    }
    // Locals die in reverse order, so the manager goes before the level; clearing the pointer
    // keeps the level from referring to it meanwhile.
    level.object_manager = nullptr;
  }
  // These records belong to the lasting world and would otherwise grow with every run.
  world->systems.renderer.calls.clear();
  world->systems.sounds.calls.clear();
  return 0;
}

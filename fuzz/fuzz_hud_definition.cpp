// A HUD definition file from the fuzz input, over a small content folder held in memory (a layer scene with a
// camera and named layers, a sight, a frame with bars, a lock-on frame, a talking head and a view); the HUD built
// from it then lives through a few frames of a level with one enemy in view.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/file_error.h"
#include "core/file_loader.h"
#include "core/ofs_file.h"
#include "core/script_loader.h"
#include "hud/hud.h"
#include "shell/testing/test_level.h"
#include "world/class_registry.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/camera.h"
#include "z3k/light.h"
#include "z3k/scene.h"

namespace {

// "main" is the input; the other names are the content.
class hud_files_c : public file_loader_c {
 public:
  hud_files_c(const std::map<std::string, std::string>& _content, const uint8_t* _data, size_t _size)
      : content_(_content), main_(reinterpret_cast<const char*>(_data), _size) {}
  uint32_t GetSize(const char* _path) override { return uint32_t(Find(_path).size()); }
  uint32_t Load(const char* _path, void* _buffer, uint32_t _buffer_size) override {
    const std::string& file = Find(_path);
    if (file.size() > _buffer_size) throw file_error_c(_path, 0);
    std::memcpy(_buffer, file.data(), file.size());
    return uint32_t(file.size());
  }

 private:
  const std::string& Find(const char* _path) const {
    if (std::string(_path) == "main") return main_;
    auto it = content_.find(_path);
    if (it == content_.end()) throw file_error_c(_path, 2);
    return it->second;
  }
  const std::map<std::string, std::string>& content_;
  std::string main_;
};

std::string Saved(const null_object_c& _object) {
  ofs_file_c file;
  _object.Save(file);
  return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
}

struct world_t {
  world_t() {
    systems.renderer.SetResolution(640, 480, 640, 480);
    renderer_c* renderer = &systems.renderer;
    scene_c layers("layers", renderer);
    layers.AddCamera(new camera_c("hud camera"))->SetZoom(10.0f / 3.0f);
    for (const char* name : {"energy", "shield", "speed", "compass", "weapon0", "charge0", "weapon1", "charge1"})
      layers.AddObject(new null_object_c(name));
    auto* group = new aggregate_c("group", renderer);
    group->AddObject(new null_object_c("deep"));
    layers.AddObject(group);
    content["layers.z3k"] = Saved(layers);
    content["sight.z3k"] = Saved(null_object_c("sight"));
    aggregate_c frame("frame", renderer);
    frame.AddObject(new null_object_c("shield bar"));
    frame.AddObject(new null_object_c("energy bar"));
    frame.AddLight(new light_c("lamp"));
    content["frame.z3k"] = Saved(frame);
    content["lock.z3k"] = Saved(null_object_c("lock"));
    content["head.z3k"] = Saved(scene_c("head", renderer));
    scene_c view("view", renderer);
    view.AddCamera(new camera_c("view camera"));
    content["view.z3k"] = Saved(view);
    registry.RegisterClass(MakeClassId("aipl"), {CreateGameObject<game_object_c>, 2});
    registry.RegisterClass(MakeClassId("usrp"), {CreateGameObject<game_object_c>, 2});
  }
  recording_world_systems_c systems;
  class_registry_t registry;
  std::map<std::string, std::string> content;
};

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
  static world_t* world = new world_t;
  hud_files_c files(world->content, _data, _size);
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
  level.player_object = level.player_aircraft = Add(gom, "usrp", vector3_c(0, 0, 0), 1);
  game_object_c* foe = Add(gom, "aipl", vector3_c(0, 0, 100), -1);
  game_object_c* aside = Add(gom, "aipl", vector3_c(300, 40, 10), -1);
  {
    hud_c hud;
    try {
      hud.LoadDefinition("main");
    } catch (const file_error_c&) {
    } catch (const command_error_c&) {
    } catch (const std::runtime_error&) {
    }
    hud.SelectSight(0);
    hud.ShowMessage(u"a message long enough to be broken into lines in a narrow panel of the HUD", 0, 0,
                    vector3_c(1, 1, 1), 1, nullptr, 1.0f, false);
    for (int frame = 1; frame <= 4; ++frame) {
      level.level_time = 0.5f * float(frame);
      level.frame_time = 0.5f;
      hud.ResetTargetMarkers();
      hud.UpdateTargets({foe, aside}, level.level_time);
      hud.SetWeaponState(level.level_time, 0.5f, 0.5f, frame % 3);
      hud.Process(level.level_time, true);
      hud.Render(frame % 2 == 0);
    }
    level.object_manager = nullptr;
  }
  return 0;
}

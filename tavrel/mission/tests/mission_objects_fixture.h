// The object commands' tests: the mission fixture with the game's building, robot, big plane and bullet classes
// (set up without their models and parameter sets), probes for the other classes, a generated class, and a main
// scene that really holds what the commands add.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "aircraft/plane_ai2.h"
#include "buildings/big_plane.h"
#include "core/ofs_file.h"
#include "buildings/building.h"
#include "mission_fixture.h"
#include "units/bullet.h"
#include "units/robot.h"
#include "world/class_registry.h"
#include "world/collision_system.h"
#include "world/object_init.h"
#include "z3k/flare.h"
#include "z3k/scene.h"

namespace mission_test {

// What each object was made from, by object.
struct init_record_t {
  class_id_t class_id = 0, params_id = 0;
  vector3_c position;
  euler_c orientation;
  float scale = 0.0f;
  std::string text;
};

template <class T>
class light_c : public T {
 public:
  init_record_t init;
  std::vector<std::pair<int32_t, float>> followed;
  std::vector<event_t> events;
  void KeepConvoyDistance(game_object_c* _leader, float _speed) override {
    followed.push_back({_leader ? _leader->GetObjectId() : 0, _speed});
  }
  void OnEvent(const event_t& _event) override { events.push_back(_event); }
  // A model the test gives; the class's own otherwise.
  null_object_c* GetModel() override { return model ? model.get() : T::GetModel(); }
  std::unique_ptr<null_object_c> model;
  void SetDestroyedRatio(float _ratio) { this->energy_loss_ = _ratio; }
  vector3_c RandomPathOffset() const { return this->random_path_offset_; }
  bool OnlyEnemiesHurt() const { return this->only_enemies_hurt_; }

 protected:
  // The class's own set-up needs its parameter set and model; the commands need neither.
  void OnInitFromParams(const object_init_t* _init) override {
    game_object_c::OnInitFromParams(_init);
    init = {_init->class_id, _init->params_id, _init->position, _init->orientation, _init->scale,
            _init->text.GetData()};
    this->StorePosition(_init->position);
    this->StoreOrientation(_init->orientation);
    // The AI aircraft's tracker comes first in its resources; the parameter script it then wants is not there.
    if constexpr (std::is_base_of_v<game_object_plane_ai2_c, T>) {
      try {
        this->CreateResources(_init);
      } catch (const std::exception&) {
      }
    }
  }
};

using test_building_c = light_c<building_c>;
using test_robot_c = light_c<robot_c>;
using test_big_plane_c = light_c<big_plane_c>;
using test_probe_c = light_c<game_object_c>;
using test_ai_plane_c = light_c<game_object_plane_ai2_c>;

class test_bullet_c : public bullet_c {
 public:
  init_record_t init;

 protected:
  void OnInitFromParams(const object_init_t* _init) override {
    init = {_init->class_id, _init->params_id, _init->position, _init->orientation, _init->scale, ""};
    SetPosition(_init->position);
  }
};

inline const class_registry_t& ObjectClasses() {
  static const class_registry_t registry = [] {
    class_registry_t r;
    r.RegisterClass(MakeClassId("buil"), {CreateGameObject<test_building_c>, 2});
    r.RegisterClass(MakeClassId("robo"), {CreateGameObject<test_robot_c>, 2});
    r.RegisterClass(MakeClassId("bigp"), {CreateGameObject<test_big_plane_c>, 2});
    r.RegisterClass(MakeClassId("bull"), {CreateGameObject<test_bullet_c>, 2});
    r.RegisterClass(MakeClassId("gene"), {CreateGameObject<test_probe_c>, 0});
    r.RegisterClass(MakeClassId("aipl"), {CreateGameObject<test_ai_plane_c>, 2});
    for (const char* name : {"usrp", "tank"}) r.RegisterClass(MakeClassId(name), {CreateGameObject<test_probe_c>, 2});
    return r;
  }();
  return registry;
}

// The level holds a main scene, a debug scene and a collision system; flares and terrain are logged.
class objects_level_c : public mission_level_c {
 public:
  objects_level_c() {
    delete object_manager;
    object_manager = new gom_c(ObjectClasses());
    object_manager->CreateOctree(vector3_c(-10000, -10000, -10000), vector3_c(10000, 10000, 10000), 3);
    main_scene = new scene_c("game_main_scene", nullptr);
    debug_scene = new scene_c("debug", nullptr);
    collision_system = new collision_system_c(object_manager->GetOctree());
  }
  ~objects_level_c() override {
    holder.DestroyMissionScript();
    delete object_manager;
    object_manager = nullptr;
    delete collision_system;
    delete main_scene;
    delete debug_scene;
  }
  void AddToMainScene(null_object_c* _object) override { main_scene->AddObject(_object); }
  void CreateMergedVisual(flare_c* _flare) override {
    flares.push_back(_flare->GetName().GetData());
    main_scene->AddObject(_flare);
  }
  void BuildTerrainPhysicsMesh(terrain_object_c*) override { ++terrain_meshes; }
  void DisableSteering(int _value) override { steering.push_back("level " + std::to_string(_value)); }
  void ShowCutSceneCurtains(bool _show) override { steering.push_back(_show ? "curtains" : "no curtains"); }

  std::vector<std::string> flares;
  std::vector<std::string> steering;
  int terrain_meshes = 0;
};

class mission_objects_test_c : public mission_test_c {
 protected:
  void SetUp() override {
    mission_test_c::SetUp();
    level_.reset();
    level_ = std::make_unique<objects_level_c>();
    level_->random.SetSeed(12345);
  }
  objects_level_c* Level() { return static_cast<objects_level_c*>(level_.get()); }
  gom_c* Objects() { return level_->object_manager; }
  template <class T = game_object_c>
  T* Object(int32_t _id) {
    return dynamic_cast<T*>(Objects()->GetGameObject(_id));
  }
  // A new object of the class at the position; its id.
  int32_t Make(const char* _class, const vector3_c& _position = vector3_c(0, 0, 0), const char* _name = "") {
    game_object_desc_t desc;
    desc.class_id = MakeClassId(_class);
    desc.params_id = MakeClassId("set1");
    desc.position = _position;
    desc.name = _name;
    return Objects()->AddGameObject(desc, 0);
  }
  // Runs the Lua on the main state; the message of its error after the chunk's "<where>:<line>: ", or "".
  std::string Run(const std::string& _lua) {
    const std::string message = Thrown([&] { Do(_lua); });
    if (message == "(nothing thrown)") return "";
    const size_t where = message.find("]:");
    const size_t text = where == std::string::npos ? std::string::npos : message.find(": ", where + 2);
    return text == std::string::npos ? message : message.substr(text + 2);
  }
  // An engine scene file "units/<name>.z3k" holding one object of that name, and its description file beside it
  // (none when _description is null).
  void Unit(const std::string& _name, const char* _description) {
    null_object_c object{string_c(_name.c_str())};
    std::filesystem::create_directories(dir_ + "/units");
    ofs_file_c file((dir_ + "/units/" + _name + ".z3k").c_str());
    object.Save(file);
    file.Close();
    if (_description) test_support::WriteText(dir_ + "/units/" + _name + ".txt", _description);
  }
  // A placed-object scene from its description (see mission_sce.py).
  void Scene(const std::string& _file, const std::string& _json) {
    test_support::WriteText(dir_ + "/scene.json", _json);
    ASSERT_EQ(test_support::RunPython(std::string(TAVREL_MISSION_TEST_DIR) + "/mission_sce.py",
                                      {LEVEL_TEST_DIR, dir_ + "/" + _file, dir_ + "/scene.json"}),
              0);
  }
  // The number global as a double.
  double Number(const char* _name) { return std::stod(Global(_name)); }
};

}  // namespace mission_test

// The player's aircraft in the aircraft level: game systems on the recording renderer with the actions "up", "left",
// "fire" and "fire_secondary", a HUD, the real laser gun and rocket launcher with their bullets and rockets, and test
// objects of the classes "aipl" and "robo", all made by a manager of their own class table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aircraft/plane_user.h"
#include "audio/audio_output.h"
#include "crt/file_io.h"
#include "dinput/fake_dinput.h"
#include "hud/hud.h"
#include "input/controllers.h"
#include "plane_fixture.h"
#include "shell/game_systems.h"
#include "units/bullet.h"
#include "units/laser_gun.h"
#include "units/rocket.h"
#include "units/rocket_launcher.h"
#include "win32/registry_api.h"
#include "z3k/testing/recording_renderer.h"

inline const class_id_t k_user_plane = MakeClassId("usrplane");

// Something to aim at, of whatever class it was made as.
class target_probe_c : public game_object_c {
 public:
  void Wreck() { energy_loss_ = 1.0f; }
};

// A weapon that keeps the candidates it is offered.
class recording_weapon_c : public weapon_c {
 public:
  void SelectTargets(const std::vector<game_object_c*>& _candidates, float _time) override {
    offered = _candidates;
    offered_at = _time;
    ++offers;
  }
  std::vector<game_object_c*> offered;
  float offered_at = -1.0f;
  int offers = 0;
};

inline const class_registry_t& PlayerClasses() {
  static const class_registry_t registry = [] {
    class_registry_t r;
    r.RegisterClass(k_user_plane, {&CreatePlaneUser, 2});
    r.RegisterClass(k_test_weapon, {&CreateTestWeapon, 2});
    r.RegisterClass(MakeClassId("lsrg"), {&CreateLaserGun, 2});
    r.RegisterClass(MakeClassId("rlau"), {&CreateRocketLauncher, 2});
    r.RegisterClass(MakeClassId("bull"), {&CreateBullet, 2});
    r.RegisterClass(MakeClassId("rckt"), {&CreateRocket, 2});
    r.RegisterClass(MakeClassId("rwpn"), {&CreateGameObject<recording_weapon_c>, 2});
    for (const char* name : {"aipl", "robo", "buil"})
      r.RegisterClass(MakeClassId(name), {&CreateGameObject<target_probe_c>, 2});
    return r;
  }();
  return registry;
}

class player_test_c : public plane_test_c {
 protected:
  void SetUp() override {
    plane_test_c::SetUp();
    win32_registry_seam::UseStoreFile(dir + "/registry.txt");
    SetAudioSink(audio_sink_null);
    char here[4096];
    old_dir_ = crt_getcwd(here, sizeof here) ? here : ".";
    ASSERT_EQ(crt_chdir(dir.c_str()), 0);
    game_systems_seam::SetMakers(
        [](HWND, const d3d_render_config_c&, const d3d_display_config_c&) -> renderer_c* {
          auto* renderer = new recording_renderer_c;
          renderer->SetResolution(640, 480, 640, 480);
          return renderer;
        },
        [](HWND, const game_settings_c&) -> sound_system_c* { return nullptr; });
    // A stick of range -100 to 100 (X 0, Y 4, two buttons) the controllers find.
    fake_input_ = std::make_unique<dinput_fake::fake_input_c>();
    stick_ = &fake_input_->AddJoystick(1, DI8DEVTYPE_JOYSTICK,
                                       {{0, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(0), "X Axis", -100, 100},
                                        {4, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(1), "Y Axis", -100, 100},
                                        {48, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(0), "Button 1"},
                                        {49, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(1), "Button 2"}});
    game_systems_ = std::make_unique<game_systems_c>(nullptr);
    // The aircraft's resources come from the recording systems.
    SetWorldSystems(&systems);
    for (const char* name : {"up", "left", "fire", "fire_secondary"}) {
      input_action_t action;
      action.name = name;
      game_systems_->GetControllers()->Actions().push_back(action);
    }
    // A manager that makes the player's weapons, their shots and the targets.
    delete level.collision_system;
    delete manager;
    manager = new gom_c(PlayerClasses());
    manager->CreateOctree(vector3_c(-10000, -10000, -10000), vector3_c(10000, 10000, 10000), 4);
    level.object_manager = manager;
    level.collision_system = new collision_system_c(manager->GetOctree());
    hud_ = std::make_unique<hud_c>();
    level.hud = hud_.get();
    level.aimed_fire = true;
    level.user_game_area_min = vector3_c(-10000, -10000, -10000);
    level.user_game_area_max = vector3_c(10000, 10000, 10000);
    systems.resources.Add("shot.z3k", Plate("shot", 0.5f));
  }
  void TearDown() override {
    plane_test_c::TearDown();
    level.hud = nullptr;
    hud_.reset();
    game_systems_.reset();
    fake_input_.reset();
    game_systems_seam::SetMakers(nullptr, nullptr);
    crt_chdir(old_dir_.c_str());
  }

  // Writes _text as the parameter script of (_class, _set), under "scr" (the same id as "scr ").
  void Script(class_id_t _class, const char* _set, const std::string& _text) {
    const std::string path = dir + "/" + class_id_text_t(_class).text + "_" + _set + ".txt";
    test_support::WriteText(path, _text);
    param_set_c* params = GetParamRegistry().GetParams(_class, MakeClassId(_set));
    params->AddString(MakeClassId("scr"), path.c_str());
  }
  game_object_plane_user_c* User(const std::string& _script, const char* _set = "u1",
                                 const vector3_c& _position = vector3_c(), const euler_c& _orientation = euler_c()) {
    Script(k_user_plane, _set, _script);
    game_object_desc_t desc;
    desc.class_id = k_user_plane;
    desc.params_id = MakeClassId(_set);
    desc.position = _position;
    desc.orientation = _orientation;
    desc.scale = 1.0f;
    return dynamic_cast<game_object_plane_user_c*>(manager->GetGameObject(manager->AddGameObject(desc, 0)));
  }
  // A laser gun set "lg" firing bullets of 700 a second and a launcher set "rl" of rockets.
  void WeaponScripts() {
    Script(MakeClassId("bull"), "lz", "geometry_model shot.z3k\nspeed 700\n");
    Script(MakeClassId("lsrg"), "lg", "charging_stage 0.05 lz\n");
    Script(MakeClassId("rckt"), "ra", "");
    param_set_c* rocket = GetParamRegistry().GetParams(MakeClassId("rckt"), MakeClassId("ra"));
    rocket->AddFloat(MakeClassId("powr"), 10.0f);
    rocket->AddString(MakeClassId("geom"), "shot.z3k");
    rocket->AddVector(MakeClassId("scal"), vector3_c(1, 1, 1));
    Script(MakeClassId("rlau"), "rl",
           "charging_stage 0.2 ra\ncharging_stage 0.3 ra\nprojectile_characteristics 40 2 30 10 0.15 5 4\n");
  }
  target_probe_c* Probe(const char* _class, const vector3_c& _position, int32_t _side = -1) {
    game_object_desc_t desc;
    desc.class_id = MakeClassId(_class);
    desc.params_id = MakeClassId("____");
    desc.position = _position;
    desc.scale = 1.0f;
    auto* probe = dynamic_cast<target_probe_c*>(manager->GetGameObject(manager->AddGameObject(desc, 0)));
    probe->SetBoundingBox(bounding_box_c(vector3_c(-1, -1, -1), vector3_c(1, 1, 1)));
    probe->SetPosition(_position);
    probe->SetSide(_side);
    manager->GetOctree()->Insert(probe, probe->GetWorldBoundingBox());
    return probe;
  }
  input_action_t& Action(const char* _name) {
    controllers_c* controllers = game_systems_->GetControllers();
    return controllers->Actions()[size_t(controllers->FindAction(_name))];
  }
  // Binds the action to the stick's object _id.
  void BindToStick(const char* _name, uint32_t _id) {
    Action(_name).device = game_systems_->GetControllers()->DeviceManager().FindDevice(stick_->instance);
    Action(_name).device_guid = stick_->instance;
    Action(_name).object_id = _id;
  }
  // One frame of the level at _time.
  void Frame(float _time) {
    level.level_time = _time;
    manager->Process(_time);
  }

  std::unique_ptr<dinput_fake::fake_input_c> fake_input_;
  dinput_fake::device_c* stick_ = nullptr;
  std::unique_ptr<game_systems_c> game_systems_;
  std::unique_ptr<hud_c> hud_;
  std::string old_dir_;
};

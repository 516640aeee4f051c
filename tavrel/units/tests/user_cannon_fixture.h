// The cannon's tests: the units level with game systems for the controller actions and settings, a HUD with a
// "sniper" layer, the game camera, a gun model with every named part, and a weapon that tells its carrier of each
// shot.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/testing/recording_sound_system.h"
#include "core/ofs_file.h"
#include "crt/file_io.h"
#include "dinput/fake_dinput.h"
#include "hud/game_camera_controller.h"
#include "hud/hud.h"
#include "input/controllers.h"
#include "shell/game_systems.h"
#include "units/user_cannon.h"
#include "units_fixture.h"
#include "win32/registry_api.h"
#include "z3k/aggregate.h"
#include "z3k/camera.h"
#include "z3k/scene.h"

// A weapon whose shots reach its carrier, as the laser gun's do.
class cannon_weapon_c : public test_weapon_c {
 public:
  bool Shoot(float _time) override {
    test_weapon_c::Shoot(_time);
    if (game_object_c* owner = GetOwner()) owner->OnShot(this);
    return true;
  }
};

class user_cannon_test_c : public units_test_c {
 protected:
  static constexpr class_id_t k_cannon = MakeClassId("usrc");

  static float Time(int _k) { return float(_k) / 60.0f; }

  // A gun: a camera, the turning layers, the named parts and the wheels.
  static aggregate_c* Gun(const char* _name) {
    auto* gun = new aggregate_c(string_c(_name), nullptr);
    gun->AddCamera(new camera_c(string_c("cam")));
    for (const char* part : {"dzialo:Layer1", "layer", "horiz", "vert", "belt", "barrels", "shells", "wheel", "steer",
                             "muzzle", "recoil", "pulse", "anim", "noise"})
      gun->AddObject(new null_object_c(string_c(part)));
    return gun;
  }

  void SetUp() override {
    units_test_c::SetUp();
    win32_registry_seam::UseStoreFile(dir + "/registry.txt");
    // The game systems leave their profile in the current folder.
    char here[4096];
    old_dir_ = crt_getcwd(here, sizeof here) ? here : ".";
    ASSERT_EQ(crt_chdir(dir.c_str()), 0);
    game_systems_seam::SetMakers(
        [](HWND, const d3d_render_config_c&, const d3d_display_config_c&) -> renderer_c* {
          return new recording_renderer_c;
        },
        [](HWND, const game_settings_c&) -> sound_system_c* { return new recording_sound_system_c; });
    // A stick of range -100 to 100 (X 0, Y 4, one button) the controllers find.
    fake_input_ = std::make_unique<dinput_fake::fake_input_c>();
    stick_ = &fake_input_->AddJoystick(1, DI8DEVTYPE_JOYSTICK,
                                       {{0, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(0), "X Axis", -100, 100},
                                        {4, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(1), "Y Axis", -100, 100},
                                        {48, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(0), "Button 1"}});
    game_systems_ = std::make_unique<game_systems_c>(nullptr);
    // The game systems bring the controllers and settings; the world keeps the recording systems.
    SetWorldSystems(&systems);
    controllers_c* controllers = game_systems_->GetControllers();
    controllers->Actions().clear();
    for (const char* name : {"up", "left", "fire", "fire_secondary"}) {
      input_action_t action;
      action.name = name;
      controllers->Actions().push_back(action);
    }
    // The registry keeps the first record of an id, so registering again in each test changes nothing.
    GetClassRegistry().RegisterClass(MakeClassId("cwpn"), {&CreateGameObject<cannon_weapon_c>, 2});
    Script(MakeClassId("cwpn"), "w1", "charging_stage 0.1 bull\nmax_ammo 999\n");
    systems.resources.Add("gun.z3k", Gun("gun"));
    systems.resources.Add("wreck.z3k", Gun("wreck"));
    systems.resources.Add("hull.z3k", Plate("hull", 2.0f));
    systems.resources.Add("hull2.z3k", Plate("hull2", 3.0f));
    systems.resources.Add("ground.z3k", Plate("ground", 1000.0f));
    systems.resources.Add("marker.z3k", new null_object_c(string_c("marker")));
    systems.resources.Add("shell.z3k", new null_object_c(string_c("shell")));
    systems.resources.Add("boom.z3k", new null_object_c(string_c("boom")));
    main_scene_ = std::make_unique<scene_c>("game_main_scene", &systems.renderer);
    level.main_scene = main_scene_.get();
    camera_controller_ = std::make_unique<game_camera_controller_c>();
    camera_controller_->CreateCamera(main_scene_.get());
    level.camera_controller = camera_controller_.get();
    // A HUD of our own: one layer, "sniper".
    {
      null_object_c layer(string_c("sniper"));
      ofs_file_c file((dir + "/sniper.z3k").c_str());
      layer.Save(file);
    }
    test_support::WriteText(dir + "/hud.txt", "add_hud_layer " + dir + "/sniper.z3k\n");
    hud_ = std::make_unique<hud_c>();
    hud_->LoadDefinition((dir + "/hud.txt").c_str());
    level.hud = hud_.get();
  }

  void TearDown() override {
    // The scene forgets the models before the pool takes them back.
    for (null_object_c* object : in_scene_) main_scene_->RemoveObject(object);
    manager->RemoveAllGameObjects();
    level.hud = nullptr;
    hud_.reset();
    level.camera_controller = nullptr;
    camera_controller_.reset();
    level.main_scene = nullptr;
    main_scene_.reset();
    units_test_c::TearDown();
    game_systems_.reset();
    fake_input_.reset();
    SetWorldSystems(&systems);
    game_systems_seam::SetMakers(nullptr, nullptr);
    crt_chdir(old_dir_.c_str());
  }

  // The test level files nothing in its main scene; the cannon's model goes there as in the game.
  user_cannon_c* Cannon(const std::string& _script, float _scale = 1.0f, const char* _set = "c1") {
    Script(k_cannon, _set, _script);
    auto* cannon = Object<user_cannon_c>(Add(k_cannon, _set, vector3_c(10, 0, 20), _scale));
    if (cannon && cannon->GetModel()) InScene(cannon->GetModel());
    return cannon;
  }
  void InScene(null_object_c* _object) {
    main_scene_->AddObject(_object);
    in_scene_.push_back(_object);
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
  game_settings_c& Settings() { return game_systems_->GetSettings(); }
  // Frame _k at time k / 60, its frame time the difference to the one before.
  void FrameAt(int _k) {
    level.frame_time = Time(_k) - Time(_k - 1);
    Frame(Time(_k));
  }
  size_t Calls(const char* _name) const {
    size_t n = 0;
    for (const std::string& call : level.calls) n += call == _name;
    return n;
  }
  size_t Sounds(const std::string& _line) const { return systems.sounds.Count(_line); }

  std::unique_ptr<dinput_fake::fake_input_c> fake_input_;
  dinput_fake::device_c* stick_ = nullptr;
  std::unique_ptr<game_systems_c> game_systems_;
  std::unique_ptr<scene_c> main_scene_;
  std::unique_ptr<game_camera_controller_c> camera_controller_;
  std::unique_ptr<hud_c> hud_;
  std::vector<null_object_c*> in_scene_;
  std::string old_dir_;
};

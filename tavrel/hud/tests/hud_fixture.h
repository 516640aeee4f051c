// The HUD's tests: game systems on a recording renderer (640 × 480) and a recording sound system with the actions
// "up" and "left", a playing state whose camera, main scene and object manager the test holds, game objects of the
// classes "aipl", "robo" and "buil", and content files saved by the engine into a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_output.h"
#include "audio/dsound/dsound_sound_system.h"
#include "audio/testing/recording_sound_system.h"
#include "core/ofs_file.h"
#include "crt/file_io.h"
#include "hud/hud.h"
#include "input/controllers.h"
#include "shell/game_systems.h"
#include "shell/testing/test_level.h"
#include "support.h"
#include "win32/registry_api.h"
#include "world/class_registry.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "z3k/aggregate.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/light.h"
#include "z3k/material.h"
#include "z3k/scene.h"
#include "z3k/testing/recording_renderer.h"

// A game object whose damage, side, visibility and debug text the test sets.
class hud_probe_c : public game_object_c {
 public:
  bool IsDrawn() override { return drawn; }
  string_c GetDebugText() override { return debug_text; }
  void SetDamage(float _energy, float _shield) {
    energy_loss_ = _energy;
    shield_loss_ = _shield;
  }
  void SetHeat(float _heat) { heat_ = _heat; }
  bool drawn = true;
  string_c debug_text;
};

namespace hud_test {

inline const class_registry_t& Classes() {
  static const class_registry_t registry = [] {
    class_registry_t r;
    for (const char* name : {"aipl", "robo", "buil", "usrp"})
      r.RegisterClass(MakeClassId(name), {CreateGameObject<hud_probe_c>, 2});
    return r;
  }();
  return registry;
}

// Set before SetUp for DirectSound (on the audio layer's current sink) in place of the recording sound system.
inline bool& RealSound() {
  static bool real = false;
  return real;
}

// A windowed renderer on the headless device (apart, since the device's and the sound layer's headers clash).
renderer_c* MakeDevice(int _width, int _height);

// Set before SetUp for the headless device of that size in place of the recording renderer.
inline std::pair<int, int>& DeviceSize() {
  static std::pair<int, int> size{0, 0};
  return size;
}

// Saves _object as an engine file under the current folder.
inline void SaveObject(const std::string& _path, const null_object_c& _object) {
  ofs_file_c file(_path.c_str());
  _object.Save(file);
}

inline void Near(const vector3_c& _a, const vector3_c& _b, float _tolerance = 1e-4f) {
  EXPECT_NEAR(_a.x, _b.x, _tolerance);
  EXPECT_NEAR(_a.y, _b.y, _tolerance);
  EXPECT_NEAR(_a.z, _b.z, _tolerance);
}

}  // namespace hud_test

class hud_test_c : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::ScratchDir();
    win32_registry_seam::UseStoreFile(dir_ + "/registry.txt");
    if (!hud_test::RealSound()) SetAudioSink(audio_sink_null);
    char here[4096];
    old_dir_ = crt_getcwd(here, sizeof here) ? here : ".";
    ASSERT_EQ(crt_chdir(dir_.c_str()), 0);
    game_systems_seam::SetMakers(
        [](HWND, const d3d_render_config_c&, const d3d_display_config_c&) -> renderer_c* {
          const auto [w, h] = hud_test::DeviceSize();
          if (w) return hud_test::MakeDevice(w, h);
          auto* renderer = new recording_renderer_c;
          renderer->SetResolution(640, 480, 640, 480);
          return renderer;
        },
        [](HWND, const game_settings_c&) -> sound_system_c* {
          if (hud_test::RealSound()) return new dsound_sound_system_c(nullptr, 2, 22050, 16, true, 60, 0);
          return new recording_sound_system_c;
        });
    systems_ = std::make_unique<game_systems_c>(nullptr);
    for (const char* name : {"up", "left"}) {
      input_action_t action;
      action.name = name;
      systems_->GetControllers()->Actions().push_back(action);
    }
    level_ = std::make_unique<test_level_c>();
    camera_ = std::make_unique<camera_c>("level camera");
    camera_->SetZoom(10.0f / 3.0f);
    camera_->Update();
    main_scene_ = std::make_unique<scene_c>("game_main_scene", systems_->GetRenderer());
    main_scene_->SetClipPlanes(1.0f, 1000.0f);
    gom_ = std::make_unique<gom_c>(hud_test::Classes());
    gom_->CreateOctree(vector3_c(-5000, -5000, -5000), vector3_c(5000, 5000, 5000), 3);
    level_->free_camera = camera_.get();
    level_->main_scene = main_scene_.get();
    level_->object_manager = gom_.get();
    player_ = Add("usrp", vector3_c(0, 0, 0), 1);
    level_->player_object = player_;
    level_->player_aircraft = player_;
    WriteContent();
  }

  void TearDown() override {
    hud_.reset();
    level_->object_manager = nullptr;
    gom_.reset();
    level_.reset();
    main_scene_.reset();
    camera_.reset();
    systems_.reset();
    game_systems_seam::SetMakers(nullptr, nullptr);
    crt_chdir(old_dir_.c_str());
  }

  recording_renderer_c* Renderer() const { return static_cast<recording_renderer_c*>(systems_->GetRenderer()); }
  recording_sound_system_c* Sounds() const {
    return static_cast<recording_sound_system_c*>(systems_->GetSoundSystem());
  }
  input_action_t& Action(const char* _name) {
    return systems_->GetControllers()->Actions()[size_t(systems_->GetControllers()->FindAction(_name))];
  }

  hud_probe_c* Add(const char* _class, const vector3_c& _position, int32_t _side) {
    game_object_desc_t desc;
    desc.class_id = MakeClassId(_class);
    desc.params_id = MakeClassId("____");
    desc.position = _position;
    auto* object = static_cast<hud_probe_c*>(gom_->GetGameObject(gom_->AddGameObject(desc, 0)));
    object->SetPosition(_position);
    object->SetSide(_side);
    object->SetTargetKind(0);
    object->SetDamage(0.0f, 0.0f);
    return object;
  }

  // One frame of the level at _time.
  void Frame(float _time, float _dt) {
    level_->level_time = _time;
    level_->frame_time = _dt;
  }

  // A HUD on the definition text.
  hud_c& Load(const std::string& _definition) {
    if (!hud_) hud_ = std::make_unique<hud_c>();
    test_support::WriteText(dir_ + "/hud.txt", _definition);
    hud_->LoadDefinition("hud.txt");
    return *hud_;
  }

  // The content: a layer scene with the HUD camera (zoom 10/3) and named layers, a sight, a frame with bars (and a
  // light and camera that loading drops), an arrow, a lock-on frame, a talking head, a view, the icon and border
  // prototypes and a view model with a camera.
  void WriteContent() {
    renderer_c* renderer = systems_->GetRenderer();
    {
      scene_c layers("layers", renderer);
      camera_c* camera = layers.AddCamera(new camera_c("hud camera"));
      camera->SetZoom(10.0f / 3.0f);
      for (const char* name : {"Energy", "Shield", "Speed", "Boost", "Altitude", "Ammo", "Charging", "Overheat",
                               "Compass", "Weapon0", "Weapon1", "Weapon2", "WCharge0", "WCharge1", "WCharge2", "cam2d"})
        layers.AddObject(new null_object_c(name));
      auto* group = new aggregate_c("group", renderer);
      group->AddObject(new null_object_c("deep"));
      layers.AddObject(group);
      hud_test::SaveObject("layers.z3k", layers);
    }
    hud_test::SaveObject("sight.z3k", null_object_c("sight"));
    {
      aggregate_c frame("frame", renderer);
      frame.AddObject(new null_object_c("Shield bar"))->SetFlags(k_render_depth_test | k_render_fog);
      frame.AddObject(new null_object_c("energy bar"));
      frame.AddLight(new light_c("lamp"));
      frame.AddCamera(new camera_c("eye"));
      hud_test::SaveObject("frame.z3k", frame);
    }
    hud_test::SaveObject("arrow.z3k", aggregate_c("arrow", renderer));
    hud_test::SaveObject("lock.z3k", null_object_c("lock"));
    hud_test::SaveObject("head.z3k", scene_c("head", renderer));
    {
      scene_c view("view", renderer);
      view.AddCamera(new camera_c("view camera"));
      hud_test::SaveObject("view.z3k", view);
    }
    hud_test::SaveObject("plain.z3k", null_object_c("plain"));
    {
      scene_c model("view model", renderer);
      model.AddCamera(new camera_c("cockpit"))->SetPosition(vector3_c(1, 2, 3));
      hud_test::SaveObject("model.z3k", model);
    }
    test_support::WriteBytes("empty.z3k", {});
  }

  std::string dir_, old_dir_;
  std::unique_ptr<game_systems_c> systems_;
  std::unique_ptr<test_level_c> level_;
  std::unique_ptr<camera_c> camera_;
  std::unique_ptr<scene_c> main_scene_;
  std::unique_ptr<gom_c> gom_;
  std::unique_ptr<hud_c> hud_;
  hud_probe_c* player_ = nullptr;
};

// The playing state's tests: the application over the recording renderer and sound system, the game's classes, a
// small level of our own (the two parameter files, an in-game menu set, a mission) in a scratch folder, and the
// one playing state.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../shell/tests/application_fixture.h"
#include "core/ofs_file.h"
#include "game/state_game_impl.h"
#include "shell/game_systems.h"
#include "world/class_registry.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "z3k/scene.h"

namespace game_test {

// A game object the tests place and ask.
class probe_c : public game_object_c {
 public:
  float Process(float) override { return 0.0f; }
  void OnCameraAttached() override { calls.push_back("attached"); }
  void OnCameraDetached() override { calls.push_back("detached"); }
  vector3_c GetCameraOffset() const override { return offset; }
  vector3_c GetCameraFreeParams() const override { return steering; }
  vector3_c offset{0.0f, 2.0f, -9.0f};
  vector3_c steering;
  std::vector<std::string> calls;
};

inline const class_registry_t& Probes() {
  static const class_registry_t registry = [] {
    class_registry_t r;
    for (const char* name : {"aipl", "robo", "usrp", "buil", "bigp", "tank"})
      r.RegisterClass(MakeClassId(name), {CreateGameObject<probe_c>, 2});
    return r;
  }();
  return registry;
}

// The game's classes, once a program.
void RegisterClasses();

// The message of what _run throws.
inline std::string Thrown(const std::function<void()>& _run) {
  try {
    _run();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(nothing thrown)";
}

class game_test_c : public application_test_c {
 protected:
  void SetUp() override {
    application_test_c::SetUp();
    RegisterClasses();
    WriteLevel();
    application_ = MakeApplication();
    level_ = std::make_unique<state_game_impl_c>();
  }
  void TearDown() override {
    level_.reset();
    application_.reset();
    application_test_c::TearDown();
  }

  // The parameter files (common_params.txt as _params), the menu set and an empty mission.
  void WriteLevel(const std::string& _params = "") {
    test_support::WriteText(dir_ + "/data/common/weapon_params.txt", "type bull\nparam bul1\nfloat sped 300\n");
    test_support::WriteText(dir_ + "/data/common/common_params.txt", _params);
    test_support::WriteText(dir_ + "/data/menu/all_ingame_menus.txt", "");
    test_support::WriteText(dir_ + "/empty.lua", "");
  }
  void Mission(const std::string& _lua, const char* _file = "mission.lua") {
    test_support::WriteText(dir_ + "/" + _file, _lua);
  }
  // An in-game menu set of _pages, each with its controls (kind, name) one under another from y = 0.02 in steps of
  // 0.05, 0.04 high; buttons and check boxes share one body, the other kinds one slider look.
  using menu_controls_t = std::vector<std::pair<const char*, const char*>>;
  void WriteMenuSet(const std::vector<std::pair<const char*, menu_controls_t>>& _pages) {
    {
      scene_c scene("s", nullptr);
      scene.SetTimeRange(0.0f, 0.0f, 0.1f, true);
      ofs_file_c file((dir_ + "/data/menu/body.scn").c_str());
      scene.Save(file);
    }
    const std::string b = "data/menu/body.scn";
    test_support::WriteText(dir_ + "/data/menu/button.txt", "BodyFile " + b + "\nEnabled start=0 end=1 loop=1\n");
    test_support::WriteText(dir_ + "/data/menu/slider.txt", "ArrowUpFile " + b + "\nArrowDownFile " + b +
                                                                "\nArrowLeftFile " + b + "\nArrowRightFile " + b +
                                                                "\nBarFile " + b + "\nSpeed 0.25\n");
    std::string set;
    for (const auto& [page, controls] : _pages) {
      std::string lines;
      int row = 0;
      for (const auto& [kind, name] : controls) {
        const bool body = std::string(kind) == "ButtonControl" || std::string(kind) == "CheckBoxControl";
        lines += std::string(kind) + " " + name + (body ? " data/menu/button.txt" : " data/menu/slider.txt") +
                 " x=0.3 y=" + std::to_string(0.02f + 0.05f * float(row++)) + " w=0.3 h=0.04\n";
      }
      test_support::WriteText(dir_ + "/data/menu/" + page + ".txt", lines);
      set += std::string("AddMenu ") + page + " data/menu/" + page + ".txt\n";
    }
    test_support::WriteText(dir_ + "/data/menu/all_ingame_menus.txt", set);
  }

  // A frame with the mouse at (_x, _y), its left button _down; _changed: the button went so this frame.
  void Mouse(float _x, float _y, bool _changed, bool _down) {
    app_input_t& input = application_->input;
    input.mouse_event = input.mouse_moved = true;
    input.mouse_x = _x;
    input.mouse_y = _y;
    input.button_changed = input.left_changed = _changed;
    input.left_down = _down;
    Frame(0.05f);
  }
  // Over the control of _row of the menu set's page, a press, then the release _shift further right; then frames
  // until the menus close, at most 30.
  void Click(int _row, float _shift) {
    const float x = 0.45f, y = 0.04f + 0.05f * float(_row);
    Mouse(x, y, false, false);
    Frame(0.05f);
    Mouse(x, y, true, true);
    Mouse(x + _shift, y, true, false);
    for (int i = 0; i < 30 && level_->main_scene && level_->menus_open; ++i) Frame(0.05f);
  }

  // The manager of probe objects in place of the game's own, before Enter.
  void UseProbes() {
    delete level_->object_manager;
    level_->object_manager = new gom_c(Probes());
  }
  // Objects need the manager's octree.
  void Area() { level_->object_manager->CreateOctree(vector3_c(-1000, -1000, -1000), vector3_c(1000, 1000, 1000), 3); }
  probe_c* Add(const char* _class, const vector3_c& _position = vector3_c()) {
    game_object_desc_t desc;
    desc.class_id = MakeClassId(_class);
    desc.params_id = MakeClassId("set1");
    desc.position = _position;
    return dynamic_cast<probe_c*>(
        level_->object_manager->GetGameObject(level_->object_manager->AddGameObject(desc, 0)));
  }

  // One frame of _seconds on the manual clock with the keys of _keys queued; the input is cleared after it.
  void Frame(float _seconds, std::initializer_list<int32_t> _keys = {}) {
    app_input_t& input = application_->input;
    input.key_count = 0;
    for (int32_t key : _keys) input.keys[input.key_count++].virtual_key = key;
    application_->time += _seconds;
    application_->frame_time = _seconds;
    if (level_->main_scene) level_->Tick(application_->time);
    input = app_input_t();
  }

  std::unique_ptr<application_c> application_;
  std::unique_ptr<state_game_impl_c> level_;
};

// A level run frame by frame, with a menu state for it to leave to.
class level_frame_test_c : public game_test_c {
 protected:
  void SetUp() override {
    game_test_c::SetUp();
    menu_ = std::make_unique<logged_state_c>(k_menu, &log_);
  }
  void TearDown() override {
    if (level_->main_scene) level_->Leave();
    menu_.reset();
    game_test_c::TearDown();
  }
  void Enter(const char* _mission = "") {
    level_->Enter(_mission);
    application_->time = 10.0f;
  }
  // The first five frames, which re-take the level's start.
  void Warm() {
    for (int i = 0; i < 5; ++i) Frame(0.05f);
  }
  recording_renderer_c& Renderer() { return *g_made.renderer; }
  game_settings_c& Settings() { return level_->systems->GetSettings(); }

  std::vector<std::string> log_;
  std::unique_ptr<logged_state_c> menu_;
};

}  // namespace game_test

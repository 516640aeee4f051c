// The first AI aircraft in the aircraft test level: a test class id creates it (the game registers none), and it
// records the events it is sent before handling them.
#pragma once

#include <vector>

#include "aircraft/plane_ai.h"
#include "crt/crt_rand.h"
#include "core/random.h"
#include "plane_fixture.h"
#include "units/weapon.h"
#include "world/event_scheduler.h"
#include "world/world_level.h"

inline constexpr class_id_t k_test_ai_plane = MakeClassId("tai1");

class recording_ai_plane_c : public game_object_plane_ai_c {
 public:
  void OnEvent(const event_t& _event) override {
    events.push_back(_event.code);
    if (_event.code == k_event_time) timers.push_back({_event.value, GetWorldLevel()->GetLevelTime()});
    if (handle_events) game_object_plane_ai_c::OnEvent(_event);
  }
  int Count(int32_t _code) const { return int(std::count(events.begin(), events.end(), _code)); }

  struct timer_t {
    float id;
    float time;
  };
  std::vector<int32_t> events;
  std::vector<timer_t> timers;
  bool handle_events = true;
};

inline basic_game_object_c* CreateTestAiPlane(const object_init_t* _init) {
  return CreateGameObject<recording_ai_plane_c>(_init);
}

inline constexpr class_id_t k_test_ai_weapon = MakeClassId("taiw");

// A weapon that keeps the candidates it is offered and counts its trigger pulls instead of shooting.
class recording_ai_weapon_c : public weapon_c {
 public:
  void SelectTargets(const std::vector<game_object_c*>& _candidates, float) override { selected = _candidates; }
  bool Fire(float) override {
    ++fired;
    return true;
  }
  void Charge(float) override { ++charged; }
  std::vector<game_object_c*> selected;
  int fired = 0;
  int charged = 0;
};

inline basic_game_object_c* CreateTestAiWeapon(const object_init_t* _init) {
  return CreateGameObject<recording_ai_weapon_c>(_init);
}

class plane_ai_test_c : public plane_test_c {
 protected:
  void SetUp() override {
    plane_test_c::SetUp();
    GetClassRegistry().RegisterClass(k_test_ai_plane, {&CreateTestAiPlane, 2});
    GetClassRegistry().RegisterClass(k_test_ai_weapon, {&CreateTestAiWeapon, 2});
    crt_srand(1);
    RestartNoiseTables();
  }

  // Placed with the given script; the aircraft's own id names the parameter set.
  recording_ai_plane_c* AiPlane(const vector3_c& _position, const std::string& _script = "", const char* _set = "a1") {
    const std::string path = dir + "/ai_" + _set + ".txt";
    test_support::WriteText(path, "geometry_model plane.z3k\n" + _script);
    GetParamRegistry().GetParams(k_test_ai_plane, MakeClassId(_set))->AddString(MakeClassId("scr "), path.c_str());
    game_object_desc_t desc;
    desc.class_id = k_test_ai_plane;
    desc.params_id = MakeClassId(_set);
    desc.position = _position;
    desc.scale = 1.0f;
    const int32_t id = manager->AddGameObject(desc, 0);
    return dynamic_cast<recording_ai_plane_c*>(manager->GetGameObject(id));
  }

  // An aircraft whose pilot holds nothing and whose events are only recorded.
  recording_ai_plane_c* QuietPlane(const vector3_c& _position, const char* _set = "a1") {
    recording_ai_plane_c* plane = AiPlane(_position, "", _set);
    plane->handle_events = false;
    plane->GetPilot()->Reset();
    plane->GetPilot()->new_command = 0;
    plane->events.clear();
    return plane;
  }

  // A parameter set of the recording weapon with the given script.
  void AiWeaponSet(const char* _set, const std::string& _script) {
    const std::string path = dir + "/ai_weapon_" + _set + ".txt";
    test_support::WriteText(path, _script);
    GetParamRegistry().GetParams(k_test_ai_weapon, MakeClassId(_set))->AddString(MakeClassId("scr"), path.c_str());
  }

  // Runs the manager and the scheduler for _frames frames of 1/60 s.
  void Run(int _frames) {
    for (int i = 0; i < _frames; ++i) {
      level.level_time += 1.0f / 60.0f;
      level.scheduler->Run(level.level_time);
      manager->Process(level.level_time);
    }
  }
};

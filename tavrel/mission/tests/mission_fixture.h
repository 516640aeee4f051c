// The mission tests: a headless application (recording renderer, logging sound system), a playing state that
// records its operations and hands the mission result to its host, an object manager of probe objects, and
// mission files written by the test. Time is stepped by hand.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../shell/tests/application_fixture.h"
#include "core/lua_state.h"
#include "lua_global.h"
#include "mission/mission_script.h"
#include "shell/testing/test_level.h"
#include "support.h"
#include "world/class_registry.h"
#include "world/event_scheduler.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/octree.h"
#include "z3k/testing/recording_renderer.h"

namespace mission_test {

// A game object whose position, orientation and destroyed ratio the test sets; it records convoy orders.
class probe_c : public game_object_c {
 public:
  float Process(float) override { return 0.0f; }
  void KeepConvoyDistance(game_object_c* _leader, float _speed) override {
    followed.push_back({_leader ? _leader->GetObjectId() : 0, _speed});
  }
  void SetDestroyedRatio(float _ratio) { energy_loss_ = _ratio; }
  // Damage reaches the shield and energy, and the script's "OnHit" callback, as the game's objects pass it on.
  void ApplyDamage(const vector3_c&, float _damage, game_object_c* _attacker, const hit_desc_t&) override {
    TakeDamage(_attacker, _damage);
  }
  void Place(const vector3_c& _position, const euler_c& _orientation = euler_c()) {
    StorePosition(_position);
    StoreOrientation(_orientation);
  }
  std::vector<std::pair<int32_t, float>> followed;
};

inline const class_registry_t& Probes() {
  static const class_registry_t registry = [] {
    class_registry_t r;
    for (const char* name : {"aipl", "robo", "usrp", "buil", "tank"})
      r.RegisterClass(MakeClassId(name), {CreateGameObject<probe_c>, 2});
    return r;
  }();
  return registry;
}

// The playing state of the tests: its mission result goes to its host, as the game's does.
class mission_level_c : public test_level_c {
 public:
  mission_level_c() {
    object_manager = new gom_c(Probes());
    object_manager->CreateOctree(vector3_c(-10000, -10000, -10000), vector3_c(10000, 10000, 10000), 3);
  }
  ~mission_level_c() override {
    holder.DestroyMissionScript();
    delete object_manager;
  }
  void SetMissionResult(int _result, float _delay) override {
    test_level_c::SetMissionResult(_result, _delay);
    if (mission_script) mission_script->SetMissionResult(_result, _delay);
  }

  // The operations the commands call, with their values.
  void GameArea(const vector3_c& _a, const vector3_c& _b) override { Log("GameArea " + V(_a) + " " + V(_b)); }
  void SetUserGameArea(const vector3_c& _a, const vector3_c& _b) override {
    Log("SetUserGameArea " + V(_a) + " " + V(_b));
  }
  void SetCameraParams(float _zoom, float _near, float _far) override {
    Log(recording::Text("SetCameraParams %g %g %g", _zoom, _near, _far));
  }
  void CorrectFog(bool _on, const vector3_c& _colour, float _start, float _end) override {
    Log(recording::Text("CorrectFog %d %s %g %g", _on, V(_colour).c_str(), _start, _end));
  }
  void SetFog(float _low, float _high, const vector3_c& _low_colour, const vector3_c& _high_colour,
              const vector2_c& _low_range, const vector2_c& _high_range) override {
    Log(recording::Text("SetFog %g %g %s %s (%g,%g) (%g,%g)", _low, _high, V(_low_colour).c_str(),
                        V(_high_colour).c_str(), _low_range.x, _low_range.y, _high_range.x, _high_range.y));
  }
  void SetDynamicFog(bool _on) override { Log(recording::Text("SetDynamicFog %d", _on)); }
  void SetStarsEffect(const char* _file, float _distance) override {
    Log(recording::Text("SetStarsEffect %s %g", _file, _distance));
  }
  void SetDustEffect(const char* _name, float _a, float _b, float _c, float _d) override {
    Log(recording::Text("SetDustEffect %s %g %g %g %g", _name ? _name : "(null)", _a, _b, _c, _d));
  }
  void LoadPlanet(const char* _file, bool _flag) override { Log(recording::Text("LoadPlanet %s %d", _file, _flag)); }
  void SetCameraTarget(game_object_c* _target) override {
    Log(recording::Text("SetCameraTarget %d", _target->GetObjectId()));
  }
  void FadeScreen(float _duration) override { Log(recording::Text("FadeScreen %g", _duration)); }

  mission_script_holder_c holder{this};

 private:
  void Log(const std::string& _line) { calls.push_back(_line); }
  static std::string V(const vector3_c& _v) { return recording::Vec(_v); }
};

// Script functions that burn as many seconds of the thread's processor time as their argument says: the script's
// own work, or a command's.
inline int BurnsAsScript(lua_State* _state) {
  test_support::BurnCpuSeconds(lua_tonumber(_state, 1));
  return 0;
}
inline int BurnsAsHost(lua_State* _state) {
  lua_host_time_c host_time(_state);
  test_support::BurnCpuSeconds(lua_tonumber(_state, 1));
  return 0;
}

class mission_test_c : public application_test_c {
 protected:
  void SetUp() override {
    application_test_c::SetUp();
    clock_ = std::make_unique<manual_clock_c>();
    WriteTexts({{"player", "Pilot"}, {"thirty", "A message of thirty characters"}});
    application_ = MakeApplication();
    level_ = std::make_unique<mission_level_c>();
    level_->random.SetSeed(12345);
  }
  void TearDown() override {
    level_.reset();
    application_.reset();
    clock_.reset();
    application_test_c::TearDown();
  }

  // The localized texts, as the application reads them at its start.
  void WriteTexts(const std::vector<std::pair<std::string, std::string>>& _texts) {
    std::string texts;
    for (const auto& [key, text] : _texts) texts += key + " \"" + text + "\"\r\n";
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    for (char c : texts) bytes.insert(bytes.end(), {uint8_t(c), 0});
    test_support::WriteBytes(dir_ + "/data/common/game_strings.txt", bytes);
  }

  // Writes the mission file and starts a host on it.
  void Start(const std::string& _lua, const char* _file = "mission.lua") {
    test_support::WriteText(dir_ + "/" + _file, _lua);
    level_->holder.CreateMissionScript(_file);
  }
  // A frame of the level that runs the mission's step.
  void Step(float _time) {
    level_->level_time = _time;
    level_->holder.BeginMissionFrame();
    level_->holder.RunMissionScript(_time);
  }
  // The level's operations since the last clear, without the getters the host and the commands read through.
  std::vector<std::string> LevelCalls() const {
    std::vector<std::string> calls;
    for (const std::string& call : level_->calls)
      if (call.rfind("Get", 0) != 0) calls.push_back(call);
    return calls;
  }
  mission_script_c* Host() const { return level_->holder.Get(); }
  lua_State* Lua() const { return Host()->GetLuaState(); }

  // The global as text ("nil" when absent).
  std::string Global(const char* _name) const { return LuaGlobalText(Lua(), _name); }
  // Runs a line of Lua on the main state, as a callback would run.
  void Do(const std::string& _lua) {
    lua_State* L = Lua();
    ASSERT_EQ(luaL_loadstring(L, _lua.c_str()), 0) << lua_tostring(L, -1);
    Host()->CallFunction(0);
  }

  probe_c* Add(const char* _class, const vector3_c& _position = vector3_c(0, 0, 0)) {
    game_object_desc_t desc;
    desc.class_id = MakeClassId(_class);
    desc.params_id = MakeClassId("set1");
    desc.position = _position;
    const int32_t id = level_->object_manager->AddGameObject(desc, 0);
    auto* probe = static_cast<probe_c*>(level_->object_manager->GetGameObject(id));
    probe->Place(_position);
    return probe;
  }

  // The message of what _run throws.
  static std::string Thrown(const std::function<void()>& _run) {
    try {
      _run();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "(nothing thrown)";
  }

  std::unique_ptr<manual_clock_c> clock_;
  std::unique_ptr<application_c> application_;
  std::unique_ptr<mission_level_c> level_;
};

}  // namespace mission_test

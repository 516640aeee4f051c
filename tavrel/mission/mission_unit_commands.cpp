// Orders for the level's moving actors: walk paths, speed and heading, scanning, steering, convoys, gun power.
#include <vector>

#include "aircraft/plane_ai2.h"
#include "buildings/big_plane.h"
#include "level/parameter_scene.h"
#include "level/walk_path.h"
#include "mission/mission_commands.h"
#include "mission/mission_objects.h"
#include "mission/mission_script.h"
#include "shell/state_game.h"
#include "units/robot.h"
#include "units/user_cannon.h"
#include "world/gom.h"

// Searches the loaded scenes in order, and the first match wins. A null name gives null, so
// callers may pass lua_tostring's result directly.
walk_path_c* FindMissionWalkPath(const mission_script_c* _host, const char* _name) {
  if (!_name) return nullptr;
  for (const parameter_scene_c* scene : _host->loaded_scenes) {
    // Only the first object of the name counts in each scene; a later scene may still hold the path.
    parameter_object_c* object = scene->FindObject(_name);
    // The type id is the only check behind the static_cast, so it must stay in step with what
    // walk_path_c reports. An object of the same name but another type does not end the search.
    if (object && object->GetTypeId() == 1) return static_cast<walk_path_c*>(object);
  }
  return nullptr;
}

namespace {

// Stricter than Lua's own truth: only a real true counts. The number 1, a string or a missing
// argument gives false.
bool ReadBooleanOnly(lua_State* _state, int _index) {
  return lua_isboolean(_state, _index) && lua_toboolean(_state, _index) != 0;
}

}  // namespace

namespace {

// Calls _visit with each AI aircraft of the object argument at _index.
template <typename F>
void ForEachAiPlane(lua_State* _state, int _index, const char* _command, F _visit) {
  gom_c* objects = CommandObjects(_state);
  // Ids that name no AI aircraft are passed over without an error, so a mixed table may be given.
  ForEachObjectId(_state, _index, _command, [&](int32_t _id) {
    if (game_object_plane_ai2_c* plane = GetGameObjectAsPlaneAI2(objects, _id)) _visit(plane);
  });
}

}  // namespace

Z_MISSION_COMMAND(GuardObject) {
  // Nothing at all without an object to guard.
  game_object_c* guarded = ObjectAt(_state, 2);
  if (!guarded) return 0;
  const float radius = ReadFloat(_state, 3);
  ForEachAiPlane(_state, 1, "GuardObject", [&](game_object_plane_ai2_c* _plane) { _plane->GuardObject(guarded, radius); });
  return 0;
}

Z_MISSION_COMMAND(PatrolArea) {
  const vector3_c centre = ReadVector3(_state, 2);
  const float radius = ReadFloat(_state, 3);
  ForEachAiPlane(_state, 1, "PatrolArea", [&](game_object_plane_ai2_c* _plane) { _plane->PatrolArea(centre, radius); });
  return 0;
}

Z_MISSION_COMMAND(AttackTarget) {
  // Collected first because every aircraft needs the whole list in the same order. With targets 4,
  // 7 and 9 each one gets (4, false), (7, true), (9, true). An empty list returns before any
  // aircraft is called.
  std::vector<game_object_c*> targets;
  ForEachGameObject(_state, 2, "AttackTarget", [&](game_object_c* _target) { targets.push_back(_target); });
  if (targets.empty()) return 0;
  ForEachAiPlane(_state, 1, "AttackTarget", [&](game_object_plane_ai2_c* _plane) {
    _plane->AttackTarget(targets.front(), false);
    for (size_t i = 1; i < targets.size(); ++i) _plane->AttackTarget(targets[i], true);
  });
  return 0;
}

Z_MISSION_COMMAND(SetWalkPath) {
  // The path is looked up before the object, so when both are missing the script sees the path's
  // error.
  walk_path_c* path = FindMissionWalkPath(mission_script_c::FromCommand(_state), lua_tostring(_state, 2));
  if (!path) throw std::runtime_error("CommandSetWalkPath: Path not found!");
  // Arguments 3 and 4 are optional: anything that is not a number, or nothing at all, counts as 0.
  const int32_t mode = lua_isnumber(_state, 3) ? ReadInt(_state, 3) : 0;
  const float number = lua_isnumber(_state, 4) ? ReadFloat(_state, 4) : 0.0f;
  const bool flag_a = ReadBooleanOnly(_state, 5);
  const bool flag_b = ReadBooleanOnly(_state, 6);
  game_object_c* object = ObjectAt(_state, 1);
  if (!object) throw std::runtime_error("CommandSetWalkPath: Object not found!");
  // The mode means different things by type. Robots and cannons see only zero or not zero, while a
  // big plane gets the number itself: 2 becomes true for a robot and stays 2 for a plane. Other
  // types are ignored without an error.
  if (auto* robot = dynamic_cast<robot_c*>(object)) robot->SetWalkPath(path, mode != 0, flag_a, number, flag_b);
  if (auto* plane = dynamic_cast<big_plane_c*>(object)) plane->SetWalkPath(path, static_cast<uint32_t>(mode));
  if (auto* cannon = dynamic_cast<user_cannon_c*>(object)) cannon->SetWalkPath(path, mode != 0, number);
  return 0;
}

Z_MISSION_COMMAND(SetMovementSpeed) {
  const float speed = ReadFloat(_state, 2);
  ForEachGameObject(_state, 1, "SetMovementSpeed", [&](game_object_c* _object) {
    if (auto* cannon = dynamic_cast<user_cannon_c*>(_object)) cannon->SetMovementSpeed(speed);
    if (auto* robot = dynamic_cast<robot_c*>(_object)) robot->SetMovementSpeed(speed);
  });
  return 0;
}

Z_MISSION_COMMAND(SetDir) {
  // Takes one number, where GetDir gives back a vector, so the result of one cannot be fed to the
  // other.
  if (auto* cannon = dynamic_cast<user_cannon_c*>(ObjectAt(_state, 1))) cannon->SetDirection(ReadFloat(_state, 2));
  return 0;
}

Z_MISSION_COMMAND(SetScanningRadius) {
  game_object_c* object = ObjectAt(_state, 1);
  if (!object) throw std::runtime_error("CommandSetScanningRadius: Object not found!");
  // Only a missing object is an error; one that is no robot is ignored and the radius is not read.
  if (auto* robot = dynamic_cast<robot_c*>(object)) robot->SetScanningRadius(ReadFloat(_state, 2));
  return 0;
}

Z_MISSION_COMMAND(SetWeaponSpeedMultiplier) {
  game_object_c* object = ObjectAt(_state, 1);
  if (!object) throw std::runtime_error("CommandSetWeaponSpeedMultiplier: Object not found!");
  if (auto* robot = dynamic_cast<robot_c*>(object)) robot->SetWeaponSpeedMultiplier(ReadFloat(_state, 2));
  return 0;
}

Z_MISSION_COMMAND(EnableShooting) {
  const bool enable = ReadLuaFlag(_state, 2);
  ForEachGameObject(_state, 1, "EnableShooting", [&](game_object_c* _object) { _object->EnableShooting(enable); });
  return 0;
}

// With one argument the level is addressed, otherwise the object named second. The curtains follow
// the value in both forms, even if that object is not found.
Z_MISSION_COMMAND(DisableSteering) {
  state_game_c* level = CommandLevel(_state);
  const int32_t value = ReadInt(_state, 1);
  if (lua_gettop(_state) == 1) {
    level->DisableSteering(value);
  } else if (game_object_c* object = ObjectAt(_state, 2)) {
    object->DisableSteering(static_cast<uint32_t>(value));
  }
  level->ShowCutSceneCurtains(value != 0);
  return 0;
}

Z_MISSION_COMMAND(CreateConvoy) {
  const float speed = ReadFloat(_state, 2);
  if (!lua_istable(_state, 1)) throw std::runtime_error("CreateConvoy(): expected an id or a table of ids");
  mission_script_c* host = mission_script_c::FromCommand(_state);
  mission_script_c::CheckRoom("CreateConvoy", host->convoys.size(), mission_script_c::k_max_convoys, "convoys");
  // Summed afresh on each call rather than kept as a running total, so the count falls as soon as
  // convoys or members leave the host's list.
  size_t members = 0;
  for (const convoy_t& convoy : host->convoys) members += convoy.members.size();
  gom_c* objects = CommandObjects(_state);
  // Built locally and added at the end, so an error halfway through the table leaves the host's
  // convoys as they were.
  convoy_t convoy;
  convoy.speed = speed;
  lua_pushnil(_state);
  while (lua_next(_state, 1) != 0) {
    const int32_t id = ReadInt(_state, -1);
    // Drops the value but keeps the key, which the next lua_next needs to go on.
    lua_settop(_state, -2);
    basic_game_object_c* object = GetGameObjectById(objects, id);
    if (!object) throw std::runtime_error("CreateConvoy(): object not found");
    // An id without an object is an error, but an object of another kind is just left out.
    if (dynamic_cast<robot_c*>(object) || dynamic_cast<user_cannon_c*>(object)) {
      // Counts the members gathered in this call too: 3 held by earlier convoys and 2 gathered so
      // far are checked as 5.
      mission_script_c::CheckRoom("CreateConvoy", members + convoy.members.size(),
                                  mission_script_c::k_max_convoy_members, "convoy members");
      // Ids are stored, not pointers, and a repeated id is stored again.
      convoy.members.push_back(id);
    }
  }
  // A table without a robot or cannon creates no convoy and raises no error.
  if (!convoy.members.empty()) host->convoys.push_back(std::move(convoy));
  return 0;
}

Z_MISSION_COMMAND(SetUserGunPower) {
  if (game_object_c* aircraft = CommandLevel(_state)->player_aircraft) aircraft->SetShotPower(ReadFloat(_state, 1));
  return 0;
}

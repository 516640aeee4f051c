/*
 * Gives the mission script its commands: a table pairs each name with a native function, and
 * MissionCommands hands that table out. Each command runs through a guard that marks the time as
 * the host's and stops work for an entry that has ended. The helpers before the table are what
 * commands use to read arguments from the Lua stack, push results and get from the Lua state to
 * the level and its objects. Vectors travel as Lua tables with the keys 1, 2 and 3.
 */
#include "mission/mission_commands.h"

#include <cmath>
#include <iterator>

#include "aircraft/plane_ai2.h"
#include "buildings/big_plane.h"
#include "mission/mission_script.h"
#include "shell/state_game.h"
#include "world/gom.h"

namespace {

// The index must count from the bottom of the stack: the key is pushed before the table is read,
// which would shift a negative index by one. A missing key, or a value that is not a number, reads
// as 0.
float ReadKey(lua_State* _state, int _index, int _key) {
  // A missing table reads as zeros; a key pushed past the top would otherwise stand at _index itself.
  if (!lua_istable(_state, _index)) return 0.0f;
  lua_pushnumber(_state, _key);
  lua_gettable(_state, _index);
  const float value = static_cast<float>(lua_tonumber(_state, -1));
  // Pops the one value that replaced the key, so the stack is left as it was found and several
  // keys can be read in a row.
  lua_settop(_state, -2);
  return value;
}

}  // namespace

// Short tables are accepted: {5} gives (5, 0, 0), and an argument that is no table gives (0, 0,
// 0).
vector3_c ReadVector3(lua_State* _state, int _index) {
  const float x = ReadKey(_state, _index, 1);
  const float y = ReadKey(_state, _index, 2);
  const float z = ReadKey(_state, _index, 3);
  return vector3_c(x, y, z);
}

vector2_c ReadVector2(lua_State* _state, int _index) {
  const float x = ReadKey(_state, _index, 1);
  const float y = ReadKey(_state, _index, 2);
  return vector2_c(x, y);
}

// Converts each component by itself and keeps the table's order, so {180, 0, 90} becomes about
// (3.1416, 0, 1.5708).
vector3_c ReadAnglesDegrees(lua_State* _state, int _index) {
  const vector3_c v = ReadVector3(_state, _index);
  return vector3_c(static_cast<float>(v.x * k_degrees_to_radians), static_cast<float>(v.y * k_degrees_to_radians),
                   static_cast<float>(v.z * k_degrees_to_radians));
}

// Nothing is clamped here, and a missing table gives black.
vector3_c ReadColor255(lua_State* _state, int _index) { return ReadVector3(_state, _index) * k_colour_255; }

// Leaves one new table on top of the stack, in the layout ReadVector3 reads, so a script can pass
// a returned position straight to another command.
void PushVector3(lua_State* _state, const vector3_c& _v) {
  lua_newtable(_state);
  const float components[3] = {_v.x, _v.y, _v.z};
  for (int i = 0; i < 3; ++i) {
    lua_pushnumber(_state, i + 1);
    lua_pushnumber(_state, components[i]);
    // Takes the key and the value off the stack, so the table is on top again and stands at -3
    // once the next pair is pushed.
    lua_settable(_state, -3);
  }
}

// Cuts towards zero, so 2.9 gives 2 and -2.9 gives -2. An argument that is not a number reads as
// 0.
int32_t ReadInt(lua_State* _state, int _index) {
  const double value = std::trunc(lua_tonumber(_state, _index));
  // Out of range gives what a 32-bit conversion gave: the lowest number.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  // The check above is needed because casting a double that does not fit is undefined in C++. It
  // is written as a negation so that NaN, which fails both comparisons, also gives INT32_MIN.
  return static_cast<int32_t>(value);
}

// The text belongs to Lua and is only sure to last while the value is on the stack, so copy it to
// keep it longer. A number is accepted too, as Lua turns it into a string in place.
const char* ReadName(lua_State* _state, int _index, const char* _command) {
  const char* name = lua_tostring(_state, _index);
  // Nil, a table or a boolean ends here. The command's name goes into the text so that the message
  // shows which call was wrong.
  if (!name) throw std::runtime_error(std::string(_command) + "(): missing name");
  return name;
}

// Id 0 stands for no object and is answered without asking the manager.
basic_game_object_c* GetGameObjectById(gom_c* _manager, int32_t _id) {
  return _id == 0 ? nullptr : GetGameObject(_manager, _id);
}

// Null for id 0 and also for an object of another class, so callers have to test the result; the
// two lookups below work the same way.
game_object_c* GetGameObjectAsGameObject(gom_c* _manager, int32_t _id) {
  return dynamic_cast<game_object_c*>(GetGameObjectById(_manager, _id));
}

game_object_plane_ai2_c* GetGameObjectAsPlaneAI2(gom_c* _manager, int32_t _id) {
  return dynamic_cast<game_object_plane_ai2_c*>(GetGameObjectById(_manager, _id));
}

big_plane_c* GetGameObjectAsBigPlane(gom_c* _manager, int32_t _id) {
  return dynamic_cast<big_plane_c*>(GetGameObjectById(_manager, _id));
}

// Works only on the state of a running mission script: the result of FromCommand is used without a
// null check.
state_game_c* CommandLevel(lua_State* _state) { return mission_script_c::FromCommand(_state)->level; }

gom_c* CommandObjects(lua_State* _state) { return CommandLevel(_state)->GetObjectManager(); }

namespace {

// A command's own work (loading a level, building objects) is the host's time, not the script's. A command named
// directly as a callback of an entry that has nothing left does no work.
template <lua_CFunction _function>
int MissionCommandGuard(lua_State* _state) {
  // Stands before the other two lines so that the check and the command both fall within the
  // host's time. The function is a template argument because a Lua callback is a plain function
  // pointer with no room for data; each command thus gets a guard of its own.
  lua_host_time_c host_time(_state);
  host_time.CheckStopped(_state);
  return LuaCallNative(_state, _function);
}

// Name and function are given separately because several names share CommandNothing. The macro
// adds the Command prefix, so EndMission needs a function called CommandEndMission.
#define Z_ROW(name, function) {name, MissionCommandGuard<Command##function>}

// The strings are the names scripts call, so changing the spelling of one breaks the scripts that
// use it. A new command needs its function and a row here.
const mission_command_t k_commands[] = {
    Z_ROW("Timer", Timer),
    Z_ROW("Event", Event),
    Z_ROW("KillTimer", KillTimer),
    Z_ROW("Wait", Wait),
    Z_ROW("WaitMessage", WaitMessage),
    Z_ROW("Music", Music),
    Z_ROW("FadeMusic", FadeMusic),
    Z_ROW("GameArea", GameArea),
    Z_ROW("UserGameArea", UserGameArea),
    Z_ROW("RegisterTypes", RegisterTypes),
    Z_ROW("ReserveObjects", ReserveObjects),
    Z_ROW("CameraParams", CameraParams),
    Z_ROW("CorrectFog", CorrectFog),
    Z_ROW("DynamicFog", DynamicFog),
    Z_ROW("Planet", Planet),
    Z_ROW("StarsEffect", StarsEffect),
    Z_ROW("DustEffect", DustEffect),
    Z_ROW("AmbientScene", AmbientScene),
    Z_ROW("RemoveObject", RemoveObject),
    Z_ROW("CreateObject", CreateObject),
    Z_ROW("CreateObjectsFromSce", CreateObjectsFromSce),
    Z_ROW("CreateObjectsFromGeometry", CreateObjectsFromGeometry),
    Z_ROW("CreateMergedVisual", CreateMergedVisual),
    Z_ROW("CreateVisual", CreateVisual),
    Z_ROW("CameraTarget", CameraTarget),
    Z_ROW("CameraRotate", CameraRotate),
    Z_ROW("CameraMove", CameraMove),
    Z_ROW("CameraReset", CameraReset),
    Z_ROW("ShowMessage", ShowMessage),
    Z_ROW("ShowObjective", ShowObjective),
    Z_ROW("InternalRemoveObjective", InternalRemoveObjective),
    Z_ROW("AddTarget", AddTarget),
    Z_ROW("WaitTarget", Nothing),
    Z_ROW("WaitAllTargets", Nothing),
    Z_ROW("WaitAnyTarget", Nothing),
    Z_ROW("Achived", Achived),
    Z_ROW("AchivedAll", Nothing),
    Z_ROW("AchivedAny", Nothing),
    Z_ROW("SetIFF", SetIFF),
    Z_ROW("AddSpecialTarget", AddSpecialTarget),
    Z_ROW("RemoveSpecialTarget", RemoveSpecialTarget),
    Z_ROW("SendEvent", SendEvent),
    Z_ROW("TurnOff", TurnOff),
    Z_ROW("DisableSteering", DisableSteering),
    Z_ROW("EndMission", EndMission),
    Z_ROW("PromotePlayer", Nothing),
    Z_ROW("EnableWeapon", EnableWeapon),
    Z_ROW("EnableAllWeapons", EnableAllWeapons),
    Z_ROW("SetSecondaryWeapon", SetSecondaryWeapon),
    Z_ROW("GetSubObjects", GetSubObjects),
    Z_ROW("RegisterEventReceiver", RegisterEventReceiver),
    Z_ROW("PlayFX", PlayFX),
    Z_ROW("HUD", HUD),
    Z_ROW("GetPosition", GetPosition),
    Z_ROW("GetDir", GetDir),
    Z_ROW("SetPosition", SetPosition),
    Z_ROW("PatrolArea", PatrolArea),
    Z_ROW("AttackTarget", AttackTarget),
    Z_ROW("GuardObject", GuardObject),
    Z_ROW("GetDestroyedRatio", GetDestroyedRatio),
    Z_ROW("SetWalkPath", SetWalkPath),
    Z_ROW("PlayCutScene", PlayCutScene),
    Z_ROW("NewEnvironment", Nothing),
    Z_ROW("AddMissionTargetIcon", AddMissionTargetIcon),
    Z_ROW("RemoveMissionTargetIcon", RemoveMissionTargetIcon),
    Z_ROW("ChangeMissionTargetIcon", ChangeMissionTargetIcon),
    Z_ROW("IncludeFile", IncludeFile),
    Z_ROW("SetVulnerability", SetVulnerability),
    Z_ROW("ResetAnim", ResetAnim),
    Z_ROW("SetDistance", SetDistance),
    Z_ROW("StartHalu", StartHalu),
    Z_ROW("StopHalu", StopHalu),
    Z_ROW("CreateBullet", CreateBullet),
    Z_ROW("SetBuildingRot", SetBuildingRot),
    Z_ROW("IsDead", IsDead),
    Z_ROW("RandomInt", RandomInt),
    Z_ROW("GetIFF", GetIFF),
    Z_ROW("GetMissionTime", GetMissionTime),
    Z_ROW("FadeScreen", FadeScreen),
    Z_ROW("KillTimersAndEvents", KillTimersAndEvents),
    Z_ROW("GetMusicGain", GetMusicGain),
    Z_ROW("GetFastMusic", GetFastMusic),
    Z_ROW("LoadingProgress", LoadingProgress),
    Z_ROW("LoadingScreen", LoadingScreen),
    Z_ROW("StopScript", StopScript),
    Z_ROW("SetMovementSpeed", SetMovementSpeed),
    Z_ROW("SetDir", SetDir),
    Z_ROW("EnableShooting", EnableShooting),
    Z_ROW("CreateConvoy", CreateConvoy),
    Z_ROW("CreateGrass", CreateGrass),
    Z_ROW("SetVisibility", SetVisibility),
    Z_ROW("EnableBuildingsCollision", EnableBuildingsCollision),
    Z_ROW("SetEnergy", SetEnergy),
    Z_ROW("ApplyDamage", ApplyDamage),
    Z_ROW("CollectEnemies", CollectEnemies),
    Z_ROW("SetScanningRadius", SetScanningRadius),
    Z_ROW("AttacheObjectToObject", AttacheObjectToObject),
    Z_ROW("SetConstantMovement", SetConstantMovement),
    Z_ROW("SetWeaponSpeedMultiplier", SetWeaponSpeedMultiplier),
    Z_ROW("SetFramesRange", SetFramesRange),
    Z_ROW("SetShadowIntensity", SetShadowIntensity),
    Z_ROW("QualityParams", QualityParams),
    Z_ROW("SetGroundLevel", SetGroundLevel),
    Z_ROW("SetUserGunPower", SetUserGunPower),
};

#undef Z_ROW

}  // namespace

// The table has no end marker, so callers need the count, and _count must not be null. The rows
// are static and stay valid for the whole run.
const mission_command_t* MissionCommands(size_t* _count) {
  *_count = std::size(k_commands);
  return k_commands;
}

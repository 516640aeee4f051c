#include "mission/mission_commands.h"

#include <cmath>
#include <iterator>

#include "mission/mission_script.h"
#include "shell/state_game.h"
#include "world/gom.h"

namespace {

float ReadKey(lua_State* _state, int _index, int _key) {
  lua_pushnumber(_state, _key);
  lua_gettable(_state, _index);
  const float value = static_cast<float>(lua_tonumber(_state, -1));
  lua_settop(_state, -2);
  return value;
}

}  // namespace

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

vector3_c ReadAnglesDegrees(lua_State* _state, int _index) {
  const vector3_c v = ReadVector3(_state, _index);
  return vector3_c(static_cast<float>(v.x * k_degrees_to_radians), static_cast<float>(v.y * k_degrees_to_radians),
                   static_cast<float>(v.z * k_degrees_to_radians));
}

vector3_c ReadColor255(lua_State* _state, int _index) { return ReadVector3(_state, _index) * k_colour_255; }

void PushVector3(lua_State* _state, const vector3_c& _v) {
  lua_newtable(_state);
  const float components[3] = {_v.x, _v.y, _v.z};
  for (int i = 0; i < 3; ++i) {
    lua_pushnumber(_state, i + 1);
    lua_pushnumber(_state, components[i]);
    lua_settable(_state, -3);
  }
}

int32_t ReadInt(lua_State* _state, int _index) {
  const double value = std::trunc(lua_tonumber(_state, _index));
  // Out of range gives what a 32-bit conversion gave: the lowest number.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

const char* ReadName(lua_State* _state, int _index, const char* _command) {
  const char* name = lua_tostring(_state, _index);
  if (!name) throw std::runtime_error(std::string(_command) + "(): missing name");
  return name;
}

basic_game_object_c* GetGameObjectById(gom_c* _manager, int32_t _id) {
  return _id == 0 ? nullptr : GetGameObject(_manager, _id);
}

game_object_c* GetGameObjectAsGameObject(gom_c* _manager, int32_t _id) {
  return dynamic_cast<game_object_c*>(GetGameObjectById(_manager, _id));
}

state_game_c* CommandLevel(lua_State* _state) { return mission_script_c::FromCommand(_state)->level; }

gom_c* CommandObjects(lua_State* _state) { return CommandLevel(_state)->GetObjectManager(); }

namespace {

#define Z_ROW(name, function) {name, LuaGuard<Command##function>}

// Missions II fills in the commands of objects, units and queries at their places.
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
    Z_ROW("CameraParams", CameraParams),
    Z_ROW("CorrectFog", CorrectFog),
    Z_ROW("DynamicFog", DynamicFog),
    Z_ROW("Planet", Planet),
    Z_ROW("StarsEffect", StarsEffect),
    Z_ROW("DustEffect", DustEffect),
    Z_ROW("AmbientScene", AmbientScene),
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
    Z_ROW("EndMission", EndMission),
    Z_ROW("PromotePlayer", Nothing),
    Z_ROW("RegisterEventReceiver", RegisterEventReceiver),
    Z_ROW("PlayFX", PlayFX),
    Z_ROW("HUD", HUD),
    Z_ROW("PlayCutScene", PlayCutScene),
    Z_ROW("NewEnvironment", Nothing),
    Z_ROW("AddMissionTargetIcon", AddMissionTargetIcon),
    Z_ROW("RemoveMissionTargetIcon", RemoveMissionTargetIcon),
    Z_ROW("ChangeMissionTargetIcon", ChangeMissionTargetIcon),
    Z_ROW("IncludeFile", IncludeFile),
    Z_ROW("StartHalu", StartHalu),
    Z_ROW("StopHalu", StopHalu),
    Z_ROW("RandomInt", RandomInt),
    Z_ROW("GetMissionTime", GetMissionTime),
    Z_ROW("FadeScreen", FadeScreen),
    Z_ROW("KillTimersAndEvents", KillTimersAndEvents),
    Z_ROW("GetMusicGain", GetMusicGain),
    Z_ROW("GetFastMusic", GetFastMusic),
    Z_ROW("LoadingProgress", LoadingProgress),
    Z_ROW("LoadingScreen", LoadingScreen),
    Z_ROW("StopScript", StopScript),
    Z_ROW("CreateGrass", CreateGrass),
    Z_ROW("SetFramesRange", SetFramesRange),
    Z_ROW("SetShadowIntensity", SetShadowIntensity),
    Z_ROW("QualityParams", QualityParams),
    Z_ROW("SetGroundLevel", SetGroundLevel),
};

#undef Z_ROW

}  // namespace

const mission_command_t* MissionCommands(size_t* _count) {
  *_count = std::size(k_commands);
  return k_commands;
}

// What every mission command shares: reading vectors, angles, colours and object arguments from the Lua stack,
// pushing vectors, finding objects by id, and the one table of commands in registration order.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/lua_state.h"
#include "core/vector.h"
#include "world/game_object.h"

class basic_game_object_c;
class big_plane_c;
class game_object_plane_ai2_c;
class gom_c;
class mission_script_c;
class state_game_c;

constexpr double k_degrees_to_radians = 0.017453292519943295;
constexpr float k_colour_255 = 0.003921569f;

// _index is an absolute stack index.
vector3_c ReadVector3(lua_State* _state, int _index);
vector2_c ReadVector2(lua_State* _state, int _index);
vector3_c ReadAnglesDegrees(lua_State* _state, int _index);
vector3_c ReadColor255(lua_State* _state, int _index);
void PushVector3(lua_State* _state, const vector3_c& _v);

basic_game_object_c* GetGameObjectById(gom_c* _manager, int32_t _id);
game_object_c* GetGameObjectAsGameObject(gom_c* _manager, int32_t _id);
game_object_plane_ai2_c* GetGameObjectAsPlaneAI2(gom_c* _manager, int32_t _id);
big_plane_c* GetGameObjectAsBigPlane(gom_c* _manager, int32_t _id);

// Numbers as the commands read them: missing or not a number is 0, whole numbers truncated toward zero.
inline float ReadFloat(lua_State* _state, int _index) { return static_cast<float>(lua_tonumber(_state, _index)); }
int32_t ReadInt(lua_State* _state, int _index);
// A number flag: true for a non-zero number only.
inline bool ReadNumberFlag(lua_State* _state, int _index) { return lua_tonumber(_state, _index) != 0.0; }
// A Lua flag: false only for nil and false.
inline bool ReadLuaFlag(lua_State* _state, int _index) { return lua_toboolean(_state, _index) != 0; }
// A file or name argument; "<command>(): missing name" when it is absent.
const char* ReadName(lua_State* _state, int _index, const char* _command);

// Calls _visit with every id of the object argument at _index: one number, or the values of a table. Anything
// else raises "<command>(): expected an id or a table of ids".
template <typename F>
void ForEachObjectId(lua_State* _state, int _index, const char* _command, F _visit) {
  if (lua_isnumber(_state, _index)) {
    _visit(ReadInt(_state, _index));
    return;
  }
  if (!lua_istable(_state, _index)) throw std::runtime_error(std::string(_command) + "(): expected an id or a table of ids");
  lua_pushnil(_state);
  while (lua_next(_state, _index) != 0) {
    const int32_t id = ReadInt(_state, -1);
    lua_settop(_state, -2);
    _visit(id);
  }
}

// The playing state and its parts as commands reach them.
state_game_c* CommandLevel(lua_State* _state);
gom_c* CommandObjects(lua_State* _state);

struct mission_command_t {
  const char* name;
  lua_CFunction function;  // guarded
};

// Every command the host registers, in registration order.
const mission_command_t* MissionCommands(size_t* _count);

// The command families; each is defined with its family.
#define Z_MISSION_COMMAND(name) int Command##name(lua_State* _state)
Z_MISSION_COMMAND(Timer);
Z_MISSION_COMMAND(Event);
Z_MISSION_COMMAND(KillTimer);
Z_MISSION_COMMAND(Wait);
Z_MISSION_COMMAND(WaitMessage);
Z_MISSION_COMMAND(Music);
Z_MISSION_COMMAND(FadeMusic);
Z_MISSION_COMMAND(GameArea);
Z_MISSION_COMMAND(UserGameArea);
Z_MISSION_COMMAND(CameraParams);
Z_MISSION_COMMAND(CorrectFog);
Z_MISSION_COMMAND(DynamicFog);
Z_MISSION_COMMAND(Planet);
Z_MISSION_COMMAND(StarsEffect);
Z_MISSION_COMMAND(DustEffect);
Z_MISSION_COMMAND(AmbientScene);
Z_MISSION_COMMAND(CameraTarget);
Z_MISSION_COMMAND(CameraRotate);
Z_MISSION_COMMAND(CameraMove);
Z_MISSION_COMMAND(CameraReset);
Z_MISSION_COMMAND(ShowMessage);
Z_MISSION_COMMAND(ShowObjective);
Z_MISSION_COMMAND(InternalRemoveObjective);
Z_MISSION_COMMAND(AddTarget);
Z_MISSION_COMMAND(Nothing);
Z_MISSION_COMMAND(Achived);
Z_MISSION_COMMAND(EndMission);
Z_MISSION_COMMAND(RegisterEventReceiver);
Z_MISSION_COMMAND(PlayFX);
Z_MISSION_COMMAND(HUD);
Z_MISSION_COMMAND(PlayCutScene);
Z_MISSION_COMMAND(AddMissionTargetIcon);
Z_MISSION_COMMAND(RemoveMissionTargetIcon);
Z_MISSION_COMMAND(ChangeMissionTargetIcon);
Z_MISSION_COMMAND(IncludeFile);
Z_MISSION_COMMAND(StartHalu);
Z_MISSION_COMMAND(StopHalu);
Z_MISSION_COMMAND(RandomInt);
Z_MISSION_COMMAND(GetMissionTime);
Z_MISSION_COMMAND(FadeScreen);
Z_MISSION_COMMAND(KillTimersAndEvents);
Z_MISSION_COMMAND(GetMusicGain);
Z_MISSION_COMMAND(GetFastMusic);
Z_MISSION_COMMAND(LoadingProgress);
Z_MISSION_COMMAND(LoadingScreen);
Z_MISSION_COMMAND(StopScript);
Z_MISSION_COMMAND(CreateGrass);
Z_MISSION_COMMAND(SetFramesRange);
Z_MISSION_COMMAND(SetShadowIntensity);
Z_MISSION_COMMAND(QualityParams);
Z_MISSION_COMMAND(SetGroundLevel);
Z_MISSION_COMMAND(DoFile2);
Z_MISSION_COMMAND(DoFile);
Z_MISSION_COMMAND(LoadFile);
// Objects, units and queries.
Z_MISSION_COMMAND(RegisterTypes);
Z_MISSION_COMMAND(ReserveObjects);
Z_MISSION_COMMAND(CreateObject);
Z_MISSION_COMMAND(CreateBullet);
Z_MISSION_COMMAND(CreateObjectsFromGeometry);
Z_MISSION_COMMAND(CreateVisual);
Z_MISSION_COMMAND(CreateMergedVisual);
Z_MISSION_COMMAND(RemoveObject);
Z_MISSION_COMMAND(CreateObjectsFromSce);
Z_MISSION_COMMAND(SetPosition);
Z_MISSION_COMMAND(GetPosition);
Z_MISSION_COMMAND(GetDir);
Z_MISSION_COMMAND(SetDistance);
Z_MISSION_COMMAND(SetBuildingRot);
Z_MISSION_COMMAND(SetConstantMovement);
Z_MISSION_COMMAND(SetIFF);
Z_MISSION_COMMAND(GetIFF);
Z_MISSION_COMMAND(IsDead);
Z_MISSION_COMMAND(GetDestroyedRatio);
Z_MISSION_COMMAND(SetEnergy);
Z_MISSION_COMMAND(ApplyDamage);
Z_MISSION_COMMAND(SetVulnerability);
Z_MISSION_COMMAND(SetVisibility);
Z_MISSION_COMMAND(ResetAnim);
Z_MISSION_COMMAND(SendEvent);
Z_MISSION_COMMAND(TurnOff);
Z_MISSION_COMMAND(EnableWeapon);
Z_MISSION_COMMAND(EnableAllWeapons);
Z_MISSION_COMMAND(SetSecondaryWeapon);
Z_MISSION_COMMAND(GetSubObjects);
Z_MISSION_COMMAND(AttacheObjectToObject);
Z_MISSION_COMMAND(CollectEnemies);
Z_MISSION_COMMAND(AddSpecialTarget);
Z_MISSION_COMMAND(RemoveSpecialTarget);
Z_MISSION_COMMAND(EnableBuildingsCollision);
Z_MISSION_COMMAND(SetWalkPath);
Z_MISSION_COMMAND(SetMovementSpeed);
Z_MISSION_COMMAND(SetDir);
Z_MISSION_COMMAND(SetScanningRadius);
Z_MISSION_COMMAND(SetWeaponSpeedMultiplier);
Z_MISSION_COMMAND(EnableShooting);
Z_MISSION_COMMAND(DisableSteering);
Z_MISSION_COMMAND(CreateConvoy);
Z_MISSION_COMMAND(SetUserGunPower);
Z_MISSION_COMMAND(PatrolArea);
Z_MISSION_COMMAND(AttackTarget);
Z_MISSION_COMMAND(GuardObject);

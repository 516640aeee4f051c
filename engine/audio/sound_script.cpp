#include "audio/sound_script.h"

#include <strings.h>

#include <cstring>

#include "audio/decibel.h"
#include "audio/mp3_stream.h"
#include "audio/ogg_stream.h"
#include "audio/sound_system.h"
#include "core/lua_state.h"
#include "core/math_lua.h"
#include "core/matrix.h"

namespace {

// Every function of the table and of its sounds holds the system as its first upvalue, out of the script's reach.
sound_system_c* System(lua_State* _state) {
  return static_cast<sound_system_c*>(lua_touserdata(_state, lua_upvalueindex(1)));
}

// The source of the sound table at _index. A table without one (deleted, or no table) gives null, so its methods
// do nothing; a "this" that names no live source of our system is a script error, never a call through it.
sound_source_c* Source(lua_State* _state, int _index) {
  if (lua_type(_state, _index) != LUA_TTABLE) return nullptr;
  lua_pushstring(_state, "this");
  lua_gettable(_state, _index < 0 ? _index - 1 : _index);
  const int type = lua_type(_state, -1);
  void* source = lua_touserdata(_state, -1);
  lua_pop(_state, 1);
  if (type == LUA_TNIL) return nullptr;
  sound_system_c* system = System(_state);
  if (type != LUA_TLIGHTUSERDATA || !system || !system->Lists(static_cast<sound_source_c*>(source)))
    luaL_error(_state, "the sound table's \"this\" is no live sound of the audio table");
  return static_cast<sound_source_c*>(source);
}

float Number(lua_State* _state, int _index) { return float(lua_tonumber(_state, _index)); }

matrix3x3_c Rotation(lua_State* _state, int _index) { return matrix3x3_c(LuaToEuler(_state, _index)); }

int PushSound(lua_State* _state, sound_source_c* _source);

// Sets a field of the table on top of the stack to _function closed over the system.
void SetSystemFunction(lua_State* _state, sound_system_c* _system, const char* _name, lua_CFunction _function) {
  lua_pushstring(_state, _name);
  lua_pushlightuserdata(_state, _system);
  lua_pushcclosure(_state, _function, 1);
  lua_settable(_state, -3);
}

// Methods: the sound table first, then the arguments.
template <bool (sound_source_c::*_set)(float)>
int NumberMethod(lua_State* _state) {
  if (sound_source_c* s = Source(_state, 1)) (s->*_set)(Number(_state, 2));
  return 0;
}
template <bool (sound_source_c::*_set)(const vector3_c&)>
int VectorMethod(lua_State* _state) {
  if (sound_source_c* s = Source(_state, 1)) (s->*_set)(LuaToVector3(_state, 2));
  return 0;
}
template <bool (sound_source_c::*_call)()>
int PlainMethod(lua_State* _state) {
  if (sound_source_c* s = Source(_state, 1)) (s->*_call)();
  return 0;
}
int Volume(lua_State* _state) {
  if (sound_source_c* s = Source(_state, 1)) s->SetGain(float(DecibelToGain(Number(_state, 2))));
  return 0;
}
int RotationMethod(lua_State* _state) {
  if (sound_source_c* s = Source(_state, 1)) s->SetRotation(Rotation(_state, 2));
  return 0;
}
int Cone(lua_State* _state) {
  if (sound_source_c* s = Source(_state, 1)) s->SetCone(Number(_state, 2), Number(_state, 3), Number(_state, 4));
  return 0;
}
int Looping(lua_State* _state) {
  if (sound_source_c* s = Source(_state, 1)) s->SetLooping(lua_toboolean(_state, 2) != 0);
  return 0;
}
int Playing(lua_State* _state) {
  sound_source_c* s = Source(_state, 1);
  lua_pushboolean(_state, s && s->IsPlaying());
  return 1;
}

// Functions of "audio".
int Load(lua_State* _state) {
  sound_system_c* system = System(_state);
  const char* name = lua_tostring(_state, 1);
  if (!system || !name) return 0;
  const int arguments = lua_gettop(_state);
  uint32_t flags = 0;
  if (arguments >= 2 && lua_toboolean(_state, 2)) flags |= k_source_3d;
  if (arguments >= 3 && lua_toboolean(_state, 3)) flags |= k_source_own_thread;
  const float seconds = arguments >= 4 ? Number(_state, 4) : 1.0f;
  const size_t length = std::strlen(name);
  const char* extension = length >= 4 ? name + length - 4 : "";
  sound_source_c* source = nullptr;
  if (strcasecmp(extension, ".wav") == 0)
    source = system->CreateStaticSource(name, flags);
  else if (strcasecmp(extension, ".mp3") == 0)
    source = system->CreateMp3Stream(name, seconds, flags);
  else if (strcasecmp(extension, ".ogg") == 0)
    source = system->CreateOggStream(name, seconds, flags);
  return source ? PushSound(_state, source) : 0;
}

// Deleting clears the table's "this", so the table cannot reach the freed source again.
int Delete(lua_State* _state) {
  sound_system_c* system = System(_state);
  sound_source_c* source = Source(_state, 1);
  if (system && source) system->DeleteSource(source);
  if (lua_type(_state, 1) == LUA_TTABLE) {
    lua_pushstring(_state, "this");
    lua_pushnil(_state);
    lua_settable(_state, 1);
  }
  return 0;
}

int Clone(lua_State* _state) {
  sound_source_c* source = Source(_state, 1);
  return source ? PushSound(_state, source->Clone()) : 0;
}

template <bool (sound_system_c::*_set)(float)>
int SystemNumber(lua_State* _state) {
  if (sound_system_c* s = System(_state)) (s->*_set)(Number(_state, 1));
  return 0;
}
int CutoffVolume(lua_State* _state) {
  if (sound_system_c* s = System(_state)) s->SetCutoffGain(float(DecibelToGain(Number(_state, 1))));
  return 0;
}
template <bool (sound_system_c::*_set)(const vector3_c&)>
int SystemVector(lua_State* _state) {
  if (sound_system_c* s = System(_state)) (s->*_set)(LuaToVector3(_state, 1));
  return 0;
}
int ListenerRotation(lua_State* _state) {
  if (sound_system_c* s = System(_state)) s->SetListenerRotation(Rotation(_state, 1));
  return 0;
}
int SystemIdle(lua_State* _state) {
  if (sound_system_c* s = System(_state)) s->Idle();
  return 0;
}

int PushSound(lua_State* _state, sound_source_c* _source) {
  sound_system_c* system = System(_state);
  lua_newtable(_state);
  LuaSetThis(_state, _source);
  const char* type = "wav";
  if (dynamic_cast<mp3_stream_c*>(_source))
    type = "mp3";
  else if (dynamic_cast<ogg_stream_c*>(_source))
    type = "ogg";
  LuaSetStringField(_state, "type", type);
  LuaSetNumberField(_state, "channels", _source->GetChannels());
  LuaSetNumberField(_state, "frequency", _source->GetFrequency());
  LuaSetNumberField(_state, "bits", _source->GetBits());
  LuaSetNumberField(_state, "total_time", _source->GetTotalTime());
  SetSystemFunction(_state, system, "pitch", LuaGuard<NumberMethod<&sound_source_c::SetPitch>>);
  SetSystemFunction(_state, system, "gain", LuaGuard<NumberMethod<&sound_source_c::SetGain>>);
  SetSystemFunction(_state, system, "volume", LuaGuard<Volume>);
  SetSystemFunction(_state, system, "distance", LuaGuard<NumberMethod<&sound_source_c::SetDistance>>);
  SetSystemFunction(_state, system, "position", LuaGuard<VectorMethod<&sound_source_c::SetPosition>>);
  SetSystemFunction(_state, system, "velocity", LuaGuard<VectorMethod<&sound_source_c::SetVelocity>>);
  SetSystemFunction(_state, system, "rotation", LuaGuard<RotationMethod>);
  SetSystemFunction(_state, system, "cone", LuaGuard<Cone>);
  SetSystemFunction(_state, system, "priority", LuaGuard<NumberMethod<&sound_source_c::SetPriority>>);
  SetSystemFunction(_state, system, "loop_start", LuaGuard<NumberMethod<&sound_source_c::SetLoopStart>>);
  SetSystemFunction(_state, system, "looping", LuaGuard<Looping>);
  SetSystemFunction(_state, system, "seek", LuaGuard<NumberMethod<&sound_source_c::Seek>>);
  SetSystemFunction(_state, system, "playing", LuaGuard<Playing>);
  SetSystemFunction(_state, system, "play", LuaGuard<PlainMethod<&sound_source_c::Play>>);
  SetSystemFunction(_state, system, "stop", LuaGuard<PlainMethod<&sound_source_c::Stop>>);
  SetSystemFunction(_state, system, "idle", LuaGuard<PlainMethod<&sound_source_c::Idle>>);
  return 1;
}

}  // namespace

void RegisterSoundScript(lua_State* _state, sound_system_c* _system) {
  lua_pushstring(_state, "audio");
  lua_newtable(_state);
  SetSystemFunction(_state, _system, "load", LuaGuard<Load>);
  SetSystemFunction(_state, _system, "delete", LuaGuard<Delete>);
  SetSystemFunction(_state, _system, "clone", LuaGuard<Clone>);
  SetSystemFunction(_state, _system, "cutoff_gain", LuaGuard<SystemNumber<&sound_system_c::SetCutoffGain>>);
  SetSystemFunction(_state, _system, "cutoff_volume", LuaGuard<CutoffVolume>);
  SetSystemFunction(_state, _system, "rolloff_factor", LuaGuard<SystemNumber<&sound_system_c::SetRolloffFactor>>);
  SetSystemFunction(_state, _system, "doppler_factor", LuaGuard<SystemNumber<&sound_system_c::SetDopplerFactor>>);
  SetSystemFunction(_state, _system, "listener_position", LuaGuard<SystemVector<&sound_system_c::SetListenerPosition>>);
  SetSystemFunction(_state, _system, "listener_velocity", LuaGuard<SystemVector<&sound_system_c::SetListenerVelocity>>);
  SetSystemFunction(_state, _system, "listener_rotation", LuaGuard<ListenerRotation>);
  SetSystemFunction(_state, _system, "idle", LuaGuard<SystemIdle>);
  lua_settable(_state, LUA_GLOBALSINDEX);
}

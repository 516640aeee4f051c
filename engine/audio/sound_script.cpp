#include "audio/sound_script.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <stdexcept>
#include <string>

#include "audio/decibel.h"
#include "audio/mp3_stream.h"
#include "audio/ogg_stream.h"
#include "audio/sound_system.h"
#include "core/lua_state.h"
#include "core/math_lua.h"
#include "core/matrix.h"

namespace {

// What one table keeps: its system and the sounds it made that are still alive. A full userdata, the first upvalue
// of every function of the table and of its sounds, out of the script's reach; collecting it (at the latest when the
// state closes) deletes the sounds it still holds. Its environment is the metatable of the sounds' handles.
struct script_sounds_t {
  sound_system_c* system = nullptr;
  // Each sound with the serial of the handle its table holds; 0 once the table went while the sound played, so
  // that it plays out and leaves at the next room check. A serial, not the handle's address: a sound the script
  // deleted may be followed by another at the same address.
  std::map<sound_source_c*, uint64_t> sources;
  uint64_t next_serial = 1;
};

// The second upvalue of a sound table's methods, so that no script can take it from the table: when the collector
// takes it, nothing of the script reaches the sound any more.
struct sound_handle_t {
  sound_source_c* source = nullptr;
  uint64_t serial = 0;
};

script_sounds_t* Sounds(lua_State* _state) {
  return static_cast<script_sounds_t*>(lua_touserdata(_state, lua_upvalueindex(1)));
}

sound_system_c* System(lua_State* _state) { return Sounds(_state)->system; }

int CollectSounds(lua_State* _state) {
  auto* sounds = static_cast<script_sounds_t*>(lua_touserdata(_state, 1));
  std::map<sound_source_c*, uint64_t> sources;
  sources.swap(sounds->sources);
  for (const auto& sound : sources) sounds->system->DeleteSource(sound.first);
  // Finalizers of the script may still call the table while the state closes: it makes nothing any more. The
  // emptied map holds no memory, so the record needs no destructor.
  sounds->system = nullptr;
  return 0;
}

// A finalizer must not throw through the collector.
bool Plays(sound_source_c* _source) noexcept {
  try {
    return _source->IsPlaying();
  } catch (...) {
    return false;
  }
}

void Forget(script_sounds_t* _sounds, std::map<sound_source_c*, uint64_t>::iterator _sound) {
  sound_source_c* source = _sound->first;
  _sounds->sources.erase(_sound);
  _sounds->system->DeleteSource(source);
}

// The handle's finalizer: the sound goes with its table, or once it has played out.
int ReleaseSound(lua_State* _state) {
  const auto* handle = static_cast<const sound_handle_t*>(lua_touserdata(_state, 1));
  script_sounds_t* sounds = Sounds(_state);
  const auto sound = sounds->sources.find(handle->source);
  // Deleted by the script, or the record went first at the close.
  if (sound == sounds->sources.end() || sound->second != handle->serial) return 0;
  if (Plays(sound->first))
    sound->second = 0;
  else
    Forget(sounds, sound);
  return 0;
}

// The source of the sound table at _index. A table without one (deleted, or no table) gives null, so its methods
// do nothing; a "this" that names no live sound of this table is a script error, never a call through it.
sound_source_c* Source(lua_State* _state, int _index) {
  if (lua_type(_state, _index) != LUA_TTABLE) return nullptr;
  lua_pushstring(_state, "this");
  lua_gettable(_state, _index < 0 ? _index - 1 : _index);
  const int type = lua_type(_state, -1);
  void* source = lua_touserdata(_state, -1);
  lua_pop(_state, 1);
  if (type == LUA_TNIL) return nullptr;
  const std::map<sound_source_c*, uint64_t>& sources = Sounds(_state)->sources;
  if (type != LUA_TLIGHTUSERDATA || !sources.count(static_cast<sound_source_c*>(source)))
    luaL_error(_state, "the sound table's \"this\" is no live sound of the audio table");
  return static_cast<sound_source_c*>(source);
}

// A new sound needs room in the table's count; the sounds whose tables went have left it once they played out.
void CheckRoom(lua_State* _state, const char* _function) {
  script_sounds_t* sounds = Sounds(_state);
  for (auto sound = sounds->sources.begin(); sound != sounds->sources.end();) {
    const auto next = std::next(sound);
    if (sound->second == 0 && !Plays(sound->first)) Forget(sounds, sound);
    sound = next;
  }
  if (sounds->sources.size() >= k_max_script_sounds)
    throw std::runtime_error(std::string("audio.") + _function + "(): too many sounds");
}

// Pushes the handle of a sound about to be made: made first, so that no allocation fails between the sound's
// making and its handle's hold on it.
sound_handle_t* PushHandle(lua_State* _state) {
  auto* handle = new (lua_newuserdata(_state, sizeof(sound_handle_t))) sound_handle_t;
  lua_getfenv(_state, lua_upvalueindex(1));
  lua_setmetatable(_state, -2);
  return handle;
}

float Number(lua_State* _state, int _index) { return float(lua_tonumber(_state, _index)); }

matrix3x3_c Rotation(lua_State* _state, int _index) { return matrix3x3_c(LuaToEuler(_state, _index)); }

int PushSound(lua_State* _state, sound_handle_t* _handle, sound_source_c* _source);

// Sets a field of the table on top of the stack to _function closed over the table's record, which is at
// _sounds (an absolute index), and over the sound's handle at _handle when it is not 0.
void SetSoundsFunction(lua_State* _state, int _sounds, const char* _name, lua_CFunction _function, int _handle = 0) {
  lua_pushstring(_state, _name);
  lua_pushvalue(_state, _sounds);
  if (_handle) lua_pushvalue(_state, _handle);
  lua_pushcclosure(_state, _function, _handle ? 2 : 1);
  lua_settable(_state, -3);
}

// Methods: the sound table first, then the arguments.
template <bool (sound_source_c::*_set)(float)>
int NumberMethod(lua_State* _state) {
  if (sound_source_c* s = Source(_state, 1)) (s->*_set)(Number(_state, 2));
  return 0;
}
// The arguments are read before the source is looked up: reading a table may run the script, which may delete the
// sound.
template <bool (sound_source_c::*_set)(const vector3_c&)>
int VectorMethod(lua_State* _state) {
  const vector3_c value = LuaToVector3(_state, 2);
  if (sound_source_c* s = Source(_state, 1)) (s->*_set)(value);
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
  const matrix3x3_c rotation = Rotation(_state, 2);
  if (sound_source_c* s = Source(_state, 1)) s->SetRotation(rotation);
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
  const bool wav = strcasecmp(extension, ".wav") == 0, mp3 = strcasecmp(extension, ".mp3") == 0,
             ogg = strcasecmp(extension, ".ogg") == 0;
  if (!wav && !mp3 && !ogg) return 0;
  CheckRoom(_state, "load");
  sound_handle_t* handle = PushHandle(_state);
  sound_source_c* source = wav   ? system->CreateStaticSource(name, flags)
                           : mp3 ? system->CreateMp3Stream(name, seconds, flags)
                                 : system->CreateOggStream(name, seconds, flags);
  return source ? PushSound(_state, handle, source) : 0;
}

// Deleting clears the table's "this", so the table cannot reach the freed source again.
int Delete(lua_State* _state) {
  sound_system_c* system = System(_state);
  sound_source_c* source = Source(_state, 1);
  // Its handle, collected later, finds the sound gone.
  if (system && source) Forget(Sounds(_state), Sounds(_state)->sources.find(source));
  if (lua_type(_state, 1) == LUA_TTABLE) {
    lua_pushstring(_state, "this");
    lua_pushnil(_state);
    lua_settable(_state, 1);
  }
  return 0;
}

int Clone(lua_State* _state) {
  if (!Source(_state, 1)) return 0;
  CheckRoom(_state, "clone");
  sound_handle_t* handle = PushHandle(_state);
  // Looked up again: the room check and the handle's allocation may have let a sound go.
  sound_source_c* source = Source(_state, 1);
  return source ? PushSound(_state, handle, source->Clone()) : 0;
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

// _handle is on the top of the stack.
int PushSound(lua_State* _state, sound_handle_t* _handle, sound_source_c* _source) {
  script_sounds_t* record = Sounds(_state);
  const int handle = lua_gettop(_state);
  try {
    record->sources.emplace(_source, record->next_serial);
  } catch (...) {
    record->system->DeleteSource(_source);
    throw;
  }
  // Held from here on, so that a failure below leaves the sound to its handle's collection.
  _handle->source = _source;
  _handle->serial = record->next_serial++;
  lua_pushvalue(_state, lua_upvalueindex(1));
  const int sounds = lua_gettop(_state);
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
  SetSoundsFunction(_state, sounds, "pitch", LuaGuard<NumberMethod<&sound_source_c::SetPitch>>, handle);
  SetSoundsFunction(_state, sounds, "gain", LuaGuard<NumberMethod<&sound_source_c::SetGain>>, handle);
  SetSoundsFunction(_state, sounds, "volume", LuaGuard<Volume>, handle);
  SetSoundsFunction(_state, sounds, "distance", LuaGuard<NumberMethod<&sound_source_c::SetDistance>>, handle);
  SetSoundsFunction(_state, sounds, "position", LuaGuard<VectorMethod<&sound_source_c::SetPosition>>, handle);
  SetSoundsFunction(_state, sounds, "velocity", LuaGuard<VectorMethod<&sound_source_c::SetVelocity>>, handle);
  SetSoundsFunction(_state, sounds, "rotation", LuaGuard<RotationMethod>, handle);
  SetSoundsFunction(_state, sounds, "cone", LuaGuard<Cone>, handle);
  SetSoundsFunction(_state, sounds, "priority", LuaGuard<NumberMethod<&sound_source_c::SetPriority>>, handle);
  SetSoundsFunction(_state, sounds, "loop_start", LuaGuard<NumberMethod<&sound_source_c::SetLoopStart>>, handle);
  SetSoundsFunction(_state, sounds, "looping", LuaGuard<Looping>, handle);
  SetSoundsFunction(_state, sounds, "seek", LuaGuard<NumberMethod<&sound_source_c::Seek>>, handle);
  SetSoundsFunction(_state, sounds, "playing", LuaGuard<Playing>, handle);
  SetSoundsFunction(_state, sounds, "play", LuaGuard<PlainMethod<&sound_source_c::Play>>, handle);
  SetSoundsFunction(_state, sounds, "stop", LuaGuard<PlainMethod<&sound_source_c::Stop>>, handle);
  SetSoundsFunction(_state, sounds, "idle", LuaGuard<PlainMethod<&sound_source_c::Idle>>, handle);
  return 1;
}

}  // namespace

void RegisterSoundScript(lua_State* _state, sound_system_c* _system) {
  lua_pushstring(_state, "audio");
  lua_newtable(_state);
  auto* record = new (lua_newuserdata(_state, sizeof(script_sounds_t))) script_sounds_t;
  record->system = _system;
  const int sounds = lua_gettop(_state);
  lua_newtable(_state);
  lua_pushstring(_state, "__gc");
  lua_pushcfunction(_state, CollectSounds);
  lua_settable(_state, -3);
  lua_setmetatable(_state, sounds);
  // The handles' metatable, whose finalizer holds the record.
  lua_newtable(_state);
  lua_pushstring(_state, "__gc");
  lua_pushvalue(_state, sounds);
  lua_pushcclosure(_state, ReleaseSound, 1);
  lua_settable(_state, -3);
  lua_setfenv(_state, sounds);
  lua_pushvalue(_state, sounds - 1);
  SetSoundsFunction(_state, sounds, "load", LuaGuard<Load>);
  SetSoundsFunction(_state, sounds, "delete", LuaGuard<Delete>);
  SetSoundsFunction(_state, sounds, "clone", LuaGuard<Clone>);
  SetSoundsFunction(_state, sounds, "cutoff_gain", LuaGuard<SystemNumber<&sound_system_c::SetCutoffGain>>);
  SetSoundsFunction(_state, sounds, "cutoff_volume", LuaGuard<CutoffVolume>);
  SetSoundsFunction(_state, sounds, "rolloff_factor", LuaGuard<SystemNumber<&sound_system_c::SetRolloffFactor>>);
  SetSoundsFunction(_state, sounds, "doppler_factor", LuaGuard<SystemNumber<&sound_system_c::SetDopplerFactor>>);
  SetSoundsFunction(_state, sounds, "listener_position", LuaGuard<SystemVector<&sound_system_c::SetListenerPosition>>);
  SetSoundsFunction(_state, sounds, "listener_velocity", LuaGuard<SystemVector<&sound_system_c::SetListenerVelocity>>);
  SetSoundsFunction(_state, sounds, "listener_rotation", LuaGuard<ListenerRotation>);
  SetSoundsFunction(_state, sounds, "idle", LuaGuard<SystemIdle>);
  lua_pop(_state, 2);
  lua_settable(_state, LUA_GLOBALSINDEX);
}

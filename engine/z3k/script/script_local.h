// What the property tables share: argument conversions, the checked "this" of a call, and the functions that add
// each class's properties to the table on top of the stack.
#pragma once

#include <lua.hpp>

#include <stdexcept>
#include <type_traits>
#include <vector>

#include "core/euler.h"
#include "core/lua_state.h"
#include "core/math_lua.h"
#include "core/scalar.h"
#include "core/string.h"
#include "core/vector.h"
#include "z3k/entity.h"
#include "z3k/mesh.h"
#include "z3k/script/object_table.h"
#include "z3k/surface.h"

namespace script_detail {

enum object_kind_e { k_kind_entity, k_kind_surface, k_kind_mesh };

// Records an object as handed to a script.
void Remember(const void* _object, object_kind_e _kind);
// The kind of a live object; false when the object is not (or no longer) known.
bool FindKind(const void* _object, object_kind_e* _kind);

// The object behind a known address as T, or null when it is of another class.
template <class T>
T* CastObject(void* _object, object_kind_e _kind) {
  if constexpr (std::is_base_of_v<entity_c, T>) {
    return _kind == k_kind_entity ? dynamic_cast<T*>(static_cast<entity_c*>(_object)) : nullptr;
  } else if constexpr (std::is_base_of_v<surface_c, T>) {
    return _kind == k_kind_surface ? dynamic_cast<T*>(static_cast<surface_c*>(_object)) : nullptr;
  } else {
    static_assert(std::is_same_v<T, mesh_c>, "entities, surfaces and meshes only");
    return _kind == k_kind_mesh ? static_cast<mesh_c*>(_object) : nullptr;
  }
}

// The live object of the table at _index: null when the value is no table or has no "this"; an error for a "this"
// that names no live object.
template <class T>
T* ObjectArgument(lua_State* _state, int _index) {
  void* object = LuaGetThis(_state, _index);
  if (!object) return nullptr;
  object_kind_e kind;
  if (!FindKind(object, &kind)) throw std::invalid_argument("object used after it was deleted");
  return CastObject<T>(object, kind);
}

// The object a property function is called on (argument 1); an error unless it is a live T.
template <class T>
T* Self(lua_State* _state) {
  if (!LuaGetThis(_state, 1)) throw std::invalid_argument("not an object table");
  T* object = ObjectArgument<T>(_state, 1);
  if (!object) throw std::invalid_argument("object of another class");
  return object;
}

// Whether argument _index was passed (an explicit nil counts).
inline bool Given(lua_State* _state, int _index) { return lua_gettop(_state) >= _index; }
inline float ArgNumber(lua_State* _state, int _index) { return static_cast<float>(lua_tonumber(_state, _index)); }
inline int ArgInt(lua_State* _state, int _index) { return TruncToInt(lua_tonumber(_state, _index)); }
inline bool ArgFlag(lua_State* _state, int _index) { return lua_toboolean(_state, _index) != 0; }
// Null for a value that is neither a string nor a number.
inline const char* ArgString(lua_State* _state, int _index) { return lua_tostring(_state, _index); }
// The text of a string argument, "" for anything else.
inline const char* ArgText(lua_State* _state, int _index) {
  const char* text = ArgString(_state, _index);
  return text ? text : "";
}
// Resolved with GetFullPath; empty (which engine map setters take as "no map") for an empty or missing path.
string_c ArgPath(lua_State* _state, int _index);

// The sequence-map arguments from _list on: the image list file (read at once), the rate, the first frame (0 when
// not given), the loop flag (true when not given) and the back-and-forth flag (false when not given).
struct sequence_t {
  std::vector<string_c> frames;
  float rate;
  int first;
  bool loop;
  bool back_and_forth;
};
sequence_t SequenceArguments(lua_State* _state, int _list);

inline void PushNumber(lua_State* _state, float _value) { lua_pushnumber(_state, _value); }
inline void PushUnsigned(lua_State* _state, uint32_t _value) { lua_pushnumber(_state, _value); }
inline void PushFlag(lua_State* _state, bool _value) { lua_pushboolean(_state, _value ? 1 : 0); }

// A value that is not above 0 (NaN included) becomes 0; one not above FLT_EPSILON becomes FLT_EPSILON.
float AtLeastZero(float _value);
float AtLeastEpsilon(float _value);

// The lookup by name or index over the _count elements _get(0) to _get(_count - 1): a string argument matches names
// (any case, first in list order), anything else counts that many steps from the first element (0 or less gives the
// first). Null when nothing is found.
template <class Get>
auto LookUp(lua_State* _state, int _index, uint32_t _count, Get _get) -> decltype(_get(0u)) {
  if (lua_type(_state, _index) == LUA_TSTRING) {
    const char* name = lua_tostring(_state, _index);
    for (uint32_t i = 0; i < _count; ++i)
      if (_get(i)->GetName() == name) return _get(i);
    return nullptr;
  }
  const int steps = ArgInt(_state, _index);
  const uint32_t position = steps > 0 ? static_cast<uint32_t>(steps) : 0u;
  return position < _count ? _get(position) : nullptr;
}

// Sets _name of the table on top of the stack to the guarded function.
template <lua_CFunction _function>
void Property(lua_State* _state, const char* _name) {
  LuaSetFunctionField(_state, _name, LuaGuard<_function>);
}

inline float AsGiven(float _value) { return _value; }
inline float ReadNumber(lua_State* _state, int _index) { return ArgNumber(_state, _index); }

// A value property over a getter and a setter of T: argument 2, when given, is read by _read and handed to _set;
// the value afterwards is pushed by _push.
template <class T, auto _get, auto _set, auto _read, auto _push>
int Value(lua_State* _state) {
  T* object = Self<T>(_state);
  if (Given(_state, 2)) (object->*_set)(_read(_state, 2));
  _push(_state, (object->*_get)());
  return 1;
}

// A number passes _limit on the way in.
template <float (*_limit)(float)>
float ReadLimited(lua_State* _state, int _index) {
  return _limit(ArgNumber(_state, _index));
}

template <class T, auto _get, auto _set, float (*_limit)(float) = AsGiven>
int FloatValue(lua_State* _state) {
  return Value<T, _get, _set, ReadLimited<_limit>, PushNumber>(_state);
}

template <class T, auto _get, auto _set>
int VectorValue(lua_State* _state) {
  return Value<T, _get, _set, LuaToVector3, LuaPushVector3>(_state);
}

template <class T, auto _get, auto _set>
int EulerValue(lua_State* _state) {
  return Value<T, _get, _set, LuaToEuler, LuaPushEuler>(_state);
}

// A flag property over SetFlag and GetFlags of T (lights and scene objects).
template <class T, uint32_t _mask>
int Flag(lua_State* _state) {
  T* object = Self<T>(_state);
  if (Given(_state, 2)) object->SetFlag(_mask, ArgFlag(_state, 2));
  PushFlag(_state, object->GetFlags(_mask) != 0);
  return 1;
}

// A path property: the path of argument 2, resolved, handed to the setter; nothing returned.
template <class T, void (T::*_set)(const char*)>
int PathAction(lua_State* _state) {
  (Self<T>(_state)->*_set)(ArgPath(_state, 2).GetData());
  return 0;
}

// "name" of every named kind.
template <class T>
int NameValue(lua_State* _state) {
  T* object = Self<T>(_state);
  if (Given(_state, 2)) object->SetName(string_c(ArgString(_state, 2)));
  lua_pushstring(_state, object->GetName().GetData());
  return 1;
}

// A quarter of a terrain tree: its root holds it without an owner link, so it is never handed to an owner or
// destroyed on its own.
bool IsTerrainQuad(const null_object_c* _object);

// Tables added by the push functions.
void AddSurfaceTable(lua_State* _state);
void AddMaterialTable(lua_State* _state);
void AddShaderTable(lua_State* _state);
void AddMeshTable(lua_State* _state);
void AddEntityTable(lua_State* _state);
void AddLightTable(lua_State* _state);
void AddCameraTable(lua_State* _state);
void AddBoneTable(lua_State* _state);
void AddNullObjectTable(lua_State* _state);
void AddAggregateTable(lua_State* _state);
void AddSceneTable(lua_State* _state);
void AddGeomObjectTable(lua_State* _state);
void AddSpriteTable(lua_State* _state);
void AddAnimSpriteTable(lua_State* _state);
void AddFlareTable(lua_State* _state);
void AddEmitterTable(lua_State* _state);
void AddTrailTable(lua_State* _state);
void AddTerrainTable(lua_State* _state);

}  // namespace script_detail

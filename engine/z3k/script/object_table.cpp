/*
 * Wraps engine objects in Lua tables and keeps track of which of those objects still exist. A push
 * function records the object's address in a program-wide set, makes a table with "this" and
 * "class", and adds the properties that fit the object's class. When an object is destroyed, a
 * hook removes its address, so a table the script still holds can be recognised as stale. The
 * tables hold plain pointers and do not keep their objects alive.
 */
#include "z3k/script/object_table.h"

#include <cxxabi.h>
#include <strings.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "core/file_path.h"
#include "z3k/aggregate.h"
#include "z3k/bone.h"
#include "z3k/camera.h"
#include "z3k/destruction_hook.h"
#include "z3k/emitter.h"
#include "z3k/flare.h"
#include "z3k/geom_object.h"
#include "z3k/light.h"
#include "z3k/material.h"
#include "z3k/scene.h"
#include "z3k/script/image_list.h"
#include "z3k/script/script_local.h"
#include "z3k/shader.h"
#include "z3k/sprite.h"
#include "z3k/terrain.h"
#include "z3k/trail.h"

namespace script_detail {
namespace {

using live_set_t = std::unordered_map<const void*, object_kind_e>;

// Never freed: engine objects destroyed during the program's exit still report to it.
live_set_t& LiveSet() {
  static live_set_t* set = new live_set_t;
  return *set;
}

// Erasing an address that is not in the set does nothing, so objects no script has seen may report
// here too.
void Forget(const void* _object) { LiveSet().erase(_object); }

}  // namespace

void Remember(const void* _object, object_kind_e _kind) {
  // The hook is put in place before the address is stored, so a recorded object cannot be
  // destroyed unnoticed.
  if (GetDestructionHook() != Forget) SetDestructionHook(Forget);
  // Assignment rather than insertion: when an address is pushed again, the newest kind replaces
  // the old one.
  LiveSet()[_object] = _kind;
}

// The address is only a lookup key and is not dereferenced, so it may belong to an object already
// destroyed. _kind is written only on success.
bool FindKind(const void* _object, object_kind_e* _kind) {
  const live_set_t& set = LiveSet();
  const auto it = set.find(_object);
  if (it == set.end()) return false;
  *_kind = it->second;
  return true;
}

string_c ArgPath(lua_State* _state, int _index) {
  const char* path = ArgString(_state, _index);
  // Null and empty text give an empty string and do not go through GetFullPath.
  if (!path || !*path) return string_c();
  return GetFullPath(path);
}

// _list is the position of the list file's name; rate, first frame, loop and back-and-forth follow
// it. With _list 2, the loop flag is argument 5.
sequence_t SequenceArguments(lua_State* _state, int _list) {
  sequence_t sequence;
  sequence.frames = ReadImageList(ArgText(_state, _list));
  sequence.rate = ArgNumber(_state, _list + 1);
  sequence.first = Given(_state, _list + 2) ? ArgInt(_state, _list + 2) : 0;
  // Looping is on when the argument is left out, but an explicit nil counts as given and reads as
  // false.
  sequence.loop = Given(_state, _list + 3) ? ArgFlag(_state, _list + 3) : true;
  sequence.back_and_forth = Given(_state, _list + 4) && ArgFlag(_state, _list + 4);
  return sequence;
}

// The comparison also fails for NaN, which therefore becomes 0.
float AtLeastZero(float _value) { return _value > 0.0f ? _value : 0.0f; }

// The floor is above zero, so the result can be used as a divisor.
float AtLeastEpsilon(float _value) { return _value > FLT_EPSILON ? _value : FLT_EPSILON; }

}  // namespace script_detail

using namespace script_detail;

namespace {

// A new table with "this" and "class".
void NewObjectTable(lua_State* _state, void* _this, const std::string& _class) {
  lua_newtable(_state);
  LuaSetThis(_state, _this);
  LuaSetClass(_state, _class.c_str());
}

void PushEntityTables(lua_State* _state, entity_c* _entity, void (*_add)(lua_State*)) {
  if (!_entity) return lua_pushnil(_state);
  // Lights, cameras, bones and drawable objects all share this kind; "class" tells them apart. The
  // address stored here and in "this" is that of the entity_c part, so a pointer read back must be
  // treated as entity_c before any cast to a derived class.
  Remember(_entity, k_kind_entity);
  NewObjectTable(_state, _entity, LuaClassName(typeid(*_entity)));
  AddEntityTable(_state);
  _add(_state);
}

}  // namespace

// Reduces a type name to the one scripts use: "13anim_sprite_c" demangles to "anim_sprite_c" and
// ends as "anim_sprite". Text that does not demangle is kept, so "class light_c *" gives "light".
std::string LuaClassName(const char* _type_name) {
  std::string name = _type_name ? _type_name : "";
  int status = 0;
  // __cxa_demangle returns memory from malloc, so it must be released with free.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                   std::free);
  if (status == 0 && demangled) name = demangled.get();
  if (name.size() >= 5 && strncasecmp(name.c_str(), "class", 5) == 0) name.erase(0, 5);
  if (!name.empty() && name.back() == '*') name.pop_back();
  // Trimming waits until the prefix and the star are gone, since both can leave blanks behind; the
  // "_c" test then sees the true end of the name.
  const size_t first = name.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
  if (name.size() >= 2 && name.compare(name.size() - 2, 2, "_c") == 0) name.erase(name.size() - 2);
  return name;
}

std::string LuaClassName(const std::type_info& _type) { return LuaClassName(_type.name()); }

void LuaPushSurface(lua_State* _state, surface_c* _surface) {
  // Null still pushes one value, nil, so callers can count on a single result.
  if (!_surface) return lua_pushnil(_state);
  Remember(_surface, k_kind_surface);
  NewObjectTable(_state, _surface, LuaClassName(typeid(*_surface)));
  AddSurfaceTable(_state);
  if (dynamic_cast<material_c*>(_surface)) AddMaterialTable(_state);
  if (dynamic_cast<shader_c*>(_surface)) AddShaderTable(_state);
}

void LuaPushMesh(lua_State* _state, mesh_c* _mesh) {
  if (!_mesh) return lua_pushnil(_state);
  Remember(_mesh, k_kind_mesh);
  NewObjectTable(_state, _mesh, "mesh");
  AddMeshTable(_state);
}

void LuaPushLight(lua_State* _state, light_c* _light) { PushEntityTables(_state, _light, AddLightTable); }

void LuaPushCamera(lua_State* _state, camera_c* _camera) { PushEntityTables(_state, _camera, AddCameraTable); }

void LuaPushBone(lua_State* _state, bone_c* _bone) { PushEntityTables(_state, _bone, AddBoneTable); }

void LuaPushObject(lua_State* _state, null_object_c* _object) {
  if (!_object) return lua_pushnil(_state);
  PushEntityTables(_state, _object, AddNullObjectTable);
  // These are separate tests, not a chain: an object gets the properties of each listed class it
  // is or derives from.
  if (dynamic_cast<aggregate_c*>(_object)) AddAggregateTable(_state);
  if (dynamic_cast<scene_c*>(_object)) AddSceneTable(_state);
  if (dynamic_cast<geom_object_c*>(_object)) AddGeomObjectTable(_state);
  if (dynamic_cast<sprite_c*>(_object)) AddSpriteTable(_state);
  if (dynamic_cast<anim_sprite_c*>(_object)) AddAnimSpriteTable(_state);
  if (dynamic_cast<flare_c*>(_object)) AddFlareTable(_state);
  if (dynamic_cast<emitter_c*>(_object)) AddEmitterTable(_state);
  if (dynamic_cast<trail_c*>(_object)) AddTrailTable(_state);
  if (dynamic_cast<terrain_c*>(_object)) AddTerrainTable(_state);
}

void LuaPushEntity(lua_State* _state, entity_c* _entity) {
  // dynamic_cast of null gives null, so a null entity passes all four tests and ends as nil.
  if (camera_c* camera = dynamic_cast<camera_c*>(_entity)) return LuaPushCamera(_state, camera);
  if (light_c* light = dynamic_cast<light_c*>(_entity)) return LuaPushLight(_state, light);
  if (bone_c* bone = dynamic_cast<bone_c*>(_entity)) return LuaPushBone(_state, bone);
  if (null_object_c* object = dynamic_cast<null_object_c*>(_entity)) return LuaPushObject(_state, object);
  // A plain entity gets the entity table alone; none gives nil.
  PushEntityTables(_state, _entity, [](lua_State*) {});
}

surface_c* LuaToSurface(lua_State* _state, int _index) { return ObjectArgument<surface_c>(_state, _index); }

mesh_c* LuaToMesh(lua_State* _state, int _index) { return ObjectArgument<mesh_c>(_state, _index); }

entity_c* LuaToEntity(lua_State* _state, int _index) { return ObjectArgument<entity_c>(_state, _index); }

// Looks the pointer up in the global table at each call, so a script that changes the "renderer"
// field changes the result.
renderer_c* LuaGetRenderer(lua_State* _state) {
  lua_pushstring(_state, "z3k");
  lua_gettable(_state, LUA_GLOBALSINDEX);
  renderer_c* renderer = static_cast<renderer_c*>(LuaGetPointerField(_state, "renderer"));
  // lua_gettable replaced the key with the table, so one pop restores the stack and the caller's
  // argument positions.
  lua_pop(_state, 1);
  return renderer;
}

bool IsSurfaceClass(const char* _class) {
  if (!_class) return false;
  for (const char* name : {"surface", "material", "shader"})
    if (strcasecmp(_class, name) == 0) return true;
  return false;
}

// GroupOf relies on this list. A new drawable class needs its name here, spelled as LuaClassName
// gives it, or its tables are not treated as objects.
bool IsObjectClass(const char* _class) {
  if (!_class) return false;
  for (const char* name : {"null_object", "aggregate", "scene", "geom_object", "sprite", "anim_sprite", "flare",
                           "emitter", "trail", "terrain"})
    if (strcasecmp(_class, name) == 0) return true;
  return false;
}

// The kind is discarded: any recorded address counts as live.
bool IsLiveScriptObject(const void* _object) {
  object_kind_e kind;
  return FindKind(_object, &kind);
}

// Object tables: how engine objects are handed to scripts. Each push makes a new plain table with the object's
// address under "this", its class name under "class" and one native function per property of its class; the table
// neither owns the object nor keeps it alive.
//
// Every object pushed is remembered, with its kind, until the scene graph destroys it. A property function reaches
// its object only through that record: a table whose object is gone, or whose functions were moved onto an object of
// another class, raises a Lua error instead of touching memory. The "class" text is for scripts only.
#pragma once

#include <lua.hpp>

#include <string>
#include <typeinfo>

class bone_c;
class camera_c;
class entity_c;
class light_c;
class mesh_c;
class null_object_c;
class renderer_c;
class surface_c;

// The class name scripts see: the type name demangled, then a leading "class" (any case), a trailing "*", the blanks
// around and a trailing "_c" removed ("geom_object", "material").
std::string LuaClassName(const char* _type_name);
std::string LuaClassName(const std::type_info& _type);

// Each leaves exactly one value on the stack: the new table, or nil for a null object.
void LuaPushSurface(lua_State* _state, surface_c* _surface);  // "name", then the material or the shader table
void LuaPushMesh(lua_State* _state, mesh_c* _mesh);           // "class" is always "mesh"
void LuaPushLight(lua_State* _state, light_c* _light);
void LuaPushCamera(lua_State* _state, camera_c* _camera);
void LuaPushBone(lua_State* _state, bone_c* _bone);
// The entity and null-object tables, then the table of every scene-object class the object is or derives from.
void LuaPushObject(lua_State* _state, null_object_c* _object);
// Through the push of the entity's own kind.
void LuaPushEntity(lua_State* _state, entity_c* _entity);

// The live object of the table at _index, of the class asked for; null when the value is no table or has no
// "this". A "this" that names no live object throws std::invalid_argument (a Lua error inside LuaGuard); a live
// object of another class gives null.
surface_c* LuaToSurface(lua_State* _state, int _index);
mesh_c* LuaToMesh(lua_State* _state, int _index);
entity_c* LuaToEntity(lua_State* _state, int _index);

// The "renderer" of the global table "z3k"; null when "z3k" is no table.
renderer_c* LuaGetRenderer(lua_State* _state);
// Class names of the surface and scene-object groups, letter case ignored.
bool IsSurfaceClass(const char* _class);
bool IsObjectClass(const char* _class);

// Whether the object is one a script may still use (pushed and not destroyed since).
bool IsLiveScriptObject(const void* _object);

// Properties of surfaces (materials and shaders) and meshes.
#include <cstdint>
#include <vector>

#include "z3k/geom_object.h"
#include "z3k/material.h"
#include "z3k/script/script_local.h"
#include "z3k/shader.h"

namespace script_detail {
namespace {

// Material.

template <float material_c::*_field>
int MaterialNumber(lua_State* _state) {
  // Index 1 of the Lua stack is the object itself, so a script's first own argument sits at index
  // 2.
  material_c* material = Self<material_c>(_state);
  // The write comes before the push, so a call that sets the field returns the value just stored,
  // and a call without a value only reads.
  if (Given(_state, 2)) material->*_field = ArgNumber(_state, 2);
  PushNumber(_state, material->*_field);
  return 1;
}

template <vector3_c material_c::*_field>
int MaterialColor(lua_State* _state) {
  material_c* material = Self<material_c>(_state);
  if (Given(_state, 2)) material->*_field = LuaToVector3(_state, 2);
  LuaPushVector3(_state, material->*_field);
  return 1;
}

// The mask is a template argument, so each flag gets its own Lua function. All of them work on the
// one flag word of the material.
template <uint32_t _mask>
int MaterialFlag(lua_State* _state) {
  material_c* material = Self<material_c>(_state);
  // Setting ORs the mask in and clearing ANDs with its complement, so the other flags in the word
  // keep their state.
  if (Given(_state, 2))
    material->SetFlags(ArgFlag(_state, 2) ? material->GetFlags() | _mask : material->GetFlags() & ~_mask);
  PushFlag(_state, (material->GetFlags() & _mask) != 0);
  return 1;
}

// (slot, path), or the sequence form (slot, list file, rate [, first [, loop [, back_and_forth]]]).
int MaterialColorMap(lua_State* _state) {
  material_c* material = Self<material_c>(_state);
  const int slot = ArgInt(_state, 2);
  // The count includes the object: object, slot and path make 3. A fourth value selects the
  // sequence form, even an explicit nil, because lua_gettop counts it.
  if (lua_gettop(_state) <= 3) {
    material->SetColorMap(slot, ArgPath(_state, 3).GetData());
    return 0;
  }
  // The sequence arguments are gathered before the material is touched, so an error raised here
  // leaves the slot as it was.
  const sequence_t s = SequenceArguments(_state, 3);
  material->SetColorMapSequence(slot, s.frames, s.first, s.rate, s.loop, s.back_and_forth);
  return 0;
}

// Shader: (parameter name, value), nothing returned.
template <auto _read, auto _set>
int ShaderParameter(lua_State* _state) {
  (Self<shader_c>(_state)->*_set)(ArgText(_state, 2), _read(_state, 3));
  return 0;
}

// Mesh.

// Slot arrays grow to the index written; beyond this a script's index is refused rather than exhausting memory.
constexpr int k_max_mesh_slot = 0xFFFF;

// With 3 slots in use, index 65535 passes and 65536 is refused; with 70000 in use, 69999 still
// passes by the second test. That test is reached only for an index above the limit, hence
// positive, so the cast does not change its value.
bool SlotAllowed(int _index, uint32_t _count) {
  return _index <= k_max_mesh_slot || static_cast<uint32_t>(_index) < _count;
}

// The count becomes a double before 1 is taken off, so an empty mesh gives -1 instead of a wrapped
// unsigned number. A script loop from 0 to this value then runs zero times.
int MaxSurfaceIndex(lua_State* _state) {
  lua_pushnumber(_state, static_cast<double>(Self<mesh_c>(_state)->GetSurfaceCount()) - 1.0);
  return 1;
}

int MeshSurface(lua_State* _state) {
  mesh_c* mesh = Self<mesh_c>(_state);
  const int index = ArgInt(_state, 2);
  if (Given(_state, 3)) {
    surface_c* surface = ObjectArgument<surface_c>(_state, 3);
    // A refused index skips the write without an error; the lookup below still runs and answers
    // for that index.
    if (SlotAllowed(index, mesh->GetSurfaceCount())) mesh->SetSurface(index, surface);
  }
  surface_c* surface = mesh->GetSurface(index);
  // Returning no values reads as nil in an assignment or comparison, so a script can test for an
  // empty slot.
  if (!surface) return 0;
  LuaPushSurface(_state, surface);
  return 1;
}

int MaxBlendIdIndex(lua_State* _state) {
  lua_pushnumber(_state, static_cast<double>(Self<mesh_c>(_state)->GetBlendIdCount()) - 1.0);
  return 1;
}

// Unlike MeshSurface, this reads the new value only when the slot is allowed. A negative id wraps
// when cast: -1 is stored as 4294967295.
int MeshBlendId(lua_State* _state) {
  mesh_c* mesh = Self<mesh_c>(_state);
  const int index = ArgInt(_state, 2);
  if (Given(_state, 3) && SlotAllowed(index, mesh->GetBlendIdCount()))
    mesh->SetBlendId(index, static_cast<uint32_t>(ArgInt(_state, 3)));
  PushUnsigned(_state, mesh->GetBlendId(index));
  return 1;
}

}  // namespace

void AddSurfaceTable(lua_State* _state) { Property<NameValue<surface_c>>(_state, "name"); }

// A new property needs only a line here, provided its field type fits the template: MaterialNumber
// takes float members and MaterialColor takes vector3_c members.
void AddMaterialTable(lua_State* _state) {
  Property<MaterialColor<&material_c::luminosity>>(_state, "luminosity");
  Property<MaterialColor<&material_c::diffusion>>(_state, "diffusion");
  Property<MaterialColor<&material_c::specularity>>(_state, "specularity");
  Property<MaterialNumber<&material_c::shininess>>(_state, "shininess");
  Property<MaterialNumber<&material_c::transparency>>(_state, "transparency");
  Property<MaterialNumber<&material_c::reflectivity>>(_state, "reflectivity");
  Property<MaterialNumber<&material_c::bumpiness>>(_state, "bumpiness");
  Property<MaterialNumber<&material_c::alpha_threshold>>(_state, "alpha_threshold");
  Property<MaterialColorMap>(_state, "color_map");
  Property<PathAction<material_c, &material_c::SetReflectionMap>>(_state, "reflection_map");
  Property<PathAction<material_c, &material_c::SetBumpMap>>(_state, "bump_map");
  Property<MaterialFlag<k_material_double_sided>>(_state, "double_sided");
  Property<MaterialFlag<k_material_smoothing>>(_state, "smoothing");
  Property<MaterialFlag<k_material_additive>>(_state, "additive");
  Property<MaterialFlag<k_material_vertex_diffusion>>(_state, "vertex_diffusion");
  Property<MaterialFlag<k_material_vertex_specularity>>(_state, "vertex_specularity");
  Property<MaterialFlag<k_material_lighting>>(_state, "lighting");
  Property<MaterialFlag<k_material_alpha_blending>>(_state, "alpha_blending");
}

// The reader must yield what the setter accepts. The color and vec3 entries share a reader and
// differ only in the setter called.
void AddShaderTable(lua_State* _state) {
  Property<ShaderParameter<ArgFlag, &shader_c::SetBool>>(_state, "bool");
  Property<ShaderParameter<ArgInt, &shader_c::SetInt>>(_state, "int");
  Property<ShaderParameter<ReadNumber, &shader_c::SetFloat>>(_state, "float");
  Property<ShaderParameter<LuaToVector3, &shader_c::SetColor>>(_state, "color");
  Property<ShaderParameter<LuaToVector2, &shader_c::SetVector2>>(_state, "vec2");
  Property<ShaderParameter<LuaToVector3, &shader_c::SetVector3>>(_state, "vec3");
}

void AddMeshTable(lua_State* _state) {
  Property<NameValue<mesh_c>>(_state, "name");
  Property<FloatValue<mesh_c, &mesh_c::GetLodDistance, &mesh_c::SetLodDistance, AtLeastZero>>(_state, "lod_distance");
  Property<MaxSurfaceIndex>(_state, "max_surface_index");
  Property<MeshSurface>(_state, "surface");
  Property<MaxBlendIdIndex>(_state, "max_blend_id_index");
  Property<MeshBlendId>(_state, "blend_id");
}

}  // namespace script_detail

// Properties of every entity, and of lights, cameras and bones.
#include <strings.h>

#include "z3k/bone.h"
#include "z3k/camera.h"
#include "z3k/light.h"
#include "z3k/script/script_local.h"

namespace script_detail {
namespace {

// Entity.

int Scale(lua_State* _state) {
  entity_c* entity = Self<entity_c>(_state);
  if (Given(_state, 2)) {
    // A table is read as a vector; any other value is one factor for all three axes, so 2 gives
    // (2, 2, 2).
    if (lua_type(_state, 2) == LUA_TTABLE) {
      entity->SetScale(LuaToVector3(_state, 2));
    } else {
      const float factor = ArgNumber(_state, 2);
      entity->SetScale(vector3_c(factor, factor, factor));
    }
  }
  // Read back after the change, so the script gets the scale the entity now reports rather than
  // its own argument.
  LuaPushVector3(_state, entity->GetScale());
  return 1;
}

// Pushes the entity's table, or nothing for none.
int EntityResult(lua_State* _state, entity_c* _entity) {
  // With zero results the script's call yields no value, which reads as nil in an expression.
  if (!_entity) return 0;
  // A new table is built on each call, so asking twice for one parent gives two distinct tables
  // holding the same "this".
  LuaPushEntity(_state, _entity);
  return 1;
}

// A table without "this" converts to null, and that null is passed on to SetParent; a "this" that
// names no live object raises a script error instead.
int Parent(lua_State* _state) {
  entity_c* entity = Self<entity_c>(_state);
  if (Given(_state, 2)) entity->SetParent(ObjectArgument<entity_c>(_state, 2));
  return EntityResult(_state, entity->GetParent());
}

// The alignment flags, arguments 3 and 4, are taken only as a pair: with three arguments the
// alignment stays as it was. Since arguments are positional, a call that sets the flags also sets
// the target from argument 2.
int Target(lua_State* _state) {
  entity_c* entity = Self<entity_c>(_state);
  if (Given(_state, 2)) entity->SetTarget(ObjectArgument<entity_c>(_state, 2));
  if (Given(_state, 4)) entity->SetTargetAlignment(ArgFlag(_state, 3), ArgFlag(_state, 4));
  return EntityResult(_state, entity->GetTarget());
}

int PathAlignment(lua_State* _state) {
  entity_c* entity = Self<entity_c>(_state);
  // A negative look-ahead is raised to zero, so -1 is set as 0.
  if (Given(_state, 2)) entity->SetPathLookAhead(AtLeastZero(ArgNumber(_state, 2)));
  if (Given(_state, 4)) entity->SetPathAlignment(ArgFlag(_state, 3), ArgFlag(_state, 4));
  // Only the look-ahead is returned; the two alignment flags can be set here but not read.
  PushNumber(_state, entity->GetPathLookAhead());
  return 1;
}

// Arguments are ignored, so "frozen" reports the state but cannot set it.
int Frozen(lua_State* _state) {
  PushFlag(_state, Self<entity_c>(_state)->IsFrozen());
  return 1;
}

// One body serves two script names: AddEntityTable registers the true version as "freeze" and the
// false one as "unfreeze".
template <bool _on>
int Freeze(lua_State* _state) {
  Self<entity_c>(_state)->SetEntityFlag(k_entity_frozen, _on);
  return 0;
}

// Light.

int LightType(lua_State* _state) {
  light_c* light = Self<light_c>(_state);
  // A null from ArgString skips the change, and the call then just reports the current type.
  if (const char* type = Given(_state, 2) ? ArgString(_state, 2) : nullptr) {
    // Case is ignored, and a word that matches none of the three names leaves the light unchanged
    // without an error.
    if (strcasecmp(type, "distant") == 0) light->SetType(k_light_distant);
    if (strcasecmp(type, "point") == 0) light->SetType(k_light_point);
    if (strcasecmp(type, "spot") == 0) light->SetType(k_light_spot);
  }
  const char* result = "distant";
  // Spot is tested before point, so a light with both flags reports "spot"; one with neither keeps
  // "distant".
  if (light->GetFlags(k_light_spot))
    result = "spot";
  else if (light->GetFlags(k_light_point))
    result = "point";
  lua_pushstring(_state, result);
  return 1;
}

int IntensityFalloff(lua_State* _state) {
  light_c* light = Self<light_c>(_state);
  if (const char* kind = Given(_state, 2) ? ArgString(_state, 2) : nullptr) {
    if (strcasecmp(kind, "none") == 0) light->SetFalloff(false, false);
    if (strcasecmp(kind, "distance") == 0) light->SetFalloff(true, false);
    if (strcasecmp(kind, "distance^2") == 0) light->SetFalloff(true, true);
  }
  // Kind and distance are handled separately: the distance is applied even when argument 2 matched
  // no known kind.
  if (Given(_state, 3)) light->SetFalloffDistance(ArgNumber(_state, 3));
  const char* result = "none";
  // "distance^2" passes true for both flags of SetFalloff, so the linear test may hold for it too.
  // Asking for the square first keeps it from being reported as "distance".
  if (light->HasSquaredFalloff())
    result = "distance^2";
  else if (light->HasLinearFalloff())
    result = "distance";
  lua_pushstring(_state, result);
  // The results come in the order the call takes its arguments, so a script can save the pair and
  // pass it back later.
  PushNumber(_state, light->GetFalloffDistance());
  return 2;
}

int ConeAngles(lua_State* _state) {
  light_c* light = Self<light_c>(_state);
  // Both angles are needed to change anything; a call with one angle only returns the current
  // inner and outer pair.
  if (Given(_state, 3)) light->SetConeAngles(ArgNumber(_state, 2), ArgNumber(_state, 3));
  PushNumber(_state, light->GetInnerConeAngle());
  PushNumber(_state, light->GetOuterConeAngle());
  return 2;
}

// Bone.

int BlendId(lua_State* _state) {
  bone_c* bone = Self<bone_c>(_state);
  // The cast wraps negative numbers: -1 from a script reaches SetBlendId as 4294967295.
  if (Given(_state, 2)) bone->SetBlendId(static_cast<uint32_t>(ArgInt(_state, 2)));
  PushUnsigned(_state, bone->GetBlendId());
  return 1;
}

}  // namespace

// Works on the table that PushEntityTables has just left on the stack; it must still be there for
// the class adder that runs next.
void AddEntityTable(lua_State* _state) {
  Property<VectorValue<entity_c, &entity_c::GetPosition, &entity_c::SetPosition>>(_state, "position");
  Property<EulerValue<entity_c, &entity_c::GetRotation, &entity_c::SetRotation>>(_state, "rotation");
  Property<Scale>(_state, "scale");
  Property<VectorValue<entity_c, &entity_c::GetPivotPosition, &entity_c::SetPivotPosition>>(_state, "pivot_position");
  Property<EulerValue<entity_c, &entity_c::GetPivotRotation, &entity_c::SetPivotRotation>>(_state, "pivot_rotation");
  Property<Parent>(_state, "parent");
  Property<Target>(_state, "target");
  Property<PathAlignment>(_state, "path_alignment");
  Property<Frozen>(_state, "frozen");
  Property<Freeze<true>>(_state, "freeze");
  Property<Freeze<false>>(_state, "unfreeze");
}

// The entity table registers no "name", so lights, cameras and bones each add their own.
void AddLightTable(lua_State* _state) {
  Property<NameValue<light_c>>(_state, "name");
  Property<LightType>(_state, "type");
  Property<Flag<light_c, k_light_diffuse>>(_state, "affect_diffuse");
  Property<Flag<light_c, k_light_specular>>(_state, "affect_specular");
  Property<VectorValue<light_c, &light_c::GetBaseColor, &light_c::SetColor>>(_state, "color");
  Property<FloatValue<light_c, &light_c::GetIntensity, &light_c::SetIntensity>>(_state, "intensity");
  Property<IntensityFalloff>(_state, "intensity_falloff");
  Property<ConeAngles>(_state, "cone_angles");
  Property<Flag<light_c, k_light_shadows>>(_state, "produce_shadows");
  Property<VectorValue<light_c, &light_c::GetShadowColor, &light_c::SetShadowColor>>(_state, "shadow_color");
  // AtLeastZero limits what a script sets: -0.5 becomes 0.
  Property<FloatValue<light_c, &light_c::GetShadowIntensity, &light_c::SetShadowIntensity, AtLeastZero>>(
      _state, "shadow_intensity");
}

void AddCameraTable(lua_State* _state) {
  Property<NameValue<camera_c>>(_state, "name");
  Property<FloatValue<camera_c, &camera_c::GetZoom, &camera_c::SetZoom>>(_state, "zoom");
  Property<FloatValue<camera_c, &camera_c::GetFieldOfView, &camera_c::SetFieldOfView>>(_state, "fov");
}

void AddBoneTable(lua_State* _state) {
  Property<NameValue<bone_c>>(_state, "name");
  Property<BlendId>(_state, "blend_id");
  Property<VectorValue<bone_c, &bone_c::GetRestPosition, &bone_c::SetRestPosition>>(_state, "rest_position");
  Property<EulerValue<bone_c, &bone_c::GetRestRotation, &bone_c::SetRestRotation>>(_state, "rest_rotation");
  // A negative rest length is raised to zero in the same way as the shadow intensity of a light.
  Property<FloatValue<bone_c, &bone_c::GetRestLength, &bone_c::SetRestLength, AtLeastZero>>(_state, "rest_length");
}

}  // namespace script_detail

// Properties of the scene-object classes: null objects, aggregates, scenes, geometry objects, sprites, animated
// sprites, flares, emitters, trails and terrain.
#include <strings.h>

#include <cstdint>
#include <vector>

#include "image/image.h"
#include "z3k/aggregate.h"
#include "z3k/bone.h"
#include "z3k/bounding_box.h"
#include "z3k/camera.h"
#include "z3k/emitter.h"
#include "z3k/flare.h"
#include "z3k/geom_object.h"
#include "z3k/light.h"
#include "z3k/scene.h"
#include "z3k/script/script_local.h"
#include "z3k/sprite.h"
#include "z3k/terrain.h"
#include "z3k/trail.h"

namespace script_detail {

// Null gives false, because dynamic_cast of a null pointer is null. A terrain without a root, or
// one that is its own root, also gives false, so a whole terrain can still be handed to an
// aggregate; a terrain whose root is another object counts as a quarter.
bool IsTerrainQuad(const null_object_c* _object) {
  const terrain_c* terrain = dynamic_cast<const terrain_c*>(_object);
  return terrain && terrain->GetRoot() && terrain->GetRoot() != terrain;
}

namespace {

// The index of _text in _names (any case), or -1.
template <size_t _count>
int TextIndex(const char* _text, const char* const (&_names)[_count]) {
  // ArgString gives null for an argument that is missing or is neither a string nor a number, and
  // strcasecmp must not be handed null. Callers see the same -1 as for an unknown text.
  if (!_text) return -1;
  for (size_t i = 0; i < _count; ++i)
    if (strcasecmp(_text, _names[i]) == 0) return static_cast<int>(i);
  return -1;
}

// A null object yields no result at all, where LuaPushObject alone would leave a nil. The script
// reads nil from an assignment either way, but the number of returned values differs.
int ObjectResult(lua_State* _state, null_object_c* _object) {
  if (!_object) return 0;
  LuaPushObject(_state, _object);
  return 1;
}

// Two numbers of a pair read back from a getter of both.
template <class T, auto _get, auto _set>
int FloatPair(lua_State* _state) {
  T* object = Self<T>(_state);
  // Both numbers must be passed for the setter to run. A call with a single number, such as
  // velocity(5), changes nothing and just returns the current pair.
  if (Given(_state, 3)) (object->*_set)(ArgNumber(_state, 2), ArgNumber(_state, 3));
  // The getter has to point at two consecutive floats. It is called after the setter, so the
  // script gets back what the object now holds and not simply its own arguments.
  const float* values = (object->*_get)();
  PushNumber(_state, values[0]);
  PushNumber(_state, values[1]);
  return 2;
}

// The vector counterpart of FloatPair: each vector is one Lua argument, so the pair sits at
// arguments 2 and 3 and comes back as two values.
template <class T, auto _get, auto _set>
int VectorPair(lua_State* _state) {
  T* object = Self<T>(_state);
  if (Given(_state, 3)) (object->*_set)(LuaToVector3(_state, 2), LuaToVector3(_state, 3));
  const vector3_c* values = (object->*_get)();
  LuaPushVector3(_state, values[0]);
  LuaPushVector3(_state, values[1]);
  return 2;
}

// Null object.

int DistanceDissolve(lua_State* _state) {
  null_object_c* object = Self<null_object_c>(_state);
  // The switch and the range are set independently. With (true, 10) the flag changes but the range
  // stays, since the start and end are taken together from arguments 3 and 4. An explicit nil as
  // argument 2 counts as given and clears the flag.
  if (Given(_state, 2)) object->SetFlag(k_render_distance_dissolve, ArgFlag(_state, 2));
  if (Given(_state, 4)) object->SetDistanceDissolve(ArgNumber(_state, 3), ArgNumber(_state, 4));
  PushFlag(_state, object->IsDistanceDissolved());
  PushNumber(_state, object->GetDistanceDissolveStart());
  PushNumber(_state, object->GetDistanceDissolveEnd());
  return 3;
}

int Visible(lua_State* _state) {
  null_object_c* object = Self<null_object_c>(_state);
  // SetVisible takes both flags at once, so each step passes the current value of the flag it is
  // not changing. The second step reads the drawn flag again after the first call; a value cached
  // before that call would undo the change just made.
  if (Given(_state, 2)) object->SetVisible(ArgFlag(_state, 2), object->GetFlags(k_render_ray_test) != 0);
  if (Given(_state, 3)) object->SetVisible(object->GetFlags(k_render_drawn) != 0, ArgFlag(_state, 3));
  PushFlag(_state, object->GetFlags(k_render_drawn) != 0);
  PushFlag(_state, object->GetFlags(k_render_ray_test) != 0);
  return 2;
}

// Aggregate.

// An operation of T on the object of argument 2 (none when it is no A); nothing returned.
template <class T, class A, auto _operation>
int Hand(lua_State* _state) {
  (Self<T>(_state)->*_operation)(ObjectArgument<A>(_state, 2));
  return 0;
}

// The count goes out as a Lua number. Scripts walk the matching lookup property with indices from
// 0 to this count minus 1.
template <class T, auto _count>
int Count(lua_State* _state) {
  PushUnsigned(_state, (Self<T>(_state)->*_count)());
  return 1;
}

// The lookup over the _count elements _get gives, pushed by _push.
template <class T, auto _count, auto _get, auto _push>
int Find(lua_State* _state) {
  T* object = Self<T>(_state);
  // With three elements, index 0 or a negative one gives the first, 2 gives the last and 3 finds
  // nothing. A missing argument reads as 0 and also gives the first. A numeric string such as "1"
  // has Lua type string, so it is compared with names and not used as an index.
  auto* element = LookUp(_state, 2, (object->*_count)(), [&](uint32_t _i) { return (object->*_get)(_i); });
  if (!element) return 0;
  _push(_state, element);
  return 1;
}

int AddObject(lua_State* _state) {
  aggregate_c* aggregate = Self<aggregate_c>(_state);
  // A separate function instead of Hand because of the quarter test. A refused quarter raises no
  // error and the script gets no sign of it. Null passes the test and goes on to AddObject, just
  // as Hand passes null to its operation.
  null_object_c* object = ObjectArgument<null_object_c>(_state, 2);
  // A quarter of a terrain belongs to its root without an owner link; adding it would give it two owners.
  if (IsTerrainQuad(object)) return 0;
  aggregate->AddObject(object);
  return 0;
}

// Scene.

int Viewport(lua_State* _state) {
  // The four numbers are read without a Given check, so one that is missing or not numeric becomes
  // 0. Nothing is read back.
  Self<scene_c>(_state)->SetViewport(ArgNumber(_state, 2), ArgNumber(_state, 3), ArgNumber(_state, 4),
                                     ArgNumber(_state, 5));
  return 0;
}

int ClipPlanes(lua_State* _state) {
  scene_c* scene = Self<scene_c>(_state);
  // Near and far are set together or not at all; a lone near value leaves both planes as they
  // were.
  if (Given(_state, 3)) scene->SetClipPlanes(ArgNumber(_state, 2), ArgNumber(_state, 3));
  PushNumber(_state, scene->GetNearClip());
  PushNumber(_state, scene->GetFarClip());
  return 2;
}

int TimeRange(lua_State* _state) {
  scene_c* scene = Self<scene_c>(_state);
  // SetTimeRange replaces four settings in one call. The offset and the looping state are read
  // from the scene and handed back so that a script changes just the start and the end.
  if (Given(_state, 3))
    scene->SetTimeRange(scene->GetTimeOffset(), ArgNumber(_state, 2), ArgNumber(_state, 3), scene->IsLooping());
  PushNumber(_state, scene->GetTimeStart());
  PushNumber(_state, scene->GetTimeEnd());
  return 2;
}

int CurrentCamera(lua_State* _state) {
  scene_c* scene = Self<scene_c>(_state);
  // Passing nil is different from passing nothing: nil counts as given, becomes a null camera and
  // reaches SetCurrentCamera, while a call without an argument is a plain read. A live object that
  // is not a camera also arrives as null.
  if (Given(_state, 2)) scene->SetCurrentCamera(ObjectArgument<camera_c>(_state, 2));
  camera_c* camera = scene->GetCurrentCamera();
  if (!camera) return 0;
  LuaPushCamera(_state, camera);
  return 1;
}

int ClearBackground(lua_State* _state) {
  Self<scene_c>(_state)->ClearBackground();
  return 0;
}

int Process(lua_State* _state) {
  scene_c* scene = Self<scene_c>(_state);
  // With a time, the scene is processed first and then prepared. Without one, the time step is
  // skipped and Prepare still runs.
  if (Given(_state, 2)) scene->Process(ArgNumber(_state, 2), true);
  scene->Prepare();
  return 0;
}

int Render(lua_State* _state) {
  Self<scene_c>(_state)->Render();
  return 0;
}

// Geometry object.

int CurrentMesh(lua_State* _state) {
  geom_object_c* object = Self<geom_object_c>(_state);
  // As with the current camera, an explicit nil or an object that is no mesh hands null to the
  // setter. The result is what the object reports afterwards, and nothing is returned when that is
  // null.
  if (Given(_state, 2)) object->SetCurrentMesh(ObjectArgument<mesh_c>(_state, 2));
  mesh_c* mesh = object->GetCurrentMesh();
  if (!mesh) return 0;
  LuaPushMesh(_state, mesh);
  return 1;
}

// Animated sprite.

int AnimSpriteColorMap(lua_State* _state) {
  anim_sprite_c* sprite = Self<anim_sprite_c>(_state);
  // The arguments run list file, rate, first, loop, back-and-forth, starting at argument 2.
  // SetColorMap expects the first frame before the rate, so the fields are passed by name in its
  // own order.
  const sequence_t s = SequenceArguments(_state, 2);
  sprite->SetColorMap(s.frames, s.first, s.rate, s.loop, s.back_and_forth);
  return 0;
}

// Flare.

// Whether _flare is _holder or one of its secondaries, at any depth.
bool HoldsFlare(const flare_c* _holder, const flare_c* _flare) {
  // Testing the holder itself first is what catches a flare being added to itself. The recursion
  // has no record of visited flares and ends only because ownership forms no loop, which is the
  // rule AddSecondary checks before linking.
  if (_holder == _flare) return true;
  // Secondaries are stored as general objects, so each one is cast and those that are no flares
  // are passed over.
  for (auto it = _holder->GetFirstSecondary(); it != _holder->GetSecondaryEnd(); ++it)
    if (const flare_c* secondary = dynamic_cast<const flare_c*>(*it))
      if (HoldsFlare(secondary, _flare)) return true;
  return false;
}

int AddSecondary(lua_State* _state) {
  flare_c* flare = Self<flare_c>(_state);
  // If A already holds B, calling add_secondary on B with A makes HoldsFlare(A, B) true and the
  // call is dropped without an error. An argument that is not a flare gives null and is ignored
  // the same way.
  flare_c* secondary = ObjectArgument<flare_c>(_state, 2);
  // A flare that holds this one (or is this one) would end up owning itself.
  if (secondary && !HoldsFlare(secondary, flare)) flare->AddSecondary(secondary);
  return 0;
}

int Secondary(lua_State* _state) {
  flare_c* flare = Self<flare_c>(_state);
  // The aggregate of secondaries can be absent, in which case there is nothing to look up.
  const aggregate_c* secondaries = flare->GetSecondaries();
  if (!secondaries) return 0;
  return ObjectResult(
      _state, LookUp(_state, 2, secondaries->GetObjectCount(), [&](uint32_t i) { return secondaries->GetObject(i); }));
}

// Emitter.

int ParticleCount(lua_State* _state) {
  emitter_c* emitter = Self<emitter_c>(_state);
  if (Given(_state, 2)) emitter->SetParticleCount(static_cast<uint32_t>(ArgInt(_state, 2)));
  PushUnsigned(_state, emitter->GetParticleCount());
  return 1;
}

// An enumerated emitter property: the text selects a bit for the setter; the result is the first listed text
// whose bit is set, else the last.
template <void (emitter_c::*_set)(uint32_t), size_t _count>
int EmitterChoice(lua_State* _state, const char* const (&_names)[_count], const uint32_t (&_bits)[_count]) {
  emitter_c* emitter = Self<emitter_c>(_state);
  // An unknown text gives -1, as does a missing argument, so the setter is skipped and the call
  // still reports the current choice.
  const int chosen = Given(_state, 2) ? TextIndex(ArgString(_state, 2), _names) : -1;
  if (chosen >= 0) (emitter->*_set)(_bits[chosen]);
  // The last entry is the fallback and its bit is not tested. For the types, sphere is tested,
  // then circle, and "disc" is returned when neither is set.
  size_t result = _count - 1;
  for (size_t i = 0; i + 1 < _count; ++i)
    if (emitter->GetFlags(_bits[i])) {
      result = i;
      break;
    }
  lua_pushstring(_state, _names[result]);
  return 1;
}

// Texts in the order their flags are tested for the result.
const char* const k_mode_names[] = {"explosion", "eruption"};
// Names and bits are paired by position, so the two arrays must be reordered together. Unequal
// lengths do not compile, because EmitterChoice deduces one _count from both. Moving another entry
// to the end also changes the fallback result.
const uint32_t k_mode_bits[] = {k_emitter_explosion, k_emitter_eruption};
const char* const k_type_names[] = {"sphere", "circle", "disc"};
const uint32_t k_type_bits[] = {k_emitter_sphere, k_emitter_circle, k_emitter_disc};
const char* const k_space_names[] = {"local", "world"};
const uint32_t k_space_bits[] = {k_emitter_local, k_emitter_world};

int EmitterMode(lua_State* _state) { return EmitterChoice<&emitter_c::SetMode>(_state, k_mode_names, k_mode_bits); }

int EmitterType(lua_State* _state) { return EmitterChoice<&emitter_c::SetType>(_state, k_type_names, k_type_bits); }

int CoordinateSystem(lua_State* _state) {
  return EmitterChoice<&emitter_c::SetCoordinateSystem>(_state, k_space_names, k_space_bits);
}

int EruptionFrequency(lua_State* _state) {
  emitter_c* emitter = Self<emitter_c>(_state);
  if (Given(_state, 2)) emitter->SetEruptionFrequency(ArgNumber(_state, 2));
  // The setter takes a frequency but the getter gives a period, so the value is inverted for the
  // script: a period of 0.25 is returned as 4.
  PushNumber(_state, 1.0f / emitter->GetEruptionPeriod());
  return 1;
}

// (path), or the sequence form (list file, rate [, first [, loop [, back_and_forth]]]).
int EmitterColorMap(lua_State* _state) {
  emitter_c* emitter = Self<emitter_c>(_state);
  // The object itself is argument 1, so a top of 2 means a path alone and 3 or more means the
  // sequence form. A call without a path also lands here and passes the empty path that stands for
  // no map.
  if (lua_gettop(_state) <= 2) {
    emitter->SetColorMap(ArgPath(_state, 2).GetData());
    return 0;
  }
  const sequence_t s = SequenceArguments(_state, 2);
  emitter->MakeSequenceMap(s.frames, s.first, s.rate, s.loop, s.back_and_forth);
  return 0;
}

// Trail.

int SegmentCount(lua_State* _state) {
  trail_c* trail = Self<trail_c>(_state);
  if (Given(_state, 2)) trail->SetSegmentCount(ArgInt(_state, 2));
  PushUnsigned(_state, static_cast<uint32_t>(trail->GetSegmentCount()));
  return 1;
}

// Terrain.

int HeightMap(lua_State* _state) {
  terrain_c* terrain = Self<terrain_c>(_state);
  // Arguments 3 and 4 are the two vectors of the extent. The image name uses ArgText, so image_c
  // receives "" and not null when argument 2 is no text.
  const bounding_box_c extent(LuaToVector3(_state, 3), LuaToVector3(_state, 4));
  // The terrain keeps a copy of the image.
  const image_c image(ArgText(_state, 2));
  terrain->SetHeightMap(image, extent);
  return 0;
}

// The position of a name is the number passed to SetColorMap, and in the next array to GetChild.
// Reordering either list redirects scripts to another layer or quarter.
const char* const k_layer_names[] = {"color_y", "detail_y", "detail_x", "detail_z"};
const char* const k_quad_names[] = {"top_left", "top_right", "bottom_left", "bottom_right"};

int TerrainColorMap(lua_State* _state) {
  terrain_c* terrain = Self<terrain_c>(_state);
  const int layer = TextIndex(ArgString(_state, 2), k_layer_names);
  // An unknown or missing layer name falls back to layer 0, "color_y", whereas "detail_x" selects
  // 2. A missing argument 4 is passed as 0.
  terrain->SetColorMap(layer >= 0 ? layer : 0, ArgPath(_state, 3).GetData(), ArgNumber(_state, 4));
  return 0;
}

int Quad(lua_State* _state) {
  terrain_c* terrain = Self<terrain_c>(_state);
  const int quad = TextIndex(ArgString(_state, 2), k_quad_names);
  // Unlike the layer, an unknown quarter name has no fallback and returns nothing, as does a null
  // child.
  return quad >= 0 ? ObjectResult(_state, terrain->GetChild(quad)) : 0;
}

}  // namespace

// Like the other functions that follow, this expects the table being filled on top of the stack
// and adds its fields there.
void AddNullObjectTable(lua_State* _state) {
  Property<NameValue<null_object_c>>(_state, "name");
  Property<FloatValue<null_object_c, &null_object_c::GetDissolveValue, &null_object_c::SetDissolve>>(_state,
                                                                                                     "dissolve");
  Property<DistanceDissolve>(_state, "distance_dissolve");
  Property<Visible>(_state, "visible");
  Property<Flag<null_object_c, k_render_depth_test>>(_state, "depth_test");
  Property<Flag<null_object_c, k_render_fog>>(_state, "affected_by_fog");
  Property<Flag<null_object_c, k_render_shadow>>(_state, "shadow_casting");
  Property<Flag<null_object_c, k_render_lit>>(_state, "lighting");
}

void AddAggregateTable(lua_State* _state) {
  using a = aggregate_c;
  Property<Hand<a, camera_c, &a::AddCamera>>(_state, "add_camera");
  Property<Hand<a, camera_c, &a::RemoveCamera>>(_state, "remove_camera");
  Property<Hand<a, light_c, &a::AddLight>>(_state, "add_light");
  Property<Hand<a, light_c, &a::RemoveLight>>(_state, "remove_light");
  Property<AddObject>(_state, "add_object");
  Property<Hand<a, null_object_c, &a::RemoveObject>>(_state, "remove_object");
  Property<Count<a, &a::GetCameraCount>>(_state, "cameras");
  Property<Find<a, &a::GetCameraCount, &a::GetCamera, LuaPushCamera>>(_state, "camera");
  Property<Count<a, &a::GetLightCount>>(_state, "lights");
  Property<Find<a, &a::GetLightCount, &a::GetLight, LuaPushLight>>(_state, "light");
  Property<Count<a, &a::GetObjectCount>>(_state, "objects");
  Property<Find<a, &a::GetObjectCount, &a::GetObject, LuaPushObject>>(_state, "object");
}

void AddSceneTable(lua_State* _state) {
  Property<VectorValue<scene_c, &scene_c::GetAmbientColor, &scene_c::SetAmbientColor>>(_state, "ambient_color");
  Property<FloatValue<scene_c, &scene_c::GetAmbientIntensity, &scene_c::SetAmbientIntensity>>(_state,
                                                                                              "ambient_intensity");
  // Path properties are write-only: they return nothing, so a script cannot read the current map
  // back. Calling one with no path hands the setter an empty path.
  Property<PathAction<scene_c, &scene_c::SetGlobalIlluminationMap>>(_state, "global_illumination_map");
  Property<PathAction<scene_c, &scene_c::SetGlobalReflectionMap>>(_state, "global_reflection_map");
  Property<VectorValue<scene_c, &scene_c::GetBackgroundColor, &scene_c::SetBackgroundColor>>(_state,
                                                                                             "background_color");
  Property<PathAction<scene_c, &scene_c::SetBackgroundMap>>(_state, "background_map");
  Property<PathAction<scene_c, &scene_c::SetForegroundMap>>(_state, "foreground_map");
  Property<FloatValue<scene_c, &scene_c::GetForegroundDissolve, &scene_c::SetForegroundDissolve>>(
      _state, "foreground_dissolve");
  Property<Viewport>(_state, "viewport");
  Property<FloatValue<scene_c, &scene_c::GetAspect, &scene_c::SetAspect>>(_state, "aspect");
  Property<ClipPlanes>(_state, "clip_planes");
  Property<Flag<null_object_c, k_scene_wireframe>>(_state, "wireframe");
  Property<Flag<null_object_c, k_scene_looping>>(_state, "looping");
  Property<TimeRange>(_state, "time_range");
  Property<CurrentCamera>(_state, "current_camera");
  Property<ClearBackground>(_state, "clear_background");
  Property<Process>(_state, "process");
  Property<Render>(_state, "render");
}

void AddGeomObjectTable(lua_State* _state) {
  using g = geom_object_c;
  Property<Hand<g, mesh_c, &g::AddMesh>>(_state, "add_mesh");
  Property<Hand<g, mesh_c, &g::RemoveMesh>>(_state, "remove_mesh");
  Property<Count<g, &g::GetMeshCount>>(_state, "meshes");
  Property<Find<g, &g::GetMeshCount, &g::GetMeshByIndex, LuaPushMesh>>(_state, "mesh");
  Property<CurrentMesh>(_state, "current_mesh");
  Property<Hand<g, surface_c, &g::AddSurface>>(_state, "add_surface");
  Property<Hand<g, surface_c, &g::RemoveSurface>>(_state, "remove_surface");
  Property<Count<g, &g::GetSurfaceCount>>(_state, "surfaces");
  Property<Find<g, &g::GetSurfaceCount, &g::GetSurfaceByIndex, LuaPushSurface>>(_state, "surface");
  Property<Hand<g, bone_c, &g::AddBone>>(_state, "add_bone");
  Property<Hand<g, bone_c, &g::RemoveBone>>(_state, "remove_bone");
  Property<Count<g, &g::GetBoneCount>>(_state, "bones");
  Property<Find<g, &g::GetBoneCount, &g::GetBoneByIndex, LuaPushBone>>(_state, "bone");
  // A negative depth or NaN becomes 0 before it reaches the setter.
  Property<FloatValue<geom_object_c, &geom_object_c::GetShadowDepth, &geom_object_c::SetShadowDepth, AtLeastZero>>(
      _state, "shadow_depth");
}

void AddSpriteTable(lua_State* _state) {
  Property<Flag<null_object_c, k_sprite_face_camera>>(_state, "face_camera");
  Property<Flag<null_object_c, k_sprite_additive>>(_state, "additive");
  Property<Flag<null_object_c, k_sprite_alpha_blending>>(_state, "alpha_blending");
  Property<FloatValue<sprite_c, &sprite_c::GetAlphaThreshold, &sprite_c::SetAlphaThreshold>>(_state, "alpha_threshold");
  Property<PathAction<sprite_c, &sprite_c::SetColorMap>>(_state, "color_map");
}

void AddAnimSpriteTable(lua_State* _state) {
  Property<Flag<null_object_c, k_sprite_filtering>>(_state, "filtering");
  // This uses the same field name as AddSpriteTable. When one table receives both sets, the later
  // assignment wins, so this one has to be added second for the sequence form to remain.
  Property<AnimSpriteColorMap>(_state, "color_map");
}

void AddFlareTable(lua_State* _state) {
  Property<FloatValue<flare_c, &flare_c::GetIntensity, &flare_c::SetIntensity>>(_state, "intensity");
  Property<Flag<null_object_c, k_flare_fade_off_screen>>(_state, "fade_off_screen");
  Property<Flag<null_object_c, k_flare_fade_with_distance>>(_state, "fade_with_distance");
  // Zero, negative numbers and NaN are raised to FLT_EPSILON, so the setter always gets a value
  // above zero from here. An explicit nil reads as 0 and is raised too.
  Property<FloatValue<flare_c, &flare_c::GetNominalDistance, &flare_c::SetNominalDistance, AtLeastEpsilon>>(
      _state, "nominal_distance");
  Property<FloatValue<flare_c, &flare_c::GetDistortionFactor, &flare_c::SetDistortionFactor, AtLeastEpsilon>>(
      _state, "distortion_factor");
  Property<PathAction<flare_c, &flare_c::SetColorMap>>(_state, "color_map");
  Property<AddSecondary>(_state, "add_secondary");
  // Removal accepts any scene object, while add_secondary accepts only flares.
  Property<Hand<flare_c, null_object_c, &flare_c::RemoveSecondary>>(_state, "remove_secondary");
  Property<Count<flare_c, &flare_c::GetSecondaryCount>>(_state, "secondaries");
  Property<Secondary>(_state, "secondary");
  Property<FloatValue<flare_c, &flare_c::GetOffset, &flare_c::SetOffset>>(_state, "offset");
}

void AddEmitterTable(lua_State* _state) {
  Property<ParticleCount>(_state, "particle_count");
  Property<EmitterMode>(_state, "mode");
  Property<EmitterType>(_state, "type");
  Property<CoordinateSystem>(_state, "coordinate_system");
  Property<FloatValue<emitter_c, &emitter_c::GetEmissionRadius, &emitter_c::SetEmissionRadius>>(_state,
                                                                                                "emission_radius");
  Property<EruptionFrequency>(_state, "eruption_frequency");
  Property<Flag<null_object_c, k_emitter_additive>>(_state, "additive");
  Property<Flag<null_object_c, k_emitter_face_camera>>(_state, "face_camera");
  Property<Flag<null_object_c, k_emitter_align_to_path>>(_state, "align_to_path");
  Property<VectorValue<emitter_c, &emitter_c::GetParticleRotation, &emitter_c::SetParticleRotation>>(
      _state, "particle_rotation");
  Property<FloatPair<emitter_c, &emitter_c::GetParticleSize, &emitter_c::SetParticleSize>>(_state, "particle_size");
  Property<VectorPair<emitter_c, &emitter_c::GetParticleColor, &emitter_c::SetParticleColor>>(_state, "particle_color");
  Property<FloatPair<emitter_c, &emitter_c::GetParticleTransparency, &emitter_c::SetParticleTransparency>>(
      _state, "particle_transparency");
  Property<FloatPair<emitter_c, &emitter_c::GetVelocity, &emitter_c::SetVelocity>>(_state, "velocity");
  Property<VectorPair<emitter_c, &emitter_c::GetSpin, &emitter_c::SetSpin>>(_state, "spin");
  Property<FloatPair<emitter_c, &emitter_c::GetAngle, &emitter_c::SetAngle>>(_state, "angle");
  Property<FloatPair<emitter_c, &emitter_c::GetLifetime, &emitter_c::SetLifetime>>(_state, "lifetime");
  Property<VectorValue<emitter_c, &emitter_c::GetGravity, &emitter_c::SetGravity>>(_state, "gravity");
  Property<EmitterColorMap>(_state, "color_map");
}

void AddTrailTable(lua_State* _state) {
  Property<SegmentCount>(_state, "segment_count");
  Property<Flag<null_object_c, k_trail_additive>>(_state, "additive");
  Property<FloatValue<trail_c, &trail_c::GetSegmentSize, &trail_c::SetSegmentSize>>(_state, "segment_size");
  Property<FloatValue<trail_c, &trail_c::GetLifetime, &trail_c::SetLifetime>>(_state, "lifetime");
  Property<FloatValue<trail_c, &trail_c::GetMeasurement, &trail_c::SetMeasurement>>(_state, "measurement");
  Property<PathAction<trail_c, &trail_c::SetColorMap>>(_state, "color_map");
}

void AddTerrainTable(lua_State* _state) {
  Property<HeightMap>(_state, "height_map");
  Property<FloatValue<terrain_c, &terrain_c::GetAccuracy, &terrain_c::SetAccuracy>>(_state, "accuracy");
  Property<VectorValue<terrain_c, &terrain_c::GetDetailStrength, &terrain_c::SetDetailStrength>>(_state,
                                                                                                 "detail_strength");
  // The layer name comes first and the path second here, unlike the "color_map" of sprites, flares
  // and trails, which take the path as argument 2.
  Property<TerrainColorMap>(_state, "color_map");
  Property<Quad>(_state, "quad");
}

}  // namespace script_detail

#include "z3k/script/engine_table.h"

#include <strings.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/aggregate.h"
#include "z3k/bone.h"
#include "z3k/camera.h"
#include "z3k/emitter.h"
#include "z3k/flare.h"
#include "z3k/geom_object.h"
#include "z3k/import/importer_3ds.h"
#include "z3k/import/importer_ase.h"
#include "z3k/import/importer_lws.h"
#include "z3k/import/lwo_file.h"
#include "z3k/light.h"
#include "z3k/material.h"
#include "z3k/renderer.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"
#include "z3k/script/script_local.h"
#include "z3k/sprite.h"
#include "z3k/surface.h"
#include "z3k/terrain.h"
#include "z3k/trail.h"

using namespace script_detail;

namespace {

const char k_unnamed[] = "(Unnamed)";

// Pushes a new object with its push function; until the table holds it the object is ours to free.
template <class T, class U>
int PushNew(lua_State* _state, void (*_push)(lua_State*, U*), T* _object) {
  std::unique_ptr<T> owned(_object);
  _push(_state, owned.get());
  owned.release();
  return 1;
}

// "new": the classes a script may make by name, tried in this order.
struct maker_t {
  const char* name;
  int (*make)(lua_State* _state, const char* _name, renderer_c* _renderer);
};

// Classes drawn by a renderer get the table's; the others take the name alone.
template <class T, auto _push>
int Make(lua_State* _state, const char* _name, renderer_c* _renderer) {
  if constexpr (std::is_constructible_v<T, const char*, renderer_c*>) {
    return PushNew(_state, _push, new T(_name, _renderer));
  } else {
    return PushNew(_state, _push, new T(string_c(_name)));
  }
}

const maker_t k_makers[] = {
    {"material", Make<material_c, LuaPushSurface>},
    {"camera", Make<camera_c, LuaPushCamera>},
    {"light", Make<light_c, LuaPushLight>},
    {"bone", Make<bone_c, LuaPushBone>},
    {"null_object", Make<null_object_c, LuaPushObject>},
    {"aggregate", Make<aggregate_c, LuaPushObject>},
    {"scene", Make<scene_c, LuaPushObject>},
    {"geom_object", Make<geom_object_c, LuaPushObject>},
    {"sprite", Make<sprite_c, LuaPushObject>},
    {"anim_sprite", Make<anim_sprite_c, LuaPushObject>},
    {"flare", Make<flare_c, LuaPushObject>},
    {"emitter", Make<emitter_c, LuaPushObject>},
    {"trail", Make<trail_c, LuaPushObject>},
    {"terrain", Make<terrain_c, LuaPushObject>},
};

int LuaEngineNew(lua_State* _state) {
  const char* class_name = ArgText(_state, 1);
  const char* name = ArgText(_state, 2);
  renderer_c* renderer = LuaGetRenderer(_state);
  for (const maker_t& maker : k_makers)
    if (strcasecmp(class_name, maker.name) == 0) return maker.make(_state, name, renderer);
  return 0;
}

// The groups the functions sort class names into.
enum class_group_e {
  k_group_none,
  k_group_surface,
  k_group_mesh,
  k_group_camera,
  k_group_light,
  k_group_bone,
  k_group_object
};

class_group_e GroupOf(const char* _class) {
  if (!_class) return k_group_none;
  if (IsSurfaceClass(_class)) return k_group_surface;
  if (IsObjectClass(_class)) return k_group_object;
  if (strcasecmp(_class, "mesh") == 0) return k_group_mesh;
  if (strcasecmp(_class, "camera") == 0) return k_group_camera;
  if (strcasecmp(_class, "light") == 0) return k_group_light;
  if (strcasecmp(_class, "bone") == 0) return k_group_bone;
  return k_group_none;
}

// Argument 1 through the set of live objects, handed to the visitor as the class of its group: a surface_c,
// mesh_c, camera_c, light_c, bone_c or null_object_c. Nothing is visited for a class outside the groups, a table
// without "this", or a live object of another kind than its "class" says; a "this" that names no live object
// raises the script error of the object tables.
template <class Visit>
int VisitObject(lua_State* _state, Visit _visit) {
  switch (GroupOf(LuaGetClass(_state, 1))) {
    case k_group_surface:
      if (surface_c* surface = ObjectArgument<surface_c>(_state, 1)) return _visit(surface);
      break;
    case k_group_mesh:
      if (mesh_c* mesh = ObjectArgument<mesh_c>(_state, 1)) return _visit(mesh);
      break;
    case k_group_camera:
      if (camera_c* camera = ObjectArgument<camera_c>(_state, 1)) return _visit(camera);
      break;
    case k_group_light:
      if (light_c* light = ObjectArgument<light_c>(_state, 1)) return _visit(light);
      break;
    case k_group_bone:
      if (bone_c* bone = ObjectArgument<bone_c>(_state, 1)) return _visit(bone);
      break;
    case k_group_object:
      if (null_object_c* object = ObjectArgument<null_object_c>(_state, 1)) return _visit(object);
      break;
    case k_group_none:
      break;
  }
  return 0;
}

int LuaEngineDelete(lua_State* _state) {
  // Deleting what is already gone does nothing; every destructor leaves its owner, which so keeps no pointer.
  if (!IsLiveScriptObject(LuaGetThis(_state, 1))) return 0;
  return VisitObject(_state, [](auto* _object) {
    if constexpr (std::is_same_v<decltype(_object), null_object_c*>) {
      if (IsTerrainQuad(_object)) return 0;
    }
    delete _object;
    return 0;
  });
}

int LuaEngineClone(lua_State* _state) {
  return VisitObject(_state, [_state](auto* _object) {
    using T = std::remove_pointer_t<decltype(_object)>;
    if constexpr (std::is_same_v<T, surface_c>) {
      return PushNew(_state, LuaPushSurface, _object->Clone());
    } else if constexpr (std::is_same_v<T, null_object_c>) {
      return PushNew(_state, LuaPushObject, _object->Clone());
    } else if constexpr (std::is_same_v<T, mesh_c>) {
      return PushNew(_state, LuaPushMesh, new mesh_c(*_object));
    } else if constexpr (std::is_same_v<T, camera_c>) {
      return PushNew(_state, LuaPushCamera, new camera_c(*_object));
    } else if constexpr (std::is_same_v<T, light_c>) {
      return PushNew(_state, LuaPushLight, new light_c(*_object));
    } else {
      return PushNew(_state, LuaPushBone, new bone_c(*_object));
    }
  });
}

int LuaEngineSave(lua_State* _state) {
  return VisitObject(_state, [_state](auto* _object) {
    ofs_file_c file(ArgText(_state, 2));
    _object->Save(file);
    file.Close();
    return 0;
  });
}

int LuaEngineLoad(lua_State* _state) {
  renderer_c* renderer = LuaGetRenderer(_state);
  ifs_file_c file(ArgText(_state, 1));
  if (surface_c* surface = LoadSurface(file, renderer)) return PushNew(_state, LuaPushSurface, surface);
  if (mesh_c* mesh = mesh_c::Load(file, renderer)) return PushNew(_state, LuaPushMesh, mesh);
  if (null_object_c* object = LoadObject(file, renderer)) return PushNew(_state, LuaPushObject, object);
  if (camera_c* camera = camera_c::Load(file)) return PushNew(_state, LuaPushCamera, camera);
  if (light_c* light = light_c::Load(file)) return PushNew(_state, LuaPushLight, light);
  if (bone_c* bone = bone_c::Load(file)) return PushNew(_state, LuaPushBone, bone);
  return 0;
}

int LuaImportLwo(lua_State* _state) {
  renderer_c* renderer = LuaGetRenderer(_state);
  ifs_file_c file(ArgText(_state, 1));
  lwo_file_c lwo(file);
  if (!lwo.IsLwo2()) return 0;
  if (Given(_state, 2)) {
    // Compared unsigned, so a negative number names no layer.
    const uint32_t layer = static_cast<uint32_t>(ArgInt(_state, 2));
    std::vector<string_c> names;
    if (lwo.GetLayers(names) == 0 || layer >= names.size() || names[layer].IsEmpty()) return 0;
    std::unique_ptr<geom_object_c> object(new geom_object_c(string_c(k_unnamed), renderer));
    lwo.LoadLayer(object.get(), layer, renderer);
    return PushNew(_state, LuaPushObject, object.release());
  }
  std::unique_ptr<aggregate_c> aggregate(new aggregate_c(string_c(k_unnamed), renderer));
  lwo.Import(aggregate.get(), renderer);
  return PushNew(_state, LuaPushObject, aggregate.release());
}

// The scene imports: the probe, then the importer's Load into a new scene, which is returned whatever Load found.
template <bool (*_probe)(const ifs_file_c&), class Importer, class Load>
int ImportScene(lua_State* _state, Load _load) {
  renderer_c* renderer = LuaGetRenderer(_state);
  ifs_file_c file(ArgText(_state, 1));
  if (!_probe(file)) return 0;
  Importer importer(file);
  std::unique_ptr<scene_c> scene(new scene_c(string_c(k_unnamed), renderer));
  _load(importer, scene.get(), renderer);
  return PushNew(_state, LuaPushObject, scene.release());
}

int LuaImportLws(lua_State* _state) {
  return ImportScene<IsLwsFile, importer_lws_c>(
      _state,
      [](importer_lws_c& _importer, scene_c* _scene, renderer_c* _renderer) { _importer.Load(_scene, _renderer); });
}

int LuaImport3ds(lua_State* _state) {
  return ImportScene<Is3dsFile, importer_3ds_c>(
      _state,
      [](importer_3ds_c& _importer, scene_c* _scene, renderer_c* _renderer) { _importer.Load(*_scene, _renderer); });
}

int LuaImportAse(lua_State* _state) {
  return ImportScene<IsAseFile, importer_ase_c>(
      _state,
      [](importer_ase_c& _importer, scene_c* _scene, renderer_c* _renderer) { _importer.Load(_scene, _renderer); });
}

// Render functions. The renderer is read from the table at every call; a script that replaced it with something
// that is no renderer draws nothing.
template <void (renderer_c::*_operation)()>
int RenderOperation(lua_State* _state) {
  if (renderer_c* renderer = LuaGetRenderer(_state)) (renderer->*_operation)();
  return 0;
}

int LuaSwap(lua_State* _state) {
  if (renderer_c* renderer = LuaGetRenderer(_state)) renderer->Swap(true);
  return 0;
}

// A flag argument; one beyond those given takes _absent (an explicit nil is given, and false).
bool FlagOr(lua_State* _state, int _index, bool _absent) {
  return Given(_state, _index) ? ArgFlag(_state, _index) : _absent;
}

void WholeTarget(renderer_c* _renderer) { _renderer->SetViewportFraction(0.0f, 0.0f, 1.0f, 1.0f, 1.0f); }

// "clear" and "fill": colour, then the colour, depth and stencil flags, each true when not given.
template <void (renderer_c::*_operation)(const vector3_c&, float, bool, bool, bool)>
int ClearOperation(lua_State* _state) {
  renderer_c* renderer = LuaGetRenderer(_state);
  if (!renderer) return 0;
  const vector3_c color = LuaToVector3(_state, 1);
  WholeTarget(renderer);
  (renderer->*_operation)(color, 0.0f, FlagOr(_state, 2, true), FlagOr(_state, 3, true), FlagOr(_state, 4, true));
  return 0;
}

int LuaBlend(lua_State* _state) {
  renderer_c* renderer = LuaGetRenderer(_state);
  if (!renderer) return 0;
  const vector3_c color = LuaToVector3(_state, 1);
  WholeTarget(renderer);
  renderer->Blend(color, ArgNumber(_state, 2), FlagOr(_state, 3, false), FlagOr(_state, 4, false));
  return 0;
}

int LuaGlow(lua_State* _state) {
  if (renderer_c* renderer = LuaGetRenderer(_state)) renderer->Glow(ArgNumber(_state, 1), ArgInt(_state, 2));
  return 0;
}

int LuaBlur(lua_State* _state) {
  renderer_c* renderer = LuaGetRenderer(_state);
  if (!renderer) return 0;
  const vector2_c direction = LuaToVector2(_state, 2);
  renderer->Blur(ArgNumber(_state, 1), direction, ArgNumber(_state, 3), ArgInt(_state, 4), ArgFlag(_state, 5),
                 ArgFlag(_state, 6));
  return 0;
}

struct function_t {
  const char* name;
  lua_CFunction function;
};

const function_t k_engine_functions[] = {
    {"new", LuaGuard<LuaEngineNew>},        {"delete", LuaGuard<LuaEngineDelete>},
    {"clone", LuaGuard<LuaEngineClone>},    {"import_lwo", LuaGuard<LuaImportLwo>},
    {"import_lws", LuaGuard<LuaImportLws>}, {"import_3ds", LuaGuard<LuaImport3ds>},
    {"import_ase", LuaGuard<LuaImportAse>}, {"load", LuaGuard<LuaEngineLoad>},
    {"save", LuaGuard<LuaEngineSave>},
};

const function_t k_render_functions[] = {
    {"begin_render", LuaGuard<RenderOperation<&renderer_c::BeginRender>>},
    {"end_render", LuaGuard<RenderOperation<&renderer_c::EndRender>>},
    {"begin_postprocess", LuaGuard<RenderOperation<&renderer_c::BeginPostprocess>>},
    {"end_postprocess", LuaGuard<RenderOperation<&renderer_c::EndPostprocess>>},
    {"swap", LuaGuard<LuaSwap>},
    {"clear", LuaGuard<ClearOperation<&renderer_c::Clear>>},
    {"fill", LuaGuard<ClearOperation<&renderer_c::Fill>>},
    {"blend", LuaGuard<LuaBlend>},
    {"glow", LuaGuard<LuaGlow>},
    {"blur", LuaGuard<LuaBlur>},
};

}  // namespace

void RegisterEngineLibrary(lua_State* _state, renderer_c* _renderer) {
  lua_newtable(_state);
  LuaSetPointerField(_state, "renderer", _renderer);
  for (const function_t& f : k_engine_functions) LuaSetFunctionField(_state, f.name, f.function);
  if (_renderer)
    for (const function_t& f : k_render_functions) LuaSetFunctionField(_state, f.name, f.function);
  lua_setglobal(_state, "z3k");
}

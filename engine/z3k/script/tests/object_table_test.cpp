/*
 * Checks the tables through which scripts hold engine objects. Objects are made in C++ and pushed,
 * mostly as globals, and then used from Lua to see which properties they carry and which errors
 * they raise. A table does not keep its object alive: C++ may delete the object first, and later
 * use through the table must give a script error. The remaining tests cover the class names and
 * groups, native exceptions passing into Lua, the renderer lookup and a scene that has no
 * renderer.
 */
#include "z3k/script/object_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/lua_state.h"
#include "script_fixture.h"
#include "z3k/aggregate.h"
#include "z3k/bone.h"
#include "z3k/camera.h"
#include "z3k/effect_ref.h"
#include "z3k/emitter.h"
#include "z3k/flare.h"
#include "z3k/geom_object.h"
#include "z3k/light.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/scene.h"
#include "z3k/shader.h"
#include "z3k/sprite.h"
#include "z3k/terrain.h"
#include "z3k/trail.h"

// A light class the engine does not know: its tables carry its own name.
class probe_light_c : public light_c {
 public:
  // The object is named "probe", but its table's class is "probe_light", taken from the C++ type.
  // The two differ so that a mix-up would show.
  probe_light_c() : light_c(string_c("probe")) {}
};

namespace {

TEST(LuaClassName, DemanglesThenStripsClassPointerBlanksAndSuffix) {
  // What typeid returns depends on the compiler: GCC gives a mangled name such as
  // "13geom_object_c", Visual C++ gives "class geom_object_c". The literal cases cover the second
  // form on any platform. A name without the suffix stays whole, and "_c" alone leaves nothing.
  const struct {
    std::string type_name;
    const char* expect;
  } cases[] = {
      {typeid(geom_object_c).name(), "geom_object"},
      {typeid(anim_sprite_c).name(), "anim_sprite"},
      {typeid(probe_light_c).name(), "probe_light"},
      {"class geom_object_c", "geom_object"},
      {"CLASS material_c *", "material"},
      {" \tbone_c\t ", "bone"},
      {"entity", "entity"},
      {"_c", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LuaClassName(c.type_name.c_str()), c.expect) << c.type_name;
}

TEST(ClassGroups, SurfaceAndObjectNamesIgnoreCase) {
  EXPECT_TRUE(IsSurfaceClass("Surface") && IsSurfaceClass("MATERIAL") && IsSurfaceClass("shader"));
  // A null name belongs to no group and must not crash the comparison.
  EXPECT_FALSE(IsSurfaceClass("mesh") || IsSurfaceClass(nullptr));
  for (const char* name : {"null_object", "AGGREGATE", "scene", "geom_object", "sprite", "anim_sprite", "flare",
                           "emitter", "trail", "Terrain"})
    EXPECT_TRUE(IsObjectClass(name)) << name;
  // Cameras have tables too but are not in the object group.
  EXPECT_FALSE(IsObjectClass("camera") || IsObjectClass("material") || IsObjectClass(nullptr));
}

class ObjectTables : public ScriptFixture {
 protected:
  // The "class" of the table at the top of the stack, popped with it.
  std::string PopClass() {
    const char* name = LuaGetClass(state_, -1);
    // The name is copied before the pop because the characters belong to a Lua string. A table
    // without a class gives "(none)", as a std::string cannot be built from a null pointer.
    std::string text = name ? name : "(none)";
    lua_pop(state_, 1);
    return text;
  }

  // Whether the table at the top of the stack has a field of that name.
  bool Has(const char* _field) {
    // This pushes the field, or nil, on top of the table, so the pop below brings the table back
    // to the top for the next check.
    lua_getfield(state_, -1, _field);
    const bool found = !lua_isnil(state_, -1);
    lua_pop(state_, 1);
    return found;
  }
};

TEST_F(ObjectTables, EveryPushCarriesItsRunTimeClassAndTables) {
  scene_c scene("scene", nullptr);
  geom_object_c geom("geom", nullptr);
  material_c material("material", nullptr);
  shader_c shader("shader", effect_ref_c("effect.fx"), nullptr);
  mesh_c mesh("mesh", geometry_def_c("mesh"), nullptr, false, false);
  camera_c camera("camera");
  bone_c bone("bone");
  probe_light_c probe;
  null_object_c null_object("null");
  aggregate_c aggregate("aggregate", nullptr);
  sprite_c sprite("sprite", nullptr);
  anim_sprite_c anim_sprite("anim", nullptr);
  flare_c flare("flare", nullptr);
  emitter_c emitter("emitter", nullptr);
  trail_c trail("trail", nullptr);
  terrain_c terrain("terrain", nullptr);

  // The push functions take different base types, so each is wrapped in a lambda. The pointer's
  // static type says little: LuaPushEntity receives a camera, a light, a bone and a null object,
  // and has to choose the properties by run-time type. The unwanted field belongs to some other
  // class, which catches a table that was given too much.
  const struct {
    std::function<void()> push;
    const char* expect;
    const char* has;      // a field the table must have
    const char* has_not;  // and one it must not
  } cases[] = {
      {[&] { LuaPushSurface(state_, &material); }, "material", "luminosity", "bool"},
      {[&] { LuaPushSurface(state_, &shader); }, "shader", "vec3", "luminosity"},
      {[&] { LuaPushMesh(state_, &mesh); }, "mesh", "blend_id", "position"},
      {[&] { LuaPushEntity(state_, &camera); }, "camera", "fov", "type"},
      {[&] { LuaPushEntity(state_, &probe); }, "probe_light", "intensity_falloff", "zoom"},
      {[&] { LuaPushEntity(state_, &bone); }, "bone", "rest_length", "visible"},
      {[&] { LuaPushEntity(state_, &null_object); }, "null_object", "visible", "add_object"},
      {[&] { LuaPushObject(state_, &aggregate); }, "aggregate", "add_object", "ambient_color"},
      {[&] { LuaPushObject(state_, &scene); }, "scene", "add_camera", "add_mesh"},
      {[&] { LuaPushObject(state_, &geom); }, "geom_object", "shadow_depth", "add_camera"},
      {[&] { LuaPushObject(state_, &sprite); }, "sprite", "alpha_threshold", "filtering"},
      {[&] { LuaPushObject(state_, &anim_sprite); }, "anim_sprite", "filtering", "secondary"},
      {[&] { LuaPushObject(state_, &flare); }, "flare", "face_camera", "filtering"},
      {[&] { LuaPushObject(state_, &emitter); }, "emitter", "spin", "segment_count"},
      {[&] { LuaPushObject(state_, &trail); }, "trail", "segment_count", "spin"},
      {[&] { LuaPushObject(state_, &terrain); }, "terrain", "quad", "alpha_threshold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expect);
    const int top = lua_gettop(state_);
    c.push();
    // A push must add exactly one value, whatever helper tables it used on the way.
    ASSERT_EQ(lua_gettop(state_), top + 1);
    EXPECT_TRUE(Has("this") && Has(c.has));
    EXPECT_FALSE(Has(c.has_not));
    EXPECT_EQ(PopClass(), c.expect);
  }
  // A null object becomes nil and not an empty table, so scripts can test for it.
  LuaPushObject(state_, nullptr);
  EXPECT_TRUE(lua_isnil(state_, -1));
  lua_pop(state_, 1);
}

TEST_F(ObjectTables, TablesOfDestroyedObjectsRaiseErrors) {
  // The group owns the camera and the ship, and the ship owns the mesh, the paint and the bone, so
  // one delete of the group ends them all. The light stays outside in order to be deleted alone.
  auto* group = new aggregate_c("group", nullptr);
  auto* light = new light_c("light");
  auto* camera = new camera_c("camera");
  auto* ship = new geom_object_c("ship", nullptr);
  auto* mesh = new mesh_c("mesh", geometry_def_c("mesh"), nullptr, false, false);
  auto* paint = new material_c("paint", nullptr);
  auto* bone = new bone_c("bone");
  group->AddCamera(camera);
  group->AddObject(ship);
  ship->AddMesh(mesh);
  ship->AddSurface(paint);
  ship->AddBone(bone);
  // The globals are set while everything is alive; the tables then outlast their objects.
  SetGlobal("group", LuaPushObject, group);
  SetGlobal("light", LuaPushLight, light);
  SetGlobal("camera", LuaPushCamera, camera);
  SetGlobal("ship", LuaPushObject, ship);
  SetGlobal("mesh", LuaPushMesh, mesh);
  SetGlobal("paint", LuaPushSurface, paint);
  SetGlobal("bone", LuaPushBone, bone);

  // The class text is the script's own; the functions go by the object.
  ASSERT_EQ(Run("light.class = 'camera'\n"
                "light.name = nil\n"
                "assert(light:intensity(2) == 2)\n"
                "light.zoom = camera.zoom\n"
                "local ok, message = pcall(light.zoom, light)\n"
                "assert(not ok and string.find(message, 'object of another class'), message)\n"
                "ok, message = pcall(light.intensity)\n"
                "assert(not ok and string.find(message, 'not an object table'), message)\n"),
            "");
  // The value set by the script reached the native light although its table called itself a camera
  // at that moment. A borrowed camera function, on the other hand, was refused.
  EXPECT_FLOAT_EQ(light->GetIntensity(), 2);

  // The order matters, because entries 0 and 7 are run by index below: the light used directly,
  // and the light passed as an argument to a live group.
  const char* const k_uses[] = {"light:intensity()", "group:objects()", "camera:zoom()",   "ship:meshes()",
                                "mesh:name()",       "paint:name()",    "bone:blend_id()", "group:add_light(light)"};
  delete light;
  EXPECT_NE(Run(k_uses[0]).find("object used after it was deleted"), std::string::npos);
  // The death of one object must not make the tables of the others invalid.
  EXPECT_EQ(Run("assert(group:objects() == 1 and ship:bones() == 1)"), "");
  // The light is gone although the group is not: handing its table on is refused as well.
  EXPECT_NE(Run(k_uses[7]).find("object used after it was deleted"), std::string::npos);
  delete group;
  // After the group is deleted all eight uses must fail, including those of the mesh, the paint
  // and the bone, which are two levels below it.
  for (const char* use : k_uses) {
    SCOPED_TRACE(use);
    EXPECT_NE(Run(use).find("object used after it was deleted"), std::string::npos);
  }
}

TEST_F(ObjectTables, NativeExceptionsArriveAsScriptErrorsWithTheirText) {
  material_c material("paint", nullptr);
  terrain_c terrain("land", nullptr);
  SetGlobal("paint", LuaPushSurface, &material);
  SetGlobal("land", LuaPushObject, &terrain);
  const std::string missing_list = FullPath("missing.txt");
  const std::string missing_image = FullPath("missing.png");
  // The expected text only has to occur somewhere in the message. The last case names a missing
  // image as well as bad vectors, and the indexing error it gets shows that the arguments are read
  // before the file is opened.
  const struct {
    const char* script;
    std::string expect;
  } cases[] = {
      // Native exceptions carry the script's position, as Lua's own errors do.
      {"paint:color_map(0, 'missing.txt', 10)",
       "[string \"test\"]:1: file_error_c: path=\"" + missing_list + "\" cause=2"},
      {"land:height_map('missing.png', {0, 0, 0}, {1, 1, 1})",
       "[string \"test\"]:1: file_error_c: path=\"" + missing_image + "\" cause=2"},
      {"paint:luminosity(1)", "attempt to index a number value"},
      {"land:height_map('missing.png', 0, 0)", "attempt to index a number value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const std::string error = Run(c.script);
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
  // The failed sequence must leave the slot empty, not half set.
  EXPECT_EQ(material.GetColorMap(0), nullptr);
}

TEST_F(ObjectTables, RendererComesFromTheEngineTable) {
  // Without a z3k table the lookup gives null and raises no error.
  EXPECT_EQ(LuaGetRenderer(state_), nullptr);
  // Only the address of this variable matters; it is compared as a pointer and never used as a
  // renderer.
  int marker = 0;
  lua_newtable(state_);
  LuaSetPointerField(state_, "renderer", &marker);
  lua_setglobal(state_, "z3k");
  EXPECT_EQ(LuaGetRenderer(state_), reinterpret_cast<renderer_c*>(&marker));
  // A script may overwrite the global with something that is not a table, and the lookup must
  // survive that too.
  ASSERT_EQ(Run("z3k = 5"), "");
  EXPECT_EQ(LuaGetRenderer(state_), nullptr);
  // None of the lookups may leave a value on the stack, whichever way they ended.
  EXPECT_EQ(lua_gettop(state_), 0);
}

TEST_F(ObjectTables, SceneWithoutRendererProcessesAndRendersHarmlessly) {
  scene_c scene("world", nullptr);
  auto* camera = new camera_c("cam");
  auto* ship = new geom_object_c("ship", nullptr);
  scene.AddCamera(camera);
  scene.AddObject(ship);
  SetGlobal("world", LuaPushObject, &scene);
  // The viewport is set without arguments and there is no renderer to take a size from. Processing
  // is tried both with and without a time, and each call has to return without a script error.
  ASSERT_EQ(Run("world:viewport()\n"
                "world:process(2.5); world:process(); world:render(); world:clear_background()\n"
                "assert(world:current_camera():name() == 'cam' and world:objects() == 1)\n"),
            "");
  // With no renderer the viewport call leaves the whole rectangle at zero.
  EXPECT_EQ(scene.GetViewportX(), 0);
  EXPECT_EQ(scene.GetViewportY(), 0);
  EXPECT_EQ(scene.GetViewportWidth(), 0);
  EXPECT_EQ(scene.GetViewportHeight(), 0);
}

}  // namespace

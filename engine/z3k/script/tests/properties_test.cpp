/*
 * Runs one Lua script over a scene of engine objects and then checks, from C++, what the script
 * left in them. The test makes the objects through a keeper, publishes them as Lua globals and
 * runs the chunk, whose own asserts cover the values the calls return. The getters then confirm
 * that the same values reached the engine. The checks depend on the script having run to its end,
 * and they expect the last value written to a property, so a change to the order of the script's
 * calls can change what the C++ half must expect.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/image.h"
#include "script_fixture.h"
#include "vector_check.h"
#include "z3k/aggregate.h"
#include "z3k/bone.h"
#include "z3k/camera.h"
#include "z3k/effect_ref.h"
#include "z3k/emitter.h"
#include "z3k/flare.h"
#include "z3k/geom_object.h"
#include "z3k/light.h"
#include "z3k/map.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/scene.h"
#include "z3k/script/object_table.h"
#include "z3k/sequent_map.h"
#include "z3k/shader.h"
#include "z3k/sprite.h"
#include "z3k/terrain.h"
#include "z3k/texture_def.h"
#include "z3k/trail.h"

namespace {

using test_support::VectorEq;

// Deletes, when the test ends, every object of its lists that nothing else owns by then.
class keeper_c {
 public:
  // Registers a new object and hands the same pointer back, so that a call can wrap the new
  // expression itself. The list is chosen at compile time from the base class; a type that is
  // neither an entity nor a surface has to convert to mesh_c or the call does not compile.
  template <class T>
  T* operator()(T* _object) {
    // The branches must be constexpr: a plain if would compile all three push_back calls for every
    // T, and a bone does not convert to a surface pointer.
    if constexpr (std::is_base_of_v<entity_c, T>)
      entities_.push_back(_object);
    else if constexpr (std::is_base_of_v<surface_c, T>)
      surfaces_.push_back(_object);
    else
      meshes_.push_back(_object);
    return _object;
  }

  // Works in two passes. The first asks every object for its owner while all of them still exist;
  // the second deletes those that had none. Asking and deleting in one loop could query an object
  // that had just gone together with its owner. Ownership is read here and not at registration
  // because the script changes it: spare, for one, is added to the ship and removed again, so it
  // has to be deleted from here.
  ~keeper_c() {
    std::vector<entity_c*> entities;
    std::vector<surface_c*> surfaces;
    std::vector<mesh_c*> meshes;
    for (entity_c* e : entities_)
      if (!e->GetAggregate()) entities.push_back(e);
    for (surface_c* s : surfaces_)
      if (!s->GetOwner()) surfaces.push_back(s);
    for (mesh_c* m : meshes_)
      if (!m->GetOwner()) meshes.push_back(m);
    for (entity_c* e : entities) delete e;
    for (surface_c* s : surfaces) delete s;
    for (mesh_c* m : meshes) delete m;
  }

 private:
  std::vector<entity_c*> entities_;
  std::vector<surface_c*> surfaces_;
  std::vector<mesh_c*> meshes_;
};

// Gives the texture name a map shows at a time, or an empty string when there is no map or no
// definition for that time, so a lost map fails a comparison instead of crashing the test. The
// time matters for frame sequences, which can show another name later on.
std::string MapName(const map_c* _map, float _time = 0.0f) {
  return _map && _map->GetTextureDef(_time) ? _map->GetTextureDef(_time)->name.GetData() : std::string();
}

// Takes the angles in the order of the script's tables: rotation({0.5, 0.25, 0.125}) is heading
// 0.5, pitch 0.25 and bank 0.125. One expectation per angle makes a failure name the angle that is
// off.
void ExpectEuler(const euler_c& _e, float _h, float _p, float _b) {
  EXPECT_FLOAT_EQ(_e.heading, _h);
  EXPECT_FLOAT_EQ(_e.pitch, _p);
  EXPECT_FLOAT_EQ(_e.bank, _b);
}

// Adds nothing to the fixture; it gives the test a suite name of its own.
class Properties : public ScriptFixture {};

// Assembles a scene out of one object of every class, then walks every property, reading and writing; the engine
// fields are checked afterwards.
const char* const k_script = R"(
local function v3(t, x, y, z) return type(t) == 'table' and t[1] == x and t[2] == y and t[3] == z end
local function near(a, b) return math.abs(a - b) < 1e-5 end

-- Assembly.
ship:add_mesh(hull); ship:add_mesh(lod)
for _, s in ipairs({paint, glass, glow, spare}) do ship:add_surface(s) end
ship:add_bone(root); ship:add_bone(arm)
assert(arm:parent(root).class == 'bone' and arm:parent():name() == 'root')
ship:remove_surface(spare)
assert(ship:meshes() == 2 and ship:surfaces() == 3 and ship:bones() == 2)
assert(ship:current_mesh():name() == 'hull')
assert(ship:current_mesh(false) == nil)
assert(ship:current_mesh(lod):name() == 'hull_lod')
land:height_map('height.png', {0, 0, 0}, {64, 8, 64})
group:add_camera(cam); group:add_camera(view); group:add_light(sun)
for _, o in ipairs({ship, spark, fire, sunflare, smoke, wake, land}) do group:add_object(o) end
local quad = land:quad('top_left')
assert(quad.class == 'terrain' and land:quad('bottom_right').class == 'terrain' and land:quad('middle') == nil)
group:add_object(quad)
sunflare:add_secondary(ghost)
sunflare:add_secondary(sunflare)
ghost:add_secondary(sunflare)
world:add_object(group); world:add_camera(second)

-- Lookups by name and by index.
assert(group:cameras() == 2 and group:lights() == 1 and group:objects() == 7)
assert(group:camera(0):name() == 'cam' and group:camera(-4):name() == 'cam' and group:camera(1):name() == 'view')
assert(group:camera(2) == nil and group:camera('CAM'):name() == 'cam' and group:camera('nobody') == nil)
assert(group:light('SUN').class == 'light' and group:light(1) == nil)
assert(group:object(0).class == 'geom_object' and group:object(6):name() == 'land')
assert(group:object('Land').class == 'terrain' and group:object(7) == nil)
assert(ship:mesh('HULL_LOD'):name() == 'hull_lod' and ship:mesh(1):name() == 'hull_lod' and ship:mesh(2) == nil)
assert(ship:surface('Glow').class == 'shader' and ship:surface(0).class == 'material' and ship:surface(3) == nil)
assert(ship:bone('ARM'):name() == 'arm' and ship:bone(-1):name() == 'root')
assert(sunflare:secondaries() == 1 and sunflare:secondary(0):name() == 'ghost')
assert(sunflare:secondary('GHOST').class == 'flare' and sunflare:secondary(1) == nil)
assert(world:object(0):name() == 'group' and world:current_camera():name() == 'second')
assert(world:current_camera(nil) == nil and world:current_camera(second):name() == 'second')

-- Entity.
assert(spark:parent(ship):name() == 'ship' and spark:parent():name() == 'ship')
assert(sunflare:parent(ship):name() == 'ship' and sunflare:parent('none') == nil)
assert(sun:target(ship, false, true).class == 'geom_object')
assert(v3(sun:position({1, 2, 3}), 1, 2, 3) and v3(sun:position(), 1, 2, 3))
assert(v3(sun:rotation({0.5, 0.25, 0.125}), 0.5, 0.25, 0.125))
assert(v3(spark:scale(2), 2, 2, 2) and v3(sun:scale({1, 2, 4}), 1, 2, 4))
assert(v3(sun:pivot_position({0, 1, 0}), 0, 1, 0) and v3(sun:pivot_rotation({0.5, 0, 0}), 0.5, 0, 0))
assert(sun:path_alignment(-1) == 0 and sun:path_alignment() == 0)
assert(sun:path_alignment(0.5, true, false) == 0.5)
assert(cam:frozen() == false)
cam:freeze(); assert(cam:frozen() == true)
view:freeze(); view:unfreeze(); assert(view:frozen() == false)

-- Light.
assert(sun:name('Sun') == 'Sun')
assert(sun:type() == 'distant' and sun:type('POINT') == 'point' and sun:type('bogus') == 'point')
assert(sun:type('spot') == 'spot')
assert(sun:affect_diffuse(false) == false and sun:affect_specular() == true and sun:produce_shadows(true) == true)
assert(v3(sun:color({0.5, 0.25, 1}), 0.5, 0.25, 1))
assert(sun:intensity() == 1 and sun:intensity(nil) == 0 and sun:intensity(2) == 2)
local kind, distance = sun:intensity_falloff('distance^2', 10)
assert(kind == 'distance^2' and distance == 10)
kind, distance = sun:intensity_falloff('weird')
assert(kind == 'distance^2' and distance == 10)
kind, distance = sun:intensity_falloff('distance', -3)
assert(kind == 'distance' and distance == 0)
kind, distance = sun:intensity_falloff('none', 4)
assert(kind == 'none' and distance == 4)
sun:intensity_falloff('Distance')
local inner, outer = sun:cone_angles(0.5)
assert(inner == 0 and outer == 0)
inner, outer = sun:cone_angles(-1, 4)
assert(inner == 0 and near(outer, math.pi))
inner, outer = sun:cone_angles(0.25, 0.5)
assert(inner == 0.25 and outer == 0.5)
assert(v3(sun:shadow_color({0.25, 0.5, 0.75}), 0.25, 0.5, 0.75))
assert(sun:shadow_intensity(-2) == 0 and sun:shadow_intensity(0.5) == 0.5)

-- Camera.
assert(cam:name() == 'cam' and near(cam:zoom(), 3.2) and cam:zoom(2) == 2)
assert(near(view:fov(math.pi / 2), math.pi / 2) and near(view:zoom(), 1))

-- Bone.
assert(arm:blend_id(-1) == 4294967295 and arm:blend_id(7.9) == 7)
assert(v3(arm:rest_position({1, 0, 2}), 1, 0, 2) and v3(arm:rest_rotation({0, 0.5, 0}), 0, 0.5, 0))
assert(arm:rest_length(-1) == 0 and root:rest_length(2.5) == 2.5)
assert(root:name('base') == 'base')

-- Mesh.
assert(hull:max_surface_index() == -1 and hull:max_blend_id_index() == -1)
assert(hull:surface(0, paint):name() == 'paint' and hull:surface(1, glow).class == 'shader')
assert(hull:surface(5) == nil and hull:surface(-1) == nil and hull:max_surface_index() == 1)
assert(hull:surface(2, spare) == nil and hull:max_surface_index() == 1)
assert(hull:surface(2147483647, glass) == nil and hull:max_surface_index() == 1)
assert(hull:blend_id(0, 5) == 0 and hull:blend_id(1, -2) == 4294967294 and hull:blend_id(1) == 4294967294)
assert(hull:blend_id(5) == 0 and hull:blend_id(-1) == 0 and hull:max_blend_id_index() == 1)
assert(hull:blend_id(1e9, 3) == 0 and hull:max_blend_id_index() == 1)
assert(hull:lod_distance(-3) == 0 and lod:lod_distance(50) == 50 and lod:name('far') == 'far')

-- Surfaces.
assert(paint.bool == nil and glow.luminosity == nil and glow.name ~= nil)
assert(glass:name('Glass') == 'Glass')
assert(v3(paint:luminosity({0.25, 0, 0}), 0.25, 0, 0) and v3(paint:diffusion({0, 0.5, 0}), 0, 0.5, 0))
assert(v3(paint:specularity({0, 0, 0.75}), 0, 0, 0.75))
assert(paint:shininess(8) == 8 and paint:transparency(0.5) == 0.5 and paint:reflectivity(0.25) == 0.25)
assert(paint:bumpiness(2) == 2 and paint:alpha_threshold(2) == 2)
paint:color_map(0, 'wood.png')
paint:color_map(1, 'frames.txt', 10, 2, false, true)
paint:color_map(2, 'frames.txt', 5)
paint:color_map(4, 'ignored.png')
paint:reflection_map('env.png')
paint:bump_map('bump.png')
glass:color_map(0, 'glass.png')
glass:color_map(0, '')
for flag, on in pairs({double_sided = true, smoothing = true, additive = false, vertex_diffusion = true,
                       vertex_specularity = false, lighting = false, alpha_blending = true}) do
  assert(paint[flag](paint, on) == on and paint[flag](paint) == on)
end
glow:bool('enabled', true); glow:int('count', 3); glow:float('power', 0.5)
glow:color('tint', {1, 0, 0}); glow:vec2('offset', {1, 2}); glow:vec3('axis', {0, 1, 0})

-- Null object.
assert(spark:name('Spark') == 'Spark' and spark:dissolve(0.5) == 0.5)
local on, first, last = spark:distance_dissolve(true, 10, 20)
assert(on == true and first == 10 and last == 20)
on, first, last = spark:distance_dissolve(false)
assert(on == false and first == 10 and last == 20)
local drawn, rays = spark:visible(false)
assert(drawn == false and rays == false)
drawn, rays = ship:visible(false)
assert(drawn == false and rays == true)
drawn, rays = ship:visible(true, false)
assert(drawn == true and rays == false)
assert(spark:depth_test(false) == false and spark:affected_by_fog(true) == true)
assert(spark:shadow_casting(true) == true and spark:lighting(true) == true)

-- Scene.
assert(v3(world:ambient_color({0.125, 0.25, 0.5}), 0.125, 0.25, 0.5) and world:ambient_intensity(0.75) == 0.75)
world:global_illumination_map('gi.png'); world:global_reflection_map('sky.dds')
world:background_map('back.png'); world:foreground_map('front.png')
assert(v3(world:background_color({1, 0.5, 0}), 1, 0.5, 0) and world:foreground_dissolve(0.25) == 0.25)
world:viewport(0.125, 0.25, 0.5, 0.75)
assert(world:aspect(0) == world:aspect() and world:aspect() > 0 and world:aspect() < 1e-6)
assert(world:aspect(1.5) == 1.5)
local near_clip, far_clip = world:clip_planes(2)
assert(near_clip == 1 and far_clip > 1e38)
near_clip, far_clip = world:clip_planes(0.5, 1000)
assert(near_clip == 0.5 and far_clip == 1000)
assert(world:wireframe(true) == true and world:looping(true) == true)
local t0, t1 = world:time_range(5)
assert(t0 == 0 and t1 > 1e38)
t0, t1 = world:time_range(0, 10)
assert(t0 == 0 and t1 == 10 and world:looping() == true)
world:clear_background(); world:process(0.5); world:process(); world:render()

-- Sprites and flares.
assert(spark:face_camera(false) == false and spark:additive(true) == true and spark:alpha_blending(true) == true)
assert(spark:alpha_threshold(2) == 1 and spark:alpha_threshold(-1) == 0 and spark:alpha_threshold(0.5) == 0.5)
spark:color_map('spark.png')
assert(fire:filtering(true) == true and fire:additive(true) == true)
fire:color_map('frames.txt', 12, 1, false, true)
assert(sunflare.additive ~= nil and sunflare.face_camera ~= nil)
assert(sunflare:intensity(0.5) == 0.5 and sunflare:offset(0.25) == 0.25)
assert(sunflare:fade_off_screen(true) == true and sunflare:fade_with_distance(true) == true)
assert(sunflare:nominal_distance(0) > 0 and sunflare:nominal_distance(0) < 1e-6 and sunflare:nominal_distance(5) == 5)
assert(sunflare:distortion_factor(-1) < 1e-6 and sunflare:distortion_factor(1.5) == 1.5)
sunflare:color_map('flare.png')

-- Emitter.
assert(smoke:particle_count(100) == 100 and smoke:particle_count(-1) == 16384 and smoke:particle_count(64) == 64)
assert(smoke:mode() == 'eruption' and smoke:mode('explosion') == 'explosion' and smoke:mode('other') == 'explosion')
assert(smoke:type() == 'disc' and smoke:type('CIRCLE') == 'circle' and smoke:type('cube') == 'circle')
assert(smoke:type('sphere') == 'sphere')
assert(smoke:coordinate_system() == 'world' and smoke:coordinate_system('local') == 'local')
assert(near(smoke:eruption_frequency(), 10) and smoke:eruption_frequency(4) == 4)
assert(smoke:emission_radius(2) == 2)
assert(smoke:additive(true) == true and smoke:face_camera(false) == false and smoke:align_to_path(true) == true)
assert(v3(smoke:particle_rotation({0.5, 0, 0.25}), 0.5, 0, 0.25))
local a, b = smoke:particle_size(1)
assert(a == 1 and b == 1)
a, b = smoke:particle_size(0.5, 2)
assert(a == 0.5 and b == 2)
a, b = smoke:particle_color({1, 0, 0}, {0, 0, 1})
assert(v3(a, 1, 0, 0) and v3(b, 0, 0, 1))
a, b = smoke:particle_transparency(0.25, 0.75)
assert(a == 0.25 and b == 0.75)
a, b = smoke:velocity(1, 3)
assert(a == 1 and b == 3)
a, b = smoke:spin({0, 0, 0.5}, {0, 0, 1})
assert(v3(a, 0, 0, 0.5) and v3(b, 0, 0, 1))
a, b = smoke:angle(0.25, 0.5)
assert(a == 0.25 and b == 0.5)
a, b = smoke:lifetime(2, 4)
assert(a == 2 and b == 4)
assert(v3(smoke:gravity({0, -2, 0}), 0, -2, 0))
smoke:color_map('smoke.png')
smoke:color_map('frames.txt', 24)

-- Trail.
local segments = wake:segment_count(40)
assert(segments == wake:segment_count() and segments > 0)
assert(wake:additive(true) == true and wake:segment_size(2) == 2 and wake:lifetime(3) == 3)
assert(wake:measurement(0.5) == wake:measurement())
wake:color_map('wake.png')

-- Terrain.
assert(land:accuracy(5) == 1)
assert(v3(land:detail_strength({2, 0.5, 3}), 2, 1, 3))
land:color_map('detail_x', 'rock.png', 4)
land:color_map('bogus', 'grass.png', 8)
)";

// The steps build on each other: files first, since the script loads them by name, then the
// objects, their globals, the script and the checks. Sections of the checks follow those of the
// script, so a new property needs a write there and a getter here.
TEST_F(Properties, EveryPropertyRoundTripsThroughTheEngine) {
  // The blanks, the tab and the final newline are deliberate: the checks expect exactly two frames
  // with clean names, so the list reader has to trim each line and must not take the end of the
  // text for a third frame.
  WriteFile("frames.txt", "f0.png\n  f1.png\t\n");
  image_c heights(33, 33, grayscale);
  // The cast wraps every 256 pixels, so the 1089 pixels run through the full range from 0 to 255
  // several times and end at 1088 - 1024 = 64.
  for (int i = 0; i < 33 * 33; ++i) heights.Data()[i] = static_cast<uint8_t>(i);
  heights.Save("height.png");

  // A local of the test body, so it also cleans up when an ASSERT leaves early. Its objects go
  // before the fixture closes the Lua state, which still has globals for them; no script may run
  // after that point.
  keeper_c keep;
  scene_c* world = keep(new scene_c("world", nullptr));
  // Set from C++ and not touched by name in the script: the last scene check finds out whether
  // looping, time_range or process changed it.
  world->SetTimeOffset(1.5f);
  aggregate_c* group = keep(new aggregate_c("group", nullptr));
  camera_c* cam = keep(new camera_c("cam"));
  camera_c* view = keep(new camera_c("view"));
  camera_c* second = keep(new camera_c("second"));
  light_c* sun = keep(new light_c("sun"));
  // Starts the light in quaternion mode so that the script's rotation call, which passes Euler
  // angles, has something to switch off. Without this line the later check for a cleared flag
  // would prove nothing.
  sun->SetEntityFlag(k_entity_quaternion, true);
  geom_object_c* ship = keep(new geom_object_c("ship", nullptr));
  // The script first expects -1 as the highest surface and blend id index of the hull, so no
  // surface may be assigned to it here.
  mesh_c* hull = keep(new mesh_c("hull", geometry_def_c("hull"), nullptr, false, false));
  mesh_c* lod = keep(new mesh_c("hull_lod", geometry_def_c("hull_lod"), nullptr, false, false));
  material_c* paint = keep(new material_c("paint", nullptr));
  material_c* glass = keep(new material_c("glass", nullptr));
  // Serves two refusals: it leaves the ship again after being added, and the hull must then reject
  // it as surface 2.
  material_c* spare = keep(new material_c("spare", nullptr));
  shader_c* glow = keep(new shader_c("glow", effect_ref_c("glow.fx"), nullptr));
  bone_c* root = keep(new bone_c("root"));
  bone_c* arm = keep(new bone_c("arm"));
  sprite_c* spark = keep(new sprite_c("spark", nullptr));
  anim_sprite_c* fire = keep(new anim_sprite_c("fire", nullptr));
  flare_c* sunflare = keep(new flare_c("sunflare", nullptr));
  // Exists to be the secondary of sunflare, and to try to take sunflare as its own secondary,
  // which would close a loop.
  flare_c* ghost = keep(new flare_c("ghost", nullptr));
  emitter_c* smoke = keep(new emitter_c("smoke", nullptr));
  trail_c* wake = keep(new trail_c("wake", nullptr));
  terrain_c* land = keep(new terrain_c("land", nullptr));

  // The first pair spells out its type because bare braces give the compiler nothing to deduce
  // from; the others then convert to it. Every pointer becomes a null_object_c* here, yet the
  // script calls add_mesh on ship and quad on land, so the push has to find the concrete class by
  // itself.
  for (auto [name, object] : {std::pair<const char*, null_object_c*>{"world", world},
                              {"group", group},
                              {"ship", ship},
                              {"spark", spark},
                              {"fire", fire},
                              {"sunflare", sunflare},
                              {"ghost", ghost},
                              {"smoke", smoke},
                              {"wake", wake},
                              {"land", land}})
    SetGlobal(name, LuaPushObject, object);
  for (auto [name, camera] : {std::pair<const char*, camera_c*>{"cam", cam}, {"view", view}, {"second", second}})
    SetGlobal(name, LuaPushCamera, camera);
  // Lights, bones and meshes are pushed by functions of their own, as their pointers are not
  // null_object_c pointers.
  SetGlobal("sun", LuaPushLight, sun);
  SetGlobal("root", LuaPushBone, root);
  SetGlobal("arm", LuaPushBone, arm);
  SetGlobal("hull", LuaPushMesh, hull);
  SetGlobal("lod", LuaPushMesh, lod);
  // Materials and the shader share one push function, but the script expects different methods on
  // them: paint has no bool and glow has no luminosity.
  for (auto [name, surface] :
       {std::pair<const char*, surface_c*>{"paint", paint}, {"glass", glass}, {"spare", spare}, {"glow", glow}})
    SetGlobal(name, LuaPushSurface, surface);

  // Run returns the Lua error message, so a failed assert inside the chunk shows up in the test
  // output. It has to be fatal: the script stops at its first error, and the checks below would
  // then report every property it never reached.
  ASSERT_EQ(Run(k_script), "");

  // Assembly: everything hangs from the scene, the spare surface and the terrain's quarter excepted.
  EXPECT_EQ(group->GetAggregate(), world);
  // The script clears the current camera with nil and then sets second again, so this is the value
  // of the last call and not just the effect of add_camera.
  EXPECT_EQ(world->GetCurrentCamera(), second);
  EXPECT_EQ(ship->GetAggregate(), group);
  // The script hands this quarter of the terrain to group:add_object, which must refuse it. It
  // stays without an aggregate, and the group's count stays at the seven objects added before.
  EXPECT_EQ(land->GetChild(0)->GetAggregate(), nullptr);
  EXPECT_EQ(group->GetObjectCount(), 7u);
  EXPECT_EQ(spare->GetOwner(), nullptr);
  EXPECT_EQ(glow->GetOwner(), ship);
  // Passing false had emptied the choice before the script picked lod.
  EXPECT_EQ(ship->GetCurrentMesh(), lod);
  EXPECT_EQ(arm->GetParent(), root);
  EXPECT_EQ(spark->GetParent(), ship);
  // The script first attaches the flare to the ship; the word 'none' then detaches it.
  EXPECT_EQ(sunflare->GetParent(), nullptr);
  EXPECT_EQ(sun->GetTarget(), ship);
  // The script passes false for heading and true for pitch. Reading both bits and comparing with
  // one proves that the other is clear, a pattern many flag checks below share.
  EXPECT_EQ(sun->GetEntityFlags(k_entity_target_heading | k_entity_target_pitch), uint32_t(k_entity_target_pitch));
  // One secondary is left of two attempts, since the flare must not accept itself. The ghost has
  // none, since taking sunflare would make the two contain each other.
  EXPECT_EQ(sunflare->GetSecondaryCount(), 1u);
  EXPECT_EQ(ghost->GetSecondaryCount(), 0u);

  // Entity.
  EXPECT_TRUE(VectorEq(sun->GetPosition(), vector3_c(1, 2, 3)));
  ExpectEuler(sun->GetRotation(), 0.5f, 0.25f, 0.125f);
  // Writing Euler angles must leave quaternion mode, which was set by hand before the script ran.
  EXPECT_EQ(sun->GetEntityFlags(k_entity_quaternion), 0u);
  EXPECT_TRUE(VectorEq(sun->GetScale(), vector3_c(1, 2, 4)));
  // A single number scales all three axes: scale(2) gives 2, 2, 2.
  EXPECT_TRUE(VectorEq(spark->GetScale(), vector3_c(2, 2, 2)));
  EXPECT_TRUE(VectorEq(sun->GetPivotPosition(), vector3_c(0, 1, 0)));
  ExpectEuler(sun->GetPivotRotation(), 0.5f, 0, 0);
  // An earlier call with -1 came back as 0; the last one sets 0.5 with heading on and pitch off.
  EXPECT_FLOAT_EQ(sun->GetPathLookAhead(), 0.5f);
  EXPECT_EQ(sun->GetEntityFlags(k_entity_path_heading | k_entity_path_pitch), uint32_t(k_entity_path_heading));
  EXPECT_TRUE(cam->IsFrozen());
  EXPECT_FALSE(view->IsFrozen());

  // Light.
  EXPECT_EQ(sun->GetName(), "Sun");
  // 'POINT' was accepted in capitals and 'bogus' left the type as it was, before 'spot' became the
  // last valid write.
  EXPECT_EQ(sun->GetType(), uint32_t(k_light_spot));
  // The script switches diffuse off and shadows on but merely reads specular, so that bit is still
  // the light's default.
  EXPECT_EQ(sun->GetFlags(k_light_diffuse | k_light_specular | k_light_shadows),
            uint32_t(k_light_specular | k_light_shadows));
  EXPECT_TRUE(VectorEq(sun->GetBaseColor(), vector3_c(0.5f, 0.25f, 1)));
  // An explicit nil is not the same as no argument: intensity() reads 1, intensity(nil) writes 0,
  // and intensity(2) then gives the value seen here.
  EXPECT_FLOAT_EQ(sun->GetIntensity(), 2);
  // The last call is intensity_falloff('Distance') without a number. It changes the kind, whatever
  // the case of the word, and keeps the distance 4 from the call before it,
  // intensity_falloff('none', 4).
  EXPECT_TRUE(sun->HasLinearFalloff());
  EXPECT_FLOAT_EQ(sun->GetFalloffDistance(), 4);
  // Earlier calls test the limits: cone_angles(-1, 4) comes back as 0 and pi.
  EXPECT_FLOAT_EQ(sun->GetInnerConeAngle(), 0.25f);
  EXPECT_FLOAT_EQ(sun->GetOuterConeAngle(), 0.5f);
  EXPECT_TRUE(VectorEq(sun->GetShadowColor(), vector3_c(0.25f, 0.5f, 0.75f)));
  EXPECT_FLOAT_EQ(sun->GetShadowIntensity(), 0.5f);

  // Camera and bones.
  EXPECT_FLOAT_EQ(cam->GetZoom(), 2);
  // Set through fov(pi / 2), which fits 1 / tan(pi / 4) = 1. The trigonometry rounds, hence a
  // tolerance instead of the usual float comparison.
  EXPECT_NEAR(view->GetZoom(), 1, 1e-6);
  // The script's 7.9 is cut to 7; its earlier -1 wrapped to 4294967295.
  EXPECT_EQ(arm->GetBlendId(), 7u);
  EXPECT_TRUE(VectorEq(arm->GetRestPosition(), vector3_c(1, 0, 2)));
  ExpectEuler(arm->GetRestRotation(), 0, 0.5f, 0);
  // A negative length is raised to 0, so -1 ends as exactly 0.
  EXPECT_EQ(arm->GetRestLength(), 0);
  EXPECT_FLOAT_EQ(root->GetRestLength(), 2.5f);
  EXPECT_EQ(root->GetName(), "base");

  // Meshes.
  EXPECT_EQ(hull->GetSurfaceCount(), 2u);
  EXPECT_EQ(hull->GetSurface(0), paint);
  EXPECT_EQ(hull->GetSurface(1), glow);
  // Entry 0 stays 0 although the script tries to write 5 to it. Entry 1 holds -2 wrapped to 32
  // bits, 4294967296 - 2 = 4294967294. The write at index 1e9 is dropped, so there are just two
  // entries.
  EXPECT_EQ(hull->GetBlendIds(), (std::vector<uint32_t>{0, 4294967294u}));
  EXPECT_EQ(hull->GetLodDistance(), 0);
  EXPECT_FLOAT_EQ(lod->GetLodDistance(), 50);
  EXPECT_EQ(lod->GetName(), "far");

  // Materials: the maps are recorded without a renderer.
  EXPECT_EQ(glass->GetName(), "Glass");
  EXPECT_TRUE(VectorEq(paint->luminosity, vector3_c(0.25f, 0, 0)));
  EXPECT_TRUE(VectorEq(paint->diffusion, vector3_c(0, 0.5f, 0)));
  EXPECT_TRUE(VectorEq(paint->specularity, vector3_c(0, 0, 0.75f)));
  // The script never writes ambient; this guards against one of the other colour setters reaching
  // the wrong field.
  EXPECT_TRUE(VectorEq(paint->ambient, vector3_c(0, 0, 0)));
  EXPECT_FLOAT_EQ(paint->shininess, 8);
  EXPECT_FLOAT_EQ(paint->transparency, 0.5f);
  EXPECT_FLOAT_EQ(paint->reflectivity, 0.25f);
  EXPECT_FLOAT_EQ(paint->bumpiness, 2);
  // A material keeps a threshold of 2 as given, while the sprite further down limits its own to
  // the range 0 to 1.
  EXPECT_FLOAT_EQ(paint->alpha_threshold, 2);
  // The whole flag word is compared, so the three flags the script sets to false must be clear
  // too. The script walks them with pairs, in no fixed order, so no setter may disturb another's
  // bit.
  EXPECT_EQ(paint->GetFlags(), uint32_t(k_material_double_sided | k_material_smoothing | k_material_vertex_diffusion |
                                        k_material_alpha_blending));
  // Maps keep the name the file layer resolved, not the one the script wrote, so expected names go
  // through FullPath.
  EXPECT_EQ(MapName(paint->GetColorMap(0)), FullPath("wood.png"));
  // The text file must have produced a sequence and not a still map, which the cast proves. The
  // script's arguments are frame rate 10, first frame 2, no loop, ping-pong.
  const auto* sequence = dynamic_cast<const sequent_map_c*>(paint->GetColorMap(1));
  ASSERT_TRUE(sequence);
  EXPECT_EQ(sequence->GetFrameCount(), 2u);
  EXPECT_EQ(sequence->GetFirstFrame(), 2);
  EXPECT_FLOAT_EQ(sequence->GetFrameRate(), 10);
  EXPECT_FALSE(sequence->GetLoop());
  EXPECT_TRUE(sequence->GetPingPong());
  // At 0.2 the product with the rate is 2, less the first frame 2 gives frame 0; at 0.3 it is 3 -
  // 2 = 1, the second file.
  EXPECT_EQ(MapName(sequence, 2.0f / 10), FullPath("f0.png"));
  EXPECT_EQ(MapName(sequence, 3.0f / 10), FullPath("f1.png"));
  // Here the script gave a rate and nothing more, so the rest shows the defaults.
  const auto* defaults = dynamic_cast<const sequent_map_c*>(paint->GetColorMap(2));
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->GetFirstFrame(), 0);
  EXPECT_TRUE(defaults->GetLoop());
  EXPECT_FALSE(defaults->GetPingPong());
  // The script's write to index 4 must be ignored and not end up in this slot.
  EXPECT_EQ(paint->GetColorMap(3), nullptr);
  EXPECT_EQ(MapName(paint->GetReflectionMap()), FullPath("env.png"));
  EXPECT_EQ(MapName(paint->GetBumpMap()), FullPath("bump.png"));
  // The script writes this slot twice, and the second call takes the map away again.
  EXPECT_EQ(glass->GetColorMap(0), nullptr);

  // Saving the material writes its maps.
  ofs_file_c out;
  // The sequence stores its own frame names, so the copy does not depend on frames.txt being read
  // again.
  paint->Save(out);
  ifs_file_c in(out.GetData(), out.GetSize());
  // The copy is made outside the keeper, so the unique_ptr has to free it.
  std::unique_ptr<surface_c> loaded(LoadSurface(in, nullptr));
  const auto* copy = dynamic_cast<const material_c*>(loaded.get());
  ASSERT_TRUE(copy);
  EXPECT_EQ(MapName(copy->GetColorMap(0)), FullPath("wood.png"));
  EXPECT_EQ(copy->GetColorMap(1)->GetFrameCount(), 2u);
  EXPECT_EQ(MapName(copy->GetReflectionMap()), FullPath("env.png"));
  EXPECT_EQ(MapName(copy->GetBumpMap()), FullPath("bump.png"));

  // Null objects.
  EXPECT_EQ(spark->GetName(), "Spark");
  EXPECT_FLOAT_EQ(spark->GetDissolveValue(), 0.5f);
  // Switching distance dissolve off without numbers keeps the earlier range of 10 to 20.
  EXPECT_FLOAT_EQ(spark->GetDistanceDissolveStart(), 10);
  EXPECT_FLOAT_EQ(spark->GetDistanceDissolveEnd(), 20);
  // Fog, shadow and lighting were switched on by the script; any other bit inside the mask fails
  // the comparison.
  EXPECT_EQ(spark->GetFlags(0x1FF), uint32_t(k_render_fog | k_render_shadow | k_render_lit));
  // For the ship, visible(false) alone left ray testing on; the final visible(true, false)
  // reverses both.
  EXPECT_EQ(ship->GetFlags(k_render_drawn | k_render_ray_test), uint32_t(k_render_drawn));

  // Scene.
  EXPECT_TRUE(VectorEq(world->GetAmbientColor(), vector3_c(0.125f, 0.25f, 0.5f)));
  EXPECT_FLOAT_EQ(world->GetAmbientIntensity(), 0.75f);
  EXPECT_EQ(MapName(world->GetGlobalIlluminationMap()), FullPath("gi.png"));
  EXPECT_EQ(MapName(world->GetGlobalReflectionMap()), FullPath("sky.dds"));
  EXPECT_EQ(MapName(world->GetBackgroundMap()), FullPath("back.png"));
  EXPECT_EQ(MapName(world->GetForegroundMap()), FullPath("front.png"));
  EXPECT_TRUE(VectorEq(world->GetBackgroundColor(), vector3_c(1, 0.5f, 0)));
  EXPECT_FLOAT_EQ(world->GetForegroundDissolve(), 0.25f);
  EXPECT_FLOAT_EQ(world->GetViewportX(), 0.125f);
  EXPECT_FLOAT_EQ(world->GetViewportY(), 0.25f);
  EXPECT_FLOAT_EQ(world->GetViewportWidth(), 0.5f);
  EXPECT_FLOAT_EQ(world->GetViewportHeight(), 0.75f);
  // An aspect of 0 is raised to a tiny positive number before 1.5 is set.
  EXPECT_FLOAT_EQ(world->GetAspect(), 1.5f);
  // The planes are set as a pair: clip_planes(2) with a single number still returned 1 for the
  // near one. The time range below is treated likewise, where time_range(5) returned a start of 0.
  EXPECT_FLOAT_EQ(world->GetNearClip(), 0.5f);
  EXPECT_FLOAT_EQ(world->GetFarClip(), 1000);
  EXPECT_TRUE(world->GetFlags(k_scene_wireframe));
  // Looping was switched on before the time range was set and must survive it.
  EXPECT_TRUE(world->IsLooping());
  EXPECT_EQ(world->GetTimeStart(), 0);
  EXPECT_FLOAT_EQ(world->GetTimeEnd(), 10);
  EXPECT_FLOAT_EQ(world->GetTimeOffset(), 1.5f);

  // Sprites and flares.
  EXPECT_EQ(spark->GetFlags(k_sprite_face_camera | k_sprite_additive | k_sprite_alpha_blending),
            uint32_t(k_sprite_additive | k_sprite_alpha_blending));
  // The script saw 2 cut to 1 and -1 raised to 0 before this value.
  EXPECT_FLOAT_EQ(spark->GetAlphaThreshold(), 0.5f);
  EXPECT_EQ(MapName(spark->GetColorMap()), FullPath("spark.png"));
  EXPECT_TRUE(fire->GetFlags(k_sprite_filtering));
  const auto* frames = dynamic_cast<const sequent_map_c*>(fire->GetColorMap());
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->GetFrameCount(), 2u);
  EXPECT_EQ(frames->GetFirstFrame(), 1);
  EXPECT_FALSE(frames->GetLoop());
  EXPECT_TRUE(frames->GetPingPong());
  EXPECT_FLOAT_EQ(sunflare->GetIntensity(), 0.5f);
  EXPECT_FLOAT_EQ(sunflare->GetOffset(), 0.25f);
  EXPECT_TRUE(sunflare->GetFlags(k_flare_fade_off_screen) && sunflare->GetFlags(k_flare_fade_with_distance));
  // A distance of 0 comes back as a tiny positive number, so the property never reads as zero; 5
  // is the last write.
  EXPECT_FLOAT_EQ(sunflare->GetNominalDistance(), 5);
  EXPECT_FLOAT_EQ(sunflare->GetDistortionFactor(), 1.5f);
  EXPECT_EQ(MapName(sunflare->GetColorMap()), FullPath("flare.png"));

  // Emitter.
  EXPECT_EQ(smoke->GetParticleCount(), 64u);
  EXPECT_TRUE(smoke->IsExplosion() && smoke->IsSphere() && smoke->IsLocal());
  // The script sets a frequency and the engine stores a period: 4 eruptions a second are 1 / 4 =
  // 0.25.
  EXPECT_FLOAT_EQ(smoke->GetEruptionPeriod(), 0.25f);
  EXPECT_FLOAT_EQ(smoke->GetEmissionRadius(), 2);
  EXPECT_EQ(smoke->GetFlags(k_emitter_additive | k_emitter_face_camera | k_emitter_align_to_path),
            uint32_t(k_emitter_additive | k_emitter_align_to_path));
  EXPECT_TRUE(VectorEq(smoke->GetParticleRotation(), vector3_c(0.5f, 0, 0.25f)));
  // Ranges are held as pairs, with the script's second number at index 1. One number fills both
  // ends, so particle_size(1) gave 1 and 1 before particle_size(0.5, 2).
  EXPECT_FLOAT_EQ(smoke->GetParticleSize()[1], 2);
  EXPECT_TRUE(VectorEq(smoke->GetParticleColor()[1], vector3_c(0, 0, 1)));
  EXPECT_FLOAT_EQ(smoke->GetParticleTransparency()[0], 0.25f);
  EXPECT_FLOAT_EQ(smoke->GetVelocity()[1], 3);
  EXPECT_TRUE(VectorEq(smoke->GetSpin()[0], vector3_c(0, 0, 0.5f)));
  EXPECT_FLOAT_EQ(smoke->GetAngle()[1], 0.5f);
  EXPECT_FLOAT_EQ(smoke->GetLifetime()[0], 2);
  EXPECT_TRUE(VectorEq(smoke->GetGravity(), vector3_c(0, -2, 0)));
  // A sequence replaces the still smoke.png set just before it.
  const auto* puffs = dynamic_cast<const sequent_map_c*>(smoke->GetColorMap());
  ASSERT_TRUE(puffs);
  EXPECT_FLOAT_EQ(puffs->GetFrameRate(), 24);

  // Trail and terrain.
  EXPECT_EQ(wake->GetSegmentCount(), trail_c::ReduceSegmentCount(40));
  EXPECT_TRUE(wake->IsAdditive());
  EXPECT_FLOAT_EQ(wake->GetSegmentSize(), 2);
  EXPECT_FLOAT_EQ(wake->GetLifetime(), 3);
  EXPECT_FLOAT_EQ(wake->GetMeasurement(), trail_c::ReduceMeasurement(0.5f));
  EXPECT_EQ(MapName(wake->GetColorMap()), FullPath("wake.png"));
  // The size shows that the image written at the start of the test was loaded.
  EXPECT_EQ(land->GetHeightMap().Width(), 33);
  EXPECT_TRUE(VectorEq(land->GetExtent().GetMin(), vector3_c(0, 0, 0)));
  EXPECT_TRUE(VectorEq(land->GetExtent().GetMax(), vector3_c(64, 8, 64)));
  // Strengths below 1 are raised to 1, so 0.5 becomes 1 while 2 and 3 stay.
  EXPECT_TRUE(VectorEq(land->GetDetailStrength(), vector3_c(2, 1, 3)));
  // The name 'detail_x' selects slot 2, and an unknown name such as 'bogus' falls back to slot 0.
  EXPECT_EQ(MapName(land->GetColorMap(2)), FullPath("rock.png"));
  EXPECT_EQ(MapName(land->GetColorMap(0)), FullPath("grass.png"));
}

}  // namespace

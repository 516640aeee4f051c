/*
 * Projectile and gun tests get their classes, model resources and solid targets from here. SetUp
 * registers the create functions, lets the base fixture build the level, and then adds the models
 * that scripts refer to by file name. AddBox and AddBullet create objects through the manager. A
 * box is then given its model and filed in the octree by Place, and from there on it records the
 * hits it takes.
 */
#include "projectile_fixture.h"

#include "units/laser_gun.h"
#include "units/plasma_gun.h"
#include "units/proton_gun.h"
#include "units/rocket_launcher.h"
#include "world/effect_instance.h"
#include "z3k/geometry_def.h"
#include "z3k/linked_ptr.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/material.h"

namespace {

basic_game_object_c* CreateBox(const object_init_t* _init) { return CreateGameObject<box_target_c>(_init); }

void RegisterProjectileClasses() {
  // The registry outlives a single test, so the flag keeps the classes from being registered again
  // by each SetUp in the same process.
  static bool done = false;
  if (done) return;
  done = true;
  class_registry_t& registry = GetClassRegistry();
  // Two bullet classes share one create function, and two rocket classes share another; they
  // differ only by the id they are registered under.
  registry.RegisterClass(MakeClassId("bull"), {&CreateBullet, 2});
  registry.RegisterClass(MakeClassId("plbu"), {&CreateBullet, 2});
  registry.RegisterClass(MakeClassId("rckt"), {&CreateRocket, 2});
  registry.RegisterClass(MakeClassId("prbu"), {&CreateRocket, 2});
  registry.RegisterClass(MakeClassId("lsrg"), {&CreateLaserGun, 2});
  registry.RegisterClass(MakeClassId("plgu"), {&CreatePlasmaGun, 2});
  registry.RegisterClass(MakeClassId("prgu"), {&CreateProtonGun, 2});
  registry.RegisterClass(MakeClassId("rlau"), {&CreateRocketLauncher, 2});
  registry.RegisterClass(k_box_target, {&CreateBox, 2});
}

}  // namespace

geom_object_c* MakeBox(const char* _name, const vector3_c& _half, const char* _surface) {
  const float x = _half.x, y = _half.y, z = _half.z;
  // Corners 0 to 3 lie on the -z side and 4 to 7 on the +z side, in the same order around. Half
  // sizes of (0.1, 0.1, 0.5) give a box of 0.2 by 0.2 by 1.
  const vector3_c c[8] = {{-x, -y, -z}, {x, -y, -z}, {x, y, -z}, {-x, y, -z},
                          {-x, -y, z},  {x, -y, z},  {x, y, z},  {-x, y, z}};
  const int faces[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7}, {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
  // The list has no indices: each of the 6 faces adds 4 triangles, 12 points, which makes 72
  // points in all.
  mesh_data_c* data = new mesh_data_c(k_triangle_list);
  for (const auto& f : faces) {
    // Both windings, so that the box is hit from either side.
    for (int i : {f[0], f[1], f[2], f[0], f[2], f[3], f[0], f[2], f[1], f[0], f[3], f[2]}) data->points.push_back(c[i]);
  }
  geometry_def_c geometry(_name);
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(data));
  auto* object = new geom_object_c(_name, nullptr);
  object->AddMesh(new mesh_c(_name, geometry, nullptr, false, false));
  object->AddSurface(new material_c(_surface, nullptr));
  object->UpdateTransform();
  return object;
}

// The box owns both models, so they must be two separate objects made with new. Either may be
// null.
box_target_c::~box_target_c() {
  delete model;
  delete display;
}

void box_target_c::Place(geom_object_c* _model, const vector3_c& _position) {
  model = _model;
  SetPosition(_position);
  model->SetPosition(_position);
  model->UpdateTransform();
  // The display model is optional and has to be set before this call, or it stays behind when the
  // box is moved.
  if (display) {
    display->SetPosition(_position);
    display->UpdateTransform();
  }
  // The bounding box has to be computed after the model is in place and before filing, because the
  // octree files the object by that box. Without a level or an octree the object is only
  // positioned.
  ComputeBoundingBox(model);
  world_level_c* level = GetWorldLevel();
  if (level && level->GetObjectManager()->GetOctree())
    level->GetObjectManager()->GetOctree()->Insert(this, GetWorldBoundingBox());
}

void projectile_test_c::SetUp() {
  // Before the game's table, which leaves these classes without a create function.
  RegisterProjectileClasses();
  units_test_c::SetUp();
  systems.resources.Add("shot.z3k", MakeBox("shot", vector3_c(0.1f, 0.1f, 0.5f)));
  systems.resources.Add("boom.z3k", new null_object_c(string_c("boom")));
  systems.resources.Add("flash.z3k", new null_object_c(string_c("flash")));
  systems.resources.Add("decal.z3k", new null_object_c(string_c("decal")));
  systems.resources.Add("metal.z3k", new null_object_c(string_c("metal")));
  systems.resources.Add("dust.z3k", new null_object_c(string_c("dust")));
}

box_target_c* projectile_test_c::AddBox(const vector3_c& _position, const vector3_c& _half, const char* _surface) {
  auto* box = Object<box_target_c>(Add(k_box_target, "box"));
  box->Place(MakeBox("box", _half, _surface), _position);
  return box;
}

bullet_c* projectile_test_c::AddBullet(const std::string& _script, const vector3_c& _direction, const char* _set,
                                       const vector3_c& _position) {
  // With an empty script nothing is written, so the set must already have one from an earlier call
  // or from Script.
  if (!_script.empty()) Script(MakeClassId("bull"), _set, "geometry_model shot.z3k\n" + _script);
  game_object_desc_t desc;
  desc.class_id = MakeClassId("bull");
  desc.params_id = MakeClassId(_set);
  desc.orientation = euler_c(_direction);
  desc.position = _position;
  return Object<bullet_c>(manager->AddGameObject(desc, 0));
}

size_t projectile_test_c::EffectsOf(const char* _name) const {
  size_t count = 0;
  // The comparison is with the object's name, not the file's: the resource boom.z3k is counted as
  // "boom". Effects without an object are skipped.
  for (const auto& effect : level.effect_spawner->GetEffects())
    if (effect->GetObject() && effect->GetObject()->GetName() == string_c(_name)) ++count;
  return count;
}

/*
 * Builds a small working level around each test and takes it down again. SetUp registers the
 * classes, creates the manager and the services that hang on it, and fills the resource store with
 * models made in memory. A test then writes a parameter script with Script and creates the object
 * with Add; the two meet through the same class and set name. TearDown removes the objects while
 * the services they use still stand, and empties the global parameter registry together with the
 * list of scripts.
 */
#include "buildings_fixture.h"

#include "units/bullet.h"
#include "units/meteor.h"
#include "units/plasma_gun.h"
#include "world/collision_system.h"
#include "world/effect_spawner.h"
#include "world/event_scheduler.h"
#include "z3k/aggregate.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/linked_ptr.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"

namespace {

basic_game_object_c* CreateRecordingWeapon(const object_init_t* _init) {
  return CreateGameObject<recording_weapon_c>(_init);
}
basic_game_object_c* CreateTarget(const object_init_t* _init) { return CreateGameObject<test_target_c>(_init); }

void RegisterClasses() {
  // SetUp runs for each test, but the class registry is global, so the registration is done once
  // per process.
  static bool done = false;
  if (done) return;
  done = true;
  // The first registration of a class holds: the game's table has no create function for these.
  GetClassRegistry().RegisterClass(MakeClassId("bull"), {&CreateBullet, 2});
  GetClassRegistry().RegisterClass(MakeClassId("plgu"), {&CreatePlasmaGun, 2});
  // Entries beyond the two named are null.
  static const create_function_t k_create[k_game_class_count] = {CreateBigPlane, CreateBuilding};
  RegisterGameClasses(k_create);
  GetClassRegistry().RegisterClass(k_recording_weapon, {&CreateRecordingWeapon, 2});
  GetClassRegistry().RegisterClass(k_test_target, {&CreateTarget, 2});
}

// The model takes the node whether or not it has a parent; a null _parent leaves it directly in
// the model, as with "turret" and "loose".
null_object_c* Node(const char* _name, const vector3_c& _at, entity_c* _parent, aggregate_c* _model) {
  auto* node = new null_object_c(string_c(_name));
  node->SetPosition(_at);
  _model->AddObject(node);
  if (_parent) node->SetParent(_parent);
  return node;
}

}  // namespace

// Two triangles that form one slanted rectangle through _min and _max, not a closed box. Its six
// points touch all the limits, so the bounds come out exactly as given, provided _min is not above
// _max on any axis.
geom_object_c* BoxGeometry(const char* _name, const vector3_c& _min, const vector3_c& _max) {
  mesh_data_c* data = new mesh_data_c(k_triangle_list);
  data->points = {_min, {_max.x, _min.y, _min.z}, _max, _min, {_min.x, _max.y, _max.z}, _max};
  return Geometry(_name, data);
}

// The data goes into a linked_ptr_c, so pass a fresh object from new, as BoxGeometry does, and do
// not delete it afterwards.
geom_object_c* Geometry(const char* _name, mesh_data_c* _data) {
  mesh_data_c* data = _data;
  geometry_def_c geometry(_name);
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(data));
  auto* object = new geom_object_c(string_c(_name), nullptr);
  object->AddMesh(new mesh_c(_name, geometry, nullptr, false, false));
  return object;
}

void buildings_test_c::SetUp() {
  RegisterClasses();
  GetParamRegistry().Clear();
  // Needed before the first call of Script, which builds its path from dir.
  dir = test_support::ScratchDir();
  systems.resources.SetMode(0);
  manager = new gom_c();
  manager->CreateOctree(vector3_c(-10000, -10000, -10000), vector3_c(10000, 10000, 10000), 4);
  level.object_manager = manager;
  level.scheduler = new event_scheduler_c();
  level.effect_spawner = new effect_spawner_c();
  // The collision system takes the manager's octree, so the octree has to be created first.
  level.collision_system = new collision_system_c(manager->GetOctree());
  neSimulatorSizeInfo sizes;
  level.physics_simulator = neSimulator::CreateSimulator(sizes, nullptr, neV3{0.0f, -10.0f, 0.0f});
  level.free_camera = &camera;
  camera.UpdateTransform();
  Script(k_recording_weapon, "gun", "range 300\ncharging_stage 0.1 bull\n");
  // The gun model: a turret at (0, 2, 0) carrying three guns, all facing +z.
  auto* model = new aggregate_c(string_c("tower"), nullptr);
  null_object_c* turret = Node("turret", vector3_c(0, 2, 0), nullptr, model);
  Node("gun01", vector3_c(-1, 0, 0), turret, model);
  Node("gun02", vector3_c(0, 0, 0), turret, model);
  Node("gun03", vector3_c(1, 0, 0), turret, model);
  Node("loose", vector3_c(0, 0, 0), nullptr, model);
  // The flag belongs to the fixture object, and gtest makes a new one for each test. It is set
  // here when a test calls SetUp again itself: systems then still holds the models, and the tower
  // just built is not needed.
  if (resources_added_) {
    delete model;
    return;
  }
  resources_added_ = true;
  systems.resources.Add("tower.z3k", model);
  systems.resources.Add("block.z3k", BoxGeometry("block", vector3_c(-1, 3, -1), vector3_c(1, 7, 1)));
  systems.resources.Add("ruin.z3k", BoxGeometry("ruin", vector3_c(-1, 0, -1), vector3_c(1, 1, 1)));
  // A destroyed model of two parts, and an effect.
  auto* wreck = new aggregate_c(string_c("wreck"), nullptr);
  wreck->AddObject(BoxGeometry("left", vector3_c(-2, 0, -1), vector3_c(-0.5f, 1, 1)));
  wreck->AddObject(BoxGeometry("right", vector3_c(0.5f, 0, -1), vector3_c(2, 1.5f, 1)));
  systems.resources.Add("wreck.z3k", wreck);
  systems.resources.Add("boom.z3k", new null_object_c(string_c("boom")));
  systems.resources.Add("shot.z3k", BoxGeometry("shot", vector3_c(-0.1f, -0.1f, -0.5f), vector3_c(0.1f, 0.1f, 0.5f)));
}

void buildings_test_c::TearDown() {
  // Goes together with clearing the registry below. If a path stayed listed, Script would rewrite
  // its file but skip the registration, and the set would have no script.
  scripts.clear();
  manager->RemoveAllGameObjects();
  delete level.effect_spawner;
  delete level.collision_system;
  delete level.scheduler;
  delete manager;
  // Deletes what the objects did not take out of the scene when they were removed.
  level.DeleteSceneObjects();
  neSimulator::DestroySimulator(level.physics_simulator);
  level.physics_simulator = nullptr;
  level.effect_spawner = nullptr;
  level.collision_system = nullptr;
  level.scheduler = nullptr;
  level.object_manager = manager = nullptr;
  level.free_camera = nullptr;
  GetParamRegistry().Clear();
}

// The class "rwpn" with the set "gun" is written to rwpn_gun.txt in dir. A later call with the
// same names replaces the text without adding a second path to the set.
void buildings_test_c::Script(class_id_t _class, const char* _set, const std::string& _text) {
  const std::string path = dir + "/" + class_id_text_t(_class).text + "_" + _set + ".txt";
  test_support::WriteText(path, _text);
  // The set keeps naming the same file, written anew.
  if (!scripts.insert(path).second) return;
  param_set_c* params = GetParamRegistry().GetParams(_class, MakeClassId(_set));
  params->AddString(MakeClassId("scr "), path.c_str());
}

// Returns the object's id, which Object turns into a typed pointer. Call Script for the same class
// and set first.
int32_t buildings_test_c::Add(class_id_t _class, const char* _set, const vector3_c& _position,
                              const euler_c& _orientation, float _scale) {
  game_object_desc_t desc;
  desc.class_id = _class;
  desc.params_id = MakeClassId(_set);
  desc.position = _position;
  desc.orientation = _orientation;
  desc.scale = _scale;
  return manager->AddGameObject(desc, 0);
}

// The position and the box are set before the insertion, because the octree is given the world box
// made from them.
test_target_c* buildings_test_c::AddTarget(const vector3_c& _at, int32_t _side) {
  Script(k_test_target, "t", "start_energy 100\n");
  auto* target = Object<test_target_c>(Add(k_test_target, "t", _at));
  target->SetSide(_side);
  target->SetPosition(_at);
  target->SetBoundingBox(bounding_box_c(vector3_c(-1, -1, -1), vector3_c(1, 1, 1)));
  manager->GetOctree()->Insert(target, target->GetWorldBoundingBox());
  return target;
}

// The fixed part ends with a line break, so _extra starts on a line of its own. The weapon's set
// "gun" is the one SetUp writes.
std::string buildings_test_c::GunScript(const std::string& _extra) {
  return "geometry_model tower.z3k\nweapon_slot 0 gun\nadd_weapon rwpn gun\ngun_layer turret\n" + _extra;
}

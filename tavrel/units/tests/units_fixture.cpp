/*
 * Builds and takes down the small level the unit tests run in. SetUp registers the classes, then
 * makes the object manager and the systems that work with it; TearDown goes the other way, objects
 * first and manager last. In between, Script files a parameter script under a class and set name,
 * and Add creates an object that refers to that set by the same names, so a script has to be
 * written before its object is added.
 */
#include "units_fixture.h"

#include "units/meteor.h"
#include "units/robot.h"
#include "units/user_cannon.h"

#include "world/collision_response.h"
#include "z3k/geometry_def.h"
#include "z3k/linked_ptr.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"

namespace {

basic_game_object_c* CreateCarrier(const object_init_t* _init) { return CreateGameObject<test_carrier_c>(_init); }
basic_game_object_c* CreateWeapon(const object_init_t* _init) { return CreateGameObject<test_weapon_c>(_init); }

}  // namespace

geom_object_c* Plate(const char* _name, float _half) {
  mesh_data_c* data = new mesh_data_c(k_triangle_list);
  // Two separate triangles at y = 0 that share a diagonal. Both are wound so that the cross
  // product of their edges points along +y; swapping two points would turn a triangle over.
  data->points = {{-_half, 0, -_half}, {_half, 0, _half},  {_half, 0, -_half},
                  {-_half, 0, -_half}, {-_half, 0, _half}, {_half, 0, _half}};
  geometry_def_c geometry(_name);
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(data));
  auto* object = new geom_object_c(_name, nullptr);
  object->AddMesh(new mesh_c(_name, geometry, nullptr, false, false));
  return object;
}

void RegisterUnitTestClasses() {
  // SetUp calls this for every test, but the registry lasts for the whole program.
  static bool done = false;
  if (done) return;
  done = true;
  // The position in the table decides the class, so an entry must not be moved. Null entries have
  // no create function here.
  static const create_function_t k_create[k_game_class_count] = {
      nullptr,      nullptr, nullptr, nullptr,     nullptr, nullptr, nullptr, nullptr,
      CreateMeteor, nullptr, nullptr, CreateRobot, nullptr, nullptr, nullptr, CreateUserCannon};
  RegisterGameClasses(k_create);
  GetClassRegistry().RegisterClass(k_test_carrier, {&CreateCarrier, 2});
  GetClassRegistry().RegisterClass(k_test_weapon, {&CreateWeapon, 2});
}

void units_test_c::SetUp() {
  RegisterUnitTestClasses();
  // The registry is shared by all tests in the program, and set names such as "w1" come up again;
  // it is cleared here and in TearDown so that no test sees another's scripts.
  GetParamRegistry().Clear();
  dir = test_support::ScratchDir();
  systems.resources.SetMode(0);
  manager = new gom_c();
  manager->CreateOctree(vector3_c(-10000, -10000, -10000), vector3_c(10000, 10000, 10000), 4);
  level.object_manager = manager;
  level.scheduler = new event_scheduler_c();
  level.effect_spawner = new effect_spawner_c();
  // Takes the manager's octree, so CreateOctree has to come first.
  level.collision_system = new collision_system_c(manager->GetOctree());
  level.free_camera = &camera;
  camera.UpdateTransform();
  slot_node.UpdateTransform();
}

void units_test_c::TearDown() {
  // Objects first: they give their collision objects and effects back to the systems that are still there.
  manager->RemoveAllGameObjects();
  delete level.effect_spawner;
  delete level.collision_system;
  delete level.scheduler;
  // Deleted after the collision system, which was built on its octree.
  delete manager;
  level.effect_spawner = nullptr;
  level.collision_system = nullptr;
  level.scheduler = nullptr;
  level.object_manager = manager = nullptr;
  level.free_camera = nullptr;
  GetParamRegistry().Clear();
}

std::string units_test_c::Script(class_id_t _class, const char* _set, const std::string& _text) {
  const std::string path = dir + "/" + class_id_text_t(_class).text + "_" + _set + ".txt";
  test_support::WriteText(path, _text);
  param_set_c* params = GetParamRegistry().GetParams(_class, MakeClassId(_set));
  // The set stores the path and not the text. A second script for the same class and set
  // overwrites the first file.
  params->AddString(MakeClassId("scr"), path.c_str());
  return path;
}

int32_t units_test_c::Add(class_id_t _class, const char* _set, const vector3_c& _position, float _scale) {
  game_object_desc_t desc;
  desc.class_id = _class;
  desc.params_id = MakeClassId(_set);
  desc.position = _position;
  desc.scale = _scale;
  return manager->AddGameObject(desc, 0);
}

test_weapon_c* units_test_c::AddWeapon(const std::string& _text, const char* _set) {
  Script(k_test_weapon, _set, _text);
  test_weapon_c* weapon = Object<test_weapon_c>(Add(k_test_weapon, _set));
  // The slot refers to a member of the fixture, which outlives the weapon because TearDown removes
  // the objects first. If the object could not be made or has another type, null is returned.
  if (weapon) weapon->Install(AddCarrier(), {weapon_slot_c(0, &slot_node)});
  return weapon;
}

// CreateObjectsFromSce: a placed-object scene joins the mission; its scene instances become game objects.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "buildings/big_plane.h"
#include "buildings/building.h"
#include "level/control_point_object.h"
#include "level/parameter.h"
#include "level/parameter_scene.h"
#include "level/terrain_object.h"
#include "level/vob_object.h"
#include "level/walk_path.h"
#include "mission/mission_commands.h"
#include "mission/mission_objects.h"
#include "mission/mission_script.h"
#include "shell/state_game.h"
#include "units/robot.h"
#include "world/gom.h"
#include "world/world_systems.h"
#include "z3k/scene.h"

// Loads a placed-object scene for a script and shares it out between the mission host, the level
// and the game object manager. HandToLevel first moves control points and visible entities to
// their new owners, and the scene joins the host's list; only then are game objects made, because
// their keys look up control points and walk paths through the host. For each instance the
// defaults, the class from its description file and its own parameters are gathered in one
// instance_keys_t. AddGameObject then makes the object and Configure applies the rest.
string_c DescriptionFileOf(const char* _scene_file) {
  std::string path(_scene_file ? _scene_file : "");
  // Just the drive goes, the slash after it stays: "c:\data\a.sce" ends as "\data\a.txt".
  if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
  const size_t folder = path.find_last_of("\\/");
  const size_t dot = path.rfind('.');
  // A dot counts only after the last slash: "set.1\tank" has no extension and becomes
  // "set.1\tank.txt", with its folder kept.
  if (dot != std::string::npos && (folder == std::string::npos || dot > folder)) path.erase(dot);
  path += ".txt";
  return string_c(path.c_str());
}

namespace {

// What GetTypeId() returns for placed objects. The static casts below rest on these numbers alone,
// so each must match the class it is cast to.
constexpr uint32_t k_type_walk_path = 1;
constexpr uint32_t k_type_vob = 6;
constexpr uint32_t k_type_control_point = 7;
constexpr uint32_t k_type_terrain = 9;

// The instance keys with their defaults.
struct instance_keys_t {
  // Not owned: it points at a path inside one of the host's loaded scenes.
  walk_path_c* path = nullptr;
  bool vulnerability = true;
  bool stay_on_path = false;
  bool move_on_path = false;
  bool pick_target_at_path_end = false;
  bool drop_on_ground = false;
  bool visible = true;
  bool ignore_friendly_fire = false;
  // The two distances reach the object even at -1. For speed any negative value, and for the two
  // radii exactly -1, leaves the object's own setting alone.
  float process_lod = -1.0f;
  float visibility_lod = -1.0f;
  float scanning_radius = -1.0f;
  float attack_area_radius = -1.0f;
  float speed = -1.0f;
  vector3_c random_path_offset{0.0f, 0.0f, 0.0f};
  std::string on_destroyed_script;
  float path_time_offset = 0.0f;
  std::string run_to_point;
  bool roam = false;
  float roam_radius = 15.0f;
  float damage_modifier = 1.0f;
  // Stands unless the description file or a key names another class.
  string_c class_name{"buil"};
  string_c parameter_file;
};

// One known key. A parameter must match both the name and the type; one with the right name and
// another type is ignored.
struct key_t {
  const char* name;
  uint32_t type;
  void (*apply)(instance_keys_t&, const parameter_c&, const mission_script_c*);
};

// These casts check nothing. They hold because ReadInstanceKeys compares the type id before it
// calls apply.
float Float(const parameter_c& _p) { return static_cast<const parameter_float_c&>(_p).value; }
bool Bool(const parameter_c& _p) { return static_cast<const parameter_bool_c&>(_p).value; }
const std::string& Text(const parameter_c& _p) { return static_cast<const parameter_string_c&>(_p).value; }

// The key is only turned into text, which is why a reserved word such as class can stand there. A
// body must not have a comma outside parentheses, or the preprocessor takes it for a further
// argument.
#define Z_KEY(key, type, body) \
  {#key, type, [](instance_keys_t& k, const parameter_c& p, const mission_script_c* host) { (void)host; body; }}

// Tested in this order.
const key_t k_keys[] = {
    Z_KEY(path, k_parameter_string, if (!k.path) k.path = FindMissionWalkPath(host, Text(p).c_str())),
    Z_KEY(vulnerability, k_parameter_bool, k.vulnerability = Bool(p)),
    Z_KEY(stay_on_path, k_parameter_bool, k.stay_on_path = Bool(p)),
    Z_KEY(move_on_path, k_parameter_bool, k.move_on_path = Bool(p)),
    Z_KEY(pick_target_at_path_end, k_parameter_bool, k.pick_target_at_path_end = Bool(p)),
    Z_KEY(drop_on_ground, k_parameter_bool, k.drop_on_ground = Bool(p)),
    Z_KEY(visible, k_parameter_bool, k.visible = Bool(p)),
    Z_KEY(ignore_friendly_fire, k_parameter_bool, k.ignore_friendly_fire = Bool(p)),
    Z_KEY(process_lod, k_parameter_float, k.process_lod = Float(p)),
    Z_KEY(visibility_lod, k_parameter_float, k.visibility_lod = Float(p)),
    Z_KEY(scanning_radius, k_parameter_float, k.scanning_radius = Float(p)),
    Z_KEY(attack_area_radius, k_parameter_float, k.attack_area_radius = Float(p)),
    Z_KEY(speed, k_parameter_float, k.speed = Float(p)),
    Z_KEY(random_path_offset, k_parameter_vector, {
      const auto& v = static_cast<const parameter_vector_c&>(p);
      k.random_path_offset = vector3_c(v.x, v.y, v.z);
    }),
    Z_KEY(on_destroyed_script, k_parameter_string, k.on_destroyed_script = Text(p)),
    Z_KEY(path_time_offset, k_parameter_float, k.path_time_offset = Float(p)),
    Z_KEY(run_to_point, k_parameter_string, k.run_to_point = Text(p)),
    Z_KEY(roam, k_parameter_bool, k.roam = Bool(p)),
    Z_KEY(roam_radius, k_parameter_float, k.roam_radius = Float(p)),
    Z_KEY(damage_modifier, k_parameter_float, k.damage_modifier = Float(p)),
    Z_KEY(class, k_parameter_string, k.class_name = Text(p).c_str()),
    Z_KEY(script_file, k_parameter_string, {
      k.parameter_file = Text(p).c_str();
      ReadObjectClass(k.parameter_file.GetData(), k.class_name, nullptr, true);
    }),
};

#undef Z_KEY

// Keys take effect in the order of the scene's parameters, not of the table. A repeated key
// overrides the earlier one, except path, which keeps the first path found. A class before
// script_file gives way to the class read from that file, while a class after it wins.
void ReadInstanceKeys(const parameter_list_t& _parameters, const mission_script_c* _host, instance_keys_t& _keys) {
  for (const parameter_c* parameter : _parameters) {
    if (!parameter) continue;
    for (const key_t& key : k_keys)
      if (parameter->name == key.name && parameter->GetTypeId() == key.type) {
        key.apply(_keys, *parameter, _host);
        break;
      }
  }
}

void AddDestroyedScript(game_object_c* _object, const std::string& _name) {
  // An empty name means that no script was given, so no entry is made for it.
  if (!_name.empty()) _object->GetDestroyReceivers().push_back(string_c(_name.c_str()));
}

void SetDistances(game_object_c* _object, const instance_keys_t& _keys) {
  _object->SetProcessingDistance(_keys.process_lod);
  _object->SetSecondDistance(_keys.visibility_lod);
}

const control_point_object_c* FindControlPoint(const mission_script_c* _host, const std::string& _name) {
  // Covers the control points of earlier scenes as well as this one's; of two with the same name
  // the first added wins.
  for (const control_point_entry_t* entry : _host->control_points)
    if (entry->control_point->name == _name.c_str()) return entry->control_point;
  return nullptr;
}

// Each class gets its own settings, and only when the object really is of that class.
void Configure(game_object_c* _object, class_id_t _class_id, const instance_keys_t& _keys,
               const mission_script_c* _host) {
  if (_class_id == MakeClassId("buil")) {
    if (!dynamic_cast<building_c*>(_object)) return;
    _object->SetVisible(_keys.visible);
    SetDistances(_object, _keys);
    _object->SetVulnerable(_keys.vulnerability);
    AddDestroyedScript(_object, _keys.on_destroyed_script);
  } else if (_class_id == MakeClassId("robo")) {
    auto* robot = dynamic_cast<robot_c*>(_object);
    if (!robot) return;
    if (_keys.speed >= 0.0f) robot->SetMovementSpeed(_keys.speed);
    if (_keys.path)
      robot->SetWalkPath(_keys.path, _keys.move_on_path, _keys.drop_on_ground, _keys.path_time_offset, false);
    if (_keys.stay_on_path) robot->SetFollowPathwayInAttack(true);
    robot->SetVisible(_keys.visible);
    AddDestroyedScript(robot, _keys.on_destroyed_script);
    robot->SetWeaponDamageMultiplier(_keys.damage_modifier);
    SetDistances(robot, _keys);
    robot->SetClearTarget(_keys.pick_target_at_path_end);
    robot->SetVulnerable(_keys.vulnerability);
    if (_keys.scanning_radius != -1.0f) robot->SetScanningRadius(_keys.scanning_radius);
    if (_keys.attack_area_radius != -1.0f) robot->SetAttackAreaRadius(_keys.attack_area_radius);
    robot->SetRandomPathOffset(_keys.random_path_offset);
    robot->SetOnlyEnemiesHurt(_keys.ignore_friendly_fire);
    // A name that no control point has is no error: the robot just gets no point to run to.
    if (!_keys.run_to_point.empty())
      if (const control_point_object_c* point = FindControlPoint(_host, _keys.run_to_point))
        robot->SetRunToPoint(point->position);
    robot->SetFreeWalk(_keys.roam);
    robot->SetWalkRadius(_keys.roam_radius);
  } else if (_class_id == MakeClassId("bigp")) {
    auto* plane = dynamic_cast<big_plane_c*>(_object);
    // A plane is set up only together with a path; without one, none of the settings below are
    // applied.
    if (!plane || !_keys.path) return;
    plane->SetWalkPath(_keys.path, 0);
    plane->SetVisible(_keys.visible);
    AddDestroyedScript(plane, _keys.on_destroyed_script);
    SetDistances(plane, _keys);
    plane->SetOnlyEnemiesHurt(_keys.ignore_friendly_fire);
  }
}

// Control points to the host, paths to the debug scene, terrain to the physics, the rest to the main scene.
void HandToLevel(parameter_scene_c& _scene, mission_script_c* _host) {
  // Control points leave the scene's list because the host deletes them itself in Release, apart
  // from the scenes; each must have one owner.
  std::vector<parameter_object_c*> kept;
  for (parameter_object_c* object : _scene.objects) {
    if (object->GetTypeId() != k_type_control_point) {
      kept.push_back(object);
      continue;
    }
    // The host keeps the control point; its marker is not shown.
    delete object->entity;
    object->entity = nullptr;
    _host->AddControlPoint(static_cast<control_point_object_c*>(object));
  }
  _scene.objects = std::move(kept);

  state_game_c* level = _host->level;
  renderer_c* renderer = GetWorldSystems() ? GetWorldSystems()->GetRenderer() : nullptr;
  scene_c* main_scene = level->GetMainScene();
  for (parameter_object_c* object : _scene.objects) {
    switch (object->GetTypeId()) {
      case k_type_walk_path:
        // Only the marker goes. The path object stays in the scene, where FindMissionWalkPath
        // looks for it.
        delete object->entity;
        object->entity = nullptr;
        if (level->debug_scene) {
          object->BuildMarkers(level->debug_scene, renderer);
          object->entity = nullptr;  // the debug scene holds the markers now
        }
        break;
      case k_type_terrain:
        // The terrain keeps its entity, so it gets its physics here and still goes to the main
        // scene below.
        level->BuildTerrainPhysicsMesh(static_cast<terrain_object_c*>(object));
        break;
      case k_type_vob:
        // The instance is represented by the game object that the command makes for it later, so
        // its own entity is not shown.
        delete object->entity;
        object->entity = nullptr;
        break;
      default:
        break;
    }
    // Without a main scene the entity stays with its placed object and goes with the scene.
    if (!object->entity || !main_scene) continue;
    const auto& present = main_scene->GetObjects();
    // An entity that is already in the main scene is not added a second time.
    if (std::find(present.begin(), present.end(), object->entity) != present.end()) continue;
    object->entity->SetVisible(true, object->GetTypeId() == k_type_terrain);
    level->AddToMainScene(object->entity);
    object->entity = nullptr;  // the main scene owns it now
  }
}

}  // namespace

Z_MISSION_COMMAND(CreateObjectsFromSce) {
  const char* file = ReadName(_state, 1, "CreateObjectsFromSce");
  mission_script_c* host = mission_script_c::FromCommand(_state);
  // Checked before the load, so a refused call reads no file.
  mission_script_c::CheckRoom("CreateObjectsFromSce", host->loaded_scenes.size(), mission_script_c::k_max_scenes,
                              "scenes");
  // Held here until the host takes it, so an error in the load or the object check frees the whole
  // scene.
  auto scene = std::make_unique<parameter_scene_c>();
  scene->Load(file, GetWorldSystems() ? GetWorldSystems()->GetRenderer() : nullptr);
  // All of the scene's objects or none: nothing of it joins the level when they would not fit.
  CheckObjectRoom("CreateObjectsFromSce", CommandObjects(_state),
                  size_t(std::count_if(scene->objects.begin(), scene->objects.end(), [](parameter_object_c* _placed) {
                    return _placed->GetTypeId() == k_type_vob;
                  })));
  HandToLevel(*scene, host);
  parameter_scene_c* loaded = scene.release();
  // This must come before the loop: a path key is looked up through the host's scenes, and the
  // path is usually wanted from this very one. From here on the host deletes the scene.
  host->loaded_scenes.push_back(loaded);

  gom_c* objects = CommandObjects(_state);
  std::vector<std::pair<string_c, int32_t>> made;
  for (parameter_object_c* placed : loaded->objects) {
    if (placed->GetTypeId() != k_type_vob) continue;
    instance_keys_t keys;
    // The order sets the priority: the file named after the instance's scene gives the class
    // first, then the instance's own keys may replace both file and class.
    keys.parameter_file = DescriptionFileOf(static_cast<vob_object_c*>(placed)->file_name.GetData());
    ReadObjectClass(keys.parameter_file.GetData(), keys.class_name, nullptr, true);
    ReadInstanceKeys(placed->parameters, host, keys);

    game_object_desc_t desc;
    desc.class_id = MakeClassId(keys.class_name.GetData());
    desc.params_id = MakeClassId("____");
    desc.position = placed->position;
    desc.orientation = placed->rotation;
    desc.scale = 1.0f;
    desc.text = keys.parameter_file;
    desc.name = placed->name;
    // The host's state, not _state: the mission script runs in a coroutine, and _state may be that
    // coroutine.
    desc.script_state = host->GetLuaState();
    const int32_t id = objects->AddGameObject(desc, 0);
    // The id may belong to something that is no game object; then there is nothing to configure,
    // but the name and id are still listed.
    if (auto* object = dynamic_cast<game_object_c*>(GetGameObjectById(objects, id)))
      Configure(object, desc.class_id, keys, host);
    made.emplace_back(placed->name, id);
  }
  // A scene without instances returns no value at all rather than an empty table, so the script
  // reads nil.
  if (made.empty()) return 0;
  lua_newtable(_state);
  // Two instances of the same name are both made, but the table keeps only the id of the later
  // one.
  for (const auto& [name, id] : made) {
    lua_pushstring(_state, name.GetData());
    lua_pushnumber(_state, id);
    // At this point the value is at -1, the name at -2 and the table at -3; the call takes the
    // first two off and leaves the table for the next round.
    lua_settable(_state, -3);
  }
  return 1;
}

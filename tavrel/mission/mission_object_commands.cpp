// Commands that fill the level with objects and take them out again.
#include <memory>
#include <utility>

#include "core/euler.h"
#include "core/script_loader.h"
#include "mission/mission_commands.h"
#include "mission/mission_objects.h"
#include "mission/mission_script.h"
#include "shell/objects_from_geometry.h"
#include "shell/state_game.h"
#include "units/bullet.h"
#include "world/class_id.h"
#include "world/gom.h"
#include "world/param_registry.h"
#include "world/world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/flare.h"
#include "z3k/scene.h"

// Reads to the end of the file, so the last "class" and "subtype" lines win. With
// _first_class_only it stops at the first "class", and a "subtype" after that is not seen. What
// the file does not name stays untouched, so the caller must set its defaults beforehand.
void ReadObjectClass(const char* _file, string_c& _class, string_c* _subtype, bool _first_class_only) {
  script_loader_c reader(_file);
  while (const char* word = reader.ReadCommand()) {
    const string_c command(word);
    if (command == "class") {
      _class = reader.GetParameter(1u);
      if (_first_class_only) return;
    } else if (_subtype && command == "subtype") {
      *_subtype = reader.GetParameter(1u);
    }
  }
}

// Refuses by handing CheckRoom the limit as the count. With a limit of 100 and 95 held, adding 5
// passes and adding 6 is refused. Adding nothing passes even when the limit is already exceeded.
void CheckRoomFor(const char* _command, size_t _held, size_t _adding, size_t _limit, const char* _what) {
  if (_adding > 0 && _held + _adding > _limit) mission_script_c::CheckRoom(_command, _limit, _limit, _what);
}

void CheckObjectRoom(const char* _command, gom_c* _objects, size_t _adding) {
  // The generator's records count as well as the objects that exist, so both together stay within
  // the one limit.
  CheckRoomFor(_command, _objects->GetObjectCount() + _objects->GetGenerator().GetRecords().size(), _adding,
               mission_script_c::k_max_objects, "objects");
}

namespace {

// The visual commands add to the main scene, whose every object the frame walks.
void CheckSceneRoom(state_game_c* _level, const char* _command, size_t _adding) {
  // Without a main scene there is nothing to count, and the check passes.
  if (const scene_c* scene = _level->GetMainScene())
    CheckRoomFor(_command, scene->GetObjectCount(), _adding, mission_script_c::k_max_scene_objects, "scene objects");
}

}  // namespace

Z_MISSION_COMMAND(RegisterTypes) {
  GetParamRegistry().Load(ReadName(_state, 1, "RegisterTypes"));
  return 0;
}

Z_MISSION_COMMAND(ReserveObjects) {
  const char* class_name = ReadName(_state, 1, "ReserveObjects");
  const char* params_name = ReadName(_state, 2, "ReserveObjects");
  gom_c* objects = CommandObjects(_state);
  // The copies still waiting: a taken one is counted with the objects, and the dead the manager keeps for reuse
  // are not the mission's.
  mission_script_c::CheckRoom("ReserveObjects", objects->GetPool().GetReservedCount(), mission_script_c::k_max_objects,
                              "reserved objects");
  // One copy per call, whatever the script asks for.
  objects->ReserveObjects(MakeClassId(class_name), MakeClassId(params_name), 1);
  return 0;
}

Z_MISSION_COMMAND(CreateObject) {
  const char* path = ReadName(_state, 1, "CreateObject");
  const char* name = lua_tostring(_state, 5);
  // The object keeps both texts.
  mission_script_c::CheckName("CreateObject", path);
  mission_script_c::CheckName("CreateObject", name);
  gom_c* objects = CommandObjects(_state);
  CheckObjectRoom("CreateObject", objects);
  const string_c file(path);
  mission_script_c* host = mission_script_c::FromCommand(_state);
  // The object file is read for its class only the first time its path is used; later objects from
  // the same path take the remembered pair.
  auto known = host->object_classes.find(file);
  if (known == host->object_classes.end()) {
    // These stand when the file has no "class" or no "subtype" line.
    string_c class_name("buil");
    string_c params_name("____");
    ReadObjectClass(file.GetData(), class_name, &params_name, false);
    // Only a memory of what the files say: a script naming ever new spellings of its files starts it afresh.
    if (host->object_classes.size() >= mission_script_c::k_max_object_files) host->object_classes.clear();
    // The iterator must be taken anew: it was the end iterator before, and clearing the map may
    // have come in between.
    known = host->object_classes.emplace(file, std::make_pair(class_name, params_name)).first;
  }
  // References into the map entry, so the map must not be cleared until both ids are made.
  const string_c& class_name = known->second.first;
  const string_c& params_name = known->second.second;
  game_object_desc_t desc;
  desc.class_id = MakeClassId(class_name.GetData());
  desc.params_id = MakeClassId(params_name.GetData());
  desc.position = ReadVector3(_state, 2);
  const vector3_c angles = ReadAnglesDegrees(_state, 3);
  desc.orientation = euler_c(angles.x, angles.y, angles.z);
  desc.scale = ReadFloat(_state, 4);
  // A missing scale reads as 0 and becomes 1, the object's natural size.
  if (desc.scale == 0.0f) desc.scale = 1.0f;
  desc.text = file;
  // The host's state and not _state, which is the script's own thread when the mission file makes
  // the call.
  desc.script_state = host->GetLuaState();
  const int32_t id = objects->AddGameObject(desc, 0);
  // An id of 0 or less means there is no object to name; it is still returned, so the script can
  // test for it.
  if (id > 0) objects->GetGameObject(id)->SetName(name ? name : "");
  lua_pushnumber(_state, id);
  return 1;
}

Z_MISSION_COMMAND(CreateBullet) {
  game_object_desc_t desc;
  desc.class_id = MakeClassId(ReadName(_state, 1, "CreateBullet"));
  desc.params_id = MakeClassId(ReadName(_state, 2, "CreateBullet"));
  desc.position = ReadVector3(_state, 3);
  // Argument 4 is a point to aim at, not a set of angles: from (10, 0, 0) towards (110, 0, 0) the
  // direction is (100, 0, 0).
  desc.orientation = euler_c(ReadVector3(_state, 4) - desc.position);
  gom_c* objects = CommandObjects(_state);
  CheckObjectRoom("CreateBullet", objects);
  // The owner is optional: with no number in argument 5 the bullet is fired with a null owner.
  game_object_c* owner = lua_isnumber(_state, 5) ? GetGameObjectAsGameObject(objects, ReadInt(_state, 5)) : nullptr;
  const int32_t id = objects->AddGameObject(desc, 0);
  auto* bullet = dynamic_cast<bullet_c*>(GetGameObjectById(objects, id));
  if (!bullet) throw std::runtime_error("CreateBullet(): not a projectile");
  shot_info_t shot;
  shot.owner = owner;
  // The shot repeats the angles the object was created with, so both point at the same target.
  shot.orientation[0] = desc.orientation.heading;
  shot.orientation[1] = desc.orientation.pitch;
  shot.orientation[2] = desc.orientation.bank;
  bullet->Fire(shot);
  lua_pushnumber(_state, id);
  return 1;
}

Z_MISSION_COMMAND(CreateObjectsFromGeometry) {
  const char* file = ReadName(_state, 1, "CreateObjectsFromGeometry");
  const vector3_c position = ReadVector3(_state, 2);
  const vector3_c angles = ReadAnglesDegrees(_state, 3);
  // The bank is not used.
  const vector3_c direction(vector2_c(angles.x, angles.y));
  // The count of the file's points is known only once it is read: one call may go past the cap, the next refuses.
  CheckObjectRoom("CreateObjectsFromGeometry", CommandObjects(_state));
  CreateObjectsFromGeometry(*CommandObjects(_state), file, position, direction, ReadFloat(_state, 4),
                            ReadFloat(_state, 5));
  return 0;
}

Z_MISSION_COMMAND(CreateVisual) {
  // Checked before the file is loaded, so a refusal leaves no visual to free.
  CheckSceneRoom(CommandLevel(_state), "CreateVisual", 1);
  null_object_c* visual = GetWorldSystems()->GetObject(ReadName(_state, 1, "CreateVisual"), false);
  if (!visual) return 0;
  CommandLevel(_state)->AddToMainScene(visual);
  visual->SetPosition(ReadVector3(_state, 2));
  const float scale = ReadFloat(_state, 3);
  visual->SetScale(vector3_c(scale, scale, scale));
  return 0;
}

namespace {

// The visual is handed over for good in both branches: callers give a fresh clone or a pointer
// they have released.
void AddMergedVisual(state_game_c* _level, null_object_c* _visual) {
  if (auto* flare = dynamic_cast<flare_c*>(_visual))
    _level->CreateMergedVisual(flare);
  else
    _level->AddToMainScene(_visual);
}

}  // namespace

Z_MISSION_COMMAND(CreateMergedVisual) {
  // Held by a unique_ptr so that the early returns and an error from CheckSceneRoom free what was
  // loaded.
  std::unique_ptr<null_object_c> loaded(
      GetWorldSystems()->GetObject(ReadName(_state, 1, "CreateMergedVisual"), false));
  if (!loaded) return 0;
  state_game_c* level = CommandLevel(_state);
  if (auto* group = dynamic_cast<aggregate_c*>(loaded.get())) {
    // The whole group is checked at once, so it is refused before its first member is added and
    // not halfway through.
    CheckSceneRoom(level, "CreateMergedVisual", group->GetObjects().size());
    // The members are cloned because the loaded group is destroyed on return; one that gives no
    // clone is left out.
    for (null_object_c* object : group->GetObjects())
      if (null_object_c* copy = object->Clone()) AddMergedVisual(level, copy);
    return 0;
  }
  CheckSceneRoom(level, "CreateMergedVisual", 1);
  // The release keeps the unique_ptr from deleting a visual the level now holds.
  AddMergedVisual(level, loaded.release());
  return 0;
}

Z_MISSION_COMMAND(RemoveObject) {
  gom_c* objects = CommandObjects(_state);
  ForEachObjectId(_state, 1, "RemoveObject", [&](int32_t _id) {
    // An id that finds no object is passed over, so a stale one in a table does not keep the rest
    // from being removed.
    basic_game_object_c* object = GetGameObjectById(objects, _id);
    // A second kill would run OnKill twice.
    if (object && !object->IsDead()) object->Kill();
  });
  return 0;
}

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

Z_MISSION_COMMAND(RegisterTypes) {
  GetParamRegistry().Load(ReadName(_state, 1, "RegisterTypes"));
  return 0;
}

Z_MISSION_COMMAND(ReserveObjects) {
  const char* class_name = ReadName(_state, 1, "ReserveObjects");
  const char* params_name = ReadName(_state, 2, "ReserveObjects");
  // One copy per call, whatever the script asks for.
  CommandObjects(_state)->ReserveObjects(MakeClassId(class_name), MakeClassId(params_name), 1);
  return 0;
}

Z_MISSION_COMMAND(CreateObject) {
  const string_c file(ReadName(_state, 1, "CreateObject"));
  mission_script_c* host = mission_script_c::FromCommand(_state);
  auto known = host->object_classes.find(file);
  if (known == host->object_classes.end()) {
    string_c class_name("buil");
    string_c params_name("____");
    ReadObjectClass(file.GetData(), class_name, &params_name, false);
    known = host->object_classes.emplace(file, std::make_pair(class_name, params_name)).first;
  }
  const string_c& class_name = known->second.first;
  const string_c& params_name = known->second.second;
  game_object_desc_t desc;
  desc.class_id = MakeClassId(class_name.GetData());
  desc.params_id = MakeClassId(params_name.GetData());
  desc.position = ReadVector3(_state, 2);
  const vector3_c angles = ReadAnglesDegrees(_state, 3);
  desc.orientation = euler_c(angles.x, angles.y, angles.z);
  desc.scale = ReadFloat(_state, 4);
  if (desc.scale == 0.0f) desc.scale = 1.0f;
  desc.text = file;
  desc.script_state = host->GetLuaState();
  gom_c* objects = CommandObjects(_state);
  const int32_t id = objects->AddGameObject(desc, 0);
  if (id > 0) {
    const char* name = lua_tostring(_state, 5);
    objects->GetGameObject(id)->SetName(name ? name : "");
  }
  lua_pushnumber(_state, id);
  return 1;
}

Z_MISSION_COMMAND(CreateBullet) {
  game_object_desc_t desc;
  desc.class_id = MakeClassId(ReadName(_state, 1, "CreateBullet"));
  desc.params_id = MakeClassId(ReadName(_state, 2, "CreateBullet"));
  desc.position = ReadVector3(_state, 3);
  desc.orientation = euler_c(ReadVector3(_state, 4) - desc.position);
  gom_c* objects = CommandObjects(_state);
  game_object_c* owner = lua_isnumber(_state, 5) ? GetGameObjectAsGameObject(objects, ReadInt(_state, 5)) : nullptr;
  const int32_t id = objects->AddGameObject(desc, 0);
  auto* bullet = dynamic_cast<bullet_c*>(GetGameObjectById(objects, id));
  if (!bullet) throw std::runtime_error("CreateBullet(): not a projectile");
  shot_info_t shot;
  shot.owner = owner;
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
  CreateObjectsFromGeometry(*CommandObjects(_state), file, position, direction, ReadFloat(_state, 4),
                            ReadFloat(_state, 5));
  return 0;
}

Z_MISSION_COMMAND(CreateVisual) {
  null_object_c* visual = GetWorldSystems()->GetObject(ReadName(_state, 1, "CreateVisual"), false);
  if (!visual) return 0;
  CommandLevel(_state)->AddToMainScene(visual);
  visual->SetPosition(ReadVector3(_state, 2));
  const float scale = ReadFloat(_state, 3);
  visual->SetScale(vector3_c(scale, scale, scale));
  return 0;
}

namespace {

void AddMergedVisual(state_game_c* _level, null_object_c* _visual) {
  if (auto* flare = dynamic_cast<flare_c*>(_visual))
    _level->CreateMergedVisual(flare);
  else
    _level->AddToMainScene(_visual);
}

}  // namespace

Z_MISSION_COMMAND(CreateMergedVisual) {
  std::unique_ptr<null_object_c> loaded(
      GetWorldSystems()->GetObject(ReadName(_state, 1, "CreateMergedVisual"), false));
  if (!loaded) return 0;
  state_game_c* level = CommandLevel(_state);
  if (auto* group = dynamic_cast<aggregate_c*>(loaded.get())) {
    for (null_object_c* object : group->GetObjects())
      if (null_object_c* copy = object->Clone()) AddMergedVisual(level, copy);
    return 0;
  }
  AddMergedVisual(level, loaded.release());
  return 0;
}

Z_MISSION_COMMAND(RemoveObject) {
  gom_c* objects = CommandObjects(_state);
  ForEachObjectId(_state, 1, "RemoveObject", [&](int32_t _id) {
    basic_game_object_c* object = GetGameObjectById(objects, _id);
    // A second kill would run OnKill twice.
    if (object && !object->IsDead()) object->Kill();
  });
  return 0;
}

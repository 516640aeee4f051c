// Commands that read and change single objects: place, side, energy, damage, visibility, events, weapons,
// attachment, enemies around an object and the HUD's special targets.
#include <cmath>
#include <vector>

#include "aircraft/plane.h"
#include "buildings/big_plane.h"
#include "buildings/building.h"
#include "core/scalar.h"
#include "mission/mission_commands.h"
#include "mission/mission_objects.h"
#include "mission/mission_script.h"
#include "shell/state_game.h"
#include "world/collision_system.h"
#include "world/event_scheduler.h"
#include "world/gom.h"
#include "world/octree.h"
#include "z3k/bounding_box.h"
#include "z3k/null_object.h"

namespace {

// lua_gettop equals the argument count only while nothing else has been pushed, so this has to run
// first in a command. The match is exact: one argument too many is refused like one too few, and a
// nil written out by the script counts.
void RequireArguments(lua_State* _state, int _count, const char* _message) {
  if (lua_gettop(_state) != _count) throw std::runtime_error(_message);
}

// The null test comes first, so a lookup's result can be passed in unchecked. An energy loss of
// 1.0 or more counts as destroyed even while IsDead() still says no.
bool IsDestroyedOrDead(const game_object_c* _object) {
  return !_object || _object->IsDead() || _object->GetEnergyLoss() >= 1.0f;
}

}  // namespace

Z_MISSION_COMMAND(SetPosition) {
  RequireArguments(_state, 2, "SetPosition needs 2 arguments");
  // The vector is read only when the object exists; with a dead id the command does nothing and a
  // malformed second argument goes unnoticed.
  if (game_object_c* object = ObjectAt(_state, 1)) object->SetPosition(ReadVector3(_state, 2));
  return 0;
}

Z_MISSION_COMMAND(GetPosition) {
  const game_object_c* object = ObjectAt(_state, 1);
  // A missing object gives the origin, which a script cannot tell from an object that really
  // stands there.
  PushVector3(_state, object ? object->GetPosition() : vector3_c(0.0f, 0.0f, 0.0f));
  return 1;
}

Z_MISSION_COMMAND(GetDir) {
  // The unrotated forward axis is +z. The object's orientation turns it, and without an object it
  // is returned as it is.
  vector3_c direction(0.0f, 0.0f, 1.0f);
  if (const game_object_c* object = ObjectAt(_state, 1)) direction.RotateByEuler(object->GetOrientation());
  PushVector3(_state, direction);
  return 1;
}

// Shifts the whole group by one offset, so that its first object ends at the given distance from
// the player on the line from the player through that object. With the player at (0,0,0), objects
// at (0,0,100) and (10,0,100) and a distance of 50, the target is (0,0,50) and the second object
// lands at (10,0,50).
Z_MISSION_COMMAND(SetDistance) {
  RequireArguments(_state, 3, "SetDistance(): expected 3 arguments");
  std::vector<game_object_c*> group;
  ForEachGameObject(_state, 1, "SetDistance", [&](game_object_c* _object) { group.push_back(_object); });
  if (group.empty()) throw std::runtime_error("SetDistance(): no objects found in first agrument");
  if (!lua_isnumber(_state, 2)) throw std::runtime_error("SetDistance(): invalid 2nd argument");
  if (!lua_isnumber(_state, 3)) throw std::runtime_error("SetDistance(): invalid 3rd argument");
  // Without a player there is nothing to measure from.
  const game_object_c* player = CommandLevel(_state)->GetPlayerObject();
  if (!player) return 0;
  const vector3_c from = player->GetPosition();
  // Copied before the loop below moves anything. The front object moves first, and the offsets of
  // the others must still be measured from where it stood.
  const vector3_c first = group.front()->GetPosition();
  vector3_c direction = first - from;
  const double factor = FastInvSqrt(direction.LengthSquared());
  // If the inverse root is not finite the direction stays unscaled. For a first object exactly at
  // the player's place that is the zero vector, so the target becomes the player's own position.
  if (std::isfinite(factor)) direction = direction * static_cast<float>(factor);
  const vector3_c target = from + direction * ReadFloat(_state, 3);
  for (game_object_c* object : group) object->SetPosition(target + (object->GetPosition() - first));
  return 0;
}

Z_MISSION_COMMAND(SetBuildingRot) {
  game_object_c* object = ObjectAt(_state, 1);
  const vector3_c angles = ReadAnglesDegrees(_state, 2);
  const euler_c orientation(angles.x, angles.y, angles.z);
  // Both casts give null for a missing object or another type, so the command then does nothing. A
  // big plane takes its sub-objects along, which a plain change of orientation would not say.
  if (auto* building = dynamic_cast<building_c*>(object)) building->SetOrientationWithPhysics(orientation);
  if (auto* plane = dynamic_cast<big_plane_c*>(object)) plane->SetOrientationWithSubObjects(orientation);
  return 0;
}

Z_MISSION_COMMAND(SetConstantMovement) {
  game_object_c* object = ObjectAt(_state, 1);
  if (!object) throw std::runtime_error("CommandSetConstantMovement: Object not found!");
  // A missing object is an error, but an object that is no building is left alone without one, and
  // its vector argument is then not read.
  if (auto* building = dynamic_cast<building_c*>(object)) building->SetConstantMovement(ReadVector3(_state, 2));
  return 0;
}

Z_MISSION_COMMAND(SetIFF) {
  const int32_t side = ReadInt(_state, 2);
  ForEachGameObject(_state, 1, "SetIFF", [&](game_object_c* _object) { _object->SetSide(side); });
  return 0;
}

Z_MISSION_COMMAND(GetIFF) {
  const game_object_c* object = ObjectAt(_state, 1);
  // 0 stands for a missing object as well as for side 0.
  lua_pushnumber(_state, object ? object->GetSide() : 0);
  return 1;
}

Z_MISSION_COMMAND(IsDead) {
  lua_pushboolean(_state, IsDestroyedOrDead(ObjectAt(_state, 1)));
  return 1;
}

// Answers two questions by the type of its argument. A single id gives that object's energy loss,
// while a table gives the share of its ids that are destroyed or dead. An object with a loss of
// 0.6 gives 0.6 alone but adds nothing to a table's share; four ids with two of them destroyed
// give 0.5.
Z_MISSION_COMMAND(GetDestroyedRatio) {
  RequireArguments(_state, 1, "CommandGetDestroyedRatio(): invalid # of arguments.");
  // lua_isnumber also accepts a string that reads as a number, so '12' takes the single-object
  // path.
  if (lua_isnumber(_state, 1)) {
    const game_object_c* object = ObjectAt(_state, 1);
    // The test also covers null, so GetEnergyLoss() is reached only with an object.
    lua_pushnumber(_state, IsDestroyedOrDead(object) ? 1.0f : object->GetEnergyLoss());
    return 1;
  }
  gom_c* objects = CommandObjects(_state);
  int count = 0, destroyed = 0;
  // Walks ids rather than objects: an id whose lookup gives null must still be counted, both in
  // the total and as destroyed.
  ForEachObjectId(_state, 1, "GetDestroyedRatio", [&](int32_t _id) {
    ++count;
    if (IsDestroyedOrDead(GetGameObjectAsGameObject(objects, _id))) ++destroyed;
  });
  // An empty table has nothing destroyed.
  lua_pushnumber(_state, count ? static_cast<float>(destroyed) / static_cast<float>(count) : 0.0f);
  return 1;
}

Z_MISSION_COMMAND(SetEnergy) {
  const float energy = ReadFloat(_state, 2);
  ForEachGameObject(_state, 1, "SetEnergy", [&](game_object_c* _object) { _object->SetEnergy(energy); });
  return 0;
}

Z_MISSION_COMMAND(ApplyDamage) {
  const float damage = ReadFloat(_state, 2);
  ForEachGameObject(_state, 1, "ApplyDamage", [&](game_object_c* _object) {
    _object->ApplyDamage(vector3_c(0.0f, 0.0f, 0.0f), damage, nullptr, hit_desc_t());
  });
  return 0;
}

Z_MISSION_COMMAND(SetVulnerability) {
  RequireArguments(_state, 2, "SetVulnerability(): expected 2 arguments.");
  const bool vulnerable = ReadLuaFlag(_state, 2);
  ForEachGameObject(_state, 1, "SetVulnerability", [&](game_object_c* _object) { _object->SetVulnerable(vulnerable); });
  return 0;
}

Z_MISSION_COMMAND(SetVisibility) {
  const bool visible = ReadLuaFlag(_state, 2);
  ForEachGameObject(_state, 1, "SetVisibility", [&](game_object_c* _object) { _object->SetVisible(visible); });
  return 0;
}

Z_MISSION_COMMAND(ResetAnim) {
  RequireArguments(_state, 1, "ResetAnim(): expected 1 argument");
  // Read once, so that the models of a whole table get the same offset and stay in step with each
  // other.
  const float now = CommandLevel(_state)->GetLevelTime();
  ForEachGameObject(_state, 1, "ResetAnim", [&](game_object_c* _object) {
    if (null_object_c* model = _object->GetModel()) model->SetTimeOffset(now);
  });
  return 0;
}

Z_MISSION_COMMAND(SendEvent) {
  // The value is filled in from three arguments on, the sender with exactly four. Otherwise these
  // fields keep what event_t starts with.
  const int arguments = lua_gettop(_state);
  event_t event;
  event.code = ReadInt(_state, 2);
  if (arguments >= 3) event.value = ReadFloat(_state, 3);
  if (arguments == 4) event.sender = GetGameObjectById(CommandObjects(_state), ReadInt(_state, 4));
  ForEachGameObject(_state, 1, "SendEvent", [&](game_object_c* _object) { _object->OnEvent(event); });
  return 0;
}

Z_MISSION_COMMAND(TurnOff) {
  if (game_object_c* object = ObjectAt(_state, 1)) {
    // The same event that SendEvent(id, 7) would build: value and sender stay as event_t sets
    // them.
    event_t event;
    event.code = 7;
    object->OnEvent(event);
  }
  return 0;
}

Z_MISSION_COMMAND(EnableWeapon) {
  const class_id_t weapon_class = MakeClassId(lua_tostring(_state, 2));
  const class_id_t weapon_params = MakeClassId(lua_tostring(_state, 3));
  const bool enable = ReadNumberFlag(_state, 4);
  ForEachGameObject(_state, 1, "EnableWeapon", [&](game_object_c* _object) {
    // The class id chooses the branch and the cast then confirms the C++ type before the call.
    // "usrp" and "aipl" share one plane class; an object of a class not named here is passed over
    // without an error.
    const class_id_t id = _object->GetClassId();
    if (id == MakeClassId("usrp") || id == MakeClassId("aipl")) {
      if (auto* plane = dynamic_cast<game_object_plane_c*>(_object))
        plane->EnableWeaponsOfClass(weapon_class, weapon_params, enable);
    } else if (id == MakeClassId("bigp")) {
      if (auto* plane = dynamic_cast<big_plane_c*>(_object))
        plane->EnableSubObjectWeapon(weapon_class, weapon_params, enable);
    } else if (id == MakeClassId("buil")) {
      if (auto* building = dynamic_cast<building_c*>(_object)) building->EnableWeapon(weapon_class, weapon_params, enable);
    }
  });
  return 0;
}

// Picks the branch by class id just as EnableWeapon does, so a new kind of armed object has to be
// added to both.
Z_MISSION_COMMAND(EnableAllWeapons) {
  const bool enable = ReadNumberFlag(_state, 2);
  ForEachGameObject(_state, 1, "EnableAllWeapons", [&](game_object_c* _object) {
    const class_id_t id = _object->GetClassId();
    if (id == MakeClassId("usrp") || id == MakeClassId("aipl")) {
      if (auto* plane = dynamic_cast<game_object_plane_c*>(_object)) plane->EnableAllWeapons(enable);
    } else if (id == MakeClassId("bigp")) {
      if (auto* plane = dynamic_cast<big_plane_c*>(_object)) plane->EnableAllSubObjectWeapons(enable);
    } else if (id == MakeClassId("buil")) {
      if (auto* building = dynamic_cast<building_c*>(_object)) building->EnableAllWeapons(enable);
    }
  });
  return 0;
}

Z_MISSION_COMMAND(SetSecondaryWeapon) {
  const class_id_t weapon_class = MakeClassId(lua_tostring(_state, 2));
  const class_id_t weapon_params = MakeClassId(lua_tostring(_state, 3));
  ForEachGameObject(_state, 1, "SetSecondaryWeapon", [&](game_object_c* _object) {
    // Here the cast alone decides, without the class id; whatever is no game_object_plane_c is
    // skipped.
    if (auto* plane = dynamic_cast<game_object_plane_c*>(_object))
      plane->SelectSecondaryWeapon(weapon_class, weapon_params);
  });
  return 0;
}

Z_MISSION_COMMAND(GetSubObjects) {
  const auto* plane = dynamic_cast<big_plane_c*>(ObjectAt(_state, 1));
  // Returns no value at all, not an empty table, so a script that assigns the result gets nil and
  // must test for it before indexing.
  if (!plane) return 0;
  lua_newtable(_state);
  // Builds a table from part name to object id. Two parts of one name share a key, so the later
  // one replaces the earlier. Null entries in the map are skipped.
  for (const auto& [key, part] : *plane->GetSubObjects()) {
    if (!part) continue;
    lua_pushstring(_state, part->GetName().GetData());
    lua_pushnumber(_state, part->GetObjectId());
    lua_settable(_state, -3);
  }
  return 1;
}

// The script names the carrier first, while AttachObjectToObject takes the attached object first,
// so the two change places in the call.
Z_MISSION_COMMAND(AttacheObjectToObject) {
  game_object_c* carrier = ObjectAt(_state, 1);
  if (!carrier) throw std::runtime_error("CommandAttacheObjectToObject: Object1 not found!");
  game_object_c* object = ObjectAt(_state, 2);
  if (!object) throw std::runtime_error("CommandAttacheObjectToObject: Object2 not found!");
  AttachObjectToObject(object, carrier, lua_tostring(_state, 3), lua_tostring(_state, 4));
  return 0;
}

Z_MISSION_COMMAND(CollectEnemies) {
  const game_object_c* centre = ObjectAt(_state, 1);
  const float radius = ReadFloat(_state, 2);
  // Made before the checks below, so that the early return hands back an empty table and a script
  // can loop over the result without testing it.
  lua_newtable(_state);
  // Without a centre there is nobody to be an enemy of.
  octree_c* octree = CommandObjects(_state)->GetOctree();
  if (!centre || !octree) return 1;
  const vector3_c m = centre->GetPosition();
  const vector3_c r(radius, radius, radius);
  std::vector<game_object_c*> found;
  // The search box is a cube with the radius as half its edge, and no distance test follows. With
  // a radius of 100, the offset (90,90,90) lies inside although it is about 156 away.
  octree->Query(bounding_box_c(m - r, m + r), found, nullptr);
  for (const game_object_c* object : found) {
    // Buildings are left out even when they are enemies.
    if (!centre->IsEnemy(object) || object->GetClassId() == MakeClassId("buil")) continue;
    lua_pushstring(_state, object->GetName().GetData());
    // The name is the key, so enemies that share a name leave a single entry, and the table can be
    // shorter than the number found.
    lua_pushnumber(_state, object->GetObjectId());
    lua_settable(_state, -3);
  }
  return 1;
}

// The list holds object ids, with 0 marking a free place. An id already held is not added twice, a
// free place is filled before the list grows, and the kind is set in either case. Adding 7 to {5,
// 0, 9} gives {5, 7, 9}; adding 9 again changes only its kind.
Z_MISSION_COMMAND(AddSpecialTarget) {
  std::vector<int32_t>& targets = mission_script_c::FromCommand(_state)->special_targets;
  const int32_t kind = ReadInt(_state, 2);
  ForEachGameObject(_state, 1, "AddSpecialTarget", [&](game_object_c* _object) {
    _object->SetTargetKind(kind);
    const int32_t id = _object->GetObjectId();
    // The returns in these loops leave the lambda, not the command, so the walk goes on with the
    // next object.
    for (int32_t held : targets)
      if (held == id) return;
    for (int32_t& place : targets)
      if (place == 0) {
        place = id;
        return;
      }
    targets.push_back(id);
  });
  return 0;
}

// Overwrites the id with 0 instead of erasing it, so the other ids keep their index and
// AddSpecialTarget can reuse the place. The kind is set even on an object that is not in the list.
Z_MISSION_COMMAND(RemoveSpecialTarget) {
  std::vector<int32_t>& targets = mission_script_c::FromCommand(_state)->special_targets;
  const int32_t kind = ReadInt(_state, 2);
  ForEachGameObject(_state, 1, "RemoveSpecialTarget", [&](game_object_c* _object) {
    _object->SetTargetKind(kind);
    for (int32_t& place : targets)
      if (place == _object->GetObjectId()) place = 0;
  });
  return 0;
}

Z_MISSION_COMMAND(EnableBuildingsCollision) {
  // The first argument is not read.
  if (collision_system_c* collisions = CommandLevel(_state)->GetCollisionSystem())
    collisions->EnableBuildingsCollision(ReadLuaFlag(_state, 2));
  return 0;
}

/*
 * This code runs a big aircraft as a group of game objects. The script fills a list of records,
 * CreateParts turns each record into a part held by its id, and later changes of position, name
 * and script state are passed on to the parts. Process moves the plane along its walk path while
 * it has energy and its engine, if it has one, is not destroyed. Damage comes in through the
 * parts: ApplyDamage brings the plane's energy down to the sum of theirs. The records outlive a
 * death, so a pooled plane can build its parts again.
 */
#include "buildings/big_plane.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "buildings/building.h"
#include "core/lua_state.h"
#include "core/script_loader.h"
#include "level/walk_path.h"
#include "world/gom.h"
#include "world/param_registry.h"
#include "world/world_level.h"

namespace {

const class_id_t k_building_class = MakeClassId("buil");
// Compared with the subobject id, the third parameter of "add_subobject", and not with a class id.
// A plane without a part of this id flies on its own energy alone.
const class_id_t k_engine_id = MakeClassId("engi");

std::string PartName(const string_c& _plane, size_t _index) {
  char suffix[24];
  std::snprintf(suffix, sizeof(suffix), "_%d", int(_index));
  return std::string(_plane.GetData()) + suffix;
}

}  // namespace

basic_game_object_c* CreateBigPlane(const object_init_t* _init) { return CreateGameObject<big_plane_c>(_init); }

// Adds one to the four digits in place, carrying from the right: 0009 becomes 0010, and 9999 wraps
// to 0000.
void big_plane_c::AdvanceCounter() {
  for (int i = 3; i >= 0; --i) {
    if (counter_[i] != '9') {
      ++counter_[i];
      return;
    }
    counter_[i] = '0';
  }
}

void big_plane_c::ReadParam(const script_command_c& _command, const string_c& _word) {
  if (CompareNoCase(_word.GetData(), "add_subobject") == 0) {
    subobject_desc_t record;
    record.class_id = MakeClassId(_command.GetParameter(1u));
    record.params_id = MakeClassId(_command.GetParameter(2u));
    // Only a line without its own id uses up a number: a line without an id, one with "engi" and
    // another without give 0001, engi and 0002.
    if (_command.GetParameterCount() == 3) {
      record.subobject_id = MakeClassId(_command.GetParameter(3u));
    } else {
      record.subobject_id = MakeClassId(counter_);
      AdvanceCounter();
    }
    records_.push_back(record);
  } else if (CompareNoCase(_word.GetData(), "speed") == 0) {
    path_speed_ = _command.GetFloat(1u);
  }
}

void big_plane_c::OnInitFromParams(const object_init_t* _init) {
  game_object_c::OnInitFromParams(_init);
  // The records are read once and kept, so a plane that comes back from the pool does not add them
  // twice.
  if (records_.empty()) {
    std::snprintf(counter_, sizeof(counter_), "0001");
    const param_set_c* params = GetParamRegistry().GetParams(_init->class_id, _init->params_id);
    LoadParams(params ? params->GetString(MakeClassId("scr ")) : nullptr);
  }
  // A scale of zero or below only loads the parameters; no parts are made and nothing is placed.
  if (_init->scale > 0.0f) {
    // The parts come first, so that the position and orientation set next reach them too.
    CreateParts(_init);
    SetPosition(_init->position);
    SetOrientation(_init->orientation);
    local_space_.SetForward(vector3_c(vector2_c(_init->orientation.heading, _init->orientation.pitch)));
    first_frame_ = true;
  }
}

// Makes one object for each record, adds up energy, shield and bounds, and throws if an id repeats
// or a part could not be made. Parts that already exist are kept, and the call does nothing.
void big_plane_c::CreateParts(const object_init_t* _init) {
  if (!subobjects_.empty()) return;
  start_energy_ = 0.0f;
  start_shield_ = 0.0f;
  bounding_box_c box;
  world_level_c* level = GetWorldLevel();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  parts_in_order_.clear();
  for (size_t i = 0; i < records_.size() && manager; ++i) {
    const subobject_desc_t& record = records_[i];
    game_object_desc_t desc;
    desc.class_id = record.class_id;
    desc.params_id = record.params_id;
    desc.position = _init->position;
    desc.orientation = _init->orientation;
    desc.scale = 1.0f;
    auto* part = dynamic_cast<game_object_c*>(manager->GetGameObject(manager->AddGameObject(desc, 0)));
    if (!part) continue;
    part->SetScriptState(GetScriptState());
    part->SetName(PartName(GetName(), i).c_str());
    if (!subobjects_.emplace(record.subobject_id, part).second) {
      const class_id_text_t id(record.subobject_id);
      char message[64];
      std::snprintf(message, sizeof(message), "Subobj ID: %s not unique!", id.text);
      throw std::runtime_error(message);
    }
    // The size check below lets no skipped record pass, so an index in this list equals the
    // record's index and SetName gives the same names as here.
    parts_in_order_.push_back(part);
    // The parent link makes a building pass its hits on to ApplyDamage of this plane.
    if (record.class_id == k_building_class)
      if (auto* building = dynamic_cast<building_c*>(part)) building->SetParent(i == 0, this);
    start_energy_ += part->GetStartEnergy();
    start_shield_ += part->GetStartShield();
    const bounding_box_c world = part->GetWorldBoundingBox();
    // Union writes its result into the box, so the bounds collected so far are copied first.
    const bounding_box_c collected = box;
    box.Union(collected, world);
  }
  // Catches parts that could not be made, and also a missing manager, with which the loop does not
  // run at all.
  if (subobjects_.size() != records_.size()) throw std::runtime_error("Unexpected error, size mismatch!");
  shield_ = start_shield_;
  energy_ = start_energy_;
  energy_loss_ = 0.0f;
  // A plane whose parts have no shield counts as having lost all of it.
  shield_loss_ = start_shield_ == 0.0f ? 1.0f : 0.0f;
  // The parts give world bounds and the plane keeps its own relative to its position: a minimum x
  // of 90 for a plane at 100 becomes -10.
  if (box.IsValid())
    SetBoundingBox(bounding_box_c(box.GetMin() - _init->position, box.GetMax() - _init->position));
  else
    SetBoundingBox(box);
}

void big_plane_c::FirstFrame() {
  // The side is handed on here and not at creation, so a side set between placement and the first
  // frame still reaches the parts.
  for (auto& entry : subobjects_) entry.second->SetSide(side_);
  first_frame_ = false;
  path_time_ = 0.0f;
  world_level_c* level = GetWorldLevel();
  last_process_time_ = level ? level->GetLevelTime() : 0.0f;
  if (walk_path_) SetPosition(GetPathPosition(0.0f));
}

float big_plane_c::Process(float _time) {
  // A long gap counts as 0.2 s at most, so the plane does not leap along its path after a pause.
  const float dt = std::min(_time - last_process_time_, 0.2f);
  last_process_time_ = _time;
  float duration = 0.0f;
  // Taken before the time moves on, so that the end is reported in the one frame that crosses it.
  // With a length of 100 and a speed of 50 the path takes 2 s: going from 1.95 to 2.05 reports the
  // end, and the next frame finds it already finished.
  bool finished_before = true;
  if (walk_path_) {
    duration = walk_path_->path_length / path_speed_;
    // A path without length ends in its first frame, and only there.
    finished_before = duration > 0.0f ? path_time_ >= duration : end_reported_;
  }
  if (!IsSteeringDisabled()) path_time_ += dt;
  // Comes after the time step because FirstFrame sets the path time back to zero; the first frame
  // thus starts exactly at the beginning of the path.
  if (first_frame_) FirstFrame();
  bool moves = energy_loss_ < 1.0f;
  auto engine = subobjects_.find(k_engine_id);
  if (engine != subobjects_.end() && engine->second->GetEnergyLoss() >= 1.0f) moves = false;
  if (moves && walk_path_ && !IsSteeringDisabled()) {
    // A path without length is finished at once.
    const float f = duration > 0.0f ? std::min(path_time_ / duration, 1.0f) : 1.0f;
    const vector3_c old = GetPosition();
    SetPosition(GetPathPosition(f));
    const vector3_c moved = GetPosition() - old;
    // The velocity takes its direction from the step just made and its size from the path speed. A
    // plane that did not move gets zero, as a zero step has no direction.
    SetVelocity(moved.LengthSquared() > 0.0f ? moved.Normalized() * path_speed_ : vector3_c());
    if (f >= 1.0f && !finished_before) {
      end_reported_ = true;
      // The plane's name is part of the function name: a plane called bp calls OnPathFinishedbp
      // with its object id.
      CallScriptFunction(*this, std::string("OnPathFinished") + GetName().GetData(), {double(GetObjectId())});
    }
  } else {
    SetVelocity(vector3_c());
  }
  return 0.0f;
}

// Buildings call this after taking their own damage, so the sums already include the hit. With
// energy 300 and parts adding up to 260 the plane takes 40. When every part is destroyed it takes
// more than it has left.
void big_plane_c::ApplyDamage(const vector3_c&, float, game_object_c* _attacker, const hit_desc_t&) {
  size_t destroyed = 0;
  float sum = 0.0f;
  for (const auto& entry : subobjects_) {
    if (entry.second->GetEnergyLoss() >= 1.0f) ++destroyed;
    sum += entry.second->GetEnergy();
  }
  if (destroyed == subobjects_.size()) {
    TakeDamage(_attacker, energy_ + 1.0f);
    return;
  }
  float d = energy_ - sum;
  // Keeps the plane alive while a part still stands. With energy 50 and a sum of 0.05 the
  // difference of 49.95 is cut to 49.75, which leaves 0.25.
  if (d + 0.1f > energy_) d -= 0.2f;
  if (d < FLT_EPSILON) d = 0.0f;
  TakeDamage(_attacker, d);
}

void big_plane_c::SetName(const char* _name) {
  game_object_c::SetName(_name);
  // Record order, as at creation, so new and pooled planes name their parts alike.
  for (size_t i = 0; i < parts_in_order_.size(); ++i) parts_in_order_[i]->SetName(PartName(GetName(), i).c_str());
}

void big_plane_c::SetScriptState(lua_State* _state) {
  game_object_c::SetScriptState(_state);
  for (auto& entry : subobjects_) entry.second->SetScriptState(_state);
}

void big_plane_c::OnKill() {
  for (auto& entry : subobjects_)
    if (!entry.second->IsDead()) entry.second->Kill();
  // CreateParts does nothing while the map holds parts, so it must be empty before the next life.
  subobjects_.clear();
  parts_in_order_.clear();
}

void big_plane_c::SetPosition(const vector3_c& _position) {
  game_object_c::SetPosition(_position);
  for (auto& entry : subobjects_) entry.second->SetPosition(_position);
}

void big_plane_c::SetOrientation(const euler_c& _orientation) {
  StoreOrientation(_orientation);
  for (auto& entry : subobjects_) entry.second->SetOrientation(_orientation);
}

// Puts the plane at the start of the path. Mode 1 also turns it to the path's heading, mode 2 to
// its full direction, and other modes keep the orientation. A null path ends the movement, and
// setting a path again lets its end be reported again.
void big_plane_c::SetWalkPath(walk_path_c* _path, uint32_t _mode) {
  walk_path_ = _path;
  path_time_ = 0.0f;
  end_reported_ = false;
  if (!_path) return;
  SetPosition(GetPathPosition(0.0f));
  if (_mode != 1 && _mode != 2) return;
  vector3_c a, b;
  _path->GetPosition(a, 0.0f);
  // The direction is taken from the first thousandth of the path.
  _path->GetPosition(b, 0.001f);
  euler_c orientation(b - a);
  if (_mode == 1) orientation.pitch = orientation.bank = 0.0f;
  SetOrientationWithSubObjects(orientation);
}

void big_plane_c::SetOrientationWithSubObjects(const euler_c& _orientation) {
  StoreOrientation(_orientation);
  // Goes through the buildings' own call, which makes their models again in the new orientation,
  // while SetOrientation only turns what is there.
  for (auto& entry : subobjects_)
    if (auto* building = dynamic_cast<building_c*>(entry.second)) building->SetOrientationWithPhysics(_orientation);
}

void big_plane_c::EnableSubObjectWeapon(uint32_t _class_id, uint32_t _params_id, bool _enable) {
  for (auto& entry : subobjects_)
    if (entry.second->GetClassId() == k_building_class)
      if (auto* building = dynamic_cast<building_c*>(entry.second))
        building->EnableWeapon(_class_id, _params_id, _enable);
}

void big_plane_c::EnableAllSubObjectWeapons(bool _enable) {
  for (auto& entry : subobjects_)
    if (entry.second->GetClassId() == k_building_class)
      if (auto* building = dynamic_cast<building_c*>(entry.second)) building->EnableAllWeapons(_enable);
}

vector3_c big_plane_c::GetPathPosition(float _fraction) const {
  if (!walk_path_) return GetPosition();
  vector3_c p;
  walk_path_->GetPosition(p, _fraction);
  return p;
}

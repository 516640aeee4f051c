// The robot's state machine and frame step: the target scan, the Patrol and Attack updates, events and damage, and
// what the frame shows (parts, wheels, tracks, walking and reload animations, walking sounds).
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/random.h"
#include "level/walk_path.h"
#include "shell/state_game.h"
#include "steering/pathway.h"
#include "units/robot.h"
#include "units/robot_steps.h"
#include "units/weapon.h"
#include "world/collision_object.h"
#include "world/effect_spawner.h"
#include "world/event_scheduler.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/physics_piece.h"
#include "world/script_call.h"
#include "world/sound_emitter.h"
#include "world/world_level.h"
#include "z3k/aggregate.h"
#include "z3k/map.h"
#include "z3k/material.h"
#include "z3k/null_object.h"

namespace {

using robot_steps::FrameTime;
using robot_steps::IsZero;

// Process returns early for a robot beyond its processing distance, so the first step after it
// comes back could span a long gap; StepStateMachine cuts it to this length.
constexpr float k_max_state_step = 0.2f;
constexpr float k_hold_fire_length = 1.0f;
constexpr float k_two_pi = 6.28318530717958647692f;
constexpr float k_pi = 3.14159265358979323846f;
constexpr class_id_t k_building_id = MakeClassId("buil");

// Cycles of zero, negative or broken length would never wrap: such an animation stands still.
float WrapPhase(float _phase, float _cycle) {
  if (!(_cycle > 0.0f) || !std::isfinite(_cycle) || !std::isfinite(_phase)) return _phase;
  // A phase of 2.3 in a cycle of 1.0 becomes 0.3, so an overshoot of more than one cycle still
  // lands inside it.
  return _phase >= _cycle ? std::fmod(_phase, _cycle) : _phase;
}

null_object_c* Planet() {
  auto* level = dynamic_cast<state_game_c*>(GetWorldLevel());
  return level ? level->planet : nullptr;
}

// Draws the animation of _object at _phase and advances the phase by a frame, wrapped to the cycle.
void PlayCycle(null_object_c* _object, float _time, float& _phase, float _cycle) {
  // The offset is the moment the animation would have started to stand at _phase now: at time 12.0
  // a phase of 0.5 gives 11.5.
  _object->SetTimeOffset(_time - _phase);
  _phase = WrapPhase(_phase + FrameTime(), _cycle);
}

}  // namespace

// The state number is the row index, so the rows must stay in the order of the k_robot state
// constants. Each row holds enter, leave and update, and null means nothing to do. Entering the
// first state drops the target; the third has no handlers at all.
const robot_state_handler_t robot_c::k_state_handlers[4] = {
    {&robot_c::ClearTarget, nullptr, &robot_c::PatrolUpdate},
    {nullptr, nullptr, &robot_c::AttackUpdate},
    {nullptr, nullptr, nullptr},
    {&robot_c::AgonyEnter, nullptr, nullptr},
};

// Enters _state directly, without running the old state's leave handler and dropping any pending
// request. The index is not checked here, so it must lie inside the handler table.
void robot_state_machine_t::Start(int32_t _state) {
  pending = -1;
  current = _state;
  if (handlers && owner && handlers[current].enter) (owner->*handlers[current].enter)();
}

void robot_state_machine_t::Update(float _step) {
  // Requests are taken up here, before the update. One made inside an update handler therefore
  // waits for the next call, and the handler can finish in its own state.
  if (pending != -1) Switch();
  if (handlers && owner && current >= 0 && current < count && handlers[current].update)
    (owner->*handlers[current].update)(_step);
}

void robot_state_machine_t::Switch() {
  const int32_t next = pending;
  // Cleared before the handlers run, so a request that a leave or enter handler puts into pending
  // survives for the next Update.
  pending = -1;
  // Asking for the current state does not leave and enter it again, and a number outside the table
  // is dropped.
  if (next == current || next < 0 || next >= count) return;
  if (handlers && owner && handlers[current].leave) (owner->*handlers[current].leave)();
  current = next;
  if (handlers && owner && handlers[current].enter) (owner->*handlers[current].enter)();
}

// Settles visibility first, then leaves early for a robot that is far away or hidden. After that
// the order matters: the state machine moves the robot, the models take over its position, and
// only then do the wheels, animations and tracks read how far it went.
float robot_c::Process(float _time) {
  game_object_c::Process(_time);
  BindWeaponOwners();
  world_level_c* level = GetWorldLevel();
  const bool shown = IsInProcessingRange() && visible_;
  if (model_) model_->SetVisible(shown, model_state_ == 0);
  if (null_object_c* ragdoll = ragdoll_.GetVisualObject()) ragdoll->SetVisible(shown, false);
  if (collision_display_) collision_display_->SetVisible(shown, false);
  // The alternative models start each frame hidden; AnimateParts shows the one it needs again and
  // hides the main model in its place.
  for (null_object_c* part : {run_object_, reload_object_, walk_objects_[0], walk_objects_[1], walk_objects_[2]})
    if (part) part->SetVisible(false, false);
  game_object_c* player = level ? level->GetPlayerObject() : nullptr;
  const float reach = GetProcessingDistance();
  // A negative processing distance means no limit. Beyond a real one only the gun is turned to the
  // player, and the state machine, sounds and animations stand still.
  if (reach >= 0.0f && player && (player->GetPosition() - GetPosition()).Length() >= reach) {
    FacePlayer();
    return 0.0f;
  }
  if (!visible_) return 0.0f;
  // Taken before the state machine moves the robot, because AnimateParts derives the speed of this
  // frame from the difference.
  frame_start_position_ = GetPosition();
  UpdateSoundLayers();
  // Without a pathway the home is taken anew each frame, so the distance check in AttackUpdate
  // then measures only this frame's movement; with a pathway the home stays put and limits the
  // chase.
  if (!pathway_) home_point_ = GetPosition();
  UpdateCountdown(_time);
  if (state_machine_.running) StepStateMachine(_time);
  if (IsAlive()) {
    for (null_object_c* part : {run_object_, reload_object_, walk_objects_[0], walk_objects_[1], walk_objects_[2]})
      if (part) {
        part->SetPosition(GetPosition());
        part->SetRotation(GetOrientation());
      }
    if (model_) {
      model_->SetPosition(GetPosition());
      model_->SetRotation(GetOrientation());
      model_->SetEntityFlag(k_entity_quaternion, false);
    }
    if (game_object_c* target = GetTarget()) AimRotationObjects(target->GetPosition());
  }
  if (max_speed_ != 0.0f && model_) {
    // UpdateWheels reads the model's matrix and compares it with the previous position and
    // heading, so the model is updated before it and the two previous values are stored after it.
    model_->Update();
    UpdateWheels();
    previous_position_ = GetPosition();
    previous_model_heading_ = model_->GetRotation().heading;
  }
  if (main_weapon_ && !main_weapon_->GetSlots().empty())
    if (null_object_c* node = main_weapon_->GetActiveSlot().GetNode()) MarkWithDebugArrow(node);
  AnimateParts(_time);
  ragdoll_.Update();
  // destruction_state_ is -1 for an intact robot, 0 while the delay runs and 1 afterwards. It is
  // set to 1 before OnDestroyed is called, so this branch does not run again next frame.
  if (destruction_state_ == 0 && _time - destruction_time_ >= destruction_delay_) {
    destruction_state_ = 1;
    OnDestroyed();
  }
  for (rotor_anim_t& rotor : rotor_anims_) rotor.Update();
  for (physics_piece_t* piece : debris_pieces_) piece->Update();
  UpdateTracks(_time);
  return 0.0f;
}

// energy_loss_ counts upwards: 0.3 leaves the robot alive, 1.0 means all energy is gone. A robot
// waiting out its destruction delay is no longer alive either.
bool robot_c::IsAlive() const { return energy_loss_ < 1.0f && destruction_state_ == -1; }

void robot_c::ClearTarget() { target_.Reset(); }

// Only the step is capped; last_update_time_ takes the real time, so a long gap is dropped and not
// caught up later. The hold on firing is lifted before the handlers run, so the weapons can fire
// in that same step.
void robot_c::StepStateMachine(float _time) {
  const float step = std::min(_time - last_update_time_, k_max_state_step);
  last_update_time_ = _time;
  if (_time - hold_fire_time_ > k_hold_fire_length) hold_fire_ = false;
  ProbeGround();
  state_machine_.Update(step);
}

// Moves the robot along its walk path and returns true when the path, not the steering, decides
// the position. False means no path or no energy left, and the caller goes on with its own
// movement. The path parameter is distance over length: start 10 plus 30 travelled on a path of 80
// gives 0.5.
bool robot_c::RideWalkPathStep(bool _loop) {
  if (!walk_path_ || energy_loss_ >= 1.0f) return false;
  const float length = walk_path_->path_length;
  // A path without length has nothing to travel: the robot is past its end at once.
  float t =
      length > 0.0f ? (path_start_distance_ + travelled_distance_) / length : std::numeric_limits<float>::infinity();
  if (t > 1.0f) {
    // path_finished_ latches the end: a looping robot passes here on later rounds without calling
    // the script or dropping its target again.
    if (!path_finished_) {
      if (clear_target_) {
        ClearTarget();
        RequestState(k_robot_patrol);
      }
      path_finished_ = true;
      if (GetScriptState())
        CallScript(*this, std::string("OnPathFinished") + GetName().GetData(), {double(GetObjectId())});
    }
    // Only Patrol passes _loop as true. In Attack the robot waits at the end of the path, and a
    // looping one starts its next round once it is back in Patrol.
    if (_loop && loop_) {
      travelled_distance_ = 0.0f;
      t = 0.0f;
    } else {
      t = 1.0f;
    }
  }
  RideWalkPath(walk_path_, t);
  travelled_distance_ += FrameTime() * current_max_speed_ * speed_factor_;
  return true;
}

// Picks one way to move, in this order: the walk path, standing still, running to a point, then
// steering along the pathway. Each earlier choice returns, so the forces at the end never mix with
// them.
void robot_c::PatrolUpdate(float _step) {
  if (RideWalkPathStep(true)) return;
  if (!pathway_ && !run_to_point_on_) {
    vector3_c standing = GetPosition();
    if (!steering_off_) standing.y = ground_height_;
    SetPosition(standing);
    SetVelocity(vector3_c());
    AimTurret();
    return;
  }
  // Beyond this line pathway_ is set: the branch above returned when there was neither a pathway
  // nor a point to run to, and this one returns when there is only the point. The dereference
  // further down relies on it.
  if (run_to_point_on_ && (!RunToPoint(_step) || !pathway_)) return;
  if (max_speed_ == 0.0f) {
    AimTurret();
    return;
  }
  const bool avoid = Random() > 0.01f;
  vector3_c term;
  // Avoidance takes over only when the mean distance from the path exceeds 20. A zero result, or a
  // draw of 0.01 or less, falls through to following the path, so the robot does not end up
  // without a steering term from this choice.
  if (avoid && MeanPathOffset() > 20.0f) term = SteerToAvoidObstacles(1.55f) * current_max_force_;
  if (IsZero(term)) term = SteerToFollowPath(1.0f, 2.0f, *pathway_);
  ApplySteeringForce(local_space_.forward + term, _step);
  AimTurret();
}

// Fights the target while it is in range, drawn and has energy left, and otherwise hands back to
// Patrol. Movement is chosen as in PatrolUpdate, but a robot with steering off still aims and
// fires from where it stands.
void robot_c::AttackUpdate(float _step) {
  game_object_c* target = GetTarget();
  // A missing target counts as very far away, so the distance is defined before the test below
  // looks at the pointer.
  const float distance = target ? (target->GetPosition() - GetPosition()).Length() : 1000000.0f;
  if (scanning_radius_ < distance || !target || target->GetEnergyLoss() >= 1.0f || !target->IsDrawn()) {
    ClearTarget();
    RequestState(k_robot_patrol);
    return;
  }
  if (RideWalkPathStep(false)) {
    AimTurret();
    FireWeapons();
    return;
  }
  if (run_to_point_on_ && (!RunToPoint(_step) || !pathway_)) return;
  if ((home_point_ - GetPosition()).LengthSquared() > attack_area_radius_ * attack_area_radius_) {
    ClearTarget();
    // ScanForTargets requests no attack before this time, which gives the robot a chance to go
    // home. Leaving the area at 50.0 blocks the next attack until somewhere between 53.0 and
    // 53.45.
    attack_hold_time_ = last_update_time_ + 3.0f + RandomRange(0.0f, 0.45f);
    RequestState(k_robot_patrol);
    return;
  }
  if (!steering_off_) {
    // The neighbours are resolved from references now, since an object found by the last scan may
    // have gone in the meantime. The terms below are tried in order, obstacles, neighbours, then
    // path or target, and the first that is not zero is used alone.
    LiveCandidates();
    vector3_c term;
    if (Random() > 0.01f) term = SteerToAvoidObstacles(1.55f) * current_max_force_;
    if (IsZero(term) && Random() > 0.01f) term = SteerToAvoidNeighbours(2.6f, live_candidates_) * current_max_force_;
    if (IsZero(term))
      term = pathway_in_attack_ && pathway_ ? SteerToFollowPath(1.0f, 2.0f, *pathway_)
                                            : SteerForSeek(target->GetPosition());
    const vector3_c normal = local_space_.ToLocalDirection(ground_normal_);
    // The brake works only above 15% of the current top speed, so a slope slows the robot but does
    // not hold it: with a top speed of 20 it ends at 3.
    if (normal.z < -0.25f && speed_ > 0.15f * current_max_speed_) Brake(0.75f, _step);
    if (current_max_speed_ > 0.01f) ApplySteeringForce(term, _step);
  }
  AimTurret();
  FireWeapons();
}

void robot_c::FireWeapons() {
  if (hold_fire_ || IsSteeringDisabled()) return;
  // A weapon may end the robot's list while it fires (its owner killed): walk a copy.
  const std::vector<weapon_c*> weapons = weapons_;
  for (size_t i = 0; i < weapons.size(); ++i) FireWeapon(weapons[i], int32_t(i), last_update_time_);
}

// With no offsets recorded the mean is 0, which keeps PatrolUpdate below its threshold for
// avoidance.
float robot_c::MeanPathOffset() const {
  float sum = 0.0f;
  for (float offset : recent_path_offsets_) sum += offset;
  return recent_path_offsets_.empty() ? 0.0f : sum / float(recent_path_offsets_.size());
}

void robot_c::LiveCandidates() {
  live_candidates_.clear();
  for (const object_ref_t& candidate : candidate_refs_)
    if (game_object_c* object = candidate.Get()) live_candidates_.push_back(object);
}

void robot_c::ScheduleEvent(float _delay, float _value) {
  world_level_c* level = GetWorldLevel();
  if (event_scheduler_c* scheduler = level ? level->GetScheduler() : nullptr) scheduler->Schedule(this, _delay, _value);
}

// Timer events carry the job in their value, 0 for the target scan and 1 for the ground probe.
// Each job schedules its own successor, so a chain runs on only once its first event was sent and
// stops if ScheduleEvent finds no scheduler. The random delays, 0.1 to 0.2 for a scan, spread the
// work of many robots over different frames.
void robot_c::OnEvent(const event_t& _event) {
  if (_event.code == event_scheduler_c::k_code_timer) {
    if (_event.value == 0.0f) {
      ScanForTargets();
      ScheduleEvent(0.1f + RandomRange(0.0f, 0.1f), 0.0f);
    } else if (_event.value == 1.0f) {
      ProbeGround();
      ScheduleEvent(RandomRange(0.0f, 0.1f), 1.0f);
    }
  } else if (_event.code == 6) {
    // StepStateMachine lifts the hold after k_hold_fire_length; another such event before that
    // starts the time again.
    hold_fire_ = true;
    hold_fire_time_ = last_update_time_;
  }
}

// Collects the objects around the robot, rebuilds the obstacle list from them and then chooses a
// target afresh. The old target is dropped before the choice, so a scan that finds nobody leaves
// AttackUpdate without one and sends the robot back to Patrol. The lists gathered here are also
// used between scans.
void robot_c::ScanForTargets() {
  if (state_machine_.current == k_robot_agony || energy_loss_ >= 1.0f) return;
  world_level_c* level = GetWorldLevel();
  game_object_c* player = level ? level->GetPlayerObject() : nullptr;
  const float reach = GetProcessingDistance();
  if (reach >= 0.0f && player && (player->GetPosition() - GetPosition()).Length() >= reach) return;
  const float r = scanning_radius_;
  // The box is flat below and tall above: with a radius of 100 it reaches from 30 under the robot
  // to 195 over it.
  candidates_.clear();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  if (manager && manager->GetOctree())
    manager->GetOctree()->Query(
        bounding_box_c(GetPosition() - vector3_c(r, 30.0f, r), GetPosition() + vector3_c(r, 1.95f * r, r)), candidates_,
        nullptr);
  candidate_refs_.clear();
  for (game_object_c* candidate : candidates_) candidate_refs_.emplace_back(candidate);
  obstacles_.clear();
  const float area = attack_area_radius_ * attack_area_radius_;
  for (game_object_c* candidate : candidates_) {
    if (candidate->GetClassId() != k_building_id) continue;
    const vector3_c size = candidate->GetBoundingBox()->GetSize();
    if (size.y < 15.0f || (candidate->GetPosition() - GetPosition()).LengthSquared() > area) continue;
    // The obstacle is placed half a height below the building's position, with a radius from its
    // larger ground side: 40 by 20 gives 14.8.
    obstacles_.push_back(
        {candidate->GetPosition() - vector3_c(0.0f, 0.5f * size.y, 0.0f), 0.37f * std::max(size.x, size.z)});
  }
  const int32_t state = state_machine_.current;
  if (state != k_robot_patrol && state != k_robot_attack) return;
  ClearTarget();
  if (!main_weapon_ || main_weapon_->GetSlots().empty()) return;
  // Sight starts at the view point part if there is one, else at the model's centre, else at the
  // robot's position. The ranking by distance below uses the active weapon node instead, so the
  // two origins can differ.
  vector3_c eye = GetPosition();
  if (model_) eye += model_->GetBoundingBox().GetCenter();
  if (view_point_part_) eye = view_point_part_->GetMatrix().GetTranslation();
  const null_object_c* node = main_weapon_->GetActiveSlot().GetNode();
  const vector3_c from = node ? node->GetMatrix().GetTranslation() : GetPosition();
  // The nearest enemy in sight, the later of equally near ones: by distance, then later first, the first unblocked.
  scan_order_.clear();
  for (size_t i = 0; i < candidates_.size(); ++i) {
    game_object_c* candidate = candidates_[i];
    if (candidate == this || candidate->IsDead() || !IsEnemy(candidate) || !candidate->IsDrawn()) continue;
    const float squared = (candidate->GetPosition() - from).LengthSquared();
    // The query box has corners outside the radius: at a radius of 100, an object 90 away on both
    // ground axes is about 127 off and is left out.
    if (squared <= r * r) scan_order_.emplace_back(squared, i);
  }
  std::sort(scan_order_.begin(), scan_order_.end(), [](const auto& _a, const auto& _b) {
    return _a.first < _b.first || (_a.first == _b.first && _a.second > _b.second);
  });
  // Living objects that are not enemies block the view; enemies do not hide each other. The robot
  // itself is left out because the ray starts at it.
  blockers_.clear();
  if (!scan_order_.empty())
    for (game_object_c* other : candidates_)
      if (other != this && !IsEnemy(other) && !other->IsDead())
        if (null_object_c* model = other->GetModel()) blockers_.push_back(model);
  game_object_c* found = nullptr;
  null_object_c* planet = Planet();
  for (const auto& entry : scan_order_) {
    game_object_c* candidate = candidates_[entry.second];
    vector3_c aim = candidate->GetPosition();
    if (null_object_c* model = candidate->GetModel()) aim += model->GetBoundingBox().GetCenter();
    if (IsSightBlocked(eye, aim, planet)) continue;
    found = candidate;
    break;
  }
  if (!found) return;
  target_ = object_ref_t(found);
  // The target is kept even while the hold lasts, so the turret follows it in Patrol; only the
  // change to Attack waits.
  if (last_update_time_ >= attack_hold_time_ && state != k_robot_attack) {
    attack_hold_time_ = 0.0f;
    RequestState(k_robot_attack);
  }
}

// Tests the line against the ground and then against blockers_, which the caller must have filled
// for this scan. The ray itself is unlimited, so a hit counts only up to the aimed point and
// things behind it do not block. An eye and aim at the same point count as open sight.
bool robot_c::IsSightBlocked(const vector3_c& _eye, const vector3_c& _aim, null_object_c* _ground) {
  const vector3_c line = _aim - _eye;
  const float length = line.Length();
  if (!(length > 0.0f)) return false;
  const ray_t ray(_eye, line / length);
  hit_t hit;
  if (_ground && _ground->RayTest(hit, ray, false, true, std::numeric_limits<float>::max()) && hit.distance <= length)
    return true;
  for (null_object_c* model : blockers_)
    if (model->RayTest(hit, ray, false, true, std::numeric_limits<float>::max()) && hit.distance <= length) return true;
  return false;
}

void robot_c::ApplyDamage(const vector3_c&, float _damage, game_object_c* _attacker, const hit_desc_t&) {
  if (energy_loss_ >= 1.0f || destruction_state_ != -1) return;
  // Without an attacker (scripts, collisions) the whole amount counts.
  const float amount = _attacker && !IsEnemy(_attacker) ? 0.05f * _damage : _damage;
  TakeDamage(_attacker, amount);
  if (_attacker) hit_direction_ = (GetPosition() - _attacker->GetPosition()).Normalized();
  // The check at the top let only state -1 through, so a 0 here means that this very hit began the
  // destruction.
  if (destruction_state_ == 0) RequestState(k_robot_dying);
}

void robot_c::UpdateSoundLayers() {
  for (size_t i = 0; i < sound_layers_.size(); ++i) {
    if (sound_layer_kinds_[i] != k_layer_speed) continue;
    sound_emitter_c* layer = sound_layers_[i];
    layer->gain_offset = 0.0f;
    layer->SetPosition(GetPosition());
    layer->SetRotation(vector3_c(GetOrientation().heading, GetOrientation().pitch, GetOrientation().bank));
    layer->SetVelocity(velocity_);
    layer->Update(1.0f);
  }
}

void robot_c::UpdateWheels() {
  // A radius that is not above 0 would spin the wheels without end.
  if (wheel_radius_ > 0.0f && std::isfinite(wheel_radius_)) {
    const float d = (previous_position_ - model_->GetMatrix().GetTranslation()).Length();
    const float turn = d / (k_two_pi * wheel_radius_) * k_pi;
    for (null_object_c* wheel : vertical_wheels_) {
      euler_c angles = wheel->GetRotation();
      angles.pitch += turn;
      if (angles.pitch >= k_two_pi) angles.pitch = std::fmod(angles.pitch, k_two_pi);
      wheel->SetRotation(angles);
    }
  }
  const float frame = FrameTime();
  // A frame without length would divide by zero below.
  if (!(frame > 0.0f)) return;
  // The steered wheels show half the turning rate and do not add it up: a turn of 0.02 in a frame
  // of 0.05 gives a heading of 0.2.
  const float heading = 0.5f * (model_->GetRotation().heading - previous_model_heading_) / frame;
  for (null_object_c* wheel : horizontal_wheels_) {
    euler_c angles = wheel->GetRotation();
    angles.heading = heading;
    wheel->SetRotation(angles);
  }
}

// Shows at most one alternative model, and the first that fits wins: walking, then running, then
// reloading. If none fits, the main model stays as Process left it.
void robot_c::AnimateParts(float _time) {
  const float frame = FrameTime();
  if (IsAlive() && free_walk_ && walk_model_index_ != -1 && model_) {
    const int i = walk_model_index_;
    if (walk_speeds_[i] > 0.0f) FreeWalk(_time, walk_speeds_[i]);
    model_->SetVisible(false, false);
    if (null_object_c* walk = walk_objects_[i]) {
      walk->SetVisible(true, false);
      PlayCycle(walk, _time, walk_phases_[i], walk_cycle_lengths_[i]);
    }
    if (energy_loss_ < 1.0f && next_ambient_time_ < _time) {
      next_ambient_time_ = _time + RandomRange(25.0f, 35.0f);
      // ambient_index_ runs from 1 to 4 and back to 1, hence the -1 for the array.
      PlayAt(ambient_sounds_[ambient_index_ - 1]);
      ambient_index_ = ambient_index_ >= 4 ? 1 : ambient_index_ + 1;
    }
    return;
  }
  // Running is judged by the distance really covered in this frame, not by speed_: 0.01 in a frame
  // of 0.02 is 0.5 and shows the run model.
  if (run_object_ && frame > 0.0f && (GetPosition() - frame_start_position_).Length() / frame >= 0.05f) {
    if (model_) model_->SetVisible(false, false);
    run_object_->SetVisible(true, true);
    PlayCycle(run_object_, _time, run_phase_, run_cycle_length_);
    return;
  }
  // This animation plays once. Its phase is not wrapped, and after reload_length_ the main model
  // stays visible until FireWeapon sets the phase back to 0.
  if (!weapons_.empty() && reload_object_ && weapons_.front()->GetState() == weapon_c::k_reloading &&
      reload_phase_ < reload_length_) {
    if (model_) model_->SetVisible(false, false);
    // The reload model has a part of the same name, which takes over the rotation so that the
    // turret does not jump when the models change.
    if (horizontal_object_)
      if (auto* reload = dynamic_cast<aggregate_c*>(reload_object_))
        if (null_object_c* twin = FindPartByName(reload, horizontal_object_->GetName()))
          twin->SetRotation(horizontal_object_->GetRotation());
    reload_object_->SetVisible(true, true);
    reload_object_->SetTimeOffset(_time - reload_phase_);
    reload_phase_ += frame;
  }
}

void robot_c::PlayAt(const sound_params_c& _sounds) {
  world_level_c* level = GetWorldLevel();
  effect_spawner_c* spawner = level ? level->GetEffectSpawner() : nullptr;
  const sound_desc_t* record = _sounds.Find(nullptr);
  if (spawner && record) spawner->PlaySound(*record, GetPosition(), vector3_c());
}

void robot_c::UpdateTracks(float _time) {
  if (!left_track_ || !right_track_) return;
  float kl = 1.0f, kr = 1.0f;
  // In a turn one track scrolls faster, the left for a positive turn_side_: a cosine of 0.95 gives
  // it a factor of 1.5 while the other keeps 1.
  if (turn_cosine_ < 0.999f) (turn_side_ > 0.0f ? kl : kr) = (1.0f - turn_cosine_) * 10.0f + 1.0f;
  // A robot that cannot move has tracks that stand still.
  const float rate = max_speed_ != 0.0f ? speed_ / max_speed_ * track_scroll_factor_ * _time : 0.0f;
  const auto scroll = [rate](float _k, material_c* _material) {
    const float x = rate * _k;
    matrix4x3_c transform;
    transform.SetIdentity();
    // Keeps only the fraction, so the offset stays small however long the level runs; floor also
    // puts negative values in range, -0.25 becoming 0.75.
    transform.m[2][1] = std::isfinite(x) ? x - std::floor(x) : 0.0f;
    transform.m[3][0] = transform.m[3][1] = transform.m[3][2] = 0.0f;
    if (map_c* map = _material->GetColorMap(0)) map->SetTransform(&transform);
  };
  scroll(kl, left_track_);
  scroll(kr, right_track_);
}

void robot_c::MarkWithDebugArrow(entity_c* _entity) {
  // Only a debug view draws the arrows; each node once, so the list cannot grow without end.
  auto* level = dynamic_cast<state_game_c*>(GetWorldLevel());
  auto* node = dynamic_cast<null_object_c*>(_entity);
  if (!level || !level->ai_debug || !node) return;
  std::vector<null_object_c*>& items = level->debug_items;
  if (std::find(items.begin(), items.end(), node) == items.end()) items.push_back(node);
}

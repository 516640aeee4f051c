/*
 * Steers and moves one AI aircraft from a deque of commands whose back entry is the current one.
 * Update turns that command into a wanted steering force, lets ComputeAvoidance replace it when
 * something is in the way, and hands the result to Fly, which smooths it and writes position,
 * attitude and velocity back to the aircraft. The probe forces are kept between calls:
 * UpdateSceneProbe and UpdateObjectProbe fill them, and ComputeAvoidance only reads them.
 * BuildProbeRays has to run before either probe, because with an empty ray list both find nothing.
 * Once a finished command leaves the deque empty, the aircraft is sent an event asking for orders.
 */
#include "aircraft/flight_tracker.h"

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>

#include "aircraft/plane_ai2.h"
#include "core/matrix.h"
#include "core/random.h"
#include "core/vector_functions.h"
#include "shell/state_game.h"
#include "world/class_id.h"
#include "world/collision_model.h"
#include "world/collision_object.h"
#include "world/event_scheduler.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/world_systems.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/null_object.h"
#include "z3k/scene.h"

namespace {

constexpr float k_zero = 1.1920929e-07f;
constexpr class_id_t k_ai_class = MakeClassId("aipl");
constexpr class_id_t k_user_class = MakeClassId("usrp");
constexpr uint32_t k_green = 0xff00ff00u;

// A zero vector means "nothing to avoid" between the avoidance methods, so this test decides
// whether the next source is asked and whether the command's own steering is flown.
bool IsZero(const vector3_c& _v) {
  return std::fabs(_v.x) < k_zero && std::fabs(_v.y) < k_zero && std::fabs(_v.z) < k_zero;
}

// Splits the work between two methods: AvoidAircraft looks only at objects that pass this test,
// and ProbeObjects skips them.
bool IsAircraft(const game_object_c* _object) {
  return _object->GetClassId() == k_ai_class || _object->GetClassId() == k_user_class;
}

state_game_c* Level() { return g_current_level; }

// The box of the object manager's octree; false before there is one.
bool GameArea(bounding_box_c* _area) {
  world_level_c* level = GetWorldLevel();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  octree_c* octree = manager ? manager->GetOctree() : nullptr;
  if (!octree) {
    // Static, so the message appears once for the whole program and not once per tracker or per
    // frame.
    static bool logged = false;
    if (!logged) std::fputs("flight_tracker_c: no game area yet, points are not clamped\n", stderr);
    logged = true;
    return false;
  }
  *_area = octree->GetNodeBox(octree->GetRoot());
  return true;
}

null_object_c* Planet() { return Level() ? Level()->planet : nullptr; }

vector3_c Rows(const euler_c& _orientation, const vector3_c& _v) { return _v * matrix3x3_c(_orientation); }

// The newest entries are at the back. With 60 entries and a count of 30 the loop runs from 30 to
// 59; the min keeps the start from wrapping below zero when the history is shorter than the count.
int32_t SumNewest(const std::deque<int32_t>& _history, size_t _count) {
  int32_t sum = 0;
  for (size_t i = _history.size() - std::min(_count, _history.size()); i < _history.size(); ++i) sum += _history[i];
  return sum;
}

}  // namespace

// The aircraft is borrowed and used without a null test, so it must exist for as long as the
// tracker is used. The history starts with its full 60 zeros because StepTrace pops one entry
// before it pushes one.
flight_tracker_c::flight_tracker_c(game_object_plane_ai2_c* _aircraft)
    : aircraft_(_aircraft), avoidance_history_(k_history_length, 0) {}

void flight_tracker_c::Reset() {
  steering_ = trace_offset_ = vector3_c(0.0f, 0.0f, 0.0f);
  last_update_time_ = wander_side_ = wander_up_ = 0.0f;
  commands_.clear();
  min_altitude_ = 50.0f;
  maneuver_factor_ = 0.2f;
  maneuver_exponent_ = 6.0f;
  bank_factor_ = 0.05f;
  bank_rate_ = 0.5f;
  avoidance_history_.assign(k_history_length, 0);
  nearest_obstacle_.Reset();
  scene_probe_force_ = object_probe_force_ = held_force_ = vector3_c(0.0f, 0.0f, 0.0f);
  // Far enough in the past that a level clock starting at 0 is already beyond the hold time, so
  // the first ComputeAvoidance decides afresh instead of returning the zero force.
  held_since_ = -1000.0f;
  held_evasive_ = false;
  debug_text_ = string_c();
}

// This clock stamps commands and times the avoidance hold. The step length in Update comes from
// its own argument instead.
float flight_tracker_c::LevelTime() const {
  world_level_c* level = GetWorldLevel();
  return level ? level->GetLevelTime() : 0.0f;
}

// ---- commands

void flight_tracker_c::GoToPoint(const vector3_c& _point, int32_t _mode, int32_t, float _radius) {
  flight_command_t command;
  command.type = flight_command_t::k_go_to_point;
  // Clamped when the command is made, so arrival is later measured against a point the aircraft is
  // allowed to reach.
  command.point = ClampPointToArea(_point);
  command.value = _radius;
  AddCommand(command, _mode);
}

void flight_tracker_c::Trace(game_object_c* _target, int32_t _mode) {
  // A target with no energy left is refused and the deque stays as it was; the current command
  // simply goes on.
  if (!_target || _target->GetEnergyLoss() >= 1.0f) return;
  flight_command_t command;
  command.type = flight_command_t::k_trace;
  command.object = object_ref_t(_target);
  AddCommand(command, _mode);
  // Evasions counted during an earlier chase must not set off the climb in StepTrace for this one.
  // The command's value stays 0, which is the approach phase.
  avoidance_history_.assign(k_history_length, 0);
  trace_offset_ = RandomTraceOffset();
}

void flight_tracker_c::Escape(game_object_c* _target, int32_t _mode, float _distance) {
  if (!_target || _target->GetEnergyLoss() >= 1.0f) return;
  flight_command_t command;
  command.type = flight_command_t::k_escape;
  command.object = object_ref_t(_target);
  command.value = _distance;
  AddCommand(command, _mode);
}

void flight_tracker_c::Patrol(const vector3_c& _centre, int32_t _mode, float _radius) {
  flight_command_t command;
  command.type = flight_command_t::k_patrol;
  command.point = ClampPointToArea(_centre);
  command.value = _radius;
  AddCommand(command, _mode);
}

// The object is not tested here. IsCommandDone ends the command when the reference yields nothing
// or the object is destroyed.
void flight_tracker_c::Guard(game_object_c* _object, int32_t _mode, float _radius) {
  flight_command_t command;
  command.type = flight_command_t::k_guard;
  command.object = object_ref_t(_object);
  command.value = _radius;
  AddCommand(command, _mode);
}

void flight_tracker_c::Bomb(game_object_c* _target, int32_t _mode) {
  if (!_target || _target->GetEnergyLoss() >= 1.0f) return;
  flight_command_t command;
  command.type = flight_command_t::k_bomb;
  command.object = object_ref_t(_target);
  AddCommand(command, _mode);
}

// With A waiting and B current, the deque is [A, B]. Pushing C gives [A, B, C], appending gives
// [C, A, B] so C runs last, and replacing gives [A, C]. Replacing on an empty deque just adds. The
// returned pointer survives later additions at either end but not the removal of its own entry.
flight_command_t* flight_tracker_c::AddCommand(const flight_command_t& _command, int32_t _mode) {
  flight_command_t command = _command;
  command.time = LevelTime();
  if (_mode == k_append) {
    commands_.push_front(command);
    return &commands_.front();
  }
  if (_mode == k_replace && !commands_.empty()) commands_.pop_back();
  commands_.push_back(command);
  return &commands_.back();
}

flight_command_t& flight_tracker_c::GetCurrentCommand() {
  if (commands_.empty()) commands_.emplace_back();
  return commands_.back();
}

// The event goes out only when nothing is left, and after the removal, so orders added in response
// land on an empty deque. A reference to the removed command must not be used after this call.
void flight_tracker_c::PopCommand() {
  if (!commands_.empty()) commands_.pop_back();
  if (!commands_.empty()) return;
  event_t event;
  event.code = game_object_plane_ai2_c::k_need_some_orders;
  aircraft_->OnEvent(event);
}

bool flight_tracker_c::IsCommandDone() {
  flight_command_t& command = GetCurrentCommand();
  game_object_c* object = command.object.Get();
  switch (command.type) {
    case flight_command_t::k_none:
      // An idle entry counts as done at once, so Update removes it and asks for orders again on
      // each step until a command arrives.
      return true;
    case flight_command_t::k_go_to_point: {
      const float d2 = (aircraft_->GetPosition() - command.point).LengthSquared();
      if (d2 < command.value * command.value) return true;
      const float now = LevelTime();
      // The limit is 100 units squared. Outside it the stamp is renewed, so the ten seconds below
      // count only time spent near the point. An aircraft that comes within 100 units at 40 s and
      // keeps circling without reaching the radius gives up once the clock passes 50 s.
      if (d2 >= 10000.0f) {
        command.time = now;
        return false;
      }
      return command.time + 10.0f < now;
    }
    case flight_command_t::k_trace:
    case flight_command_t::k_guard:
    case flight_command_t::k_bomb:
      return !object || object->IsDestroyed();
    case flight_command_t::k_escape:
      return !object || object->IsDestroyed() ||
             (object->GetPosition() - aircraft_->GetPosition()).LengthSquared() > command.value * command.value;
    // A patrol ends up here: it has no end of its own and lasts until it is replaced, popped or
    // cleared.
    default:
      return false;
  }
}

// ---- the frame

void flight_tracker_c::Update(float _time) {
  // The cap turns a long pause into one short step: a jump of 1 s moves the aircraft by 0.2 s
  // only, so it cannot leap through an obstacle or the ground.
  const float dt = std::min(_time - last_update_time_, k_max_dt);
  // Stored before the early return, so time lost to the cap or to a skipped step is not made up
  // later.
  last_update_time_ = _time;
  if (!(dt > 0.0001f)) return;
  // Puts the spheres back into the pool and hides them. ProbeObjects takes them again, so a sphere
  // shows only until the next step.
  for (size_t i = 0; i < debug_spheres_.size(); ++i) {
    debug_spheres_[i]->SetVisible(false, false);
    sphere_in_use_[i] = 0;
  }
  debug_text_ = string_c();
  flight_command_t& command = GetCurrentCommand();
  switch (command.type) {
    case flight_command_t::k_go_to_point:
      FlyAvoiding(Seek(command.point), dt);
      break;
    case flight_command_t::k_trace:
      StepTrace(command, dt);
      break;
    case flight_command_t::k_escape: {
      game_object_c* object = command.object.Get();
      // Without an object the force is zero, yet the aircraft still flies on this step;
      // IsCommandDone then drops the command below.
      FlyAvoiding(object ? Flee(object->GetPosition()) : vector3_c(0.0f, 0.0f, 0.0f), dt);
      break;
    }
    case flight_command_t::k_patrol:
      StepPatrol(command.point, command.value, dt);
      break;
    case flight_command_t::k_guard: {
      game_object_c* object = command.object.Get();
      // A guard is a patrol whose centre follows the object, so the position is read again on each
      // step.
      StepPatrol(object ? object->GetPosition() : command.point, command.value, dt);
      break;
    }
    case flight_command_t::k_bomb: {
      game_object_c* object = command.object.Get();
      vector3_c p = object ? object->GetPosition() : aircraft_->GetPosition();
      // The height above the target is drawn anew on each step, so the aim point moves up and down
      // and the smoothing in Fly has to even it out.
      p.y += RandomRange(50.0f, 100.0f);
      FlyAvoiding(Seek(ClampPointToArea(p)), dt);
      break;
    }
    default:
      break;
  }
  // Tested after the move, against the new position. The command is looked up again inside, since
  // StepTrace may have pushed another one on top.
  if (IsCommandDone()) PopCommand();
  if (rays_object_ && rays_mesh_ && !probe_rays_.empty()) {
    // The last ray is no probe but the display slot for the steering. It is drawn in local axes
    // because the rays object takes over the model's rotation just below.
    const uint32_t last = uint32_t(probe_rays_.size() - 1);
    ColourRay(last, vector3_c(1.0f, 1.0f, 1.0f));
    SetRayEnd(last, aircraft_->GetFrame().ToLocalDirection(steering_));
    if (null_object_c* model = aircraft_->GetModel()) {
      rays_object_->SetPosition(model->GetPosition());
      rays_object_->SetRotation(model->GetRotation());
      rays_object_->UpdateTransform();
    }
  }
}

// Avoidance replaces the command's steering instead of being added to it, so a strong pull towards
// a target cannot cancel a dodge.
void flight_tracker_c::FlyAvoiding(const vector3_c& _own, float _dt) {
  bool evasive = false;
  const vector3_c avoidance = ComputeAvoidance(&evasive);
  Fly(IsZero(avoidance) ? _own : avoidance, _dt, evasive);
}

void flight_tracker_c::StepPatrol(const vector3_c& _centre, float _radius, float _dt) {
  bool evasive = false;
  const vector3_c avoidance = ComputeAvoidance(&evasive);
  // Returning before Wander is called leaves the random walk where it was, so the patrol picks up
  // its drift after a dodge.
  if (!IsZero(avoidance)) {
    Fly(avoidance, _dt, evasive);
    return;
  }
  const vector3_c own =
      Wander(_dt) + ReturnToArea(_centre, _radius) + LevelOff() + SpeedControl(aircraft_->GetMaxSpeed());
  Fly(own, _dt, evasive);
}

// The command's value holds the phase. In phase 0 the aircraft flies to a point short of the
// target; once close it fixes a direction and flies along it in phase 1, until it is far enough
// away to approach again.
void flight_tracker_c::StepTrace(flight_command_t& _command, float _dt) {
  game_object_c* target = _command.object.Get();
  // Nothing is flown on this step; IsCommandDone finds the target missing right afterwards and
  // drops the command.
  if (!target) return;
  const local_space_c& frame = aircraft_->GetFrame();
  const vector3_c position = aircraft_->GetPosition();
  const vector3_c target_position = target->GetPosition();
  const float r = target->GetBoundingRadius();
  // The steering below follows the phase read here, while the new phase is stored for the next
  // step. A break-off direction chosen now is therefore flown one step later.
  const float phase = _command.value;
  float new_phase = phase;
  vector3_c approach(0.0f, 0.0f, 0.0f);
  float limit = 0.0f;
  if (phase == 0.0f) {
    // The offset is scaled by the line of approach axis by axis. Coming in along +z with an offset
    // z of 80, the aim point lies 80 units before the target, and the x and y offsets drop out.
    const vector3_c u = Normalized(target_position - position);
    approach = ClampPointToArea(target_position -
                                vector3_c(u.x * trace_offset_.x, u.y * trace_offset_.y, u.z * trace_offset_.z));
    if ((approach - position).Length() < r + 30.0f) {
      // The break-off goes to the side the target is on, about 64 degrees off the nose and
      // slightly up. Clamping the far point first bends the direction away from the ground and the
      // area's edge; only the unit direction is kept.
      const vector3_c local = frame.ToLocalPoint(target_position);
      const float s = local.x >= 0.0f ? 2.0f : -2.0f;
      const vector3_c d = Normalized(frame.ToWorldDirection(vector3_c(s, 0.2f, 1.0f)));
      const vector3_c q = ClampPointToArea(position + d * (2.0f * r + 150.0f));
      _command.point = Normalized(q - position);
      new_phase = 1.0f;
    }
  } else {
    // For a bounding radius of 10 this gives 223 units; from a radius of about 130 the cap of 500
    // applies. The approach resumes only after 30 steps without evasion as well, so the aircraft
    // does not turn back into what it is dodging.
    limit = std::min(2.3f * r + 200.0f, 500.0f);
    if ((target_position - position).Length() > limit && SumNewest(avoidance_history_, 30) == 0) {
      new_phase = 0.0f;
      trace_offset_ = RandomTraceOffset();
    }
  }
  bool evasive = false;
  const vector3_c force = ComputeAvoidance(&evasive);
  // One entry out and one in keeps the length at 60, which the sums and the next pop rely on.
  avoidance_history_.pop_front();
  avoidance_history_.push_back(evasive ? 1 : 0);
  _command.value = new_phase;
  // Detects an aircraft stuck at an obstacle: at least 30 of the last 60 steps were evasive and
  // the push now points against the nose. It then climbs towards a point 250 units up, and the
  // trace, with its phase intact, resumes when that command ends. Clearing the history means 30
  // more evasive steps are needed before this can happen again.
  if (evasive && nearest_obstacle_.Get() && SumNewest(avoidance_history_, k_history_length) >= 30 &&
      Normalized(force).Dot(frame.forward) < -0.05f) {
    avoidance_history_.assign(k_history_length, 0);
    // A deque keeps references to its elements on a push, so _command stays valid.
    GoToPoint(position + vector3_c(0.0f, 250.0f, 0.0f), k_push, 1, 10.0f);
  }
  vector3_c steer = force;
  if (IsZero(force)) {
    if (phase == 0.0f) {
      // The extra forward push offsets the braking that Seek asks for near its point, so the chase
      // keeps its pace.
      steer = Seek(approach) + frame.forward * (aircraft_->GetMaxAcceleration() * 0.75f);
      DebugText(" CHASING [ground] ");
    } else {
      steer = SteerAlong(_command.point);
      char text[96];
      std::snprintf(text, sizeof text, " TURNING BACK [ground], crit dist: %.3f ", double(limit));
      DebugText(text);
    }
  }
  Fly(steer, _dt, evasive);
}

// ---- avoidance

vector3_c flight_tracker_c::ComputeAvoidance(bool* _evasive) {
  const float now = LevelTime();
  // A force found at 10.0 s is returned unchanged until 10.5 s, even if the probes clear
  // meanwhile, which stops the aircraft from flickering between dodging and its command. A zero
  // result is not held, so the next call looks again.
  if (now >= held_since_ + k_hold_time) {
    bool flag = false;
    vector3_c force(0.0f, 0.0f, 0.0f);
    if (!IsZero(scene_probe_force_)) {
      force = scene_probe_force_;
      flag = true;
    }
    if (!IsZero(object_probe_force_)) {
      force += object_probe_force_;
      flag = true;
    }
    // Only without a probe force are the milder sources asked, aircraft before ground and bounds.
    // They leave the flag false, so Fly does not grant them the doubled acceleration.
    if (IsZero(force)) {
      force = AvoidAircraft();
      if (IsZero(force)) force = AvoidGroundAndBounds();
    }
    if (!IsZero(force)) {
      held_force_ = force;
      held_since_ = now;
      held_evasive_ = flag;
    }
    *_evasive = flag;
    return force;
  }
  const vector3_c up = Rows(aircraft_->GetOrientation(), vector3_c(0.0f, 1.0f, 0.0f));
  char text[160];
  std::snprintf(text, sizeof text, "avoid force: %.1f %.1f %.1f ", double(held_force_.x), double(held_force_.y),
                double(held_force_.z));
  DebugText(text);
  std::snprintf(text, sizeof text, "current UP: %.1f %.1f %.1f %s", double(up.x), double(up.y), double(up.z),
                held_evasive_ ? "true" : "false");
  DebugText(text);
  *_evasive = held_evasive_;
  return held_force_;
}

// Reacts to the first aircraft in list order that is too close, not to the nearest. With an own
// radius of 8 and another of 10 the distance is 8 + 10 + 2 = 20. The push is square to the nose,
// so the aircraft swerves instead of braking, and Fly cuts its length.
vector3_c flight_tracker_c::AvoidAircraft() const {
  const float radius = aircraft_->GetBoundingRadius();
  const float margin = radius * 0.25f;
  const vector3_c position = aircraft_->GetPosition();
  for (game_object_c* other : aircraft_->GetNearbyObjects()) {
    if (other == aircraft_ || !IsAircraft(other)) continue;
    const vector3_c away = position - other->GetPosition();
    if (away.Length() < other->GetBoundingRadius() + radius + margin)
      return PerpendicularPart(away, aircraft_->GetFrame().forward) * aircraft_->GetMaxAcceleration();
  }
  return vector3_c(0.0f, 0.0f, 0.0f);
}

vector3_c flight_tracker_c::AvoidGroundAndBounds() const {
  // Height comes before the bounds: an aircraft both too low and outside the area climbs first.
  if (aircraft_->GetHeightAboveGround() < min_altitude_)
    return PerpendicularPart(vector3_c(0.0f, 1.0f, 0.0f), aircraft_->GetFrame().forward) *
           aircraft_->GetMaxAcceleration();
  bounding_box_c area;
  if (!GameArea(&area)) return vector3_c(0.0f, 0.0f, 0.0f);
  const vector3_c p = aircraft_->GetPosition();
  const vector3_c& lo = area.GetMin();
  const vector3_c& hi = area.GetMax();
  if (p.x < lo.x || p.y < lo.y || p.z < lo.z || p.x > hi.x || p.y > hi.y || p.z > hi.z) return Seek(area.GetCenter());
  return vector3_c(0.0f, 0.0f, 0.0f);
}

vector3_c flight_tracker_c::ClampPointToArea(const vector3_c& _point) const {
  bounding_box_c area;
  if (!GameArea(&area)) return _point;
  vector3_c p(std::clamp(_point.x, area.GetMin().x, area.GetMax().x),
              std::clamp(_point.y, area.GetMin().y, area.GetMax().y),
              std::clamp(_point.z, area.GetMin().z, area.GetMax().z));
  if (null_object_c* planet = Planet()) {
    const float top = area.GetMax().y;
    hit_t hit;
    // The ray drops from the top of the area over its full height. With the top at 1000 and a hit
    // after 900 the ground is at 100, and a minimum altitude of 50 lifts the point to at least
    // 150. This comes after the box clamp, so over high ground the altitude wins over the area's
    // top. A miss leaves the clamped point.
    if (planet->RayTest(hit, ray_t(vector3_c(p.x, top, p.z), vector3_c(0.0f, -1.0f, 0.0f)), false, true,
                        area.GetMax().y - area.GetMin().y)) {
      const float ground = top - hit.distance;
      if (ground + min_altitude_ >= p.y) p.y = ground + min_altitude_;
    }
  }
  return p;
}

// ---- flight

float flight_tracker_c::TurnConeCosine() const {
  const float slow = aircraft_->GetMaxSpeed() * maneuver_factor_;
  const float speed = aircraft_->GetVelocity().Length();
  // Without a slow range the cone stays wide.
  if (!(slow > 0.0f) || speed > slow) return 0.5f;
  // Below the slow speed the cone narrows, so a crawling aircraft cannot swing round on the spot.
  // With a slow speed of 20 and an exponent of 6, speed 20 gives 0.5, or 60 degrees, speed 10
  // gives about 0.992, or 7 degrees, and speed 0 gives 1. It meets the wide cone without a jump.
  return 1.0f + (0.5f - 1.0f) * std::pow(speed / slow, maneuver_exponent_);
}

vector3_c flight_tracker_c::LimitTurn(const vector3_c& _force) const {
  const float cosine = IsZero(_force) ? 0.5f : TurnConeCosine();
  return ClampToCone(_force, cosine, aircraft_->GetFrame().forward);
}

void flight_tracker_c::Fly(const vector3_c& _force, float _dt, bool _evasive) {
  vector3_c f = LimitTurn(_force);
  // The probes ask for 30 times the maximum acceleration, so this limit decides how hard an
  // evasion really pulls.
  const float a = aircraft_->GetMaxAcceleration() * (_evasive ? 2.0f : 1.0f);
  f = TruncateLength(f, a);
  // Ties the smoothing to the step length within bounds: a step of 0.05 s gives 0.45, one of 0.01
  // s is raised to 0.15 and one of 0.2 s is held at 0.8.
  const float rate = std::clamp(9.0f * _dt, 0.15f, 0.8f);
  steering_ = SmoothTowards(f, steering_, rate);
  vector3_c v = TruncateLength(aircraft_->GetVelocity() + steering_ * _dt, aircraft_->GetMaxSpeed());
  float speed = v.Length();
  if (speed < aircraft_->GetMinSpeed()) speed = aircraft_->GetMinSpeed();
  // Applied after the minimum, so an evading aircraft may dip below it. With steps of at most 0.2
  // s the dip stays within 6 percent, because the next step starts from the minimum again.
  if (_evasive) speed -= speed * _dt * 0.3f;
  v.SetLength(speed);
  aircraft_->SetPosition(aircraft_->GetPosition() + v * _dt);
  // Bank.
  const vector3_c desired = vector3_c(0.0f, 1.0f, 0.0f) + steering_ * bank_factor_;
  // Adding the steering to the world's up leans the aircraft into its turn: a sideways steering of
  // 10 with a factor of 0.05 gives (0.5, 1, 0), about 27 degrees of bank. Capping the rate at 1
  // prevents overshooting on long steps.
  aircraft_->SetUpVector(SmoothTowards(desired, aircraft_->GetFrame().up, std::min(_dt * bank_rate_, 1.0f)));
  if (speed > 0.0001f) aircraft_->SetFlightDirection(v / speed);
  // Stored along the nose as it stands after the turn, not as v, so no sideways drift is carried
  // into the next step. This has to follow SetFlightDirection.
  aircraft_->SetVelocity(aircraft_->GetFrame().forward * speed);
  aircraft_->SetFlightSpeed(speed);
}

// ---- primitives

vector3_c flight_tracker_c::Seek(const vector3_c& _point) const {
  // The result is the wanted velocity minus the current one. The wanted speed equals the distance
  // once that is below the maximum, so an aircraft 30 units away aims for a speed of 30 and slows
  // as it arrives.
  return TruncateLength(_point - aircraft_->GetPosition(), aircraft_->GetMaxSpeed()) - aircraft_->GetVelocity();
}

vector3_c flight_tracker_c::Flee(const vector3_c& _point) const {
  return TruncateLength(aircraft_->GetPosition() - _point, aircraft_->GetMaxSpeed()) - aircraft_->GetVelocity();
}

vector3_c flight_tracker_c::Wander(float _dt) {
  // Both values drift by steps scaled with time and stay in their ranges. The upward range is 20
  // times smaller, so the wandering is mostly sideways.
  wander_side_ = RandomWalk(wander_side_, 12.0f * _dt, -1.0f, 1.0f);
  wander_up_ = RandomWalk(wander_up_, 12.0f * _dt, -0.05f, 0.05f);
  const local_space_c& frame = aircraft_->GetFrame();
  return frame.side * wander_side_ + frame.up * wander_up_;
}

vector3_c flight_tracker_c::ReturnToArea(const vector3_c& _centre, float _radius) const {
  // Starts at 80 percent of the radius, at 400 for a radius of 500, to leave room for the turn.
  // Only the part square to the nose is used, so it steers without disturbing SpeedControl.
  if ((_centre - aircraft_->GetPosition()).Length() >= 0.8f * _radius)
    return PerpendicularComponent(Seek(_centre), aircraft_->GetFrame().forward);
  return vector3_c(0.0f, 0.0f, 0.0f);
}

vector3_c flight_tracker_c::LevelOff() const {
  // Normalizing makes this a push of length 1 however slight the climb or dive: a forward y of
  // 0.01 already gives (0, -1, 0).
  return Normalized(vector3_c(0.0f, -aircraft_->GetFrame().forward.y, 0.0f));
}

vector3_c flight_tracker_c::SpeedControl(float _speed) const {
  const float a = aircraft_->GetMaxAcceleration();
  const float speed = aircraft_->GetVelocity().Length();
  return aircraft_->GetFrame().forward * std::clamp(_speed - speed, -a, a);
}

vector3_c flight_tracker_c::SteerAlong(const vector3_c& _direction) const {
  vector3_c d = _direction;
  d.SetLength(aircraft_->GetMaxAcceleration());
  return d - aircraft_->GetFrame().forward;
}

vector3_c flight_tracker_c::PerpendicularPart(const vector3_c& _v, const vector3_c& _axis) {
  const float c = Normalized(_v).Dot(_axis);
  // Within about 18 degrees of the axis the perpendicular part shrinks towards nothing and would
  // give no usable dodge, so some perpendicular direction is taken instead. The axis must have
  // unit length for the cosine to hold.
  if (c >= -0.95f && c <= 0.95f) return _v - ParallelComponent(_v, _axis);
  return AnyPerpendicular(_axis);
}

vector3_c flight_tracker_c::RandomTraceOffset() {
  const float y = RandomRange(-70.0f, -20.0f);
  const float x = RandomRange(-5.0f, 5.0f);
  // A lower y lengthens z: y = -20 gives 55 and y = -70 gives 117.5.
  return vector3_c(x, y, 30.0f - 1.25f * y);
}

vector3_c flight_tracker_c::PredictPosition(float _t) const {
  // Treats the current steering as a constant acceleration and leaves out the speed limits of Fly,
  // so it suits short times best.
  return aircraft_->GetPosition() + aircraft_->GetVelocity() * _t + steering_ * (0.5f * _t * _t);
}

// ---- probes

vector3_c flight_tracker_c::OrientationUp(float _length) const {
  // Uses the aircraft's own up, so the push tilts with its bank. The 0.1 has no effect on the
  // result, since the vector is normalized before scaling.
  return Normalized(Rows(aircraft_->GetOrientation(), vector3_c(0.0f, 0.1f, 0.0f))) * _length;
}

void flight_tracker_c::BuildProbeRays() {
  // Built once and kept through Reset. The aircraft's bounding box must exist by now, because the
  // ray spacing comes from it.
  if (rays_built_) return;
  rays_built_ = true;
  probe_rays_.clear();
  const float r = aircraft_->GetBoundingBox()->GetRadius() * 1.25f;
  probe_rays_.push_back({vector3_c(0.0f, 0.0f, 0.0f), vector3_c(0.0f, 0.0f, 1.0f)});
  // Cosines and sines of 0, 90, 180 and 270 degrees, exact.
  const float cosines[4] = {1.0f, 0.0f, -1.0f, 0.0f};
  const float sines[4] = {0.0f, 1.0f, 0.0f, -1.0f};
  for (int k = 0; k < 4; ++k) {
    const vector3_c origin(r * cosines[k], r * sines[k], 0.0f);
    // The four outer rays spread slightly: with r = 10 the direction (10, 0, 65) leans about 9
    // degrees outwards, so at 65 units ahead the ray is 2r from the axis.
    probe_rays_.push_back({origin, Normalized(vector3_c(origin.x, origin.y, k_probe_length))});
  }
  // The display slot for the steering has to stay last, since the probe loops stop one short of
  // the end. The debug object comes after it because it draws one line per entry.
  probe_rays_.push_back({vector3_c(0.0f, 0.0f, 0.0f), vector3_c(0.0f, 0.0f, 0.0f)});
  CreateRaysDebugObject();
}

vector3_c flight_tracker_c::ProbeScene(float _weight) {
  null_object_c* planet = Planet();
  if (!planet) return vector3_c(0.0f, 0.0f, 0.0f);
  const local_space_c& frame = aircraft_->GetFrame();
  for (size_t i = 0; i + 1 < probe_rays_.size(); ++i) {
    const vector3_c origin = frame.ToWorldPoint(probe_rays_[i].origin);
    const vector3_c direction = Normalized(frame.ToWorldDirection(probe_rays_[i].direction));
    hit_t hit;
    if (!planet->RayTest(hit, ray_t(origin, direction), true, true, k_probe_length * _weight)) continue;
    if (rays_object_) ColourRay(uint32_t(i), vector3_c(0.0f, 0.0f, 1.0f));
    // The first ray that hits settles it. The push is the same whichever ray it was, so the
    // remaining ones need no test.
    return OrientationUp(aircraft_->GetMaxAcceleration() * 30.0f);
  }
  return vector3_c(0.0f, 0.0f, 0.0f);
}

void flight_tracker_c::UpdateObjectProbe() { object_probe_force_ = ProbeObjects(1.0f, aircraft_->GetNearbyObjects()); }

vector3_c flight_tracker_c::ProbeObjects(float _weight, const std::vector<game_object_c*>& _candidates) {
  const float length = k_probe_length * _weight;
  // Cleared at the start of each probe, so StepTrace does not react to an obstacle that has
  // already been passed.
  nearest_obstacle_.Reset();
  game_object_c* nearest = nullptr;
  float best = length;
  if (rays_object_)
    for (size_t i = 0; i + 1 < probe_rays_.size(); ++i) {
      // Painting the probes green again also wipes the blue left by ProbeScene.
      ColourRay(uint32_t(i), vector3_c(0.0f, 1.0f, 0.0f));
      SetRayEnd(uint32_t(i), probe_rays_[i].origin + probe_rays_[i].direction * length);
    }
  const local_space_c& frame = aircraft_->GetFrame();
  const vector3_c position = aircraft_->GetPosition();
  state_game_c* level = Level();
  const bool debug = level && level->IsAiDebugOn();
  vector3_c escape(0.0f, 0.0f, 0.0f);
  for (game_object_c* candidate : _candidates) {
    if (candidate == aircraft_ || IsAircraft(candidate)) continue;
    collision_object_c* collision = candidate->GetCollisionObject();
    if (!collision) continue;
    if (debug)
      if (null_object_c* sphere = TakeDebugSphere()) {
        const float radius = candidate->GetBoundingRadius();
        sphere->SetPosition(candidate->GetPosition());
        sphere->SetScale(vector3_c(radius, radius, radius));
        sphere->UpdateTransform();
        sphere->SetVisible(true, false);
      }
    for (size_t i = 0; i + 1 < probe_rays_.size(); ++i) {
      collision_query_t query;
      query.mode = 3;
      query.ray = ray_t(frame.ToWorldPoint(probe_rays_[i].origin),
                        Normalized(frame.ToWorldDirection(probe_rays_[i].direction)));
      query.segment_max = length;
      collision_hit_t hit;
      if (!collision->RayTest(query, &hit)) continue;
      // The first vector points from the hit back to the aircraft, so closing in makes the product
      // negative: a hit 20 units ahead at a relative speed of 50 gives -1000. Obstacles being left
      // behind are ignored.
      const bool approaching =
          (position - hit.point).Dot(aircraft_->GetVelocity() - candidate->GetVelocity()) < -0.001f;
      const float distance = (hit.point - position).Length();
      if (!approaching || !(distance < best)) continue;
      best = distance;
      nearest = candidate;
      if (rays_object_) ColourRay(uint32_t(i), vector3_c(1.0f, 0.0f, 0.0f));
      escape = OrientationUp(1.0f);
      // One accepted ray is enough for a candidate. Rejected rays go on to the next one, and later
      // candidates still win if their hit is closer.
      break;
    }
  }
  if (!nearest || best > length) return vector3_c(0.0f, 0.0f, 0.0f);
  nearest_obstacle_ = object_ref_t(nearest);
  return escape * (aircraft_->GetMaxAcceleration() * 30.0f);
}

// ---- debug display

null_object_c* flight_tracker_c::TakeDebugSphere() {
  // Reuses a free sphere before loading another. The two lists share their indices and must grow
  // together.
  for (size_t i = 0; i < debug_spheres_.size(); ++i)
    if (!sphere_in_use_[i]) {
      sphere_in_use_[i] = 1;
      return debug_spheres_[i];
    }
  world_systems_c* systems = GetWorldSystems();
  null_object_c* sphere = systems ? systems->GetObject(k_sphere_file, true) : nullptr;
  if (!sphere) return nullptr;
  sphere->SetVisible(false, false);
  if (state_game_c* level = Level()) level->AddToMainScene(sphere);
  debug_spheres_.push_back(sphere);
  sphere_in_use_.push_back(1);
  return sphere;
}

void flight_tracker_c::CreateRaysDebugObject() {
  state_game_c* level = Level();
  scene_c* scene = level ? level->debug_scene : nullptr;
  // The scene owns the object; without one there is nothing to draw into.
  if (!scene || rays_object_) return;
  // Shared by all trackers, so that each rays object gets its own name.
  static uint32_t counter = 0;
  char name[48];
  std::snprintf(name, sizeof name, "collision_rays_%u", counter++);
  const string_c prefix(name);
  renderer_c* renderer = GetWorldSystems() ? GetWorldSystems()->GetRenderer() : nullptr;
  auto geometry = std::make_unique<geometry_def_c>((prefix + "_geom").GetData());
  linked_ptr_c<mesh_data_c> lines(new mesh_data_c(k_line_list));
  for (uint32_t i = 0; i < probe_rays_.size(); ++i) {
    // Ray i owns entries 2i and 2i + 1 in the points and colours; ColourRay and SetRayEnd rely on
    // this layout.
    lines->points.push_back(probe_rays_[i].origin);
    lines->points.push_back(probe_rays_[i].direction);
    lines->colors[0].push_back(k_green);
    lines->colors[0].push_back(k_green);
    lines->indices.push_back(2 * i);
    lines->indices.push_back(2 * i + 1);
  }
  geometry->parts.push_back(lines);
  auto object = std::make_unique<geom_object_c>(prefix + "_obj", renderer);
  rays_mesh_ = object->AddMesh(new mesh_c((prefix + "_msh").GetData(), *geometry, renderer, true, false));
  auto* material = new material_c((prefix + "_mat").GetData(), renderer);
  material->luminosity = vector3_c(1.0f, 1.0f, 1.0f);
  material->diffusion = vector3_c(1.0f, 1.0f, 1.0f);
  material->SetFlags((material->GetFlags() & ~(0x20u | 0x80u)) | 0x08u);
  object->AddSurface(material);
  rays_mesh_->SetSurface(0, material);
  object->RebuildBounds();
  // Ownership passes to the scene here; the tracker keeps plain pointers to the object and its
  // mesh for later updates.
  rays_object_ = object.release();
  scene->AddObject(rays_object_);
  rays_object_->SetVisible(true, false);
}

void flight_tracker_c::ColourRay(uint32_t _index, const vector3_c& _colour) {
  if (!rays_mesh_) return;
  geometry_def_c& geometry = rays_mesh_->EditGeometry();
  if (geometry.parts.empty()) return;
  std::vector<uint32_t>& colours = geometry.parts[0]->colors[0];
  // Covers both entries of the ray, and widening first keeps a large index from wrapping round to
  // a small one.
  if (2 * size_t(_index) + 1 >= colours.size()) return;
  colours[2 * _index] = colours[2 * _index + 1] = ColorToARGB(_colour, 1.0f);
  rays_mesh_->UpdateGeometry();
}

void flight_tracker_c::SetRayEnd(uint32_t _index, const vector3_c& _end) {
  if (!rays_mesh_) return;
  geometry_def_c& geometry = rays_mesh_->EditGeometry();
  if (geometry.parts.empty()) return;
  std::vector<vector3_c>& points = geometry.parts[0]->points;
  if (2 * size_t(_index) + 1 >= points.size()) return;
  points[2 * _index + 1] = _end;
  rays_mesh_->UpdateGeometry();
}

string_c flight_tracker_c::GetCommandText() {
  // Reads the deque directly, because GetCurrentCommand would push an idle entry and a mere
  // display must not change the commands.
  const flight_command_t* command = commands_.empty() ? nullptr : &commands_.back();
  const int32_t type = command ? command->type : flight_command_t::k_none;
  game_object_c* object = command ? command->object.Get() : nullptr;
  const vector3_c position = aircraft_->GetPosition();
  char text[320];
  const vector3_c p = command ? command->point : vector3_c(0.0f, 0.0f, 0.0f);
  const vector3_c o = object ? object->GetPosition() : vector3_c(0.0f, 0.0f, 0.0f);
  const uintptr_t id = reinterpret_cast<uintptr_t>(object);
  const double object_distance = object ? double((o - position).Length()) : 0.0;
  const double shield = object ? double(1.0f - object->GetShieldLoss()) : 0.0;
  const double energy = object ? double(1.0f - object->GetEnergyLoss()) : 0.0;
  switch (type) {
    case flight_command_t::k_go_to_point:
      std::snprintf(text, sizeof text, "GO_TO_POINT: %.3f, %.3f, %.3f, dist: %.3f", double(p.x), double(p.y),
                    double(p.z), double((p - position).Length()));
      break;
    case flight_command_t::k_trace: {
      char class_text[8] = "";
      if (object) ClassIdToString(object->GetClassId(), class_text);
      std::snprintf(text, sizeof text,
                    "TRACE: 0x%" PRIXPTR " (%s), [%.3f, %.3f, %.3f], shield: %.3f, energy: %.3f, dist: %.3f", id,
                    class_text, double(o.x), double(o.y), double(o.z), shield, energy, object_distance);
      break;
    }
    case flight_command_t::k_escape:
      std::snprintf(text, sizeof text, "ESCAPE: 0x%" PRIXPTR " [%.3f, %.3f, %.3f], dist: %.3f", id, double(o.x),
                    double(o.y), double(o.z), object_distance);
      break;
    case flight_command_t::k_patrol:
      std::snprintf(text, sizeof text, "PATROL: center [%.3f, %.3f, %.3f], radius: %.3f, dist from center: %.3f",
                    double(p.x), double(p.y), double(p.z), double(command->value), double((p - position).Length()));
      break;
    case flight_command_t::k_guard:
      std::snprintf(text, sizeof text, "GUARD: 0x%" PRIXPTR " [%.3f, %.3f, %.3f], radius: %.3f, dist: %.3f", id,
                    double(o.x), double(o.y), double(o.z), double(command->value), object_distance);
      break;
    case flight_command_t::k_bomb:
      std::snprintf(text, sizeof text,
                    "BOMB: 0x%" PRIXPTR " [%.3f, %.3f, %.3f], shield: %.3f, energy: %.3f, dist: %.3f", id, double(o.x),
                    double(o.y), double(o.z), shield, energy, object_distance);
      break;
    default:
      std::snprintf(text, sizeof text, "NOP");
      break;
  }
  return string_c(text);
}

// The second part is what has been gathered since the last Update that was not skipped.
string_c flight_tracker_c::GetDebugText() { return GetCommandText() + "\n" + debug_text_; }

/*
 * Moves a unit in fixed steps of 1/20 s and shows it at a blend of the last two steps, so that
 * movement looks even at any frame rate. Process turns elapsed time into steps; in each one the
 * tracker takes the behavior's steering, limits and smooths it, and writes position, velocity and
 * up vector back into the unit. OrientAlong then derives the orientation from the velocity. The
 * simulated pose lives in frame_ and simulated_orientation_, apart from the displayed one.
 */
#include "units/unit.h"

#include <cfloat>
#include <cmath>

#include "core/script_loader.h"
#include "core/vector_functions.h"
#include "steering/steering_behavior.h"

namespace {

constexpr float k_pi = 3.1415927f;
constexpr float k_two_pi = 6.2831855f;
// The widest the steering force may point from the nose: a cosine just below 0.
constexpr float k_cone_cosine = -0.05f;
constexpr float k_steering_smoothing = 0.6f;
// A direction this close to unit length is taken as it is.
constexpr float k_unit_tolerance = 0.0001f;
const vector3_c k_world_up(0.0f, 1.0f, 0.0f);

}  // namespace

const float k_unit_step = float(1.0 / 20.0);

void unit_characteristics_t::Read(const script_command_c& _command, uint32_t _first) {
  float* const fields[7] = {&max_linear_speed,   &max_angular_speed,  &max_thrust_force, &max_brake_force,
                            &maneuverability[0], &maneuverability[1], &seventh};
  for (uint32_t i = 0; i < 7; ++i) *fields[i] = _command.GetFloat(_first + i);
}

// Blends two angles in radians along the shorter way round. From 6.2 to 0.1 at half, 6.2 becomes
// -0.083 and the result is 0.008, where a plain blend would give 3.15. If the larger angle is
// below pi, as with 2 and -2, the result is _b at once.
float AngleLerp(float _a, float _b, float _t) {
  if (std::fabs(_a - _b) <= k_pi) return (1.0f - _t) * _a + _t * _b;
  float a;
  if (_b < _a && _a >= k_pi)
    a = _a - k_two_pi;
  else if (_b > _a && _b >= k_pi)
    a = _a + k_two_pi;
  else
    return _b;
  const float r = a * (1.0f - _t) + _b * _t;
  if (r < 0.0f) return r + k_two_pi;
  if (r >= k_two_pi) return r - k_two_pi;
  return r;
}

void unit_tracker_c::SetCharacteristics(const unit_characteristics_t& _c) {
  max_linear_speed_ = _c.max_linear_speed;
  max_angular_speed_ = _c.max_angular_speed;
  max_thrust_force_ = _c.max_thrust_force;
  max_brake_force_ = _c.max_brake_force;
  maneuverability_[0] = _c.maneuverability[0];
  maneuverability_[1] = _c.maneuverability[1];
  seventh_ = _c.seventh;
}

unit_characteristics_t unit_tracker_c::GetCharacteristics() const {
  unit_characteristics_t c;
  c.max_linear_speed = max_linear_speed_;
  c.max_angular_speed = max_angular_speed_;
  c.max_thrust_force = max_thrust_force_;
  c.max_brake_force = max_brake_force_;
  c.maneuverability[0] = maneuverability_[0];
  c.maneuverability[1] = maneuverability_[1];
  c.seventh = seventh_;
  return c;
}

void unit_tracker_c::SetBehavior(steering_behavior_c* _behavior) {
  behavior_ = _behavior;
  // Drops steering gathered under the old behavior. The smoothed force stays, so the change is not
  // abrupt.
  accumulator_ = vector3_c();
}

void unit_tracker_c::Step(float _dt) {
  const vector3_c steering = behavior_ ? behavior_->Compute(*unit_) : vector3_c();
  accumulator_ += steering;
  ApplySteering(accumulator_, _dt);
  accumulator_ = vector3_c();
}

void unit_tracker_c::ApplySteering(const vector3_c& _steering, float _dt) {
  vector3_c force = ClampToCone(_steering, k_cone_cosine, unit_->GetFrame().forward);
  force = TruncateLength(force, max_thrust_force_);
  smoothed_ = SmoothTowards(force, smoothed_, k_steering_smoothing);
  Integrate(_dt);
}

void unit_tracker_c::Integrate(float _dt) {
  const vector3_c& a = smoothed_;
  const vector3_c v = unit_->GetVelocity();
  const vector3_c next = TruncateLength(v + a * _dt, max_linear_speed_);
  local_space_c& frame = unit_->GetFrame();
  // Uses the velocity from before the step: at speed 10 with a = 2 along it, 0.05 s moves 0.5 +
  // 0.0025. The speed cap acts from the next step on.
  frame.position = frame.position + v * _dt + a * 0.5f * (_dt * _dt);
  unit_->SetUnitVelocity(next);
  // Leans the up vector towards the acceleration, which banks the unit in turns. It must be set
  // before OrientAlong, which reads the bank from it.
  const vector3_c target = a * unit_c::k_bank_factor + k_world_up;
  frame.up = Normalized(SmoothTowards(target, frame.up, _dt * unit_c::k_up_smoothing_rate));
  // Almost at rest, the velocity gives no usable direction, so the orientation is kept.
  if (next.LengthSquared() < unit_c::k_stop_speed_squared) {
    unit_->OnStop();
    return;
  }
  unit_->OrientAlong(next);
}

unit_c::unit_c() : tracker_(new unit_tracker_c(this)) {}

unit_c::~unit_c() = default;

void unit_c::OnStop() {}
void unit_c::OnStep(float) {}
// Ignores the call, as orientation follows from movement; ResetDirection sets it outright.
void unit_c::SetOrientation(const euler_c&) {}

void unit_c::SetPosition(const vector3_c& _position) {
  game_object_c::SetPosition(_position);
  // All three are set together, or the next blend would sweep across from the old place.
  frame_.position = previous_position_ = display_position_ = _position;
}

void unit_c::SetSpeed(float _speed) {
  velocity_ = frame_.forward * _speed;
  speed_ = velocity_.Length();
}

void unit_c::ResetDirection(const vector3_c& _direction) {
  vector3_c d = _direction;
  d.Normalize(k_unit_tolerance);
  // The history is filled first so that the average in OrientAlong is not pulled towards older
  // directions.
  forward_history_[0] = forward_history_[1] = d;
  OrientAlong(d);
  previous_orientation_ = display_orientation_ = simulated_orientation_;
}

void unit_c::OrientAlong(const vector3_c& _direction) {
  vector3_c d = _direction;
  d.Normalize(k_unit_tolerance);
  frame_.SetForward(d);
  // Averaging three steps softens turns: after a sudden 90 degree turn the heading shows about 27,
  // 63 and then 90 degrees.
  const vector3_c average = (frame_.forward + forward_history_[0] + forward_history_[1]) / 3.0f;
  const local_space_c level(k_world_up, average, vector3_c());
  const vector3_c u = level.ToLocalDirection(frame_.up);
  const float bank = u.y == 0.0f ? 0.0f : -std::atan2(u.x, u.y);
  const euler_c direction(average);
  simulated_orientation_ = euler_c(direction.heading, direction.pitch, bank);
  forward_history_[1] = forward_history_[0];
  forward_history_[0] = frame_.forward;
}

void unit_c::Step(float _dt) {
  // Saved before the tracker moves the unit, as the start of the blend.
  previous_position_ = frame_.position;
  previous_orientation_ = simulated_orientation_;
  tracker_->Step(_dt);
  OnStep(_dt);
}

float unit_c::Process(float _time) {
  // Zero means not started yet: the first call just sets the clock.
  if (last_process_time_ == 0.0f) last_process_time_ = _time;
  float acc = _time - last_process_time_;
  if (!(acc > 0.0f)) return 0.0f;
  // At most a second is made up after a stall.
  if (acc >= 1.0f) acc = 1.0f;
  while (acc >= k_unit_step) {
    Step(k_unit_step);
    acc -= k_unit_step;
  }
  // Keeps the unused rest for the next call. After 0.12 s two steps run, 0.02 s is left and alpha
  // is 0.4.
  last_process_time_ = _time - acc;
  float alpha = (_time - last_process_time_) * 20.0f;
  if (alpha > 1.0f) alpha = 1.0f;
  display_position_ = previous_position_ * (1.0f - alpha) + frame_.position * alpha;
  display_orientation_ = euler_c(AngleLerp(previous_orientation_.heading, simulated_orientation_.heading, alpha),
                                 AngleLerp(previous_orientation_.pitch, simulated_orientation_.pitch, alpha),
                                 AngleLerp(previous_orientation_.bank, simulated_orientation_.bank, alpha));
  // Calls the base version, since the unit's own SetPosition would overwrite the simulated
  // position with the blended one.
  game_object_c::SetPosition(display_position_);
  StoreOrientation(display_orientation_);
  return 0.0f;
}

#include "steering/pursuit_behavior.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "steering/steering_functions.h"
#include "steering/steering_vehicle.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/world_level.h"

namespace {

// Rows: where the target lies (behind, aside, ahead); columns: how it heads against us (opposite, across, same).
constexpr float k_prediction_factors[3][3] = {{2.0f, 2.0f, 0.5f}, {4.0f, 0.8f, 1.0f}, {0.85f, 1.8f, 4.0f}};

// Without branches: the classes of the targets a rocket set-up walks follow no pattern.
int Classify(float _cosine) { return int(_cosine > 0.707f) - int(_cosine < -0.707f) + 1; }

// The class of the target's heading direction against _forward, as the exactly rounded direction gives it. Single
// precision sine and cosine classify alike wherever the cosine lies clear of both bounds by far more than both
// roundings; only near a bound, for large angles or for what is not finite, the exact direction is built.
int ClassifyHeading(const euler_c& _orientation, const vector3_c& _forward) {
  const float heading = _orientation.heading, pitch = _orientation.pitch;
  if (std::fabs(heading) < 64.0f && std::fabs(pitch) < 64.0f) {
    float sh, ch, sp, cp;
    ::sincosf(heading, &sh, &ch);
    ::sincosf(pitch, &sp, &cp);
    const float cosine = sh * cp * _forward.x - sp * _forward.y + ch * cp * _forward.z;
    const float margin = 1e-4f * (std::fabs(_forward.x) + std::fabs(_forward.y) + std::fabs(_forward.z));
    if (std::fabs(std::fabs(cosine) - 0.707f) > margin) return Classify(cosine);
  }
  vector3_c direction(vector2_c(heading, pitch));
  direction.Normalize();
  return Classify(direction.Dot(_forward));
}

}  // namespace

pursuit_behavior_c::pursuit_behavior_c(float _max_prediction_time, steering_behavior_c* _second)
    : max_prediction_time_(_max_prediction_time), second_(_second) {}

pursuit_behavior_c::~pursuit_behavior_c() { delete second_; }

void pursuit_behavior_c::SetTarget(game_object_c* _target) {
  target_ = _target;
  target_id_ = 0;
  if (!_target) return;
  // Generated objects are found under their negated record number.
  const uint32_t record = _target->GetGeneratorId();
  target_id_ = _target->GetObjectId() ? _target->GetObjectId() : record <= uint32_t(INT32_MAX) ? -int32_t(record) : 0;
  target_serial_ = _target->GetSerialNumber();
}

game_object_c* pursuit_behavior_c::GetTarget() const {
  if (!target_id_) return nullptr;
  world_level_c* level = GetWorldLevel();
  gom_c* objects = level ? level->GetObjectManager() : nullptr;
  basic_game_object_c* found = nullptr;
  // The generator is asked only for the object it holds now: a lookup by id would bring one back from the pool.
  if (objects)
    found = target_id_ > 0 ? objects->GetGameObject(target_id_)
                           : objects->GetGenerator().FindGenerated(uint32_t(-int64_t(target_id_)));
  if (!found || found != target_ || found->IsDead() || !found->IsGameObject()) return nullptr;
  game_object_c* target = static_cast<game_object_c*>(found);
  return target->GetSerialNumber() == target_serial_ ? target : nullptr;
}

vector3_c pursuit_behavior_c::Compute(const steering_vehicle_c& _vehicle) {
  const local_space_c& frame = _vehicle.GetVehicleFrame();
  const float speed = _vehicle.GetVehicleSpeed();
  const float max_speed = _vehicle.GetVehicleMaxSpeed();
  if (!second_ || !(speed >= 0.0001f) || !GetTarget()) return frame.forward * max_speed;
  // The stored pointer, which the look-up just found: read through it, the target does not wait for the look-up.
  const game_object_c* target = target_;

  const vector3_c offset = target->GetPosition() - frame.position;
  const float distance = std::sqrt(offset.LengthSquared());
  float time = distance / speed;
  // A target on the frame's position lies aside; the look-ahead is 0 then anyway.
  const vector3_c direction = distance > 0.0f ? offset / distance : vector3_c(0.0f, 0.0f, 0.0f);
  const float(&factors)[3] = k_prediction_factors[Classify(direction.Dot(frame.forward))];
  // Capped under the row's smallest factor, the look-ahead is capped under every factor of the row: far targets
  // skip their heading.
  if (max_prediction_time_ < time * std::min({factors[0], factors[1], factors[2]})) {
    time = max_prediction_time_;
  } else {
    time *= factors[ClassifyHeading(target->GetOrientation(), frame.forward)];
    if (max_prediction_time_ < time) time = max_prediction_time_;
  }
  return SteerForSeek(target->PredictPosition(time), frame.position, _vehicle.GetVehicleVelocity(), max_speed);
}

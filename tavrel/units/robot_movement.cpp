// How a robot moves: the steering model with its smoothed acceleration and banking, the steering terms, riding a
// walk path, running to a point and walking by itself.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/vector_functions.h"
#include "level/walk_path.h"
#include "shell/state_game.h"
#include "steering/fractal_noise.h"
#include "steering/pathway.h"
#include "units/robot.h"
#include "units/robot_steps.h"
#include "world/collision_model.h"
#include "world/collision_object.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/world_level.h"
#include "z3k/null_object.h"

namespace {

using robot_steps::FrameTime;
using robot_steps::IsZero;
using robot_steps::LevelTime;

constexpr float k_radians_to_degrees = 57.29577951308232f;
constexpr float k_degrees_to_radians = 0.017453292519943295f;
constexpr float k_obstacle_look_ahead = 5.0f;

// The angles of the frame whose axes are the rows side, up, forward.
euler_c FrameAngles(const vector3_c& _side, const vector3_c& _up, const vector3_c& _forward) {
  const float rows[3][3] = {{_side.x, _side.y, _side.z}, {_up.x, _up.y, _up.z}, {_forward.x, _forward.y, _forward.z}};
  euler_c angles;
  angles.SetFromRows(rows[0], rows[1], rows[2]);
  return angles;
}

// Dropping y first leaves a pure heading, so the robot stays level however steep the direction is.
euler_c HeadingOf(const vector3_c& _direction) {
  vector3_c flat(_direction.x, 0.0f, _direction.z);
  return euler_c(euler_c(flat).heading, 0.0f, 0.0f);
}

// Distance over a frame as a rate, at least 1; 1 when no time passed.
float MotionFactor(const vector3_c& _from, const vector3_c& _to) {
  const float frame = FrameTime();
  if (!(frame > 0.0f)) return 1.0f;
  return std::max((_to - _from).Length() / frame, 1.0f);
}

}  // namespace

// Turns a steering force into motion. The force is limited and blended into
// smoothed_acceleration_, which changes the velocity, then the position, and last the local frame
// through UpdateBanking. It acts directly as an acceleration; no mass enters.
void robot_c::ApplySteeringForce(const vector3_c& _force, float _dt) {
  if (IsSteeringDisabled() || steering_off_) return;
  const vector3_c clipped = TruncateLength(AdjustRawSteeringForce(_force, _dt), current_max_force_);
  // The share of the gap to the new force closed in this step: 0.3 at 1/60 s, no less than 0.15
  // for very short frames and no more than 0.8 for long ones.
  const float rate = std::min(std::max(18.0f * _dt, 0.15f), 0.8f);
  smoothed_acceleration_ += (clipped - smoothed_acceleration_) * rate;
  const vector3_c new_velocity =
      TruncateLength(velocity_ + smoothed_acceleration_ * _dt, current_max_speed_ * speed_factor_);
  const vector3_c unit_velocity = new_velocity.Normalized();
  // Measured before UpdateBanking, so the new direction is compared with the forward axis of the
  // previous step.
  turn_cosine_ = unit_velocity.Dot(local_space_.forward.Normalized());
  turn_side_ = unit_velocity.Dot(local_space_.side);
  // A tank covers less ground while turning: at 60 degrees off its forward axis the cosine is 0.5
  // and the velocity used for the position step is a quarter. The full velocity is put back after
  // the move, so the slowdown does not build up from frame to frame.
  SetVelocity(tank_ ? new_velocity * (turn_cosine_ * turn_cosine_) : new_velocity);
  vector3_c new_position = GetPosition() + velocity_ * _dt + smoothed_acceleration_ * (0.5f * _dt * _dt);
  new_position.y = ground_height_;
  // Below this speed the position is left alone, height included, so tiny leftover velocities do
  // not make the robot creep.
  if (new_velocity.Length() > 0.01f) SetPosition(new_position);
  SetVelocity(new_velocity);
  UpdateBanking(new_velocity, _dt);
}

// Keeps a slow robot from being pushed sideways or backwards. Below a fifth of current_max_speed_
// the force is held in a cone round the forward axis, whose cosine runs from 1 at a standstill
// (straight ahead) to -1 at the threshold (no limit). The ninth power opens it late: at 0.9 of the
// threshold the cosine is still about 0.23.
vector3_c robot_c::AdjustRawSteeringForce(const vector3_c& _force, float) const {
  const float slow = 0.2f * current_max_speed_;
  if (speed_ > slow || IsZero(_force)) return _force;
  // With a top speed of zero the range is taken as 0, which avoids dividing by zero.
  const float range = slow > 0.0f ? speed_ / slow : 0.0f;
  return ClampToCone(_force, 1.0f - 2.0f * std::pow(range, 9.0f), local_space_.forward);
}

// Eases the up axis towards the ground normal, by 0.06 of the gap in a 0.02 s step, so slopes do
// not snap the robot over. This must come before RegenerateLocalSpace, which derives the side axis
// from up.
void robot_c::UpdateBanking(const vector3_c& _velocity, float _dt) {
  const float rate = std::min(std::max(3.0f * _dt, 0.0f), 1.0f);
  local_space_.up = (local_space_.up + (ground_normal_ - local_space_.up) * rate).Normalized();
  RegenerateLocalSpace(_velocity, _dt);
}

void robot_c::RegenerateLocalSpace(const vector3_c& _velocity, float) {
  const float speed = _velocity.Length();
  // Too slow to give a direction: the old forward and side axes and the orientation stay.
  if (!(speed > 0.0001f)) return;
  const vector3_c forward = _velocity / speed;
  vector3_c side;
  side.Cross(local_space_.up, forward);
  side.Normalize();
  vector3_c up;
  // The eased up axis need not be square to the velocity, so it is rebuilt from forward and side
  // to keep the three axes perpendicular.
  up.Cross(forward, side);
  local_space_.forward = forward;
  local_space_.side = side;
  local_space_.up = up;
  SetOrientation(FrameAngles(side, up, forward));
}

// The slowdown grows with speed but is capped by the maximum force: rate 2, speed 5, force 4 and
// 0.02 s take off 0.08. The result points along the forward axis, so sideways drift is dropped.
void robot_c::Brake(float _rate, float _dt) {
  const float decrease = std::min(_rate * speed_, current_max_force_) * _dt;
  SetVelocity(local_space_.forward * (speed_ - decrease));
}

vector3_c robot_c::SteerForSeek(const vector3_c& _point) const {
  // The wanted velocity is the vector to the point, capped at top speed, so it shrinks as the
  // robot gets near.
  return TruncateLength(_point - GetPosition(), max_speed_ * speed_factor_) - velocity_;
}

vector3_c robot_c::SteerToFollowPath(float _direction, float _prediction_time, const pathway_c& _pathway) {
  const float offset = _direction * speed_factor_ * _prediction_time * speed_;
  const vector3_c future = PredictPosition(_prediction_time);
  const float now_distance = _pathway.MapPointToPathDistance(GetPosition());
  const float future_distance = _pathway.MapPointToPathDistance(future);
  const bool right_way = offset > 0.0f ? now_distance > future_distance : now_distance < future_distance;
  vector3_c tangent;
  float outside = 0.0f;
  _pathway.MapPointToPath(future, tangent, outside);
  // One in, one out: the list keeps its length as a sliding record of the latest offsets.
  recent_path_offsets_.push_back(outside);
  recent_path_offsets_.pop_front();
  if (outside <= 1.1920929e-7f && right_way) return vector3_c();
  const vector3_c target = _pathway.MapPathDistanceToPoint(now_distance + offset);
  const auto* polyline = dynamic_cast<const polyline_pathway_c*>(&_pathway);
  // On the last 40 units of a polyline path the robot loses 3 units of speed per second, not going
  // below zero. This happens before SteerForSeek, which subtracts the reduced velocity.
  if (polyline && polyline->GetTotalLength() - now_distance < 40.0f)
    SetVelocity(velocity_.Normalized() * std::max(0.0f, speed_ - 3.0f * FrameTime()));
  return SteerForSeek(target);
}

// Tests whether the line along the forward axis meets the obstacle's sphere, by solving a
// quadratic in local space. _distance is written only when the result is true.
bool robot_c::IntersectObstacle(const obstacle_t& _obstacle, float* _distance) const {
  if ((GetPosition() - _obstacle.centre).LengthSquared() < _obstacle.radius * _obstacle.radius) {
    *_distance = 0.0f;
    return true;
  }
  const vector3_c size = GetBoundingBox()->GetSize();
  // Half the robot's wider horizontal size is added to the radius, so the robot can be treated as
  // a point.
  const float r = _obstacle.radius + 0.5f * std::max(size.x, size.z);
  const vector3_c l = local_space_.ToLocalPoint(_obstacle.centre);
  const float b = -2.0f * l.z;
  const float c = l.LengthSquared() - r * r;
  const float d = b * b - 4.0f * c;
  if (d < 0.0f) return false;
  const float root = std::sqrt(d);
  const float p = (-b + root) * 0.5f;
  const float q = (-b - root) * 0.5f;
  if (p < 0.0f && q < 0.0f) return false;
  *_distance = p > 0.0f && q > 0.0f ? std::min(p, q) : (p > 0.0f ? p : q);
  return true;
}

vector3_c robot_c::SteerToAvoidObstacles(float _min_time) const {
  const float min_distance = speed_ * _min_time;
  const obstacle_t* nearest = nullptr;
  float nearest_distance = 0.0f;
  for (const obstacle_t& obstacle : obstacles_) {
    float distance = 0.0f;
    if (!IntersectObstacle(obstacle, &distance)) continue;
    if (!nearest || distance < nearest_distance) {
      nearest = &obstacle;
      nearest_distance = distance;
    }
  }
  // An obstacle counts when it would be reached within _min_time: at speed 4 and 3 s, closer than
  // 12. A standing robot gets no force.
  if (!nearest || !(nearest_distance < min_distance)) return vector3_c();
  // Removing the forward part makes the robot swerve instead of brake.
  return PerpendicularComponent(GetPosition() - nearest->centre, local_space_.forward).Normalized() *
         current_max_force_;
}

namespace {

bool IsLiveRobot(const game_object_c* _other, const game_object_c* _self) {
  return _other != _self && _other->GetClassId() == k_robot_class && _other->GetEnergyLoss() < 1.0f;
}

}  // namespace

// Answers to the first live robot that is too near in candidate order, not to the nearest one.
vector3_c robot_c::SteerToAvoidCloseNeighbours(float _min_separation,
                                               const std::vector<game_object_c*>& _candidates) const {
  for (game_object_c* other : _candidates) {
    if (!IsLiveRobot(other, this)) continue;
    const vector3_c away = GetPosition() - other->GetPosition();
    if (away.Length() < GetBoundingRadius() + other->GetBoundingRadius() + _min_separation)
      return PerpendicularComponent(away, local_space_.forward);
  }
  return vector3_c();
}

// Handles robots that are already too close first, then looks for the soonest predicted collision
// within _min_time and steers sideways from it at full force.
vector3_c robot_c::SteerToAvoidNeighbours(float _min_time, const std::vector<game_object_c*>& _candidates) const {
  const vector3_c close = SteerToAvoidCloseNeighbours(0.1f * GetBoundingRadius(), _candidates);
  if (!IsZero(close)) return close;
  const game_object_c* threat = nullptr;
  float best = _min_time;
  vector3_c threat_at;
  for (game_object_c* other : _candidates) {
    if (!IsLiveRobot(other, this)) continue;
    const vector3_c relative = other->GetVelocity() - velocity_;
    // Stands for no approach when both move alike; it drops out as long as _min_time is no
    // greater.
    float t = 1000.0f;
    if (!IsZero(relative)) {
      const float speed = relative.Length();
      // Time to the closest approach: a robot 10 ahead closing at 5 gives 2. A negative time means
      // they are already moving apart.
      t = (GetPosition() - other->GetPosition()).Dot(relative / speed) / speed;
    }
    if (!(t >= 0.0f && t < best)) continue;
    const vector3_c own_at = GetPosition() + velocity_ * t;
    const vector3_c other_at = other->GetPosition() + other->GetVelocity() * t;
    if ((own_at - other_at).Length() < GetBoundingRadius() + other->GetBoundingRadius()) {
      threat = other;
      // Narrowing the window leaves the earliest collision as the threat once the loop ends.
      best = t;
      threat_at = other_at;
    }
  }
  if (!threat) return vector3_c();
  const float parallelness = local_space_.forward.Dot(threat->GetDirection());
  // The cosine of 45 degrees splits the cases: headings more than 135 degrees apart are head-on,
  // less than 45 are parallel, and the rest cross.
  const float limit = std::cos(3.14159265358979323846f / 4.0f);
  float s = 0.0f;
  if (parallelness < -limit) {
    s = (threat_at - GetPosition()).Dot(local_space_.side);
  } else if (parallelness > limit) {
    // A faster robot on a similar course will not be caught up with, so no swerve is needed.
    if (speed_ < threat->GetSpeed()) return vector3_c();
    s = threat->GetVelocity().Dot(local_space_.side);
  } else {
    s = (threat->GetPosition() - GetPosition()).Dot(local_space_.side);
  }
  // A positive s means the threat lies or moves towards the side axis, so the push goes the other
  // way.
  return local_space_.side * ((s > 0.0f ? -1.0f : 1.0f) * current_max_force_);
}

// Collects objects in a box reaching 2 units each way round _point, then casts a ray from slightly
// above the robot's own position. Without a level, manager or octree the way counts as clear.
bool robot_c::IsObstacleAhead(const vector3_c& _point, const vector3_c& _direction) {
  world_level_c* level = GetWorldLevel();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  if (!manager || !manager->GetOctree()) return false;
  std::vector<game_object_c*> nearby;
  const vector3_c reach(2.0f, 2.0f, 2.0f);
  manager->GetOctree()->Query(bounding_box_c(_point - reach, _point + reach), nearby, nullptr);
  collision_query_t query;
  query.mode = 3;
  query.ray = ray_t(GetPosition() + vector3_c(0.0f, 0.3f, 0.0f), _direction);
  query.segment_min = 0.0f;
  query.segment_max = std::numeric_limits<float>::max();
  for (game_object_c* other : nearby) {
    // The robot's own body, its attached objects and dead ones do not block the way.
    if (other == this || other->IsDead() || other->GetParentObject() == this) continue;
    collision_object_c* collision = other->GetCollisionObject();
    collision_hit_t hit;
    if (collision && collision->RayTest(query, &hit) && (hit.point - query.ray.origin).Length() < k_obstacle_look_ahead)
      return true;
  }
  return false;
}

// Places the robot at fraction _t of the path and derives its bank, lean and velocity from points
// further along. The position comes from the path, not from integrating the velocity.
void robot_c::RideWalkPath(walk_path_c* _path, float _t) {
  if (!_path) return;
  const vector3_c entry = GetPosition();
  const float frame = FrameTime();
  const float level_time = LevelTime();
  const float s = std::max(current_max_speed_, 0.1f);
  // The fraction of the path covered in one second: speed 4 on a length of 100 gives 0.04. The
  // samples therefore lie 0.3, 1 and 2 seconds ahead.
  const float step = _path->path_length > 0.0f ? s / _path->path_length : 0.0f;
  vector3_c p0, p1, p3, p4;
  _path->GetPosition(p0, _t);
  _path->GetPosition(p1, _t + 0.3f * step);
  _path->GetPosition(p3, _t + step);
  _path->GetPosition(p4, _t + 2.0f * step);
  vector3_c d1 = p1 - p0;
  if (!plane_) d1.y = 0.0f;
  d1.Normalize();
  const euler_c travel(d1);
  const vector3_c d2 = (p3 - p0).Normalized();
  const vector3_c d3 = (p4 - p3).Normalized();
  turn_cosine_ = d2.Dot(d3);
  // The clamp keeps rounding from pushing acos out of its domain and treats turns beyond 90
  // degrees as 90.
  const float turn = std::acos(std::min(std::max(turn_cosine_, 0.0f), 1.0f));
  const float sign = previous_path_heading_ - travel.heading >= 0.0f ? 1.0f : -1.0f;
  // Eight degrees of bank for each degree of turn, so the 30 degree limit is reached at 3.75.
  bank_target_ = std::min(std::max(turn * k_radians_to_degrees * sign * 8.0f, -30.0f), 30.0f);
  // The bank moves at 20 degrees per second; min and max stop it exactly on the target.
  const float bank_step = 20.0f * frame;
  if (bank_ < bank_target_)
    bank_ = std::min(bank_ + bank_step, bank_target_);
  else
    bank_ = std::max(bank_ - bank_step, bank_target_);
  previous_path_heading_ = travel.heading;
  // The order matters: lean and bank are combined ahead of the travel rotation so that they tilt
  // the robot about its own axes.
  matrix3x3_c rotation(euler_c(0.0f, 0.0f, bank_ * k_degrees_to_radians));
  rotation *= matrix3x3_c(travel);
  if (forward_lean_ != 0.0f) {
    matrix3x3_c lean(euler_c(forward_lean_ * k_degrees_to_radians, 0.0f, 0.0f));
    lean *= rotation;
    rotation = lean;
  }
  const euler_c orientation(rotation);
  const vector3_c position =
      p0 + vector3_c(random_path_offset_.x * random_vector_.x, random_path_offset_.y * random_vector_.y,
                     random_path_offset_.z * random_vector_.z);
  SetPosition(position);
  SetOrientation(orientation);
  if (_t < 1.0f) {
    vector3_c forward(0.0f, 0.0f, 1.0f);
    forward *= rotation;
    SetVelocity(forward.Normalized() * current_max_speed_);
  } else {
    SetVelocity(vector3_c());
  }
  if (ground_follow_) {
    ProbeGround();
    SetPosition(vector3_c(GetPosition().x, ground_height_, GetPosition().z));
    // While the robot moves, this replaces the orientation set above with one aligned to the
    // ground. At the end of the path the velocity is zero and the path's orientation stays.
    UpdateBanking(velocity_, frame);
    const float k = MotionFactor(entry, GetPosition());
    // The shake is added to the stored rest position, so it does not accumulate;
    // vertical_wheel_rest_ needs an entry for each wheel.
    for (size_t i = 0; i < vertical_wheels_.size(); ++i)
      vertical_wheels_[i]->SetPosition(vertical_wheel_rest_[i] +
                                       vector3_c(0.0f, FractalNoise(3, float(i) * level_time) * k * 0.02f, 0.0f));
  }
  if (noise_object_) {
    const float k = MotionFactor(entry, GetPosition());
    euler_c angles = noise_object_->GetRotation();
    angles.pitch = FractalNoise(3, level_time * 1.2f) * k * 0.01f;
    angles.bank = FractalNoise(3, level_time * 0.5f) * k * 0.005f;
    noise_object_->SetRotation(angles);
  }
  if (model_) model_->Update();
}

// Steps straight towards run_to_point_ and returns true once within 0.1 of it, clearing the flag.
bool robot_c::RunToPoint(float _dt) {
  const vector3_c d = run_to_point_ - GetPosition();
  if (d.Length() < 0.1f) {
    run_to_point_on_ = false;
    return true;
  }
  vector3_c next = GetPosition() + d.Normalized() * (current_max_speed_ * _dt);
  auto* level = dynamic_cast<state_game_c*>(GetWorldLevel());
  if (null_object_c* ground = level ? level->planet : nullptr) {
    // Starting 50 units up lets the ray find ground that rises above the straight line; without a
    // hit the height of that line is kept.
    const ray_t ray(vector3_c(next.x, next.y + 50.0f, next.z), vector3_c(0.0f, -1.0f, 0.0f));
    hit_t hit;
    if (ground->RayTest(hit, ray, false, true, std::numeric_limits<float>::max()))
      next = ray.origin + ray.direction * hit.distance;
  }
  SetPosition(next);
  SetOrientation(HeadingOf(d));
  return false;
}

void robot_c::FreeWalk(float _time, float _speed) {
  vector3_c next = (model_ ? model_->GetPosition() : GetPosition()) + walk_direction_ * (_speed * FrameTime());
  if (!steering_off_) {
    ProbeGround();
    next.y = ground_height_;
  }
  SetPosition(next);
  // The direction is reconsidered every 3 seconds on a straight course, but 0.1 seconds after a
  // turn, so turning continues in small steps until the way is clear.
  if (!(next_walk_turn_time_ < _time)) return;
  next_walk_turn_time_ = _time + 3.0f;
  bool turned = false;
  if (IsObstacleAhead(GetPosition(), walk_direction_)) {
    walk_direction_.Rotate(1, walk_turn_side_ * 0.25f);
    walk_direction_.Normalize();
    turned = true;
  } else if ((GetPosition() - walk_start_).Length() > walk_radius_) {
    // Runs from 0 when heading straight back to the start to 2 when heading straight away, so the
    // turn below shrinks from 0.3 towards 0 as the robot comes round.
    const float back = walk_direction_.Dot((GetPosition() - walk_start_).Normalized()) + 1.0f;
    walk_direction_.Rotate(1, back * 0.5f * walk_turn_side_ * -0.3f);
    walk_direction_.Normalize();
    turned = true;
  }
  if (!turned) return;
  SetOrientation(HeadingOf(walk_direction_));
  next_walk_turn_time_ = _time + 0.1f;
}

/*
 * Works out the game camera's position, rotation and zoom for a frame from a target pose set by
 * the caller and a script pose that timed tracks can change. Process advances the tracks first, so
 * that the method for the current mode sees this step's script pose, then updates the camera's
 * transform and clears the snap flag. Smoothing, shock and the velocity figures belong to the
 * follow mode; the other modes leave velocity and speed as they were. Without a camera Process
 * does nothing, so the tracks stand still as well.
 */
#include "hud/game_camera_controller.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/matrix.h"
#include "core/random.h"
#include "shell/state_game.h"
#include "world/game_object.h"
#include "z3k/camera.h"
#include "z3k/scene.h"

namespace {

constexpr float k_angle_epsilon = 1.1920929e-07f;

float MissionTime() { return g_current_level ? g_current_level->level_time : 0.0f; }

// Row 0 is used as right, row 1 as up and row 2 as forward.
vector3_c Row(const matrix3x3_c& _m, int _i) { return vector3_c(_m[_i][0], _m[_i][1], _m[_i][2]); }

void SetRow(matrix3x3_c& _m, int _i, const vector3_c& _v) {
  _m[_i][0] = _v.x;
  _m[_i][1] = _v.y;
  _m[_i][2] = _v.z;
}

vector3_c Cross(const vector3_c& _a, const vector3_c& _b) {
  vector3_c c;
  c.Cross(_a, _b);
  return c;
}

// Advances a timed change by one step and returns the value for this step; the step after the last lands on the
// end value and ends the change.
vector3_c Advance(camera_track_t& _track, float _dt) {
  // The value is taken before the clock moves: 0 to 10 over 1.0 in steps of 0.4 returns 0, 4, 8
  // and 10. The clamp below makes the exact comparison come true. The duration must be positive
  // here, which Process checks.
  vector3_c value = _track.from + (_track.to - _track.from) * (_track.elapsed / _track.duration);
  if (_track.elapsed == _track.duration)
    _track.duration = 0.0f;
  else
    _track.elapsed = std::min(_track.elapsed + _dt, _track.duration);
  return value;
}

// Lets angles share the vector track. They are blended component by component, so a heading going
// from 3 to -3 radians turns back through 0 and does not take the short way.
vector3_c ToVector(const euler_c& _e) { return vector3_c(_e.heading, _e.pitch, _e.bank); }
euler_c ToEuler(const vector3_c& _v) { return euler_c(_v.x, _v.y, _v.z); }

}  // namespace

game_camera_controller_c::game_camera_controller_c() = default;

game_camera_controller_c::~game_camera_controller_c() = default;

void game_camera_controller_c::CreateCamera(scene_c* _scene) {
  scene = _scene;
  camera = new camera_c("game_camera");
  if (scene) scene->AddCamera(camera);
  snap = true;
}

void game_camera_controller_c::DestroyCamera() {
  delete camera;  // leaves the scene's camera list on the way
  camera = nullptr;
}

void game_camera_controller_c::RotateTo(const euler_c& _from, const euler_c& _to, float _duration) {
  if (_duration > 0.0f) {
    rotation = {ToVector(_from), ToVector(_to), _duration, 0.0f};
  } else {
    // Also cancels a running change, which would otherwise overwrite the new angles in the next
    // step.
    rotation.duration = 0.0f;
    script_pose.angles = _to;
  }
}

void game_camera_controller_c::MoveTo(const vector3_c& _from, const vector3_c& _to, float _duration) {
  if (_duration > 0.0f) {
    movement = {_from, _to, _duration, 0.0f};
  } else {
    movement.duration = 0.0f;
    script_pose.position = _to;
  }
}

void game_camera_controller_c::Shock(float _duration, float _strength) {
  const float now = MissionTime();
  // The initial duration of -1 keeps a shock from counting as running before the first call.
  const bool running = shock_start <= now && now <= shock_start + shock_duration;
  if (running && _strength < shock_strength) return;
  shock_start = now;
  shock_duration = _duration;
  shock_strength = _strength;
}

void game_camera_controller_c::Process(float _dt) {
  if (!camera) return;
  // Remembered before Advance, which zeroes the duration on the last step; that step must still
  // show the script's end angles.
  const bool rotating = rotation.duration > 0.0f;
  if (rotating) {
    // The first step of a turn jumps to its start angles, where the follow view would otherwise
    // drift towards them.
    if (rotation.elapsed == 0.0f) snap = true;
    script_pose.angles = ToEuler(Advance(rotation, _dt));
  }
  if (movement.duration > 0.0f) script_pose.position = Advance(movement, _dt);

  switch (mode) {
    case k_attached:
      ProcessAttached(rotating);
      break;
    case k_chase:
      ProcessChase();
      break;
    case k_follow:
      ProcessFollow(_dt);
      break;
    default:
      break;
  }
  camera->UpdateTransform();
  // Cleared in every mode, so a snap is used up even by a step that does not read it.
  snap = false;
}

void game_camera_controller_c::ProcessAttached(bool _rotating) {
  camera->SetTarget(nullptr);
  camera->SetPosition(target_pose.position);
  // During a timed turn the script angles are absolute; otherwise they are added to the target's.
  if (_rotating) {
    camera->SetRotation(script_pose.angles);
  } else {
    const euler_c& t = target_pose.angles;
    const euler_c& s = script_pose.angles;
    camera->SetRotation(euler_c(t.heading + s.heading, t.pitch + s.pitch, t.bank + s.bank));
  }
  camera->SetZoom(zoom);
}

void game_camera_controller_c::ProcessChase() {
  const game_object_c* aircraft = g_current_level ? g_current_level->player_aircraft : nullptr;
  if (aircraft) {
    const float max_speed = aircraft->GetMaxSpeed();
    // An aircraft without a maximum speed is seen as standing still.
    const float r = max_speed != 0.0f ? aircraft->GetSpeed() / max_speed : 0.0f;
    // Standing still gives a = 0.3 and b = 0.1, full speed 1.0 and 0.4. The distance below thus
    // shrinks from 34 to 20 and the camera sits lower as speed rises.
    const float a = 0.7f * r + 0.3f;
    const float b = 0.3f * r + 0.1f;
    // Taken from where the camera is now, so it trails behind along its own line of sight and not
    // strictly behind the aircraft's nose.
    const float heading = euler_c(target_pose.position - camera->GetPosition()).heading;
    const vector3_c v = vector3_c(0.0f, 1.0f - b, -1.0f).Normalized() * matrix3x3_c(euler_c(heading, 0.0f, 0.0f));
    const vector3_c position = aircraft->GetPosition() + v * ((2.0f - a) * 20.0f);
    // The point looked at lies 15 ahead in the aircraft's own frame and 1.5 to 6 above it,
    // depending on speed.
    const vector3_c w = vector3_c(0.0f, b, 1.0f) * matrix3x3_c(aircraft->GetOrientation()) * 15.0f;
    camera->SetPosition(position);
    camera->SetRotation(euler_c(aircraft->GetPosition() + w - position));
  }
  camera->SetZoom(zoom);
}

void game_camera_controller_c::ProcessFollow(float _dt) {
  matrix3x3_c t(target_pose.angles);
  const euler_c& s = script_pose.angles;
  if (std::fabs(s.heading) >= k_angle_epsilon || std::fabs(s.pitch) >= k_angle_epsilon ||
      std::fabs(s.bank) >= k_angle_epsilon) {
    // The product is written into t, so its old value is copied to serve as a factor.
    matrix3x3_c target(t);
    t.Multiply(matrix3x3_c(s), target);
  }

  matrix3x3_c b;
  if (snap) {
    b = t;
  } else {
    b = matrix3x3_c(camera->GetRotation());
    // The share of the remaining difference covered in this step: 0.02 at a rate of 5 gives 0.1.
    // The limit of 1 prevents overshooting after a long step.
    const float k = std::min(_dt * script_pose.value, 1.0f);
    for (int i = 0; i < 3; ++i) SetRow(b, i, Row(b, i) + (Row(t, i) - Row(b, i)) * k);
  }

  // Blended rows are no longer perpendicular or of unit length. Forward keeps its direction and
  // the other two are rebuilt around it.
  vector3_c forward = Row(b, 2);
  vector3_c up = Cross(forward, Row(b, 0));
  vector3_c right = Cross(up, forward);
  right.Normalize();
  up.Normalize();
  forward.Normalize();

  // A forward vector says nothing about bank, so bank is measured as the angle between the real up
  // and the up of an unbanked camera looking the same way.
  euler_c angles(forward);
  vector3_c right0 = Cross(vector3_c(0.0f, 1.0f, 0.0f), forward);
  right0.Normalize();
  vector3_c up0 = Cross(forward, right0);
  up0.Normalize();
  angles.bank = std::atan2(-up.Dot(right0), up.Dot(up0));

  // Read before the camera moves, for the velocity at the end.
  const vector3_c start = camera->GetPosition();
  const vector3_c& offset = script_pose.position;
  const float scale = target_pose.value;
  vector3_c position =
      target_pose.position + right * (offset.x * scale) + up * (offset.y * scale) + forward * (offset.z * scale);

  float new_zoom = zoom;
  const float now = MissionTime();
  if (_dt > 0.0f && shock_start <= now && now <= shock_start + shock_duration) {
    // A shock of no length has already ended.
    const float f = shock_duration > 0.0f ? std::clamp((now - shock_start) / shock_duration, 0.0f, 1.0f) : 1.0f;
    // Fades with the square of the time left: halfway through, strength 2 and a step of 0.02 give
    // 0.25 * 2 * 0.02 * 0.55 = 0.0055.
    const float amplitude = (1.0f - f) * (1.0f - f) * shock_strength * _dt * 0.55f;
    const float r1 = RandomRange(-1.0f, 1.0f);
    const float r2 = RandomRange(-1.0f, 1.0f);
    const float r3 = RandomRange(-1.0f, 1.0f);
    const float r4 = RandomRange(-1.0f, 1.0f);
    angles.heading += r1 * amplitude;
    angles.pitch += r2 * amplitude;
    angles.bank += r3 * amplitude;
    position += vector3_c(r1, r2, r3) * (amplitude * 3.0f);
    new_zoom = zoom + r4 * amplitude * 0.25f;
  }
  // The next step blends from this rotation, shock included, whereas position and zoom are
  // computed afresh.
  camera->SetRotation(angles);
  camera->SetPosition(position);
  camera->SetZoom(new_zoom);

  // A step of no time has no velocity.
  if (snap || _dt == 0.0f) {
    velocity = vector3_c();
    speed = 0.0f;
  } else {
    velocity = (position - start) / _dt;
    speed = velocity.Length();
  }
}

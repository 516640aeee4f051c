/*
 * Advances the player's aircraft by one frame. Step moves it along the nose it had when the frame
 * began, then turns its own orientation matrix and writes the result back to the aircraft as
 * heading, pitch and bank. The matrix carries over from frame to frame, so Reset has to load the
 * aircraft's orientation and time first; otherwise Step would begin from identity.
 */
#include "aircraft/plane_user_flight.h"

#include <cmath>

#include "aircraft/plane.h"
#include "core/euler.h"

namespace {

constexpr float k_pi = 3.1415927f;

vector3_c Row(const matrix3x3_c& _m, int _i) { return vector3_c(_m[_i][0], _m[_i][1], _m[_i][2]); }

void Turn(matrix3x3_c& _m, const vector3_c& _axis, float _angle) { _m = _m * matrix3x3_c(_axis, _angle); }

struct face_t {
  vector3_c normal;
  int axis;  // of the corner coordinate
  bool high;
  vector3_c turn_axis;
};

const face_t k_faces[] = {
    {{-1, 0, 0}, 0, false, {0, 1, 0}}, {{1, 0, 0}, 0, true, {0, 1, 0}},   {{0, 0, -1}, 2, false, {0, 1, 0}},
    {{0, 0, 1}, 2, true, {0, 1, 0}},   {{0, -1, 0}, 1, false, {0, 0, 1}}, {{0, 1, 0}, 1, true, {0, 0, 1}},
};

float Component(const vector3_c& _v, int _axis) { return _axis == 0 ? _v.x : _axis == 1 ? _v.y : _v.z; }

}  // namespace

// With speeds 25 to 70 below the thin air height, level flight gives 47.5, a vertical climb 25 and
// a vertical dive 70. At height 1600 the middle has sunk by a full half, to 25.
float PlayerTargetSpeed(float _min_speed, float _max_speed, float _y, float _nose_y) {
  const float half = (_max_speed - _min_speed) * 0.5f;
  float mid = _min_speed + half;
  if (_y > plane_user_flight_c::k_thin_air_height)
    mid = mid - (_y - plane_user_flight_c::k_thin_air_height) * half * 0.001f;
  return mid - _nose_y * half;
}

void plane_user_flight_c::Reset(const euler_c& _orientation, float _time) {
  orientation_matrix = matrix3x3_c(_orientation);
  last_process_time = _time;
}

void plane_user_flight_c::Step(game_object_plane_c& _plane, float _time, float _up, float _left,
                               const vector3_c& _area_min, const vector3_c& _area_max) {
  float dt = _time - last_process_time;
  if (dt > k_max_step) dt = k_max_step;
  last_process_time = _time;
  _plane.SetPitchInput(_up);
  _plane.SetTurnInput(_left);

  const vector3_c position = _plane.GetPosition();
  vector3_c nose(0.0f, 0.0f, 1.0f);
  nose.RotateByEuler(_plane.GetOrientation());
  const float target = PlayerTargetSpeed(_plane.GetMinSpeed(), _plane.GetMaxSpeed(), position.y, nose.y);
  // The share of the gap that remains after dt, so for a fixed target two short frames close as
  // much as one long one. After 0.2 s about 7% is gone.
  const float k = std::pow(2.0f, k_speed_decay * dt);
  const float speed = _plane.GetSpeed() + (target - _plane.GetSpeed()) * (1.0f - k);
  _plane.SetFlightSpeed(speed);

  const float m = speed_mode == k_speed_fast ? 10.0f : speed_mode == k_speed_still ? 0.0f : 1.0f;
  const vector3_c new_position = position + nose.Normalized() * (m * speed) * dt;

  for (const face_t& face : k_faces) {
    // Read again for each face because an earlier face may have turned the nose.
    const vector3_c f = Row(orientation_matrix, 2);
    if (!(f.Dot(face.normal) >= k_face_facing)) continue;
    const float w_corner = Component(face.high ? _area_max : _area_min, face.axis);
    vector3_c a(0.0f, 0.0f, 0.0f);
    (face.axis == 0 ? a.x : face.axis == 1 ? a.y : a.z) = w_corner;
    const float p = a.Dot(face.normal);
    const float d = std::fabs(new_position.Dot(face.normal) - p);
    // A face at coordinate 1000 starts turning the nose 200 units away, and harder the closer it
    // gets.
    const float w = k_face_margin * std::fabs(w_corner);
    if (d <= w) Turn(orientation_matrix, face.turn_axis, k_pi * k_face_turn * p * (1.0f - d / w) * dt);
  }

  // Each axis is read after the previous turn, so the order pitch, yaw, roll matters.
  Turn(orientation_matrix, Row(orientation_matrix, 0), k_pitch_rate * _up * dt);
  Turn(orientation_matrix, Row(orientation_matrix, 1), k_yaw_rate * _left * dt);
  Turn(orientation_matrix, Row(orientation_matrix, 2), k_roll_rate * _left * dt);

  const vector3_c f = Row(orientation_matrix, 2);
  // Side and up of an unbanked frame with the same nose; the real up row expressed in it gives the
  // bank, which a direction alone cannot supply.
  const vector3_c s = vector3_c(f.z, 0.0f, -f.x).Normalized();
  vector3_c v;
  v.Cross(f, s);
  v.Normalize();
  matrix3x3_c frame;
  for (int j = 0; j < 3; ++j) {
    frame[0][j] = Component(s, j);
    frame[1][j] = Component(v, j);
    frame[2][j] = Component(f, j);
  }
  frame.Invert();
  const vector3_c r = Row(orientation_matrix, 1) * frame;
  const euler_c direction(f);

  _plane.SetPosition(new_position);
  _plane.SetOrientation(euler_c(direction.heading, direction.pitch, std::atan2(-r.x, r.y)));
  _plane.UpdateWeaponSlotNodes();
  _plane.SetVelocity(f * speed);
}

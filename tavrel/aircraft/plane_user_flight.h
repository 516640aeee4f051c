// The player's flight: a flight speed drifting toward a target set by the nose's climb or dive, motion along the
// nose, an orientation frame turned by pitch, yaw and roll rates from the two stick inputs, and the turn back from
// the faces of the player's game area.
#pragma once

#include <cstdint>

#include "core/matrix.h"
#include "core/vector.h"

class game_object_plane_c;

class plane_user_flight_c {
 public:
  static constexpr float k_max_step = 0.2f;
  static constexpr float k_speed_decay = -0.54f;
  static constexpr float k_thin_air_height = 600.0f;
  static constexpr float k_face_margin = 0.2f;
  static constexpr float k_face_turn = 0.005f;
  static constexpr float k_face_facing = 0.1f;
  static constexpr float k_pitch_rate = 1.5f;
  static constexpr float k_yaw_rate = 0.5f;
  static constexpr float k_roll_rate = -3.6f;

  enum speed_mode_e : int32_t { k_speed_normal = 0, k_speed_fast = 1, k_speed_still = 2 };

  plane_user_flight_c() { orientation_matrix.SetIdentity(); }

  // Rows: side, up, nose.
  void Reset(const euler_c& _orientation, float _time);
  // One frame at level time _time with the up and turn inputs, inside the area between the corners.
  void Step(game_object_plane_c& _plane, float _time, float _up, float _left, const vector3_c& _area_min,
            const vector3_c& _area_max);

  int32_t speed_mode = k_speed_normal;
  matrix3x3_c orientation_matrix;
  float last_process_time = 0.0f;
};

// The speed the flight drifts toward at the height _y with the nose's upward component _nose_y.
float PlayerTargetSpeed(float _min_speed, float _max_speed, float _y, float _nose_y);

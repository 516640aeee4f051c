// Drives one engine camera of the playing state: a smoothed follow view of the camera target with an offset in the
// target's frame and a camera shock, an attached view the player's gun writes directly, and a chase view of the
// player's aircraft; scripts turn and move the view over time.
#pragma once

#include <cstdint>

#include "core/euler.h"
#include "core/vector.h"

class camera_c;
class scene_c;

// A position, heading-pitch-bank angles, and a seventh value whose meaning depends on the pose: the offset scale of
// the target pose, the turning rate (per second) of the script pose.
struct camera_pose_t {
  vector3_c position;
  euler_c angles;
  float value = 1.0f;
};

// A timed change of a vector from one value to another; a duration of 0 means none.
struct camera_track_t {
  vector3_c from;
  vector3_c to;
  float duration = 0.0f;
  float elapsed = 0.0f;
};

class game_camera_controller_c {
 public:
  enum mode_e : int32_t { k_follow = 0, k_attached = 1, k_chase = 2 };

  game_camera_controller_c();
  ~game_camera_controller_c();
  game_camera_controller_c(const game_camera_controller_c&) = delete;
  game_camera_controller_c& operator=(const game_camera_controller_c&) = delete;

  // Makes the camera "game_camera" in _scene (which makes its first camera current) and snaps the next step.
  void CreateCamera(scene_c* _scene);
  // The controller is not processed again before the next CreateCamera.
  void DestroyCamera();
  void SetTargetPose(const camera_pose_t& _pose) { target_pose = _pose; }
  // A positive duration starts a timed change of the script pose; otherwise the to value is set at once.
  void RotateTo(const euler_c& _from, const euler_c& _to, float _duration);
  void MoveTo(const vector3_c& _from, const vector3_c& _to, float _duration);
  void StopRotation() { rotation.duration = 0.0f; }
  void StopMovement() { movement.duration = 0.0f; }
  // A shock weaker than the running one is ignored; any other restarts it at the level's mission time.
  void Shock(float _duration, float _strength);
  void Process(float _dt);

  int32_t mode = k_follow;
  float zoom = 3.2f;
  camera_pose_t target_pose;
  camera_pose_t script_pose;
  camera_c* camera = nullptr;  // owned through the scene
  scene_c* scene = nullptr;
  vector3_c velocity;
  float speed = 0.0f;
  camera_track_t rotation;
  camera_track_t movement;
  bool snap = true;
  float shock_start = 0.0f;
  float shock_duration = -1.0f;
  float shock_strength = 1.0f;

 private:
  void ProcessAttached(bool _rotating);
  void ProcessChase();
  void ProcessFollow(float _dt);
};

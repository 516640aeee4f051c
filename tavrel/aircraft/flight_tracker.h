// The hands of the AI aircraft: a stack of flight commands, the steering each command asks for, obstacle avoidance
// from five short probe rays and from other aircraft, the ground and the area's edge, and the one place where the
// aircraft's speed, position and attitude are integrated. An optional debug display draws the rays and spheres over
// the obstacles it looks at.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "core/string.h"
#include "core/vector.h"
#include "units/object_ref.h"

class game_object_c;
class game_object_plane_ai2_c;
class geom_object_c;
class mesh_c;
class null_object_c;

struct flight_command_t {
  enum type_e : int32_t { k_none = 0, k_go_to_point, k_trace, k_escape, k_patrol, k_guard, k_bomb };

  int32_t type = k_none;
  // Destination, centre, or during a trace's break-off its unit direction.
  vector3_c point{0.0f, 0.0f, 0.0f};
  // Target or guarded object, looked up at each use.
  object_ref_t object;
  // Arrival radius, escape distance, radius, or a trace's phase (0 approach, 1 break-off).
  float value = 0.0f;
  float time = 0.0f;
};

// In the aircraft's local frame: x side, y up, z forward.
struct probe_ray_t {
  vector3_c origin;
  vector3_c direction;
};

class flight_tracker_c {
 public:
  static constexpr float k_probe_length = 65.0f;
  static constexpr float k_max_dt = 0.2f;
  static constexpr float k_hold_time = 0.5f;
  static constexpr uint32_t k_history_length = 60;
  static constexpr const char* k_sphere_file = "data\\debug\\kula.lwo";

  // Add modes: on top, at the bottom, replacing the current command.
  enum add_mode_e : int32_t { k_push = 0, k_append = 1, k_replace = 2 };

  explicit flight_tracker_c(game_object_plane_ai2_c* _aircraft);

  // Back to the state of a new tracker, keeping the probe rays and the debug objects: for a pooled aircraft.
  void Reset();

  void SetMinAltitude(float _altitude) { min_altitude_ = _altitude; }
  void SetManeuverability(float _factor, float _exponent) {
    maneuver_factor_ = _factor;
    maneuver_exponent_ = _exponent;
  }
  void SetBankingControl(float _factor, float _rate) {
    bank_factor_ = _factor;
    bank_rate_ = _rate;
  }

  // The unused word is kept for the callers' sake.
  void GoToPoint(const vector3_c& _point, int32_t _mode, int32_t _unused, float _radius);
  void Trace(game_object_c* _target, int32_t _mode);
  void Escape(game_object_c* _target, int32_t _mode, float _distance);
  void Patrol(const vector3_c& _centre, int32_t _mode, float _radius);
  void Guard(game_object_c* _object, int32_t _mode, float _radius);
  void Bomb(game_object_c* _target, int32_t _mode);
  flight_command_t* AddCommand(const flight_command_t& _command, int32_t _mode);
  void ClearCommands() { commands_.clear(); }
  // Pushes a command of type 0 onto an empty stack first.
  flight_command_t& GetCurrentCommand();
  void PopCommand();
  bool IsCommandDone();

  void Update(float _time);
  void UpdateSceneProbe() { scene_probe_force_ = ProbeScene(1.0f); }
  void UpdateObjectProbe();
  void BuildProbeRays();
  vector3_c PredictPosition(float _t) const;

  string_c GetCommandText();
  string_c GetDebugText();

  // The point kept inside the game area and at least the minimum altitude above the planet below it.
  vector3_c ClampPointToArea(const vector3_c& _point) const;
  // (force, evasive): a probe's push, else the other aircraft, the ground and the area's edge; held 0.5 s.
  vector3_c ComputeAvoidance(bool* _evasive);
  vector3_c AvoidAircraft() const;
  vector3_c AvoidGroundAndBounds() const;
  void Fly(const vector3_c& _force, float _dt, bool _evasive);
  vector3_c LimitTurn(const vector3_c& _force) const;
  // The cosine of the cone the steering is kept in.
  float TurnConeCosine() const;
  vector3_c ProbeScene(float _weight);
  vector3_c ProbeObjects(float _weight, const std::vector<game_object_c*>& _candidates);

  // Steering primitives.
  vector3_c Seek(const vector3_c& _point) const;
  vector3_c Flee(const vector3_c& _point) const;
  vector3_c Wander(float _dt);
  vector3_c ReturnToArea(const vector3_c& _centre, float _radius) const;
  vector3_c LevelOff() const;
  vector3_c SpeedControl(float _speed) const;
  vector3_c SteerAlong(const vector3_c& _direction) const;
  static vector3_c PerpendicularPart(const vector3_c& _v, const vector3_c& _axis);
  // Draws y first, then x.
  static vector3_c RandomTraceOffset();

  const std::deque<flight_command_t>& GetCommands() const { return commands_; }
  const vector3_c& GetSteering() const { return steering_; }
  const vector3_c& GetTraceOffset() const { return trace_offset_; }
  const std::deque<int32_t>& GetAvoidanceHistory() const { return avoidance_history_; }
  game_object_c* GetNearestObstacle() const { return nearest_obstacle_.Get(); }
  const std::vector<probe_ray_t>& GetProbeRays() const { return probe_rays_; }
  const vector3_c& GetSceneProbeForce() const { return scene_probe_force_; }
  const vector3_c& GetObjectProbeForce() const { return object_probe_force_; }
  const vector3_c& GetHeldForce() const { return held_force_; }
  float GetHeldSince() const { return held_since_; }
  float GetLastUpdateTime() const { return last_update_time_; }
  float GetMinAltitude() const { return min_altitude_; }
  float GetManeuverFactor() const { return maneuver_factor_; }
  float GetManeuverExponent() const { return maneuver_exponent_; }
  float GetBankFactor() const { return bank_factor_; }
  float GetBankRate() const { return bank_rate_; }
  const std::vector<null_object_c*>& GetDebugSpheres() const { return debug_spheres_; }
  geom_object_c* GetRaysObject() const { return rays_object_; }
  void SetSceneProbeForce(const vector3_c& _force) { scene_probe_force_ = _force; }
  void SetObjectProbeForce(const vector3_c& _force) { object_probe_force_ = _force; }
  void SetSteering(const vector3_c& _steering) { steering_ = _steering; }

 private:
  void StepTrace(flight_command_t& _command, float _dt);
  void StepPatrol(const vector3_c& _centre, float _radius, float _dt);
  // Flies _own unless the avoidance has a force.
  void FlyAvoiding(const vector3_c& _own, float _dt);
  vector3_c OrientationUp(float _length) const;
  float LevelTime() const;
  null_object_c* TakeDebugSphere();
  void CreateRaysDebugObject();
  void ColourRay(uint32_t _index, const vector3_c& _colour);
  void SetRayEnd(uint32_t _index, const vector3_c& _end);
  void DebugText(const char* _text) { debug_text_ += _text; }

  game_object_plane_ai2_c* aircraft_;
  vector3_c steering_{0.0f, 0.0f, 0.0f};
  float last_update_time_ = 0.0f;
  vector3_c trace_offset_{0.0f, 0.0f, 0.0f};
  float wander_side_ = 0.0f;
  float wander_up_ = 0.0f;
  std::deque<flight_command_t> commands_;
  float min_altitude_ = 50.0f;
  float maneuver_factor_ = 0.2f;
  float maneuver_exponent_ = 6.0f;
  float bank_factor_ = 0.05f;
  float bank_rate_ = 0.5f;
  std::deque<int32_t> avoidance_history_;
  object_ref_t nearest_obstacle_;
  std::vector<probe_ray_t> probe_rays_;
  bool rays_built_ = false;
  vector3_c scene_probe_force_{0.0f, 0.0f, 0.0f};
  vector3_c object_probe_force_{0.0f, 0.0f, 0.0f};
  vector3_c held_force_{0.0f, 0.0f, 0.0f};
  float held_since_ = -1000.0f;
  bool held_evasive_ = false;
  string_c debug_text_;
  std::vector<null_object_c*> debug_spheres_;
  std::vector<uint8_t> sphere_in_use_;
  geom_object_c* rays_object_ = nullptr;
  mesh_c* rays_mesh_ = nullptr;
};

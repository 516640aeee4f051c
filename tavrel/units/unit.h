// A game object moved by a steering behaviour in fixed steps of 1/20 s, shown between two steps at an interpolated
// position and orientation. Its tracker keeps the steering in a cone about the nose and under the thrust limit,
// smooths it, integrates velocity and position, banks the unit into its turns and turns it along its velocity.
#pragma once

#include <cstdint>
#include <memory>

#include "core/euler.h"
#include "core/local_space.h"
#include "core/vector.h"
#include "steering/steering_vehicle.h"
#include "world/game_object.h"

class script_command_c;
class steering_behavior_c;
class unit_c;

// The seven values of a unit's motion, as parameter scripts give them.
struct unit_characteristics_t {
  float max_linear_speed = 0.0f;
  float max_angular_speed = 0.0f;
  float max_thrust_force = 0.0f;
  float max_brake_force = 0.0f;
  float maneuverability[2] = {0.15f, 5.0f};
  float seventh = 4.0f;

  // Seven floats of the command from _first on.
  void Read(const script_command_c& _command, uint32_t _first);
};

// The simulation step, set once at start-up.
extern const float k_unit_step;

// Between two angles in radians, the short way round through 0 when they lie more than half a turn apart.
float AngleLerp(float _a, float _b, float _t);

class unit_tracker_c {
 public:
  explicit unit_tracker_c(unit_c* _unit) : unit_(_unit) {}

  void SetCharacteristics(const unit_characteristics_t& _characteristics);
  // Not owned; also clears the steering gathered so far.
  void SetBehavior(steering_behavior_c* _behavior);
  steering_behavior_c* GetBehavior() const { return behavior_; }

  void Step(float _dt);
  void ApplySteering(const vector3_c& _steering, float _dt);
  void Integrate(float _dt);

  float GetMaxLinearSpeed() const { return max_linear_speed_; }
  float GetMaxThrustForce() const { return max_thrust_force_; }
  const vector3_c& GetSmoothedSteering() const { return smoothed_; }
  void SetSmoothedSteering(const vector3_c& _steering) { smoothed_ = _steering; }
  unit_characteristics_t GetCharacteristics() const;

 private:
  unit_c* unit_;
  vector3_c accumulator_{0.0f, 0.0f, 0.0f};
  steering_behavior_c* behavior_ = nullptr;
  float max_linear_speed_ = 0.0f;
  float max_angular_speed_ = 0.0f;
  float max_thrust_force_ = 0.0f;
  float max_brake_force_ = 0.0f;
  vector3_c smoothed_{0.0f, 0.0f, 0.0f};
  float maneuverability_[2] = {0.15f, 5.0f};
  float seventh_ = 4.0f;
};

class unit_c : public game_object_c, public steering_vehicle_c {
 public:
  static constexpr float k_bank_factor = 0.07f;
  static constexpr float k_up_smoothing_rate = 1.0f;
  // Below this squared speed a step does not turn the unit.
  static constexpr float k_stop_speed_squared = 0.01f;

  unit_c();
  ~unit_c() override;

  // The fixed steps due since the last call (at most a second of them), then the interpolated pose.
  float Process(float _time) override;
  // A jump: the simulated, previous and shown positions all become _position.
  void SetPosition(const vector3_c& _position) override;
  // A unit's orientation comes from its motion only.
  void SetOrientation(const euler_c& _orientation) override;
  virtual void OnStop();
  virtual void OnStep(float _dt);

  void Step(float _dt);
  // Velocity along the frame's forward axis.
  void SetSpeed(float _speed);
  void ResetDirection(const vector3_c& _direction);
  void OrientAlong(const vector3_c& _direction);

  const euler_c& GetDisplayOrientation() const { return display_orientation_; }
  const vector3_c& GetDisplayPosition() const { return display_position_; }
  const vector3_c& GetPreviousPosition() const { return previous_position_; }
  const euler_c& GetSimulatedOrientation() const { return simulated_orientation_; }
  const local_space_c& GetFrame() const { return frame_; }
  local_space_c& GetFrame() { return frame_; }
  unit_tracker_c& GetTracker() { return *tracker_; }
  float GetLastProcessTime() const { return last_process_time_; }
  void SetLastProcessTime(float _time) { last_process_time_ = _time; }
  // Velocity set as the tracker does it.
  void SetUnitVelocity(const vector3_c& _velocity) { SetVelocity(_velocity); }

  const local_space_c& GetVehicleFrame() const override { return frame_; }
  const vector3_c& GetVehicleVelocity() const override { return velocity_; }
  float GetVehicleSpeed() const override { return speed_; }
  const vector3_c& GetVehiclePosition() const override { return GetPosition(); }
  const euler_c& GetVehicleOrientation() const override { return GetOrientation(); }
  float GetVehicleMaxSpeed() const override { return tracker_->GetMaxLinearSpeed(); }

 private:
  local_space_c frame_;
  euler_c simulated_orientation_;
  vector3_c display_position_{0.0f, 0.0f, 0.0f};
  euler_c display_orientation_;
  vector3_c previous_position_{0.0f, 0.0f, 0.0f};
  euler_c previous_orientation_;
  std::unique_ptr<unit_tracker_c> tracker_;
  float last_process_time_ = 0.0f;
  // The frame forwards of the two latest steps, newest first.
  vector3_c forward_history_[2] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};
};

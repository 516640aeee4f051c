// The homing rocket of the rocket launcher and the proton gun: a unit that flies steered, homes directly or chases
// straight, tests the segment flown since its last test every 1/15 s against the objects near it and the terrain,
// and explodes at the first hit, at the end of its life, or when a bullet passes close by.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/vector.h"
#include "steering/steering_behavior.h"
#include "steering/steering_vehicle.h"
#include "units/object_ref.h"
#include "units/unit.h"
#include "world/effect_params.h"
#include "world/sound_params.h"

class arbitrator_c;
class effect_instance_c;
class null_object_c;
class sound_emitter_c;

struct rocket_launch_t {
  game_object_c* owner = nullptr;
  float end_of_life = 0.0f;
  float max_prediction_time = 0.0f;
  game_object_c* target = nullptr;
  vector3_c direction{0.0f, 0.0f, 1.0f};
  const unit_characteristics_t* characteristics = nullptr;
};

// A target that stays where it was put.
class still_target_predictor_c {
 public:
  explicit still_target_predictor_c(const vector3_c& _point = vector3_c()) : point_(_point) {}
  const vector3_c& Predict() const { return point_; }

 private:
  vector3_c point_;
};

// Steers towards the predictor's point, less the vehicle's velocity.
template <class predictor_t>
class seek_behavior_tmpl_c : public steering_behavior_c {
 public:
  explicit seek_behavior_tmpl_c(const predictor_t& _predictor) : predictor_(_predictor) {}
  vector3_c Compute(const steering_vehicle_c& _vehicle) override {
    return (predictor_.Predict() - _vehicle.GetVehicleFrame().position) - _vehicle.GetVehicleVelocity();
  }

 private:
  predictor_t predictor_;
};

class rocket_c : public unit_c {
 public:
  static constexpr float k_test_interval = 1.0f / 15.0f;
  static constexpr float k_max_step = 0.2f;
  static constexpr float k_chase_speed = 300.0f;
  static constexpr float k_homing_speed = 100.0f;
  static constexpr float k_spin_rate = 3.0f;

  rocket_c();
  ~rocket_c() override;

  float Process(float _time) override;
  void ReadParam(const script_command_c& _command, const string_c& _word) override;
  void ReserveResources(uint32_t _count) override;

  // Starts the flight once; the shoot effect for the muzzle, or null (also for a second launch or no owner).
  effect_instance_c* Launch(const rocket_launch_t& _launch);
  void Explode();
  void ExplodeWith(const std::vector<effect_params_t>& _effects, const sound_params_c& _sounds,
                   const vector3_c& _position, const vector3_c& _velocity);

  bool IsFlying() const { return flying_; }
  game_object_c* GetTarget() const { return target_.Get(); }
  game_object_c* GetOwner() const { return owner_.Get(); }
  float GetEndOfLife() const { return end_of_life_; }
  float GetPower() const { return power_; }
  float GetRadius() const { return radius_; }
  float GetSpin() const { return spin_; }
  float GetLastTestTime() const { return last_test_time_; }
  const vector3_c& GetLastTestPosition() const { return last_test_position_; }
  bool IsTraditional() const { return traditional_; }
  bool IsStraightChase() const { return move_algorithm_1_; }
  float GetDeviationFactor() const { return deviation_factor_; }
  float GetDeviationDistance() const { return deviation_distance_; }
  null_object_c* GetRocketModel() const { return model_; }
  arbitrator_c* GetArbitrator() const { return arbitrator_.get(); }
  sound_emitter_c* GetFlySound() const { return fly_sound_.get(); }
  float GetCasualtyRadius() const { return casualty_radius_; }

 protected:
  void OnInitFromParams(const object_init_t* _init) override;
  void OnKill() override;

 private:
  // The ray from one radius behind the last test position to one radius beyond the position; false without one.
  bool TestSegment(ray_t& _ray, float& _length) const;
  void HitTestObjects();
  void HitTestTerrain();
  void RemoveFromRocketList();

  object_ref_t target_;
  object_ref_t owner_;
  std::unique_ptr<arbitrator_c> arbitrator_;
  bool flying_ = false;
  float end_of_life_ = 0.0f;
  vector3_c last_test_position_;
  null_object_c* model_ = nullptr;
  float radius_ = 0.0f;
  float power_ = 0.0f;
  float last_test_time_ = 0.0f;
  float last_process_time_ = 0.0f;
  float spin_ = 0.0f;
  std::unique_ptr<sound_emitter_c> fly_sound_;
  sound_params_c shoot_sounds_;
  sound_params_c explosion_sounds_;
  sound_params_c terrain_explosion_sounds_;
  std::vector<effect_params_t> shoot_effects_;
  std::vector<effect_params_t> explosion_effects_;
  std::vector<effect_params_t> terrain_explosion_effects_;
  bool terrain_explosion_anim_ = true;
  bool terrain_explosion_sound_ = true;
  bool traditional_ = false;
  float deviation_factor_ = 0.85f;
  float deviation_distance_ = 100.0f;
  bool move_algorithm_1_ = false;
};

// The create function registered for "rckt" and "prbu".
basic_game_object_c* CreateRocket(const object_init_t* _init);

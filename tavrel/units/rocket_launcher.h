// The weapon that launches homing rockets at the target it picks from its carrier's candidates: every charging
// stage reached adds a group of rockets; as many leave at once as there are slots, the rest are queued and leave in
// groups a fixed delay apart, and the launcher cannot begin a new charge while any are queued.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "units/object_ref.h"
#include "units/unit.h"
#include "units/weapon.h"

class rocket_launcher_c : public weapon_c {
 public:
  struct pending_t {
    object_ref_t target;
    uint32_t stage = 0;
  };
  static constexpr float k_full_charge_advance = 0.1f;

  rocket_launcher_c();
  ~rocket_launcher_c() override;

  float Process(float _time) override;
  void SelectTargets(const std::vector<game_object_c*>& _candidates, float _time) override;
  void ReadParam(const script_command_c& _command, const string_c& _word) override;
  bool Shoot(float _time) override;
  void OnCharge(float _time, bool _began) override;

  void LaunchRocket(float _time, game_object_c* _target, uint32_t _stage);

  const std::deque<pending_t>& GetPending() const { return pending_; }
  float GetPendingShootDelay() const { return pending_shoot_delay_; }
  float GetLastPendingLaunchTime() const { return last_pending_launch_time_; }
  const unit_characteristics_t& GetProjectileCharacteristics() const { return characteristics_; }
  float GetProjectileLifetime() const { return lifetime_; }
  float GetMaxPredictionTime() const { return max_prediction_time_; }
  uint32_t GetRocketsPerStage() const { return rockets_per_stage_; }

 private:
  void ScanSlot(const std::vector<game_object_c*>& _candidates, const weapon_slot_c& _slot);

  std::deque<pending_t> pending_;
  float last_pending_launch_time_ = 0.0f;
  float pending_shoot_delay_ = 0.5f;
  unit_characteristics_t characteristics_;
  float lifetime_ = 15.0f;
  float max_prediction_time_ = 3.0f;
  uint32_t rockets_per_stage_ = 1;
};

// The create function registered for "rlau".
basic_game_object_c* CreateRocketLauncher(const object_init_t* _init);

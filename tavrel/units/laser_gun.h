// The gun that fires bullets with random spread, in bursts, with shooting sounds, and by itself when fully charged.
#pragma once

#include <cstdint>
#include <vector>

#include "units/weapon.h"

class sound_source_c;

class laser_gun_c : public weapon_c {
 public:
  // A burst size of this means no bursts: every bullet is followed by a reload.
  static constexpr int32_t k_no_bursts = 999;

  laser_gun_c() = default;
  ~laser_gun_c() override;

  void ReadParam(const script_command_c& _command, const string_c& _word) override;
  bool OnInstall(game_object_c* _carrier, const std::vector<weapon_slot_c>& _slots) override;
  bool Shoot(float _time) override;
  void OnCharge(float _time, bool _began) override;

  int32_t GetShotsLeft() const { return shots_left_; }
  int32_t GetBurstSize() const { return burst_size_; }
  float GetBurstDelay() const { return burst_delay_; }
  float GetSpread() const { return spread_; }
  const std::vector<sound_source_c*>& GetShootingSounds() const { return shooting_sounds_; }

 protected:
  void OnInitFromParams(const object_init_t* _init) override;

 private:
  void FireBullet(float _time);

  int32_t shots_left_ = 0;
  int32_t burst_size_ = k_no_bursts;
  int32_t burst_min_ = 0;
  int32_t burst_max_ = 0;
  float last_burst_shot_time_ = 0.0f;
  float burst_delay_ = 0.0f;
  float burst_delay_min_ = 0.1f;
  float burst_delay_max_ = 0.1f;
  float spread_ = 0.0f;
  bool animate_parent_ = false;
  std::vector<sound_source_c*> shooting_sounds_;
};

// The create function registered for "lsrg".
basic_game_object_c* CreateLaserGun(const object_init_t* _init);

// The speed line of a bullet parameter script: the first value of its first "speed" line, else 500.
float ReadBulletSpeed(class_id_t _class_id, class_id_t _params_id);

// The short-lived projectile of the laser and plasma guns: it flies straight or under gravity, tests the segment
// flown since its last test against the terrain and the objects near it, damages and explodes at the first hit,
// dies at the end of its life, and makes hostile rockets it passes close to explode.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/string.h"
#include "core/vector.h"
#include "units/object_ref.h"
#include "units/projectile.h"
#include "world/effect_params.h"
#include "world/sound_params.h"

class effect_instance_c;
class light_c;
class null_object_c;
class sound_emitter_c;

struct shot_info_t {
  game_object_c* owner = nullptr;
  float orientation[3] = {0.0f, 0.0f, 0.0f};

  shot_info_t() = default;
  shot_info_t(game_object_c* _owner, const vector3_c& _direction);
};

// Spawns the effect and plays the sound of the name (each list's record of that name, else its unnamed one) at the
// point through the level's effect spawner; the effect instance. Without a spawner nothing is looked up.
effect_instance_c* SpawnEffectAndSound(const std::vector<effect_params_t>& _effects, const sound_params_c& _sounds,
                                       const char* _name, const vector3_c& _position, const vector3_c& _velocity);

class bullet_c : public projectile_c {
 public:
  enum flag_e : uint8_t {
    k_affects_diffuse = 1,
    k_affects_specular = 2,
    k_explosive = 4,
    k_obeys_gravity = 8,
    k_has_light = 16,
    k_can_hit_itself = 32,
  };
  static constexpr float k_max_step = 0.2f;
  static constexpr float k_test_interval = 0.02f;
  static constexpr float k_min_test_length = 0.05f;
  static constexpr float k_candidate_margin = 2.0f;
  static constexpr float k_rocket_shoot_down_distance = 25.0f;
  static constexpr float k_decal_lift = 0.03f;

  bullet_c();
  ~bullet_c() override;

  float Process(float _time) override;
  void PrefetchForProcess(unsigned _step) const override;
  void SetPosition(const vector3_c& _position) override;
  void SetDirection(const vector3_c& _direction) override;

  // Starts the flight; the shoot effect spawned at the muzzle, or null.
  effect_instance_c* Fire(const shot_info_t& _shot);
  void Fly(float _time, float _dt);
  void HitTest(const vector3_c& _start, const vector3_c& _end);

  float GetDamageMultiplier() const { return damage_multiplier_; }
  void SetDamageMultiplier(float _multiplier) { damage_multiplier_ = _multiplier; }
  float GetLaunchSpeed() const { return launch_speed_; }
  float GetLife() const { return life_; }
  float GetPower() const { return power_; }
  float GetDestructionRange() const { return destruction_range_; }
  float GetBankSpeed() const { return bank_speed_; }
  uint8_t GetFlags() const { return flags_; }
  float GetLastTestTime() const { return last_test_time_; }
  const vector3_c& GetLastTestPosition() const { return last_test_position_; }
  game_object_c* GetOwner() const { return owner_.Get(); }
  null_object_c* GetBulletModel() const { return model_; }
  const std::vector<effect_params_t>& GetExplosionEffects() const { return explosion_effects_; }
  light_c* GetBulletLight() const { return bullet_light_; }
  sound_emitter_c* GetFlySound() const { return fly_sound_.get(); }

 protected:
  void OnInitFromParams(const object_init_t* _init) override;
  void OnKill() override;

 private:
  void ReadScript(const char* _file_name);
  void ReadKey(const script_command_c& _command);
  void ExplodeAt(const char* _surface, const vector3_c& _point, const vector3_c& _velocity);
  void ShootDownRockets();

  // What a frame of flight reads lies together after the projectile's fields; what scripts set up and only a hit,
  // a launch or a kill with an effect spawner reads follows.
  float last_process_time_ = 0.0f;
  float last_test_time_ = 0.0f;
  vector3_c last_test_position_;
  float life_ = 1.0f;
  null_object_c* model_ = nullptr;
  light_c* bullet_light_ = nullptr;
  uint8_t flags_ = k_affects_diffuse | k_affects_specular;
  float damage_multiplier_ = 1.0f;
  object_ref_t owner_;
  std::unique_ptr<sound_emitter_c> fly_sound_;
  float power_ = 0.01f;
  float destruction_range_ = 0.0f;
  float launch_speed_ = 500.0f;
  sound_params_c shoot_sounds_;
  sound_params_c explosion_sounds_;
  std::vector<effect_params_t> shoot_effects_;
  std::vector<effect_params_t> explosion_effects_;
  std::vector<effect_params_t> decals_;
  vector3_c scale_{1.0f, 1.0f, 1.0f};
  float bank_speed_ = 0.0f;
  float light_falloff_distance_ = 150.0f;
  vector3_c light_colour_{1.0f, 1.0f, 1.0f};
  float light_intensity_ = 1.0f;
  // Read once: a pooled bullet keeps what its script gave, also when the script gave it no model.
  bool script_read_ = false;
};

// The create function registered for "bullet" and "plbu".
basic_game_object_c* CreateBullet(const object_init_t* _init);

// A drifting rock of the level: a geometry model that floats with a slowly damped velocity, fades out with its
// distance from the camera, tumbles for a moment after a collision, explodes when its energy is gone and kills
// itself once it has stayed out of range for three seconds. Made by the object generator.
#pragma once

#include <vector>

#include "core/euler.h"
#include "core/vector.h"
#include "world/effect_params.h"
#include "world/game_object.h"
#include "world/sound_params.h"

class geom_object_c;

class meteor_c : public game_object_c {
 public:
  static constexpr float k_mass = 170000000.0f;
  // Seconds a meteor lives on after it was last in range.
  static constexpr float k_linger = 3.0f;
  // Camera distances of the collision registration's hysteresis.
  static constexpr float k_register_distance = 3000.0f;
  static constexpr float k_unregister_distance = 4000.0f;

  meteor_c();
  ~meteor_c() override;

  float Process(float _time) override;
  void SetPosition(const vector3_c& _position) override;
  void SetOrientation(const euler_c& _orientation) override;
  // Object ray tests never hit a meteor.
  bool RayTest(const ray_t& _ray, float _length, hit_t* _hit) override;
  void ApplyDamage(const vector3_c& _point, float _damage, game_object_c* _attacker, const hit_desc_t& _hit) override;
  void OnEvent(const event_t& _event) override;
  null_object_c* GetModel() override;
  void ReadParam(const script_command_c& _command, const string_c& _word) override;
  void RestorePosition() override;
  // Unfreezes the model and switches collisions off while the meteor tumbles.
  void StartCountdown(float _seconds) override;
  void OnCountdownEnd() override;
  void SetCollisionAngleDeltas(float _heading_rate, float _pitch_rate) override;
  void ReserveResources(uint32_t _count) override;

  // 0 up to the start of the fade band (and a tenth into it), 1 beyond its end.
  float DissolveAt(float _distance) const;

  geom_object_c* GetGeometry() const { return model_; }
  float GetDissolveStart() const { return dissolve_start_; }
  float GetDissolveEnd() const { return dissolve_end_; }
  float GetLastInRangeTime() const { return last_in_range_; }
  float GetHeadingRate() const { return heading_rate_; }
  float GetPitchRate() const { return pitch_rate_; }
  const vector3_c& GetPreviousPosition() const { return previous_position_; }
  bool IsCountdownRunning() const { return countdown_running_; }
  const std::vector<effect_params_t>& GetExplosionEffects() const { return explosion_effects_; }
  const sound_params_c& GetExplosionSound() const { return explosion_sound_; }

 protected:
  void OnInitFromParams(const object_init_t* _init) override;
  void OnKill() override;

 private:
  void Tumble(float _time, float _dt);
  void Drift(float _dt);
  void SetCollisionsOn(bool _on);

  float processing_distance_ = 0.0f;
  geom_object_c* model_ = nullptr;
  float dissolve_start_ = 0.0f;
  float dissolve_end_ = 0.0f;
  float last_in_range_ = 0.0f;
  vector3_c previous_position_{0.0f, 0.0f, 0.0f};
  float last_update_ = 0.0f;
  float heading_rate_ = 0.0f;
  float pitch_rate_ = 0.0f;
  sound_params_c explosion_sound_;
  std::vector<effect_params_t> explosion_effects_;
};

// The create function registered for "mete_or".
basic_game_object_c* CreateMeteor(const object_init_t* _init);

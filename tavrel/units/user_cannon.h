// The player's gun when a mission gives one instead of an aircraft: an emplacement, a turret, a vehicle on a walk
// path, a hovering gunship, a sniper view or an artillery piece dropping shells on a ground marker. Which of these it
// is follows wholly from its parameter script.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/string.h"
#include "core/vector.h"
#include "units/weapon_slot.h"
#include "world/effect_params.h"
#include "world/game_object.h"
#include "world/sound_params.h"

class camera_c;
class effect_instance_c;
class sound_emitter_c;
class sound_source_c;
class walk_path_c;
class weapon_c;
struct input_action_t;

// A wheel named by the script that the model lacks.
class wheel_error_c : public std::exception {
 public:
  explicit wheel_error_c(const char* _text) : text_(_text) {}
  const char* what() const noexcept override { return text_.GetData(); }

 private:
  string_c text_;
};

struct shoot_anim_t {
  string_c name;
  null_object_c* object = nullptr;
  float start = 0.0f;
  float end = 0.0f;
  float current = 0.0f;
};

struct pending_impact_t {
  float time_left = 0.0f;
  vector3_c point;
};

// An impact effect on show; it goes back to the pool at its expiry.
struct impact_effect_t {
  null_object_c* object = nullptr;
  float expiry = 0.0f;
};

struct shell_casing_t {
  null_object_c* object = nullptr;  // owned
  float expiry = 0.0f;
  vector3_c position;
  vector3_c velocity;
};

class user_cannon_c : public game_object_c {
 public:
  static constexpr float k_degrees = 0.017453292519943295f;

  user_cannon_c();
  ~user_cannon_c() override;

  float Process(float _time) override;
  void SetPosition(const vector3_c& _position) override;
  void SetOrientation(const euler_c& _orientation) override;
  void ApplyDamage(const vector3_c& _point, float _damage, game_object_c* _attacker, const hit_desc_t& _hit) override;
  void OnEvent(const event_t& _event) override;
  null_object_c* GetModel() override { return model_; }
  void ReadParam(const script_command_c& _command, const string_c& _word) override;
  void Pause(bool _paused) override;
  // Its transform refreshed; null without a "collision_model".
  null_object_c* GetHitTestModel();

  void SetMovementSpeed(float _speed);
  void SetDirection(float _heading_degrees) { target_heading_offset_ = _heading_degrees; }
  // Follows _path from its start (jumping there at once); _start_offset is added to the distance travelled.
  void SetWalkPath(walk_path_c* _path, bool _keep_height, float _start_offset);
  // Places and orients the cannon at the path fraction _fraction.
  void PlaceOnPath(walk_path_c* _path, float _fraction);
  void UpdateSounds(float _speed_ratio, int32_t _kind, float _gain);
  // Where the weapon should aim: ahead of its slot, or at the lead of the best target in the auto-targeting cone;
  // the origin when the cannon has no auto-targeting.
  vector3_c ComputeAimPoint(weapon_c* _weapon) const;
  void OnShot(weapon_c* _weapon) override;
  // The first frame step: move_speed towards target_move_speed.
  void UpdateSpeed(float _dt);
  void SetModelState(int32_t _state);

  int32_t GetModelState() const { return model_state_; }
  // Looked up by id, so a weapon the manager has thrown out reads as none.
  weapon_c* GetWeapon() const;
  int32_t GetWeaponId() const { return weapon_id_; }
  const std::vector<game_object_c*>& GetTargets() const { return targets_; }
  camera_c* GetCameraNull() const { return camera_null_; }
  null_object_c* GetGunLayer() const { return gun_layer_; }
  null_object_c* GetCannonLayer() const { return cannon_layer_; }
  const string_c& GetCollisionModelName() const { return collision_model_name_; }
  float GetMaxHeadingDelta() const { return max_heading_delta_; }
  float GetMaxMoveSpeed() const { return max_move_speed_; }
  float GetMoveSpeed() const { return move_speed_; }
  float GetTargetMoveSpeed() const { return target_move_speed_; }
  float GetTargetHeadingOffset() const { return target_heading_offset_; }
  float GetWheelRadius() const { return wheel_radius_; }
  const std::vector<null_object_c*>& GetRollingWheels() const { return rolling_wheels_; }
  const std::vector<null_object_c*>& GetSteeringWheels() const { return steering_wheels_; }
  const std::vector<shoot_anim_t>& GetShootAnims() const { return shoot_anims_; }
  const std::vector<string_c>& GetCasingModelNames() const { return casing_model_names_; }
  float GetDamageRadius() const { return damage_radius_; }
  float GetDamage() const { return damage_; }
  const vector3_c& GetMarkerPosition() const { return marker_position_; }
  size_t GetSoundLayerCount() const { return sound_layers_.size(); }
  sound_source_c* GetGunSound(int _index) const { return gun_sounds_[_index]; }
  bool IsSniperMode() const { return sniper_mode_; }
  float GetZoomMultiply() const { return zoom_multiply_; }
  float GetReloadingTime() const { return reloading_time_; }
  float GetReloadingDelay() const { return reloading_delay_; }
  float GetZoom() const { return zoom_; }
  bool IsSniperZoomed() const { return sniper_zoomed_; }
  bool IsReloading() const { return reloading_; }
  float GetBarrelsSpin() const { return barrels_spin_; }
  float GetBarrelsAngle() const { return barrels_angle_; }
  float GetBeltTime() const { return belt_time_; }
  float GetFireAnimTime() const { return fire_anim_time_; }
  float GetPulseTime() const { return pulse_time_; }
  bool IsShaking() const { return shaking_; }
  bool AreShotsFired() const { return shots_fired_; }
  // The gun's heading, pitch and bank of the last frame.
  const euler_c& GetAim() const { return aim_; }
  float GetPathDistance() const { return path_distance_; }
  bool IsPathFinished() const { return path_finished_; }
  float GetHoverPitch() const { return hover_pitch_; }
  float GetHeadingOffset() const { return heading_offset_; }
  const std::vector<pending_impact_t>& GetPendingImpacts() const { return pending_impacts_; }
  const std::vector<shell_casing_t>& GetCasings() const { return casings_; }
  const std::vector<impact_effect_t>& GetImpactEffects() const { return impact_effects_; }
  null_object_c* GetMarker() const { return marker_; }
  null_object_c* GetDustObject() const { return dust_object_; }

 protected:
  void OnInitFromParams(const object_init_t* _init) override;
  void OnKill() override;
  void ClearParamLists() override;

 private:
  // snd1 to snd5 and lock_snd.
  enum gun_sound_e { k_snd1, k_snd2, k_snd3, k_snd4, k_snd5, k_lock_snd, k_gun_sound_count };

  // Every life reads the script again: it takes back the intact model from the wreck, the weapon and the gun sounds
  // that the last death gave up, and finds the model's parts anew.
  void SetUp(const object_init_t* _init);
  void BindActions();
  void ReadGunSounds(const script_command_c& _command);
  void ReadCannonControl(const script_command_c& _command);
  void ReadCasings(const script_command_c& _command);
  void FindArtilleryAndCasings();
  void MakeCollisionObject();
  void ReleaseSounds();
  void LeaveCollision();
  float ActionValue(int _action) const;
  float ActionChange(int _action) const;
  // The steps of the frame, in their order.
  void FollowPath(float _dt);
  void MoveSelfPropelled(float _dt);
  void TurnWheels(float _dt);
  void UpdateArtillery(float _time, float _dt);
  void UpdateAim(float _dt);
  void UpdateRecoil(float _dt);
  void TurnGunLayers();
  void UpdateCamera(float _time);
  void UpdateZoom(float _time, float _dt);
  void UpdateTrigger(float _time, float _dt);
  void UpdateAnimations(float _time, float _dt);
  void UpdateDust();
  void UpdateCasings(float _time, float _dt);
  void EjectCasings(float _time);
  void Explode(const pending_impact_t& _impact, float _time);
  void ReleaseImpactEffects(float _time);
  // The level's state and settings, or defaults outside a game.
  bool InvertX() const;
  bool InvertY() const;

  // Model and sub-objects.
  int32_t model_state_ = 0;
  null_object_c* model_ = nullptr;
  null_object_c* hit_test_model_ = nullptr;
  string_c geometry_model_name_, destroyed_model_name_, collision_model_name_;
  string_c camera_null_name_, gun_layer_name_, gun_horiz_layer_name_, gun_vert_layer_name_;
  camera_c* camera_null_ = nullptr;
  null_object_c* gun_layer_ = nullptr;
  null_object_c* gun_horiz_layer_ = nullptr;
  null_object_c* gun_vert_layer_ = nullptr;
  null_object_c* cannon_layer_ = nullptr;

  // Limits and motion.
  float max_heading_delta_ = 0.0f;
  float max_pitch_delta_up_ = 0.0f, max_pitch_delta_down_ = 0.0f;
  float max_move_speed_ = 80.0f;
  float move_speed_ = 0.0f, target_move_speed_ = 0.0f;
  float move_accel_ = 1.0f, move_decel_ = 1.0f;
  float rotation_speed_ = 0.0f;
  vector3_c look_ahead_;
  bool look_ahead_valid_ = false;
  float hover_pitch_ = 0.0f;
  float steadiness_ = 1.0f, steadiness_rate_ = 1.0f;
  vector3_c last_position_;
  float last_model_heading_ = 0.0f;
  float angle_speed_modifier_ = 0.0f;
  bool slow_when_looking_aside_ = false;
  bool heli_like_ = false, self_propelled_ = false;
  float heading_offset_ = 0.0f, target_heading_offset_ = 0.0f;
  walk_path_c* walk_path_ = nullptr;
  float path_distance_ = 0.0f, path_start_offset_ = 0.0f;
  bool path_finished_ = false, keep_path_height_ = false;
  float wheel_radius_ = 0.52f;
  std::vector<string_c> rolling_wheel_names_, steering_wheel_names_;
  std::vector<null_object_c*> rolling_wheels_, steering_wheels_;

  // Aim, zoom and firing.
  float aim_h_ = 0.0f, aim_v_ = 0.0f;
  float smooth_h_ = 3.0f, smooth_v_ = 3.0f;
  float fpp_gain_h_ = 0.01f, fpp_gain_v_ = 0.01f;
  bool fpp_gun_ = false, avenger_control_ = false, sniper_mode_ = false, weapon_locking_on_target_ = false;
  bool first_frame_ = true;
  euler_c aim_;
  float zoom_min_ = 1.6f, zoom_max_ = 4.6f, zoom_ = 1.6f, zoom_applied_ = 1.6f;
  bool zoom_latched_ = false;
  float zoom_press_time_ = -1.0f;
  int32_t zoom_direction_ = 0, zoom_button_ = 0;
  bool sniper_zoomed_ = false, reloading_ = false, reload_anim_started_ = true;
  bool shaking_ = false;
  float shake_phase_ = 0.0f;
  float barrels_angle_ = 0.0f;
  float belt_time_ = 0.0f, fire_anim_time_ = 0.0f, pulse_time_ = 10000.0f;
  bool fire_held_ = false;
  float aim_v_art_ = 0.0f, aim_h_art_ = 0.0f;
  float zoom_multiply_ = 4.0f, reloading_time_ = 2.0f, reloading_delay_ = 0.8f, reload_timer_ = 0.0f;
  bool on_fire_shake_ = false;
  float cam_ampl_ = 0.02f, obj_ampl_ = 0.04f, obj_recoil_ = 0.0f;
  string_c recoil_object_name_;
  null_object_c* recoil_object_ = nullptr;
  string_c barrels_name_;
  null_object_c* barrels_object_ = nullptr;
  float barrels_spin_ = 0.0f;
  bool fire_started_ = false, fire_stopped_ = false, shots_fired_ = false;
  float snd2_level_ = 0.0f, snd5_level_ = 0.0f;
  float barrels_turn_time_ = 0.0f, barrels_spin_accel_ = 0.0f, barrels_max_spin_ = 500.0f;
  string_c belt_name_;
  null_object_c* belt_object_ = nullptr;
  float belt_period_ = 0.0f;
  string_c fire_anim_name_;
  null_object_c* fire_anim_object_ = nullptr;
  float fire_anim_period_ = 2.0f / 3.0f;
  string_c pulse_name_;
  null_object_c* pulse_object_ = nullptr;
  std::vector<effect_params_t> firing_effect_;
  effect_instance_c* firing_effect_instance_ = nullptr;
  string_c firing_effect_object_name_;
  null_object_c* firing_effect_object_ = nullptr;
  null_object_c* dust_object_ = nullptr;  // taken from the pool
  string_c camera_noise_name_;
  null_object_c* camera_noise_object_ = nullptr;

  // Weapons and targets.
  std::vector<weapon_slot_c> weapon_slots_;
  int32_t weapon_id_ = 0;
  weapon_c* weapon_ = nullptr;
  std::vector<game_object_c*> targets_;
  // "up", "left", "fire", "fire_secondary": indices into the controller set, -1 unbound.
  enum action_e { k_up, k_left, k_fire, k_fire_secondary, k_action_count };
  int actions_[k_action_count] = {-1, -1, -1, -1};
  bool actions_bound_ = false;

  // Sounds.
  sound_source_c* gun_sounds_[k_gun_sound_count] = {};
  float snd2_fadeout_time_ = 0.2f, snd3_gain_trigger_ = 0.8f, snd5_fadeout_time_ = 0.2f;
  std::vector<std::unique_ptr<sound_emitter_c>> sound_layers_;
  std::vector<int32_t> sound_layer_kinds_;
  std::vector<sound_params_c> cannon_hit_sounds_;

  // Artillery.
  string_c horiz_null_name_;
  null_object_c* horiz_null_ = nullptr;
  string_c vert_anim_name_;
  null_object_c* vert_anim_ = nullptr;
  float vert_anim_s_ = 0.0f, vert_anim_e_ = 0.0f;
  std::vector<shoot_anim_t> shoot_anims_;
  string_c marker_name_;
  null_object_c* marker_ = nullptr;
  float marker_distance_ = 100.0f, marker_radius_ = 40.0f;
  // No area damage unless the script asks for it.
  float damage_radius_ = 0.0f, damage_ = 0.0f;
  vector3_c marker_position_;
  string_c impact_effect_name_;
  sound_params_c impact_sound_;
  std::vector<pending_impact_t> pending_impacts_;
  std::vector<impact_effect_t> impact_effects_;

  // Casings.
  string_c casing_origin_name_;
  null_object_c* casing_origin_ = nullptr;
  std::vector<string_c> casing_model_names_;
  std::vector<null_object_c*> casing_models_;  // owned
  std::vector<shell_casing_t> casings_;
};

// The create function registered for "usrc".
basic_game_object_c* CreateUserCannon(const object_init_t* _init);

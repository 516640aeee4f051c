// The aircraft the player flies: its stored steering settings, the cockpit and glasses view models, the target
// refresh and segment check chains of timer events, the camera offsets of its view modes and the engine value that
// drives its speed layers and moving parts.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "aircraft/plane.h"
#include "aircraft/plane_user_flight.h"
#include "core/string.h"
#include "core/vector.h"
#include "units/object_ref.h"

class font_c;

class game_object_plane_user_c : public game_object_plane_c {
 public:
  static constexpr float k_degrees = 0.017453292519943295f;

  enum view_mode_e : int32_t { k_view_outside = 0, k_view_cockpit = 1, k_view_glasses = 2 };

  static constexpr float k_laser_firing = 1000000.0f;
  static constexpr const char* k_ground_target_file = "data\\hud\\apache_hud.z3k";

  game_object_plane_user_c();
  ~game_object_plane_user_c() override;

  void ReadParam(const script_command_c& _command, const string_c& _word) override;
  void OnEvent(const event_t& _event) override;
  // Hit effects always; the fatal hit destroys the aircraft once, which then stays in the manager as a wreck.
  void ApplyDamage(const vector3_c& _point, float _damage, game_object_c* _attacker, const hit_desc_t& _hit) override;
  // Silences the gun sounds and the sound layers at once; the next frame after resuming restores them.
  void Pause(bool _paused) override;
  float Process(float _time) override;
  // In the cockpit or glasses view the HUD draws that view model and the aircraft's own models are hidden (the
  // model still meets rays).
  void OnCameraAttached() override;
  void OnCameraDetached() override;
  void ShowModels(bool _shown);
  // Makes the playing state take the aircraft as its camera target again, in the new view.
  void SetViewMode(int32_t _mode);
  vector3_c GetCameraOffset() const override;
  vector3_c GetCameraFreeParams() const override;

  // Looks the four actions up by name in the controllers' table; without controllers they stay unbound.
  void BindControls();
  // An unbound action reads 0.
  float ActionValue(int32_t _action) const;
  int32_t GetUpAction() const { return up_action_; }
  int32_t GetFireAction() const { return fire_action_; }
  int32_t GetFireSecondaryAction() const { return fire_secondary_action_; }
  // Exactly 1.0; an unbound action is never pressed.
  bool IsPressed(int32_t _action) const;

  // The trigger handling of one frame: the overheating gun, the primary weapon with aim assist, the secondary one
  // charging while its button is held and firing on release, and the HUD's weapon state.
  void HandleWeapons(float _time, const vector3_c& _aim_point);
  // The aim point drawn toward the enemy nearest the aim line within the auto-targeting cone, fully up to 300 away
  // and not at all from 700; (0, 0, 0) without auto-targeting.
  vector3_c AimAssist(weapon_c* _weapon, const vector3_c& _aim_point);
  // The objects within the target-search range, handed to the secondary weapon before itself and the destroyed are
  // dropped.
  void UpdateTargetList();
  // The live objects of the target list.
  void GetTargets(std::vector<game_object_c*>& _out) const;
  // The point the stick aims at: in front of the camera, moved by the inputs.
  vector3_c AimPoint(float _up, float _left) const;
  // The laser sounds fade over the fade time once their gun stops and then stop.
  void UpdateLaserLevels(float _dt);
  void OnAircraftWeaponFired(weapon_c* _weapon, int32_t _slot, bool _fired) override;
  // The up and turn inputs of this frame: inverted as the settings say, 0 while steering is disabled.
  float UpInput() const;
  float TurnInput() const;

  // 0.5 of the reference altitude's place between the altitude limits plus the speed's place between the speed
  // limits, within 0.1 and 1; equal limits make their term 0.
  float EngineValue() const;
  // The value of the type-1 moving units for the turn input _turn.
  static float TurnUnitValue(float _turn);

  const plane_user_flight_c& GetFlight() const { return flight_; }
  // The playing state's debug keys: normal, ten times as far a frame, or in place.
  void SetSpeedMode(int32_t _mode) { flight_.speed_mode = _mode; }
  float GetMaxTurnSlowDown() const { return max_turn_slow_down_; }
  int32_t GetSteersType() const { return steers_type_; }
  const float* GetSteersSens() const { return steers_sens_; }
  float GetSteersPointDist() const { return steers_point_dist_; }
  float GetSteersFollowSpeed() const { return steers_follow_speed_; }
  const float* GetSteersBankTreshold() const { return steers_bank_treshold_; }
  float GetSteersBank() const { return steers_bank_; }
  float GetSteersBankBack() const { return steers_bank_back_; }
  float GetLaserFadeTime() const { return laser_fade_time_; }
  int32_t GetViewMode() const { return view_mode_; }
  const string_c& GetCockpitName() const { return cockpit_name_; }
  const vector3_c& GetCockpitRotMin() const { return cockpit_rot_min_; }
  const vector3_c& GetCockpitRotMax() const { return cockpit_rot_max_; }
  const vector3_c& GetCockpitMovMin() const { return cockpit_mov_min_; }
  const vector3_c& GetCockpitMovMax() const { return cockpit_mov_max_; }
  const float* GetCockpitRotFloat() const { return cockpit_rot_float_; }
  const float* GetCockpitMovFloat() const { return cockpit_mov_float_; }
  const string_c& GetGlassesName() const { return glasses_name_; }
  float GetLaserLevel(int _index) const { return laser_levels_[_index]; }
  bool HasBoost() const { return has_boost_; }
  null_object_c* GetShieldVisual() const { return shield_visual_; }
  null_object_c* GetBoostVisual() const { return boost_visual_; }
  null_object_c* GetRepairVisual() const { return repair_visual_; }
  null_object_c* GetGroundTargetVisual() const { return ground_target_visual_; }
  null_object_c* GetDustEffect() const { return dust_effect_; }
  const font_c* GetTextFont() const { return text_font_.get(); }

 protected:
  void OnInitFromParams(const object_init_t* _init) override;
  void OnKill() override;

  plane_user_flight_c flight_;
  int32_t up_action_ = -1;
  int32_t left_action_ = -1;
  int32_t fire_action_ = -1;
  int32_t fire_secondary_action_ = -1;
  float max_turn_slow_down_ = 0.75f;
  int32_t steers_type_ = 0;
  float steers_sens_[2] = {1.2f, 0.9f};
  float steers_point_dist_ = 100.0f;
  float steers_follow_speed_ = 10.0f;
  float steers_bank_treshold_[2] = {0.1f, 0.2f};
  float steers_bank_ = 15.0f * k_degrees;
  float steers_bank_back_ = 30.0f * k_degrees;
  float laser_levels_[2] = {0.0f, 0.0f};
  float laser_fade_time_ = 0.25f;
  int32_t view_mode_ = k_view_outside;
  string_c cockpit_name_;
  vector3_c cockpit_rot_min_{0.0f, 0.0f, 0.0f};
  vector3_c cockpit_rot_max_{0.0f, 0.0f, 0.0f};
  float cockpit_rot_float_[2] = {0.0f, 0.0f};
  vector3_c cockpit_mov_min_{0.0f, 0.0f, 0.0f};
  vector3_c cockpit_mov_max_{0.0f, 0.0f, 0.0f};
  float cockpit_mov_float_[2] = {0.0f, 0.0f};
  string_c glasses_name_;
  bool has_boost_ = false;
  std::vector<object_ref_t> target_list_;
  // Both read anew from their files, so the aircraft owns them.
  null_object_c* ground_target_visual_ = nullptr;
  null_object_c* dust_effect_ = nullptr;
  bool dust_in_scene_ = false;
  // Made with the aircraft and never drawn.
  std::unique_ptr<font_c> text_font_;

 private:
  bool SteeringOff() const;
  void ReadVisualParam(const script_command_c& _command, const char* _word);
  void UpdateDust();
};

basic_game_object_c* CreatePlaneUser(const object_init_t* _init);

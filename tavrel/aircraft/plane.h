// The common base of every aircraft: its scene model and extra visuals, speed and altitude limits, control surfaces
// and animated parts, sound layers and gun sounds, the weapon table, collision segments swept against the terrain,
// the height above the terrain, hit and death effects and the swap to a wreck on death. Each subclass flies itself
// in its Process.
#pragma once

#include <cstdint>
#include <vector>

#include "core/euler.h"
#include "core/string.h"
#include "core/vector.h"
#include "units/weapon_slot.h"
#include "world/class_id.h"
#include "world/effect_params.h"
#include "world/game_object.h"
#include "world/sound_params.h"

class entity_c;
class sound_emitter_c;
class sound_source_c;
class weapon_c;

struct moving_unit_t {
  entity_c* node = nullptr;
  int32_t type = 0;
  vector3_c min;  // radians, at value 0
  vector3_c max;  // radians, at value 1
};

// The ray runs from the start along the extent turned by the model's rotation: a direction and a length.
struct collision_segment_t {
  vector3_c start;
  vector3_c extent;
};

struct weapon_entry_t {
  class_id_t class_id = 0;
  class_id_t params_id = 0;
  uint8_t active = 1;
  string_c name;
};

// Nodes driven together by one control input.
struct aileron_group_t {
  std::vector<entity_c*> nodes;
  vector3_c negative;  // rotation at full negative input
  vector3_c positive;  // rotation at full positive input
};

// Where the weapon's active slot node is in the world; the origin without slots.
vector3_c WeaponMuzzle(const weapon_c* _weapon);

class game_object_plane_c : public game_object_c {
 public:
  static constexpr float k_no_terrain_height = 500.0f;
  static constexpr float k_ground_probe_height = 10000.0f;
  static constexpr float k_gun_sound_priority = 0.5f;

  enum sound_layer_type_e : int32_t { k_layer_speed = 0, k_layer_left_laser = 1, k_layer_right_laser = 2 };

  game_object_plane_c();
  ~game_object_plane_c() override;

  void SetPosition(const vector3_c& _position) override;
  void SetOrientation(const euler_c& _orientation) override;
  // Object-level ray tests never hit an aircraft.
  bool RayTest(const ray_t& _ray, float _length, hit_t* _hit) override;
  null_object_c* GetModel() override { return model_; }
  void ReadParam(const script_command_c& _command, const string_c& _word) override;
  void RestorePosition() override;
  void ReserveResources(uint32_t _count) override;
  void SetCollisionAngleDeltas(float _a, float _b) override;
  float GetSpeed() const override { return flight_speed_; }
  float GetMaxSpeed() const override { return max_speed_; }
  // Gives the weapons made during placement their owner before anything of this frame runs.
  float Process(float _time) override;

  // Destroys the aircraft once; the value is ignored.
  virtual void SelfDestruct(float _value);
  virtual bool FireWeapon(float _time, game_object_c* _target, const vector3_c* _direction, class_id_t _class_id,
                          class_id_t _params_id);
  virtual void OnAircraftWeaponFired(weapon_c* _weapon, int32_t _slot, bool _fired);
  // Reads the parameter script and builds the model, sounds and default collision segments.
  virtual void CreateResources(const object_init_t* _init);

  // The first entity of the model (an aggregate), else of the engine visual, whose name begins with _name, letter
  // case ignored; null for an empty name.
  entity_c* FindNode(const char* _name) const;
  uint32_t FindNodes(const char* _name, std::vector<entity_c*>& _out) const;

  void UpdateSoundLayers(float _value, int32_t _type, float _attenuation);
  void StopSoundLayers(int32_t _type);
  void UpdateAilerons();
  void UpdateMovingUnits(int32_t _type, float _value);
  void UpdateRotors();
  // Sweeps the segments against the terrain; mode 0 tests nothing, mode 3 keeps the nearest hit, any other mode
  // the first. At most _max_count segments (all for ~0u).
  bool CheckCollisionSegments(uint32_t _mode, uint32_t _max_count);
  void SpawnHitEffects(const vector3_c& _position);
  void SpawnDeathExplosion();
  void BuildCollisionObject(const char* _name);
  void AddDefaultCollisionSegments();
  void UpdateHeightAboveGround();

  // Weapons.
  void InitWeapons();
  void AddWeaponSlots(uint32_t _type, const char* _name);
  void AttachWeapon(weapon_c* _weapon);
  void EnableWeaponsOfClass(class_id_t _class_id, class_id_t _params_id, bool _enabled);
  void SelectSecondaryWeapon(class_id_t _class_id, class_id_t _params_id);
  void EnableAllWeapons(bool _enabled);
  void UpdateWeaponSlotNodes();
  void RemoveWeapons();
  // Weapons made while the aircraft was being placed were installed before the manager gave it its id, so their
  // owner reference is empty; this installs them again once the id is known.
  void BindWeaponOwners();
  const std::vector<weapon_c*>& GetWeapons() const { return weapons_; }
  weapon_c* GetPrimaryWeapon() const { return primary_weapon_; }
  weapon_c* GetSecondaryWeapon() const { return secondary_weapon_; }

  float GetMinSpeed() const { return min_speed_; }
  float GetMaxAltitude() const { return max_altitude_; }
  float GetMinAltitude() const { return min_altitude_; }
  float GetReferenceAltitude() const { return reference_altitude_; }
  float GetHeightAboveGround() const { return height_above_ground_; }
  float GetAliveFactor() const { return alive_factor_; }
  bool IsSelfDestructed() const { return self_destructed_; }
  const vector3_c& GetPreviousPosition() const { return previous_position_; }
  const vector3_c& GetSegmentSweepOrigin() const { return segment_sweep_origin_; }
  void SetSegmentSweepOrigin(const vector3_c& _origin) { segment_sweep_origin_ = _origin; }
  const float* GetCollisionAngleDeltas() const { return collision_angle_deltas_; }
  const std::vector<collision_segment_t>& GetCollisionSegments() const { return collision_segments_; }
  const std::vector<moving_unit_t>& GetMovingUnits() const { return moving_units_; }
  const std::vector<sound_emitter_c*>& GetSoundLayers() const { return sound_layers_; }
  const std::vector<int32_t>& GetSoundLayerTypes() const { return sound_layer_types_; }
  const std::vector<weapon_entry_t>& GetWeaponTable() const { return weapon_table_; }
  const std::vector<weapon_slot_c>& GetWeaponSlots() const { return weapon_slots_; }
  const aileron_group_t& GetAilerons(int _group) const { return ailerons_[_group]; }
  const std::vector<sound_params_c>& GetPlaneHitSounds() const { return plane_hit_sounds_; }
  const std::vector<effect_params_t>& GetHitEffects() const { return hit_effects_; }
  const std::vector<effect_params_t>& GetExplosionEffects() const { return explosion_effects_; }
  const sound_params_c& GetExplosionSound() const { return explosion_sound_; }
  const string_c& GetGeometryModelName() const { return geometry_model_name_; }
  const string_c& GetDestroyedModelName() const { return destroyed_model_name_; }
  const string_c& GetCollisionModelName() const { return collision_model_name_; }
  float GetPlaneMass() const { return plane_mass_; }
  bool HasAirscrew() const { return has_airscrew_; }
  const float* GetAirscrewValues() const { return airscrew_values_; }
  bool IsNoPhysics() const { return no_physics_; }
  entity_c* GetGunNode() const { return gun_node_; }
  sound_source_c* GetGunSoundLoop() const { return gun_sound_loop_; }
  sound_source_c* GetGunSoundStop() const { return gun_sound_stop_; }
  sound_source_c* GetGunSoundLoop2() const { return gun_sound_loop2_; }
  sound_source_c* GetOverheatSound() const { return overheat_sound_; }
  float GetGunSoundLoopGain() const { return gun_sound_loop_gain_; }
  float GetGunSoundLoopFadeout() const { return gun_sound_loop_fadeout_; }
  float GetGunSoundLoop2Fadeout() const { return gun_sound_loop2_fadeout_; }
  float GetGunSoundStopTrigger() const { return gun_sound_stop_trigger_; }
  void SetFiring(bool _firing) { firing_ = _firing; }
  void SetPitchInput(float _input) { pitch_input_ = _input; }
  void SetTurnInput(float _input) { turn_input_ = _input; }
  void SetFlightSpeed(float _speed) { flight_speed_ = _speed; }
  null_object_c* GetEngineVisual() const { return engine_visual_; }

  enum aileron_group_e { k_ailerons_left = 0, k_ailerons_right, k_ailerons_tail, k_ailerons_fin, k_aileron_groups };

 protected:
  void OnInitFromParams(const object_init_t* _init) override;
  void OnKill() override;

  void ClearParamLists() override;
  // What the last life's death left, the standing wreck and the debris, leaves the scene: an aircraft from the pool
  // starts without it.
  void ReleaseRemains();
  // Gives a gun sound back to the pool and forgets it.
  static void ReleaseGunSound(sound_source_c*& _sound);
  // One fade step of a looping gun sound.
  void FadeGunLoop(sound_source_c* _sound, float& _gain, float _fadeout, float _dt);

  float alive_factor_ = 1.0f;
  float min_speed_ = 25.0f;
  float max_speed_ = 70.0f;
  // Kept by the flight model; the velocity's length stays in the base.
  float flight_speed_ = 0.0f;
  float max_altitude_ = 100.0f;
  float min_altitude_ = 5.0f;
  float reference_altitude_ = 20.0f;
  null_object_c* model_ = nullptr;
  null_object_c* engine_visual_ = nullptr;
  null_object_c* shield_visual_ = nullptr;
  float shield_shown_time_ = 0.0f;
  null_object_c* boost_visual_ = nullptr;
  null_object_c* repair_visual_ = nullptr;
  string_c geometry_model_name_;
  string_c destroyed_model_name_;
  // The destroyed model left standing (no physics).
  null_object_c* wreck_ = nullptr;
  // A placed aircraft leaves a wreck at its first kill; a reserve copy, killed unplaced, leaves none.
  bool leaves_wreck_ = false;
  float plane_mass_ = 0.0f;
  bool has_airscrew_ = false;
  entity_c* airscrew_nodes_[2] = {nullptr, nullptr};
  float airscrew_values_[2] = {0.0f, 0.0f};
  aileron_group_t ailerons_[k_aileron_groups];
  float pitch_input_ = 0.0f;
  float turn_input_ = 0.0f;
  std::vector<moving_unit_t> moving_units_;
  std::vector<sound_emitter_c*> sound_layers_;
  std::vector<int32_t> sound_layer_types_;
  vector3_c previous_position_{0.0f, 0.0f, 0.0f};
  float collision_angle_deltas_[2] = {0.0f, 0.0f};
  std::vector<collision_segment_t> collision_segments_;
  vector3_c segment_sweep_origin_{0.0f, 0.0f, 0.0f};
  string_c collision_model_name_;
  float height_above_ground_ = 0.0f;
  bool self_destructed_ = false;
  weapon_c* primary_weapon_ = nullptr;
  weapon_c* secondary_weapon_ = nullptr;
  std::vector<weapon_c*> weapons_;
  std::vector<weapon_slot_c> weapon_slots_;
  std::vector<weapon_entry_t> weapon_table_;
  sound_params_c explosion_sound_;
  std::vector<effect_params_t> explosion_effects_;
  // "hit_snd" lines; the common "hit_sound" key keeps its own list.
  std::vector<sound_params_c> plane_hit_sounds_;
  std::vector<effect_params_t> hit_effects_;
  entity_c* gun_node_ = nullptr;
  sound_source_c* gun_sound_loop_ = nullptr;
  sound_source_c* gun_sound_stop_ = nullptr;
  sound_source_c* gun_sound_loop2_ = nullptr;
  sound_source_c* overheat_sound_ = nullptr;
  bool stop_sound_played_ = true;
  bool firing_ = false;
  float gun_sound_loop_gain_ = 0.0f;
  float gun_sound_loop_fadeout_ = 0.2f;
  float gun_sound_stop_trigger_ = 0.8f;
  float gun_sound_loop2_gain_ = 0.0f;
  float gun_sound_loop2_fadeout_ = 0.2f;
};

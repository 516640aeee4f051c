// The ground combatant of a level: a walking machine, a wheeled or tracked vehicle, a turret or a low flier. It
// reads its parts and behaviour from a parameter script, runs a small state machine that picks a target, moves by
// a steering model along pathways, walk paths or towards a point, aims and fires its weapons and, when destroyed,
// changes to a destroyed model or a ragdoll.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "core/euler.h"
#include "core/local_space.h"
#include "core/matrix.h"
#include "core/string.h"
#include "core/vector.h"
#include "units/object_ref.h"
#include "units/ragdoll.h"
#include "units/weapon_slot.h"
#include "world/effect_params.h"
#include "world/game_object.h"
#include "world/sound_params.h"

class aggregate_c;
class bone_c;
class entity_c;
class geom_object_c;
class material_c;
class null_object_c;
class pathway_c;
class sound_emitter_c;
class walk_path_c;
struct event_t;
class weapon_c;

constexpr class_id_t k_robot_class = MakeClassId("robo_t");

enum robot_state_e : int32_t {
  k_robot_patrol = 0,
  k_robot_attack = 1,
  k_robot_dying = 2,
  k_robot_agony = 3,
};

class robot_c;

// The enter, leave and update operations of one state; a null entry does nothing.
struct robot_state_handler_t {
  void (robot_c::*enter)();
  void (robot_c::*leave)();
  void (robot_c::*update)(float);
};

// The four states: the current one and the one asked for, which the next step enters.
struct robot_state_machine_t {
  robot_c* owner = nullptr;
  int32_t current = k_robot_patrol;
  int32_t pending = -1;
  int32_t count = 4;
  const robot_state_handler_t* handlers = nullptr;
  // Only a robot put into the level runs its states.
  bool running = false;

  // Enters _state without leaving the old one.
  void Start(int32_t _state);
  // A later request in the same frame replaces an earlier one.
  void RequestState(int32_t _state) { pending = _state; }
  void Update(float _step);
  void Switch();
  int32_t GetState() const { return current; }
};

enum robot_sound_layer_e : int32_t {
  k_layer_speed = 0,
  k_layer_left_laser_gun = 1,
  k_layer_right_laser_gun = 2,
};

class robot_c : public game_object_c {
 public:
  struct weapon_def_t {
    uint32_t class_id;
    uint32_t params_id;
  };
  struct obstacle_t {
    vector3_c centre;
    float radius;
  };

  robot_c();
  ~robot_c() override;

  float Process(float _time) override;
  void ReserveResources(uint32_t _count) override;
  void OnDestroyed() override;
  void SetVisible(bool _visible) override;
  bool IsDrawn() override;
  void SetPosition(const vector3_c& _position) override;
  void SetOrientation(const euler_c& _orientation) override;
  // Object ray tests never hit a robot.
  bool RayTest(const ray_t& _ray, float _length, hit_t* _hit) override;
  vector3_c PredictPosition(float _seconds) const override;
  null_object_c* GetModel() override { return model_; }
  void ReadParam(const script_command_c& _command, const string_c& _word) override;
  void Pause(bool _paused) override;
  // The run object while it is drawn, else the reload object while it is drawn, else the model.
  null_object_c* GetVisibleModel() override;
  string_c GetDebugText() override;
  float GetMaxSpeed() const override { return max_speed_; }

  // Both the speed limit and the steering model's current limit.
  void SetMovementSpeed(float _speed);
  void SetRunToPoint(const vector3_c& _point);
  // With _walk_path the path is ridden as it stands; else a pathway is built from its points.
  void SetWalkPath(walk_path_c* _path, bool _walk_path, bool _ground_follow, float _start_distance, bool _loop);
  void SetFollowPathwayInAttack(bool _follow);

  // Written directly by the placing command.
  void SetFreeWalk(bool _on) { free_walk_ = _on; }
  void SetWalkRadius(float _radius) { walk_radius_ = _radius; }
  void SetClearTarget(bool _on) { clear_target_ = _on; }
  void SetWeaponDamageMultiplier(float _multiplier) { weapon_damage_multiplier_ = _multiplier; }
  void SetScanningRadius(float _radius) { scanning_radius_ = _radius; }
  void SetWeaponSpeedMultiplier(float _multiplier) { weapon_speed_multiplier_ = _multiplier; }
  void SetAttackAreaRadius(float _radius) { attack_area_radius_ = _radius; }

  float GetCurrentMaxSpeed() const { return current_max_speed_; }
  float GetCurrentMaxForce() const { return current_max_force_; }
  float GetAcceleration() const { return acceleration_; }
  float GetWeaponSpeedMultiplier() const { return weapon_speed_multiplier_; }
  float GetWeaponDamageMultiplier() const { return weapon_damage_multiplier_; }
  float GetAttackAreaRadius() const { return attack_area_radius_; }
  float GetScanningRadius() const { return scanning_radius_; }
  float GetWheelRadius() const { return wheel_radius_; }
  float GetForwardLean() const { return forward_lean_; }
  bool IsPlane() const { return plane_; }
  bool IsTank() const { return tank_; }
  bool IsNoPhysics() const { return no_physics_; }
  bool IsSteeringOff() const { return steering_off_; }
  bool IsTurnToPlayer() const { return turn_to_player_; }
  const string_c& GetRotatingLayerName() const { return rotating_layer_name_; }
  const string_c& GetGeometryModelFile() const { return geometry_model_file_; }
  const std::vector<string_c>& GetDestroyedModelFiles() const { return destroyed_model_files_; }
  const std::vector<weapon_def_t>& GetWeaponDefinitions() const { return weapon_defs_; }
  const std::vector<weapon_slot_desc_t>& GetWeaponSlotDefinitions() const { return weapon_slot_defs_; }
  const std::vector<weapon_slot_c>& GetWeaponSlots() const { return weapon_slots_; }
  const std::vector<sound_emitter_c*>& GetSoundLayers() const { return sound_layers_; }
  const std::vector<int32_t>& GetSoundLayerKinds() const { return sound_layer_kinds_; }
  const std::vector<effect_params_t>& GetExplosionEffects() const { return explosion_effects_; }
  const std::vector<sound_params_c>& GetExplosionSounds() const { return explosion_sounds_; }
  material_c* GetLeftTrackMaterial() const { return left_track_; }
  material_c* GetRightTrackMaterial() const { return right_track_; }
  float GetTrackScrollFactor() const { return track_scroll_factor_; }
  float GetPitchMin() const { return pitch_min_; }
  float GetPitchMax() const { return pitch_max_; }
  float GetHeadingMin() const { return heading_min_; }
  float GetHeadingMax() const { return heading_max_; }
  float GetHorizontalTurnRate() const { return horizontal_rate_; }
  float GetVerticalTurnRate() const { return vertical_rate_; }
  int32_t GetWalkModelIndex() const { return walk_model_index_; }
  const robot_state_machine_t& GetStateMachine() const { return state_machine_; }
  const local_space_c& GetLocalSpace() const { return local_space_; }
  const vector3_c& GetHomePoint() const { return home_point_; }
  pathway_c* GetPathway() const { return pathway_; }
  walk_path_c* GetWalkPath() const { return walk_path_; }
  bool IsLooping() const { return loop_; }
  bool IsGroundFollowing() const { return ground_follow_; }
  float GetPathStartDistance() const { return path_start_distance_; }
  bool IsRunningToPoint() const { return run_to_point_on_; }
  const vector3_c& GetRunToPoint() const { return run_to_point_; }
  bool IsFollowingPathwayInAttack() const { return pathway_in_attack_; }
  game_object_c* GetTarget() const { return target_.Get(); }
  // In the level's debug scene, when it has one.
  null_object_c* GetCollisionDisplay() const { return collision_display_; }
  // For the placing command and the tests; the target is the one the scan chose.
  void SetTarget(game_object_c* _target) { target_ = object_ref_t(_target); }
  void SetState(int32_t _state) {
    state_machine_.current = _state;
    state_machine_.pending = -1;
  }

  // States and the frame (robot_states.cpp).
  void ApplyDamage(const vector3_c& _point, float _damage, game_object_c* _attacker, const hit_desc_t& _hit) override;
  void OnEvent(const event_t& _event) override;
  void RequestState(int32_t _state) { state_machine_.RequestState(_state); }
  // A timer event of _value for this robot after _delay seconds; nothing without a scheduler.
  void ScheduleEvent(float _delay, float _value);
  void ScanForTargets();
  void StepStateMachine(float _time);
  void PatrolUpdate(float _step);
  void AttackUpdate(float _step);
  static const robot_state_handler_t k_state_handlers[4];

  // Movement and steering (robot_movement.cpp).
  void ApplySteeringForce(const vector3_c& _force, float _dt);
  vector3_c AdjustRawSteeringForce(const vector3_c& _force, float _dt) const;
  void UpdateBanking(const vector3_c& _velocity, float _dt);
  void RegenerateLocalSpace(const vector3_c& _velocity, float _dt);
  void Brake(float _rate, float _dt);
  vector3_c SteerForSeek(const vector3_c& _point) const;
  vector3_c SteerToFollowPath(float _direction, float _prediction_time, const pathway_c& _pathway);
  vector3_c SteerToAvoidObstacles(float _min_time) const;
  vector3_c SteerToAvoidNeighbours(float _min_time, const std::vector<game_object_c*>& _candidates) const;
  vector3_c SteerToAvoidCloseNeighbours(float _min_separation, const std::vector<game_object_c*>& _candidates) const;
  // Whether the robot's path meets the sphere, and how far ahead.
  bool IntersectObstacle(const obstacle_t& _obstacle, float* _distance) const;
  bool IsObstacleAhead(const vector3_c& _point, const vector3_c& _direction);
  void RideWalkPath(walk_path_c* _path, float _t);
  // One step towards the run-to-point; true once it is reached (the flag is then cleared).
  bool RunToPoint(float _dt);
  void FreeWalk(float _time, float _speed);

  // Guns (robot_weapons.cpp).
  void InitWeapons();
  void ReleaseWeapons();
  void AimTurret();
  void AimRotationObjects(const vector3_c& _point);
  void FireWeapon(weapon_c* _weapon, int32_t _index, float _time);
  void FacePlayer();

  // Death (robot_death.cpp).
  void AgonyEnter();
  void SetModelState(int32_t _state);

  const std::vector<weapon_c*>& GetWeapons() const { return weapons_; }
  weapon_c* GetMainWeapon() const { return main_weapon_; }
  float GetTurnCosine() const { return turn_cosine_; }
  float GetTurnSide() const { return turn_side_; }
  void SetTurn(float _cosine, float _side) {
    turn_cosine_ = _cosine;
    turn_side_ = _side;
  }
  const vector3_c& GetSmoothedAcceleration() const { return smoothed_acceleration_; }
  const std::vector<game_object_c*>& GetCandidates() const { return candidates_; }
  std::vector<obstacle_t>& GetObstacles() { return obstacles_; }
  const std::deque<float>& GetRecentPathOffsets() const { return recent_path_offsets_; }
  float GetReloadPhase() const { return reload_phase_; }
  float GetTravelledDistance() const { return travelled_distance_; }
  bool IsPathFinished() const { return path_finished_; }
  bool IsHoldingFire() const { return hold_fire_; }
  float GetAttackHoldTime() const { return attack_hold_time_; }
  float GetLastUpdateTime() const { return last_update_time_; }
  int32_t GetModelState() const { return model_state_; }
  const ragdoll_c& GetRagdoll() const { return ragdoll_; }
  const vector3_c& GetVelocityAtDeath() const { return velocity_at_death_; }
  const vector3_c& GetHitDirection() const { return hit_direction_; }
  float GetBank() const { return bank_; }
  const vector3_c& GetWalkDirection() const { return walk_direction_; }
  null_object_c* GetRunObject() const { return run_object_; }
  null_object_c* GetReloadObject() const { return reload_object_; }
  null_object_c* GetWalkObject(int _index) const { return walk_objects_[_index]; }
  bone_c* GetGunBone() const { return gun_bone_; }
  null_object_c* GetSecondGun() const { return second_gun_; }
  null_object_c* GetHorizontalObject() const { return horizontal_object_; }
  null_object_c* GetVerticalObject() const { return vertical_object_; }
  null_object_c* GetTwoAxisObject() const { return two_axis_object_; }
  void SetSteeringOff(bool _off) { steering_off_ = _off; }
  void SetPlane(bool _plane) { plane_ = _plane; }
  void SetTank(bool _tank) { tank_ = _tank; }
  void SetWalkTurnSide(float _side) { walk_turn_side_ = _side; }
  void SetWalkDirection(const vector3_c& _direction) { walk_direction_ = _direction; }

 protected:
  void OnInitFromParams(const object_init_t* _init) override;
  void OnKill() override;
  void ClearParamLists() override;

 private:
  bool IsAlive() const;
  void ClearTarget();
  // Weapons made while the robot had no id yet take it as their owner on its first frame.
  void BindWeaponOwners();
  // The walk-path step of both updates; false when the robot has no walk path to ride.
  bool RideWalkPathStep(bool _loop);
  void FireWeapons();
  float MeanPathOffset() const;
  // The scan's candidates that are still the objects scanned and alive.
  void LiveCandidates();
  bool IsSightBlocked(const vector3_c& _eye, const vector3_c& _aim, null_object_c* _ground);
  void UpdateSoundLayers();
  void UpdateWheels();
  void AnimateParts(float _time);
  void PlayAt(const sound_params_c& _sounds);
  void UpdateTracks(float _time);
  void MarkWithDebugArrow(entity_c* _node);
  // Every life reads the script afresh: its values and lists are what a life starts with, and it gives again what
  // the common object's reset took (the destruction delay).
  void ReadScript(const object_init_t* _init);
  // The last life's remains go and the robot stands whole again: model state 0, the intact model, its slots and
  // parts found in it.
  void StartLife();
  // The wreck back to the pool, the ragdoll and the debris gone.
  void ReleaseRemains();
  void BuildCollisionBox(uint32_t _key);
  void BuildCollisionDisplay();
  void FindParts();
  void FindTracks();
  null_object_c* LoadPart(const string_c& _file, const char* _error);

  null_object_c* model_ = nullptr;
  // Owned by the debug scene while it is there.
  null_object_c* collision_display_ = nullptr;
  std::vector<vector3_c> vertical_wheel_rest_;
  std::vector<null_object_c*> vertical_wheels_;
  std::vector<string_c> vertical_wheel_names_;
  std::vector<null_object_c*> horizontal_wheels_;
  std::vector<string_c> horizontal_wheel_names_;
  vector3_c previous_position_;
  float previous_model_heading_ = 0.0f;
  float wheel_radius_ = 0.52f;
  string_c noise_object_name_;
  null_object_c* noise_object_ = nullptr;
  float forward_lean_ = 0.0f;
  string_c ragdoll_file_;
  string_c ragdoll_object_name_;
  ragdoll_c ragdoll_;
  int32_t model_state_ = 0;
  local_space_c local_space_;
  float current_max_speed_ = 20.0f;
  float current_max_force_ = 5.0f;
  float max_speed_ = 20.0f;
  float acceleration_ = 5.0f;
  vector3_c smoothed_acceleration_;
  bool banking_ = true;
  vector3_c home_point_;
  bool free_walk_ = false;
  vector3_c walk_start_;
  float walk_radius_ = 25.0f;
  vector3_c walk_direction_;
  float next_walk_turn_time_ = 0.0f;
  float walk_turn_side_ = 1.0f;
  bool clear_target_ = false;
  bool loop_ = false;
  bool path_finished_ = false;
  float weapon_speed_multiplier_ = 1.0f;
  pathway_c* pathway_ = nullptr;
  walk_path_c* walk_path_ = nullptr;
  bool plane_ = false;
  float path_start_distance_ = 0.0f;
  bool ground_follow_ = false;
  float travelled_distance_ = 0.0f;
  float bank_target_ = 0.0f;
  float bank_ = 0.0f;
  float previous_path_heading_ = 0.0f;
  std::vector<effect_params_t> explosion_effects_;
  std::vector<sound_params_c> explosion_sounds_;
  std::vector<string_c> destroyed_model_files_;
  string_c geometry_model_file_;
  bool run_to_point_on_ = false;
  vector3_c run_to_point_;
  std::vector<weapon_def_t> weapon_defs_;
  std::vector<weapon_c*> weapons_;
  weapon_c* main_weapon_ = nullptr;
  std::vector<weapon_slot_c> weapon_slots_;
  std::vector<weapon_slot_desc_t> weapon_slot_defs_;
  string_c horizontal_object_name_;
  string_c vertical_object_name_;
  string_c two_axis_object_name_;
  null_object_c* horizontal_object_ = nullptr;
  null_object_c* vertical_object_ = nullptr;
  null_object_c* two_axis_object_ = nullptr;
  float horizontal_rate_ = 0.2f;
  float vertical_rate_ = 0.2f;
  string_c gun_bone_name_;
  string_c second_gun_name_;
  string_c horizontal_bone_name_;
  bone_c* gun_bone_ = nullptr;
  geom_object_c* gun_bone_owner_ = nullptr;
  null_object_c* second_gun_ = nullptr;
  bone_c* horizontal_bone_ = nullptr;
  string_c rotating_layer_name_;
  null_object_c* rotating_layer_ = nullptr;
  matrix3x3_c rotating_layer_rest_rotation_;
  euler_c rotating_layer_rest_orientation_;
  float max_heading_delta_ = 0.0f;
  float max_pitch_delta_up_ = 0.0f;
  float max_pitch_delta_down_ = 0.0f;
  float rotation_speed_ = 0.0f;
  bool steering_off_ = false;
  float pitch_min_ = -360.0f;
  float pitch_max_ = 360.0f;
  float heading_min_ = -360.0f;
  float heading_max_ = 360.0f;
  string_c reload_file_;
  null_object_c* reload_object_ = nullptr;
  float reload_length_ = 0.0f;
  float reload_phase_ = 0.0f;
  vector3_c frame_start_position_;
  string_c run_file_;
  null_object_c* run_object_ = nullptr;
  float run_phase_ = 0.0f;
  float run_cycle_length_ = 0.0f;
  string_c walk_files_[3];
  null_object_c* walk_objects_[3] = {nullptr, nullptr, nullptr};
  float walk_phases_[3] = {0.0f, 0.0f, 0.0f};
  float walk_speeds_[3] = {0.0f, 0.0f, 0.0f};
  float walk_cycle_lengths_[3] = {0.0f, 0.0f, 0.0f};
  float step_intervals_[3] = {0.0f, 0.0f, 0.0f};
  int32_t walk_model_index_ = -1;
  float next_step_time_ = 0.0f;
  float next_ambient_time_ = 0.0f;
  int32_t ambient_index_ = 0;
  sound_params_c ambient_sounds_[4];
  bool turn_to_player_ = false;
  vector3_c hit_direction_;
  float last_update_time_ = 0.0f;
  robot_state_machine_t state_machine_;
  float attack_area_radius_ = 400.0f;
  float scanning_radius_ = 400.0f;
  bool tank_ = false;
  string_c tracks_object_name_;
  string_c left_track_name_;
  string_c right_track_name_;
  material_c* left_track_ = nullptr;
  material_c* right_track_ = nullptr;
  float track_scroll_factor_ = 4.0f;
  float turn_cosine_ = 0.0f;
  float turn_side_ = 0.0f;
  float weapon_damage_multiplier_ = 1.0f;
  object_ref_t target_;
  float attack_hold_time_ = 0.0f;
  float mass_value_ = 1000.0f;
  std::vector<game_object_c*> candidates_;
  std::vector<object_ref_t> candidate_refs_;
  std::vector<game_object_c*> live_candidates_;
  // Scratch of the scan: enemies in reach by distance, and the models that may hide them.
  std::vector<std::pair<float, size_t>> scan_order_;
  std::vector<null_object_c*> blockers_;
  std::vector<obstacle_t> obstacles_;
  std::deque<float> recent_path_offsets_ = std::deque<float>(5, 0.0f);
  bool hold_fire_ = false;
  float hold_fire_time_ = 0.0f;
  bool pathway_in_attack_ = false;
  bool helicopter_fall_down_ = false;
  bool fall_down_when_die_ = false;
  float fall_down_pitch_limit_ = 0.0f;
  vector3_c velocity_at_death_;
  std::vector<sound_emitter_c*> sound_layers_;
  std::vector<int32_t> sound_layer_kinds_;
};

// The object of the map named _name, letter case ignored; null when there is none.
null_object_c* FindPartByName(aggregate_c* _aggregate, const string_c& _name);

// The create function registered for "robo_t".
basic_game_object_c* CreateRobot(const object_init_t* _init);

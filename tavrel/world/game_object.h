// The base of every world object with a place, an orientation, a model and health: aircraft, buildings, clouds,
// meteors, robots, units and rockets, and the player's gun. It carries position and motion, shield and energy, the
// side, the destruction state, score, collision and hit sounds and effects, an optional light, the links into the
// octree and the collision system, the objects attached to it and a countdown, and reads the common part of every
// object's parameter script.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/euler.h"
#include "core/string.h"
#include "core/vector.h"
#include "world/basic_game_object.h"
#include "world/effect_params.h"
#include "world/sound_params.h"
#include "z3k/bounding_box.h"
#include "z3k/ray.h"

class collision_model_c;
class collision_object_c;
class entity_c;
class game_object_c;
class geom_object_c;
class light_c;
class matrix4x3_c;
class null_object_c;
class script_command_c;
class weapon_c;
struct event_t;
struct octree_node_t;
struct physics_piece_t;

// A model part turned by a fixed step thirty times a second.
struct rotor_anim_t {
  string_c name;
  // Resolved by the derived class; null until then.
  entity_c* entity = nullptr;
  float step = 0.0f;  // radians
  float elapsed = 0.0f;
  bool turn_heading = false;
  bool turn_pitch = false;
  bool turn_bank = false;

  // Turns the entity by the step once per 1/30 s of the level's frame time.
  void Update();
};

// An object carried on a part of this object's model.
struct attachment_t {
  game_object_c* object = nullptr;
  null_object_c* mount = nullptr;
  // The part of the attached object's model that lands on the mount, or null.
  null_object_c* part = nullptr;
};

// A named point of the model, filled by derived parameter readers.
struct null_point_t {
  string_c name;
  vector3_c first;
  vector3_c second;
};

// What area damage tells the object it hits: the centre, the unit direction from it towards the object, a kind.
struct hit_desc_t {
  vector3_c point;
  vector3_c direction;
  uint32_t kind = 0;
};

// A world box and the inputs it was made from, compared bit for bit (NaN and -0 included).
struct world_box_cache_t {
  vector3_c position;
  euler_c orientation;
  bounding_box_c local_box;
  bounding_box_c world_box;

  bool IsMadeFrom(const vector3_c& _position, const euler_c& _orientation, const bounding_box_c& _local_box) const {
    return std::memcmp(&position, &_position, sizeof position) == 0 &&
           std::memcmp(&orientation, &_orientation, sizeof orientation) == 0 &&
           std::memcmp(&local_box, &_local_box, sizeof local_box) == 0;
  }
};

class game_object_c : public basic_game_object_c {
 public:
  game_object_c();

  bool IsGameObject() const override { return true; }
  ~game_object_c() override;
  float Process(float _time) override;

  virtual void OnDestroyed();
  virtual void EnableShooting(bool _enable) { shooting_enabled_ = _enable; }
  virtual void SetVisible(bool _visible) { visible_ = _visible; }
  // A laser gun calls it on the object carrying it after each shot.
  virtual void OnShot(weapon_c* _weapon);
  // Only targets that are drawn get a marker.
  virtual bool IsDrawn() { return true; }
  virtual void OnCollide(game_object_c* _other);
  virtual void SetPosition(const vector3_c& _position);
  virtual void SetOrientation(const euler_c& _orientation) { StoreOrientation(_orientation); }
  virtual void SetVelocity(const vector3_c& _velocity);
  virtual void SetVulnerable(bool _vulnerable) { vulnerable_ = _vulnerable; }
  // Rotation from the orientation, translation the position.
  virtual void GetTransform(matrix4x3_c& _out) const;
  // (0, 0, 1) turned by bank, pitch and heading.
  virtual vector3_c GetDirection() const;
  // Nothing calls it; every class answers false.
  virtual bool RayTest(const ray_t& _ray, float _length, hit_t* _hit);
  virtual void KeepConvoyDistance(game_object_c* _leader, float _distance);
  virtual void ApplyDestructionCasualty();
  // Derived classes call TakeDamage from here.
  virtual void ApplyDamage(const vector3_c& _point, float _damage, game_object_c* _attacker, const hit_desc_t& _hit);
  // Events from the scheduler and from scripts.
  virtual void OnEvent(const event_t& _event);
  virtual vector3_c PredictPosition(float _seconds) const { return position_ + velocity_ * _seconds; }
  virtual null_object_c* GetModel() { return nullptr; }
  // Called for every command of the parameter script, whether a common key matched it or not.
  virtual void ReadParam(const script_command_c& _command, const string_c& _word);
  // Aircraft and meteors go back to a saved position after a collision response.
  virtual void RestorePosition();
  virtual void StartCountdown(float _seconds);
  virtual void OnCountdownEnd() { countdown_running_ = false; }
  virtual void Pause(bool _paused);
  virtual null_object_c* GetVisibleModel() { return GetModel(); }
  virtual void OnCameraAttached();
  virtual void OnCameraDetached();
  virtual vector3_c GetCameraOffset() const { return camera_offset_; }
  virtual vector3_c GetCameraFreeParams() const { return camera_free_params_; }
  // Collision responses limit the turn they give an object; only classes with their own limits keep them.
  virtual void SetCollisionAngleDeltas(float _heading, float _pitch);
  // Buildings that belong to a bigger object answer it, so callers need not know buildings.
  virtual game_object_c* GetParentObject() { return nullptr; }
  virtual bool GetParentFlag() { return false; }
  // One line of the object's state for the HUD's labels; the base has none.
  virtual string_c GetDebugText() { return string_c(); }
  // The chase camera's view of an aircraft: its speed and its maximum speed.
  virtual float GetSpeed() const { return speed_; }
  virtual float GetMaxSpeed() const { return 0.0f; }

  // Returns the energy loss after the hit, or 0.999 while the object is being destroyed (state 0); _out, when
  // given, is set to 0.
  float TakeDamage(game_object_c* _attacker, float _damage, uint32_t* _out = nullptr);
  void RegenerateShield(float _seconds);
  // Through the level's effect spawner, with the records found for no name.
  void PlayCollisionSound(const vector3_c& _point, const vector3_c& _velocity);
  void SpawnCollisionEffect(const vector3_c& _point, const vector3_c& _velocity);
  void PlayTerrainCollisionSound(const vector3_c& _point, const vector3_c& _velocity);
  void SpawnTerrainCollisionEffect(const vector3_c& _point, const vector3_c& _velocity);
  // One of the hit sounds at random, at _point with no velocity.
  void PlayHitSound(const vector3_c& _point);
  // The effect of being struck (the first collision effect), at _point with no velocity.
  void SpawnHitEffect(const vector3_c& _point);

  // Reads the object's parameter script (the file its "scr " parameter names). A missing value raises
  // command_error_c, a missing file file_error_c; what was read before stays.
  void LoadParams(const char* _file_name);

  int32_t GetTargetKind() const { return target_kind_; }
  void SetTargetKind(int32_t _kind) { target_kind_ = _kind; }
  void DisableSteering(uint32_t _flags) { steering_disabled_ = _flags; }
  uint32_t IsSteeringDisabled() const { return steering_disabled_; }
  // Enemies have sides of opposite sign; neutral objects are nobody's enemy.
  bool IsEnemy(const game_object_c* _other) const;
  bool IsDestroyed() const { return energy_loss_ >= 1.0f; }

  collision_object_c* GetCollisionObject() const { return collision_object_; }
  void SetCollisionObject(collision_object_c* _object) { collision_object_ = _object; }
  octree_node_t* GetOctreeNode() const { return octree_node_; }
  // Asks for the line a move reads to learn whether the octree holds the object.
  void PrefetchOctreeLink() const { __builtin_prefetch(&octree_node_); }
  // The object's place in its node's slots.
  uint32_t GetOctreeSlot() const { return octree_slot_; }
  void SetOctreeNode(octree_node_t* _node, uint32_t _slot) {
    octree_node_ = _node;
    octree_slot_ = _slot;
  }
  const bounding_box_c* GetBoundingBox() const { return &local_box_; }
  void SetBoundingBox(const bounding_box_c& _box) {
    local_box_ = _box;
    WorldBoxInputChanged();
  }
  // The axis-aligned box around the local box turned by the orientation and moved to the position.
  bounding_box_c GetWorldBoundingBox() const { return GetWorldBoundingBoxRef(); }
  // The same box in place, for the octree's walks; good until the object moves, turns or changes its box.
  const bounding_box_c& GetWorldBoundingBoxRef() const {
    if (!world_box_cache_.IsMadeFrom(position_, orientation_, local_box_)) UpdateWorldBoundingBox();
    return world_box_cache_.world_box;
  }
  // Letter case ignored; null when there is none.
  const null_point_t* FindNull(const char* _name) const;

  // Ground height and normal below the object: the level's fixed ground level, else a ray onto the main scene.
  void ProbeGround();
  bool IsInProcessingRange() const;
  void UpdateCountdown(float _now);
  float GetCountdownProgress(float _now) const;
  // True while the gun is locked and may not fire.
  bool UpdateOverheating(bool _firing, float _heat_rate, float _cool_rate, float _lock_level, float _unlock_level,
                         float _frame_time);
  void CreateLight();
  void HideLight();
  void InitShadows(null_object_c* _model);
  // The local box of _model; a 20-unit cube without one.
  void ComputeBoundingBox(null_object_c* _model);
  float GetBoundingRadius() const;
  // Replaces the collision object by one built from _geometry's triangles with the level's collision context.
  void CreateCollisionObject(geom_object_c* _geometry, uint32_t _key);
  // Gives _object a new model from the level's collision context: the triangles of every geometry object of
  // _scene, or without one a box around the model's bounds (0.2 wide when they are empty).
  void MakeCollisionModel(null_object_c* _scene, collision_object_c* _object, uint32_t _key);
  // Immovable boxes in the level's simulator, one around each mesh part of the aggregate in the file, placed at the
  // object's position and orientation. A file holding something else builds nothing.
  void CreateStaticPhysics(const char* _file_name);
  // Breaks _model into physics pieces, one per geometry part, thrown apart (and with _velocity added); 0 for
  // _piece_mass weighs each piece by its box. The model is consumed: its parts go to the main scene and the empty
  // shell is deleted, so the caller forgets it.
  void SpawnDebris(null_object_c* _model, float _piece_mass, const vector3_c& _velocity);
  // The pieces, and what hangs on them, leave the main scene and are deleted with their bodies: an object the pool
  // hands out again starts its life without the remains of the one before.
  void ReleaseDebris();
  const std::vector<physics_piece_t*>& GetDebrisPieces() const { return debris_pieces_; }
  float GetSpeedFactor() const { return speed_factor_; }
  float GetPathSpeedMultiplier() const { return path_speed_multiplier_; }
  void SetPathSpeedMultiplier(float _multiplier) { path_speed_multiplier_ = _multiplier; }
  float GetGroundHeight() const { return ground_height_; }
  const vector3_c& GetGroundNormal() const { return ground_normal_; }
  float GetHeat() const { return heat_; }
  light_c* GetLight() const { return light_; }
  bool HasShadows() const { return shadows_; }

  const vector3_c& GetPosition() const { return position_; }
  const euler_c& GetOrientation() const { return orientation_; }
  const vector3_c& GetVelocity() const { return velocity_; }
  int32_t GetSide() const { return side_; }
  void SetSide(int32_t _side) { side_ = _side; }
  int32_t GetSerialNumber() const { return serial_number_; }
  float GetShield() const { return shield_; }
  float GetEnergy() const { return energy_; }
  // Energy and start energy both.
  void SetEnergy(float _energy) { energy_ = start_energy_ = _energy; }
  float GetStartShield() const { return start_shield_; }
  float GetStartEnergy() const { return start_energy_; }
  float GetEnergyLoss() const { return energy_loss_; }
  float GetShieldLoss() const { return shield_loss_; }
  int32_t GetDestructionState() const { return destruction_state_; }
  float GetDestructionDelay() const { return destruction_delay_; }
  float GetMass() const { return mass_; }
  bool IsVisible() const { return visible_; }
  bool IsVulnerable() const { return vulnerable_; }
  bool IsShootingEnabled() const { return shooting_enabled_; }
  bool IsRayCastingOn() const { return ray_casting_; }
  bool GetDamageBoost() const { return damage_boost_; }
  void SetDamageBoost(bool _on) { damage_boost_ = _on; }
  float GetShotPower() const { return shot_power_; }
  void SetShotPower(float _power) { shot_power_ = _power; }
  void SetOnlyEnemiesHurt(bool _on) { only_enemies_hurt_ = _on; }
  void SetRandomPathOffset(const vector3_c& _offset) { random_path_offset_ = _offset; }
  std::vector<string_c>& GetDestroyReceivers() { return destroy_receivers_; }
  game_object_c* GetAttachedTo() const { return attached_to_; }
  // What the parameter script gave.
  const std::vector<rotor_anim_t>& GetRotorAnims() const { return rotor_anims_; }
  const std::vector<sound_params_c>& GetHitSounds() const { return hit_sounds_; }
  const sound_params_c& GetCollisionSounds() const { return collision_sounds_; }
  const std::vector<effect_params_t>& GetCollisionEffects() const { return collision_effects_; }
  const sound_params_c& GetTerrainCollisionSounds() const { return terrain_collision_sounds_; }
  const std::vector<effect_params_t>& GetTerrainCollisionEffects() const { return terrain_collision_effects_; }
  const std::vector<null_point_t>& GetNullPoints() const { return null_points_; }
  const std::vector<attachment_t>& GetAttachments() const { return attachments_; }

 protected:
  // Resets shield, energy, the destruction state and the countdown; derived classes call it before LoadParams.
  void OnInitFromParams(const object_init_t* _init) override;
  // Empties every list the parameter script appends to; LoadParams starts with it, so that an object taken from the
  // pool reads its script afresh. Classes with lists of their own add them.
  virtual void ClearParamLists();
  // The plain stores of the place and the turn, under the virtual setters: with the box they are all that the
  // world box is made of, and the octree keeps a copy of that box.
  void StorePosition(const vector3_c& _position) {
    position_ = _position;
    WorldBoxInputChanged();
  }
  void StoreOrientation(const euler_c& _orientation) {
    orientation_ = _orientation;
    WorldBoxInputChanged();
  }

  bool damage_boost_ = false;
  float shot_power_ = -1.0f;
  string_c score_category_;
  float score_value_ = 0.0f;
  float heat_ = 0.0f;
  bool overheat_lock_ = false;
  bool overheat_warned_ = false;
  bool overheating_ = false;
  std::vector<physics_piece_t*> debris_pieces_;
  std::vector<rotor_anim_t> rotor_anims_;
  float start_shield_ = 0.0f;
  float start_energy_ = 1.0f;
  float shield_ = 0.0f;
  float energy_ = 1.0f;
  float shield_growth_rate_ = 0.0f;
  float energy_loss_ = 0.0f;
  float shield_loss_ = 1.0f;
  float casualty_radius_ = 0.0f;
  float casualty_damage_ = 0.0f;
  float speed_factor_ = 1.0f;
  float ground_height_ = 0.0f;
  vector3_c ground_normal_{0.0f, 1.0f, 0.0f};
  float path_speed_multiplier_ = 1.0f;
  bool visible_ = true;
  vector3_c random_path_offset_;
  // Drawn once per construction.
  vector3_c random_vector_;
  collision_model_c* following_collision_model_ = nullptr;
  float auto_targeting_cosine_ = 0.0f;
  game_object_c* last_attacker_ = nullptr;
  int32_t destruction_state_ = -1;
  float destruction_delay_ = -1.0f;
  float destruction_time_ = 0.0f;
  bool only_enemies_hurt_ = false;
  std::vector<null_point_t> null_points_;
  std::vector<string_c> destroy_receivers_;
  bool vulnerable_ = true;
  int32_t serial_number_ = -1;
  int32_t side_ = 0;
  int32_t target_kind_ = 1;
  vector3_c velocity_;
  float speed_ = 0.0f;
  bool shooting_enabled_ = true;
  uint32_t steering_disabled_ = 0;
  std::vector<sound_params_c> hit_sounds_;
  std::vector<game_object_c*> recent_colliders_;
  std::vector<float> collider_times_;
  bool countdown_running_ = false;
  float countdown_start_ = 0.0f;
  float countdown_length_ = 0.0f;
  float mass_ = 0.0f;
  sound_params_c collision_sounds_;
  std::vector<effect_params_t> collision_effects_;
  sound_params_c terrain_collision_sounds_;
  std::vector<effect_params_t> terrain_collision_effects_;
  bool ray_casting_ = true;
  collision_object_c* collision_object_ = nullptr;
  bool has_light_ = false;
  light_c* light_ = nullptr;
  float light_falloff_distance_ = 100.0f;
  vector3_c light_color_{1.0f, 1.0f, 1.0f};
  float light_intensity_ = 1.0f;
  bool light_affects_diffuse_ = true;
  bool light_affects_specular_ = true;
  vector3_c light_offset_;
  string_c view_point_object_;
  entity_c* view_point_part_ = nullptr;
  bool no_physics_ = false;
  bool shadows_ = false;
  game_object_c* attached_to_ = nullptr;
  std::vector<attachment_t> attachments_;
  vector3_c camera_offset_;
  vector3_c camera_free_params_;

 private:
  // Private, so that every change passes the setters and the octree's copy of the world box follows it.
  vector3_c position_;
  euler_c orientation_;
  bounding_box_c local_box_;
  // Beside the position, which every move writes.
  octree_node_t* octree_node_ = nullptr;
  uint32_t octree_slot_ = 0;
  // The world box is asked for far more often than objects move.
  mutable world_box_cache_t world_box_cache_;
  // Makes the kept world box from the current inputs.
  void UpdateWorldBoundingBox() const;
  // Marks the octree's copy of the world box as out of date.
  void WorldBoxInputChanged() {
    if (octree_node_) MarkOctreeBoxStale();
  }
  void MarkOctreeBoxStale();

  friend void AttachObjectToObject(game_object_c* _child, game_object_c* _parent, const char* _mount_name,
                                   const char* _part_name);
  // True when the command handled one of the common keys.
  bool ReadCommonParam(const script_command_c& _command);
  // The pieces and their bodies go with the object.
  void FreeDebrisPieces();
};

// Damages every object filed in the level's octree closer to _centre than _radius, not in _spare, by _damage
// falling linearly from the centre; the attacker is hit like any other object unless spared.
void ApplyAreaDamage(const vector3_c& _centre, game_object_c* _attacker, float _radius, float _damage,
                     const std::vector<game_object_c*>& _spare);

// _v scaled by the fast reciprocal square root of its squared length; a zero or broken length leaves it as it is.
vector3_c FastUnit(const vector3_c& _v);

// Calls the global function _name of the object's script with numeric arguments. A name that is not a function is
// skipped. A script error is logged and dropped: one broken mission callback must not end the game.
void CallScriptFunction(const game_object_c& _object, const std::string& _name, std::initializer_list<double> _args);

// Gives _object and every object below it (children and, for an aggregate, its objects) the animation start
// _start: each then shows animation time (level time - _start).
void SetAnimationStartRecursive(entity_c* _object, float _start);

// The program-wide counter the serial numbers of collidable objects are drawn from; 0 at first use.
uint32_t& GetObjectSerialCounter();

class aggregate_c;
class bone_c;
// Model parts by name, letter case ignored: null for a null or empty name; a missing part throws
// std::runtime_error naming it.
null_object_c* FindObject(aggregate_c* _aggregate, const char* _name);
bone_c* FindBone(geom_object_c* _object, const char* _name);
// Carries _child on the part _mount_name of _parent's model from then on, the part _part_name of the child's own
// model (when named) landing on it. Nothing when the parent's model is not an aggregate; a missing part throws.
void AttachObjectToObject(game_object_c* _child, game_object_c* _parent, const char* _mount_name,
                          const char* _part_name);

// The level's fixed ground height; k_ground_level_unset until a mission sets it.
constexpr float k_ground_level_unset = -1.0f;
float GetGlobalGroundLevel();
void SetGlobalGroundLevel(float _level);

// Everything fixed in the level that can be shot at and destroyed: buildings, bunkers, anti-aircraft positions,
// towers and the parts of a big plane. An intact and a destroyed model with a collision object each, guns on named
// nodes of the model turned by one gun layer, an optional rigid body, hit and explosion effects and sounds, and a
// few presentation options (shake on hit, distance dissolve, animation near the player, fade-out on request).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/euler.h"
#include "core/matrix.h"
#include "core/string.h"
#include "core/vector.h"
#include "units/weapon_slot.h"
#include "world/effect_params.h"
#include "world/game_object.h"
#include "world/sound_params.h"

class neRigidBody;
class neSimulator;
class ragdoll_c;
class rigid_motion_controller_c;

// The gun state is a set of vectors tied together by index: slot_nodes_, slot_layer_ and
// slot_targets_ share one index, weapons_ and last_slot_ a second, and gun_layers_ and its
// rotations a third. InitGuns builds them from the current model, ScanForTargets refreshes the
// candidates, ProcessGuns turns and fires, and ReleaseWeapons has to empty weapons_ before
// InitGuns may run again.
class building_c : public game_object_c {
 public:
  enum shape_e : int32_t { k_shape_none = 0, k_shape_cylinder = 1, k_shape_box = 2, k_shape_sphere = 3 };
  enum model_state_e : int32_t { k_model_none = 0, k_model_intact = 1, k_model_destroyed = 2 };
  // Event codes the building answers.
  static constexpr int32_t k_event_scan = 4;
  static constexpr int32_t k_event_pause_guns = 6;
  static constexpr int32_t k_event_fade = 7;
  static constexpr int32_t k_event_effect_ended = 11;
  static constexpr float k_near_margin = 100.0f;
  // Fire resumes once strictly more than this has passed since guns_pause_time_: a pause stamped
  // at 10 holds fire up to and including 12.5.
  static constexpr float k_guns_pause = 2.5f;
  static constexpr float k_fade_time = 1.5f;
  static constexpr float k_max_step = 0.2f;

  building_c();
  // Must be defined where ragdoll_c is a complete type, because ragdoll_ is a unique_ptr and the
  // class is only forward-declared here; an inline default would not compile.
  ~building_c() override;

  float Process(float _time) override;
  void ReserveResources(uint32_t) override {}
  void OnDestroyed() override;
  void OnCollide(game_object_c* _other) override { game_object_c::OnCollide(_other); }
  void SetPosition(const vector3_c& _position) override;
  void SetOrientation(const euler_c& _orientation) override;
  // Reports no hit for every ray and leaves the hit record unwritten, so a caller must not read it
  // afterwards.
  bool RayTest(const ray_t&, float, hit_t*) override { return false; }
  void ApplyDamage(const vector3_c& _point, float _damage, game_object_c* _attacker, const hit_desc_t& _hit) override;
  void OnEvent(const event_t& _event) override;
  null_object_c* GetModel() override { return model_; }
  void ReadParam(const script_command_c& _command, const string_c& _word) override;
  game_object_c* GetParentObject() override { return parent_; }
  bool GetParentFlag() override { return parent_flag_; }

  // Flag and pointer are stored as given, with no check that they agree, so GetParentObject can
  // return null while GetParentFlag is true.
  void SetParent(bool _flag, game_object_c* _parent) {
    parent_flag_ = _flag;
    parent_ = _parent;
  }
  void SetConstantMovement(const vector3_c& _movement) { constant_movement_ = _movement; }
  void EnableWeapon(uint32_t _class_id, uint32_t _params_id, bool _enable);
  void EnableAllWeapons(bool _enable);
  // Takes a new model and collision object for the same state; an intact building is armed again.
  void SetOrientationWithPhysics(const euler_c& _orientation);
  void SetModelState(int32_t _state);

  // Guns.
  void InitGuns();
  void AddWeapon(weapon_c* _weapon);
  bool HasWeapons() const { return !weapons_.empty(); }
  void ReleaseWeapons();
  void ScanForTargets();
  void ProcessGuns(float _time, float _step);
  void AimGunLayers(float _step);
  void AimGunLayer(int32_t _layer, float _step);
  void FireWeapon(float _time, float _step, weapon_c* _weapon, int32_t _index);
  void UpdateSlotTarget(int32_t _slot_node, weapon_c* _weapon);
  void ChooseSlotTarget(int32_t _slot_node, weapon_c* _weapon);

  int32_t GetModelState() const { return model_state_; }
  int32_t GetShape() const { return shape_; }
  float GetPhysicsMass() const { return physics_mass_; }
  neRigidBody* GetRigidBody() const { return body_; }
  rigid_motion_controller_c* GetMotionController() const { return controller_; }
  const std::vector<weapon_c*>& GetWeapons() const { return weapons_; }
  // This is the live list, not a copy: the next ScanForTargets that gets past its early return
  // clears and refills it.
  const std::vector<game_object_c*>& GetCandidates() const { return candidates_; }
  const std::vector<game_object_c*>& GetSlotTargets() const { return slot_targets_; }
  const std::vector<null_object_c*>& GetGunLayers() const { return gun_layers_; }
  const std::vector<null_object_c*>& GetSlotNodes() const { return slot_nodes_; }
  const std::vector<int32_t>& GetLastSlots() const { return last_slot_; }
  const std::vector<string_c>& GetGunLayerNames() const { return gun_layer_names_; }
  const std::vector<weapon_slot_desc_t>& GetWeaponSlotLines() const { return weapon_slot_lines_; }
  // The pair of ids from which InitGuns has the object manager create one weapon. Two equal
  // entries give two separate weapons.
  struct weapon_entry_t {
    uint32_t class_id = 0;
    uint32_t params_id = 0;
  };
  const std::vector<weapon_entry_t>& GetWeaponEntries() const { return weapon_entries_; }
  const string_c& GetDestroyedModelName() const { return destroyed_model_; }
  bool HasNoPhysics() const { return no_physics_; }
  float GetTargetDetectionCosine() const { return target_detection_cosine_; }
  float GetRotationSpeed() const { return rotation_speed_; }
  float GetMaxHeadingDelta() const { return max_heading_delta_; }
  float GetShakeDuration() const { return shake_duration_; }
  float GetShakeTimeLeft() const { return shake_time_left_; }
  float GetNearDistance() const { return near_distance_; }
  bool IsFading() const { return fading_; }
  float GetAnimateClock() const { return animate_clock_; }
  // The index is not checked. Without named gun layers this list is empty although GetGunLayers
  // still holds one entry, the model itself, so the size of that list is no valid bound here.
  const euler_c& GetLayerInitialOrientation(size_t _layer) const { return layer_initial_[_layer]; }
  // Null when there is no figure; the building keeps ownership, so the caller must not delete it.
  const ragdoll_c* GetRagdoll() const { return ragdoll_.get(); }

 protected:
  void OnInitFromParams(const object_init_t* _init) override;
  void OnKill() override;
  void ClearParamLists() override;

 private:
  void LoadParamsOnce(const object_init_t* _init);
  void AdoptWeapons();
  collision_object_c* BuildCollisionObject(const string_c& _name);
  void ReleaseModel();
  void FreezeModel();
  void ShowModel(bool _shown);
  void CreateRigidBody();
  void BuildRagdoll();
  // Frees the figure's bodies and deletes its model.
  void DiscardRagdoll();
  void FreeRigidBody();
  void ScheduleOwnEvent(float _delay);
  bool FrozenNow() const;

  float near_distance_ = 0.0f;
  bool destroy_on_collision_ = false;
  string_c geometry_model_;
  string_c destroyed_model_;
  string_c ne_collision_model_;
  string_c collision_model_;
  string_c destr_coll_model_;
  collision_object_c* intact_collision_ = nullptr;
  collision_object_c* destroyed_collision_ = nullptr;
  bool move_explosion_ = false;
  sound_params_c explosion_sounds_;
  std::vector<effect_params_t> explosion_effects_;
  sound_params_c hit_sounds_list_;
  std::vector<effect_params_t> hit_effects_;
  bool destr_after_ = false;
  float dissolve_start_ = -1.0f;
  float dissolve_end_ = -1.0f;
  float shake_time_left_ = 0.0f;
  float shake_duration_ = 0.0f;
  float shake_amplitude_limit_ = 0.0f;
  float shake_amplitude_ = 0.0f;
  float shake_frequency_ = 0.0f;
  float init_time_ = 0.0f;
  float last_near_time_ = 0.0f;
  int32_t model_state_ = k_model_none;
  null_object_c* model_ = nullptr;
  bool model_shown_ = true;
  // Half the side of the square searched around the building: 200 covers 400 by 400 in x and z. It
  // limits the search only, as each weapon applies its own range afterwards.
  float scanning_radius_ = 200.0f;
  float guns_pause_time_ = 0.0f;
  // Stands in for the current time in ScanForTargets, which takes no time argument but has to hand
  // one to the weapons.
  float last_processing_time_ = 0.0f;
  std::vector<weapon_c*> weapons_;
  std::vector<weapon_entry_t> weapon_entries_;
  // Scratch list, filled only while InitGuns runs. AddWeapon hands it to each weapon, so outside
  // InitGuns it is empty.
  std::vector<weapon_slot_c> working_slots_;
  std::vector<weapon_slot_desc_t> weapon_slot_lines_;
  // For each weapon, the slot of its last shot. It indexes the weapon's own GetSlots list, not
  // slot_nodes_.
  std::vector<int32_t> last_slot_;
  std::vector<game_object_c*> candidates_;
  // Compared without regard to case. A name that matches no object of the model makes InitGuns
  // throw.
  std::vector<string_c> gun_layer_names_;
  // Holds the model as a single stand-alone entry when no layer is named, so that ProcessGuns does
  // not take the building for one without guns.
  std::vector<null_object_c*> gun_layers_;
  // The current orientation of each named layer relative to its parent, after the limits were
  // applied. The next turn takes its up axis from here.
  std::vector<matrix3x3_c> layer_rotations_;
  std::vector<euler_c> layer_initial_;
  // One entry per slot node, null for no target. FireWeapon refreshes them through
  // UpdateSlotTarget, and AimGunLayer reads them on the following pass.
  std::vector<game_object_c*> slot_targets_;
  bool has_gun_layers_ = false;
  std::vector<null_object_c*> slot_nodes_;
  std::vector<int32_t> slot_layer_;
  // Lowest cosine between a slot's forward axis and a new target, exclusive. At -0.3 a slot may
  // pick a target up to about 107 degrees off its axis, so a layer can start turning towards
  // something slightly behind it.
  float target_detection_cosine_ = -0.3f;
  float max_heading_delta_ = 0.0f;
  // Up and down have separate limits, and up is the direction of decreasing pitch.
  float max_pitch_delta_up_ = 0.0f;
  float max_pitch_delta_down_ = 0.0f;
  // Upper bound on the angle that is scaled by the time step in AimGunLayer; nearer than this to
  // the target, the layer slows down.
  float rotation_speed_ = 0.0f;
  bool can_move_ = false;
  float animate_distance_ = -1.0f;
  float animate_start_ = 0.0f;
  float animate_end_ = 0.0f;
  float animate_clock_ = 0.0f;
  string_c ragdoll_description_;
  string_c ragdoll_visual_;
  std::unique_ptr<ragdoll_c> ragdoll_;
  neSimulator* ragdoll_simulator_ = nullptr;
  game_object_c* parent_ = nullptr;
  bool parent_flag_ = false;
  int32_t shape_ = k_shape_none;
  neRigidBody* body_ = nullptr;
  neSimulator* body_simulator_ = nullptr;
  float physics_mass_ = 10.0f;
  rigid_motion_controller_c* controller_ = nullptr;
  vector3_c constant_movement_;
  bool fading_ = false;
  float fade_start_ = 0.0f;
  float freeze_offset_ = 0.0f;
  float freeze_end_time_ = 0.0f;
};

// The create function registered for "buil_ding".
basic_game_object_c* CreateBuilding(const object_init_t* _init);

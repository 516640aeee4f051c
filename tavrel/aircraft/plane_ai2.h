// The AI-flown aircraft of the missions: it decides (orders, enemy scans, reactions to hits, firing) and its flight
// tracker flies. Every object it looks at is held by id and serial number, so a dead or reused object reads as gone.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "aircraft/flight_tracker.h"
#include "aircraft/plane.h"
#include "core/local_space.h"
#include "units/object_ref.h"

class weapon_c;

// Running damage total for one enemy. RecordAttacker adds to an entry while its reference still
// resolves; after that, a hit starts a new one.
struct attacker_t {
  object_ref_t attacker;
  float damage = 0.0f;
};

// Timer events rescan for enemies and refresh the tracker's probes, a request for orders runs
// UpdateState, and Process shoots and turns on the worst attacker. Whatever is decided reaches the
// tracker as a command, so state_ and the command list have to change together.
class game_object_plane_ai2_c : public game_object_plane_c {
 public:
  // UpdateState throws for a value outside this list, and SetState stores its argument as it
  // comes.
  enum state_e : int32_t { k_free = 0, k_patrol = 1, k_attack = 2, k_guard = 3 };
  // Given out by distance in ScanForEnemies: close within attack_radius_, near within
  // near_radius_, far for the rest. With the default 400 and 500, an enemy at 450 is near.
  enum category_e : int32_t { k_far = 0, k_near = 1, k_close = 2 };
  enum event_code_e : int32_t { k_enemy_detected = 0, k_need_some_orders = 3 };
  static constexpr uint32_t k_direction_history = 12;
  static constexpr uint32_t k_nearby_room = 128;
  static constexpr float k_free_patrol_radius = 350.0f;
  static constexpr float k_default_guard_distance = 300.0f;
  // Level time that must have passed since the last enemy hit before a new one starts an evasion.
  // Each enemy hit the aircraft survives restarts the wait, so steady fire gives one evasion and
  // not a series.
  static constexpr float k_evasion_pause = 0.7f;
  // Factor on damage from an attacker that is not an enemy: a hit of 50 counts as 5.
  static constexpr float k_friendly_fire = 0.1f;

  game_object_plane_ai2_c();
  ~game_object_plane_ai2_c() override;

  float Process(float _time) override;
  void SetPosition(const vector3_c& _position) override;
  void ApplyDamage(const vector3_c& _point, float _damage, game_object_c* _attacker, const hit_desc_t& _hit) override;
  void OnEvent(const event_t& _event) override { HandleEvent(_event); }
  vector3_c PredictPosition(float _seconds) const override;
  void ReadParam(const script_command_c& _command, const string_c& _word) override;
  void OnCountdownEnd() override;
  void CreateResources(const object_init_t* _init) override;
  // Position, velocity and health lines, then the tracker's.
  string_c GetDebugText() override;

  void SetFlightDirection(const vector3_c& _direction);
  void SetUpVector(const vector3_c& _up);

  // Orders, from the mission and from the decisions.
  void PatrolArea(const vector3_c& _centre, float _radius);
  void GuardObject(game_object_c* _object, float _distance);
  // With _add the target only joins targets_, and state and commands stay as they are; without it
  // the chase starts at once.
  void AttackTarget(game_object_c* _target, bool _add);

  void HandleEvent(const event_t& _event);
  void UpdateState();
  void OnEnemyDetected(game_object_c* _enemy);
  void AttackEnemy(game_object_c* _enemy);
  void MaybeResumeGuard();
  void ScanForEnemies();
  bool IsKnownCloseEnemy(const game_object_c* _object) const;
  void RecordAttacker(game_object_c* _attacker, float _damage);
  void FireWeapons();
  void TryFire(weapon_c* _weapon);
  bool IsInFiringWindow(game_object_c* _target, weapon_c* _weapon) const;
  void FireAt(game_object_c* _target, weapon_c* _weapon);
  // HandleEvent tells its timers apart by the event's value and arms each again with the same
  // number: 0 for the scan, 1 for the scene probe, 2 for the object probe.
  void ScheduleTimer(float _delay, float _id);

  flight_tracker_c* GetTracker() const { return tracker_.get(); }
  const local_space_c& GetFrame() const { return frame_; }
  int32_t GetState() const { return state_; }
  void SetState(int32_t _state) { state_ = _state; }
  float GetMaxAcceleration() const { return max_acceleration_; }
  float GetScanningRadius() const { return scanning_radius_; }
  float GetAttackRadius() const { return attack_radius_; }
  float GetNearRadius() const { return near_radius_; }
  float GetLastProcessTime() const { return last_process_time_; }
  // The live objects of the last scan.
  std::vector<game_object_c*> GetNearbyObjects() const;
  size_t GetNearbyCapacity() const { return nearby_.capacity(); }
  game_object_c* GetBestEnemy() const { return best_enemy_.Get(); }
  std::vector<game_object_c*> GetTargets() const;
  const std::vector<attacker_t>& GetAttackers() const { return attackers_; }
  // -1 for an object no scan has categorised.
  int32_t GetKnownCategory(const game_object_c* _object) const;
  const vector3_c& GetPatrolCentre() const { return patrol_centre_; }
  float GetPatrolRadius() const { return patrol_radius_; }
  game_object_c* GetGuardedObject() const { return guarded_.Get(); }
  float GetGuardDistance() const { return guard_distance_; }
  const std::deque<vector3_c>& GetDirectionHistory() const { return direction_history_; }

 protected:
  void OnInitFromParams(const object_init_t* _init) override;
  void OnKill() override;

 private:
  // The end of the dying: destroyed, the mission told once, then OnDestroyed and OnKill.
  void ResolveDeath(game_object_c* _attacker);
  void ClearTargets();
  static uint64_t ObjectKey(const game_object_c* _object);

  std::vector<object_ref_t> targets_;
  int32_t state_ = k_free;
  local_space_c frame_;
  std::unique_ptr<flight_tracker_c> tracker_;
  float max_acceleration_ = 30.0f;
  // Also the time FireAt hands to the weapons, so Process sets it before it fires.
  float last_process_time_ = 0.0f;
  float last_enemy_hit_time_ = 0.0f;
  // Half the side of the box that is queried, not a true radius: with 600, an object in a corner
  // can be about 1039 away.
  float scanning_radius_ = 600.0f;
  float attack_radius_ = 400.0f;
  float near_radius_ = 500.0f;
  std::vector<object_ref_t> nearby_;
  object_ref_t best_enemy_;
  std::vector<attacker_t> attackers_;
  std::map<uint64_t, int32_t> known_enemies_;
  vector3_c patrol_centre_{0.0f, 0.0f, 0.0f};
  float patrol_radius_ = k_free_patrol_radius;
  // Survives AttackEnemy, so that the aircraft can return to its post after a chase; PatrolArea
  // and a direct AttackTarget drop it.
  object_ref_t guarded_;
  float guard_distance_ = k_default_guard_distance;
  std::deque<vector3_c> direction_history_;
  // Attacker of the fatal hit, kept because the dying may end later in Process, when the hit's
  // arguments are gone.
  object_ref_t killer_;
  // Scratch for the scan's query.
  std::vector<game_object_c*> query_;
};

basic_game_object_c* CreatePlaneAi2(const object_init_t* _init);

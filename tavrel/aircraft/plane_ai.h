// The first-generation AI aircraft: a queue of orders (patrol, go to, retreat, attack, bomb) turned into flight
// commands for its pilot, reactions to events and timers, weapon choice and firing, a list of the enemies that hurt
// it, and jinks, dodges and a spin down when hit. No class id creates it; code constructs it directly.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <ostream>
#include <vector>

#include "aircraft/plane.h"
#include "aircraft/plane_ai_pilot.h"
#include "core/vector.h"
#include "units/object_ref.h"

enum ai_order_e : int32_t {
  k_order_nop = 0,
  k_order_destroyed,
  k_order_goto,
  k_order_patrol,
  k_order_retreat,
  k_order_bomb,
  k_order_attack,
};

struct ai_order_t {
  int32_t type = k_order_nop;
  vector3_c point;
  float radius = 0.0f;
  object_ref_t target;
};

enum ai_event_e : int32_t {
  k_event_enemy_detected = 0,
  k_event_enemy_lost,
  k_event_good_shooting_position,
  k_event_need_some_orders,
  k_event_time,
  k_event_good_bombing_position,
  k_event_stop_shooting,
  k_event_pol1_turn_off,
};

// "UNDEFINED" for a value outside the lists.
const char* OrderName(int32_t _type);
const char* AiEventName(int32_t _code);

struct ai_threat_t {
  object_ref_t attacker;
  float damage = 0.0f;
};

class game_object_plane_ai_c : public game_object_plane_c {
 public:
  static constexpr float k_patrol_timer = 0.0f;
  static constexpr float k_surroundings_timer = 1.0f;
  static constexpr float k_segment_timer = 2.0f;
  static constexpr float k_default_patrol_radius = 250.0f;

  game_object_plane_ai_c();
  ~game_object_plane_ai_c() override;

  float Process(float _time) override;
  void OnKill() override;
  void ApplyDamage(const vector3_c& _point, float _damage, game_object_c* _attacker, const hit_desc_t& _hit) override;
  void OnEvent(const event_t& _event) override;
  void ReadParam(const script_command_c& _command, const string_c& _word) override;
  void OnCountdownEnd() override { game_object_plane_c::OnCountdownEnd(); }
  void SelfDestruct(float _value) override;
  void CreateResources(const object_init_t* _init) override;

  void AddOrder(const ai_order_t& _order, bool _now);
  void Patrol(const vector3_c& _point, float _radius, bool _now);
  void GoTo(const vector3_c& _point, bool _now);
  void Attack(game_object_c* _target, bool _now);
  void Retreat(const vector3_c& _point);
  void SetDestroyedOrder();
  // An empty queue first receives the default patrol.
  ai_order_t GetCurrentOrder();
  void PopOrder();
  void ClearOrders();
  void SetAttackEnabled(bool _enabled) { attack_enabled_ = _enabled; }
  void Dump(std::ostream& _out) const;

  void StartOrder(const ai_order_t& _order);
  bool IsOrderDone(const ai_order_t& _order) const;
  weapon_c* ChooseWeapon();
  bool CanHit(weapon_c* _weapon);
  void ShootAt(game_object_c* _target, weapon_c* _weapon);
  void Wreck();

  plane_ai_pilot_c* GetPilot() const { return pilot_.get(); }
  const std::list<ai_order_t>& GetOrders() const { return orders_; }
  const std::vector<ai_threat_t>& GetThreats() const { return threats_; }
  float GetStamina() const { return stamina_; }
  float GetLastTime() const { return last_time_; }
  bool IsAttackEnabled() const { return attack_enabled_; }

 protected:
  void OnInitFromParams(const object_init_t* _init) override;

 private:
  void ScheduleTimer(float _delay, float _id);
  void PatrolCheck();
  void SurroundingsCheck();
  void SegmentCheck();
  // The current order's target, else the pilot's command object.
  game_object_c* CurrentTarget();
  // Frees the threats and ends the aircraft with its explosion; runs once.
  void Die();

  std::unique_ptr<plane_ai_pilot_c> pilot_;
  std::list<ai_order_t> orders_;
  float stamina_ = 1.0f;
  float last_time_ = 0.0f;
  bool attack_enabled_ = true;
  std::vector<ai_threat_t> threats_;
  bool died_ = false;
};

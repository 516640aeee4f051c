#include "aircraft/plane_ai.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "core/random.h"
#include "core/vector_functions.h"
#include "core/matrix.h"
#include "core/script_loader.h"
#include "core/string.h"
#include "shell/state_game.h"
#include "units/weapon.h"
#include "world/event_scheduler.h"
#include "world/world_level.h"
#include "z3k/entity.h"
#include "z3k/null_object.h"

namespace {

constexpr float k_reach_distance = 100.0f;
constexpr float k_order_goal = 25.0f;
constexpr float k_default_order_height = 200.0f;

world_level_c* Level() { return GetWorldLevel(); }
float LevelTime() { return Level() ? Level()->GetLevelTime() : 0.0f; }

// Pointers print as numbers, the same width on every platform.
struct pointer_text_t {
  const void* pointer;
};
std::ostream& operator<<(std::ostream& _out, pointer_text_t _p) {
  char text[2 + 2 * sizeof(uintptr_t) + 1];
  std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(_p.pointer));
  return _out << text;
}

void PrintPoint(std::ostream& _out, const vector3_c& _p) { _out << _p.x << ' ' << _p.y << ' ' << _p.z; }

}  // namespace

const char* OrderName(int32_t _type) {
  static const char* const names[] = {"NOP", "DESTROYED", "GOTO", "PATROL", "RETREAT", "BOMB", "ATTACK"};
  return _type >= 0 && _type <= k_order_attack ? names[_type] : "UNDEFINED";
}

const char* AiEventName(int32_t _code) {
  static const char* const names[] = {"ENEMY_DETECTED",        "ENEMY_LOST", "GOOD_SHOOTING_POSITION",
                                      "NEED_SOME_ORDERS",      "TIME",       "GOOD_BOMBING_POSITION",
                                      "STOP_SHOOTING",         "POL1_TURN_OFF"};
  return _code >= 0 && _code <= k_event_pol1_turn_off ? names[_code] : "UNDEFINED";
}

game_object_plane_ai_c::game_object_plane_ai_c() {
  min_speed_ = 10.0f;
  max_speed_ = 30.0f;
  SetSide(-1);
}

game_object_plane_ai_c::~game_object_plane_ai_c() = default;

void game_object_plane_ai_c::CreateResources(const object_init_t* _init) {
  // A pooled aircraft gets a fresh pilot instead of keeping two.
  pilot_ = std::make_unique<plane_ai_pilot_c>();
  pilot_->SetCurvable(RandomRange(0.4f, 0.6f));
  pilot_->SetStamina(stamina_);
  game_object_plane_c::CreateResources(_init);
}

void game_object_plane_ai_c::ReadParam(const script_command_c& _command, const string_c& _word) {
  game_object_plane_c::ReadParam(_command, _word);
  if (!pilot_) return;
  const char* word = _word.GetData();
  if (CompareNoCase(word, "curvable") == 0) {
    const float low = _command.GetFloat("min", 0.4f);
    const float high = _command.GetFloat("max", 0.6f);
    pilot_->SetCurvable(RandomRange(low, high));
  } else if (CompareNoCase(word, "stamina") == 0) {
    stamina_ = _command.GetFloat(1u);
    pilot_->SetStamina(stamina_);
  }
}

void game_object_plane_ai_c::OnInitFromParams(const object_init_t* _init) {
  game_object_plane_c::OnInitFromParams(_init);
  died_ = false;
  pilot_->SetOwner(this);
  ScheduleTimer(1.0f + RandomRange(0.0f, 1.0f), k_surroundings_timer);
  ScheduleTimer(10.0f + RandomRange(0.0f, 10.0f), k_patrol_timer);
  Patrol(_init->position, k_default_patrol_radius, true);
  last_time_ = LevelTime();
}

void game_object_plane_ai_c::ScheduleTimer(float _delay, float _id) {
  if (world_level_c* level = Level())
    if (event_scheduler_c* scheduler = level->GetScheduler()) scheduler->Schedule(this, _delay, _id);
}

void game_object_plane_ai_c::AddOrder(const ai_order_t& _order, bool _now) {
  if (!_now) {
    orders_.push_back(_order);
    return;
  }
  orders_.push_front(_order);
  StartOrder(_order);
}

void game_object_plane_ai_c::Patrol(const vector3_c& _point, float _radius, bool _now) {
  orders_.remove_if([](const ai_order_t& _o) { return _o.type == k_order_patrol; });
  AddOrder({k_order_patrol, _point, _radius, object_ref_t()}, _now);
}

void game_object_plane_ai_c::GoTo(const vector3_c& _point, bool _now) {
  AddOrder({k_order_goto, _point, 0.0f, object_ref_t()}, _now);
}

void game_object_plane_ai_c::Attack(game_object_c* _target, bool _now) {
  if (attack_enabled_) AddOrder({k_order_attack, vector3_c(), 0.0f, object_ref_t(_target)}, _now);
}

void game_object_plane_ai_c::Retreat(const vector3_c& _point) {
  ClearOrders();
  AddOrder({k_order_retreat, _point, 0.0f, object_ref_t()}, true);
}

void game_object_plane_ai_c::SetDestroyedOrder() {
  ClearOrders();
  AddOrder({k_order_destroyed, GetPosition(), 0.0f, object_ref_t()}, true);
}

ai_order_t game_object_plane_ai_c::GetCurrentOrder() {
  if (orders_.empty()) orders_.push_back({k_order_patrol, vector3_c(), k_default_patrol_radius, object_ref_t()});
  return orders_.front();
}

void game_object_plane_ai_c::PopOrder() {
  if (!orders_.empty()) orders_.pop_front();
  pilot_->Reset();
}

void game_object_plane_ai_c::ClearOrders() {
  orders_.clear();
  pilot_->Reset();
}

void game_object_plane_ai_c::StartOrder(const ai_order_t& _order) {
  pilot_->Reset();
  switch (_order.type) {
    case k_order_goto:
    case k_order_patrol:
    case k_order_retreat:
      pilot_->GoTo(_order.point);
      break;
    case k_order_destroyed:
      pilot_->Stop();
      break;
    case k_order_attack:
      pilot_->Trace(_order.target.Get());
      break;
    case k_order_bomb:
      pilot_->Bomb(_order.point);
      break;
    default: {
      const float r = std::min(_order.radius, k_reach_distance);
      vector3_c p = GetPosition();
      p.x += RandomRange(-r, r);
      p.z += RandomRange(-r, r);
      pilot_->KeepAboveGround(p, k_default_order_height);
      pilot_->GoTo(p);
      break;
    }
  }
}

bool game_object_plane_ai_c::IsOrderDone(const ai_order_t& _order) const {
  switch (_order.type) {
    case k_order_nop:
      return true;
    case k_order_attack: {
      const game_object_c* target = _order.target.Get();
      return !target || target->IsDestroyed();
    }
    case k_order_bomb: {
      if (_order.target.IsSet()) {
        const game_object_c* target = _order.target.Get();
        return !target || target->IsDestroyed();
      }
      return _order.radius > 0.0f;
    }
    case k_order_goto:
    case k_order_retreat:
      return (_order.point - GetPosition()).Length() < k_order_goal;
    default:
      return false;
  }
}

void game_object_plane_ai_c::OnEvent(const event_t& _event) {
  game_object_c* sender = _event.sender && _event.sender->IsGameObject() ? static_cast<game_object_c*>(_event.sender)
                                                                           : nullptr;
  switch (_event.code) {
    case k_event_enemy_detected:
      if (attack_enabled_ && sender && IsEnemy(sender) && GetCurrentOrder().type == k_order_patrol &&
          pilot_->GetCurrentCommandType() != k_pilot_trace) {
        pilot_->Reset();
        pilot_->Trace(sender);
      }
      break;
    case k_event_good_shooting_position:
      ShootAt(sender, primary_weapon_);
      break;
    case k_event_need_some_orders: {
      const ai_order_t order = GetCurrentOrder();
      if (IsOrderDone(order) && order.type != k_order_bomb) PopOrder();
      StartOrder(order);
      break;
    }
    case k_event_time:
      if (_event.value == k_patrol_timer)
        PatrolCheck();
      else if (_event.value == k_surroundings_timer)
        SurroundingsCheck();
      else if (_event.value == k_segment_timer)
        SegmentCheck();
      break;
    default:
      break;
  }
}

void game_object_plane_ai_c::PatrolCheck() {
  ScheduleTimer(10.0f, k_patrol_timer);
  const ai_order_t order = GetCurrentOrder();
  if (order.type == k_order_patrol && Random() < stamina_ && (GetPosition() - order.point).Length() > order.radius)
    pilot_->GoTo(order.point);
}

void game_object_plane_ai_c::SurroundingsCheck() {
  if (energy_loss_ >= 1.0f) return;
  const bool terrain = pilot_->CheckTerrain();
  const bool planes = pilot_->CheckPlanes();
  ScheduleTimer(terrain || planes ? RandomRange(0.1f, 0.2f) : RandomRange(0.7f, 1.0f), k_surroundings_timer);
}

void game_object_plane_ai_c::SegmentCheck() {
  if (energy_loss_ < 1.0f && !self_destructed_) CheckCollisionSegments(1, ~0u);
}

game_object_c* game_object_plane_ai_c::CurrentTarget() {
  if (game_object_c* target = GetCurrentOrder().target.Get()) return target;
  return pilot_->GetCurrentCommand().object.Get();
}

float game_object_plane_ai_c::Process(float _time) {
  game_object_plane_c::Process(_time);
  UpdateCountdown(_time);
  const float dt = _time - last_time_;
  last_time_ = _time;
  RegenerateShield(dt);

  if (countdown_running_) {
    SegmentCheck();
    SetPosition(GetPosition() + velocity_ * dt);
    const float left = 1.0f - GetCountdownProgress(_time);
    euler_c o = GetOrientation();
    const float turn = collision_angle_deltas_[0] * left * dt;
    o.heading += turn;
    o.pitch += collision_angle_deltas_[1] * left * dt;
    o.bank -= turn;
    SetOrientation(o);
    return 0.0f;
  }

  // A wreck flies its spin down until its destruction delay has passed.
  const bool dying = destruction_state_ == 0;
  if (dying && !died_ && _time - destruction_time_ >= destruction_delay_) {
    Die();
    return 0.0f;
  }
  if ((energy_loss_ < 1.0f || dying) && pilot_->GetCurrentCommandType() != k_pilot_nop && !IsSteeringDisabled()) {
    pilot_->Update(dt);
    game_object_c* target = CurrentTarget();
    if (target && !target->IsDestroyed()) {
      weapon_c* weapon = ChooseWeapon();
      if (weapon && CanHit(weapon)) ShootAt(target, weapon);
    }
  }

  // Equal speed limits leave the engine at rest.
  const float span = max_speed_ - min_speed_;
  const float engine = span != 0.0f ? std::max(0.0f, (speed_ - min_speed_) / span) : 0.0f;
  UpdateSoundLayers(engine, k_layer_speed, 0.0f);

  if (energy_loss_ >= 1.0f && pilot_->GetCurrentCommandType() == k_pilot_nop) return 0.0f;
  SegmentCheck();

  const ai_threat_t* best = nullptr;
  float most = 0.0f;
  threats_.erase(std::remove_if(threats_.begin(), threats_.end(),
                                [](const ai_threat_t& _t) {
                                  const game_object_c* attacker = _t.attacker.Get();
                                  return !attacker || attacker->IsDestroyed();
                                }),
                 threats_.end());
  for (const ai_threat_t& threat : threats_)
    if (threat.damage > most) {
      most = threat.damage;
      best = &threat;
    }
  if (best && GetCurrentOrder().type == k_order_patrol) {
    const ai_pilot_command_t cmd = pilot_->GetCurrentCommand();
    game_object_c* worst = best->attacker.Get();
    if (cmd.type == k_pilot_trace && cmd.object.Get() != worst) {
      pilot_->Reset();
      pilot_->Trace(worst);
    }
  }
  return 0.0f;
}

weapon_c* game_object_plane_ai_c::ChooseWeapon() {
  if (!secondary_weapon_) return primary_weapon_;
  game_object_c* target = CurrentTarget();
  const float d = target ? (target->GetPosition() - GetPosition()).Length() : 0.0f;
  if (d < k_reach_distance || secondary_weapon_->GetState() == weapon_c::k_charging) return primary_weapon_;
  const float time_to_reach = speed_ > 0.0f ? (d - k_reach_distance) / speed_ : INFINITY;
  const float charge = RandomRange(0.5f, 1.0f) * secondary_weapon_->GetTotalChargingTime();
  if (charge >= time_to_reach || secondary_weapon_->GetState() == weapon_c::k_reloading) return primary_weapon_;
  return secondary_weapon_;
}

namespace {

// The world place and forward axis of the weapon's active slot node; the aircraft's own without one.
void SlotFrame(const weapon_c& _weapon, const game_object_c& _carrier, vector3_c* _place, vector3_c* _forward) {
  const null_object_c* node = _weapon.GetSlots().empty() ? nullptr : _weapon.GetActiveSlot().GetNode();
  if (!node) {
    *_place = _carrier.GetPosition();
    *_forward = _carrier.GetDirection();
    return;
  }
  const matrix4x3_c& world = node->GetMatrix();
  *_place = world.GetTranslation();
  *_forward = vector3_c(world[2][0], world[2][1], world[2][2]).Normalized();
}

}  // namespace

bool game_object_plane_ai_c::CanHit(weapon_c* _weapon) {
  if (!_weapon) return false;
  game_object_c* target = CurrentTarget();
  if (!target || target->IsDestroyed()) return false;
  vector3_c place, forward;
  SlotFrame(*_weapon, *this, &place, &forward);
  const vector3_c d = target->GetPosition() - place;
  const float half_cosine = std::sqrt((1.0f + _weapon->GetFieldOfFireCosine()) * 0.5f);
  return forward.Dot(d.Normalized()) >= half_cosine && d.LengthSquared() <= _weapon->GetRange() * _weapon->GetRange();
}

void game_object_plane_ai_c::ShootAt(game_object_c* _target, weapon_c* _weapon) {
  if (!_weapon) return;
  if (_target) {
    vector3_c place, forward;
    SlotFrame(*_weapon, *this, &place, &forward);
    const float d = (_target->GetPosition() - place).Length();
    const float projectile_speed = _weapon->GetProjectileSpeed();
    // A weapon without a projectile speed aims at where the target is.
    const float t = projectile_speed > 0.0f ? d / projectile_speed : 0.0f;
    const float s = g_current_level ? g_current_level->GetShotDispersion(d) : 0.0f;
    _weapon->SetAimPoint(_target->PredictPosition(t) + RandomUnitVector() * s);
  }
  const float n = float(RandomInt(0, 1));
  if (_weapon->GetChargeLevel() > n)
    _weapon->Fire(last_time_);
  else if (_weapon->GetChargingStageCount() > 1)
    _weapon->Charge(last_time_);
  else
    _weapon->Fire(last_time_);
}

void game_object_plane_ai_c::ApplyDamage(const vector3_c&, float _damage, game_object_c* _attacker,
                                         const hit_desc_t&) {
  if (died_) return;
  if (_attacker && IsEnemy(_attacker)) {
    auto entry = std::find_if(threats_.begin(), threats_.end(),
                              [_attacker](const ai_threat_t& _t) { return _t.attacker.Get() == _attacker; });
    if (entry != threats_.end())
      entry->damage += _damage;
    else
      threats_.push_back({object_ref_t(_attacker), _damage});
  }
  if (TakeDamage(_attacker, _damage, nullptr) >= 1.0f) {
    Die();
    return;
  }
  vector3_c v;
  v.y = RandomRange(-400.0f, 400.0f);
  v.x = RandomRange(-400.0f, 400.0f);
  v.z = 100.0f;
  v.Rotate(2, GetOrientation().bank);
  v.Rotate(0, GetOrientation().pitch);
  v.Rotate(1, GetOrientation().heading);
  const vector3_c escape = GetPosition() + v;
  pilot_->Jolt(1.0f);
  if (energy_loss_ >= 1.0f) {
    Wreck();
  } else if (energy_loss_ < 0.8f && pilot_->IsPathClear(GetPosition(), escape)) {
    pilot_->Dodge(escape);
  }
}

void game_object_plane_ai_c::Die() {
  if (died_) return;
  died_ = true;
  threats_.clear();
  alive_factor_ = 0.0f;
  SpawnDeathExplosion();
  Kill();
}

void game_object_plane_ai_c::Wreck() {
  ClearOrders();
  SetDestroyedOrder();
  pilot_->UncontrolledSpin();
}

void game_object_plane_ai_c::SelfDestruct(float _value) {
  SetDestroyedOrder();
  game_object_plane_c::SelfDestruct(_value);
}

void game_object_plane_ai_c::OnKill() {
  game_object_plane_c::OnKill();
  if (world_level_c* level = Level())
    if (event_scheduler_c* scheduler = level->GetScheduler()) scheduler->RemoveEventsOf(this);
}

void game_object_plane_ai_c::Dump(std::ostream& _out) const {
  _out << "AI plane: " << pointer_text_t{this} << ", pos: ";
  PrintPoint(_out, GetPosition());
  _out << ", time: " << last_time_ << "\n";
  _out << "Shields: " << shield_loss_ << ", destruction: " << energy_loss_ << "\n";
  for (const ai_order_t& order : orders_) {
    _out << OrderName(order.type) << ", ";
    PrintPoint(_out, order.point);
    _out << "\n";
  }
  for (const ai_pilot_command_t& command : pilot_->GetCommands()) {
    _out << "Tracker cmd: " << PilotCommandName(command.type) << ", ";
    PrintPoint(_out, command.point);
    _out << "\n"
         << "Traced object: " << pointer_text_t{command.object.Get()} << "\n";
  }
  _out << "--------------------------------------------------------\n";
}

/*
 * Makes the aircraft's decisions and leaves the flying to the tracker: where to patrol, whom to
 * guard or chase, how to answer a hit, when to shoot and how to die. Control comes in through
 * Process at each step, through HandleEvent for timers and orders, and through ApplyDamage for
 * hits. These paths meet in state_ and the tracker's commands, and TryFire reads the commands back
 * to learn which target is being chased. The scan supplies best_enemy_ as the second choice for
 * the guns. Dying is tracked in destruction_state_, 0 while it lasts and 1 once ResolveDeath has
 * ended it.
 */
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "aircraft/plane_ai2.h"
#include "core/random.h"
#include "core/vector_functions.h"
#include "crt/crt_rand.h"
#include "shell/state_game.h"
#include "units/weapon.h"
#include "world/event_scheduler.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/physics_piece.h"
#include "world/world_level.h"
#include "z3k/null_object.h"

float game_object_plane_ai2_c::Process(float _time) {
  game_object_plane_c::Process(_time);
  // The cap keeps a long pause from counting in full: after a gap of 3, the shield regenerates for
  // 0.2 only.
  const float dt = std::min(_time - last_process_time_, 0.2f);
  last_process_time_ = _time;
  // From here on a dying aircraft neither steers, shoots nor picks targets; only its debris and
  // the wait for the end go on.
  if (energy_loss_ >= 1.0f) {
    for (physics_piece_t* piece : debris_pieces_) piece->Update();
    // The dying ends here once its delay has run, not only at a later hit.
    if (destruction_state_ == 0) {
      world_level_c* level = GetWorldLevel();
      // ApplyDamage measures the delay on the level clock too, so both places agree on when the
      // dying ends.
      const float now = level ? level->GetLevelTime() : _time;
      if (now - destruction_time_ >= destruction_delay_) ResolveDeath(killer_.Get());
    }
    return 0.0f;
  }
  RegenerateShield(dt);
  // The order matters: the tracker moves the aircraft, the slot nodes follow it, and FireWeapons
  // then aims from those nodes. Firing earlier would use the muzzle positions of the previous
  // step.
  if (!IsSteeringDisabled()) tracker_->Update(_time);
  UpdateWeaponSlotNodes();
  if (!self_destructed_) CheckCollisionSegments(1u, ~0u);
  FireWeapons();
  const float throttle = max_speed_ > 0.0f ? GetVelocity().Length() / max_speed_ : 0.0f;
  UpdateSoundLayers(std::max(throttle, 0.0f), k_layer_speed, 0.0f);
  // Dropping gone and dying attackers first means that the choice below can only fall on a live
  // one.
  attackers_.erase(std::remove_if(attackers_.begin(), attackers_.end(),
                                  [](const attacker_t& _entry) {
                                    game_object_c* attacker = _entry.attacker.Get();
                                    return !attacker || attacker->GetEnergyLoss() >= 1.0f;
                                  }),
                   attackers_.end());
  game_object_c* worst = nullptr;
  // Starting at zero with a strict comparison skips entries without damage and leaves a tie with
  // the earlier entry: of 30, 45 and 45 the second wins.
  float worst_damage = 0.0f;
  for (const attacker_t& entry : attackers_)
    if (entry.damage > worst_damage) {
      worst_damage = entry.damage;
      worst = entry.attacker.Get();
    }
  // k_attack is left out because AttackEnemy clears the commands, and a running chase would
  // otherwise start afresh at every step.
  if (worst && (state_ == k_free || state_ == k_patrol || state_ == k_guard)) AttackEnemy(worst);
  for (rotor_anim_t& rotor : rotor_anims_) rotor.Update();
  return 0.0f;
}

// Each timer branch has to schedule its own successor; a branch that returned without doing so
// would stop that scan or probe for good.
void game_object_plane_ai2_c::HandleEvent(const event_t& _event) {
  if (_event.code == event_scheduler_c::k_code_timer) {
    if (_event.value == 0.0f) {
      ScanForEnemies();
      // The next scan comes 0.07 to 0.12 later. The random part keeps aircraft that started
      // together from scanning in step.
      ScheduleTimer(0.02f + RandomRange(0.05f, 0.1f), 0.0f);
    } else if (_event.value == 1.0f) {
      tracker_->UpdateSceneProbe();
      ScheduleTimer(0.05f + RandomRange(0.05f, 0.15f), 1.0f);
    } else {
      tracker_->UpdateObjectProbe();
      ScheduleTimer(0.02f + RandomRange(0.05f, 0.1f), 2.0f);
    }
  } else if (_event.code == k_need_some_orders) {
    game_object_c* guarded = guarded_.Get();
    // A living guarded object takes priority over the current state, which is how a finished chase
    // leads back to the post. The state must be set before UpdateState switches on it.
    if (guarded && guarded->GetEnergyLoss() < 1.0f) state_ = k_guard;
    UpdateState();
  } else if (_event.code == k_enemy_detected) {
    basic_game_object_c* object = _event.other ? _event.other : _event.sender;
    // The cast is valid only after IsGameObject has confirmed the type; other objects are passed
    // on as null.
    OnEnemyDetected(object && object->IsGameObject() ? static_cast<game_object_c*>(object) : nullptr);
  }
}

// Turns the current state into a fresh tracker command. The free state lasts only until the first
// call, since PatrolArea changes it to k_patrol.
void game_object_plane_ai2_c::UpdateState() {
  switch (state_) {
    case k_free:
      PatrolArea(vector3_c(0.0f, 0.0f, 0.0f), k_free_patrol_radius);
      break;
    case k_patrol:
      PatrolArea(patrol_centre_, patrol_radius_);
      break;
    case k_attack: {
      targets_.erase(std::remove_if(targets_.begin(), targets_.end(),
                                    [](const object_ref_t& _ref) {
                                      game_object_c* target = _ref.Get();
                                      return !target || target->GetEnergyLoss() >= 1.0f;
                                    }),
                     targets_.end());
      // With no live target left, the aircraft goes back to the last patrol area, which attacking
      // and guarding leave untouched.
      if (targets_.empty()) {
        PatrolArea(patrol_centre_, patrol_radius_);
        break;
      }
      // crt_rand is 15 bits; the clamp keeps the pick inside the list whatever the generator.
      const size_t count = targets_.size();
      // Scales a 15-bit random number to an index: with 3 targets and a draw of 20000, 60000 >> 15
      // gives 1. The largest draw, 32767, gives 2.
      const size_t index = std::min((size_t(crt_rand()) * count) >> 15, count - 1);
      tracker_->Trace(targets_[index].Get(), flight_tracker_c::k_push);
      break;
    }
    case k_guard: {
      game_object_c* guarded = guarded_.Get();
      if (guarded && !guarded->IsDestroyed())
        GuardObject(guarded, guard_distance_);
      else
        PatrolArea(patrol_centre_, patrol_radius_);
      break;
    }
    default:
      throw std::runtime_error("Invalid AI plane state!");
  }
}

// _centre may be patrol_centre_ itself, as UpdateState passes it, so the member must not be reset
// here before the argument has been used.
void game_object_plane_ai2_c::PatrolArea(const vector3_c& _centre, float _radius) {
  ClearTargets();
  tracker_->ClearCommands();
  state_ = k_patrol;
  patrol_centre_ = _centre;
  patrol_radius_ = _radius;
  guarded_.Reset();
  guard_distance_ = k_default_guard_distance;
  tracker_->Patrol(_centre, flight_tracker_c::k_push, _radius);
}

void game_object_plane_ai2_c::GuardObject(game_object_c* _object, float _distance) {
  ClearTargets();
  tracker_->ClearCommands();
  state_ = k_guard;
  guarded_ = object_ref_t(_object);
  guard_distance_ = _distance;
  tracker_->Guard(_object, flight_tracker_c::k_push, _distance);
}

void game_object_plane_ai2_c::AttackTarget(game_object_c* _target, bool _add) {
  if (_add) {
    if (!_target) return;
    for (const object_ref_t& ref : targets_)
      if (ref.Refers(_target) && ref.Get()) return;
    targets_.emplace_back(_target);
    return;
  }
  ClearTargets();
  tracker_->ClearCommands();
  state_ = k_attack;
  guarded_.Reset();
  guard_distance_ = k_default_guard_distance;
  tracker_->Trace(_target, flight_tracker_c::k_push);
}

// Unlike AttackTarget, this keeps guarded_, so the chase is an interruption of the guard and not
// its end.
void game_object_plane_ai2_c::AttackEnemy(game_object_c* _enemy) {
  game_object_c* guarded = guarded_.Get();
  // A guard does not leave its post to chase.
  if (guarded && guarded->GetEnergyLoss() < 1.0f &&
      (guarded->GetPosition() - GetPosition()).LengthSquared() > guard_distance_ * guard_distance_)
    return;
  ClearTargets();
  tracker_->ClearCommands();
  state_ = k_attack;
  tracker_->Trace(_enemy, flight_tracker_c::k_push);
}

void game_object_plane_ai2_c::OnEnemyDetected(game_object_c* _enemy) {
  // An aircraft that is already attacking keeps its target when another enemy turns up.
  if (IsEnemy(_enemy) && state_ != k_attack) AttackEnemy(_enemy);
}

void game_object_plane_ai2_c::MaybeResumeGuard() {
  game_object_c* guarded = guarded_.Get();
  // An even chance per call. The scan calls this for each far enemy while attacking, so more far
  // enemies make an early return to the post likelier.
  if (guarded && guarded->GetEnergyLoss() < 1.0f && RandomInt(0, 1) == 0) GuardObject(guarded, guard_distance_);
}

void game_object_plane_ai2_c::ScanForEnemies() {
  // The swap releases the old storage, so one crowded scan does not leave a large buffer behind;
  // the reserve then makes room in one allocation.
  std::vector<object_ref_t>().swap(nearby_);
  nearby_.reserve(k_nearby_room);
  world_level_c* level = GetWorldLevel();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  octree_c* octree = manager ? manager->GetOctree() : nullptr;
  query_.clear();
  if (octree) {
    const float s = scanning_radius_;
    octree->Query(bounding_box_c(GetPosition() - vector3_c(s, s, s), GetPosition() + vector3_c(s, s, s)), query_,
                  nullptr);
  }
  nearby_aircraft_.clear();
  // Both lists are completed before the second loop, because the reactions there can change state
  // and commands halfway through.
  for (game_object_c* object : query_) {
    nearby_.emplace_back(object);
    const class_id_t kind = object->GetClassId();
    if (object != this && (kind == MakeClassId("aipl") || kind == MakeClassId("usrp")))
      nearby_aircraft_.emplace_back(object);
  }
  best_enemy_.Reset();
  // Zero as the start means that an enemy abeam or behind never becomes best_enemy_. Among those
  // ahead the one nearest the nose wins: a cosine of 0.9 beats 0.5, whatever the distances.
  float best = 0.0f;
  for (game_object_c* object : query_) {
    // A reaction of an earlier object may have killed this one.
    if (object == this || object->IsDead() || object->GetEnergyLoss() >= 1.0f || !IsEnemy(object)) continue;
    const vector3_c d = object->GetPosition() - GetPosition();
    const float d2 = d.LengthSquared();
    int32_t category = k_far;
    if (d2 <= attack_radius_ * attack_radius_) {
      category = k_close;
      const float ahead = Normalized(d).Dot(frame_.forward);
      if (ahead > best) {
        best = ahead;
        best_enemy_ = object_ref_t(object);
      }
      if (!IsKnownCloseEnemy(object)) OnEnemyDetected(object);
    } else if (d2 <= near_radius_ * near_radius_) {
      category = k_near;
    } else if (state_ == k_attack) {
      MaybeResumeGuard();
    }
    // Written after the reactions, which therefore still find the entry of the previous scan.
    known_enemies_[ObjectKey(object)] = category;
  }
}

void game_object_plane_ai2_c::RecordAttacker(game_object_c* _attacker, float _damage) {
  // Hits from the own side are not recorded, so Process never turns on a friend for them.
  if (!_attacker || !IsEnemy(_attacker)) return;
  for (attacker_t& entry : attackers_)
    if (entry.attacker.Refers(_attacker) && entry.attacker.Get()) {
      entry.damage += _damage;
      return;
    }
  attackers_.push_back({object_ref_t(_attacker), _damage});
}

void game_object_plane_ai2_c::ApplyDamage(const vector3_c& _point, float _damage, game_object_c* _attacker,
                                          const hit_desc_t&) {
  // A destroyed aircraft has had its one death.
  if (destruction_state_ == 1) return;
  world_level_c* level = GetWorldLevel();
  const float now = level ? level->GetLevelTime() : 0.0f;
  // Taken before TakeDamage, since afterwards a state of 0 no longer tells whether this hit began
  // the dying or only struck a dying aircraft.
  const bool was_dying = destruction_state_ == 0;
  RecordAttacker(_attacker, _damage);
  float damage = _damage;
  if (_attacker && !IsEnemy(_attacker)) damage *= k_friendly_fire;
  SpawnHitEffects(_point);
  const float f = TakeDamage(_attacker, damage);
  if (f >= 1.0f || destruction_state_ == 0) {
    attackers_.clear();
    // Later hits on a dying aircraft stop here, so killer_ stays with the fatal hit and the
    // explosion is not repeated.
    if (was_dying) return;
    // The fatal hit: the explosion once, and the end of the dying now or in Process once its delay has run.
    alive_factor_ = 0.0f;
    killer_ = object_ref_t(_attacker);
    SpawnDeathExplosion();
    if (now - destruction_time_ >= destruction_delay_) ResolveDeath(_attacker);
    return;
  }
  if (!_attacker || !IsEnemy(_attacker)) return;
  if (now - last_enemy_hit_time_ > k_evasion_pause) {
    // The evasion point is one of four corners, 150 to either side, 150 up or down and 100 ahead,
    // about 235 away.
    float x = 150.0f;
    float y = 150.0f;
    if (RandomRange(-1.0f, 1.0f) < 0.0f) x = -x;
    if (RandomRange(-1.0f, 1.0f) < 0.0f) y = -y;
    vector3_c v(x, y, 100.0f);
    // Bank, pitch and heading, in this order, carry the offset from the aircraft's axes to the
    // world's; another order would give another direction.
    v.Rotate(2, GetOrientation().bank);
    v.Rotate(0, GetOrientation().pitch);
    v.Rotate(1, GetOrientation().heading);
    // An evasion still being flown is replaced, so repeated hits do not pile up points to be
    // visited one after the other.
    const bool going = tracker_->GetCurrentCommand().type == flight_command_t::k_go_to_point;
    tracker_->GoToPoint(GetPosition() + v, going ? flight_tracker_c::k_replace : flight_tracker_c::k_push, 1, 150.0f);
  }
  // Set after the pause test above, which needs the time of the previous hit.
  last_enemy_hit_time_ = now;
  if (!IsKnownCloseEnemy(_attacker)) OnEnemyDetected(_attacker);
}

void game_object_plane_ai2_c::ResolveDeath(game_object_c* _attacker) {
  if (destruction_state_ == 1) return;
  // Set before the event and the callbacks, so that a call coming back from one of them returns at
  // the top and the death is reported once.
  destruction_state_ = 1;
  if (state_game_c* state = g_current_level; state && side_ != 0) {
    event_t event;
    // A negative side sends code 0 and a positive one code 1; side 0 was excluded above and sends
    // nothing.
    event.code = side_ < 0 ? 0 : 1;
    event.sender = this;
    event.other = _attacker;
    state->SendScriptEvent(event);
  }
  OnDestroyed();
  OnKill();
}

// ---- firing

void game_object_plane_ai2_c::FireWeapons() {
  for (weapon_c* weapon : weapons_)
    if (weapon && weapon->CanShoot()) TryFire(weapon);
}

void game_object_plane_ai2_c::TryFire(weapon_c* _weapon) {
  if (IsSteeringDisabled()) return;
  // Only the last command counts. When it is not a trace, as during an evasion, the guns have
  // best_enemy_ alone.
  const flight_command_t* command = tracker_->GetCommands().empty() ? nullptr : &tracker_->GetCommands().back();
  game_object_c* traced = command && command->type == flight_command_t::k_trace ? command->object.Get() : nullptr;
  if (traced && IsInFiringWindow(traced, _weapon)) {
    FireAt(traced, _weapon);
    return;
  }
  game_object_c* best = best_enemy_.Get();
  // best may be null here; IsInFiringWindow rejects that before anything is read from it.
  if (IsInFiringWindow(best, _weapon)) FireAt(best, _weapon);
}

bool game_object_plane_ai2_c::IsInFiringWindow(game_object_c* _target, weapon_c* _weapon) const {
  if (!_target || !_weapon || _target->GetEnergyLoss() >= 1.0f) return false;
  // Must come before GetActiveSlot, which needs a slot to return.
  if (_weapon->GetSlots().empty() || _weapon->GetActiveSlotIndex() < 0) return false;
  const null_object_c* node = _weapon->GetActiveSlot().GetNode();
  if (!node) return false;
  const matrix4x3_c& world = node->GetMatrix();
  const vector3_c origin = world.GetTranslation();
  const vector3_c d = _target->GetPosition() - origin;
  if (d.LengthSquared() > _weapon->GetRange() * _weapon->GetRange()) return false;
  // The third row of the node's matrix is its forward axis; it is normalized below because a
  // scaled node would distort the cosine.
  const vector3_c forward(world.m[2][0], world.m[2][1], world.m[2][2]);
  const float c = _weapon->GetFieldOfFireCosine();
  // The half-angle formula: c is taken as the cosine of the whole field, and the target must lie
  // within half of it on either side. With c = 0.5, a field of 60 degrees, the limit is about
  // 0.866, or 30 degrees.
  return Normalized(d).Dot(Normalized(forward)) >= std::sqrt((1.0f + c) * 0.5f);
}

// Aims ahead by the projectile's flight time: at a distance of 300 and a speed of 600, at the
// place the target is predicted to reach in 0.5 seconds.
void game_object_plane_ai2_c::FireAt(game_object_c* _target, weapon_c* _weapon) {
  const null_object_c* node = _weapon->GetActiveSlot().GetNode();
  const vector3_c origin = node ? node->GetMatrix().GetTranslation() : GetPosition();
  const float distance = (_target->GetPosition() - origin).Length();
  const float speed = _weapon->GetProjectileSpeed();
  state_game_c* state = g_current_level;
  const float spread = state ? state->GetShotDispersion(distance) : 0.0f;
  // A weapon without a projectile speed has no lead: it aims where the target is.
  vector3_c aim = speed > 0.0f ? _target->PredictPosition(distance / speed) : _target->GetPosition();
  // Moves the aim point by the full spread in a random direction, so a spread of 4 puts it 4 away
  // from the predicted place.
  aim += RandomUnitVector() * spread;
  _weapon->SetAimPoint(aim);
  // The draw of 0 or 1 varies how long a staged weapon charges: at level 0 it always charges, at
  // 0.5 it fires on half the tries, and above 1 it always fires. Weapons with one stage or none
  // skip the charging.
  const int r = RandomInt(0, 1);
  if (_weapon->GetChargeLevel() > float(r) || _weapon->GetChargingStageCount() <= 1)
    _weapon->Fire(last_process_time_);
  else
    _weapon->Charge(last_process_time_);
}

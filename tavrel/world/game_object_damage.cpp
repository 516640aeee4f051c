// How a game object takes damage and regains its shield, how its destruction and collisions reach the mission
// script, how explosions hurt the objects around them, and the sounds and effects of collisions and hits.
#include <algorithm>
#include <cfloat>
#include <initializer_list>
#include <string>

#include "core/lua_state.h"
#include "crt/crt_rand.h"
#include "world/effect_spawner.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/script_call.h"
#include "world/world_level.h"
#include "world/world_systems.h"

namespace {

// Seconds a pair of objects in lasting contact waits between two script calls.
constexpr float k_collide_callback_interval = 2.0f;

}  // namespace

// An object without a script state skips the call, so the callers below don't test for one.
void CallScript(const game_object_c& _object, const std::string& _name, std::initializer_list<double> _args) {
  if (lua_State* state = _object.GetScriptState()) LuaCallGlobal(state, _name.c_str(), _args);
}

namespace {

// Script arguments are doubles, so a missing object is passed as id 0.
double IdOf(const game_object_c* _object) { return _object ? double(_object->GetObjectId()) : 0.0; }

// Returns null both without a level and when the level has no spawner; the two helpers below then
// do nothing.
effect_spawner_c* Spawner() {
  world_level_c* level = GetWorldLevel();
  return level ? level->GetEffectSpawner() : nullptr;
}

void PlayFirstSound(const sound_params_c& _sounds, const vector3_c& _point, const vector3_c& _velocity) {
  if (effect_spawner_c* spawner = Spawner()) spawner->PlaySound(*_sounds.Find(nullptr), _point, _velocity);
}

void SpawnFirstEffect(const std::vector<effect_params_t>& _effects, const vector3_c& _point,
                      const vector3_c& _velocity) {
  if (effect_spawner_c* spawner = Spawner())
    spawner->SpawnExplosion(*FindEffectParams(_effects, nullptr), _point, _velocity);
}

}  // namespace

void CallScriptFunction(const game_object_c& _object, const std::string& _name, std::initializer_list<double> _args) {
  CallScript(_object, _name, _args);
}

// The shield absorbs damage first and energy takes the remainder. With shield 30, energy 100 and a
// hit of 50, s is -20, so energy falls to 80 and the shield to 0; with start energy 100 the loss
// is 0.2. Hits count only while destruction_state_ is -1; after that the call leaves energy,
// shield and _out alone.
float game_object_c::TakeDamage(game_object_c* _attacker, float _damage, uint32_t* _out) {
  if (destruction_state_ == -1) {
    last_attacker_ = _attacker;
    // A hit reduced to zero still records the attacker and still reaches the script, which
    // receives the reduced damage and not the amount passed in.
    if (!vulnerable_) _damage = 0.0f;
    if (only_enemies_hurt_ && !IsEnemy(_attacker)) _damage = 0.0f;
    float s = shield_ - _damage;
    if (s < 0.0f) {
      energy_ += s;
      if (energy_ < 0.0f) energy_ = 0.0f;
      s = 0.0f;
    }
    shield_ = s;
    if (_out) *_out = 0;
    // Loss runs from 0 for untouched to 1 for spent. An object with no start energy counts as
    // fully lost here, so its first hit starts its destruction even if the damage is zero.
    energy_loss_ = start_energy_ > FLT_EPSILON ? 1.0f - energy_ / start_energy_ : 1.0f;
    shield_loss_ = start_shield_ > FLT_EPSILON ? 1.0f - shield_ / start_shield_ : 1.0f;
    CallScript(*this, std::string("OnHit") + GetName().GetData(),
               {_damage, energy_, IdOf(_attacker), double(side_), IdOf(this)});
  }
  // Checked after OnHit, so the script hears of the fatal hit before the state changes. Moving the
  // state off -1 makes this happen once and stamps the level time, or 0 without a level.
  if (energy_loss_ >= 1.0f && destruction_state_ == -1) {
    destruction_state_ = 0;
    world_level_c* level = GetWorldLevel();
    destruction_time_ = level ? level->GetLevelTime() : 0.0f;
  }
  // In state 0 the caller gets 0.999 instead of the full loss of 1, and this includes the call
  // that delivered the fatal hit.
  return destruction_state_ == 0 ? 0.999f : energy_loss_;
}

// Growth stops at the start value: from 95 of 100, two seconds at rate 5 give 105, cut to 100. The
// loss is worked out again so that it stays in step with the shield. The early return also keeps a
// zero start value out of the division.
void game_object_c::RegenerateShield(float _seconds) {
  if (start_shield_ <= FLT_EPSILON) return;
  shield_ = std::min(start_shield_, shield_ + _seconds * shield_growth_rate_);
  shield_loss_ = 1.0f - shield_ / start_shield_;
}

// The blast comes first, then the callback under the object's name, the one for its side, the
// listed receivers and last the score. The ids are read once before the callbacks, so the first
// two receive the same values.
void game_object_c::OnDestroyed() {
  ApplyDestructionCasualty();
  const double killer = IdOf(last_attacker_);
  const double side = side_;
  const double own = IdOf(this);
  CallScript(*this, std::string("OnDestroyed") + GetName().GetData(), {killer, side, own});
  const char* side_name = side_ > 0 ? "Friend" : side_ == 0 ? "Neutral" : "Foe";
  CallScript(*this, std::string("OnDestroyed") + side_name, {killer, side, own});
  // A receiver's callback may not change the list under the loop: it runs over a copy.
  const std::vector<string_c> receivers = destroy_receivers_;
  for (const string_c& receiver : receivers) CallScript(*this, receiver.GetData(), {own});
  if (score_category_.GetLength() != 0)
    if (world_systems_c* systems = GetWorldSystems()) systems->AddScore(score_category_.GetData(), score_value_);
}

// recent_colliders_ and collider_times_ are parallel: the same index holds a partner and the
// earliest time of its next call. A contact first seen at 10.0 is reported at once, then stays
// silent until 12.0. While there are no world systems the time reads 0, so a new partner is
// reported once and then held back.
void game_object_c::OnCollide(game_object_c* _other) {
  world_systems_c* systems = GetWorldSystems();
  const float now = systems ? systems->GetApplicationTime() : 0.0f;
  size_t i = 0;
  while (i < recent_colliders_.size() && recent_colliders_[i] != _other) ++i;
  if (i < recent_colliders_.size()) {
    if (now < collider_times_[i]) return;
    collider_times_[i] = now + k_collide_callback_interval;
  } else {
    recent_colliders_.push_back(_other);
    collider_times_.push_back(now + k_collide_callback_interval);
  }
  CallScript(*this, std::string("OnCollide") + GetName().GetData(), {IdOf(_other)});
}

void game_object_c::ApplyDestructionCasualty() {
  // A zero radius means no blast, and it must not get through, because the falloff divides by the
  // radius.
  if (casualty_radius_ != 0.0f) ApplyAreaDamage(position_, this, casualty_radius_, casualty_damage_, {});
}

// Damage falls off in a straight line from the centre to nothing at the radius. With radius 10 and
// damage 100, an object 4 units away has d = 0.4 and takes 60. Distance is measured to the
// object's position, not to its nearest surface.
void ApplyAreaDamage(const vector3_c& _centre, game_object_c* _attacker, float _radius, float _damage,
                     const std::vector<game_object_c*>& _spare) {
  world_level_c* level = GetWorldLevel();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  octree_c* octree = manager ? manager->GetOctree() : nullptr;
  if (!octree) return;
  const vector3_c reach(_radius, _radius, _radius);
  std::vector<game_object_c*> found;
  // The query covers a cube, so its corners reach beyond the radius; the test on d below cuts the
  // result down to a sphere.
  octree->Query(bounding_box_c(_centre - reach, _centre + reach), found, nullptr);
  for (game_object_c* object : found) {
    if (std::find(_spare.begin(), _spare.end(), object) != _spare.end()) continue;
    const vector3_c offset = object->GetPosition() - _centre;
    const float d = offset.Length() / _radius;
    // Written as a negation so that a d that is not a number is skipped as well.
    if (!(d < 1.0f)) continue;
    hit_desc_t hit;
    hit.point = _centre;
    hit.direction = offset;
    hit.direction.Normalize();
    hit.kind = 1;
    object->ApplyDamage(object->GetPosition(), _damage * (1.0f - d), _attacker, hit);
  }
}

void game_object_c::PlayCollisionSound(const vector3_c& _point, const vector3_c& _velocity) {
  PlayFirstSound(collision_sounds_, _point, _velocity);
}

void game_object_c::SpawnCollisionEffect(const vector3_c& _point, const vector3_c& _velocity) {
  SpawnFirstEffect(collision_effects_, _point, _velocity);
}

void game_object_c::PlayTerrainCollisionSound(const vector3_c& _point, const vector3_c& _velocity) {
  PlayFirstSound(terrain_collision_sounds_, _point, _velocity);
}

void game_object_c::SpawnTerrainCollisionEffect(const vector3_c& _point, const vector3_c& _velocity) {
  SpawnFirstEffect(terrain_collision_effects_, _point, _velocity);
}

// Hits share the effect list of collisions, but the effect starts without velocity.
void game_object_c::SpawnHitEffect(const vector3_c& _point) {
  SpawnFirstEffect(collision_effects_, _point, vector3_c(0.0f, 0.0f, 0.0f));
}

void game_object_c::PlayHitSound(const vector3_c& _point) {
  if (hit_sounds_.empty()) return;
  // The 15-bit generator keeps the index below the count.
  const size_t k = size_t(crt_rand()) * hit_sounds_.size() / 32768u;
  PlayFirstSound(hit_sounds_[k], _point, vector3_c(0.0f, 0.0f, 0.0f));
}

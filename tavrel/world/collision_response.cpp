/*
 * Answers recorded contacts with bounces, turning kicks, damage and effects. ResolveCollisions
 * walks the context's hits in passes and skips those whose bodies do not approach; Dispatch picks
 * a handler by the classes of the two owners, or of the one that met the world. Handlers change
 * velocities, which the approach test reads for the next contact and the next pass, so one bounce
 * can settle or wake another contact. The normal belongs to the hit's first object, not to a
 * handler's first argument, so the impulse goes by the hit's order.
 */
#include "world/collision_response.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/matrix.h"
#include "world/class_registry.h"
#include "world/collision_context.h"
#include "world/collision_model.h"
#include "world/collision_object.h"
#include "world/collision_system.h"
#include "world/effect_spawner.h"
#include "world/game_object.h"
#include "world/world_level.h"

namespace {

constexpr uint32_t k_max_passes = 50;
constexpr float k_countdown = 0.3f;
constexpr float k_robot_restitution = 0.35f;
constexpr float k_robot_kick_scale = 1.5f;
constexpr float k_pi = 3.1415927f;
constexpr float k_quarter_turn = 0.7853982f;
constexpr float k_dead_zone = 0.08f;

// The level's values, or their defaults outside a level.
struct tuning_t {
  float restitution = 1.0f;
  float max_angle_delta = 1.7278f;
  float destruction_coeff = 1.0f;
  float max_destruction = 30.0f;
  float player_destruction_coeff = 5.0f;
  float player_max_destruction = 60.0f;
};

tuning_t GetTuning() {
  tuning_t t;
  if (world_level_c* level = GetWorldLevel()) {
    t.restitution = level->GetRestitutionCoeff();
    t.max_angle_delta = level->GetMaxAngleDelta();
    t.destruction_coeff = level->GetDestructionCoeff();
    t.max_destruction = level->GetMaxDestruction();
    t.player_destruction_coeff = level->GetPlayerDestructionCoeff();
    t.player_max_destruction = level->GetPlayerMaxDestruction();
  }
  return t;
}

bool IsUserPlane(const game_object_c* _object) { return _object->GetClassId() == MakeClassId("usrp"); }

game_object_c* OwnerOf(const collision_object_c* _object) { return _object ? _object->GetOwner() : nullptr; }

void Damage(game_object_c* _object, const vector3_c& _point, float _amount) {
  _object->ApplyDamage(_point, _amount, nullptr, hit_desc_t());
}

// min(j × coefficient × inverse mass, maximum), with the player's pair of values for the player's aircraft.
float ImpactDamage(const game_object_c* _object, float _j, float _inv_mass, const tuning_t& _t) {
  const bool player = IsUserPlane(_object);
  const float coeff = player ? _t.player_destruction_coeff : _t.destruction_coeff;
  const float limit = player ? _t.player_max_destruction : _t.max_destruction;
  // With j 40, coefficient 5 and inverse mass 0.1 the damage is 20; j 200 would give 100 and is
  // cut to a limit of 60.
  return std::min(_j * coeff * _inv_mass, limit);
}

// An aircraft goes back to its saved place before it takes the kick; a meteor only takes the kick.
void KickObject(game_object_c* _object, const vector3_c& _point, float _j, float _inv_mass, float _scale, float _limit,
                bool _restore) {
  float k1, k2;
  // The kick reads the object's transform, so it has to be worked out before RestorePosition moves
  // the object away from the contact.
  CollisionKick(_object, _point, _j, _inv_mass, _scale, _limit, &k1, &k2);
  if (_restore) _object->RestorePosition();
  _object->StartCountdown(k_countdown);
  _object->SetCollisionAngleDeltas(k1, k2);
}

// The impulse between the contact's owners, then each object's kick; aircraft are sent back, meteors are not.
// Returns j.
float BounceAndKick(game_object_c* _x, game_object_c* _y, const collision_hit_t& _hit, bool _restore_x, bool _restore_y,
                    const tuning_t& _t) {
  vector3_c impulse;
  float j, a, b;
  // The hit's own order is used, since the normal points to its first object; _x and _y may come
  // swapped through a mirrored entry. The one j then serves both kicks, each scaled by its
  // object's inverse mass.
  ApplyCollisionImpulse(OwnerOf(_hit.first), OwnerOf(_hit.second), _hit.first_normal, &impulse, &j, &a, &b);
  KickObject(_x, _hit.point, j, InverseMass(_x), 1.0f, _t.max_angle_delta, _restore_x);
  KickObject(_y, _hit.point, j, InverseMass(_y), 1.0f, _t.max_angle_delta, _restore_y);
  return j;
}

void CollidePlaneMeteor(game_object_c* _plane, game_object_c* _meteor, const collision_hit_t& _hit, bool _player) {
  const tuning_t t = GetTuning();
  const float j = BounceAndKick(_plane, _meteor, _hit, true, false, t);
  const float coeff = _player ? t.player_destruction_coeff : t.destruction_coeff;
  const float limit = _player ? t.player_max_destruction : t.max_destruction;
  Damage(_plane, _hit.point, std::min(j * coeff * InverseMass(_plane), limit));
  Damage(_meteor, _hit.point, std::min(j * t.destruction_coeff * InverseMass(_meteor), t.max_destruction));
  PlayCollisionEffects(_plane, _meteor, _hit.point);
}

}  // namespace

// The class count is taken once: a class numbered at or past it later finds no entry. Both vectors
// are sized from count_, so it must be declared before them.
collision_response_table_c::collision_response_table_c()
    : count_(GetClassRegistry().GetClassCount()), pairs_(size_t(count_) * count_), singles_(count_) {}

collision_response_t* collision_response_table_c::Pair(class_id_t _a, class_id_t _b) {
  return const_cast<collision_response_t*>(static_cast<const collision_response_table_c*>(this)->Pair(_a, _b));
}

collision_response_t* collision_response_table_c::Single(class_id_t _a) {
  return const_cast<collision_response_t*>(static_cast<const collision_response_table_c*>(this)->Single(_a));
}

const collision_response_t* collision_response_table_c::Pair(class_id_t _a, class_id_t _b) const {
  const class_record_t* a = GetClassRegistry().FindClass(_a);
  const class_record_t* b = GetClassRegistry().FindClass(_b);
  if (!a || !b || a->number >= count_ || b->number >= count_) return nullptr;
  return &pairs_[size_t(a->number) * count_ + b->number];
}

const collision_response_t* collision_response_table_c::Single(class_id_t _a) const {
  const class_record_t* a = GetClassRegistry().FindClass(_a);
  if (!a || a->number >= count_) return nullptr;
  return &singles_[a->number];
}

// The mirrored entry holds the same handler marked swapped, so a handler written for plane and
// robot gets the plane first whichever was recorded first. A class outside the table is passed
// over without notice.
void collision_response_table_c::AddPairHandler(class_id_t _a, class_id_t _b, collision_response_fn_t _handler,
                                                uint32_t _mirror) {
  if (collision_response_t* entry = Pair(_a, _b)) *entry = {_handler, false};
  if (_mirror == 1)
    if (collision_response_t* entry = Pair(_b, _a)) *entry = {_handler, true};
}

void collision_response_table_c::AddSingleHandler(class_id_t _a, collision_response_fn_t _handler) {
  if (collision_response_t* entry = Single(_a)) *entry = {_handler, false};
}

void collision_response_table_c::Dispatch(game_object_c* _first, game_object_c* _second, const collision_hit_t& _hit,
                                          collision_system_c* _system) const {
  if (!_first) return;
  const collision_response_t* entry =
      _second ? Pair(_first->GetClassId(), _second->GetClassId()) : Single(_first->GetClassId());
  if (!entry || !entry->handler) return;
  // Only the two owners trade places; _hit keeps its order, so a handler that uses the normal has
  // to go by the hit's owners.
  if (entry->swapped)
    entry->handler(_second, _first, _hit, _system);
  else
    entry->handler(_first, _second, _hit, _system);
}

collision_response_table_c* CreateCollisionResponseTable() {
  auto* table = new collision_response_table_c();
  const class_id_t usrp = MakeClassId("usrp"), aipl = MakeClassId("aipl"), mete = MakeClassId("mete");
  const class_id_t buil = MakeClassId("buil"), robo = MakeClassId("robo");
  table->AddPairHandler(usrp, aipl, &CollideUserPlaneAiPlane, 1);
  table->AddPairHandler(usrp, mete, &CollideUserPlaneMeteor, 1);
  table->AddPairHandler(aipl, mete, &CollideAiPlaneMeteor, 1);
  // The mirror lands on the same entry, so meteor pairs arrive second owner first.
  table->AddPairHandler(mete, mete, &CollideMeteorMeteor, 1);
  table->AddPairHandler(usrp, buil, &IgnoreCollision, 1);
  table->AddPairHandler(aipl, buil, &IgnoreCollision, 1);
  table->AddPairHandler(usrp, robo, &CollidePlaneRobot, 1);
  table->AddPairHandler(aipl, robo, &CollidePlaneRobot, 1);
  table->AddSingleHandler(usrp, &CollidePlaneWorld);
  table->AddSingleHandler(aipl, &CollidePlaneWorld);
  return table;
}

// _normal points towards _a, so closing speed is negative along it: speeds of -3 for _a and 1 for
// _b along a unit normal give -4, approaching. The small margin keeps contacts at rest, or nearly
// so, from being answered again.
bool IsApproaching(const vector3_c& _a, const vector3_c& _b, const vector3_c& _normal) {
  return (_a - _b).Dot(_normal) <= -0.001f;
}

bool IsApproaching(const collision_hit_t& _hit) {
  const game_object_c* a = OwnerOf(_hit.first);
  const game_object_c* b = OwnerOf(_hit.second);
  if (!a || !b) return false;
  return IsApproaching(a->GetVelocity(), b->GetVelocity(), _hit.first_normal);
}

// Gives the factor on _n that turns the closing speed into _e times that speed the other way. With
// a unit normal, a closing speed of -4, _e 0.5 and both inverse masses 1, j is 3: the velocities
// change by +3 and -3 and the speed becomes +2.
float CollisionImpulse(const vector3_c& _v, const vector3_c& _n, float _e, float _inv_a, float _inv_b) {
  const float denominator = _n.Dot(_n) * (_inv_a + _inv_b);
  // Two immovable objects: nothing can push them apart.
  if (denominator == 0.0f) return 0.0f;
  return -_v.Dot(_n) * (1.0f + _e) / denominator;
}

float CollisionImpulseAgainstStatic(const vector3_c& _v, const vector3_c& _n, float _e, float _inv_a) {
  // The tiny inverse mass makes the other side practically immovable and keeps the denominator
  // above zero when _inv_a is 0; multiplying j by that 0 then gives no motion.
  return CollisionImpulse(_v, _n, _e, _inv_a, FLT_EPSILON);
}

float InverseMass(const game_object_c* _object) {
  const float mass = _object->GetMass();
  // Mass 0 or less means immovable: impulses leave the velocity alone, and kicks and damage scaled
  // by the inverse mass come out 0.
  return mass > 0.0f ? 1.0f / mass : 0.0f;
}

void ApplyCollisionImpulse(game_object_c* _a, game_object_c* _b, const vector3_c& _n, vector3_c* _impulse, float* _j,
                           float* _inv_a, float* _inv_b) {
  const float a = InverseMass(_a), b = InverseMass(_b);
  const vector3_c v = _a->GetVelocity() - _b->GetVelocity();
  // The impulse is worked out from both velocities before either is written; the opposite shares
  // below then keep the total momentum of two movable objects.
  const float j = CollisionImpulse(v, _n, GetTuning().restitution, a, b);
  const vector3_c impulse = _n * j;
  _a->SetVelocity(_a->GetVelocity() + impulse * a);
  _b->SetVelocity(_b->GetVelocity() - impulse * b);
  *_impulse = impulse;
  *_j = j;
  *_inv_a = a;
  *_inv_b = b;
}

// Changes _p: a component within 0.08 of zero becomes 0, so a nearly central hit adds no delta for
// it. A component of 0.5 gives about 0.39 radians, negative for x.
void CollisionAngleDeltas(vector3_c& _p, float* _d1, float* _d2) {
  if (std::fabs(_p.x) < k_dead_zone) _p.x = 0.0f;
  if (std::fabs(_p.y) < k_dead_zone) _p.y = 0.0f;
  *_d1 = _p.x * -k_quarter_turn;
  *_d2 = _p.y * k_quarter_turn;
}

// The inverse transform brings the contact into the object's own frame and its length is divided
// out, so only the direction counts. A delta of -0.39 with j 10, inverse mass 0.5 and scale 1
// gives -1.95, cut to -1.7278 under that limit. std::clamp needs _limit to be zero or more.
void CollisionKick(game_object_c* _object, const vector3_c& _point, float _j, float _inv_mass, float _scale,
                   float _limit, float* _k1, float* _k2) {
  matrix4x3_c m;
  _object->GetTransform(m);
  m.Invert();
  vector3_c p = _point * m;
  // A contact at the object's origin has no direction.
  const float squared = p.LengthSquared();
  if (squared > 0.0f && std::isfinite(squared)) p /= std::sqrt(squared);
  float d1, d2;
  CollisionAngleDeltas(p, &d1, &d2);
  *_k1 = std::clamp(d1 * _j * _inv_mass * _scale, -_limit, _limit);
  *_k2 = std::clamp(d2 * _j * _inv_mass * _scale, -_limit, _limit);
}

void PlayCollisionEffects(game_object_c* _a, game_object_c* _b, const vector3_c& _point) {
  const vector3_c still;
  _a->PlayCollisionSound(_point, still);
  _b->PlayCollisionSound(_point, still);
  _a->SpawnCollisionEffect(_point, _a->GetVelocity());
  _b->SpawnCollisionEffect(_point, _b->GetVelocity());
}

void CollideUserPlaneAiPlane(game_object_c* _p, game_object_c* _q, const collision_hit_t& _hit, collision_system_c*) {
  BounceAndKick(_p, _q, _hit, true, true, GetTuning());
  PlayCollisionEffects(_p, _q, _hit.point);
}

void CollideUserPlaneMeteor(game_object_c* _p, game_object_c* _t, const collision_hit_t& _hit, collision_system_c*) {
  CollidePlaneMeteor(_p, _t, _hit, true);
}

void CollideAiPlaneMeteor(game_object_c* _q, game_object_c* _t, const collision_hit_t& _hit, collision_system_c*) {
  CollidePlaneMeteor(_q, _t, _hit, false);
}

void CollideMeteorMeteor(game_object_c* _t1, game_object_c* _t2, const collision_hit_t& _hit, collision_system_c*) {
  BounceAndKick(_t1, _t2, _hit, false, false, GetTuning());
  PlayCollisionEffects(_t1, _t2, _hit.point);
}

void CollidePlaneRobot(game_object_c* _p, game_object_c* _r, const collision_hit_t& _hit, collision_system_c*) {
  const tuning_t t = GetTuning();
  game_object_c* first = OwnerOf(_hit.first);
  game_object_c* second = OwnerOf(_hit.second);
  const float a = InverseMass(_p), b = InverseMass(_r);
  const vector3_c v = first->GetVelocity() - second->GetVelocity();
  const float j = CollisionImpulse(v, _hit.first_normal, k_robot_restitution, InverseMass(first), InverseMass(second));
  // The normal points to the hit's first object; when that is the robot, it is turned round so the
  // aircraft is pushed away. Only the aircraft's velocity changes, though the robot's mass enters
  // j.
  const vector3_c n = _p == first ? _hit.first_normal : _hit.first_normal * -1.0f;
  _p->SetVelocity(_p->GetVelocity() + n * (j * a));
  KickObject(_p, _hit.point, j, a, k_robot_kick_scale, k_pi, true);
  _r->StartCountdown(k_countdown);
  Damage(_p, _hit.point, ImpactDamage(_p, j, a, t));
  Damage(_r, _hit.point, std::min(j * t.destruction_coeff * b, t.max_destruction));
  PlayCollisionEffects(_p, _r, _hit.point);
}

void CollidePlaneWorld(game_object_c* _p, game_object_c*, const collision_hit_t& _hit, collision_system_c*) {
  if (!_p) return;
  const tuning_t t = GetTuning();
  const float a = InverseMass(_p);
  // Restitution 1 mirrors the part of the velocity along the normal: with normal (0, 1, 0), a
  // velocity of (5, -10, 0) becomes about (5, 10, 0).
  const float j = CollisionImpulseAgainstStatic(_p->GetVelocity(), _hit.first_normal, 1.0f, a);
  _p->SetVelocity(_p->GetVelocity() + _hit.first_normal * (j * a));
  KickObject(_p, _hit.point, j, a, 1.0f, 3.0f * t.max_angle_delta, true);
  // Hitting the world costs the full maximum whatever the speed, by default 60 for the player and
  // 30 for others.
  Damage(_p, _hit.point, IsUserPlane(_p) ? t.player_max_destruction : t.max_destruction);
  _p->PlayTerrainCollisionSound(_hit.point, vector3_c());
  _p->SpawnTerrainCollisionEffect(_hit.point, _p->GetVelocity());
}

void IgnoreCollision(game_object_c*, game_object_c*, const collision_hit_t&, collision_system_c*) {}

void collision_system_c::ResolveCollisions() {
  resolution_passes_ = 0;
  if (!response_table_ || !context_) return;
  const collision_context_c::hit_map_t& hits = context_->GetCollisions();
  if (hits.empty()) return;
  for (uint32_t pass = 0; pass < k_max_passes; ++pass) {
    ++resolution_passes_;
    bool any = false;
    for (const auto& entry : hits) {
      const collision_hit_t& hit = entry.second;
      game_object_c* first = OwnerOf(hit.first);
      game_object_c* second = nullptr;
      if (!hit.second) {
        if (!first || !IsApproaching(first->GetVelocity(), vector3_c(), hit.first_normal)) continue;
      } else {
        if (!IsApproaching(hit)) continue;
        second = OwnerOf(hit.second);
      }
      // Set whatever the handler does, so an approaching pair counts even when its handler changes
      // no velocity; k_max_passes then ends the loop.
      any = true;
      response_table_->Dispatch(first, second, hit, this);
    }
    // A bounce may drive an object into a contact passed earlier in key order, hence further
    // passes. One pair settled in the first pass leaves the counter at 2, since the second finds
    // nothing approaching.
    if (!any) break;
  }
}

// What happens when two game objects, or an object and the world, touch: a table of response handlers by the owners'
// classes, the resolution pass that runs them until every pair separates, and the impulse and attitude-kick helpers
// the handlers share.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector.h"
#include "world/class_id.h"

class collision_system_c;
class game_object_c;
struct collision_hit_t;

using collision_response_fn_t = void (*)(game_object_c* _first, game_object_c* _second, const collision_hit_t& _hit,
                                         collision_system_c* _system);

struct collision_response_t {
  collision_response_fn_t handler = nullptr;
  // The handler gets the owners in the opposite order of the contact.
  bool swapped = false;
};

class collision_response_table_c {
 public:
  // Sized by the classes registered now; later registrations get no entries.
  collision_response_table_c();

  void AddPairHandler(class_id_t _a, class_id_t _b, collision_response_fn_t _handler, uint32_t _mirror);
  void AddSingleHandler(class_id_t _a, collision_response_fn_t _handler);
  // Null _second: a contact with the world.
  void Dispatch(game_object_c* _first, game_object_c* _second, const collision_hit_t& _hit,
                collision_system_c* _system) const;

 private:
  // Null for an id without a registration number in the table.
  collision_response_t* Pair(class_id_t _a, class_id_t _b);
  collision_response_t* Single(class_id_t _a);
  const collision_response_t* Pair(class_id_t _a, class_id_t _b) const;
  const collision_response_t* Single(class_id_t _a) const;

  uint32_t count_;
  std::vector<collision_response_t> pairs_;
  std::vector<collision_response_t> singles_;
};

// The game's default responses.
collision_response_table_c* CreateCollisionResponseTable();

bool IsApproaching(const vector3_c& _a, const vector3_c& _b, const vector3_c& _normal);
// The contact's owners' velocities along its first normal.
bool IsApproaching(const collision_hit_t& _hit);

float CollisionImpulse(const vector3_c& _v, const vector3_c& _n, float _e, float _inv_a, float _inv_b);
float CollisionImpulseAgainstStatic(const vector3_c& _v, const vector3_c& _n, float _e, float _inv_a);
// 0 for a mass of 0 or less: such an object does not move.
float InverseMass(const game_object_c* _object);
// Pushes _a and _b apart along _n with the level's restitution.
void ApplyCollisionImpulse(game_object_c* _a, game_object_c* _b, const vector3_c& _n, vector3_c* _impulse, float* _j,
                           float* _inv_a, float* _inv_b);
// _p is the contact in the object's own frame, unit length; its small x and y are cleared in place.
void CollisionAngleDeltas(vector3_c& _p, float* _d1, float* _d2);
// The turn a contact at _point gives _object: the deltas scaled by j, the inverse mass and _scale, kept in ±_limit.
void CollisionKick(game_object_c* _object, const vector3_c& _point, float _j, float _inv_mass, float _scale,
                   float _limit, float* _k1, float* _k2);
void PlayCollisionEffects(game_object_c* _a, game_object_c* _b, const vector3_c& _point);

void CollideUserPlaneAiPlane(game_object_c* _p, game_object_c* _q, const collision_hit_t& _hit,
                             collision_system_c* _system);
void CollideUserPlaneMeteor(game_object_c* _p, game_object_c* _t, const collision_hit_t& _hit,
                            collision_system_c* _system);
void CollideAiPlaneMeteor(game_object_c* _q, game_object_c* _t, const collision_hit_t& _hit,
                          collision_system_c* _system);
void CollideMeteorMeteor(game_object_c* _t1, game_object_c* _t2, const collision_hit_t& _hit,
                         collision_system_c* _system);
void CollidePlaneRobot(game_object_c* _p, game_object_c* _r, const collision_hit_t& _hit, collision_system_c* _system);
void CollidePlaneWorld(game_object_c* _p, game_object_c* _none, const collision_hit_t& _hit,
                       collision_system_c* _system);
void IgnoreCollision(game_object_c* _a, game_object_c* _b, const collision_hit_t& _hit, collision_system_c* _system);

/*
 * Implements the public rigid body, animated body and geometry calls on top of Bullet, along with
 * the inertia tensor helpers. Geometry setters only record a shape and its sizes;
 * UpdateBoundingInfo then builds the Bullet shape and swaps it into the body. A new body sits in
 * the simulator's waiting list until Enter adds it to the world, and in_world records which of the
 * two holds it. Public methods cast themselves to the implementation class, and those that rebuild
 * a shape or apply mass first make the simulator's allocator current.
 */
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "physics/physics_local.h"

namespace physics {
namespace {

// The order of the arguments matters: max returns its first one when the comparison with NaN is
// false.
float Size(float _value) { return std::max(0.0f, _value); }  // also turns NaN into 0

// Infinity becomes 0 here as well. Bullet takes a zero inertia component as no rotation about that
// axis, not as free rotation.
float InertiaValue(float _value) { return std::isfinite(_value) ? std::max(0.0f, _value) : 0.0f; }

// Bullet shrinks boxes and cylinders by the margin and rounds them by it again, so the margin changes no size; it
// stays below a tenth of the smallest half size so that thin pieces keep their shape.
float MarginFor(float _smallest_half) { return std::min(k_margin, 0.1f * _smallest_half); }

}  // namespace

btMatrix3x3 ToBullet(const neM3& _m) {
  // Bullet's basis holds the local axes as columns.
  const neV3* r = _m.rows;
  // The constructor takes its elements row by row, so the x parts of the three axes come first.
  // Passing the rows unchanged would give the transpose, which is the opposite rotation.
  return btMatrix3x3(r[0].x, r[1].x, r[2].x, r[0].y, r[1].y, r[2].y, r[0].z, r[1].z, r[2].z);
}

// Undoes ToBullet: each column of the basis becomes a row again.
neM3 FromBullet(const btMatrix3x3& _m) {
  neM3 m;
  for (int i = 0; i < 3; ++i) m.rows[i] = FromBullet(_m.getColumn(i));
  return m;
}

// Stored sizes are full extents while Bullet wants halves, so each is multiplied by 0.5. The
// caller owns the result, which is null when no shape was set.
btCollisionShape* geometry_c::MakeShape() const {
  switch (shape) {
    case shape_e::box: {
      const btVector3 half(0.5f * Size(size[0]), 0.5f * Size(size[1]), 0.5f * Size(size[2]));
      auto* box = new btBoxShape(half);
      // A 2 x 1 x 0.2 box has halves 1, 0.5 and 0.1, so its margin is at most 0.01.
      box->setMargin(MarginFor(half[half.minAxis()]));
      return box;
    }
    case shape_e::cylinder: {
      const float radius = 0.5f * Size(size[0]);
      const float half_height = 0.5f * Size(size[1]);
      // btCylinderShape stands along the y axis, so the half height goes in the middle and the
      // radius on both sides.
      auto* cylinder = new btCylinderShape(btVector3(radius, half_height, radius));
      cylinder->setMargin(MarginFor(std::min(radius, half_height)));
      return cylinder;
    }
    case shape_e::sphere:
      return new btSphereShape(0.5f * Size(size[0]));
    case shape_e::none:
      break;
  }
  return nullptr;
}

// Mass 0 makes an animated body static for Bullet; a rigid body starts with mass 1 and unit
// inertia. There is no motion state, so the transform lives in the body itself. The simulator's
// empty shape stands in until UpdateShape runs.
body_core_c::body_core_c(simulator_c& _simulator, bool _animated)
    : simulator(_simulator),
      animated(_animated),
      body(btRigidBody::btRigidBodyConstructionInfo(_animated ? 0.0f : 1.0f, nullptr, &_simulator.empty_shape,
                                                    _animated ? btVector3(0, 0, 0) : btVector3(1, 1, 1))) {
  body.setSleepingThresholds(0.2f, 0.2f);
  ApplyMaterial();
  simulator.waiting_bodies.push_back(this);
}

// The body leaves the world or the waiting list before its shape is deleted, since Bullet still
// refers to the shape while the body is in the world. The shared empty shape is never stored in
// shape, so it is not deleted here.
body_core_c::~body_core_c() {
  if (in_world)
    simulator.world.removeRigidBody(&body);
  else
    Forget(simulator.waiting_bodies, this);
  delete shape;
  if (has_geometry) --simulator.geometry_count;
}

// A body has at most one geometry, and the simulator's limit counts those of all its bodies. A
// refusal returns null and changes nothing. The returned pointer is to a member, so it lives only
// as long as the body.
neGeometry* body_core_c::AddGeometry() {
  if (has_geometry || simulator.geometry_count >= simulator.sizes.geometriesCount) return nullptr;
  has_geometry = true;
  ++simulator.geometry_count;
  return &geometry;
}

// The old shape is deleted last because the body points to it until setCollisionShape has run.
// Without a geometry, or with one whose shape is unset, the body falls back to the empty shape.
void body_core_c::UpdateShape() {
  btCollisionShape* old_shape = shape;
  shape = has_geometry ? geometry.MakeShape() : nullptr;
  Reinsert([&] { body.setCollisionShape(shape ? shape : &simulator.empty_shape); });
  delete old_shape;
}

void body_core_c::Enter() {
  simulator.world.addRigidBody(&body);
  in_world = true;
}

// Replaces only the origin and keeps the rotation. Waking the body matters because Bullet does not
// move sleeping ones; for static bodies activate does nothing.
void body_core_c::SetPos(const neV3& _position) {
  btTransform transform = body.getWorldTransform();
  transform.setOrigin(ToBullet(_position));
  body.setCenterOfMassTransform(transform);
  body.activate();
}

void body_core_c::SetRotation(const neM3& _rotation) {
  btTransform transform = body.getWorldTransform();
  transform.setBasis(ToBullet(_rotation));
  // This call also refreshes the world inertia tensor, which SetAngularMomentum reads.
  body.setCenterOfMassTransform(transform);
  body.activate();
}

// Copies the values of material 0, so a later change to the material reaches the body only when
// this runs again.
void body_core_c::ApplyMaterial() {
  body.setFriction(simulator.materials[0].friction);
  body.setRestitution(simulator.materials[0].restitution);
}

rigid_body_c::rigid_body_c(simulator_c& _simulator) : body_core_c(_simulator, false) {}

void rigid_body_c::ApplyMass() {
  // Zero, negative, NaN and infinite masses all make the body immovable.
  const bool movable = mass > 0.0f && std::isfinite(mass);
  auto apply = [&] {
    // setMassProps sets the local inverse inertia and the static flag; updateInertiaTensor must
    // follow to turn the former into world axes.
    body.setMassProps(movable ? mass : 0.0f, movable ? inertia : btVector3(0, 0, 0));
    body.updateInertiaTensor();
  };
  // Bullet files movable and immovable bodies apart when they enter the world.
  if (movable == !body.isStaticObject())
    apply();
  else
    Reinsert(apply);
}

}  // namespace physics

using physics::allocator_scope_c;

namespace {

// Unchecked downcasts: they hold only if every public object was created as its implementation
// class.
physics::rigid_body_c& Impl(neRigidBody* _body) { return *static_cast<physics::rigid_body_c*>(_body); }
const physics::rigid_body_c& Impl(const neRigidBody* _body) {
  return *static_cast<const physics::rigid_body_c*>(_body);
}
physics::animated_body_c& Impl(neAnimatedBody* _body) { return *static_cast<physics::animated_body_c*>(_body); }
const physics::animated_body_c& Impl(const neAnimatedBody* _body) {
  return *static_cast<const physics::animated_body_c*>(_body);
}
// The shared part of a body, whose calls carry the kit's names too.
template <class B>
auto& Core(B* _body) {
  // The cast selects body_core_c's own SetPos, AddGeometry and so on, and keeps the constness of
  // the argument.
  return static_cast<std::conditional_t<std::is_const_v<B>, const physics::body_core_c, physics::body_core_c>&>(
      Impl(_body));
}

physics::geometry_c& Impl(neGeometry* _geometry) { return *static_cast<physics::geometry_c*>(_geometry); }
const physics::geometry_c& Impl(const neGeometry* _geometry) {
  return *static_cast<const physics::geometry_c*>(_geometry);
}

// Only records the values; Bullet sees them at the next UpdateBoundingInfo. Sizes a shape does not
// use are passed as 0.
void SetShape(neGeometry* _geometry, physics::shape_e _shape, float _a, float _b, float _c) {
  physics::geometry_c& geometry = Impl(_geometry);
  geometry.shape = _shape;
  geometry.size[0] = _a;
  geometry.size[1] = _b;
  geometry.size[2] = _c;
}

bool IsShape(const neGeometry* _geometry, physics::shape_e _shape) { return Impl(_geometry).shape == _shape; }

}  // namespace

void neM3::SetIdentity() {
  rows[0] = {1.0f, 0.0f, 0.0f};
  rows[1] = {0.0f, 1.0f, 0.0f};
  rows[2] = {0.0f, 0.0f, 1.0f};
}

static neM3 Diagonal(float _x, float _y, float _z) {
  neM3 m;
  m.rows[0].x = _x;
  m.rows[1].y = _y;
  m.rows[2].z = _z;
  return m;
}

// Each axis uses the two extents across it: 2 x 4 x 6 with mass 12 gives k = 1 and a diagonal of
// 52, 40, 20.
neM3 neBoxInertiaTensor(float _width, float _height, float _depth, float _mass) {
  const float w2 = _width * _width, h2 = _height * _height, d2 = _depth * _depth;
  const float k = _mass / 12.0f;
  return Diagonal(k * (h2 + d2), k * (w2 + d2), k * (w2 + h2));
}

neM3 neBoxInertiaTensor(const neV3& _size, float _mass) { return neBoxInertiaTensor(_size.x, _size.y, _size.z, _mass); }

// The axis is y, as in MakeShape. Diameter 2, height 3 and mass 4 give 4 across and 2 about the
// axis.
neM3 neCylinderInertiaTensor(float _diameter, float _height, float _mass) {
  const float r2 = 0.25f * _diameter * _diameter;
  const float across = _mass * (3.0f * r2 + _height * _height) / 12.0f;
  return Diagonal(across, 0.5f * _mass * r2, across);
}

neM3 neSphereInertiaTensor(float _diameter, float _mass) {
  const float i = 0.1f * _mass * _diameter * _diameter;  // 2/5 m r^2
  return Diagonal(i, i, i);
}

void neGeometry::SetBoxSize(float _width, float _height, float _depth) {
  SetShape(this, physics::shape_e::box, _width, _height, _depth);
}

void neGeometry::SetBoxSize(const neV3& _size) { SetBoxSize(_size.x, _size.y, _size.z); }

// A geometry of another kind returns false and leaves the output untouched; the cylinder and
// sphere getters do the same.
bool neGeometry::GetBoxSize(neV3& _size) const {
  if (!IsShape(this, physics::shape_e::box)) return false;
  const float* s = Impl(this).size;
  _size = {s[0], s[1], s[2]};
  return true;
}

void neGeometry::SetCylinder(float _diameter, float _height) {
  SetShape(this, physics::shape_e::cylinder, _diameter, _height, 0.0f);
}

bool neGeometry::GetCylinder(float& _diameter, float& _height) const {
  if (!IsShape(this, physics::shape_e::cylinder)) return false;
  _diameter = Impl(this).size[0];
  _height = Impl(this).size[1];
  return true;
}

void neGeometry::SetSphereDiameter(float _diameter) { SetShape(this, physics::shape_e::sphere, _diameter, 0, 0); }

bool neGeometry::GetSphereDiameter(float& _diameter) const {
  if (!IsShape(this, physics::shape_e::sphere)) return false;
  _diameter = Impl(this).size[0];
  return true;
}

neGeometry* neRigidBody::AddGeometry() { return Core(this).AddGeometry(); }

void neRigidBody::UpdateBoundingInfo() {
  physics::rigid_body_c& body = Impl(this);
  // Must stand before UpdateShape so that the new shape comes from this simulator's allocator; the
  // previous allocator returns when the scope ends.
  allocator_scope_c scope(body.simulator.allocator);
  body.UpdateShape();
}

// Only the diagonal is read. The inertia is stored even while the body is immovable, so ApplyMass
// can use it once a valid mass arrives.
void neRigidBody::SetInertiaTensor(const neM3& _tensor) {
  physics::rigid_body_c& body = Impl(this);
  body.inertia = btVector3(physics::InertiaValue(_tensor.rows[0].x), physics::InertiaValue(_tensor.rows[1].y),
                           physics::InertiaValue(_tensor.rows[2].z));
  allocator_scope_c scope(body.simulator.allocator);
  body.ApplyMass();
}

void neRigidBody::SetMass(float _mass) {
  physics::rigid_body_c& body = Impl(this);
  body.mass = _mass;
  allocator_scope_c scope(body.simulator.allocator);
  body.ApplyMass();
}

// Returns the mass as it was given, including values that ApplyMass treats as immovable.
float neRigidBody::GetMass() const { return Impl(this).mass; }

void neRigidBody::SetPos(const neV3& _position) { Core(this).SetPos(_position); }
neV3 neRigidBody::GetPos() const { return Core(this).GetPos(); }
void neRigidBody::SetRotation(const neM3& _rotation) { Core(this).SetRotation(_rotation); }
neM3 neRigidBody::GetRotation() const { return Core(this).GetRotation(); }

// One value serves as both the linear and the angular threshold, replacing the 0.2 set at
// construction.
void neRigidBody::SetSleepingParameter(float _parameter) {
  Impl(this).body.setSleepingThresholds(_parameter, _parameter);
}

bool neRigidBody::IsIdle() const { return Impl(this).body.getActivationState() == ISLAND_SLEEPING; }

void neRigidBody::ApplyImpulse(const neV3& _impulse) {
  btRigidBody& body = Impl(this).body;
  body.activate();
  // Acts through the centre of mass, so it adds no spin: an impulse of 10 on mass 2 adds a speed
  // of 5. An immovable body has no inverse mass and gains nothing.
  body.applyCentralImpulse(physics::ToBullet(_impulse));
}

void neRigidBody::SetVelocity(const neV3& _velocity) {
  btRigidBody& body = Impl(this).body;
  body.activate();
  body.setLinearVelocity(physics::ToBullet(_velocity));
}

neV3 neRigidBody::GetVelocity() const { return physics::FromBullet(Impl(this).body.getLinearVelocity()); }

void neRigidBody::SetAngularMomentum(const neV3& _momentum) {
  btRigidBody& body = Impl(this).body;
  body.activate();
  // Converts momentum to spin at once: 6 about an axis with inertia 2 gives 3. Mass, inertia and
  // rotation should therefore be set first, as later changes do not recompute the spin.
  body.setAngularVelocity(body.getInvInertiaTensorWorld() * physics::ToBullet(_momentum));
}

neV3 neRigidBody::GetAngularVelocity() const { return physics::FromBullet(Impl(this).body.getAngularVelocity()); }

neGeometry* neAnimatedBody::AddGeometry() { return Core(this).AddGeometry(); }

void neAnimatedBody::UpdateBoundingInfo() {
  physics::animated_body_c& body = Impl(this);
  allocator_scope_c scope(body.simulator.allocator);
  body.UpdateShape();
}

// Sets the transform directly; no velocity is derived from the move.
void neAnimatedBody::SetPos(const neV3& _position) { Core(this).SetPos(_position); }
neV3 neAnimatedBody::GetPos() const { return Core(this).GetPos(); }
void neAnimatedBody::SetRotation(const neM3& _rotation) { Core(this).SetRotation(_rotation); }
neM3 neAnimatedBody::GetRotation() const { return Core(this).GetRotation(); }

/*
 * Turns the stored settings of a joint between two rigid bodies into one Bullet constraint. Each
 * setter stores its value and, while the joint is enabled, has the constraint thrown away and
 * built anew, so before Enable most settings can come in any order. A world frame is converted
 * with the bodies' poses at the time of the call, so the bodies must be placed first.
 */
#include <algorithm>

#include "physics/physics_local.h"

namespace physics {
namespace {

// The frame with its axes taken as columns in the given order: Bullet's hinge turns about its frame's third axis
// and its cone twists about the first, where the kit uses the second for both.
btTransform Axes(const btTransform& _frame, int _first, int _second, int _third) {
  // Both orders in use, (2, 0, 1) and (1, 2, 0), are cyclic, so the basis stays right-handed;
  // swapping just two columns would mirror it.
  const btMatrix3x3& basis = _frame.getBasis();
  const btVector3 x = basis.getColumn(_first), y = basis.getColumn(_second), z = basis.getColumn(_third);
  return btTransform(btMatrix3x3(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z()), _frame.getOrigin());
}

btTransform FromKit(const neT3& _frame) { return btTransform(ToBullet(_frame.rot), ToBullet(_frame.pos)); }

}  // namespace

joint_c::joint_c(simulator_c& _simulator, rigid_body_c& _a, rigid_body_c& _b) : simulator(_simulator), a(_a), b(_b) {}

joint_c::~joint_c() {
  // With enabled off, Rebuild takes the constraint out and stops there.
  enabled = false;
  Rebuild();
}

void joint_c::Rebuild() {
  if (constraint) {
    simulator.world.removeConstraint(constraint);
    delete constraint;
    constraint = nullptr;
  }
  if (!enabled) return;
  if (type == NE_JOINT_HINGE) {
    auto* hinge = new btHingeConstraint(a.body, b.body, Axes(frame_a, 2, 0, 1), Axes(frame_b, 2, 0, 1));
    // The final 0 is the relaxation, which Bullet's hinge uses as bounce at its stops.
    if (limit) hinge->setLimit(lower, upper, 0.9f, 0.3f, 0.0f);
    constraint = hinge;
  } else {
    auto* cone = new btConeTwistConstraint(a.body, b.body, Axes(frame_a, 1, 2, 0), Axes(frame_b, 1, 2, 0));
    // A cone takes no lower limit: upper bounds the swing on both axes, so 0.5 lets it lean 0.5
    // radians to either side.
    const float swing = limit ? upper : BT_LARGE_FLOAT;
    cone->setLimit(swing, swing, twist_limit ? twist : BT_LARGE_FLOAT);
    constraint = cone;
  }
  // Raises the count but never lowers it: against Bullet's default of 10, a setting of 4 changes
  // nothing and 20 counts.
  if (iterations > simulator.world.getSolverInfo().m_numIterations)
    constraint->setOverrideNumSolverIterations(iterations);
  // The flag turns off collision between the two joined bodies.
  simulator.world.addConstraint(constraint, true);
}

}  // namespace physics

using physics::allocator_scope_c;

namespace {

physics::joint_c& Impl(neJoint* _joint) { return *static_cast<physics::joint_c*>(_joint); }
const physics::joint_c& Impl(const neJoint* _joint) { return *static_cast<const physics::joint_c*>(_joint); }

// Applies a change to the joint's settings and rebuilds its constraint when it acts.
template <class F>
void Change(neJoint* _joint, F&& _change) {
  physics::joint_c& joint = Impl(_joint);
  _change(joint);
  if (!joint.enabled) return;
  allocator_scope_c scope(joint.simulator.allocator);
  joint.Rebuild();
}

}  // namespace

void neJoint::SetType(type_e _type) {
  Change(this, [&](physics::joint_c& _joint) { _joint.type = _type; });
}

neJoint::type_e neJoint::GetType() const { return Impl(this).type; }

void neJoint::SetJointFrameWorld(const neT3& _frame) {
  Change(this, [&](physics::joint_c& _joint) {
    const btTransform world = physics::FromKit(_frame);
    // An unturned body at (1, 1.5, 0) and a frame at (0, 1.5, 0) give the origin (-1, 0, 0).
    _joint.frame_a = _joint.a.body.getWorldTransform().inverse() * world;
    _joint.frame_b = _joint.b.body.getWorldTransform().inverse() * world;
  });
}

void neJoint::SetJointFrameB(const neT3& _frame) {
  Change(this, [&](physics::joint_c& _joint) { _joint.frame_b = physics::FromKit(_frame); });
}

void neJoint::SetLowerLimit(float _angle) {
  Change(this, [&](physics::joint_c& _joint) { _joint.lower = _angle; });
}

void neJoint::SetUpperLimit(float _angle) {
  Change(this, [&](physics::joint_c& _joint) { _joint.upper = _angle; });
}

void neJoint::EnableLimit(bool _enable) {
  Change(this, [&](physics::joint_c& _joint) { _joint.limit = _enable; });
}

void neJoint::SetTwistLimit(float _angle) {
  Change(this, [&](physics::joint_c& _joint) { _joint.twist = _angle; });
}

void neJoint::EnableTwistLimit(bool _enable) {
  Change(this, [&](physics::joint_c& _joint) { _joint.twist_limit = _enable; });
}

void neJoint::SetIteration(int32_t _iterations) {
  Change(this, [&](physics::joint_c& _joint) { _joint.iterations = _iterations; });
}

void neJoint::Enable(bool _enable) {
  physics::joint_c& joint = Impl(this);
  // Change would not do here: it stops at a disabled joint, and switching off needs Rebuild to
  // remove the constraint.
  if (joint.enabled == _enable) return;
  joint.enabled = _enable;
  allocator_scope_c scope(joint.simulator.allocator);
  joint.Rebuild();
}

bool neJoint::IsEnabled() const { return Impl(this).enabled; }

#include "world/rigid_motion_controller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/matrix.h"
#include "physics/tokamak.h"
#include "z3k/entity.h"

namespace {

// A matrix the controller must overwrite wholly.
matrix4x3_c Poisoned() {
  matrix4x3_c m;
  for (auto& row : m.m)
    for (float& v : row) v = -99.0f;
  return m;
}

void ExpectIdentityAtOrigin(rigid_motion_controller_c& _c) {
  matrix4x3_c m = Poisoned();
  bool unit = false, uniform = false;
  _c.GetTransform(m, unit, uniform);
  matrix4x3_c identity;
  identity.SetIdentity();
  EXPECT_EQ(m, identity);
  EXPECT_TRUE(unit);
  EXPECT_TRUE(uniform);
}

// A turn of 90 degrees about y (local x points to world -z) at (1, 2, 3), as a body reports it.
void BodyPose(neM3& _r, neV3& _p) {
  _r.rows[0] = {0.0f, 0.0f, -1.0f};
  _r.rows[1] = {0.0f, 1.0f, 0.0f};
  _r.rows[2] = {1.0f, 0.0f, 0.0f};
  _p = {1.0f, 2.0f, 3.0f};
}

TEST(RigidMotionController, StartsAtIdentityAndOriginWithBothFlags) {
  rigid_motion_controller_c c;
  ExpectIdentityAtOrigin(c);
  ExpectIdentityAtOrigin(c);  // every call sets the flags again
}

TEST(RigidMotionController, WritesTheBodyPoseInTheSimulatorsOrder) {
  rigid_motion_controller_c c;
  neM3 r;
  neV3 p;
  BodyPose(r, p);
  p.w = 7.0f;  // not part of the pose
  c.SetFromBody(r, p);
  matrix4x3_c m = Poisoned();
  bool unit = false, uniform = false;
  c.GetTransform(m, unit, uniform);
  const float expected[4][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {1, 2, 3}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(m.m[i][j], expected[i][j]) << i << "," << j;
  EXPECT_TRUE(unit);
  EXPECT_TRUE(uniform);

  // The owner may write the members directly, a combined matrix for instance.
  c.rotation[0][0] = 0.5f;
  c.position.y = -4.0f;
  c.GetTransform(m, unit, uniform);
  EXPECT_EQ(m.m[0][0], 0.5f);
  EXPECT_EQ(m.m[3][1], -4.0f);
}

TEST(RigidMotionController, CloneIsBlankAndUnattached) {
  rigid_motion_controller_c c;
  neM3 r;
  neV3 p;
  BodyPose(r, p);
  c.SetFromBody(r, p);
  std::unique_ptr<motion_controller_c> clone(c.Clone());
  auto* rigid = dynamic_cast<rigid_motion_controller_c*>(clone.get());
  ASSERT_NE(rigid, nullptr);
  EXPECT_EQ(rigid->GetEntity(), nullptr);
  ExpectIdentityAtOrigin(*rigid);
}

TEST(RigidMotionController, EntityFollowsTheBodyAndCopiesGetBlankControllers) {
  entity_c entity("piece");
  entity.SetScale(vector3_c(2.0f, 3.0f, 4.0f));  // a controller's pose overrides the entity's own fields
  entity.SetPosition(vector3_c(50.0f, 0.0f, 0.0f));
  auto* c = new rigid_motion_controller_c();
  ASSERT_EQ(entity.SetMotionController(c), c);
  neM3 r;
  neV3 p;
  BodyPose(r, p);
  c->SetFromBody(r, p);
  entity.UpdateTransform();
  EXPECT_TRUE(entity.HasUnitScale());
  EXPECT_TRUE(entity.HasUniformScale());
  // A point one unit along the body's local x lies at the body's centre minus world z.
  const vector3_c local_x = vector3_c(1.0f, 0.0f, 0.0f) * entity.GetMatrix();
  EXPECT_EQ(local_x, vector3_c(1.0f, 2.0f, 2.0f));
  const vector3_c back = local_x * entity.GetInverseMatrix();
  EXPECT_NEAR(back.x, 1.0f, 1e-6f);
  EXPECT_NEAR(back.y, 0.0f, 1e-6f);
  EXPECT_NEAR(back.z, 0.0f, 1e-6f);

  entity_c copy(entity);
  ASSERT_NE(copy.GetMotionController(), nullptr);
  EXPECT_NE(copy.GetMotionController(), c);
  EXPECT_EQ(copy.GetMotionController()->GetEntity(), &copy);
  copy.UpdateTransform();
  EXPECT_EQ(copy.GetMatrix().GetTranslation(), vector3_c(0.0f, 0.0f, 0.0f));

  // Deleting the controller detaches it; the entity keeps no dangling pointer.
  delete c;
  EXPECT_EQ(entity.GetMotionController(), nullptr);
}

TEST(RigidMotionController, EntityStandsAtTheSimulatedBodysPose) {
  neSimulatorSizeInfo sizes;
  neSimulator* simulator = neSimulator::CreateSimulator(sizes, nullptr, neV3{});
  ASSERT_NE(simulator, nullptr);
  neRigidBody* body = simulator->CreateRigidBody();
  body->AddGeometry()->SetBoxSize(1.0f, 2.0f, 3.0f);
  body->UpdateBoundingInfo();
  // A turn without symmetry: a transposed copy would show.
  const matrix4x3_c turn(vector3_c(0.48f, 0.6f, 0.64f), 0.7f);
  neM3 r;
  for (int i = 0; i < 3; ++i) r.rows[i] = {turn.m[i][0], turn.m[i][1], turn.m[i][2]};
  body->SetRotation(r);
  body->SetPos({4.0f, -5.0f, 6.0f});
  simulator->Advance(1.0f / 60.0f, 1);

  entity_c entity("piece");
  auto* c = new rigid_motion_controller_c();
  entity.SetMotionController(c);
  c->SetFromBody(body->GetRotation(), body->GetPos());
  entity.UpdateTransform();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(entity.GetMatrix().m[i][j], turn.m[i][j], 1e-5f) << i << "," << j;
  EXPECT_NEAR(entity.GetMatrix().m[3][0], 4.0f, 1e-5f);
  EXPECT_NEAR(entity.GetMatrix().m[3][1], -5.0f, 1e-5f);
  EXPECT_NEAR(entity.GetMatrix().m[3][2], 6.0f, 1e-5f);
  neSimulator::DestroySimulator(simulator);
}

}  // namespace

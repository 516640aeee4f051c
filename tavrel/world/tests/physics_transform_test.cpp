/*
 * Gives a simulated body a known rotation and position, lets ReadPhysicsTransform carry them over
 * to a null object, and checks that the object then reports the same position and Euler angles.
 */
#include "world/physics_transform.h"

#include <gtest/gtest.h>

#include "core/euler.h"
#include "core/matrix.h"
#include "physics/tokamak.h"
#include "z3k/null_object.h"

namespace {

TEST(PhysicsTransform, TheEntityTakesTheBodysPose) {
  neSimulator* simulator = neSimulator::CreateSimulator(neSimulatorSizeInfo(), nullptr, {0.0f, 0.0f, 0.0f});
  neRigidBody* body = simulator->CreateRigidBody();
  const euler_c turn(0.3f, -0.2f, 0.5f);
  const matrix3x3_c m(turn);
  neM3 rows;
  // Rows go to rows without transposing. The three angles are nonzero and unequal, so a swapped
  // axis or a transposed read would show in the checks below.
  for (int i = 0; i < 3; ++i) rows.rows[i] = {m.m[i][0], m.m[i][1], m.m[i][2]};
  body->SetRotation(rows);
  body->SetPos({1.0f, -2.0f, 3.5f});
  null_object_c object("piece");
  ReadPhysicsTransform(body, &object);
  EXPECT_EQ(object.GetPosition(), vector3_c(1.0f, -2.0f, 3.5f));
  EXPECT_NEAR(object.GetRotation().heading, turn.heading, 1e-5f);
  EXPECT_NEAR(object.GetRotation().pitch, turn.pitch, 1e-5f);
  EXPECT_NEAR(object.GetRotation().bank, turn.bank, 1e-5f);
  // Nothing to read or nothing to move: unchanged.
  ReadPhysicsTransform(nullptr, &object);
  ReadPhysicsTransform(body, nullptr);
  EXPECT_EQ(object.GetPosition(), vector3_c(1.0f, -2.0f, 3.5f));
  neSimulator::DestroySimulator(simulator);
}

}  // namespace

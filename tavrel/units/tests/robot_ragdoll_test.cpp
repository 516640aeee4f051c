/*
 * Checks ThrowRagdoll against a replay of its random draws. Each round seeds the generator, makes
 * the expected draws by hand, seeds it again with the same value and lets the function run. Part,
 * velocity and spin must then match, and so must the generator's next value.
 */
#include "units/robot_ragdoll.h"

#include <cmath>
#include <string>

#include "core/random.h"
#include "crt/crt_rand.h"
#include "physics/tokamak.h"
#include "units/ragdoll.h"
#include "ragdoll_model.h"
#include "units_fixture.h"

namespace {

class robot_ragdoll_test_c : public units_test_c {
 protected:
  std::string File() const { return dir + "/ragdoll.z3k"; }
  void SetUp() override {
    units_test_c::SetUp();
    SaveRagdollModel(File().c_str());
    // Without gravity, so a body's velocity can come only from the throw.
    simulator = neSimulator::CreateSimulator(neSimulatorSizeInfo(), nullptr, {0.0f, 0.0f, 0.0f});
    level.physics_simulator = simulator;
  }
  void TearDown() override {
    neSimulator::DestroySimulator(simulator);
    units_test_c::TearDown();
  }
  neSimulator* simulator = nullptr;
};

TEST_F(robot_ragdoll_test_c, OneDrawnPartIsFlungAtTheDrawnStrength) {
  const vector3_c hit(0.6f, -0.2f, 0.8f);
  bool seen_sides[2] = {false, false};
  int seen_parts = 0;
  for (uint32_t draw = 1; draw <= 64; ++draw) {
    // Seeds far apart: near ones start the sequence alike.
    const uint32_t seed = draw * 2654435761u;
    ragdoll_c ragdoll;
    ragdoll.Build(File().c_str(), "robot", vector3_c(), euler_c(0.7f, 0.0f, 0.0f));
    // The draws as they must come, each in its own statement.
    crt_srand(seed);
    const bool turned = RandomInt(0, 8) < 4;
    const float strength = RandomRange(100.0f, 500.0f);
    const int expected_part = k_robot_thrown_parts[RandomInt(0, 4)];
    const int r1 = RandomInt(-1, 1);
    const int r2 = RandomInt(-1, 1);
    const int r3 = RandomInt(-1, 1);
    // The value that follows the last expected draw. If ThrowRagdoll drew once more or once less,
    // its next value would not line up with this one.
    const int after = crt_rand();
    crt_srand(seed);
    const int part = ThrowRagdoll(ragdoll, hit);
    EXPECT_EQ(crt_rand(), after) << "draw count, seed " << seed;
    ASSERT_EQ(part, expected_part) << seed;
    seen_sides[turned] = true;
    seen_parts |= 1 << part;
    vector3_c v = turned ? hit * -1.0f : hit;
    // The lift is added after the turn, so it points up either way. At strength 100 the hit gives
    // (60, 30, 80) straight and (-60, 70, -80) turned.
    v.y += 0.5f;
    v *= strength;
    EXPECT_GE(strength, 100.0f);
    EXPECT_LE(strength, 500.0f);
    for (int i = 0; i < ragdoll_c::k_part_count; ++i) {
      const neV3 got = ragdoll.GetBody(i)->GetVelocity();
      const vector3_c want = i == part ? v : vector3_c();
      EXPECT_NEAR(got.x, want.x, 1e-3f) << seed << " part " << i;
      EXPECT_NEAR(got.y, want.y, 1e-3f) << seed << " part " << i;
      EXPECT_NEAR(got.z, want.z, 1e-3f) << seed << " part " << i;
    }
    // The spin is (r3, r2, r1) through the body's world tensor: zero exactly when every draw was.
    const neV3 w = ragdoll.GetBody(part)->GetAngularVelocity();
    const bool spinning = w.x != 0.0f || w.y != 0.0f || w.z != 0.0f;
    EXPECT_EQ(spinning, r1 != 0 || r2 != 0 || r3 != 0) << seed;
    delete ragdoll.GetVisualObject();
    // The bodies belong to the fixture's simulator, which serves all 64 rounds, so each round
    // gives its own back.
    for (int i = 0; i < ragdoll_c::k_part_count; ++i) simulator->FreeRigidBody(ragdoll.GetBody(i));
  }
  EXPECT_TRUE(seen_sides[0] && seen_sides[1]);
  // One bit per part number: 0, 2, 3, 6 and 7 must each have been thrown at least once.
  EXPECT_EQ(seen_parts, (1 << 0) | (1 << 2) | (1 << 3) | (1 << 6) | (1 << 7));
  // Nothing built: nothing thrown, nothing drawn.
  ragdoll_c empty;
  crt_srand(5);
  const int first = crt_rand();
  crt_srand(5);
  EXPECT_EQ(ThrowRagdoll(empty, hit), -1);
  EXPECT_EQ(crt_rand(), first);
}

}  // namespace

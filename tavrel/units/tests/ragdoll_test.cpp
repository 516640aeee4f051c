/*
 * A ragdoll is built from a saved model file in a real physics simulator, and its bodies, joints
 * and visible model are checked as it falls, comes to rest and is freed. The fixture hands the
 * simulator to the level before Build is called, and Run then alternates simulator steps with
 * Update. Bodies are numbered like k_parts, so the expected places and joint pivots are worked out
 * from the ragdoll's own tables. Vectors are rows multiplied from the left, which fixes the order
 * of the matrix products.
 */
#include "units/ragdoll.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/matrix.h"
#include "core/ofs_file.h"
#include "physics/tokamak.h"
#include "ragdoll_model.h"
#include "units_fixture.h"
#include "z3k/aggregate.h"
#include "z3k/bone.h"
#include "z3k/geom_object.h"

namespace {

// A level's simulator with a static box whose top is the plane y = 0.
struct ground_t {
  ground_t() {
    simulator = neSimulator::CreateSimulator(neSimulatorSizeInfo(), nullptr, {0.0f, -9.81f, 0.0f});
    neAnimatedBody* ground = simulator->CreateAnimatedBody();
    ground->AddGeometry()->SetBoxSize(200.0f, 2.0f, 200.0f);
    ground->UpdateBoundingInfo();
    // The box is 2 high and centred at y = -1, so it reaches from -2 up to 0.
    ground->SetPos({0.0f, -1.0f, 0.0f});
  }
  ~ground_t() { neSimulator::DestroySimulator(simulator); }
  neSimulator* simulator;
};

vector3_c Pos(const neRigidBody* _body) {
  const neV3 p = _body->GetPos();
  return vector3_c(p.x, p.y, p.z);
}

matrix3x3_c Rot(const neRigidBody* _body) {
  const neM3 r = _body->GetRotation();
  matrix3x3_c m;
  for (int i = 0; i < 3; ++i) {
    m.m[i][0] = r.rows[i].x;
    m.m[i][1] = r.rows[i].y;
    m.m[i][2] = r.rows[i].z;
  }
  return m;
}

class ragdoll_test_c : public units_test_c {
 protected:
  void SetUp() override {
    units_test_c::SetUp();
    level.physics_simulator = ground.simulator;
  }
  std::string File() const { return dir + "/ragdoll.z3k"; }
  void TearDown() override {
    // The visible model is deleted here, before the base fixture takes the level down.
    delete ragdoll.GetVisualObject();
    units_test_c::TearDown();
  }
  // Frames of the level's 1/60 s step until _seconds have passed.
  void Run(float _seconds) {
    level.frame_time = 1.0f / 60.0f;
    // The product is rounded, not cut off, so 4.9 s gives 294 steps even if the float product
    // falls just below that.
    for (int i = 0; i < int(std::lround(_seconds * 60.0f)); ++i) {
      // The simulator moves first, so that Update sees the new places of the bodies when it sets
      // the model.
      ground.simulator->Advance(level.frame_time);
      ragdoll.Update();
    }
  }
  // Declared before the ragdoll and so destroyed after it; the simulator still exists when the
  // ragdoll's destructor runs.
  ground_t ground;
  ragdoll_c ragdoll;
};

TEST_F(ragdoll_test_c, BodiesStartOnTheTurnedFrameAndTheModelFollowsThem) {
  SaveRagdollModel(File().c_str());
  const float heading = 1.5707964f;
  // The file names the object "Robot", while this test asks for "robot" and the next for "ROBOT",
  // so the lookup must ignore case.
  ragdoll.Build(File().c_str(), "robot", vector3_c(3.0f, 0.1f, -2.0f), euler_c(heading, 0, 0));
  ASSERT_NE(ragdoll.GetVisualObject(), nullptr);
  EXPECT_EQ(ground.simulator->GetRigidBodyCount(), 10);
  EXPECT_EQ(ground.simulator->GetJointCount(), 9);
  EXPECT_EQ(ragdoll.GetRemainingTime(), 10.0f);
  // Half a turn added to a quarter: the robot's right (-x) lies towards +z.
  const matrix3x3_c r = matrix3x3_c(euler_c(3.1415927f, 0, 0)) * matrix3x3_c(euler_c(heading, 0, 0));
  // The root lies 1.3 above the given position: 0.1 + 1.3 = 1.4. Part offsets from it are turned
  // and then scaled by 0.8.
  const vector3_c root(3.0f, 1.4f, -2.0f);
  for (int i = 0; i < ragdoll_c::k_part_count; ++i) {
    const vector3_c expected = root + (ragdoll_c::k_parts[i].offset * r) * 0.8f;
    const vector3_c actual = Pos(ragdoll.GetBody(i));
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << i;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << i;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << i;
  }
  // A fixed number beside the formula: part 4 lies 0.8 x 0.8 = 0.64 towards -z. An error in the
  // turn that the formula shared would show up here.
  EXPECT_NEAR(Pos(ragdoll.GetBody(4)).z, -2.0f - 0.64f, 1e-5f);
  Run(0.5f);
  const vector3_c torso = Pos(ragdoll.GetBody(0));
  EXPECT_LT(torso.y, 1.4f);
  const vector3_c shown = ragdoll.GetVisualObject()->GetPosition();
  EXPECT_NEAR(shown.x, torso.x, 1e-4f);
  EXPECT_NEAR(shown.y, torso.y, 1e-4f);
  EXPECT_NEAR(shown.z, torso.z, 1e-4f);
}

TEST_F(ragdoll_test_c, FallsToRestHoldsItsJointsAndIsFreedAfterTenSeconds) {
  SaveRagdollModel(File().c_str());
  ragdoll.Build(File().c_str(), "ROBOT", vector3_c(), euler_c());
  ASSERT_NE(ragdoll.GetBody(0), nullptr);
  // Each joint's pivot in both bodies' frames, and the bodies' turn against each other, as built.
  vector3_c pivots[ragdoll_c::k_joint_count][2];
  matrix3x3_c relative[ragdoll_c::k_joint_count];
  for (int j = 0; j < ragdoll_c::k_joint_count; ++j) {
    const ragdoll_joint_t& joint = ragdoll_c::k_joints[j];
    // The joint's pivot is turned and scaled like the part offsets, then moved to the root to give
    // a point in the world.
    const vector3_c pivot = vector3_c(0.0f, 1.3f, 0.0f) + (joint.pivot * Rot(ragdoll.GetBody(0))) * 0.8f;
    const int parts[2] = {joint.part_a, joint.part_b};
    for (int k = 0; k < 2; ++k) {
      matrix3x3_c back = Rot(ragdoll.GetBody(parts[k]));
      // The transpose of a rotation is its inverse, so multiplying by it takes the world point
      // into the body's own frame.
      back.Transpose();
      pivots[j][k] = (pivot - Pos(ragdoll.GetBody(parts[k]))) * back;
    }
    relative[j] = Rot(ragdoll.GetBody(joint.part_b));
    matrix3x3_c back = Rot(ragdoll.GetBody(joint.part_a));
    back.Transpose();
    // This is the turn of part b against part a as built, and the later hinge check measures from
    // it.
    relative[j] = relative[j] * back;
  }
  Run(5.0f);
  for (int i = 0; i < ragdoll_c::k_part_count; ++i) {
    const neRigidBody* body = ragdoll.GetBody(i);
    const neV3 v = body->GetVelocity();
    EXPECT_LT(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 0.05f) << i;
    // On the ground box, not through it.
    EXPECT_GT(Pos(body).y, 0.0f) << i;
    EXPECT_LT(Pos(body).y, 0.5f) << i;
  }
  for (int j = 0; j < ragdoll_c::k_joint_count; ++j) {
    const ragdoll_joint_t& joint = ragdoll_c::k_joints[j];
    // The pivot, fixed in each of the two bodies, is still one point.
    const vector3_c a = pivots[j][0] * Rot(ragdoll.GetBody(joint.part_a)) + Pos(ragdoll.GetBody(joint.part_a));
    const vector3_c b = pivots[j][1] * Rot(ragdoll.GetBody(joint.part_b)) + Pos(ragdoll.GetBody(joint.part_b));
    EXPECT_LT((a - b).Length(), 0.02f) << j;
    // Only joints of kind 1 are hinges; the others were checked for their pivot alone.
    if (joint.kind != 1) continue;
    // A hinge turns no further than its limits allow.
    matrix3x3_c back = Rot(ragdoll.GetBody(joint.part_b));
    back.Transpose();
    // If the two parts have not turned against each other since Build, the product is the
    // identity.
    const matrix3x3_c turn = relative[j] * (Rot(ragdoll.GetBody(joint.part_a)) * back);
    // The trace of a rotation is 1 + 2 cos(angle): 3 gives an angle of 0, and 1 gives a quarter
    // turn. Rounding can push the cosine just above 1, where acos would return NaN, hence the min.
    const float angle = std::acos(std::min(1.0f, (turn.m[0][0] + turn.m[1][1] + turn.m[2][2] - 1.0f) * 0.5f));
    // The angle has no sign, so it is compared with the wider of the two limits, plus 0.05 for the
    // solver's slack.
    EXPECT_LE(angle, std::max(-joint.lower_limit, joint.upper_limit) + 0.05f) << j;
  }
  // This makes 9.9 s in total, just short of the ten after which the bodies are freed; the next
  // 0.2 s pass that point.
  Run(4.9f);
  ASSERT_NE(ragdoll.GetBody(0), nullptr);
  const vector3_c resting = ragdoll.GetVisualObject()->GetPosition();
  Run(0.2f);
  for (int i = 0; i < ragdoll_c::k_part_count; ++i) EXPECT_EQ(ragdoll.GetBody(i), nullptr) << i;
  EXPECT_EQ(ground.simulator->GetRigidBodyCount(), 0);
  EXPECT_EQ(ground.simulator->GetJointCount(), 0);
  // The model stays where it lies, its bones with it.
  const vector3_c kept = ragdoll.GetVisualObject()->GetPosition();
  EXPECT_NEAR(kept.y, resting.y, 1e-3f);
  for (int i = 0; i < ragdoll_c::k_part_count; ++i) EXPECT_NE(ragdoll.GetBone(i), nullptr);
}

TEST_F(ragdoll_test_c, FailuresLeaveNothingBehind) {
  const std::string file = File();
  // The saved file lacks one bone. The "tank" case uses the same file and still expects the object
  // error, so the object is looked up before the bones.
  SaveRagdollModel(file.c_str(), "noga_l_d");
  const struct {
    const char* file;
    const char* object;
    const char* error;
  } cases[] = {{"", "robot", nullptr},
               {nullptr, "robot", nullptr},
               {file.c_str(), "robot", "Cannot find bone noga_l_d!"},
               {file.c_str(), "tank", "Cannot find object tank!"}};
  for (const auto& c : cases) {
    // Cleared for each case, so that a removal from the scene found below belongs to this Build
    // and not to an earlier one.
    level.calls.clear();
    try {
      ragdoll.Build(c.file, c.object, vector3_c(), euler_c());
      EXPECT_EQ(c.error, nullptr);
    } catch (const std::runtime_error& error) {
      ASSERT_NE(c.error, nullptr);
      EXPECT_STREQ(error.what(), c.error);
      EXPECT_NE(std::find(level.calls.begin(), level.calls.end(), "RemoveFromMainScene"), level.calls.end());
    }
    EXPECT_EQ(ragdoll.GetVisualObject(), nullptr);
    EXPECT_EQ(ragdoll.GetBody(0), nullptr);
    EXPECT_EQ(ground.simulator->GetRigidBodyCount(), 0);
    // Update has to cope with a ragdoll that was never built or whose Build failed.
    ragdoll.Update();
  }
}

}  // namespace

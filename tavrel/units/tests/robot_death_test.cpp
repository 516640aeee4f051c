/*
 * Follows a robot through its death: entering Agony, the swap to the destroyed model, and the
 * debris or ragdoll left behind. Robots come from the fixture's Make, with script lines choosing
 * the outcome, and enter Agony by a state request or by calling AgonyEnter directly. Debris
 * entities and ragdoll visuals outlive the robot here, so the tests collect and delete them
 * themselves.
 */
#include <gtest/gtest.h>

#include "physics/tokamak.h"
#include "ragdoll_model.h"
#include "robot_fixture.h"
#include "world/collision_object.h"
#include "world/physics_piece.h"

namespace {

class RobotDeathTest : public robot_test_c {
 protected:
  void SetUp() override {
    robot_test_c::SetUp();
    auto* wreck = new aggregate_c(string_c("wreck"), nullptr);
    // A single plate, so a wreck that falls apart gives exactly one debris piece.
    wreck->AddObject(Plate("burnt", 1.0f));
    systems.resources.Add("wreck.z3k", wreck);
  }
};

TEST_F(RobotDeathTest, TheDestroyedModelBecomesDebrisUnlessItHasNoPhysics) {
  const struct {
    const char* line;
    bool standing;
    size_t pieces;
  } cases[] = {
      {"destroyed_model wreck.z3k\n", false, 1}, {"destroyed_model wreck.z3k nophysics\n", true, 0}, {"", false, 0}};
  for (const auto& c : cases) {
    robot_c* robot = Make(std::string("add_weapon twpn w\n") + c.line);
    // A copy, because Agony empties the robot's own list and the weapons are still checked
    // afterwards.
    const std::vector<weapon_c*> weapons = robot->GetWeapons();
    robot->SetState(k_robot_patrol);
    robot->RequestState(k_robot_agony);
    // The request alone changes nothing; this step carries it out.
    robot->StepStateMachine(0.05f);
    EXPECT_EQ(robot->GetStateMachine().GetState(), k_robot_agony) << c.line;
    EXPECT_EQ(robot->GetModelState(), 1);
    ASSERT_EQ(robot->GetModel() != nullptr, c.standing) << c.line;
    // Agony frees the weapons and leaves the level's systems, but the robot stays in the manager.
    EXPECT_TRUE(robot->GetWeapons().empty());
    for (weapon_c* weapon : weapons) EXPECT_TRUE(weapon->IsDead());
    EXPECT_FALSE(robot->IsDead());
    EXPECT_EQ(robot->GetOctreeNode(), nullptr);
    EXPECT_EQ(robot->GetCollisionObject()->GetContext(), nullptr);
    null_object_c* model = robot->GetModel();
    // Setting the state it already has must leave the same model in place, not build another.
    robot->SetModelState(1);
    EXPECT_EQ(robot->GetModel(), model);
    robot->Process(0.1f);
    EXPECT_EQ(robot->GetStateMachine().GetState(), k_robot_agony);
    if (c.standing) {
      EXPECT_STREQ(robot->GetModel()->GetName().GetData(), "wreck");
      // Drawn, but not hit by rays.
      EXPECT_EQ(robot->GetModel()->GetFlags(k_render_drawn | k_render_ray_test), uint32_t(k_render_drawn));
    }
    ASSERT_EQ(robot->GetDebrisPieces().size(), c.pieces) << c.line;
    robot->Kill();
    // The main scene would own the pieces.
    for (physics_piece_t* piece : robot->GetDebrisPieces()) delete piece->entity;
  }
}

TEST_F(RobotDeathTest, TheRobotKeepsItsVelocityAtDeathAndFacesThePlayer) {
  robot_c* robot = Make("on_death_turn_to_user\nmax_speed 4\n");
  level.player_object = Foe(vector3_c(-10, 0, 0), 1);
  // Read before AgonyEnter, which stores this value as the velocity at death and then stops the
  // robot.
  const vector3_c moving = robot->GetVelocity();
  robot->AgonyEnter();
  EXPECT_EQ(robot->GetVelocityAtDeath(), moving);
  EXPECT_EQ(robot->GetVelocity().Length(), 0.0f);
  // Heading is measured from +z towards +x, so a player at (-10, 0, 0) lies at minus a quarter
  // turn, -1.5708.
  EXPECT_NEAR(robot->GetOrientation().heading, -1.5707964f, 1e-4f);
  level.player_object = nullptr;
}

TEST_F(RobotDeathTest, ARagdollIsThrownInPlaceOfDebrisUnlessItCannotBeBuilt) {
  neSimulator* simulator = neSimulator::CreateSimulator(neSimulatorSizeInfo(), nullptr, {0.0f, -9.81f, 0.0f});
  level.physics_simulator = simulator;
  SaveRagdollModel((dir + "/rag.z3k").c_str());
  SaveRagdollModel((dir + "/broken.z3k").c_str(), "glowa");
  const struct {
    const char* file;
    bool ragdoll;
  } cases[] = {{"rag.z3k", true}, {"broken.z3k", false}};
  std::vector<null_object_c*> scene_objects;
  for (const auto& c : cases) {
    robot_c* robot = Make("destroyed_model wreck.z3k\nragdoll_visualization " + dir + "/" + c.file + " Robot\n");
    // The hit comes before Agony to give the throw a direction: an attacker at z = -10 pushes
    // towards +z.
    robot->ApplyDamage(vector3_c(), 0.1f, Foe(vector3_c(0, 0, -10)), hit_desc_t());
    // Counted anew for each case, so that bodies from the previous robot do not enter the
    // difference.
    const int bodies = simulator->GetRigidBodyCount();
    robot->AgonyEnter();
    // A ragdoll keeps the destroyed model standing; a failed one (its error logged) leaves debris instead.
    ASSERT_EQ(robot->GetRagdoll().GetVisualObject() != nullptr, c.ragdoll) << c.file;
    EXPECT_EQ(robot->GetModel() != nullptr, c.ragdoll) << c.file;
    EXPECT_EQ(robot->GetDebrisPieces().size(), c.ragdoll ? 0u : 1u) << c.file;
    // Ten bodies of the ragdoll, or only the debris: a failed build leaves none of its own.
    EXPECT_EQ(simulator->GetRigidBodyCount() - bodies, c.ragdoll ? 10 : 1) << c.file;
    if (c.ragdoll) {
      int thrown = 0;
      for (int part = 0; part < ragdoll_c::k_part_count; ++part) {
        const neV3 v = robot->GetRagdoll().GetBody(part)->GetVelocity();
        // Squared speed against 1. A throw has a strength of at least 100, so the thrown part is
        // far above this limit while parts left at rest are at 0.
        if (v.x * v.x + v.y * v.y + v.z * v.z > 1.0f) ++thrown;
      }
      EXPECT_EQ(thrown, 1);
      scene_objects.push_back(robot->GetRagdoll().GetVisualObject());
    }
    for (physics_piece_t* piece : robot->GetDebrisPieces()) scene_objects.push_back(piece->entity);
    robot->Kill();
  }
  // The main scene would own these.
  for (null_object_c* object : scene_objects) delete object;
  // The robots go while the simulator still exists; then the level drops its pointer, and only
  // then is the simulator destroyed.
  manager->RemoveAllGameObjects();
  level.physics_simulator = nullptr;
  neSimulator::DestroySimulator(simulator);
}

}  // namespace

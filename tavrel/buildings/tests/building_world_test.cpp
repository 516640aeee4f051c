// A building among the world's pieces: debris from its destroyed model, immovable boxes from its collision file,
// its collision model, its ragdoll figure, its explosion and a real gun on its slots.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../../units/tests/ragdoll_model.h"
#include "buildings_fixture.h"
#include "core/ofs_file.h"
#include "units/ragdoll.h"
#include "world/collision_model.h"
#include "world/collision_object.h"
#include "world/effect_instance.h"
#include "world/effect_spawner.h"
#include "world/physics_piece.h"
#include "world/rigid_motion_controller.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/geom_object.h"
#include "z3k/testing/row_sphere.h"

namespace {

// Each test compares counts with one taken beforehand, since adding a building can itself add
// bodies. Destroy leaves the level time at the time it was given, and Run goes on from the frame
// number the test passes.
class BuildingWorldTest : public buildings_test_c {
 protected:
  // Destroys _b with one hit and runs the frame that handles it.
  void Destroy(building_c* _b, float _time = 0.1f) {
    _b->ApplyDamage(_b->GetPosition(), 1000.0f, nullptr, hit_desc_t());
    Frame(_time, 0.1f);
  }
  // Physics and game frames of 1/60 s, from frame _first to _last.
  void Run(int _first, int _last) {
    // Physics steps before the game frame, so that the objects processed in that frame see where
    // the bodies are now. The level time is i / 60, not a running sum, so _first has to fit the
    // time the test has already reached.
    for (int i = _first; i <= _last; ++i) {
      level.physics_simulator->Advance(1.0f / 60.0f);
      Frame(i / 60.0f, 1.0f / 60.0f);
    }
  }
  int32_t Bodies() const { return level.physics_simulator->GetRigidBodyCount(); }
};

// Both cases destroy the same kind of building and differ in the word nophysics. Without it the
// wreck's two parts each become a piece with a rigid body and the building loses its model; with
// it the wreck stays whole as the model.
TEST_F(BuildingWorldTest, DestroyedModelBreaksIntoDebrisUnlessNoPhysics) {
  struct case_t {
    const char* what;
    const char* line;
    size_t pieces;
    bool model_kept;
  };
  const case_t k_cases[] = {
      {"physics allowed", "destroyed_model wreck.z3k\n", 2, false},
      {"nophysics", "destroyed_model wreck.z3k nophysics\n", 0, true},
  };
  int n = 0;
  for (const case_t& c : k_cases) {
    SCOPED_TRACE(c.what);
    // The names w0 and w1 give each case its own script file and parameter set.
    const std::string set = "w" + std::to_string(n++);
    building_c* b = AddBuilding(set.c_str(), std::string("geometry_model block.z3k\nstart_energy 10\n") + c.line,
                                vector3_c(5, 20, 0));
    // Counted after the building is added, so the difference below comes from the destruction
    // alone.
    const int32_t before = Bodies();
    Destroy(b);
    EXPECT_EQ(b->GetModelState(), building_c::k_model_destroyed);
    EXPECT_EQ(b->GetModel() != nullptr, c.model_kept);
    ASSERT_EQ(b->GetDebrisPieces().size(), c.pieces);
    EXPECT_EQ(Bodies(), before + int32_t(c.pieces));
    // A broken-up copy is consumed, never handed back to the pool.
    EXPECT_EQ(systems.resources.FindRecord("wreck.z3k")->taken_copies.size(), c.model_kept ? 1u : 0u);
    if (c.pieces == 0) continue;
    const physics_piece_t& piece = *b->GetDebrisPieces()[0];
    EXPECT_STREQ(piece.entity->GetName().GetData(), "left");
    const float start = piece.controller->position.y;
    // Destroy ended at 0.1 s, which is frame 6, so the run starts at 7. Its 30 steps are half a
    // second: with gravity 10 a free fall covers about 0.5 * 10 * 0.25 = 1.25, enough for the drop
    // of 1 asked for below.
    Run(7, 36);
    // The pieces fall, and the building moved them this frame: another update changes nothing.
    EXPECT_LT(piece.controller->position.y, start - 1.0f);
    const vector3_c moved = piece.controller->position;
    b->GetDebrisPieces()[0]->Update();
    EXPECT_EQ(piece.controller->position.y, moved.y);
  }
}

TEST_F(BuildingWorldTest, RestsOnTheImmovableBoxesOfItsCollisionFile) {
  // A slab 10 x 1 x 10 topped at y = 0, in the building's own space.
  const std::string file = dir + "/slab.z3k";
  {
    aggregate_c slab(string_c("slab"), nullptr);
    slab.AddObject(BoxGeometry("top", vector3_c(-5, -1, -5), vector3_c(5, 0, 5)));
    ofs_file_c out(file.c_str());
    slab.Save(out);
    // Closed before the building opens the same path, so that the whole slab is in the file by
    // then.
    out.Close();
  }
  // The collision file shows up as one animated body, counted apart from the rigid body of the
  // building itself.
  const int32_t before = level.physics_simulator->GetAnimatedBodyCount();
  building_c* b = AddBuilding("ne", "geometry_model block.z3k\nphysics_object\nne_collision_model " + file + "\n",
                              vector3_c(3, 0, 0));
  EXPECT_EQ(level.physics_simulator->GetAnimatedBodyCount(), before + 1);
  // Ten seconds of steps, for the body to come to rest on the slab before its position is
  // compared.
  Run(1, 600);
  EXPECT_NEAR(b->GetRigidBody()->GetPos().y, 1.0f, 0.01f);
  EXPECT_NEAR(b->GetRigidBody()->GetPos().x, 3.0f, 0.01f);

  Script(k_building, "ne_missing", "geometry_model block.z3k\nne_collision_model " + dir + "/none.z3k\n");
  // ADD_FAILURE is reached when Add returns without throwing. The handler checks the text too, so
  // an exception for another reason does not pass.
  try {
    Add(k_building, "ne_missing");
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("File does not exist"), std::string::npos) << e.what();
  }
}

TEST_F(BuildingWorldTest, CollisionObjectFromItsBoundsOrItsCollisionModel) {
  struct case_t {
    const char* what;
    const char* line;
    float radius;
  };
  // The radius is measured from the building's origin to the farthest corner, not from the middle
  // of the box. For the block that is sqrt(1 + 49 + 1), where the middle would give sqrt(6); for
  // the ruin it is sqrt(1 + 1 + 1).
  const case_t k_cases[] = {
      {"own bounds", "", std::sqrt(51.0f)},  // the box (-1, 3, -1)-(1, 7, 1) of the model
      {"named model", "collision_model ruin.z3k\n", std::sqrt(3.0f)},
  };
  int n = 0;
  for (const case_t& c : k_cases) {
    SCOPED_TRACE(c.what);
    const std::string set = "c" + std::to_string(n++);
    building_c* b = AddBuilding(set.c_str(), std::string("geometry_model block.z3k\n") + c.line, vector3_c(0, 0, 40));
    collision_object_c* object = b->GetCollisionObject();
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->GetModel(), nullptr);
    EXPECT_NE(object->GetContext(), nullptr);
    EXPECT_TRUE(object->IsStatic());
    EXPECT_NEAR(object->GetRadius(), c.radius, 1e-5f);
    EXPECT_NE(b->GetOctreeNode(), nullptr);
  }
}

// The building is killed and added again under the same set, and the same object must come back.
// Body and scene counts then show whether the old figure went: a leftover would double the
// ragdoll's bodies and leave extra objects in the scene.
TEST_F(BuildingWorldTest, RagdollFigureFollowsItsBodiesOnceALife) {
  const std::string file = dir + "/figure.z3k";
  SaveRagdollModel(file.c_str());
  const std::string script = "geometry_model block.z3k\nragdoll_visualization " + file + " robot\n";
  const int32_t before = Bodies();
  building_c* b = AddBuilding("rag", script, vector3_c(0, 0, 10));
  ASSERT_NE(b->GetRagdoll(), nullptr);
  EXPECT_EQ(Bodies(), before + ragdoll_c::k_part_count);
  EXPECT_EQ(level.in_scene.size(), 2u);  // the model and the figure
  Run(1, 30);
  EXPECT_NEAR(b->GetRagdoll()->GetRemainingTime(), 10.0f - 30.0f / 60.0f, 1e-4f);
  // Killed and handed out again: a new figure replaces the old one.
  b->Kill();
  // A frame between the kill and the next Add, at a time later than the 0.5 s that Run reached.
  Frame(1.0f, 0.1f);
  building_c* again = AddBuilding("rag", script, vector3_c(0, 0, 10));
  ASSERT_EQ(again, b);
  EXPECT_EQ(Bodies(), before + ragdoll_c::k_part_count);
  EXPECT_EQ(level.in_scene.size(), 2u);
  // The countdown starts again at 10 and does not go on from the 9.5 the first life had left.
  EXPECT_EQ(again->GetRagdoll()->GetRemainingTime(), 10.0f);
}

TEST_F(BuildingWorldTest, ExplosionTakesTheModelsPlaceAndRotation) {
  // The parent is not in the manager and nothing moves it, so a drift of the effect can come from
  // its velocity alone. It is declared outside the loop and outlives its use by both buildings.
  struct parent_c : public game_object_c {
    parent_c() { velocity_ = vector3_c(0, 0, 7); }
  } parent;
  float t = 0.1f;
  // The expected place, rotation and drift are the same with and without move_explosion.
  for (bool move_explosion : {false, true}) {
    SCOPED_TRACE(move_explosion);
    const std::string set = move_explosion ? "em" : "e";
    Script(k_building, set.c_str(),
           std::string("geometry_model block.z3k\nexplosion_anim file=boom.z3k time=1\n") +
               (move_explosion ? "move_explosion 1\n" : ""));
    auto* b = Object<building_c>(Add(k_building, set.c_str(), vector3_c(4, 0, 9), euler_c(0.5f, 0.2f, -0.1f)));
    b->SetParent(false, &parent);
    Destroy(b, t);
    ASSERT_EQ(level.effect_spawner->GetEffects().size(), 1u);
    effect_instance_c& effect = *level.effect_spawner->GetEffects()[0];
    effect.Process(t);
    // The two calls are 0.05 s apart, which at a speed of 7 carries the effect by 0.35, from z = 9
    // to 9.35.
    effect.Process(t + 0.05f);
    const null_object_c* shown = effect.GetObject();
    EXPECT_STREQ(shown->GetName().GetData(), "boom");
    EXPECT_FLOAT_EQ(shown->GetRotation().heading, 0.5f);
    EXPECT_FLOAT_EQ(shown->GetRotation().pitch, 0.2f);
    EXPECT_FLOAT_EQ(shown->GetRotation().bank, -0.1f);
    // Carried along with the parent's velocity.
    EXPECT_NEAR(shown->GetPosition().x, 4.0f, 1e-5f);
    EXPECT_NEAR(shown->GetPosition().z, 9.0f + 7.0f * 0.05f, 1e-4f);
    b->Kill();
    Frame(t + 0.1f, 0.1f);
    // Ten seconds on, the effect with its time of 1 is over, so the next turn finds its own
    // explosion alone in the list. The next t, 0.3 after 0.1, is later than the frame just run.
    level.effect_spawner->Process(t + 10.0f);
    t += 0.2f;
  }
}

TEST_F(BuildingWorldTest, PlasmaGunOnASlotKillsAnEnemy) {
  Script(MakeClassId("bull"), "pb", "geometry_model shot.z3k\nspeed 400\npower 4\nlife 2\n");
  // The same speed stands in the script above and directly in the parameter set; change both
  // together.
  GetParamRegistry().GetParams(MakeClassId("bull"), MakeClassId("pb"))->AddFloat(MakeClassId("speed"), 400.0f);
  Script(MakeClassId("plgu"), "pg", "range 300\ncharging_stage 0.2 pb\n");
  building_c* b = AddBuilding("pl",
                              "geometry_model tower.z3k\nweapon_slot 0 gun\nadd_weapon plgu pg\ngun_layer turret\n"
                              "rotation_speed 90\nmax_heading_delta 180\nmax_pitch_delta_up 90\n"
                              "max_pitch_delta_down 90\n");
  // The two buildings get opposite signs, 1 here and -1 for the other, which makes them enemies
  // for the gun.
  b->SetSide(1);
  ASSERT_EQ(b->GetWeapons().size(), 1u);
  EXPECT_EQ(b->GetWeapons()[0]->GetClassId(), MakeClassId("plgu"));
  // An enemy building: a dome of radius 10 whose centre is its position, where the guns aim.
  systems.resources.Add("dome.z3k", Geometry("dome", RowSphere(8, 12)));
  building_c* enemy = AddBuilding("enemy", "geometry_model dome.z3k\nstart_energy 10\n", vector3_c(20, 2, 60));
  enemy->SetSide(-1);
  int frame = 1;
  // Stops once the enemy leaves state -1, or after 600 frames if the gun fails. The counter has
  // already moved on by then, so it ends one past the frame of the destruction.
  for (; frame <= 600 && enemy->GetDestructionState() == -1; ++frame) Frame(frame / 60.0f, 1.0f / 60.0f);
  EXPECT_NE(enemy->GetDestructionState(), -1);
  EXPECT_GE(enemy->GetEnergyLoss(), 1.0f);
  // Three hits of 4, 0.2 s apart, after the first scan, which comes 2 to 4 s after the start.
  EXPECT_GT(frame, 2 * 60 + 24);
  EXPECT_LT(frame, 5 * 60);
}

}  // namespace

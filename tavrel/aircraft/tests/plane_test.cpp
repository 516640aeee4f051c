/*
 * Checks the common aircraft without any AI. The fixture's Plane writes a script to a file,
 * registers it under a parameter set and lets the object manager build the aircraft, so a test
 * goes through the real script reading and placement. Most tests then call one update or query
 * directly and compare the result with numbers worked out by hand. Sounds, scene contents and
 * effects are checked through what the recording systems and the test level have kept.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plane_fixture.h"
#include "world/collision_context.h"
#include "world/collision_object.h"
#include "z3k/entity.h"

namespace {

using PlaneTest = plane_test_c;

TEST_F(PlaneTest, EveryKeyGivesItsField) {
  // The weapon sets are registered before the plane's script names them in add_weapon.
  WeaponSet("las1");
  WeaponSet("rk1");
  // Names that match no part, an unknown sound type and an unknown key are mixed in on purpose:
  // each must be passed over without stopping the lines after it. Upper-case keys and part names
  // check that case does not matter.
  test_plane_c* plane = Plane(
      "geometry_model plane.z3k\n"
      "MAX_SPEED 90\nmin_speed 30\nmax_altitude 200\nmin_altitude 8\nmass 1200\n"
      "collision_model box.z3k\n"
      "collision_segment {0 0 1} {0 0 5}\n"
      "weapon_slot 0 gun\n"
      "add_weapon twpn las1\nadd_weapon twpn rk1 active=0\n"
      "add_sound_layer file=engine.wav\nsound_layer_interval 0.5 -3 1.2\n"
      "add_sound_layer file=l.wav param_type=left_laser_gun\n"
      "add_sound_layer file=r.wav param_type=right_laser_gun\n"
      "add_sound_layer file=x.wav param_type=whatever\n"
      "explosion_anim file=blast.z3k\nexplosion_snd file=boom.wav\n"
      "hit_anim file=spark.z3k\nhit_snd file=h1.wav\nhit_snd file=h2.wav\n"
      "set_airscrew prop1 prop2 3 4\n"
      "ailerons_tail tail_a tail_b TAIL_C nothing {0 0.5 0} {0 -0.5 0}\n"
      "ailerons_fin fin {1 0 0} {-1 0 0}\n"
      "add_moving_unit flap\nadd_moving_unit missing\nadd_moving_unit FLAP param_type=2 min={0 0 0} max={90 0 0}\n"
      "destroyed_model wreck.z3k nophysics=1\n"
      "add_gun_sound snd2=loop.wav snd3=stop.wav snd5=loop2.wav lock_snd=lock.wav snd2_fadeout_time=0.4 "
      "snd3_gain_trigger=0.5 snd5_fadeout_time=0.6\n"
      "unknown_key 1 2 3\n");
  ASSERT_NE(plane, nullptr);
  EXPECT_FLOAT_EQ(plane->GetMaxSpeed(), 90.0f);
  EXPECT_FLOAT_EQ(plane->GetMinSpeed(), 30.0f);
  EXPECT_FLOAT_EQ(plane->GetMaxAltitude(), 200.0f);
  EXPECT_FLOAT_EQ(plane->GetMinAltitude(), 8.0f);
  EXPECT_FLOAT_EQ(plane->GetMass(), 1200.0f);
  EXPECT_STREQ(plane->GetCollisionModelName().GetData(), "box.z3k");
  EXPECT_STREQ(plane->GetGeometryModelName().GetData(), "plane.z3k");
  ASSERT_NE(plane->GetModel(), nullptr);
  ASSERT_EQ(plane->GetCollisionSegments().size(), 1u);
  // The second vector is the segment's extent from its start, not its end point: from {0 0 1} it
  // stays (0, 0, 5) and does not become (0, 0, 4).
  EXPECT_TRUE(VectorNear(plane->GetCollisionSegments()[0].extent, vector3_c(0, 0, 5), 1e-5f));
  // One weapon_slot line makes a slot for each part whose name starts with "gun", here gun01 and
  // GUN02.
  ASSERT_EQ(plane->GetWeaponSlots().size(), 2u);
  EXPECT_EQ(plane->GetWeaponSlots()[0].GetType(), 0u);
  EXPECT_STREQ(NodeName(plane->GetGunNode()), "gun01");
  ASSERT_EQ(plane->GetWeaponTable().size(), 2u);
  EXPECT_EQ(plane->GetWeaponTable()[0].class_id, MakeClassId("twpn"));
  EXPECT_EQ(plane->GetWeaponTable()[0].params_id, MakeClassId("las1"));
  // A weapon is active unless its line says active=0.
  EXPECT_EQ(plane->GetWeaponTable()[0].active, 1);
  EXPECT_EQ(plane->GetWeaponTable()[1].active, 0);
  // Left and right laser guns give 1 and 2; a missing type and an unknown one both fall back to 0.
  EXPECT_EQ(plane->GetSoundLayerTypes(), (std::vector<int32_t>{0, 1, 2, 0}));
  EXPECT_EQ(plane->GetExplosionEffects().size(), 1u);
  EXPECT_EQ(plane->GetHitEffects().size(), 1u);
  EXPECT_EQ(plane->GetPlaneHitSounds().size(), 2u);
  EXPECT_TRUE(plane->HasAirscrew());
  EXPECT_FLOAT_EQ(plane->GetAirscrewValues()[1], 4.0f);
  const aileron_group_t& tail = plane->GetAilerons(game_object_plane_c::k_ailerons_tail);
  // Four names were given, but "nothing" is not in the model and leaves no empty entry behind.
  ASSERT_EQ(tail.nodes.size(), 3u);
  // The first vector is the deflection for negative input. It is kept as written, unlike the
  // limits of the moving units below, which are converted.
  EXPECT_TRUE(VectorNear(tail.negative, vector3_c(0, 0.5f, 0), 1e-5f));
  EXPECT_EQ(plane->GetAilerons(game_object_plane_c::k_ailerons_fin).nodes.size(), 1u);
  // The missing part is dropped, while the flap may be listed twice with different settings.
  ASSERT_EQ(plane->GetMovingUnits().size(), 2u);
  // Without limits in the script the lower one is -45 degrees. Limits are written in degrees and
  // kept in radians, so max={90 0 0} becomes half of pi.
  EXPECT_TRUE(VectorNear(plane->GetMovingUnits()[0].min, vector3_c(-float(M_PI) / 4, 0, 0), 1e-5f));
  EXPECT_EQ(plane->GetMovingUnits()[1].type, 2);
  EXPECT_TRUE(VectorNear(plane->GetMovingUnits()[1].max, vector3_c(float(M_PI) / 2, 0, 0), 1e-5f));
  EXPECT_STREQ(plane->GetDestroyedModelName().GetData(), "wreck.z3k");
  EXPECT_TRUE(plane->IsNoPhysics());
  ASSERT_NE(plane->GetGunSoundLoop(), nullptr);
  ASSERT_NE(plane->GetOverheatSound(), nullptr);
  EXPECT_FLOAT_EQ(plane->GetGunSoundLoopFadeout(), 0.4f);
  EXPECT_FLOAT_EQ(plane->GetGunSoundStopTrigger(), 0.5f);
  EXPECT_FLOAT_EQ(plane->GetGunSoundLoop2Fadeout(), 0.6f);
  // The firing loop has to repeat, while the lock sound plays through once.
  EXPECT_EQ(systems.sounds.Count("loop.wav SetLooping 1"), 1u);
  EXPECT_EQ(systems.sounds.Count("lock.wav SetLooping 0"), 1u);
}

TEST_F(PlaneTest, MissingPositionalParameterIsReportedAndMakesNoObject) {
  // Each line stops short of a value that its key needs. The model line before it is valid, so the
  // exception comes from the short line.
  for (const char* line : {"collision_segment {0 0 0}\n", "add_weapon lsrg\n", "weapon_slot\n", "set_airscrew a\n"}) {
    SCOPED_TRACE(line);
    EXPECT_THROW(Plane(std::string("geometry_model plane.z3k\n") + line), std::exception);
  }
}

TEST_F(PlaneTest, DefaultSegmentsAndNoTerrain) {
  test_plane_c* plane = Plane("geometry_model plane.z3k\n", vector3_c(10, 20, 30));
  ASSERT_NE(plane, nullptr);
  const float r = plane->GetBoundingRadius();
  ASSERT_GT(r, 0.0f);
  // Without segments in the script the plane gets six, from its centre out to the bounding radius:
  // forward, back, down, up, left and right. The order is part of the check.
  const vector3_c extents[] = {{0, 0, r}, {0, 0, -r}, {0, -r, 0}, {0, r, 0}, {-r, 0, 0}, {r, 0, 0}};
  ASSERT_EQ(plane->GetCollisionSegments().size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(VectorNear(plane->GetCollisionSegments()[i].start, vector3_c(0, 0, 0), 1e-5f));
    EXPECT_TRUE(VectorNear(plane->GetCollisionSegments()[i].extent, extents[i], 1e-5f));
  }
  // With no terrain in the level there is nothing to measure against, and the height is a fixed
  // 500.
  EXPECT_FLOAT_EQ(plane->GetHeightAboveGround(), 500.0f);
  plane->SetPosition(vector3_c(50, 20, 30));
  EXPECT_FALSE(plane->CheckCollisionSegments(3, ~0u));
  // The plane has moved 40 units along x, but the sweep still starts from where it was placed,
  // also after a check that found nothing.
  EXPECT_TRUE(VectorNear(plane->GetSegmentSweepOrigin(), vector3_c(10, 20, 30), 1e-5f));
}

TEST_F(PlaneTest, HeightAboveTheTerrain) {
  Ground(2.0f);
  test_plane_c* plane = Plane("geometry_model plane.z3k\n", vector3_c(0, 37, 0));
  ASSERT_NE(plane, nullptr);
  // Measured from the terrain and not from zero: 37 - 2 = 35.
  EXPECT_NEAR(plane->GetHeightAboveGround(), 35.0f, 1e-3f);
}

TEST_F(PlaneTest, SegmentSweepKeepsTheNearestHitInModeThreeAndTheFirstOtherwise) {
  Ground(0.0f);
  // From y = 10 the first segment hits at 80 % of its length, the second at 30 %.
  test_plane_c* plane = Plane(
      "geometry_model plane.z3k\ncollision_segment {0 0 0} {0 -12.5 0}\ncollision_segment {1 0 0} {0 -33.333333 0}\n",
      vector3_c(0, 10, 0));
  ASSERT_NE(plane, nullptr);
  collision_context_c* context = level.collision_system->GetContext();
  struct case_t {
    uint32_t mode;
    bool hit;
    vector3_c point;
  } const cases[] = {{0, false, {}}, {3, true, {1, 0, 0}}, {1, true, {0, 0, 0}}, {2, true, {0, 0, 0}}};
  float time = 0.0f;
  // The segments start one unit apart in x, so the hit point tells which was kept. The second is
  // hit at 10 / 33.33 = 0.3 of its length and the first at 10 / 12.5 = 0.8, so mode 3 keeps x = 1,
  // modes 1 and 2 stop at x = 0, and mode 0 tests nothing.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(plane->CheckCollisionSegments(c.mode, ~0u), c.hit);
    // Time moves on with each case, so that the hit read below belongs to this check and does not
    // add to the previous one.
    context->Update(time += 1.0f);
    std::vector<collision_hit_t> hits;
    context->GetCollisionsOf(plane->GetCollisionObject(), hits);
    ASSERT_EQ(hits.size(), c.hit ? 1u : 0u);
    if (!c.hit) continue;
    EXPECT_TRUE(VectorNear(hits[0].point, c.point, 1e-3f));
    EXPECT_TRUE(VectorNear(hits[0].first_normal, vector3_c(0, 1, 0), 1e-3f));
    EXPECT_EQ(hits[0].first, plane->GetCollisionObject());
  }
  // Only the first segment is looked at: it hits.
  EXPECT_TRUE(plane->CheckCollisionSegments(3, 1u));
}

TEST_F(PlaneTest, ControlSurfacesAndMovingUnitsFollowTheirInputs) {
  test_plane_c* plane = Plane(
      "geometry_model plane.z3k\nailerons_tail tail_a tail_b tail_c {0 0.5 0} {0 -0.5 0}\nadd_moving_unit flap\n");
  ASSERT_NE(plane, nullptr);
  ASSERT_EQ(plane->GetAilerons(game_object_plane_c::k_ailerons_tail).nodes.size(), 3u);
  for (float input : {-0.5f, 0.5f}) {
    plane->SetPitchInput(input);
    plane->UpdateAilerons();
    for (entity_c* node : plane->GetAilerons(game_object_plane_c::k_ailerons_tail).nodes) {
      // Negative input scales the first vector and positive input the second, each by the input's
      // size: -0.5 gives 0.5 * 0.5 = 0.25 and 0.5 gives -0.5 * 0.5 = -0.25.
      EXPECT_NEAR(node->GetRotation().pitch, -0.5f * input, 1e-6f) << NodeName(node);
      EXPECT_EQ(node->GetRotation().heading, 0.0f);
    }
  }
  // The value runs from 0 at the lower limit to 1 at the upper. The default limits lie evenly
  // around zero, so 0.5 brings the flap to rest without rotation.
  plane->UpdateMovingUnits(0, 0.5f);
  const euler_c& flap = plane->GetMovingUnits()[0].node->GetRotation();
  EXPECT_NEAR(flap.heading, 0.0f, 1e-6f);
  EXPECT_NEAR(flap.pitch, 0.0f, 1e-6f);
  EXPECT_NEAR(flap.bank, 0.0f, 1e-6f);
}

TEST_F(PlaneTest, GunLoopFadesOverItsFadeOutTime) {
  for (float fade : {0.2f, 0.0f}) {
    SCOPED_TRACE(fade);
    // Each round has its own set and so its own script file.
    test_plane_c* plane =
        Plane("geometry_model plane.z3k\nadd_gun_sound snd2=loop.wav snd2_fadeout_time=" + std::to_string(fade) + "\n",
              vector3_c(), 1.0f, fade > 0.0f ? "p1" : "p2");
    ASSERT_NE(plane, nullptr);
    plane->SetFiring(true);
    plane->UpdateSoundLayers(0.0f, 0, 0.0f);
    EXPECT_FLOAT_EQ(plane->GetGunSoundLoopGain(), 1.0f);
    plane->SetFiring(false);
    // The level's frame is 1/60 s, so a fade of 0.2 s takes 12 steps, and after 3 of them the gain
    // is 0.75. The two extra steps check that it stops at zero. A fade time of 0 must silence the
    // loop in the first step without dividing by it.
    for (int n = 1; n <= 14; ++n) {
      plane->UpdateSoundLayers(0.0f, 0, 0.0f);
      const float expected = fade > 0.0f ? std::max(0.0f, 1.0f - n / 12.0f) : 0.0f;
      EXPECT_NEAR(plane->GetGunSoundLoopGain(), expected, 1e-6f) << n;
    }
    plane->Kill();
  }
}

TEST_F(PlaneTest, SelfDestructDamagesOnce) {
  test_plane_c* plane = Plane("geometry_model plane.z3k\nstart_energy 1\n");
  ASSERT_NE(plane, nullptr);
  plane->SelfDestruct(0.0f);
  EXPECT_TRUE(plane->IsSelfDestructed());
  EXPECT_TRUE(plane->IsDestroyed());
  const float loss = plane->GetEnergyLoss();
  // The second call must add nothing, which is why the losses are compared exactly.
  plane->SelfDestruct(0.0f);
  EXPECT_EQ(plane->GetEnergyLoss(), loss);
}

TEST_F(PlaneTest, PoolReserveIsBuiltNotPlaced) {
  // A negative scale asks for a reserve object: its model is built, but it is not put into the
  // octree and the position in the description is not applied.
  test_plane_c* plane = Plane("geometry_model plane.z3k\n", vector3_c(5, 6, 7), -1.0f);
  ASSERT_NE(plane, nullptr);
  EXPECT_NE(plane->GetModel(), nullptr);
  EXPECT_EQ(plane->GetOctreeNode(), nullptr);
  EXPECT_TRUE(VectorNear(plane->GetPosition(), vector3_c(0, 0, 0), 1e-5f));
}

TEST_F(PlaneTest, FindNodeIgnoresCaseAndMatchesByPrefix) {
  test_plane_c* plane = Plane("geometry_model plane.z3k\n");
  ASSERT_NE(plane, nullptr);
  // A prefix may match several parts; the first in the model's order is returned.
  EXPECT_STREQ(NodeName(plane->FindNode("GUN")), "gun01");
  EXPECT_STREQ(NodeName(plane->FindNode("gun02")), "GUN02");
  // An empty name is a prefix of every name, so it has to be refused explicitly or it would return
  // the first part.
  EXPECT_EQ(plane->FindNode(""), nullptr);
  EXPECT_EQ(plane->FindNode("tail_d"), nullptr);
  std::vector<entity_c*> tails;
  EXPECT_EQ(plane->FindNodes("TAIL", tails), 3u);
}

TEST_F(PlaneTest, DeathLeavesTheWreckInTheScene) {
  test_plane_c* plane = Plane("geometry_model plane.z3k\ndestroyed_model wreck.z3k nophysics=1\n", vector3_c(3, 4, 5));
  ASSERT_NE(plane, nullptr);
  plane->Kill();
  EXPECT_EQ(plane->GetModel(), nullptr);
  // Exactly one object is left, so the plane's own model has gone and only the wreck remains, at
  // the plane's last position. From then on it belongs to the scene, and the fixture releases it
  // in TearDown.
  ASSERT_EQ(level.in_scene.size(), 1u);
  EXPECT_STREQ(level.in_scene[0]->GetName().GetData(), "wreck");
  EXPECT_TRUE(VectorNear(level.in_scene[0]->GetPosition(), vector3_c(3, 4, 5), 1e-5f));
}

TEST_F(PlaneTest, PooledAircraftReadsItsScriptAfresh) {
  test_plane_c* plane = Plane("geometry_model plane.z3k\ncollision_segment {0 0 0} {0 0 1}\nhit_snd file=a.wav\n");
  ASSERT_NE(plane, nullptr);
  plane->Kill();
  // The same object is initialised a second time from the same set, as happens when a dead
  // aircraft is used again. Its lists still hold the first reading unless they are emptied, and
  // then the sizes below would be 2.
  object_init_t init;
  init.class_id = k_test_plane;
  init.params_id = MakeClassId("p1");
  init.scale = 1.0f;
  plane->InitFromParams(&init);
  EXPECT_EQ(plane->GetCollisionSegments().size(), 1u);
  EXPECT_EQ(plane->GetPlaneHitSounds().size(), 1u);
}

}  // namespace

namespace {

TEST_F(PlaneTest, HitAndDeathEffectsGoThroughTheLevelsSpawner) {
  // Simple named objects are enough as effects, since only their name and position are checked.
  systems.resources.Add("spark.z3k", new null_object_c(string_c("spark")));
  systems.resources.Add("blast.z3k", new null_object_c(string_c("blast")));
  test_plane_c* plane = Plane(
      "geometry_model plane.z3k\nhit_anim file=spark.z3k\nexplosion_anim file=blast.z3k\nexplosion_snd file=boom.wav\n",
      vector3_c(1, 2, 3));
  ASSERT_NE(plane, nullptr);
  // A reference to the spawner's own list, so it shows each effect as it is added.
  const auto& effects = level.effect_spawner->GetEffects();
  plane->SpawnHitEffects(vector3_c(4, 5, 6));
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_STREQ(effects[0]->GetObject()->GetName().GetData(), "spark");
  EXPECT_TRUE(VectorNear(effects[0]->GetObject()->GetPosition(), vector3_c(4, 5, 6), 1e-5f));
  // A hit effect appears at the point passed in; the explosion takes no point and appears at the
  // plane's position.
  plane->SpawnDeathExplosion();
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_STREQ(effects[1]->GetObject()->GetName().GetData(), "blast");
  EXPECT_TRUE(VectorNear(effects[1]->GetObject()->GetPosition(), vector3_c(1, 2, 3), 1e-5f));
  EXPECT_EQ(systems.sounds.Count("boom.wav Play"), 1u);
}

}  // namespace

/*
 * Follows a user cannon through its life: script errors during set up, placement as the player,
 * destruction, reuse from the pool, target search, speed changes, hit feedback and pausing. Tests
 * write a script, add the cannon to the manager under a set name, and then act on it through
 * damage, events, frames or Kill. A dead cannon becomes available again only by way of
 * manager->Process, and adding the same set name then returns the same object. Several checks
 * therefore compare pointers, and counts taken before and after, rather than fresh values alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/random.h"
#include "units/user_cannon.h"
#include "user_cannon_fixture.h"
#include "world/collision_object.h"
#include "world/event_scheduler.h"
#include "z3k/aggregate.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/linked_ptr.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/scene.h"

namespace {

class UserCannonTest : public user_cannon_test_c {
 protected:
  // Registers the script under a new set name for each call (b0, b1 and so on), so no case can
  // pick up the script of an earlier one. Returns the exception's text, or an empty string when
  // the cannon was added without an error, which then fails the caller's searches.
  std::string SetUpError(const std::string& _script) {
    const std::string set = "b" + std::to_string(errors_++);
    Script(k_cannon, set.c_str(), _script);
    try {
      Add(k_cannon, set.c_str());
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }
  int errors_ = 0;
};

TEST_F(UserCannonTest, SetUpErrorsNameWhatIsMissing) {
  const std::string model = "geometry_model gun.z3k\n";
  const struct {
    std::string script;
    const char* text;
  } cases[] = {
      {"max_move_speed 10\n", "No geometry_model in cannon script!"},
      {model + "camera_null nocam\n", "Cannot find camera!"},
      {model + "gun_layer nolayer\n", "Cannot find gun layer!"},
      {model + "gun_horiz_layer nolayer\n", "Cannot find horiz gun layer!"},
      {model + "gun_vert_layer nolayer\n", "Cannot find vert gun layer!"},
      {model + "shells_out_obj null=noshells shell_model=shell.z3k\n", "Cannot find shells_out_object!"},
      {model + "shells_out_obj null=shells shell_model=noshell.z3k\n", "Cannot find shell_model!"},
      {model + "cannon_control shooting_area_object=nomarker.z3k\n", "Cannot load shooting_area_object)"},
      {model + "wheel_object_vert nowheel\n", "Cannot find wheel_object_vert!"},
      {model + "wheel_object_horiz nowheel\n", "Cannot find wheel_object_horiz!"},
      {model + "naboje_object nobelt 0.5\n", "Cannot find object nobelt!"},
      {model + "cannon_control shoot_anim_2=noanim\n", "Cannot find object noanim!"},
  };
  for (const auto& c : cases) {
    const std::string error = SetUpError(c.script);
    // Two parts are required: the wrapper naming the step and the type code, and the specific
    // cause from the table.
    EXPECT_NE(error.find("Exception during OnInitFromParams() of type 'usrc'"), std::string::npos) << error;
    EXPECT_NE(error.find(c.text), std::string::npos) << c.script << " gave: " << error;
  }
}

TEST_F(UserCannonTest, PlacedCannonIsSetUpAndBecomesThePlayer) {
  user_cannon_c* cannon = Cannon(
      "geometry_model gun.z3k\ncamera_null CAM\ngun_layer layer\nmax_heading_delta 90\n"
      "collision_model hull.z3k\ncollision_model hull2.z3k\nwheel_object_vert wheel\nwheel_object_horiz steer\n"
      "shells_out_obj null=shells shell_model=shell.z3k\n"
      "cannon_control shoot_anim_3=barrels shoot_anim_s_3=0.5 shooting_area_object=marker.z3k\n");
  ASSERT_TRUE(cannon);
  EXPECT_EQ(level.player_object, cannon);
  EXPECT_EQ(cannon->GetModelState(), 1);
  ASSERT_TRUE(cannon->GetModel());
  EXPECT_EQ(cannon->GetModel()->GetPosition(), vector3_c(10, 0, 20));
  ASSERT_TRUE(cannon->GetCameraNull());
  // The script asks for CAM and the object found is called cam, so the lookup ignores case and the
  // object keeps its own name.
  EXPECT_EQ(cannon->GetCameraNull()->GetName().GetData(), std::string("cam"));
  // A bound layer keeps its name; the cannon layer is found by its fixed name.
  ASSERT_TRUE(cannon->GetGunLayer());
  EXPECT_EQ(cannon->GetGunLayer()->GetName().GetData(), std::string("layer"));
  ASSERT_TRUE(cannon->GetCannonLayer());
  // The script gives degrees and the getter radians: 90 becomes pi / 2.
  EXPECT_NEAR(cannon->GetMaxHeadingDelta(), 1.5707964f, 1e-6f);
  // The first collision model holds.
  EXPECT_EQ(cannon->GetCollisionModelName().GetData(), std::string("hull.z3k"));
  ASSERT_TRUE(cannon->GetCollisionObject());
  EXPECT_TRUE(cannon->GetCollisionObject()->GetContext());
  EXPECT_TRUE(cannon->GetOctreeNode());
  EXPECT_EQ(cannon->GetRollingWheels().size(), 1u);
  EXPECT_EQ(cannon->GetSteeringWheels().size(), 1u);
  // One casing model alone, one suffixed shoot animation alone, no area damage unless asked.
  EXPECT_EQ(cannon->GetCasingModelNames().size(), 1u);
  ASSERT_EQ(cannon->GetShootAnims().size(), 1u);
  EXPECT_EQ(cannon->GetShootAnims()[0].start, 0.5f);
  EXPECT_EQ(cannon->GetShootAnims()[0].end, 0.0f);
  // The clock stays at 0 until a shot sets it to the start value, here 0.5.
  EXPECT_EQ(cannon->GetShootAnims()[0].current, 0.0f);
  EXPECT_EQ(cannon->GetDamageRadius(), 0.0f);
  EXPECT_EQ(cannon->GetDamage(), 0.0f);
  // The marker starts ahead of the cannon.
  EXPECT_EQ(cannon->GetMarkerPosition(), vector3_c(10, 0, 120));
  EXPECT_EQ(level.scheduler->GetQueuedCount(), 1u);
}

TEST_F(UserCannonTest, ReserveAndReuse) {
  user_cannon_c* placed = Cannon("geometry_model gun.z3k\nmax_move_speed 55\n");
  ASSERT_TRUE(placed);
  // An inactive copy: set up, but neither placed nor the player nor refreshed.
  user_cannon_c* reserve = Cannon("geometry_model gun.z3k\n", 0.0f, "c2");
  ASSERT_TRUE(reserve);
  EXPECT_EQ(level.player_object, placed);
  EXPECT_TRUE(reserve->GetModel());
  EXPECT_EQ(reserve->GetPosition(), vector3_c());
  EXPECT_EQ(level.scheduler->GetQueuedCount(), 1u);
  // Reused from the pool: model and values kept, the script not read again.
  null_object_c* model = placed->GetModel();
  placed->Kill();
  // Lets the manager handle the kill without any time passing; the Add below then finds the cannon
  // in the pool.
  manager->Process(0.0f);
  user_cannon_c* again = Object<user_cannon_c>(Add(k_cannon, "c1", vector3_c(1, 2, 3)));
  ASSERT_EQ(again, placed);
  EXPECT_EQ(again->GetModel(), model);
  EXPECT_EQ(again->GetMaxMoveSpeed(), 55.0f);
  EXPECT_EQ(again->GetPosition(), vector3_c(1, 2, 3));
}

TEST_F(UserCannonTest, DamageSwitchesToTheDestroyedModelAndLeavesCollision) {
  user_cannon_c* cannon = Cannon(
      "geometry_model gun.z3k\ndestroyed_model wreck.z3k\n"
      "collision_model hull.z3k\n");
  ASSERT_TRUE(cannon);
  // With no start_energy in the script, a hit of 0.5 is survived and one of 5 destroys the cannon.
  // State 1 is the intact model, state 2 the wreck.
  cannon->ApplyDamage(vector3_c(), 0.5f, nullptr, hit_desc_t());
  EXPECT_EQ(cannon->GetModelState(), 1);
  EXPECT_TRUE(cannon->GetCollisionObject());
  cannon->ApplyDamage(vector3_c(), 5.0f, nullptr, hit_desc_t());
  EXPECT_EQ(cannon->GetModelState(), 2);
  EXPECT_EQ(cannon->GetModel()->GetName().GetData(), std::string("wreck"));
  EXPECT_EQ(cannon->GetCollisionObject(), nullptr);
  EXPECT_EQ(cannon->GetOctreeNode(), nullptr);
  // The timer event that refreshes the targets must go too, or it would still fire for a wreck.
  EXPECT_EQ(level.scheduler->GetQueuedCount(), 0u);
}

TEST_F(UserCannonTest, ADestroyedCannonTakenFromThePoolIsWholeAndArmedAgain) {
  user_cannon_c* cannon = Cannon(
      "geometry_model gun.z3k\ndestroyed_model wreck.z3k\ngun_layer layer\nweapon_slot 0 muzzle\nadd_weapon cwpn w1\n"
      "add_gun_sound snd2=loop.wav\nadd_sound_layer file=hum.wav\n");
  ASSERT_TRUE(cannon);
  const size_t layers = cannon->GetSoundLayerCount();
  cannon->ApplyDamage(vector3_c(), 5.0f, nullptr, hit_desc_t());
  ASSERT_EQ(cannon->GetModelState(), 2);
  EXPECT_EQ(cannon->GetWeapon(), nullptr);
  EXPECT_EQ(cannon->GetGunSound(1), nullptr);
  manager->Process(0.0f);
  // Two further lives are run because one reuse could hide a leftover: the second also starts from
  // a cannon that was itself rebuilt. Each round ends with a deadly hit and a manager pass, which
  // puts the cannon back in the pool for the next one.
  for (int life = 2; life <= 3; ++life) {
    SCOPED_TRACE(life);
    user_cannon_c* again = Object<user_cannon_c>(Add(k_cannon, "c1", vector3_c(1, 2, 3)));
    ASSERT_EQ(again, cannon);
    EXPECT_EQ(again->GetModelState(), 1);
    ASSERT_TRUE(again->GetModel());
    EXPECT_EQ(again->GetModel()->GetName().GetData(), std::string("gun"));
    // The layer is the new model's, the weapon and the gun sound new ones, the script's lists as long as before.
    ASSERT_TRUE(again->GetGunLayer());
    // A layer pointer left over from the model of the previous life would pass the null check
    // above but fail here.
    EXPECT_EQ(again->GetGunLayer()->GetAggregate(), again->GetModel());
    EXPECT_TRUE(again->GetWeapon());
    EXPECT_TRUE(again->GetGunSound(1));
    EXPECT_EQ(again->GetSoundLayerCount(), layers);
    again->ApplyDamage(vector3_c(), 5.0f, nullptr, hit_desc_t());
    EXPECT_EQ(again->GetModel()->GetName().GetData(), std::string("wreck"));
    manager->Process(0.0f);
  }
}

TEST_F(UserCannonTest, TargetsAreLiveEnemiesNearby) {
  user_cannon_c* cannon = Cannon("geometry_model gun.z3k\n");
  ASSERT_TRUE(cannon);
  cannon->SetSide(1);
  std::vector<test_carrier_c*> others;
  for (int i = 0; i < 3; ++i) {
    test_carrier_c* other = AddCarrier();
    other->SetPosition(vector3_c(float(i * 100), 0, 0));
    other->SetSide(i == 2 ? 1 : -1);
    // The box has to be set before the insertion, since the world box handed to the octree is
    // derived from it. The third carrier shares the cannon's side and must be left out.
    other->SetBoundingBox(bounding_box_c(vector3_c(-1, -1, -1), vector3_c(1, 1, 1)));
    manager->GetOctree()->Insert(other, other->GetWorldBoundingBox());
    others.push_back(other);
  }
  event_t event;
  event.code = event_scheduler_c::k_code_timer;
  // The timer event is delivered by hand, so the search runs at once and without stepping any
  // frames.
  cannon->OnEvent(event);
  EXPECT_EQ(cannon->GetTargets(), (std::vector<game_object_c*>{others[0], others[1]}));
  others[0]->TakeDamage(nullptr, 100.0f);
  others[0]->TakeDamage(nullptr, 100.0f);
  cannon->OnEvent(event);
  EXPECT_EQ(cannon->GetTargets(), (std::vector<game_object_c*>{others[1]}));
  // Other values are not refreshes.
  event.value = 1.0f;
  cannon->OnEvent(event);
  EXPECT_EQ(cannon->GetTargets().size(), 1u);
}

TEST_F(UserCannonTest, SpeedFollowsItsTargetAndSnaps) {
  user_cannon_c* cannon = Cannon("geometry_model gun.z3k\n");
  ASSERT_TRUE(cannon);
  cannon->SetMovementSpeed(20.0f);
  int snapped = 0;
  for (int k = 1; k <= 400 && !snapped; ++k) {
    FrameAt(k);
    if (cannon->GetMoveSpeed() == 20.0f) snapped = k;
  }
  // A step of (target - speed) * dt, as in the first frame of the hover test, leaves a gap of 20 *
  // (59/60)^n. That is 0.200004 after 274 frames and 0.1967 after 275, so the speed snaps to its
  // target once the gap is below about 0.2.
  EXPECT_EQ(snapped, 275);
  // A negative speed stops the cannon at once: both the target and the current speed become 0,
  // with no easing down.
  cannon->SetMovementSpeed(-1.0f);
  EXPECT_EQ(cannon->GetMoveSpeed(), 0.0f);
  EXPECT_EQ(cannon->GetTargetMoveSpeed(), 0.0f);
}

}  // namespace

namespace {

TEST_F(UserCannonTest, AboutHalfTheHitsPlayTheHitSoundAndEachShowsTheHitEffect) {
  user_cannon_c* cannon =
      Cannon("geometry_model gun.z3k\nhit_snd file=hit.wav\nstart_energy 1000000\ncollision_anim file=boom.z3k\n");
  ASSERT_TRUE(cannon);
  // Lifts the limit on sounds so that only the random draw decides how many of the thousand hits
  // are heard. The hits carry no damage, so the cannon outlasts them all.
  level.effect_spawner->SetMaxSounds(100000);
  const size_t effects = level.effect_spawner->GetEffects().size();
  for (int i = 0; i < 1000; ++i) cannon->ApplyDamage(vector3_c(10, 0, 20), 0.0f, nullptr, hit_desc_t());
  const size_t played = Sounds("hit.wav Play");
  // RandomInt (0, 10) > 5 draws 45 %.
  EXPECT_GT(played, 400u);
  EXPECT_LT(played, 500u);
  EXPECT_EQ(level.effect_spawner->GetEffects().size(), effects + 1000u);
}

TEST_F(UserCannonTest, PauseSilencesEveryGunSound) {
  user_cannon_c* cannon = Cannon(
      "geometry_model gun.z3k\nadd_gun_sound snd1=a.wav snd2=b.wav snd3=c.wav snd4=d.wav snd5=e.wav\n"
      "add_sound_layer file=engine.wav\n");
  ASSERT_TRUE(cannon);
  const char* const names[] = {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"};
  // Gain 0 may already have been set during set up, so the checks compare against these counts.
  // Pause(false) must add no such call, and Pause(true) exactly one for each of the five sounds.
  size_t zeros[5];
  for (int i = 0; i < 5; ++i) zeros[i] = Sounds(std::string(names[i]) + " SetGain 0");
  cannon->Pause(false);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Sounds(std::string(names[i]) + " SetGain 0"), zeros[i]) << names[i];
  cannon->Pause(true);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Sounds(std::string(names[i]) + " SetGain 0"), zeros[i] + 1) << names[i];
}

}  // namespace

/*
 * These tests drive a player's aircraft frame by frame through its fire buttons and check gun
 * heat, laser sound, the charged secondary weapon, aim assist and the target list. Most tests
 * place a plane from a short script, set button values through Action and advance time with Frame,
 * then read results from the plane, its weapons and the recorded sounds. A running frame number
 * keeps time moving forward across the phases of a test, so the order of the phases matters. The
 * last test runs the level's scheduler by hand instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plane_user_fixture.h"

namespace {

// The slot line stands before the weapons that use it. The laser comes first and becomes the
// primary weapon, the launcher second and becomes the secondary.
const std::string k_armed = "geometry_model plane.z3k\nweapon_slot 0 gun\nadd_weapon lsrg lg\nadd_weapon rlau rl\n";

class PlayerWeaponsTest : public player_test_c {
 protected:
  void SetUp() override {
    player_test_c::SetUp();
    WeaponScripts();
  }
  // Times start at 0.1 rather than zero and depend on the frame number alone, so no rounding error
  // builds up over hundreds of frames.
  float Time(int _frame) const { return 0.1f + float(_frame) * k_frame; }
};

TEST_F(PlayerWeaponsTest, OverheatedGunLocksWarnsOncePerPressAndCoolsBelowSixTenths) {
  game_object_plane_user_c* plane = User(k_armed + "overheating\nadd_gun_sound lock_snd=lock.wav\n");
  ASSERT_NE(plane, nullptr);
  weapon_c* laser = plane->GetPrimaryWeapon();
  ASSERT_NE(laser, nullptr);
  int frame = 0;
  // Holds the button at one value and counts the frames in which the last shot time changes. The
  // shared frame number moves on, so each call continues where the last one stopped: 8.4 s is 504
  // frames.
  auto shots_while = [&](float _fire, float _seconds) {
    Action("fire").value = _fire;
    int shots = 0;
    for (const int end = frame + int(std::lround(_seconds * 60.0f)); frame < end; ++frame) {
      const float before = laser->GetLastShotTime();
      Frame(Time(frame));
      if (laser->GetLastShotTime() != before) ++shots;
    }
    return shots;
  };
  // Counts plays since the start of the test, so the expected values below are running totals.
  auto warnings = [&] { return systems.sounds.Count("lock.wav Play"); };

  // Cold to 0.85 takes 8.5 s of fire, with shots and no lock.
  EXPECT_GT(shots_while(1.0f, 8.4f), 50);
  EXPECT_EQ(warnings(), 0u);
  EXPECT_NEAR(plane->GetHeat(), 0.84f, 0.01f);
  // Each frame above 0.85 locks with a chance of one in five: within 2 s it has.
  Action("fire").value = 1.0f;
  // Heat rises by 0.1 a second, so the step from 0.84 to 0.85 takes 0.1 s, or 6 frames. The other
  // 120 frames are the two seconds of one-in-five chances; missing them all has a probability of
  // about 0.8 to the power of 120.
  int locked_at = -1;
  for (const int end = frame + 120 + 6; frame < end && locked_at < 0; ++frame) {
    Frame(Time(frame));
    if (warnings() == 1u) locked_at = frame;
  }
  ASSERT_GE(locked_at, 0);
  EXPECT_GT(plane->GetHeat(), 0.85f);
  // Holding the button after the lock gives neither shots nor a second warning: the warning
  // belongs to the press, not to the frame.
  EXPECT_EQ(shots_while(1.0f, 1.0f), 0);
  EXPECT_EQ(warnings(), 1u);
  // Released for 0.5 s the gun is still above 0.6: a new press stays locked and warns once more.
  EXPECT_EQ(shots_while(0.0f, 0.5f), 0);
  EXPECT_GT(plane->GetHeat(), 0.6f);
  EXPECT_EQ(shots_while(1.0f, 0.5f), 0);
  EXPECT_EQ(warnings(), 2u);
  // With two more seconds of release the heat drops under 0.6, and the next press fires without
  // another warning.
  EXPECT_EQ(shots_while(0.0f, 2.0f), 0);
  EXPECT_LT(plane->GetHeat(), 0.6f);
  EXPECT_GT(shots_while(1.0f, 0.5f), 0);
  EXPECT_EQ(warnings(), 2u);
}

TEST_F(PlayerWeaponsTest, LaserSoundFadesOverTheFadeTimeThenStops) {
  game_object_plane_user_c* plane = User(k_armed +
                                         "add_sound_layer file=l.wav param_type=left_laser_gun\n"
                                         "add_sound_layer file=r.wav param_type=right_laser_gun\n");
  ASSERT_NE(plane, nullptr);
  Action("fire").value = 1.0f;
  int frame = 0;
  while (plane->GetLaserLevel(0) + plane->GetLaserLevel(1) == 0.0f && frame < 60) Frame(Time(frame++));
  // Either slot may fire first, so the test follows the one whose level has risen.
  const int slot = plane->GetLaserLevel(0) > 0.0f ? 0 : 1;
  // The layers of each slot: left for the first, right for the second.
  sound_emitter_c* layer = plane->GetSoundLayers()[size_t(slot)];
  const std::string stop = slot == 0 ? "l.wav Stop" : "r.wav Stop";
  // The level is set by the shot and has already lost one frame time when Frame returns. The
  // comparison is exact.
  ASSERT_EQ(plane->GetLaserLevel(slot), game_object_plane_user_c::k_laser_firing - k_frame);
  EXPECT_EQ(layer->gain_offset, 0.0f);
  Action("fire").value = 0.0f;
  Frame(Time(frame++));
  // On release the level drops at once to the fade time of 0.25 s, and the same frame takes its
  // first step off it.
  EXPECT_NEAR(plane->GetLaserLevel(slot), 0.25f - k_frame, 1e-6f);
  // The fade lasts 15 frames, since 0.25 s holds 15 frames of 1/60 s. The gain follows the level
  // from before the frame's own step, so the first pass expects -100/15, about -6.67.
  for (int n = 1; n <= 13; ++n) {
    Frame(Time(frame++));
    EXPECT_NEAR(layer->gain_offset, -100.0f * float(n) / 15.0f, 1e-3f) << n;
  }
  EXPECT_EQ(systems.sounds.Count(stop), 0u);
  // The release frame and the 13 passes make 14 frames; these two make 16, one more than the fade
  // needs, which leaves room for rounding.
  Frame(Time(frame++));
  Frame(Time(frame++));
  EXPECT_EQ(plane->GetLaserLevel(slot), 0.0f);
  EXPECT_EQ(systems.sounds.Count(stop), 1u);
  // A laser shot through a mission command starts the level too; slots beyond the two layers are ignored.
  const vector3_c ahead(0, 0, 1);
  bool fired = false;
  // A command may not fire on a given frame, so it is tried up to 20 times, with a frame between
  // the tries.
  for (int tries = 0; tries < 20 && !fired; ++tries) {
    Frame(Time(frame++));
    ASSERT_EQ(plane->GetLaserLevel(0) + plane->GetLaserLevel(1), 0.0f);
    fired = plane->FireWeapon(Time(frame), nullptr, &ahead, MakeClassId("lsrg"), MakeClassId("lg"));
  }
  ASSERT_TRUE(fired);
  // No frame has run since the shot, so the level is still the full value here, unlike in the
  // check after the first shot.
  EXPECT_EQ(plane->GetLaserLevel(0) + plane->GetLaserLevel(1), game_object_plane_user_c::k_laser_firing);
  plane->OnAircraftWeaponFired(plane->GetPrimaryWeapon(), 2, true);
  EXPECT_EQ(plane->GetLaserLevel(0) + plane->GetLaserLevel(1), game_object_plane_user_c::k_laser_firing);
}

TEST_F(PlayerWeaponsTest, SecondaryChargesWhileHeldAndFiresOnRelease) {
  game_object_plane_user_c* plane = User(k_armed);
  ASSERT_NE(plane, nullptr);
  weapon_c* launcher = plane->GetSecondaryWeapon();
  ASSERT_NE(launcher, nullptr);
  EXPECT_EQ(launcher->GetClassId(), MakeClassId("rlau"));
  int frame = 0;
  // Below exactly 1.0 the button is not pressed: nothing charges, nothing fires.
  Action("fire_secondary").value = 0.99f;
  for (int n = 0; n < 30; ++n) Frame(Time(frame++));
  EXPECT_NE(launcher->GetState(), weapon_c::k_charging);
  EXPECT_TRUE(manager->GetRockets().empty());
  Action("fire_secondary").value = 1.0f;
  for (int n = 0; n < 30; ++n) Frame(Time(frame++));
  EXPECT_EQ(launcher->GetState(), weapon_c::k_charging);
  EXPECT_TRUE(manager->GetRockets().empty());
  Action("fire_secondary").value = 0.0f;
  Frame(Time(frame++));
  ASSERT_FALSE(manager->GetRockets().empty());
  EXPECT_EQ(launcher->GetState(), weapon_c::k_reloading);
  // The rocket is shown in the secondary camera unless another is.
  EXPECT_EQ(level.secondary_target, manager->GetRockets().back());
  EXPECT_FALSE(level.secondary_forced);
}

TEST_F(PlayerWeaponsTest, AimAssistLeadsEnemiesNearTheAimLineByDistance) {
  game_object_plane_user_c* plane = User(k_armed + "auto_targeting angle=10\n");
  ASSERT_NE(plane, nullptr);
  weapon_c* laser = plane->GetPrimaryWeapon();
  // Probes are placed around the muzzle, not the plane's centre, so that their angles and
  // distances are those seen from the gun.
  const vector3_c muzzle = laser->GetActiveSlot().GetNode()->GetMatrix().GetTranslation();
  const vector3_c aim = muzzle + vector3_c(0, 0, 100);
  const float speed = laser->GetProjectileSpeed();
  ASSERT_EQ(speed, 700.0f);
  struct case_t {
    const char* class_name;
    // The first three rows lie inside the 10 degree angle and differ only in distance. The last is
    // as near as the first but at 15 degrees, so it gets no share.
    float degrees, distance, share;
  } const cases[] = {{"aipl", 5, 250, 1.0f}, {"aipl", 5, 500, 0.5f}, {"aipl", 5, 800, 0.0f}, {"robo", 15, 250, 0.0f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::string(c.class_name) + " at " + std::to_string(c.distance));
    const float a = c.degrees * 0.017453292f;
    game_object_c* probe = Probe(c.class_name, muzzle + vector3_c(std::sin(a), 0, std::cos(a)) * c.distance);
    probe->SetVelocity(vector3_c(10, 0, 0));
    plane->UpdateTargetList();
    // The lead is the flight time of the projectile: 250 / 700 is about 0.36 s, in which a target
    // moving at 10 drifts about 3.6 along x.
    const vector3_c predicted = probe->PredictPosition(c.distance / speed);
    // The target's jitter of up to 1 in each coordinate moves the share by up to 0.0025 x 1.8.
    EXPECT_TRUE(VectorNear(plane->AimAssist(laser, aim), aim + (predicted - aim) * c.share, 2.5f));
    // The probe is removed so that it cannot be chosen as the target of the next row.
    probe->Kill();
  }
  // Without auto-targeting there is no aim point.
  game_object_plane_user_c* plain = User(k_armed, "u2");
  EXPECT_TRUE(VectorNear(plain->AimAssist(plain->GetPrimaryWeapon(), aim), vector3_c(0, 0, 0), 0.0f));
}

TEST_F(PlayerWeaponsTest, TargetListOffersEverythingInRangeThenDropsItselfAndTheDestroyed) {
  Script(MakeClassId("rwpn"), "w", "charging_stage 0.2 lz\n");
  game_object_plane_user_c* plane =
      User("geometry_model plane.z3k\nweapon_slot 0 gun\nadd_weapon lsrg lg\nadd_weapon rwpn w\n", "u1",
           vector3_c(100, 0, 0));
  ASSERT_NE(plane, nullptr);
  auto* recorder = dynamic_cast<recording_weapon_c*>(plane->GetSecondaryWeapon());
  ASSERT_NE(recorder, nullptr);
  // Seen from the plane at x = 100, this probe and the wreck are 740 away and the far one is 870
  // away, so the range limit lies between the two distances.
  game_object_c* near = Probe("aipl", vector3_c(840, 0, 0));
  game_object_c* far = Probe("aipl", vector3_c(100, 0, 870));
  target_probe_c* wreck = Probe("aipl", vector3_c(100, 740, 0));
  wreck->Wreck();
  Frame(0.5f);
  plane->UpdateTargetList();
  auto has = [](const std::vector<game_object_c*>& _list, const game_object_c* _object) {
    return std::find(_list.begin(), _list.end(), _object) != _list.end();
  };
  EXPECT_TRUE(has(recorder->offered, near));
  EXPECT_TRUE(has(recorder->offered, plane));
  EXPECT_TRUE(has(recorder->offered, wreck));
  EXPECT_FALSE(has(recorder->offered, far));
  EXPECT_EQ(recorder->offered_at, 0.5f);
  std::vector<game_object_c*> targets;
  plane->GetTargets(targets);
  // The weapon was offered the plane itself and the wreck as well; only the live probe is left in
  // the final list.
  EXPECT_EQ(targets, std::vector<game_object_c*>{near});
  // Held by id and serial number: a target that died reads as gone.
  near->Kill();
  plane->GetTargets(targets);
  EXPECT_TRUE(targets.empty());
}

TEST_F(PlayerWeaponsTest, TargetListIsFirstRefreshedOneToThreeSecondsAfterPlacementThenEveryTenthsOfASecond) {
  Script(MakeClassId("rwpn"), "w", "charging_stage 0.2 lz\n");
  game_object_plane_user_c* plane =
      User("geometry_model plane.z3k\nweapon_slot 0 gun\nadd_weapon lsrg lg\nadd_weapon rwpn w\n");
  ASSERT_NE(plane, nullptr);
  auto* recorder = dynamic_cast<recording_weapon_c*>(plane->GetSecondaryWeapon());
  ASSERT_NE(recorder, nullptr);
  std::vector<float> refreshes;
  // Six seconds in steps of 0.01 s, with only the scheduler running, so each refresh seen here
  // comes from a scheduled event.
  for (int step = 1; step <= 600; ++step) {
    const float t = float(step) * 0.01f;
    level.level_time = t;
    const int before = recorder->offers;
    level.scheduler->Run(t);
    if (recorder->offers != before) refreshes.push_back(t);
  }
  // Even the slowest case gives ten: the first at 3.01 s and nine gaps of 0.31 s end at 5.8 s,
  // inside the six seconds.
  ASSERT_GE(refreshes.size(), 10u);
  EXPECT_GE(refreshes[0], 1.0f);
  EXPECT_LE(refreshes[0], 3.01f);
  for (size_t i = 1; i < refreshes.size(); ++i) {
    // The limits are 0.1 and 0.3 s, widened by one step because a refresh is only noticed on a
    // multiple of 0.01 s.
    EXPECT_GE(refreshes[i] - refreshes[i - 1], 0.09f) << i;
    EXPECT_LE(refreshes[i] - refreshes[i - 1], 0.31f) << i;
  }
}

}  // namespace

/*
 * Guns are built from script text, fired at simulated frame times and judged by the projectiles
 * they hand over. AddGun writes the script, creates the gun, installs it on a new carrier and
 * makes it ready; the tests then call Fire or Charge and collect results through
 * TakeLastProjectiles. Where the test does not run Frame, it calls Process itself, so the gun's
 * clock is just the time passed in. The burst test also depends on the order of random draws,
 * which it replays from the same seed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/random.h"
#include "crt/crt_rand.h"
#include "projectile_fixture.h"
#include "units/laser_gun.h"
#include "units/plasma_gun.h"
#include "units/proton_gun.h"

namespace {

constexpr class_id_t k_bullet = MakeClassId("bull");

class GunTest : public projectile_test_c {
 protected:
  // The base set-up comes first because it registers shot.z3k, which both scripts name. The two
  // speeds differ so that a test can tell from a bullet's speed which set it came from.
  void SetUp() override {
    projectile_test_c::SetUp();
    Script(k_bullet, "lz1", "geometry_model shot.z3k\nspeed 700\n");
    Script(k_bullet, "lz2", "geometry_model shot.z3k\nspeed 800\n");
  }
  // A gun of the class and script, installed on a new carrier into the one slot, ready to fire.
  template <class T>
  T* AddGun(class_id_t _class, const std::string& _script, const char* _set = "g1") {
    // The script has to be in place before Add creates a gun from that set. If the object is not a
    // T, the method returns null and leaves carrier as it was.
    Script(_class, _set, _script);
    T* gun = Object<T>(Add(_class, _set));
    if (!gun) return nullptr;
    carrier = AddCarrier();
    gun->Install(carrier, {weapon_slot_c(0, &slot_node)});
    gun->SetState(weapon_c::k_ready);
    return gun;
  }
  // Bullets come out through the first pointer and rockets through the second. When nothing was
  // fired the pointer stays null and so does the result, which lets callers poll with it.
  bullet_c* LastBullet(weapon_c* _gun) {
    game_object_c* bullet = nullptr;
    _gun->TakeLastProjectiles(&bullet, nullptr);
    return dynamic_cast<bullet_c*>(bullet);
  }
  test_carrier_c* carrier = nullptr;
};

// Fired every frame, a burst laser shoots bursts of the drawn sizes, each bullet at least the drawn delay after the
// one before, and reloads between bursts.
TEST_F(GunTest, LaserBursts) {
  // Bullets from the pool construct nothing, so the gun's draws are the only ones after the carrier's.
  manager->ReserveObjects(k_bullet, MakeClassId("lz1"), 20);
  // Seeded after the pool is filled and before the gun is made, so the replay below can start from
  // the same point in the sequence.
  crt_srand(1);
  auto* laser = AddGun<laser_gun_c>(MakeClassId("lsrg"),
                                    "charging_stage 0.5 lz1\nnum_burst_shoots min=3 max=5\n"
                                    "shoot_delay_in_burst min=0.1 max=0.2\n");
  ASSERT_NE(laser, nullptr);
  std::vector<float> shots;
  for (int k = 1; k <= 600; ++k) {
    Frame(Time(k));
    if (laser->Fire(Time(k))) shots.push_back(Time(k));
  }
  // The same draws in the laser's order: a size when read, a delay per bullet, a size after each burst.
  crt_srand(1);
  int size = RandomInt(3, 5);
  for (int i = 0; i < 3; ++i) RandomRange(-1.0f, 1.0f);  // the carrier's
  size_t shot = 0;
  int bursts = 0;
  // Only whole bursts are checked; bullets of a burst cut off by the end of the 600 frames are
  // left out.
  while (shot + size_t(size) <= shots.size()) {
    for (int i = 0; i < size; ++i, ++shot) {
      // The delay is drawn for the last bullet of a burst too, though nothing is compared with it.
      // Skipping that draw would put the later sizes and delays out of step.
      const float delay = RandomRange(0.1f, 0.2f);
      if (i + 1 < size) {
        const float gap = shots[shot + 1] - shots[shot];
        EXPECT_GE(gap, delay) << shot;
        // Shots can only fall on frames, so a gap may exceed its delay; 0.07 s allows about four
        // frames of 1/60 s.
        EXPECT_LT(gap, delay + 0.07f) << shot;
      } else if (shot + 1 < shots.size()) {
        EXPECT_GE(shots[shot + 1] - shots[shot], 0.5f) << "reload after burst " << bursts;
      }
    }
    size = RandomInt(3, 5);
    ++bursts;
  }
  EXPECT_GE(bursts, 5);
  EXPECT_GE(shot + 5, shots.size());
}

TEST_F(GunTest, LaserWithoutBurstsReloadsAfterEveryBulletAlongTheAimLine) {
  auto* laser = AddGun<laser_gun_c>(MakeClassId("lsrg"), "charging_stage 0.25 lz1 lz2\n");
  ASSERT_NE(laser, nullptr);
  // The speed came from the first name, so the first shot takes the second.
  EXPECT_EQ(laser->GetProjectileSpeed(), 700.0f);
  slot_node.SetPosition(vector3_c(1, 2, 3));
  slot_node.UpdateTransform();
  laser->SetAimPoint(vector3_c(31, -8, 43));
  std::vector<float> speeds, shots;
  for (int k = 1; k <= 60; ++k) {
    laser->Process(Time(k));
    if (!laser->Fire(Time(k))) continue;
    shots.push_back(Time(k));
    bullet_c* bullet = LastBullet(laser);
    ASSERT_NE(bullet, nullptr);
    speeds.push_back(bullet->GetLaunchSpeed());
    // The line runs from the slot to the aim point: (31, -8, 43) - (1, 2, 3) = (30, -10, 40).
    const vector3_c expected = vector3_c(30, -10, 40).Normalized();
    EXPECT_FLOAT_EQ(bullet->GetFlightDirection().x, expected.x);
    EXPECT_FLOAT_EQ(bullet->GetFlightDirection().y, expected.y);
    EXPECT_FLOAT_EQ(bullet->GetFlightDirection().z, expected.z);
    EXPECT_EQ(bullet->GetOwner(), carrier);
  }
  // A reload of 0.25 s is 15 frames, so shots at frames 1, 16, 31 and 46 fit into the 60 and a
  // fifth would need frame 61.
  ASSERT_EQ(shots.size(), 4u);
  for (size_t i = 1; i < shots.size(); ++i) EXPECT_GE(shots[i] - shots[i - 1], 0.25f);
  EXPECT_EQ(speeds, (std::vector<float>{800.0f, 700.0f, 800.0f, 700.0f}));
}

TEST_F(GunTest, ChargedLaserFiresItself) {
  auto* laser = AddGun<laser_gun_c>(MakeClassId("lsrg"), "charging_stage 0.2 lz1\ncharging_stage 0.3 lz2\n");
  ASSERT_NE(laser, nullptr);
  int fired_at = 0;
  // One second is enough for both stages, 0.2 + 0.3 = 0.5 s. Frames count from 1, so zero can
  // stand for not fired yet.
  for (int k = 1; k <= 60 && !fired_at; ++k) {
    laser->Process(Time(k));
    laser->Charge(Time(k));
    if (LastBullet(laser)) fired_at = k;
  }
  EXPECT_GT(fired_at, 0);
  EXPECT_EQ(laser->GetState(), weapon_c::k_reloading);
}

TEST_F(GunTest, PlasmaGunFiresPlainBullets) {
  // The set now holds 650 as a parameter while its script still says 700, so the speed expected
  // below shows which of the two the plasma gun reads.
  GetParamRegistry().GetParams(k_bullet, MakeClassId("lz1"))->AddFloat(MakeClassId("speed"), 650.0f);
  auto* plasma = AddGun<plasma_gun_c>(MakeClassId("plgu"), "charging_stage 0.2 lz1\n");
  ASSERT_NE(plasma, nullptr);
  EXPECT_EQ(plasma->GetBulletClassId(), k_bullet);
  EXPECT_EQ(plasma->GetProjectileSpeed(), 650.0f);
  ASSERT_TRUE(plasma->Fire(Time(1)));
  bullet_c* bullet = LastBullet(plasma);
  ASSERT_NE(bullet, nullptr);
  EXPECT_EQ(bullet->GetClassId(), k_bullet);
  EXPECT_EQ(bullet->GetDamageMultiplier(), 1.0f);
  EXPECT_EQ(plasma->GetState(), weapon_c::k_reloading);
}

TEST_F(GunTest, ProtonRocketLivesItsLifetime) {
  param_set_c* params = GetParamRegistry().GetParams(MakeClassId("prbu"), MakeClassId("pr1"));
  Script(MakeClassId("prbu"), "pr1", "traditional 1\n");
  params->AddFloat(MakeClassId("powr"), 5.0f);
  params->AddString(MakeClassId("geom"), "shot.z3k");
  params->AddVector(MakeClassId("scal"), vector3_c(1, 1, 1));
  auto* proton = AddGun<proton_gun_c>(MakeClassId("prgu"),
                                      "charging_stage 0.2 pr1\nprojectile_characteristics 40 2 30 10 0.15 5 4\n");
  ASSERT_NE(proton, nullptr);
  EXPECT_EQ(proton->GetProjectileSpeed(), 40.0f);
  // No Frame runs here, so the level's clock is set by hand to the moment of firing.
  level.level_time = Time(0);
  ASSERT_TRUE(proton->Fire(Time(0)));
  game_object_c* shot = nullptr;
  proton->TakeLastProjectiles(nullptr, &shot);
  auto* rocket = dynamic_cast<rocket_c*>(shot);
  ASSERT_NE(rocket, nullptr);
  EXPECT_EQ(rocket->GetEndOfLife(), Time(0) + 15.0f);
  EXPECT_EQ(rocket->GetTarget(), nullptr);
  int died = 0;
  // Steps of 0.1 s from 10 s reach the end of life, 25 s, at step 150, and the rocket must die on
  // that very step. The 200 steps leave room to notice a late death.
  for (int k = 1; k <= 20 * 10 && !died; ++k) {
    rocket->Process(10.0f + float(k) * 0.1f);
    if (rocket->IsDead()) died = k;
  }
  EXPECT_EQ(died, 150);
}

}  // namespace

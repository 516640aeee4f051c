#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/random.h"
#include "core/vector_functions.h"
#include "steering/fractal_noise.h"
#include "units/weapon.h"
#include "user_cannon_fixture.h"
#include "world/event_scheduler.h"
#include "support.h"

namespace user_cannon_frame_test {

using test_support::k_pi;
constexpr float k_deg = k_pi / 180.0f;

const std::string k_gun = "geometry_model gun.z3k\n";
const std::string k_armed = k_gun + "weapon_slot 0 muzzle\nadd_weapon cwpn w1\n";

class CannonFrameTest : public user_cannon_test_c {
 protected:
  cannon_weapon_c* WeaponOf(user_cannon_c* _cannon) { return dynamic_cast<cannon_weapon_c*>(_cannon->GetWeapon()); }
};

TEST_F(CannonFrameTest, AbsoluteAimSettlesAtHalfTheRangeAndSlowsWhenZoomed) {
  user_cannon_c* cannon = Cannon(k_gun + "gun_layer layer\nmax_heading_delta 90\n");
  ASSERT_TRUE(cannon);
  Action("left").value = 1.0f;
  FrameAt(1);
  // aim_h moves by 1.25 × 3 × dt unzoomed; the heading is aim_h × range / 2.
  EXPECT_NEAR(cannon->GetAim().heading, 1.25f * 3.0f / 60.0f * 45.0f * k_deg, 1e-6f);
  for (int k = 2; k <= 600; ++k) FrameAt(k);
  EXPECT_NEAR(cannon->GetAim().heading, 45.0f * k_deg, 1e-5f);
  EXPECT_NEAR(cannon->GetGunLayer()->GetRotation().heading, 45.0f * k_deg, 1e-5f);

  // Zoomed in, the same input moves the aim by the smaller factor.
  user_cannon_c* zoomed = Cannon(k_gun + "max_heading_delta 90\n", 1.0f, "c2");
  Action("left").value = 0.0f;
  Action("fire_secondary").value = 1.0f;
  int k = 601;
  for (; k <= 1200; ++k) FrameAt(k);
  const float zoom = zoomed->GetZoom();
  EXPECT_GT(zoom, 4.3f);
  Action("left").value = 1.0f;
  const float before = zoomed->GetAim().heading;
  FrameAt(k);
  const float f = 1.0f - (zoom - 1.6f) / 3.0f + 0.25f;
  EXPECT_NEAR(zoomed->GetAim().heading - before, f * 3.0f * (Time(k) - Time(k - 1)) * 45.0f * k_deg, 1e-6f);
}

TEST_F(CannonFrameTest, TheStickAimsAndOnlyAFullPressFires) {
  user_cannon_c* cannon = Cannon(k_armed + "max_heading_delta 90\n");
  ASSERT_TRUE(cannon);
  BindToStick("left", 0);
  BindToStick("fire", 4);
  controllers_c* controllers = game_systems_->GetControllers();
  const struct {
    int32_t x, y;
    float heading;  // degrees after the frame
    bool fires;
  } frames[] = {
      // The stick's axes read negative towards their maximum. Half the stick aims by half as much; the trigger on
      // an axis short of its end is not pressed.
      {-50, -99, 1.25f * 3.0f / 60.0f * 0.5f * 45.0f, false},
      {0, -100, 1.25f * 3.0f / 60.0f * 0.5f * 45.0f * (1.0f - 1.25f * 3.0f / 60.0f), true},
  };
  int k = 1;
  for (const auto& f : frames) {
    stick_->Set(0, f.x);
    stick_->Set(4, f.y);
    controllers->Update(Time(k) - Time(k - 1));
    const int shots = WeaponOf(cannon)->shots;
    FrameAt(k++);
    EXPECT_NEAR(cannon->GetAim().heading, f.heading * k_deg, 1e-6f) << k;
    EXPECT_EQ(WeaponOf(cannon)->shots > shots, f.fires) << k;
  }
}

TEST_F(CannonFrameTest, FirstPersonAimTakesChangesWithinItsLimits) {
  const struct {
    const char* script;
    float change_left, change_up, up_value;
    float heading[3], pitch[3];  // degrees after frames 1 to 3
  } cases[] = {
      // The first frame ignores the change; the heading stops at the limit.
      {"max_heading_delta 90\nsmoothness_horizontal 0.5\n", 1.0f, 0.0f, 0.0f, {0, 28.64789f, 57.29578f}, {0, 0, 0}},
      {"max_heading_delta 40\nsmoothness_horizontal 0.5\n", 1.0f, 0.0f, 0.0f, {0, 28.64789f, 40}, {0, 0, 0}},
      // The pitch is held between the up and down ends.
      {"max_pitch_delta_up -30\nmax_pitch_delta_down 10\nsmoothness_vertical 0.2\n",
       0.0f,
       -2.0f,
       0.0f,
       {0, 0, 0},
       {0, -22.918312f, -30}},
      // The avenger pitch follows the vertical axis itself.
      {"max_pitch_delta_up -30\nmax_pitch_delta_down 10\navenger_control\n",
       0.0f,
       0.0f,
       0.5f,
       {0, 0, 0},
       {10, -10, -10}},
  };
  int set = 0;
  for (const auto& c : cases) {
    user_cannon_c* cannon = Cannon(k_gun + "fpp_gun\n" + c.script, 1.0f, ("f" + std::to_string(set++)).c_str());
    ASSERT_TRUE(cannon);
    Action("left").input = c.change_left;
    Action("up").input = c.change_up;
    Action("up").value = c.up_value;
    for (int k = 1; k <= 3; ++k) {
      cannon->Process(Time(k));
      EXPECT_NEAR(cannon->GetAim().heading / k_deg, c.heading[k - 1], 1e-3f) << c.script << k;
      EXPECT_NEAR(cannon->GetAim().pitch / k_deg, c.pitch[k - 1], 1e-3f) << c.script << k;
    }
    cannon->Kill();
  }
}

TEST_F(CannonFrameTest, ZoomFollowsTheButtonAndLatchesOnAShortClick) {
  user_cannon_c* cannon = Cannon(k_gun);
  ASSERT_TRUE(cannon);
  level.calls.clear();
  Action("fire_secondary").value = 1.0f;
  FrameAt(1);
  EXPECT_NEAR(cannon->GetZoom(), 2.05f, 1e-6f);
  for (int k = 2; k <= 10; ++k) FrameAt(k);
  EXPECT_NEAR(cannon->GetZoom(), 3.1630375f, 2e-6f);
  EXPECT_EQ(Calls("SetCameraParams"), 10u);
  // Released after 0.5 s: latched, the zoom goes on in.
  int k = 11;
  for (; k <= 30; ++k) FrameAt(k);
  Action("fire_secondary").value = 0.0f;
  for (; k <= 300; ++k) FrameAt(k);
  EXPECT_GT(cannon->GetZoom(), 4.2f);
  // The next click releases it.
  Action("fire_secondary").value = 1.0f;
  FrameAt(k++);
  Action("fire_secondary").value = 0.0f;
  for (const int end = k + 600; k <= end; ++k) FrameAt(k);
  EXPECT_LT(cannon->GetZoom(), 1.9f);
  // Held 1.5 s: in while held, out after.
  Action("fire_secondary").value = 1.0f;
  for (const int end = k + 90; k <= end; ++k) FrameAt(k);
  EXPECT_GT(cannon->GetZoom(), 4.0f);
  Action("fire_secondary").value = 0.0f;
  for (const int end = k + 600; k <= end; ++k) FrameAt(k);
  EXPECT_LT(cannon->GetZoom(), 1.9f);
  // A button value short of 1.0 is not a press.
  const size_t calls = Calls("SetCameraParams");
  Action("fire_secondary").value = 0.99f;
  const float zoom = cannon->GetZoom();
  FrameAt(k++);
  EXPECT_LT(cannon->GetZoom(), zoom);
  EXPECT_EQ(Calls("SetCameraParams"), calls + 1);
}

TEST_F(CannonFrameTest, SniperShotBlocksTheTriggerWhileReloading) {
  user_cannon_c* cannon = Cannon(k_armed + "sniper_mode\n");
  ASSERT_TRUE(cannon);
  null_object_c* layer = hud_c::FindLayer(hud_->GetScene(), "sniper");
  ASSERT_TRUE(layer);
  Action("fire_secondary").value = 1.0f;
  FrameAt(1);
  EXPECT_TRUE(cannon->IsSniperZoomed());
  EXPECT_TRUE(layer->GetFlags(k_render_drawn));
  Action("fire_secondary").value = 0.0f;
  Action("fire").value = 1.0f;
  cannon_weapon_c* weapon = nullptr;
  int shot_frame = 0, unzoomed_frame = 0, second_shot = 0;
  for (int k = 2; k <= 400 && !second_shot; ++k) {
    FrameAt(k);
    if (!weapon) weapon = WeaponOf(cannon);
    const int shots = weapon ? weapon->shots : 0;
    if (shots == 1 && !shot_frame) shot_frame = k;
    if (shot_frame && !unzoomed_frame && !cannon->IsSniperZoomed()) unzoomed_frame = k;
    if (shots == 2) second_shot = k;
  }
  ASSERT_TRUE(shot_frame);
  // The view leaves the zoom at 0.8 s; the trigger is free again 2.8 s after the shot.
  EXPECT_EQ(unzoomed_frame - shot_frame, 48);
  EXPECT_NEAR(float(second_shot - shot_frame) / 60.0f, 2.8f, 1.5f / 60.0f);
  EXPECT_FALSE(layer->GetFlags(k_render_drawn));
}

TEST_F(CannonFrameTest, BarrelsSpinUpBeforeTheFirstShotAndRunDown) {
  user_cannon_c* cannon = Cannon(k_armed +
                                 "gun_barrels_animation barrels 1 1000 500\n"
                                 "add_gun_sound snd1=spin.wav snd2=loop.wav snd4=start.wav\n");
  ASSERT_TRUE(cannon);
  Action("fire").value = 1.0f;
  int first = 0;
  for (int k = 1; k <= 60 && !first; ++k) {
    FrameAt(k);
    if (WeaponOf(cannon) && WeaponOf(cannon)->shots) first = k;
  }
  EXPECT_EQ(first, 30);
  EXPECT_EQ(Sounds("start.wav Play"), 1u);
  Action("fire").value = 0.0f;
  int stopped = 0;
  for (int k = first + 1; k <= first + 200 && !stopped; ++k) {
    FrameAt(k);
    if (cannon->GetBarrelsSpin() == 0.0f) stopped = k;
  }
  EXPECT_NEAR(float(stopped - first) / 60.0f, 2.0f, 1.5f / 60.0f);
  EXPECT_EQ(Sounds("spin.wav SetGain 0"), 2u);  // at the start and at rest
}

TEST_F(CannonFrameTest, TriggerIsHeldBackByAMissingLockAndByOverheating) {
  // Without a HUD lock the locking weapon never fires, though the barrels spin and the start sound plays.
  user_cannon_c* locking = Cannon(k_armed + "weapon_locking_on_target\nadd_gun_sound snd4=start.wav\n");
  ASSERT_TRUE(locking);
  Action("fire").value = 1.0f;
  for (int k = 1; k <= 30; ++k) FrameAt(k);
  EXPECT_EQ(WeaponOf(locking)->shots, 0);
  EXPECT_EQ(Sounds("start.wav Play"), 0u);
  locking->Kill();

  // An overheated gun locks and says so once per pull, at the volume setting.
  systems.sound_volume = 0.25f;
  user_cannon_c* hot = Cannon(k_armed + "overheating\nadd_gun_sound lock_snd=lock.wav\n", 1.0f, "c3");
  ASSERT_TRUE(hot);
  int k = 31;
  for (; k <= 31 + 60 * 20; ++k) FrameAt(k);
  EXPECT_GE(hot->GetHeat(), 0.85f);
  EXPECT_EQ(Sounds("lock.wav SetGain 0.25"), 1u);
  EXPECT_EQ(Sounds("lock.wav Play"), 1u);

  // No weapon: the barrels still spin up.
  user_cannon_c* empty = Cannon(k_gun + "gun_barrels_animation barrels 1 1000 500\n", 1.0f, "c4");
  for (const int end = k + 10; k <= end; ++k) FrameAt(k);
  EXPECT_GT(empty->GetBarrelsSpin(), 0.0f);
}

TEST_F(CannonFrameTest, CameraFollowsTheCameraNull) {
  user_cannon_c* cannon = Cannon(k_gun + "camera_null cam\n");
  ASSERT_TRUE(cannon);
  cannon->SetOrientation(euler_c(0.5f, 0.0f, 0.0f));
  FrameAt(1);
  EXPECT_EQ(camera_controller_->mode, game_camera_controller_c::k_attached);
  EXPECT_EQ(camera_controller_->target_pose.position, vector3_c(10, 0, 20));
  EXPECT_NEAR(camera_controller_->target_pose.angles.heading, 0.5f, 1e-5f);
  EXPECT_EQ(camera_controller_->target_pose.value, 0.0f);
  EXPECT_EQ(camera_controller_->camera->GetPosition(), vector3_c(10, 0, 20));
}

TEST_F(CannonFrameTest, CameraShakesWithTheSpeedWhileOnThePath) {
  user_cannon_c* cannon = Cannon(k_gun + "camera_null cam\ngangsta_noise_object_name noise\n");
  ASSERT_TRUE(cannon);
  cannon->SetMovementSpeed(-1.0f);
  cannon->SetMovementSpeed(30.0f);
  int k = 1;
  for (; k <= 120; ++k) FrameAt(k);
  FrameAt(k);
  const float s = cannon->GetMoveSpeed();
  ASSERT_GT(s, 10.0f);
  const float t = Time(k) - 0.1f;
  const euler_c& angles = camera_controller_->target_pose.angles;
  EXPECT_NEAR(angles.heading, FractalNoise(3, t) * s * 0.002f, 1e-6f);
  EXPECT_NEAR(angles.pitch, FractalNoise(3, t) * s * 0.002f, 1e-6f);
  EXPECT_NEAR(angles.bank, FractalNoise(3, t * 0.5f) * s * 0.002f, 1e-6f);
  EXPECT_NE(angles.bank, 0.0f);
}

// A target of a given class for the aim tests, filed in the octree.
class aim_target_c : public game_object_c {};

TEST_F(CannonFrameTest, AimPointLeadsTheBestTargetInTheCone) {
  user_cannon_c* plain = Cannon(k_armed);
  ASSERT_TRUE(plain);
  FrameAt(1);
  weapon_c* weapon = plain->GetWeapon();
  ASSERT_TRUE(weapon);
  EXPECT_EQ(plain->ComputeAimPoint(weapon), vector3_c());

  user_cannon_c* cannon = Cannon(k_armed + "auto_targeting angle=20\n", 1.0f, "c2");
  ASSERT_TRUE(cannon);
  cannon->SetSide(1);
  FrameAt(2);
  weapon = cannon->GetWeapon();
  ASSERT_TRUE(weapon);
  // The muzzle sits at the cannon, looking along +z.
  const vector3_c muzzle(10, 0, 20);
  EXPECT_EQ(cannon->ComputeAimPoint(weapon), muzzle + vector3_c(0, 0, 100));
  std::vector<std::unique_ptr<aim_target_c>> targets;
  const struct {
    const char* class_name;
    vector3_c position;
  } placed[] = {{"robo", {15, 0, 120}}, {"robo", {16, 0, 70}}, {"aipl", {10, 0, 90}}, {"tcar", {10, 0, 30}}};
  for (const auto& p : placed) {
    targets.push_back(std::make_unique<aim_target_c>());
    object_init_t init;
    init.class_id = MakeClassId(p.class_name);
    targets.back()->InitFromParams(&init);
    targets.back()->SetPosition(p.position);
    targets.back()->SetSide(-1);
    targets.back()->SetVelocity(vector3_c(1, 0, 0));
    targets.back()->SetBoundingBox(bounding_box_c(vector3_c(-1, -1, -1), vector3_c(1, 1, 1)));
    manager->GetOctree()->Insert(targets.back().get(), targets.back()->GetWorldBoundingBox());
  }
  event_t refresh;
  refresh.code = event_scheduler_c::k_code_timer;
  cannon->OnEvent(refresh);
  ASSERT_EQ(cannon->GetTargets().size(), 4u);
  // The second robot is nearer but further off the axis; the aircraft is both nearer and on it.
  const float speed = weapon->GetProjectileSpeed();
  const vector3_c lead = vector3_c(10, 0, 90) + vector3_c(1, 0, 0) * (speed > 0.0f ? 70.0f / speed : 0.0f);
  const vector3_c expected = muzzle + Normalized(lead - muzzle) * 100.0f;
  const vector3_c aim = cannon->ComputeAimPoint(weapon);
  EXPECT_NEAR(aim.x, expected.x, 1e-3f);
  EXPECT_NEAR(aim.z, expected.z, 1e-3f);
  for (auto& target : targets) octree_c::Remove(target.get());
}

TEST_F(CannonFrameTest, ShotKicksRecoilThrowsCasingsAndRestartsAnimations) {
  user_cannon_c* cannon = Cannon(k_armed +
                                 "on_fire_shake obj=recoil obj_ampl=0.5 obj_recoil=0.3\n"
                                 "on_fire_animate_pulse pulse\n"
                                 "shells_out_obj null=shells shell_model=shell.z3k shell_model2=shell.z3k\n"
                                 "cannon_control shoot_anim=anim shoot_anim_s=0.2 shoot_anim_e=1.0\n");
  ASSERT_TRUE(cannon);
  FrameAt(1);
  const float rest_pitch = cannon->GetAim().pitch;
  Action("fire").value = 1.0f;
  int k = 2;
  for (; k <= 20 && !WeaponOf(cannon)->shots; ++k) FrameAt(k);
  ASSERT_EQ(WeaponOf(cannon)->shots, 1);
  Action("fire").value = 0.0f;
  const int shot = k - 1;
  EXPECT_TRUE(cannon->IsShaking());
  EXPECT_EQ(cannon->GetCasings().size(), 2u);
  EXPECT_EQ(cannon->GetShootAnims()[0].current, 0.2f);
  EXPECT_NEAR(cannon->GetPulseTime(), Time(shot) - Time(shot - 1), 1e-6f);
  FrameAt(k++);
  // The kick: pitch down by 0.018 × c, c = cos(sin²(phase × π/2) × π/2), phase 3 × dt.
  const float s = std::sin(3.0f * (Time(k - 1) - Time(k - 2)) * k_pi * 0.5f);
  EXPECT_NEAR(cannon->GetAim().pitch - rest_pitch, -0.018f * std::cos(s * s * k_pi * 0.5f), 1e-5f);
  for (; k <= shot + 21; ++k) FrameAt(k);
  EXPECT_FALSE(cannon->IsShaking());
  EXPECT_EQ(cannon->GetAim().pitch, rest_pitch);
  // Casings fall in the origin's frame and go 3 s after the shot.
  EXPECT_LT(cannon->GetCasings()[0].velocity.y, -3.0f);
  for (; k <= shot + 179; ++k) FrameAt(k);
  EXPECT_EQ(cannon->GetCasings().size(), 2u);
  for (; k <= shot + 181; ++k) FrameAt(k);
  EXPECT_EQ(cannon->GetCasings().size(), 0u);
  EXPECT_EQ(cannon->GetShootAnims()[0].current, 1.0f);
}

}  // namespace user_cannon_frame_test

namespace user_cannon_frame_test {

// The fixture's HUD with a sight and a lock-on frame; the level camera at the origin looks along +z.
class CannonLockTest : public CannonFrameTest {
 protected:
  void SetUp() override {
    CannonFrameTest::SetUp();
    for (const char* name : {"sight", "lock"}) {
      null_object_c object{string_c(name)};
      ofs_file_c file((dir + "/" + name + ".z3k").c_str());
      object.Save(file);
    }
    test_support::WriteText(dir + "/lock_hud.txt", "add_hud_layer " + dir + "/sniper.z3k\nadd_sight " + dir +
                                                       "/sight.z3k\nlock_on_target_frame " + dir +
                                                       "/lock.z3k locking.wav locked.wav\n");
    level.hud = nullptr;
    hud_ = std::make_unique<hud_c>();
    hud_->LoadDefinition((dir + "/lock_hud.txt").c_str());
    hud_->SelectSight(0);
    level.hud = hud_.get();
    camera.SetZoom(10.0f / 3.0f);
    camera.Update();
    level.free_camera = &camera;
    systems.resources.Add("foe.z3k", Plate("foe", 1.0f));
    Script(MakeClassId("robo"), "foe", "geometry_model foe.z3k\n");
  }
  void TearDown() override {
    level.free_camera = nullptr;
    CannonFrameTest::TearDown();
  }
  // An enemy robot standing where the sight looks.
  game_object_c* Foe() {
    auto* foe = Object<game_object_c>(Add(MakeClassId("robo"), "foe", vector3_c(0, 0, 100)));
    foe->SetSide(-1);
    return foe;
  }
  // The frame, the scheduler's events and the HUD, in the playing state's order.
  void Step(int _k) {
    FrameAt(_k);
    level.GetScheduler()->Run(Time(_k));
    hud_->Process(Time(_k), true);
  }
};

TEST_F(CannonLockTest, ALockingWeaponFiresOnceTheHudHasLockedAndAimsAtTheLock) {
  user_cannon_c* cannon = Cannon(k_armed + "weapon_locking_on_target\n");
  ASSERT_TRUE(cannon);
  cannon->SetSide(1);
  game_object_c* foe = Foe();
  Action("fire").value = 1.0f;
  // The HUD locks after 3 s under the sight; the trigger waits for it.
  int k = 1;
  for (; k <= 175; ++k) Step(k);
  EXPECT_FALSE(hud_->IsLocked());
  EXPECT_EQ(WeaponOf(cannon)->shots, 0);
  EXPECT_EQ(WeaponOf(cannon)->GetLockedTarget(), nullptr);
  for (; k <= 240; ++k) Step(k);
  ASSERT_EQ(hud_->GetLockedTarget(), foe);
  EXPECT_GT(WeaponOf(cannon)->shots, 0);
  EXPECT_EQ(WeaponOf(cannon)->GetLockedTarget(), foe);

  // The lock lost, the weapon holds nothing and the trigger waits again.
  foe->SetPosition(vector3_c(60, 0, 100));
  Step(k++);
  Step(k++);
  const int shots = WeaponOf(cannon)->shots;
  for (const int end = k + 30; k <= end; ++k) Step(k);
  EXPECT_EQ(WeaponOf(cannon)->GetLockedTarget(), nullptr);
  EXPECT_EQ(WeaponOf(cannon)->shots, shots);
}

TEST_F(CannonLockTest, TargetsRefreshWithinHalfASecondThenEveryTenthToQuarterAndTheEnergyGaugeFollows) {
  user_cannon_c* cannon = Cannon(k_gun);
  ASSERT_TRUE(cannon);
  cannon->SetSide(1);
  test_carrier_c* other = AddCarrier();
  other->SetSide(-1);
  other->SetPosition(vector3_c(0, 0, 50));
  other->SetBoundingBox(bounding_box_c(vector3_c(-1, -1, -1), vector3_c(1, 1, 1)));
  manager->GetOctree()->Insert(other, other->GetWorldBoundingBox());
  // Each refresh is seen as the list changing: the carrier changes sides after every one.
  std::vector<float> refreshes;
  bool listed = false;
  for (int k = 1; k <= 600; ++k) {
    Step(k);
    if (cannon->GetTargets().empty() != listed) continue;
    listed = !listed;
    refreshes.push_back(Time(k));
    other->SetSide(listed ? 1 : -1);
  }
  ASSERT_GT(refreshes.size(), 10u);
  // The energy gauge follows the damage every frame.
  EXPECT_EQ(hud_->GetEnergy(), 1.0f);
  for (int i = 0; i < 10000 && cannon->GetEnergyLoss() == 0.0f; ++i) cannon->TakeDamage(nullptr, 1.0f);
  Step(601);
  EXPECT_NEAR(hud_->GetEnergy(), 1.0f - cannon->GetEnergyLoss(), 1e-6f);
  EXPECT_LT(hud_->GetEnergy(), 1.0f);
  const float frame = 1.0f / 60.0f;
  EXPECT_GE(refreshes[0], 0.1f);
  EXPECT_LE(refreshes[0], 0.5f + frame);
  for (size_t i = 1; i < refreshes.size(); ++i) {
    EXPECT_GE(refreshes[i] - refreshes[i - 1], 0.1f - frame) << i;
    EXPECT_LE(refreshes[i] - refreshes[i - 1], 0.25f + frame) << i;
  }
}

}  // namespace user_cannon_frame_test

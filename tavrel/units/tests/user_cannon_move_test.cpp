/*
 * Steps a user cannon through numbered frames and checks how it follows walk paths, tilts and
 * turns, rolls its wheels, fades sounds and dust, and lands its shells. A test builds the cannon
 * from script text, sets inputs through Action or setters, then calls FrameAt with rising numbers,
 * since the elapsed time comes from the difference between Time values, 1/60 s per frame. Results
 * are read from getters, the recorded sound calls or a probe object placed in the octree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/lua_state.h"
#include "level/walk_path.h"
#include "units/weapon.h"
#include "user_cannon_fixture.h"
#include "support.h"

namespace user_cannon_move_test {

using test_support::k_pi;

// Each script piece ends in a newline so tests can append lines. k_armed is built from k_gun and
// has to stay below it, because constants in one file are initialised in order.
const std::string k_gun = "geometry_model gun.z3k\n";
const std::string k_armed = k_gun + "weapon_slot 0 muzzle\nadd_weapon cwpn w1\n";

// Records the area damage it takes.
class damage_probe_c : public game_object_c {
 public:
  // Adds up the damage instead of losing energy, so a shell that hit twice would show as a doubled
  // total.
  void ApplyDamage(const vector3_c&, float _damage, game_object_c* _attacker, const hit_desc_t&) override {
    damage += _damage;
    attacker = _attacker;
  }
  float damage = 0.0f;
  game_object_c* attacker = nullptr;
};

class CannonMoveTest : public user_cannon_test_c {
 protected:
  void SetUp() override {
    user_cannon_test_c::SetUp();
    ground_ = Plate("ground", 1000.0f);
    InScene(ground_);
  }
  // The base tears down first, while the ground and the paths still exist; this fixture owns both
  // and deletes them only afterwards.
  void TearDown() override {
    user_cannon_test_c::TearDown();
    delete ground_;
    for (walk_path_c* path : paths_) delete path;
  }
  // A straight path of length _length along +z at height _height, with its stored length.
  walk_path_c* Path(float _length, float _height) {
    auto* path = new walk_path_c();
    paths_.push_back(path);
    path->key_interpolation = 3;
    path->AddKey(vector3_c(0, _height, 0), false);
    path->AddKey(vector3_c(0, _height, _length), false);
    path->ComputeLength();
    // Set after ComputeLength, so the length the tests count on is exactly _length whatever the
    // computation left.
    path->path_length = _length;
    return path;
  }
  int Shots(user_cannon_c* _cannon) {
    auto* weapon = dynamic_cast<cannon_weapon_c*>(_cannon->GetWeapon());
    return weapon ? weapon->shots : 0;
  }
  null_object_c* ground_ = nullptr;
  std::vector<walk_path_c*> paths_;
};

TEST_F(CannonMoveTest, PathIsFollowedFromItsOffsetAndItsEndIsReportedOnce) {
  user_cannon_c* cannon = Cannon(k_gun);
  ASSERT_TRUE(cannon);
  lua_State* lua = luaL_newstate();
  ASSERT_EQ(luaL_dostring(lua, "calls = 0\nfunction OnPathFinishedgun1(id) calls = calls + 1; last = id end"), 0);
  cannon->SetName("gun1");
  cannon->SetScriptState(lua);
  cannon->SetWalkPath(Path(100.0f, 5.0f), true, 30.0f);
  // The offset has no effect yet: the cannon stands on the first key until the next frame takes it
  // to z = 30.
  EXPECT_EQ(cannon->GetPosition(), vector3_c(0, 5, 0));
  FrameAt(1);
  EXPECT_NEAR(cannon->GetPosition().z, 30.0f, 1e-3f);
  EXPECT_NEAR(cannon->GetPosition().y, 5.0f, 1e-4f);
  cannon->SetMovementSpeed(60.0f);
  // The speed builds up gradually, so the remaining 70 units take about two seconds; the frames
  // left over would reveal a repeated end report.
  for (int k = 2; k <= 600; ++k) FrameAt(k);
  EXPECT_TRUE(cannon->IsPathFinished());
  EXPECT_NEAR(cannon->GetPosition().z, 100.0f, 1e-3f);
  lua_getglobal(lua, "calls");
  EXPECT_EQ(lua_tonumber(lua, -1), 1.0);
  lua_getglobal(lua, "last");
  EXPECT_EQ(lua_tonumber(lua, -1), double(cannon->GetObjectId()));
  // Detached before lua_close, because the cannon lives on through frame 601 and must not keep a
  // closed state.
  cannon->SetScriptState(nullptr);
  lua_close(lua);

  // Without the kept height it sits on the ground below the path.
  user_cannon_c* low = Cannon(k_gun, 1.0f, "c2");
  low->SetWalkPath(Path(100.0f, 5.0f), false, 50.0f);
  FrameAt(601);
  EXPECT_NEAR(low->GetPosition().y, 0.0f, 1e-4f);
  EXPECT_NEAR(low->GetPosition().z, 50.0f, 1e-3f);
}

TEST_F(CannonMoveTest, HoveringCannonPitchesWithItsSpeedAndTurnsOnSetDir) {
  user_cannon_c* heli = Cannon(k_gun + "move_heli_like\n");
  user_cannon_c* ground = Cannon(k_gun, 1.0f, "c2");
  ASSERT_TRUE(heli && ground);
  for (user_cannon_c* cannon : {heli, ground}) {
    cannon->SetWalkPath(Path(1000.0f, 0.0f), true, 0.0f);
    cannon->SetDirection(90.0f);
    cannon->SetMovementSpeed(80.0f);
  }
  FrameAt(1);
  const float dt = Time(1) - Time(0);
  const float speed = 80.0f * dt;
  // The pitch heads for 45 degrees times the share of speed still missing and closes 0.3 * dt of
  // the gap per frame. With dt = 1/60 the speed is already 1.333, so the share is 0.9833 and the
  // pitch about 0.221 degrees. The heading closes 0.5 * dt of its 90 degrees, which is 0.75.
  EXPECT_NEAR(heli->GetHoverPitch(), (80.0f - speed) / 80.0f * 45.0f * dt * 0.3f, 1e-5f);
  EXPECT_NEAR(heli->GetHeadingOffset(), 90.0f * dt * 0.5f, 1e-5f);
  EXPECT_EQ(ground->GetHeadingOffset(), 0.0f);
  EXPECT_NEAR(ground->GetOrientation().heading, 0.0f, 1e-6f);
  for (int k = 2; k <= 1200; ++k) FrameAt(k);
  // Full speed reached: the nose comes level again; the heading has turned most of the way.
  EXPECT_LT(heli->GetHoverPitch(), 5.0f);
  EXPECT_GT(heli->GetHeadingOffset(), 80.0f);
}

TEST_F(CannonMoveTest, RollingWheelTurnsHalfATurnPerCircumference) {
  // The turn is distance / (2 * radius), so moving 2 * pi * 0.52 on a radius of 0.52 gives pi. A
  // radius of 0 must leave the wheel still.
  const struct {
    const char* radius;
    float turn;
  } cases[] = {{"0.52", k_pi}, {"0", 0.0f}};
  int set = 0;
  for (const auto& c : cases) {
    user_cannon_c* cannon = Cannon(k_gun + "wheel_object_vert wheel\nwheel_radius " + c.radius + "\n", 1.0f,
                                   ("w" + std::to_string(set)).c_str());
    ASSERT_TRUE(cannon);
    FrameAt(2 * set + 1);
    const float before = cannon->GetRollingWheels()[0]->GetRotation().pitch;
    cannon->SetPosition(cannon->GetPosition() + vector3_c(0, 0, 2.0f * k_pi * 0.52f));
    FrameAt(2 * set + 2);
    // Adding a full turn before fmod brings a wrapped, negative difference back into range; no
    // movement gives exactly 2 * pi, which fmod turns into 0.
    const float turned = std::fmod(cannon->GetRollingWheels()[0]->GetRotation().pitch - before + 2 * k_pi, 2 * k_pi);
    EXPECT_NEAR(turned, c.turn, 1e-4f) << c.radius;
    cannon->Kill();
    ++set;
  }
}

TEST_F(CannonMoveTest, GunSoundsFadeAndWaitForTheSpin) {
  user_cannon_c* cannon = Cannon(k_armed +
                                 "gun_barrels_animation barrels 1 1000 500\n"
                                 "add_gun_sound snd2=loop.wav snd3=stop.wav\n");
  ASSERT_TRUE(cannon);
  // A short pull: the barrels never reach the trigger spin, so the stop sound waits.
  Action("fire").value = 1.0f;
  int k = 1;
  for (; k <= 10; ++k) FrameAt(k);
  Action("fire").value = 0.0f;
  FrameAt(k++);
  FrameAt(k++);
  EXPECT_EQ(Sounds("stop.wav Play"), 0u);
  Action("fire").value = 1.0f;
  while (!Shots(cannon) && k < 200) FrameAt(k++);
  EXPECT_EQ(Sounds("stop.wav Play"), 1u);
  FrameAt(k++);
  Action("fire").value = 0.0f;
  FrameAt(k++);
  // The loop falls from 1 to 0 over 0.2 s once shots stop.
  int silent = 0;
  // Counted beforehand because the loop may have had gain 0 earlier; only a new call marks the
  // silence. Twelve frames after the release frame make 12/60 = 0.2 s.
  const size_t zeros = Sounds("loop.wav SetGain 0");
  for (int n = 1; n <= 30 && !silent; ++n) {
    FrameAt(k++);
    if (Sounds("loop.wav SetGain 0") > zeros) silent = n;
  }
  EXPECT_EQ(silent, 12);
}

TEST_F(CannonMoveTest, DustFadesWithHeight) {
  auto* dust = new aggregate_c(string_c("dust"), nullptr);
  dust->AddObject(new null_object_c(string_c("puff")));
  systems.resources.Add("dust.z3k", dust);
  user_cannon_c* cannon = Cannon(k_gun + "dust_below_effect dust.z3k\n");
  ASSERT_TRUE(cannon);
  cannon->SetPosition(vector3_c(10, 7.5f, 20));
  FrameAt(1);
  EXPECT_EQ(cannon->GetGroundHeight(), 0.0f);
  auto* shown = dynamic_cast<aggregate_c*>(cannon->GetDustObject());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->GetPosition(), vector3_c(10, 0, 20));
  EXPECT_NEAR(shown->GetObjects()[0]->GetDissolveValue(), 0.5f, 1e-6f);
}

TEST_F(CannonMoveTest, ShellsFallOnTheMarkerAfterTheirFlight) {
  user_cannon_c* cannon = Cannon(k_armed +
                                 "cannon_control horiz_null=horiz vert_anim=vert shooting_area_object=marker.z3k "
                                 "shooting_area_distance=300 shooting_area_radius=40 bullet_explosion_effect=boom.z3k "
                                 "damage_area_radius=10 damage_area_damage=2\n");
  ASSERT_TRUE(cannon);
  damage_probe_c probe;
  // The cannon stands at z = 20 and shoots 300 ahead, so a shell fired with centred inputs lands
  // right on the probe.
  probe.SetPosition(vector3_c(10, 0, 320));
  probe.SetBoundingBox(bounding_box_c(vector3_c(-1, -1, -1), vector3_c(1, 1, 1)));
  manager->GetOctree()->Insert(&probe, probe.GetWorldBoundingBox());
  FrameAt(1);
  // Centred inputs: the marker lies the distance ahead, on the ground.
  const vector3_c aimed = cannon->GetMarkerPosition();
  EXPECT_NEAR(aimed.x, 10.0f, 1e-3f);
  EXPECT_NEAR(aimed.y, 0.0f, 1e-3f);
  EXPECT_NEAR(aimed.z, 320.0f, 1e-3f);
  Action("fire").value = 1.0f;
  FrameAt(2);
  Action("fire").value = 0.0f;
  ASSERT_EQ(Shots(cannon), 1);
  ASSERT_EQ(cannon->GetPendingImpacts().size(), 1u);
  EXPECT_NEAR(cannon->GetPendingImpacts()[0].time_left, 5.0f, 1e-4f);
  // The marker moves by the radius at full deflection; the shell keeps its point.
  Action("left").value = 1.0f;
  Action("up").value = -1.0f;
  int k = 3;
  for (; k <= 120; ++k) FrameAt(k);
  // The in-game menu holds the shells.
  level.menus_open = true;
  // Frames 3 to 120 have used 118/60 s of the 5 s flight, leaving about 3.03 s, so the shell is
  // still in the air when the menu opens.
  const float left = cannon->GetPendingImpacts()[0].time_left;
  for (const int end = k + 60; k <= end; ++k) FrameAt(k);
  EXPECT_EQ(cannon->GetPendingImpacts()[0].time_left, left);
  level.menus_open = false;
  for (; k <= 1000; ++k) FrameAt(k);
  const vector3_c moved = cannon->GetMarkerPosition();
  // Each axis moves by the full radius on its own: 10 + 40 and 320 + 40. The marker is then about
  // 57 away from the probe, far beyond the damage radius of 10, so the damage checked below must
  // come from the point stored at the shot.
  EXPECT_NEAR(moved.x, 50.0f, 0.05f);
  EXPECT_NEAR(moved.z, 360.0f, 0.05f);
  EXPECT_TRUE(cannon->GetPendingImpacts().empty());
  EXPECT_EQ(probe.attacker, cannon);
  EXPECT_NEAR(probe.damage, 2.0f, 1e-4f);
  // The effect came from the pool and has gone back to it.
  EXPECT_TRUE(cannon->GetImpactEffects().empty());
  // The probe lives on the stack, so it has to leave the octree before the test returns.
  octree_c::Remove(&probe);
}

TEST_F(CannonMoveTest, OnlySuffixedShootAnimationDrivesTheClock) {
  user_cannon_c* cannon = Cannon(k_armed +
                                 "cannon_control shoot_anim_3=anim shoot_anim_s_3=0.2 shoot_anim_e_3=1.0 "
                                 "shoot_anim_5=pulse shoot_anim_s_5=5 shoot_anim_e_5=6\n");
  ASSERT_TRUE(cannon);
  ASSERT_EQ(cannon->GetShootAnims().size(), 2u);
  Action("fire").value = 1.0f;
  FrameAt(1);
  Action("fire").value = 0.0f;
  ASSERT_EQ(Shots(cannon), 1);
  FrameAt(2);
  // Both show the first entry's clock: it started at 0.2 with the shot.
  for (const shoot_anim_t& anim : cannon->GetShootAnims())
    EXPECT_NEAR(anim.object->GetTimeOffset(), Time(2) - 0.2f, 1e-5f) << anim.name.GetData();
  // The time offset above uses the clock before this frame's step, 2/60 - 0.2 = -0.1667; the clock
  // then advances to 0.2 + 1/60 = 0.2167. The second entry's own start of 5 plays no part.
  EXPECT_NEAR(cannon->GetShootAnims()[0].current, 0.2f + Time(2) - Time(1), 1e-5f);
}

}  // namespace user_cannon_move_test

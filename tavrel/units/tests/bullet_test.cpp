/*
 * Flies bullets through small test levels and checks where they go, what they hit and what they
 * leave behind. Straight and falling flights are compared frame by frame with a Python model; the
 * other tests set up boxes or a ground and inspect damage records, effects, the decal's rotation
 * or the light. Most flights go through Fly, which fires the bullet and steps the level, while
 * HitRules steps its bullet directly. Spawned effects pile up within a test, so the checks count
 * them by name, compare with an earlier count or look at the newest.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "projectile_fixture.h"
#include "support.h"
#include "core/matrix.h"
#include "core/script_loader.h"
#include "vector_check.h"
#include "world/effect_instance.h"
#include "world/effect_spawner.h"
#include "z3k/light.h"

namespace {

using test_support::VectorNear;

// One line of the model's output. Its tested flag says whether the bullet ran its hit test on that
// frame.
struct model_frame_t {
  int frame;
  vector3_c position;
  bool tested;
};

// The float32 model's frames and its last line ("hit k d" or "dead k").
std::vector<model_frame_t> Model(const std::vector<std::string>& _args, std::string* _last) {
  std::string out;
  // An EXPECT, since gtest's ASSERT macros need a function returning void. After a failed run the
  // frames may be missing, so callers also check the last line or the number of frames.
  EXPECT_EQ(test_support::RunPython(TAVREL_UNITS_TEST_DIR "/bullet_model.py", _args, &out), 0);
  std::istringstream lines(out);
  std::vector<model_frame_t> frames;
  for (std::string line; std::getline(lines, line);) {
    // The closing line is kept apart from the frames, so the vector holds flight frames only and
    // index i is frame i + 1.
    if (line.rfind("hit", 0) == 0 || line.rfind("dead", 0) == 0) {
      *_last = line;
      continue;
    }
    std::istringstream words(line);
    model_frame_t frame;
    int tested = 0;
    words >> frame.frame >> frame.position.x >> frame.position.y >> frame.position.z >> tested;
    frame.tested = tested != 0;
    frames.push_back(frame);
  }
  return frames;
}

class BulletTest : public projectile_test_c {
 protected:
  // Fires at frame 0 and runs the manager for frames 1 to _frames; the frame the bullet died on, or 0.
  int Fly(bullet_c* _bullet, int _frames, game_object_c* _owner = nullptr,
          const std::function<void(int)>& _each = nullptr) {
    shot_info_t shot;
    shot.owner = _owner;
    // Winds the clock back to frame 0 before firing, so that a test can call Fly again after later
    // frames have run.
    level.level_time = Time(0);
    _bullet->Fire(shot);
    for (int k = 1; k <= _frames; ++k) {
      // A hit test shows itself by changing the last test time, so the value is taken before the
      // frame and compared after it.
      const float before = _bullet->GetLastTestTime();
      Frame(Time(k));
      // Runs before the death check, so the frame on which the bullet dies is recorded too.
      if (_each) _each(k);
      // The sign carries the result: 9 means frame 9 ran a hit test, -10 that frame 10 did not.
      // The list is not cleared between flights.
      tested_frames.push_back(_bullet->GetLastTestTime() != before ? k : -k);
      if (_bullet->IsDead()) return k;
    }
    return 0;
  }
  std::vector<int> tested_frames;
};

TEST_F(BulletTest, HitsAWallAtTheFirstTestThatReachesIt) {
  // The second vector holds half extents, so the face towards the bullet is at 84.5 - 0.5 = 84,
  // the distance given to the model.
  box_target_c* wall = AddBox(vector3_c(0, 0, 84.5f), vector3_c(50, 50, 0.5f));
  wall->SetVelocity(vector3_c(1, 2, 3));
  test_carrier_c* owner = AddCarrier();
  bullet_c* bullet = AddBullet("speed 500\nlife 3\nadd_explosion file=boom.z3k\nadd_decal file=decal.z3k\n");
  std::string last;
  // The arguments repeat the setup: speed, life, gravity flag, distance of the wall (0 where there
  // is none), direction x y z and the number of frames to run.
  const std::vector<model_frame_t> model = Model({"500", "3", "0", "84", "0", "0", "1", "30"}, &last);
  ASSERT_EQ(last, "hit 11 84.000000");
  std::vector<vector3_c> positions;
  EXPECT_EQ(Fly(bullet, 30, owner, [&](int) { positions.push_back(bullet->GetPosition()); }), 11);
  ASSERT_EQ(positions.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i) {
    EXPECT_TRUE(VectorNear(positions[i], model[i].position, 2e-3f)) << "frame " << model[i].frame;
    EXPECT_EQ(tested_frames[i] > 0, model[i].tested) << "frame " << model[i].frame;
  }
  EXPECT_EQ(positions[0].z, 0.0f);
  ASSERT_EQ(wall->damage.size(), 1u);
  const box_target_c::damage_t& hit = wall->damage[0];
  EXPECT_TRUE(VectorNear(hit.point, vector3_c(0, 0, 84), 1e-3f)) << "frame " << 11;
  EXPECT_FLOAT_EQ(hit.damage, 0.01f);
  EXPECT_EQ(hit.attacker, owner);
  // The record describes the segment flown, not the point of impact: it starts at frame 9 (index
  // 8), and its direction is the whole step to frame 11 (index 10), not normalised.
  EXPECT_TRUE(VectorNear(hit.hit.point, model[8].position, 2e-3f)) << "frame " << 9;
  EXPECT_TRUE(VectorNear(hit.hit.direction, model[10].position - model[8].position, 2e-3f)) << "frame " << 11;
  EXPECT_EQ(hit.hit.kind, 0u);
  const auto& effects = level.effect_spawner->GetEffects();
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_TRUE(VectorNear(effects[0]->GetObject()->GetPosition(), vector3_c(0, 0, 84), 1e-3f)) << "frame " << 11;
  EXPECT_EQ(effects[0]->GetObject()->GetName(), string_c("boom"));
  EXPECT_EQ(effects[1]->GetObject()->GetName(), string_c("decal"));
  // The decal sits 0.03 in front of the face, at 83.97, while the explosion is at the face itself.
  // The tolerance of 0.001 is tight enough to tell the two apart.
  EXPECT_TRUE(VectorNear(effects[1]->GetObject()->GetPosition(), vector3_c(0, 0, 84 - 0.03f), 1e-3f)) << "frame " << 11;
}

TEST_F(BulletTest, EndOfLifeExplosionAndReuse) {
  // Nothing stands in the way, so the explosion can only come from is_explosive at the end of the
  // life.
  bullet_c* bullet = AddBullet("speed 500\nlife 1.01\nis_explosive\nadd_explosion file=boom.z3k\n");
  std::string last;
  const std::vector<model_frame_t> model = Model({"500", "1.01", "0", "0", "0", "0", "1", "100"}, &last);
  ASSERT_EQ(last, "dead 62");
  EXPECT_EQ(Fly(bullet, 100), 62);
  ASSERT_EQ(EffectsOf("boom"), 1u);
  EXPECT_TRUE(
      VectorNear(level.effect_spawner->GetEffects()[0]->GetObject()->GetPosition(), model.back().position, 0.05f))
      << "frame " << 62;
  // Back from the pool, it flies at its launch speed again.
  Frame(Time(63));
  // The level runs one more frame after the death before a bullet is asked for again. Getting the
  // same pointer back shows the reuse; the dead flag, speed and direction must then be those of a
  // new flight.
  bullet_c* again = AddBullet("", vector3_c(1, 0, 0));
  ASSERT_EQ(again, bullet);
  EXPECT_FALSE(again->IsDead());
  EXPECT_EQ(again->GetFlightSpeed(), 500.0f);
  EXPECT_TRUE(VectorNear(again->GetFlightDirection(), vector3_c(1, 0, 0), 1e-5f)) << "frame " << 0;
}

TEST_F(BulletTest, ABulletWithoutAModelKeepsWhatItsScriptGaveWhenReused) {
  const std::string script =
      Script(MakeClassId("bull"), "nm1", "speed 300\nlife 0.1\nis_explosive\nadd_explosion file=boom.z3k\n");
  bullet_c* bullet = AddBullet("", vector3_c(0, 0, 1), "nm1");
  ASSERT_TRUE(bullet);
  ASSERT_EQ(bullet->GetBulletModel(), nullptr);
  // A script changed on disk is not read again by the pooled bullet.
  test_support::WriteText(script, "speed 700\nlife 0.1\nis_explosive\nadd_explosion file=boom.z3k\n");
  for (int life = 1; life <= 3; ++life) {
    SCOPED_TRACE(life);
    EXPECT_EQ(bullet->GetFlightSpeed(), 300.0f);
    EXPECT_EQ(bullet->GetExplosionEffects().size(), 1u);
    EXPECT_GT(Fly(bullet, 30), 0);
    // Effects add up over the lives, so exactly one more each time shows that reuse neither loses
    // the explosion record nor adds a second.
    EXPECT_EQ(EffectsOf("boom"), size_t(life));
    Frame(Time(31));
    ASSERT_EQ(AddBullet("", vector3_c(0, 0, 1), "nm1"), bullet);
  }
}

TEST_F(BulletTest, GravitySlowsTurnsAndCapsTheFall) {
  bullet_c* bullet = AddBullet("speed 5\nlife 3\nobeys_gravity_law 1\n", vector3_c(0, 1, 0));
  std::string last;
  const std::vector<model_frame_t> model = Model({"5", "3", "1", "0", "0", "1", "0", "200"}, &last);
  std::vector<vector3_c> positions;
  // Flies only as many frames as the model lists, so a position count that falls short means the
  // bullet died too early. Launched straight up at 5, it must turn and fall below -5 without ever
  // exceeding its launch speed.
  Fly(bullet, int(model.size()), nullptr, [&](int) {
    positions.push_back(bullet->GetPosition());
    EXPECT_LE(bullet->GetFlightSpeed(), 5.0f);
  });
  ASSERT_EQ(positions.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i)
    EXPECT_TRUE(VectorNear(positions[i], model[i].position, 1e-3f)) << "frame " << model[i].frame;
  EXPECT_LT(positions.back().y, -5.0f);
}

// One bullet at each candidate layout along +z; who is damaged, by how much, and which records were chosen.
TEST_F(BulletTest, HitRules) {
  enum owner_e { k_foreign, k_own_box, k_no_owner };
  struct row_t {
    const char* name;
    std::string script;
    owner_e owner;
    // The dead owner is killed after the shot, the destroyed box before it. The debug flag sets
    // the owner's damage boost, and gun_power gives the owner a shot power of 250.
    bool owner_dead, destroyed, display, debug, gun_power;
    const char* surface;
    size_t damaged;      // damage records on the box
    float damage;        // of the first
    const char* effect;  // explosion spawned, or null
  };
  const std::string base = "speed 500\nlife 3\nadd_explosion file=boom.z3k\nadd_explosion name=metal file=metal.z3k\n";
  // Damage is 0.01 by default, 250 with the owner's shot power and 1 with the boost. The "owner
  // gone" row sets the boost as well but expects 0.01, since the owner is dead by the time of the
  // hit. The surface "box [metal]" selects the record named metal; the others get the unnamed one.
  const row_t rows[] = {
      {"plain", base, k_foreign, false, false, false, false, false, "plain", 1, 0.01f, "boom"},
      {"owner skipped", base, k_own_box, false, false, false, false, false, "plain", 0, 0, nullptr},
      {"owner hit, never damaged", base + "can_hit_itself\n", k_own_box, false, false, true, false, false, "plain", 0,
       0, "boom"},
      {"destroyed skipped", base, k_foreign, false, true, false, false, false, "plain", 0, 0, nullptr},
      {"metal", base, k_foreign, false, false, false, false, false, "box [metal]", 1, 0.01f, "metal"},
      {"gun power", base, k_foreign, false, false, false, false, true, "plain", 1, 250.0f, "boom"},
      {"debug invulnerable", base, k_foreign, false, false, false, true, false, "plain", 1, 1.0f, "boom"},
      {"no owner", base, k_no_owner, false, false, false, false, false, "plain", 1, 0.01f, "boom"},
      {"owner gone", base, k_foreign, true, false, false, true, false, "plain", 1, 0.01f, "boom"},
  };
  int set = 0;
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row in its own lane along x.
    const vector3_c lane(40.0f * float(set), 0.0f, 0.0f);
    const size_t effects_before = level.effect_spawner->GetEffects().size();
    box_target_c* box = Object<box_target_c>(Add(k_box_target, "box"));
    if (row.display) box->display = MakeBox("display", vector3_c(2, 2, 2));
    box->Place(MakeBox("box", vector3_c(2, 2, 2), row.surface), lane + vector3_c(0, 0, 30));
    // This blow leaves no entry in the box's damage list: the destroyed row expects it to be
    // empty.
    if (row.destroyed) box->TakeDamage(nullptr, 1e9f);
    game_object_c* owner = row.owner == k_own_box   ? static_cast<game_object_c*>(box)
                           : row.owner == k_foreign ? AddCarrier()
                                                    : nullptr;
    if (owner && row.debug) owner->SetDamageBoost(true);
    if (owner && row.gun_power) owner->SetShotPower(250.0f);
    const std::string name = "s" + std::to_string(set++);
    bullet_c* bullet = AddBullet(row.script, vector3_c(0, 0, 1), name.c_str(), lane);
    shot_info_t shot;
    shot.owner = owner;
    bullet->Fire(shot);
    // Killed only after Fire, so the bullet has already been given its owner and must cope with
    // losing it in flight.
    if (row.owner_dead) owner->Kill();
    for (int k = 1; k <= 10 && !bullet->IsDead(); ++k) bullet->Process(Time(k));
    EXPECT_EQ(box->damage.size(), row.damaged);
    if (!box->damage.empty()) {
      EXPECT_FLOAT_EQ(box->damage[0].damage, row.damage);
    }
    // A bullet that passes through a skipped box is still alive after the ten frames, as its life
    // is 3 s; death and explosion go together in these rows.
    EXPECT_EQ(bullet->IsDead(), row.effect != nullptr);
    const auto& effects = level.effect_spawner->GetEffects();
    ASSERT_EQ(effects.size() - effects_before, row.effect ? 1u : 0u);
    if (row.effect) {
      EXPECT_EQ(effects.back()->GetObject()->GetName(), string_c(row.effect));
    }
  }
}

// The decal faces back along the shot (the normal of a hit on the hit-test model): its rows are the side
// normalise((n x X) x n), the up n x side and n; from straight above, the forward row is still n.
TEST_F(BulletTest, DecalTurnsToTheBasisOfTheNormal) {
  const vector3_c directions[] = {{0, 0, 1}, {0.6f, 0, 0.8f}, {0.3f, -0.5f, 0.8124038f}, {0, -1, 0}};
  int set = 0;
  for (const vector3_c& direction : directions) {
    const vector3_c d = direction.Normalized();
    SCOPED_TRACE(set);
    const vector3_c lane(60.0f * float(set), 0.0f, 0.0f);
    AddBox(lane + d * 30.0f, vector3_c(3, 3, 3));
    const std::string name = "d" + std::to_string(set++);
    bullet_c* bullet =
        AddBullet("speed 500\nlife 3\nadd_decal file=decal.z3k\n", d, name.c_str(), lane);
    ASSERT_GT(Fly(bullet, 20), 0);
    effect_instance_c& decal = *level.effect_spawner->GetEffects().back();
    ASSERT_EQ(decal.GetObject()->GetName(), string_c("decal"));
    decal.Process(Time(30));
    const matrix3x3_c rows(decal.GetObject()->GetRotation());
    const vector3_c n = d.Negated();
    vector3_c across, side, up;
    // For a shot along +z, n is (0, 0, -1), n x X is (0, -1, 0), the side comes out as (1, 0, 0)
    // and the up as (0, -1, 0).
    across.Cross(n, vector3_c(1, 0, 0));
    side.Cross(across, n);
    side.Normalize();
    up.Cross(n, side);
    // Only the shot straight down gets here, with n = (0, 1, 0); its side and up rows are left
    // unchecked.
    const bool vertical = std::fabs(n.y) >= 0.9999999f;
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(rows.m[2][j], (&n.x)[j], 1e-5f) << "forward " << j;
      if (vertical) continue;
      EXPECT_NEAR(rows.m[0][j], (&side.x)[j], 1e-5f) << "side " << j;
      EXPECT_NEAR(rows.m[1][j], (&up.x)[j], 1e-5f) << "up " << j;
    }
  }
}

// With a light the bullet carries a point light "blight" of its colour, intensity and reach, lighting as its keys
// say; the light goes out with the bullet.
TEST_F(BulletTest, LightFollowsTheBulletAndGoesOutWithIt) {
  bullet_c* bullet = AddBullet(
      "speed 500\nlife 3\nhas_light 1\nlight_color 1 0.5 0.25\nlight_intensity 2\n"
      "light_falloff_nominal_distance 80\nlight_affects_specular 0\n");
  EXPECT_EQ(bullet->GetBulletLight(), nullptr);
  Fly(bullet, 5);
  light_c* light = bullet->GetBulletLight();
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->GetName(), string_c("blight"));
  EXPECT_EQ(light->GetType(), uint32_t(k_light_point));
  // The expected colour is read by the same parser as the script's, so the test does not depend on
  // how GetColor converts the numbers.
  const vector3_c colour = script_command_c("light_color 1 0.5 0.25").GetColor(1u);
  EXPECT_EQ(light->GetBaseColor().x, colour.x);
  EXPECT_EQ(light->GetBaseColor().z, colour.z);
  EXPECT_EQ(light->GetIntensity(), 2.0f);
  EXPECT_EQ(light->GetFalloffDistance(), 80.0f);
  EXPECT_NE(light->GetFlags(k_light_diffuse), 0u);
  EXPECT_EQ(light->GetFlags(k_light_specular), 0u);
  EXPECT_EQ(light->GetFlags(k_light_shadows), 0u);
  EXPECT_EQ(light->GetPosition().z, bullet->GetPosition().z);
  // Equal positions alone would also hold if neither had moved; being beyond 30 shows that the
  // light travelled with the bullet.
  EXPECT_GT(light->GetPosition().z, 30.0f);
  bullet->Kill();
  // The light is still read after the bullet's death: going out means losing its diffuse and
  // specular flags, not being deleted at once.
  EXPECT_EQ(light->GetFlags(k_light_diffuse | k_light_specular), 0u);
}

// A foreign object whose display model differs from its hit-test model: a hit on the display model replaces the
// record (its point, however far behind), a miss keeps the hit-test model's.
TEST_F(BulletTest, DisplayModelHitReplacesTheRecord) {
  struct row_t {
    const char* name;
    float display_x;  // where the display model sits across the lane
    float point_z;
  };
  // The hit-test box has its face at 30 - 2 = 28 and the smaller display box at 30 - 1 = 29. Moved
  // 10 aside, the display box spans 9 to 11 across the lane, so the shot misses it and 28 stays.
  const row_t rows[] = {{"display hit", 0.0f, 29.0f}, {"display missed", 10.0f, 28.0f}};
  int set = 0;
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    const vector3_c lane(40.0f * float(set), 0.0f, 0.0f);
    box_target_c* box = Object<box_target_c>(Add(k_box_target, "box"));
    box->display = MakeBox("display", vector3_c(1, 1, 1));
    box->Place(MakeBox("box", vector3_c(2, 2, 2)), lane + vector3_c(0, 0, 30));
    box->display->SetPosition(lane + vector3_c(row.display_x, 0, 30));
    box->display->UpdateTransform();
    const std::string name = "m" + std::to_string(set++);
    bullet_c* bullet = AddBullet("speed 500\nlife 3\n", vector3_c(0, 0, 1), name.c_str(), lane);
    ASSERT_GT(Fly(bullet, 20, AddCarrier()), 0);
    ASSERT_EQ(box->damage.size(), 1u);
    EXPECT_NEAR(box->damage[0].point.z, row.point_z, 1e-3f);
  }
}

TEST_F(BulletTest, TerrainHitAndAreaDamage) {
  geom_object_c* ground = MakeBox("ground", vector3_c(500, 1, 500));
  // The top of the ground is at -11 + 1 = -10, so a bullet falling at 45 degrees meets it near z =
  // 10. The box is clear of that path but about 11 from the impact, well within the range of 50.
  ground->SetPosition(vector3_c(0, -11, 0));
  ground->UpdateTransform();
  level.planet = ground;
  box_target_c* near = AddBox(vector3_c(3, -6, 20), vector3_c(1, 1, 1));
  bullet_c* bullet = AddBullet(
      "speed 500\nlife 3\ndestruction_range 50\npower 8\nadd_explosion file=boom.z3k\n"
      "add_explosion name=terrain file=dust.z3k\nadd_decal file=decal.z3k\n",
      vector3_c(0, -1, 1));
  test_carrier_c* owner = AddCarrier();
  Fly(bullet, 20, owner);
  // The level only borrows the ground, so its pointer is cleared before the delete. Both come
  // before the checks, because a failed ASSERT would leave the test early and skip them.
  level.planet = nullptr;
  delete ground;
  EXPECT_TRUE(bullet->IsDead());
  EXPECT_EQ(EffectsOf("dust"), 1u);
  EXPECT_EQ(EffectsOf("decal"), 0u);
  ASSERT_EQ(near->damage.size(), 1u);
  // Kind 1 marks area damage; a direct hit has kind 0.
  EXPECT_EQ(near->damage[0].hit.kind, 1u);
  EXPECT_EQ(near->damage[0].attacker, owner);
}

TEST_F(BulletTest, AreaDamageSparesTheObjectHit) {
  box_target_c* wall = AddBox(vector3_c(0, 0, 30), vector3_c(5, 5, 1));
  // Spans 7 to 9 across while the wall ends at 5, so the bullet cannot touch it, yet it is about 8
  // from the impact and within the range of 60.
  box_target_c* beside = AddBox(vector3_c(8, 0, 30), vector3_c(1, 1, 1));
  bullet_c* bullet = AddBullet("speed 500\nlife 3\ndestruction_range 60\npower 5\n");
  Fly(bullet, 20, AddCarrier());
  // A single record of kind 0 shows that the wall took the direct hit and no area damage on top,
  // though it is nearest to the explosion.
  ASSERT_EQ(wall->damage.size(), 1u);
  EXPECT_EQ(wall->damage[0].hit.kind, 0u);
  ASSERT_EQ(beside->damage.size(), 1u);
  EXPECT_EQ(beside->damage[0].hit.kind, 1u);
}

}  // namespace

/*
 * Checks what follows once two collision objects touch: which calls their owners receive, in what
 * order, and with what velocities they leave. The first test drives a whole collision system with
 * meshes, sounds and effects, while the table test hands prepared contacts straight to the
 * response table. The remaining tests cover the limit on passes and the impulse formulas. Both
 * owners of a pair append to one shared log, so comparing that list checks the order across the
 * two objects as well as the content.
 */
#include "world/collision_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "collision_support.h"
#include "core/script_loader.h"
#include "effect_fixture.h"
#include "world/collision_system.h"
#include "world/effect_spawner.h"

namespace {

using collision_test::list_space_c;
using collision_test::owner_c;

// An owner that logs, in one shared list, the calls the responses make on it.
class logging_owner_c : public owner_c {
 public:
  // Mass and velocity go straight into the inherited fields once the base has set class and
  // position. The name joins class and serial, so "usrp" with 1 logs as "usrp1". The log is
  // borrowed and must outlive the owner.
  logging_owner_c(const char* _class, uint32_t _serial, const vector3_c& _at, float _mass, const vector3_c& _velocity,
                  std::vector<std::string>* _log)
      : owner_c(_class, _serial, _at), log(_log) {
    mass_ = _mass;
    velocity_ = _velocity;
    name = std::string(_class) + std::to_string(_serial);
  }
  // Logs without moving anything, so two overlapping owners still overlap after a response and the
  // next pass meets the same contact again.
  void RestorePosition() override { log->push_back(name + " restore"); }
  void StartCountdown(float _seconds) override { log->push_back(name + " countdown " + Text(_seconds)); }
  void SetCollisionAngleDeltas(float _a, float _b) override {
    log->push_back(name + " angles " + Text(_a) + " " + Text(_b));
  }
  // Damage from a collision must name no attacker. Only the amount is logged; point and hit
  // description are ignored.
  void ApplyDamage(const vector3_c&, float _damage, game_object_c* _attacker, const hit_desc_t&) override {
    EXPECT_EQ(_attacker, nullptr);
    log->push_back(name + " damage " + Text(_damage));
  }
  void AddCollisionEffect() { collision_effects_.push_back(effect_fixture_t::Record("a file=spark.z3k time=1")); }
  void AddCollisionSound(const char* _line) { collision_sounds_.Read(script_command_c(_line)); }
  static std::string Text(float _v) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%.4f", _v + 0.0f);  // -0 reads as 0
    return buffer;
  }

  std::vector<std::string>* log;
  std::string name;
};

// One triangle through the model's origin in the plane x = 0 (_plane 0) or y = 0, reaching 2 along +z or -z.
collision_model_c* MakeTriangle(collision_context_c* _context, int _plane, float _reach) {
  // The caller passes the new model to SetModel, and the owner's destructor takes it down with the
  // collision object, so no test deletes it.
  auto* model = new coldet_collision_model_c(_context);
  if (_plane == 0) {
    model->AddVertex({0, -1, 0});
    model->AddVertex({0, 1, 0});
  } else {
    model->AddVertex({-1, 0, 0});
    model->AddVertex({1, 0, 0});
  }
  model->AddVertex({0, 0, _reach});
  model->AddTriangle(0, 1, 2);
  return model;
}

// Both masses and the velocities expected after one bounce; the aircraft start at 10 and -10 along
// z.
struct crossing_t {
  float mass_p, mass_q;
  vector3_c after_p, after_q;
};

TEST(CollisionResponse, CrossingAircraftBounceOnce) {
  // The closing speed is 20 and the bounce is fully elastic, so the impulse is 2 * 20 / (1/mass_p
  // + 1/mass_q). Masses 1 and 3 give 40 / (4/3) = 30: P goes from 10 to 10 - 30 = -20, and Q from
  // -10 to -10 + 30/3 = 0. Equal masses simply swap velocities.
  const crossing_t cases[] = {
      {2, 2, {0, 0, -10}, {0, 0, 10}},
      {1, 3, {0, 0, -20}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    collision_test::RegisterClasses();
    effect_fixture_t f;
    effect_spawner_c spawner;
    f.level.spawner = &spawner;
    std::vector<std::string> log;
    list_space_c space;
    collision_system_c system(&space);
    // Declared after the system, so both owners are destroyed first, while the context their
    // models were made with still exists.
    logging_owner_c p("usrp", 1, {0, 0, -1}, c.mass_p, {0, 0, 10}, &log);
    logging_owner_c q("aipl", 2, {0, 0, 1}, c.mass_q, {0, 0, -10}, &log);
    // P's triangle spans z from -1 to 1 in the plane x = 0, and Q's spans the same range in y = 0
    // with its tip pointing the other way. They cut each other along the z axis, which keeps the
    // contact on the line between the two origins.
    p.object.SetModel(MakeTriangle(system.GetContext(), 0, 2));
    q.object.SetModel(MakeTriangle(system.GetContext(), 1, -2));
    p.AddCollisionSound("a file=crash_p.wav");
    q.AddCollisionSound("a file=crash_q.wav");
    for (logging_owner_c* o : {&p, &q}) {
      o->AddCollisionEffect();
      system.AddObject(&o->object);
      // File stores a copy of the object's current box, so the model has to be set before this.
      space.File(o);
    }
    system.Update(1.0f);
    EXPECT_EQ(system.GetResolutionPasses(), 2u);

    // OnCollide arrives once per owner although two passes ran.
    EXPECT_EQ(p.collided_with, std::vector<game_object_c*>{&q});
    EXPECT_EQ(q.collided_with, std::vector<game_object_c*>{&p});
    EXPECT_EQ(p.GetVelocity(), c.after_p) << c.mass_p;
    EXPECT_EQ(q.GetVelocity(), c.after_q) << c.mass_p;
    // On the common axis both contacts fall in the dead zone; the second pass finds them separating.
    const std::vector<std::string> expected = {
        "usrp1 restore", "usrp1 countdown 0.3000", "usrp1 angles 0.0000 0.0000",
        "aipl2 restore", "aipl2 countdown 0.3000", "aipl2 angles 0.0000 0.0000",
    };
    EXPECT_EQ(log, expected);
    // Both sounds and both effects at the contact point, sounds without velocity.
    ASSERT_EQ(system.GetContext()->GetCollisions().size(), 1u);
    const vector3_c point = system.GetContext()->GetCollisions().begin()->second.point;
    char at[96];
    std::snprintf(at, sizeof at, " SetPosition %.6g %.6g %.6g", point.x, point.y, point.z);
    // A count of exactly 1 shows that the second pass started no further sound. The velocity is
    // zero although both aircraft are moving.
    for (const char* sound : {"crash_p.wav", "crash_q.wav"}) {
      SCOPED_TRACE(sound);
      EXPECT_EQ(f.systems.sounds.Count(std::string("CreateStaticSource ") + sound + " 1"), 1u);
      EXPECT_EQ(f.systems.sounds.Count(sound + std::string(at)), 1u);
      EXPECT_EQ(f.systems.sounds.Count(sound + std::string(" SetVelocity 0 0 0")), 1u);
    }
    ASSERT_EQ(spawner.GetEffects().size(), 2u);
    for (const auto& effect : spawner.GetEffects()) EXPECT_EQ(effect->GetObject()->GetPosition(), point);
  }
}

enum : int { k_no_second = -1 };

// Hand-made contacts: P at the origin, the other 2 along x, the contact at x = 1 and the normal towards P.
struct response_case_t {
  const char* first;
  const char* second;  // null: the world
  float speed;         // P's velocity along +x
  float mass_first, mass_second;
  std::vector<std::string> log;
  float after_first, after_second;  // x of the velocities afterwards
};

TEST(CollisionResponse, HandlersTable) {
  // Speeds chosen for a raw kick of 3.0 (3.0 / (pi/4) with j = speed), 3.0 and 3.2 against a robot, 5 against the
  // world.
  const float kick3 = 3.0f / 0.7853982f;
  // Against a robot the bounce keeps 0.35 of the speed, so the impulse is 1.35 / 2 * 3.7726 =
  // 2.5465. Times 1.5 * pi/4 this gives 3.0, which is logged in full, while the 3.2 of robot32 is
  // cut to 3.1416.
  const float robot3 = 3.0f / (0.7853982f * 1.5f) * 2.0f / 1.35f, robot32 = robot3 * 3.2f / 3.0f;
  // Against the world P's 5 turns into -5, and the damage is 60 for "usrp" but 30 for "aipl". In
  // the robot rows damage follows the impulse: "usrp" takes 5 * 2.5465 = 12.7324 and the robot
  // 2.5465, whereas "aipl" and its robot take 2.7162 each. With mass 0 against mass 1 at speed 1
  // the impulse is 2 / (0 + 1) = 2, so the second owner leaves at 2 and turns by 2 * pi/4 =
  // 1.5708.
  const response_case_t cases[] = {
      {"usrp",
       "aipl",
       kick3,
       1,
       1,
       {"usrp1 restore", "usrp1 countdown 0.3000", "usrp1 angles -1.7278 0.0000", "aipl2 restore",
        "aipl2 countdown 0.3000", "aipl2 angles 1.7278 0.0000"},
       0.0f,
       kick3},
      {"usrp",
       nullptr,
       5,
       1,
       0,
       {"usrp1 restore", "usrp1 countdown 0.3000", "usrp1 angles -5.1834 0.0000", "usrp1 damage 60.0000"},
       -5.0f,
       0},
      {"aipl",
       nullptr,
       5,
       1,
       0,
       {"aipl1 restore", "aipl1 countdown 0.3000", "aipl1 angles -5.1834 0.0000", "aipl1 damage 30.0000"},
       -5.0f,
       0},
      {"usrp",
       "robo",
       robot3,
       1,
       1,
       {"usrp1 restore", "usrp1 countdown 0.3000", "usrp1 angles -3.0000 0.0000", "robo2 countdown 0.3000",
        "usrp1 damage 12.7324", "robo2 damage 2.5465"},
       robot3 - 2.5464791f,
       0},
      {"aipl",
       "robo",
       robot32,
       1,
       1,
       {"aipl1 restore", "aipl1 countdown 0.3000", "aipl1 angles -3.1416 0.0000", "robo2 countdown 0.3000",
        "aipl1 damage 2.7162", "robo2 damage 2.7162"},
       robot32 - 2.7162443f,
       0},
      {"usrp",
       "mete",
       100,
       1,
       1,
       {"usrp1 restore", "usrp1 countdown 0.3000", "usrp1 angles -1.7278 0.0000", "mete2 countdown 0.3000",
        "mete2 angles 1.7278 0.0000", "usrp1 damage 60.0000", "mete2 damage 30.0000"},
       0,
       100},
      {"aipl",
       "mete",
       100,
       1,
       1,
       {"aipl1 restore", "aipl1 countdown 0.3000", "aipl1 angles -1.7278 0.0000", "mete2 countdown 0.3000",
        "mete2 angles 1.7278 0.0000", "aipl1 damage 30.0000", "mete2 damage 30.0000"},
       0,
       100},
      // The second owner comes first: the meteor at x = 2 is kicked first.
      {"mete",
       "mete",
       1,
       1,
       1,
       {"mete2 countdown 0.3000", "mete2 angles 0.7854 0.0000", "mete1 countdown 0.3000",
        "mete1 angles -0.7854 0.0000"},
       0,
       1},
      // Mass 0 does not move and takes nothing; two of them get no impulse at all.
      {"usrp",
       "aipl",
       1,
       0,
       1,
       {"usrp1 restore", "usrp1 countdown 0.3000", "usrp1 angles 0.0000 0.0000", "aipl2 restore",
        "aipl2 countdown 0.3000", "aipl2 angles 1.5708 0.0000"},
       1,
       2},
      {"usrp",
       "mete",
       1,
       0,
       0,
       {"usrp1 restore", "usrp1 countdown 0.3000", "usrp1 angles 0.0000 0.0000", "mete2 countdown 0.3000",
        "mete2 angles 0.0000 0.0000", "usrp1 damage 0.0000", "mete2 damage 0.0000"},
       1,
       0},
  };
  collision_test::RegisterClasses();
  fixture_level_c level;
  std::unique_ptr<collision_response_table_c> table(CreateCollisionResponseTable());
  for (const auto& c : cases) {
    std::vector<std::string> log;
    logging_owner_c p(c.first, 1, {0, 0, 0}, c.mass_first, {c.speed, 0, 0}, &log);
    // World rows still build a Q, but it is passed neither in the hit nor to Dispatch, so it must
    // not appear in the log.
    logging_owner_c q(c.second ? c.second : "aipl", 2, {2, 0, 0}, c.mass_second, {0, 0, 0}, &log);
    collision_hit_t hit;
    hit.first = &p.object;
    hit.second = c.second ? &q.object : nullptr;
    hit.point = {1, 0, 0};
    // The two normals are opposite. P moves along +x against its own normal, so a positive speed
    // means it is approaching.
    hit.first_normal = {-1, 0, 0};
    hit.second_normal = {1, 0, 0};
    // One direct call without a collision system: there is no second pass, and the handlers have
    // to cope with a null system.
    table->Dispatch(&p, c.second ? &q : nullptr, hit, nullptr);
    const std::string label = std::string(c.first) + "/" + (c.second ? c.second : "world");
    EXPECT_EQ(log, c.log) << label;
    EXPECT_NEAR(p.GetVelocity().x, c.after_first, 1e-4f) << label;
    EXPECT_FALSE(std::isnan(p.GetVelocity().x)) << label;
    if (c.second) {
      EXPECT_NEAR(q.GetVelocity().x, c.after_second, 1e-4f) << label;
      EXPECT_FALSE(std::isnan(q.GetVelocity().x)) << label;
    }
  }
}

// A global because the handler is a plain function with no state of its own; the test resets it
// before the update it counts.
int dispatches = 0;
// Leaves both velocities untouched, so the pair is still closing in when the next pass looks at
// it.
void CountDispatch(game_object_c*, game_object_c*, const collision_hit_t&, collision_system_c*) { ++dispatches; }

TEST(CollisionResponse, UnresolvedPairRunsFiftyPasses) {
  collision_test::RegisterClasses();
  list_space_c space;
  collision_system_c system(&space);
  auto* table = new collision_response_table_c();
  table->AddPairHandler(MakeClassId("aipl"), MakeClassId("buil"), &CountDispatch, 1);
  EXPECT_EQ(system.SetResponseTable(table), table);
  std::vector<std::string> log;
  logging_owner_c p("aipl", 1, {0, 0, 0}, 1, {5, 0, 0}, &log);
  // Cubes of half size 1 at x = 0 and x = 1.5 share the range 0.5 to 1, so they touch from the
  // first pass on.
  logging_owner_c b("buil", 2, {1.5f, 0, 0}, 1, {0, 0, 0}, &log);
  for (logging_owner_c* o : {&p, &b}) {
    o->object.SetModel(collision_test::MakeCube(system.GetContext(), 1.0f));
    system.AddObject(&o->object);
    space.File(o);
  }
  dispatches = 0;
  system.Update(1.0f);
  // One dispatch per pass. A pair that never separates would otherwise keep the update running
  // forever, so the passes stop at 50.
  EXPECT_EQ(dispatches, 50);
  EXPECT_EQ(system.GetResolutionPasses(), 50u);
  // The default table answers with nothing at all.
  EXPECT_NE(system.SetResponseTable(nullptr), nullptr);
  system.Update(2.0f);
  // Checked after both updates, so it covers the counting handler as well as the default table.
  EXPECT_TRUE(log.empty());
}

TEST(CollisionResponse, ImpulseAndApproach) {
  // Approach means the relative velocity points against the normal: here the product is -1. The
  // next line's -0.0005 has the right sign but is too small to count.
  EXPECT_TRUE(IsApproaching({0, 0, 1}, {0, 0, 0}, {0, 0, -1}));
  EXPECT_FALSE(IsApproaching({0, 0, 0.0005f}, {0, 0, 0}, {0, 0, -1}));
  // The arguments after the normal are the restitution and the two inverse masses: (1 + 1) * 20 /
  // (1 + 1/3) = 30.
  EXPECT_FLOAT_EQ(CollisionImpulse({0, 0, 20}, {0, 0, -1}, 1, 1, 1.0f / 3), 30.0f);
  // Two inverse masses of 0 mean that neither body can move; the result is 0 instead of a division
  // by zero.
  EXPECT_EQ(CollisionImpulse({0, 0, 20}, {0, 0, -1}, 1, 0, 0), 0.0f);
  // The expected divisor is the inverse mass plus the float epsilon.
  EXPECT_FLOAT_EQ(CollisionImpulseAgainstStatic({0, 0, 1}, {0, 0, -1}, 1, 1), 2.0f / (1.0f + 1.1920929e-7f));
}

}  // namespace

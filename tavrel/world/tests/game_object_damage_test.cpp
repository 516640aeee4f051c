/*
 * Checks what a hit, a collision and a destruction do to a game object and what they tell the
 * mission script, the score record, neighbouring objects and the sound system. Lua recorders stand
 * in for the mission's callbacks and append name and arguments to a global table, which the tests
 * read back as strings, so callback order and arguments are compared together. TakeDamage is
 * called directly, while ApplyDamage is replaced by a recorder, so area damage can be measured
 * without changing the energy of the objects it reaches. Time comes from fields the tests set by
 * hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lua_state.h"
#include "core/script_loader.h"
#include "crt/crt_rand.h"
#include "effect_fixture.h"
#include "world/effect_spawner.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/testing/fixture_level.h"
#include "world/testing/recording_world_systems.h"

namespace {

// Every callback the tests expect records its name and arguments as "name(a,b,...)" in the global list "calls".
constexpr const char* k_recorders = R"lua(
calls = {}
local function recorder(name)
  return function(...) calls[#calls + 1] = name .. "(" .. table.concat({...}, ",") .. ")" end
end
for _, name in ipairs({"OnHitT1", "OnDestroyedT1", "OnDestroyedFriend", "OnDestroyedNeutral", "OnDestroyedFoe",
                       "OnCollideT1", "Alarm", "Siren"}) do
  _G[name] = recorder(name)
end
)lua";

// An object that keeps a list of the area hits it gets instead of losing energy; the using lines
// open the base class's fields to the tests.
class target_c : public game_object_c {
 public:
  // The name ends up in the callback names, as in OnHitT1, and the start energy of 100 makes a hit
  // of 60 a loss of 0.6.
  target_c() {
    SetName("T1");
    start_energy_ = 100.0f;
    energy_ = 100.0f;
  }
  void ApplyDamage(const vector3_c&, float _damage, game_object_c* _attacker, const hit_desc_t& _hit) override {
    damage_taken += _damage;
    attackers.push_back(_attacker);
    hits.push_back(_hit);
  }

  float damage_taken = 0.0f;
  std::vector<game_object_c*> attackers;
  std::vector<hit_desc_t> hits;

  using game_object_c::casualty_damage_;
  using game_object_c::casualty_radius_;
  using game_object_c::collision_effects_;
  using game_object_c::collision_sounds_;
  using game_object_c::destruction_state_;
  using game_object_c::destruction_time_;
  using game_object_c::energy_;
  using game_object_c::hit_sounds_;
  using game_object_c::score_category_;
  using game_object_c::score_value_;
  using game_object_c::shield_;
  using game_object_c::shield_growth_rate_;
  using game_object_c::start_energy_;
  using game_object_c::start_shield_;
  using game_object_c::terrain_collision_effects_;
  using game_object_c::terrain_collision_sounds_;
  using game_object_c::vulnerable_;
};

struct damage_fixture_t : ::testing::Test {
  damage_fixture_t() {
    lua.OpenLibraries(lua_library_base | lua_library_string | lua_library_table);
    Run(k_recorders);
    target.SetScriptState(lua);
  }
  void Run(const char* _chunk) {
    ASSERT_EQ(luaL_loadstring(lua, _chunk), 0);
    ASSERT_EQ(lua_pcall(lua, 0, 0, 0), 0) << lua_tostring(lua, -1);
  }
  // Reads calls[1], calls[2] and so on up to the first nil. It ends with an empty Lua stack, so
  // values a test has left there are dropped too.
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    lua_getglobal(lua, "calls");
    for (int i = 1;; ++i) {
      lua_rawgeti(lua, -1, i);
      if (lua_isnil(lua, -1)) break;
      out.push_back(lua_tostring(lua, -1));
      lua_pop(lua, 1);
    }
    lua_settop(lua, 0);
    return out;
  }

  recording_world_systems_c systems;
  fixture_level_c level;
  lua_state_c lua;
  target_c target;
};

using game_object_damage_test = damage_fixture_t;

TEST_F(game_object_damage_test, take_damage_cases) {
  struct case_t {
    const char* what;
    float start_shield, start_energy;
    bool vulnerable, only_enemies;
    int32_t attacker_side;  // 99: no attacker
    float damage;
    // loss can reach 1.0, but the value returned by the hit that empties the energy stops at
    // 0.999; a start energy of 0 counts as a full loss.
    float shield, energy, loss, returned;
    const char* call;
  };
  // In the first row the shield of 10 takes 10 of the 25 and the energy the other 15: 100 - 15 =
  // 85, a loss of 0.15. The callback still names the full 25, then the energy left, the attacker's
  // id, the object's side and its id. A hit that is refused still makes the callback, with damage
  // 0. With the object on side 2, an attacker on -1 is a foe, on 0 neutral and on 1 a friend.
  const case_t k_cases[] = {
      {"shield then energy", 10, 100, true, false, -1, 25, 0, 85, 0.15f, 0.15f, "OnHitT1(25,85,7,2,3)"},
      {"shield absorbs", 10, 100, true, false, -1, 4, 6, 100, 0, 0, "OnHitT1(4,100,7,2,3)"},
      {"invulnerable", 10, 100, false, false, -1, 25, 10, 100, 0, 0, "OnHitT1(0,100,7,2,3)"},
      {"neutral on only-enemies", 10, 100, true, true, 0, 25, 10, 100, 0, 0, "OnHitT1(0,100,7,2,3)"},
      {"friend on only-enemies", 10, 100, true, true, 1, 25, 10, 100, 0, 0, "OnHitT1(0,100,7,2,3)"},
      {"null on only-enemies", 10, 100, true, true, 99, 25, 10, 100, 0, 0, "OnHitT1(0,100,0,2,3)"},
      {"foe on only-enemies", 10, 100, true, true, -1, 25, 0, 85, 0.15f, 0.15f, "OnHitT1(25,85,7,2,3)"},
      {"start energy 0", 0, 0, true, false, -1, 0, 0, 0, 1.0f, 0.999f, "OnHitT1(0,0,7,2,3)"},
      {"energy emptied", 0, 100, true, false, -1, 150, 0, 0, 1.0f, 0.999f, "OnHitT1(150,0,7,2,3)"},
  };
  for (const case_t& c : k_cases) {
    SCOPED_TRACE(c.what);
    lua_state_c state;
    state.OpenLibraries(lua_library_base | lua_library_string | lua_library_table);
    ASSERT_EQ(luaL_dostring(state, k_recorders), 0);
    target_c object;
    object.SetScriptState(state);
    object.SetObjectId(3);
    object.SetSide(2);
    object.start_shield_ = object.shield_ = c.start_shield;
    object.start_energy_ = object.energy_ = c.start_energy;
    object.vulnerable_ = c.vulnerable;
    object.SetOnlyEnemiesHurt(c.only_enemies);
    target_c attacker;
    attacker.SetObjectId(7);
    attacker.SetSide(c.attacker_side);
    // Starts at 5 so that the 0 expected below must have been written by TakeDamage.
    uint32_t out = 5;
    const float returned = object.TakeDamage(c.attacker_side == 99 ? nullptr : &attacker, c.damage, &out);
    EXPECT_FLOAT_EQ(returned, c.returned);
    EXPECT_FLOAT_EQ(object.GetShield(), c.shield);
    EXPECT_FLOAT_EQ(object.GetEnergy(), c.energy);
    EXPECT_FLOAT_EQ(object.GetEnergyLoss(), c.loss);
    EXPECT_EQ(out, 0u);
    lua_getglobal(state, "calls");
    lua_rawgeti(state, -1, 1);
    EXPECT_STREQ(lua_tostring(state, -1), c.call);
    lua_rawgeti(state, -2, 2);
    EXPECT_TRUE(lua_isnil(state, -1));
  }
}

// Energy goes 100, 40, 0. The second hit empties it and stamps the destruction time; later hits
// neither move that time nor call the script, which is why four hits leave two callbacks. Once
// destruction_state_ is 1 the answer changes from 0.999 to 1.0.
TEST_F(game_object_damage_test, destruction_stops_further_hits) {
  target.SetObjectId(3);
  level.level_time = 42.5f;
  EXPECT_FLOAT_EQ(target.TakeDamage(nullptr, 60.0f), 0.6f);
  EXPECT_FLOAT_EQ(target.TakeDamage(nullptr, 60.0f), 0.999f);
  EXPECT_EQ(target.destruction_state_, 0);
  EXPECT_FLOAT_EQ(target.destruction_time_, 42.5f);
  level.level_time = 50.0f;
  EXPECT_FLOAT_EQ(target.TakeDamage(nullptr, 10.0f), 0.999f);
  EXPECT_FLOAT_EQ(target.destruction_time_, 42.5f);
  target.destruction_state_ = 1;
  EXPECT_FLOAT_EQ(target.TakeDamage(nullptr, 10.0f), 1.0f);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"OnHitT1(60,40,0,0,3)", "OnHitT1(60,0,0,0,3)"}));
}

// Two seconds at 3 per second bring 2 to 8, a loss of 1 - 8/10 = 0.2. The next two seconds would
// reach 14 and stop at the start value 10.
TEST_F(game_object_damage_test, shield_regrows_up_to_its_start) {
  target.start_shield_ = 10.0f;
  target.shield_ = 2.0f;
  target.shield_growth_rate_ = 3.0f;
  target.RegenerateShield(2.0f);
  EXPECT_FLOAT_EQ(target.GetShield(), 8.0f);
  EXPECT_FLOAT_EQ(target.GetShieldLoss(), 0.2f);
  target.RegenerateShield(2.0f);
  EXPECT_FLOAT_EQ(target.GetShield(), 10.0f);
  EXPECT_FLOAT_EQ(target.GetShieldLoss(), 0.0f);
}

// The order is fixed: the object's own callback, the one for its side (above 0 Friend, 0 Neutral,
// below 0 Foe), then the receivers in list order with the object's id alone. Of the three rows
// only the one with a category leaves a score.
TEST_F(game_object_damage_test, destroyed_calls_name_side_then_receivers_and_scores) {
  struct case_t {
    int32_t side;
    const char* category;
    std::vector<std::string> calls;
    size_t score_entries;
  };
  const case_t k_cases[] = {
      {2, "Kills", {"OnDestroyedT1(7,2,3)", "OnDestroyedFriend(7,2,3)", "Siren(3)", "Alarm(3)"}, 1},
      {0, "", {"OnDestroyedT1(7,0,3)", "OnDestroyedNeutral(7,0,3)", "Siren(3)", "Alarm(3)"}, 0},
      {-4, "", {"OnDestroyedT1(7,-4,3)", "OnDestroyedFoe(7,-4,3)", "Siren(3)", "Alarm(3)"}, 0},
  };
  for (const case_t& c : k_cases) {
    SCOPED_TRACE(c.side);
    // The recorders look up calls by name each time, so a new table is enough to clear the record.
    Run("calls = {}");
    systems.scores.clear();
    target_c attacker;
    attacker.SetObjectId(7);
    target.SetObjectId(3);
    target.SetSide(c.side);
    // This small hit makes object 7 the attacker that the destruction callbacks name; its own
    // OnHitT1 entry is thrown away on the next line.
    target.TakeDamage(&attacker, 1.0f);
    Run("calls = {}");
    target.score_category_ = c.category;
    target.score_value_ = 250.0f;
    // "NotAFunction" is a number and "Missing" is not defined at all: both are passed over.
    Run("NotAFunction = 5");
    target.GetDestroyReceivers() = {"Siren", "NotAFunction", "Missing", "Alarm"};
    target.OnDestroyed();
    EXPECT_EQ(Calls(), c.calls);
    ASSERT_EQ(systems.scores.size(), c.score_entries);
    if (c.score_entries) {
      EXPECT_STREQ(systems.scores[0].category.GetData(), "Kills");
      EXPECT_FLOAT_EQ(systems.scores[0].score, 250.0f);
    }
    lua_getglobal(lua, "NotAFunction");
    EXPECT_EQ(lua_tonumber(lua, -1), 5.0);
    lua_settop(lua, 0);
  }
}

TEST_F(game_object_damage_test, script_error_leaves_the_object_as_an_exception) {
  // Level 0 in error() keeps Lua from putting a position before boom. The endless loop ends
  // through an instruction limit, so it too arrives as an exception.
  const struct {
    const char* script;
    const char* error;
  } k_cases[] = {
      {"function OnDestroyedT1() error('boom', 0) end", "boom"},
      {"function OnDestroyedT1() while true do end end", "expression stopped after 1000000 instructions"},
  };
  target.SetObjectId(3);
  target.SetSide(1);
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.script);
    Run("calls = {}");
    // Replaces only OnDestroyedT1; the recorder for the friendly side is still there and would
    // show in calls if it ran after the failure.
    Run(c.script);
    try {
      target.OnDestroyed();
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
    }
    // The failure ends the mission: the callbacks after it are not made.
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    EXPECT_EQ(lua_gettop(lua), 0);
  }
}

TEST_F(game_object_damage_test, callbacks_are_found_without_the_globals_metamethods) {
  // A guard on the globals, as missions use against misspelt names, never sees the names the game looks up.
  Run("calls = {} OnDestroyedT1 = nil OnDestroyedFriend = nil "
      "setmetatable(_G, {__index = function(t, k) error('undefined global ' .. k) end})");
  target.SetObjectId(3);
  target.SetSide(1);
  // Both names looked up here are nil, so a lookup that honoured __index would throw. OnCollideT1
  // is still defined and shows that present callbacks are found.
  target.OnDestroyed();
  target.OnCollide(&target);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"OnCollideT1(3)"}));
}

TEST_F(game_object_damage_test, collide_callback_at_most_every_two_seconds_per_partner) {
  target_c partner, other;
  partner.SetObjectId(8);
  other.SetObjectId(9);
  const struct {
    float time;
    game_object_c* with;
  } k_contacts[] = {{0.0f, &partner}, {1.5f, &partner}, {1.5f, &other}, {2.5f, &partner}, {3.0f, &partner}};
  for (const auto& contact : k_contacts) {
    systems.application_time = contact.time;
    target.OnCollide(contact.with);
  }
  EXPECT_EQ(Calls(), (std::vector<std::string>{"OnCollideT1(8)", "OnCollideT1(9)", "OnCollideT1(8)"}));
}

TEST_F(game_object_damage_test, no_script_state_makes_no_callback) {
  target.SetScriptState(nullptr);
  target.TakeDamage(nullptr, 10.0f);
  target.OnCollide(nullptr);
  target.OnDestroyed();
  EXPECT_TRUE(Calls().empty());
}

// A level whose object manager holds an octree over +-1000.
class octree_level_c : public fixture_level_c {
 public:
  octree_level_c() { manager.CreateOctree(vector3_c(-1000, -1000, -1000), vector3_c(1000, 1000, 1000), 4); }
  gom_c* GetObjectManager() override { return &manager; }
  gom_c manager;
};

// Damage falls in a straight line with the distance of the position from the centre: 40 * (1 - d /
// 10) gives 20 at 5 and 10 at 7.5. At 10 and beyond the object gets no call at all, rather than
// one with 0.
TEST(area_damage_test, falls_off_from_the_centre_and_spares_the_listed) {
  recording_world_systems_c systems;
  octree_level_c level;
  const vector3_c centre(10.0f, 0.0f, 0.0f);
  const struct {
    float distance;
    float damage;
  } k_cases[] = {{0.0f, 40.0f}, {5.0f, 20.0f}, {7.5f, 10.0f}, {10.0f, 0.0f}, {12.0f, 0.0f}};
  // Sized once and never grown, as the references below and the octree keep addresses of its
  // elements. The two extra places are the attacker and the spared object.
  std::vector<target_c> objects(std::size(k_cases) + 2);
  for (target_c& object : objects) object.SetBoundingBox(bounding_box_c(vector3_c(-1, -1, -1), vector3_c(1, 1, 1)));
  for (size_t i = 0; i < std::size(k_cases); ++i) objects[i].SetPosition(centre + vector3_c(0, k_cases[i].distance, 0));
  target_c& attacker = objects[std::size(k_cases)];
  target_c& spared = objects[std::size(k_cases) + 1];
  attacker.SetPosition(centre + vector3_c(5.0f, 0.0f, 0.0f));
  spared.SetPosition(centre);
  for (target_c& object : objects) level.manager.GetOctree()->Insert(&object, bounding_box_c());

  ApplyAreaDamage(centre, &attacker, 10.0f, 40.0f, {&spared});

  for (size_t i = 0; i < std::size(k_cases); ++i) {
    SCOPED_TRACE(k_cases[i].distance);
    EXPECT_NEAR(objects[i].damage_taken, k_cases[i].damage, 1e-4f);
    ASSERT_EQ(objects[i].hits.size(), k_cases[i].damage > 0.0f ? 1u : 0u);
    if (objects[i].hits.empty()) continue;
    EXPECT_EQ(objects[i].attackers[0], &attacker);
    EXPECT_EQ(objects[i].hits[0].point, centre);
    EXPECT_EQ(objects[i].hits[0].kind, 1u);
    // At the centre the direction has no length to divide by and stays zero.
    const vector3_c direction = k_cases[i].distance == 0.0f ? vector3_c(0, 0, 0) : vector3_c(0, 1, 0);
    EXPECT_NEAR((objects[i].hits[0].direction - direction).Length(), 0.0f, 1e-5f);
  }
  // The attacker stands at half the radius and is hurt like anyone else.
  EXPECT_NEAR(attacker.damage_taken, 20.0f, 1e-4f);
  EXPECT_TRUE(spared.hits.empty());
  for (target_c& object : objects) octree_c::Remove(&object);
}

// near stands at half the radius of 8 and takes 30 * (1 - 4/8) = 15. The dying object is at
// distance 0 and is not exempt, so it takes 30 from its own blast.
TEST(area_damage_test, destruction_casualty_centres_on_the_object) {
  recording_world_systems_c systems;
  octree_level_c level;
  target_c dying, near;
  dying.casualty_radius_ = 8.0f;
  dying.casualty_damage_ = 30.0f;
  dying.SetPosition(vector3_c(0, 0, 0));
  near.SetPosition(vector3_c(4, 0, 0));
  for (target_c* object : {&dying, &near}) {
    object->SetBoundingBox(bounding_box_c(vector3_c(-1, -1, -1), vector3_c(1, 1, 1)));
    level.manager.GetOctree()->Insert(object, bounding_box_c());
  }
  dying.OnDestroyed();
  EXPECT_NEAR(near.damage_taken, 15.0f, 1e-4f);
  EXPECT_EQ(near.attackers, std::vector<game_object_c*>{&dying});
  EXPECT_NEAR(dying.damage_taken, 30.0f, 1e-4f);
  for (target_c* object : {&dying, &near}) octree_c::Remove(object);
}

TEST(object_sound_test, hit_sound_index_stays_in_range_and_covers_every_entry) {
  effect_fixture_t f;
  effect_spawner_c spawner;
  spawner.SetMaxSounds(1000);
  f.level.spawner = &spawner;
  target_c object;
  for (const char* line : {"a file=h0.wav", "b file=h1.wav", "c file=h2.wav"}) {
    object.hit_sounds_.emplace_back();
    object.hit_sounds_.back().Read(script_command_c(line));
  }
  // A fixed seed gives the same picks each time. About 100 plays per file are expected, so the
  // bound of 50 leaves room; a total of 300 means that no pick missed the list.
  crt_srand(12345);
  for (int i = 0; i < 300; ++i) object.PlayHitSound(vector3_c(1, 2, 3));
  size_t total = 0;
  for (const char* played : {"h0.wav Play", "h1.wav Play", "h2.wav Play"}) {
    SCOPED_TRACE(played);
    EXPECT_GT(f.systems.sounds.Count(played), 50u);
    total += f.systems.sounds.Count(played);
  }
  EXPECT_EQ(total, 300u);
  EXPECT_EQ(f.systems.sounds.Count("h0.wav SetVelocity 0 0 0"), f.systems.sounds.Count("h0.wav Play"));
  // The spawner is destroyed before the level, so the level must let go of it first.
  f.level.spawner = nullptr;
}

TEST(object_sound_test, collision_and_terrain_records_stay_apart) {
  effect_fixture_t f;
  effect_spawner_c spawner;
  f.level.spawner = &spawner;
  target_c object;
  object.collision_sounds_.Read(script_command_c("a file=crash.wav"));
  object.terrain_collision_sounds_.Read(script_command_c("a file=ground.wav"));
  effect_params_t::Read(object.collision_effects_, script_command_c("a file=spark.z3k time=1"));
  effect_params_t::Read(object.terrain_collision_effects_, script_command_c("a file=boom.z3k time=1"));
  const vector3_c point(1, 2, 3), velocity(0, 0, 0);
  object.PlayCollisionSound(point, velocity);
  object.SpawnCollisionEffect(point, velocity);
  EXPECT_EQ(f.systems.sounds.Count("CreateStaticSource crash.wav 1"), 1u);
  EXPECT_EQ(f.Taken("spark.z3k"), 1u);
  object.PlayTerrainCollisionSound(point, velocity);
  object.SpawnTerrainCollisionEffect(point, velocity);
  EXPECT_EQ(f.systems.sounds.Count("CreateStaticSource ground.wav 1"), 1u);
  EXPECT_EQ(f.systems.sounds.Count("CreateStaticSource crash.wav 1"), 1u);
  EXPECT_EQ(spawner.GetEffects().size(), 2u);
  f.level.spawner = nullptr;
}

}  // namespace

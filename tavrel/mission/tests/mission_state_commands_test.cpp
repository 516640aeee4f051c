/*
 * Calls the Lua commands that query and change game objects, and checks both the objects and the
 * error texts. A test first makes its objects, whose ids count up from 1 in order of creation,
 * then starts a script that only waits, so that Run can execute further Lua in the living host.
 * Run returns the error text, or an empty string on success, and results come back through Lua
 * globals read with Number or Global. The id 999 stands for an object that does not exist.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mission_objects_fixture.h"
#include "world/collision_system.h"
#include "world/octree.h"
#include "z3k/aggregate.h"
#include "z3k/bounding_box.h"

namespace mission_test {
namespace {

using MissionStateCommands = mission_objects_test_c;

TEST_F(MissionStateCommands, QueriesOfUnknownAndTurnedObjects) {
  const int32_t east = Make("tank");
  // The heading is in radians: a quarter turn takes the forward direction from (0, 0, 1) to (1, 0,
  // 0), which the h values check.
  Object(east)->SetOrientation(euler_c(1.5707963f, 0.0f, 0.0f));
  Object(east)->SetPosition(vector3_c(1, 2, 3));
  Object(east)->SetSide(-4);
  Start("Wait(1000)");
  // Queries of an unknown id raise no error but give defaults: position and side zero, direction
  // (0, 0, 1), and dead as true, so a script that waits for an object's end also goes on when the
  // object is gone.
  ASSERT_EQ(Run("p = GetPosition(999) i = GetIFF(999) d = IsDead(999) g = GetDir(999)"
                " q = GetPosition(1) j = GetIFF(1) e = IsDead(1) h = GetDir(1)"),
            "");
  // Number reads a global by its name, so table elements must first be copied into globals of
  // their own.
  ASSERT_EQ(Run("p1, p2, p3 = p[1], p[2], p[3] g1, g2, g3 = g[1], g[2], g[3] h1, h2, h3 = h[1], h[2], h[3]"), "");
  for (const char* zero : {"p1", "p2", "p3", "i", "g1", "g2"}) EXPECT_EQ(Number(zero), 0.0) << zero;
  EXPECT_EQ(Global("d"), "true");
  EXPECT_EQ(Number("g3"), 1.0);
  ASSERT_EQ(Run("q2 = q[2]"), "");
  EXPECT_EQ(Number("q2"), 2.0);
  EXPECT_EQ(Number("j"), -4.0);
  EXPECT_EQ(Global("e"), "false");
  EXPECT_NEAR(Number("h1"), 1.0, 1e-6);
  EXPECT_NEAR(Number("h2"), 0.0, 1e-6);
  EXPECT_NEAR(Number("h3"), 0.0, 1e-6);
}

TEST_F(MissionStateCommands, DestroyedRatios) {
  for (int i = 0; i < 4; ++i) Make("tank");
  Object<test_probe_c>(1)->SetDestroyedRatio(0.25f);
  Object<test_probe_c>(3)->SetDestroyedRatio(1.0f);
  Objects()->GetGameObject(4)->Kill();
  Start("Wait(1000)");
  // A single id gives the object's own ratio, but a table gives the share of its objects that are
  // fully destroyed. In {1, 999, 4, 2} the unknown 999 and the killed 4 count, while 1 at 0.25 and
  // the intact 2 do not, so the result is 2 / 4 = 0.5; averaging the ratios would give 0.5625. An
  // empty table yields 0 instead of a division by zero.
  const std::pair<const char*, double> cases[] = {
      {"GetDestroyedRatio({1, 999, 4, 2})", 0.5}, {"GetDestroyedRatio(1)", 0.25}, {"GetDestroyedRatio(3)", 1.0},
      {"GetDestroyedRatio(4)", 1.0},              {"GetDestroyedRatio(999)", 1.0}, {"GetDestroyedRatio({})", 0.0},
      {"GetDestroyedRatio({1, 2, 3})", 1.0 / 3},
  };
  for (const auto& [lua, ratio] : cases) {
    ASSERT_EQ(Run(std::string("r = ") + lua), "") << lua;
    EXPECT_NEAR(Number("r"), ratio, 1e-6) << lua;
  }
  // A ratio of 1.0 is enough for IsDead, even without Kill.
  ASSERT_EQ(Run("a, b, c = IsDead(3), IsDead(4), IsDead(2)"), "");
  EXPECT_EQ(Global("a") + Global("b") + Global("c"), "truetruefalse");
}

TEST_F(MissionStateCommands, EventsFlagsEnergyAndAnimation) {
  const int32_t target = Make("tank"), sender = Make("tank");
  auto* probe = Object<test_probe_c>(target);
  // ResetAnim writes to the model, so object 1 needs one for the time offset checked at the end.
  probe->model = std::make_unique<null_object_c>(string_c("model"));
  level_->level_time = 12.5f;
  Start("Wait(1000)");
  ASSERT_EQ(Run("SendEvent(1, 3, 0.5) SendEvent(1, 3, 0.5, 2) SendEvent(1, 3, 0.5, 2, 9) SendEvent({1}, 6.7)"
                " TurnOff(1) TurnOff(999)"),
            "");
  struct event_row_t {
    int32_t code;
    float value;
    basic_game_object_c* sender;
  };
  // The sender is taken only when exactly four arguments are given: the call with a fifth delivers
  // a null sender again. The code 6.7 is cut to 6 and a left out value becomes 0. TurnOff arrives
  // as event 7, and TurnOff(999) adds nothing to the list.
  const event_row_t events[] = {{3, 0.5f, nullptr}, {3, 0.5f, Object(sender)}, {3, 0.5f, nullptr}, {6, 0.0f, nullptr},
                                {7, 0.0f, nullptr}};
  // The sizes must agree before the loop, which indexes both lists by the same number.
  ASSERT_EQ(probe->events.size(), std::size(events));
  for (size_t i = 0; i < std::size(events); ++i) {
    EXPECT_EQ(probe->events[i].code, events[i].code) << i;
    EXPECT_EQ(probe->events[i].value, events[i].value) << i;
    EXPECT_EQ(probe->events[i].sender, events[i].sender) << i;
  }
  // Lua flags: 0 is true.
  ASSERT_EQ(Run("SetVisibility(1, false) SetVulnerability(1, false) EnableShooting(1, false)"), "");
  EXPECT_FALSE(probe->IsVisible() || probe->IsVulnerable() || probe->IsShootingEnabled());
  ASSERT_EQ(Run("SetVisibility(1, 0) SetVulnerability(1, 0) EnableShooting(1, 0)"), "");
  EXPECT_TRUE(probe->IsVisible() && probe->IsVulnerable() && probe->IsShootingEnabled());
  // The unknown 999 is skipped without stopping the rest of the table. The side -2.9 is cut
  // towards zero to -2; rounding down would give -3. ResetAnim sets the model's time offset to the
  // current mission time, 12.5.
  ASSERT_EQ(Run("SetEnergy({1, 2, 999}, 40) SetIFF({1, 2}, -2.9) ResetAnim({1, 2})"), "");
  EXPECT_EQ(probe->GetEnergy(), 40.0f);
  EXPECT_EQ(Object(sender)->GetStartEnergy(), 40.0f);
  EXPECT_EQ(Object(sender)->GetSide(), -2);
  EXPECT_EQ(probe->model->GetTimeOffset(), 12.5f);
}

TEST_F(MissionStateCommands, SpecialTargetsReuseClearedPlaces) {
  for (int i = 0; i < 3; ++i) Make("tank");
  Start("Wait(1000)");
  // Object 1 is added twice but listed once; the second call only changes its kind from 3 to 4.
  ASSERT_EQ(Run("AddSpecialTarget(1, 3) AddSpecialTarget({1, 2}, 4)"), "");
  EXPECT_EQ(Host()->special_targets, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Object(1)->GetTargetKind(), 4);
  // Removal writes 0 into the object's place instead of erasing it, so the other entries keep
  // their positions. The next new target takes the free place, turning {0, 2} into {3, 2}.
  ASSERT_EQ(Run("RemoveSpecialTarget(1, 0)"), "");
  EXPECT_EQ(Host()->special_targets, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(Object(1)->GetTargetKind(), 0);
  ASSERT_EQ(Run("AddSpecialTarget(3, 1)"), "");
  EXPECT_EQ(Host()->special_targets, (std::vector<int32_t>{3, 2}));
}

TEST_F(MissionStateCommands, CollectEnemiesListsOnlyEnemiesThatAreNoBuildings) {
  struct placed_t {
    const char *class_name, *name;
    int32_t side;
    vector3_c position;
  };
  // Ids follow the order of this table, so "enemy" is 2 and "other" is 7. Seen from "centre" on
  // side 1, enemies have a side of the opposite sign: 0 and 2 do not count. "house" is left out
  // for its class and "far" because 50 lies beyond the radius of 10.
  const placed_t placed[] = {{"tank", "centre", 1, {0, 0, 0}},  {"tank", "enemy", -1, {5, 0, 0}},
                             {"buil", "house", -1, {0, 5, 0}},  {"tank", "neutral", 0, {0, 0, 5}},
                             {"tank", "friend", 2, {-5, 0, 0}}, {"tank", "far", -3, {50, 0, 0}},
                             {"robo", "other", -2, {0, -5, 0}}};
  for (const placed_t& p : placed) {
    game_object_c* object = Object(Make(p.class_name, p.position, p.name));
    object->SetPosition(p.position);
    object->SetSide(p.side);
    object->SetBoundingBox(bounding_box_c(vector3_c(-1, -1, -1), vector3_c(1, 1, 1)));
    Objects()->GetOctree()->Insert(object, bounding_box_c());
  }
  Start("Wait(1000)");
  // The result maps object names to ids. For an unknown centre it is an empty table and not nil,
  // otherwise pairs(u) would raise an error.
  ASSERT_EQ(Run("t = CollectEnemies(1, 10) s = '' for k, v in pairs(t) do s = s .. k .. '=' .. v .. ' ' end"
                " u = CollectEnemies(999, 10) n = 0 for k in pairs(u) do n = n + 1 end"),
            "");
  const std::string listed = Global("s");
  // Lua's pairs promises no order, so both orders are accepted.
  EXPECT_TRUE(listed == "enemy=2 other=7 " || listed == "other=7 enemy=2 ") << listed;
  EXPECT_EQ(Number("n"), 0.0);
}

TEST_F(MissionStateCommands, SetDistanceMovesTheGroupAlongTheLineFromThePlayer) {
  // The player is made first and takes id 1, which leaves ids 2 and 3 for the group.
  const int32_t player = Make("usrp");
  level_->player_object = Object(player);
  Make("tank", {30, 0, 40});
  Make("tank", {40, 0, 40});
  for (int32_t id : {2, 3}) Object(id)->SetPosition(id == 2 ? vector3_c(30, 0, 40) : vector3_c(40, 0, 40));
  Start("Wait(1000)");
  struct case_t {
    const char* lua;
    vector3_c first, second;
  };
  // The first object sets the move and the others keep their offset from it. It starts at (30, 0,
  // 40), 50 units from the player at the origin, so its direction is (0.6, 0, 0.8) and distance 10
  // puts it at (6, 0, 8). The same shift of (-24, 0, -32) takes the second from (40, 0, 40) to
  // (16, 0, 8). Each row starts from the positions the row before left, so their order matters:
  // the second row brings the first object onto the player, which gives the third its zero
  // direction.
  const case_t cases[] = {{"SetDistance({2, 3}, 0, 10)", {6, 0, 8}, {16, 0, 8}},
                          {"SetDistance({2, 3}, 0, 0)", {0, 0, 0}, {10, 0, 0}},
                          {"SetDistance({2, 3}, 0, 5)", {0, 0, 0}, {10, 0, 0}}};  // a zero direction stays zero
  for (const case_t& row : cases) {
    ASSERT_EQ(Run(row.lua), "") << row.lua;
    for (int k = 0; k < 2; ++k) {
      const vector3_c expected = k ? row.second : row.first;
      const vector3_c at = Object(2 + k)->GetPosition();
      EXPECT_NEAR(at.x, expected.x, 1e-4) << row.lua;
      EXPECT_NEAR(at.y, expected.y, 1e-4) << row.lua;
      EXPECT_NEAR(at.z, expected.z, 1e-4) << row.lua;
    }
  }
  // Without a player nothing moves.
  level_->player_object = nullptr;
  ASSERT_EQ(Run("SetDistance(3, 0, 100)"), "");
  // 10 is the x that the last row of the table left.
  EXPECT_EQ(Object(3)->GetPosition().x, 10.0f);
}

TEST_F(MissionStateCommands, BuildingsCollisionReadsTheSecondArgument) {
  Start("Wait(1000)");
  collision_system_c* collisions = level_->collision_system;
  // The first argument has no effect on the result: (0, true) switches collisions on, while a lone
  // true leaves the second argument nil, which reads as false and switches them off.
  ASSERT_EQ(Run("EnableBuildingsCollision(0, true)"), "");
  EXPECT_TRUE(collisions->AreBuildingsColliding());
  ASSERT_EQ(Run("EnableBuildingsCollision(true)"), "");
  EXPECT_FALSE(collisions->AreBuildingsColliding());
}

TEST_F(MissionStateCommands, AttachJoinsTheSecondObjectToTheFirst) {
  const int32_t carrier = Make("tank"), pod = Make("tank");
  auto* body = new aggregate_c("body", nullptr);
  body->AddObject(new null_object_c(string_c("mount")));
  // The smart pointer takes over the aggregate here, so the test must not delete it.
  Object<test_probe_c>(carrier)->model.reset(body);
  auto* shell = new aggregate_c("pod", nullptr);
  shell->AddObject(new null_object_c(string_c("hook")));
  Object<test_probe_c>(pod)->model.reset(shell);
  Start("Wait(1000)");
  // The names are looked up among the parts of the two models, "mount" in the first object's and
  // "hook" in the second's; a name that is not found comes back in the message.
  EXPECT_EQ(Run("AttacheObjectToObject(1, 2, 'nope', 'hook')"), "Cannot find object nope!");
  ASSERT_EQ(Run("AttacheObjectToObject(1, 2, 'mount', 'hook')"), "");
  EXPECT_EQ(Object(pod)->GetAttachedTo(), Object(carrier));
  ASSERT_EQ(Run("s = GetSubObjects(1)"), "");
  EXPECT_EQ(Global("s"), "nil");
}

TEST_F(MissionStateCommands, BuildingsAndBigPlanesTurnOthersStay) {
  const int32_t building = Make("buil"), plane = Make("bigp"), tank = Make("tank");
  Start("Wait(1000)");
  // The angles are given in degrees, so 90 becomes a heading of 1.5707963 radians. The tank's call
  // also succeeds but leaves its heading at 0.
  for (int32_t id : {building, plane, tank})
    ASSERT_EQ(Run("SetBuildingRot(" + std::to_string(id) + ", {90, 0, 0})"), "");
  EXPECT_NEAR(Object(building)->GetOrientation().heading, 1.5707963f, 1e-6);
  EXPECT_NEAR(Object(plane)->GetOrientation().heading, 1.5707963f, 1e-6);
  EXPECT_EQ(Object(tank)->GetOrientation().heading, 0.0f);
  // Class-bound commands skip objects of other classes.
  EXPECT_EQ(Run("SetConstantMovement(" + std::to_string(tank) + ", {1, 0, 0}) SetSecondaryWeapon({1, 2, 3}, 'a', 'b')"
                " EnableWeapon({1, 2, 3}, 'a', 'b', 1) EnableAllWeapons({1, 2, 3}, 0)"),
            "");
}

// Every message of the commands of objects, units and queries, with the text after "<where>:<line>: ".
TEST_F(MissionStateCommands, ErrorMessages) {
  Make("tank");
  Make("robo");
  Scene("road.sce", R"({"objects": [{"path": "road", "points": [[0, 0, 0], [10, 0, 0]]}]})");
  // The script loads the scene before it waits, so the path "road" already exists when the rows
  // run.
  Start("CreateObjectsFromSce('road.sce') Wait(1000)");
  // The order of a command's checks shows in the rows: SetWalkPath looks for the path first, so an
  // unknown object is reported only once the path is a known one. Texts are compared whole, so a
  // message reworded in a command must be changed here too.
  const std::pair<const char*, const char*> cases[] = {
      {"SetPosition(1, {}, 3)", "SetPosition needs 2 arguments"},
      {"GetDestroyedRatio(1, 2)", "CommandGetDestroyedRatio(): invalid # of arguments."},
      {"GetDestroyedRatio()", "CommandGetDestroyedRatio(): invalid # of arguments."},
      {"SetVulnerability(1)", "SetVulnerability(): expected 2 arguments."},
      {"ResetAnim(1, 2)", "ResetAnim(): expected 1 argument"},
      {"SetDistance(1, 2)", "SetDistance(): expected 3 arguments"},
      {"SetDistance({999}, 1, 1)", "SetDistance(): no objects found in first agrument"},
      {"SetDistance(1, 'x', 1)", "SetDistance(): invalid 2nd argument"},
      {"SetDistance(1, 1, {})", "SetDistance(): invalid 3rd argument"},
      {"SetWeaponSpeedMultiplier(999, 1)", "CommandSetWeaponSpeedMultiplier: Object not found!"},
      {"SetConstantMovement(999, {})", "CommandSetConstantMovement: Object not found!"},
      {"SetScanningRadius(999, 1)", "CommandSetScanningRadius: Object not found!"},
      {"AttacheObjectToObject(999, 1, 'a', 'b')", "CommandAttacheObjectToObject: Object1 not found!"},
      {"AttacheObjectToObject(1, 999, 'a', 'b')", "CommandAttacheObjectToObject: Object2 not found!"},
      {"SetWalkPath(999, 'nowhere')", "CommandSetWalkPath: Path not found!"},
      {"SetWalkPath(999, 'road')", "CommandSetWalkPath: Object not found!"},
      {"CreateConvoy({2, 999}, 1)", "CreateConvoy(): object not found"},
      {"CreateConvoy(2, 1)", "CreateConvoy(): expected an id or a table of ids"},
      {"SetIFF('x', 1)", "SetIFF(): expected an id or a table of ids"},
      {"RemoveObject(true)", "RemoveObject(): expected an id or a table of ids"},
      {"CreateObject()", "CreateObject(): missing name"},
      {"CreateVisual()", "CreateVisual(): missing name"},
      {"RegisterTypes()", "RegisterTypes(): missing name"},
  };
  for (const auto& [lua, message] : cases) EXPECT_EQ(Run(lua), message) << lua;
  // The convoy of {2, 999} fails at its second id and must not leave a convoy with just the first
  // behind.
  EXPECT_TRUE(Host()->convoys.empty());
  // SetPosition with three arguments is refused before it touches the object, so tank 1 is still
  // at x = 0.
  EXPECT_EQ(Object(1)->GetPosition().x, 0.0f);
}

}  // namespace
}  // namespace mission_test

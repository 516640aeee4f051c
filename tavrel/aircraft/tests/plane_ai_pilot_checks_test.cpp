/*
 * Calls the AI pilot's sensing checks one at a time on an aircraft that is placed by hand and
 * never flown by the manager. Each test sets up the level first, with ground or other aircraft at
 * measured offsets, then runs ProbeRay, CheckTerrain or CheckPlanes and reads the result from the
 * pilot's public fields. Those fields carry over between calls on the same pilot, so the order of
 * calls within a test matters. The aircraft records its events without acting on them, so the
 * checks alone decide what is seen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "aircraft/plane_ai_pilot.h"
#include "plane_ai_fixture.h"
#include "units/weapon.h"

namespace {

class PlaneAiChecksTest : public plane_ai_test_c {
 protected:
  // A neutral aircraft of the test class, turned into a foe or a friend of the AI.
  test_plane_c* Other(const vector3_c& _position, int32_t _side, const char* _set) {
    test_plane_c* plane = Plane("geometry_model plane.z3k\n", _position, 1.0f, _set);
    // In these tests side 1 makes a foe of the AI aircraft, -1 a friend and 0 a neutral.
    plane->SetSide(_side);
    return plane;
  }
  // The inputs are stored as pitch, yaw, roll in indices 0 to 2, and the tolerance is absolute.
  static void ExpectAvoid(const plane_ai_pilot_c& _pilot, float _pitch, float _yaw, float _roll) {
    EXPECT_NEAR(_pilot.avoid_input[0], _pitch, 1e-3f);
    EXPECT_NEAR(_pilot.avoid_input[1], _yaw, 1e-3f);
    EXPECT_NEAR(_pilot.avoid_input[2], _roll, 1e-3f);
  }
};

TEST_F(PlaneAiChecksTest, ProbeRayReportsSurfacesWithinFourSeconds) {
  Ground(0.0f);
  const euler_c nose_down(0.0f, 1.0f, 0.0f);
  const frame_t m = EulerFrame(nose_down);
  // The expected direction of ray 0, forward and a tenth down in the aircraft's own frame, has to
  // match the one ProbeRay uses or the distances below would not fit.
  const vector3_c d = (m.z - m.y * 0.1f).Normalized();
  struct case_t {
    float distance;
    bool reported;
  } const cases[] = {{39.0f, true}, {41.0f, false}, {0.5f, false}};
  // Each case gets its own parameter set, because the set name also names the script file that
  // AiPlane writes.
  const char* sets[] = {"a1", "a2", "a3"};
  int i = 0;
  for (const case_t& c : cases) {
    // The ray starts 1 along its direction; the surface lies c.distance beyond that.
    recording_ai_plane_c* plane = QuietPlane({0, (c.distance + 1.0f) * -d.y, 0}, sets[i++]);
    plane->SetOrientation(nose_down);
    // At speed 10 four seconds reach 40, so a surface at 39 is reported and one at 41 is not. The
    // one at 0.5 is refused for being too near.
    plane->SetVelocity(d * 10.0f);
    float distance = 0.0f;
    EXPECT_EQ(plane->GetPilot()->ProbeRay(0, m, &distance), c.reported) << c.distance;
    // The distance is written even when the ray reports nothing, so it is checked in all three
    // cases.
    EXPECT_NEAR(distance, c.distance, 1e-3f);
  }
}

TEST_F(PlaneAiChecksTest, TerrainChecks) {
  recording_ai_plane_c* plane = QuietPlane({0, 5, 0});
  plane_ai_pilot_c& pilot = *plane->GetPilot();
  plane->SetVelocity({0, 0, 30});
  // No planet: nothing is ever hit.
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(pilot.CheckTerrain());
  EXPECT_EQ(pilot.terrain_clear, 1);
  ExpectAvoid(pilot, 0, 0, 0);

  // Level at 5 over the ground: rays 0, 1 and 4 point down, the others along or above it.
  Ground(0.0f);
  // With the flag at 0, a single call takes in the pushes of rays 0, 1 and 4 together.
  pilot.terrain_clear = 0;
  EXPECT_TRUE(pilot.CheckTerrain());
  // Distance to the ground along a ray with the given up and side parts, from height 5 and less
  // the 1 by which the ray starts ahead. For -0.1 and 0 the ray drops 0.0995 per unit, which gives
  // 4.9005 / 0.0995, about 49.3.
  auto distance = [](float _up, float _side) {
    const float down = -_up / std::sqrt(1.0f + _up * _up + _side * _side);
    return (5.0f - down) / down;
  };
  const float k0 = 30.0f / std::max(distance(-0.1f, 0.0f), 20.0f);
  // The side rays meet the ground after about 18.3, below the floor of 20, so k1 is 30 / 20 = 1.5,
  // while k0 is 30 / 49.3, about 0.61.
  const float k1 = 30.0f / std::max(distance(-0.3f, 0.5f), 20.0f);
  // The left and right rays cancel in pitch but add up in yaw and roll: 3.5 * (0.61 + 3) is about
  // 12.6.
  ExpectAvoid(pilot, k1 - k1, 3.5f * (k0 + 2.0f * k1), -2.4f * (k0 + 2.0f * k1));
  EXPECT_EQ(pilot.terrain_clear, 0);
  EXPECT_EQ(pilot.new_command, 1);
  // A fresh command skips the full scan but still reports.
  EXPECT_TRUE(pilot.CheckTerrain());
  ExpectAvoid(pilot, 0, 3.5f * (k0 + 2.0f * k1), -2.4f * (k0 + 2.0f * k1));
}

TEST_F(PlaneAiChecksTest, EnemyClassesAndEvents) {
  recording_ai_plane_c* plane = QuietPlane({0, 300, 0});
  plane_ai_pilot_c& pilot = *plane->GetPilot();
  // The radii are drawn at random for each pilot, so the positions below are built from them and
  // not from fixed numbers.
  const float detect = pilot.detect_radius, lose = pilot.lose_radius;
  test_plane_c* at_detect = Other({detect, 300, 0}, 1, "e1");
  test_plane_c* at_lose = Other({-lose, 300, 0}, 1, "e2");
  // Each axis alone is inside the lose radius, but the distance is 0.8 * 1.414 = 1.13 times that
  // radius, so only a true distance test gives class 0.
  test_plane_c* beyond = Other({0.8f * lose, 300, -0.8f * lose}, 1, "e3");
  Other({0, 300, 0.5f * detect}, -1, "f1");
  EXPECT_FALSE(pilot.CheckPlanes());
  // Both limits are inclusive: exactly at the detect radius is class 2, exactly at the lose radius
  // is class 1.
  EXPECT_EQ(pilot.enemy_classes[at_detect->GetObjectId()], 2);
  EXPECT_EQ(pilot.enemy_classes[at_lose->GetObjectId()], 1);
  EXPECT_EQ(pilot.enemy_classes[beyond->GetObjectId()], 0);
  EXPECT_EQ(pilot.enemies.size(), 3u);
  EXPECT_EQ(plane->events, std::vector<int32_t>{k_event_enemy_detected});
  const std::vector<std::string> blocks(systems.blocks.end() - 4, systems.blocks.end());
  EXPECT_EQ(blocks, (std::vector<std::string>{"Begin Check planes", "End", "Begin Testcolls", "End"}));

  // Announced once while inside, again once a command has finished.
  pilot.CheckPlanes();
  EXPECT_EQ(plane->Count(k_event_enemy_detected), 1);
  // A point straight above finishes within one update, which is the quickest way to end a command
  // here.
  pilot.GoTo(plane->GetPosition() + vector3_c(0, 500, 0));
  pilot.Update(1.0f / 60.0f);
  pilot.CheckPlanes();
  EXPECT_EQ(plane->Count(k_event_enemy_detected), 2);

  // A traced enemy out of reach is reported lost at every check.
  plane->events.clear();
  pilot.Trace(beyond);
  pilot.CheckPlanes();
  pilot.CheckPlanes();
  EXPECT_EQ(plane->events, (std::vector<int32_t>{k_event_enemy_lost, k_event_enemy_lost}));
}

TEST_F(PlaneAiChecksTest, NearAircraftPushTheAvoidanceInputs) {
  // Half the square root of two, so that the diagonal offsets are also 30 long and differ from
  // "ahead" in direction only.
  const float s = 0.70710678f;
  struct case_t {
    const char* name;
    vector3_c offset;
    float pitch, yaw, roll;
  } const cases[] = {
      {"ahead", {0, 0, 30}, -22.5f, -22.5f, -22.5f},
      {"behind", {0, 0, -30}, 0, 0, 0},
      {"right", {30 * s, 0, 30 * s}, -22.5f, -22.5f * (1 - s), -22.5f * (1 - s)},
      {"left", {-30 * s, 0, 30 * s}, -22.5f, 12.325f * (1 - s), 12.325f * (1 - s)},
      {"below", {0, -30 * s, 30 * s}, 22.5f * (1 - s), -22.5f, -22.5f},
  };
  const char* sets[] = {"a1", "a2", "a3", "a4", "a5"};
  const char* others[] = {"f1", "f2", "f3", "f4", "f5"};
  int i = 0;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Pairs stand 3000 apart, from -6000 to 6000, well beyond the largest lose radius of 1100, so
    // aircraft left from earlier cases are not taken for near ones.
    const vector3_c place(float(i) * 3000.0f - 6000.0f, 300, 0);
    recording_ai_plane_c* plane = QuietPlane(place, sets[i]);
    // A friend: pushed away from, never an enemy.
    Other(place + c.offset, -1, others[i++]);
    // Every case that pushes at all has a non-zero pitch, so that column also tells whether the
    // check should report something.
    EXPECT_EQ(plane->GetPilot()->CheckPlanes(), c.pitch != 0.0f);
    ExpectAvoid(*plane->GetPilot(), c.pitch, c.yaw, c.roll);
    EXPECT_TRUE(plane->GetPilot()->enemies.empty());
  }
}

TEST_F(PlaneAiChecksTest, TheSecondaryWeaponGetsTheEnemies) {
  // The weapon sets get their scripts before the aircraft is created, since its own script adds
  // weapons by these names.
  for (const char* set : {"b", "c"}) AiWeaponSet(set, "charging_stage 0.2 bull\n");
  recording_ai_plane_c* plane = AiPlane({0, 300, 0}, "weapon_slot 0 gun\nadd_weapon taiw b\nadd_weapon taiw c\n");
  plane->handle_events = false;
  ASSERT_NE(plane->GetSecondaryWeapon(), nullptr);
  test_plane_c* a = Other({0, 300, 200}, 1, "e1");
  test_plane_c* b = Other({0, 300, -200}, 1, "e2");
  // The neutral is as visible as the two foes but must not be offered to the weapon.
  Other({0, 300, 300}, 0, "n1");
  plane->GetPilot()->CheckPlanes();
  auto* weapon = dynamic_cast<recording_ai_weapon_c*>(plane->GetSecondaryWeapon());
  ASSERT_NE(weapon, nullptr);
  std::vector<game_object_c*> selected = weapon->selected;
  // Sorted on both sides, so the test does not depend on the order in which candidates are
  // offered.
  std::sort(selected.begin(), selected.end());
  std::vector<game_object_c*> expected{a, b};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(selected, expected);
}

}  // namespace

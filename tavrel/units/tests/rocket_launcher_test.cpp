/*
 * Checks how a rocket launcher turns charge, slots and ammunition into rockets, and which targets
 * they get. The fixture installs a scripted launcher on a fresh carrier and sets it ready, and the
 * tests then call Charge, Fire and Process with explicit frame times. Fire launches the first
 * group, at most one rocket per slot, and queues the rest, which later Process calls release after
 * a delay. Results are read from the manager's list of rockets and from the launcher's queue.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "projectile_fixture.h"
#include "units/rocket_launcher.h"

namespace {

constexpr class_id_t k_launcher = MakeClassId("rlau");
constexpr class_id_t k_rocket = MakeClassId("rckt");

class RocketLauncherTest : public projectile_test_c {
 protected:
  void SetUp() override {
    projectile_test_c::SetUp();
    // One rocket set for each charging stage of the launcher script. The differing names let a
    // test tell from a rocket which stage it came from.
    for (const char* set : {"ra", "rb", "rc"}) {
      Script(k_rocket, set, "");
      param_set_c* params = GetParamRegistry().GetParams(k_rocket, MakeClassId(set));
      params->AddFloat(MakeClassId("powr"), 10.0f);
      params->AddString(MakeClassId("geom"), "shot.z3k");
      params->AddVector(MakeClassId("scal"), vector3_c(1, 1, 1));
    }
    // Set apart from the first slot so that the two launch from different places.
    second_node.SetPosition(vector3_c(2, 0, 0));
    second_node.UpdateTransform();
  }
  // A launcher of the script on a new carrier of side 1, with one or two slots.
  rocket_launcher_c* AddLauncher(const std::string& _script, int _slots = 2, const char* _set = "l1") {
    Script(k_launcher, _set,
           "charging_stage 0.2 ra\ncharging_stage 0.3 rb\ncharging_stage 0.3 rc\n"
           "projectile_characteristics 40 2 30 10 0.15 5 4\n" +
               _script);
    // The order matters: the launcher needs its carrier and slots before it can fire, and it is
    // set ready because the first trigger pull of a new weapon would otherwise only start a
    // reload.
    auto* launcher = Object<rocket_launcher_c>(Add(k_launcher, _set));
    carrier = AddCarrier();
    carrier->SetSide(1);
    std::vector<weapon_slot_c> slots = {weapon_slot_c(0, &slot_node)};
    if (_slots == 2) slots.push_back(weapon_slot_c(0, &second_node));
    launcher->Install(carrier, slots);
    launcher->SetState(weapon_c::k_ready);
    return launcher;
  }
  box_target_c* Enemy(const vector3_c& _position) {
    box_target_c* box = AddBox(_position, vector3_c(1, 1, 1));
    // The carrier is on side 1, so -1 makes the box an enemy.
    box->SetSide(-1);
    return box;
  }
  // The rockets in flight, in launch order, with the stage their parameter set names.
  std::string Flying() {
    std::string out;
    for (game_object_c* rocket : manager->GetRockets())
      out += std::string(out.empty() ? "" : " ") + class_id_text_t(rocket->GetParamsId()).text;
    return out;
  }
  test_carrier_c* carrier = nullptr;
  null_object_c second_node{string_c("gun2")};
};

TEST_F(RocketLauncherTest, FullChargeQueuesGroupsOfOnePerSlot) {
  // 0.5 would put every other group on a float tie at 30 frames.
  rocket_launcher_c* launcher = AddLauncher("num_rockets_per_charging_stage 2\npending_shoot_delay 0.51\n");
  level.level_time = Time(0);
  launcher->Charge(Time(0));
  // 60 frames are one second, more than the 0.2 + 0.3 + 0.3 = 0.8 seconds of the three stages.
  launcher->Charge(Time(60));
  ASSERT_GE(launcher->GetChargeLevel(), 1.0f);
  ASSERT_TRUE(launcher->Fire(Time(60)));
  EXPECT_EQ(Flying(), "ra   ra  ");
  // Three stages of two rockets make six; two left at once, one per slot, and four wait.
  EXPECT_EQ(launcher->GetPending().size(), 4u);
  std::vector<int> groups;
  for (int k = 61; k <= 200; ++k) {
    const size_t before = manager->GetRockets().size();
    launcher->Process(Time(k));
    if (manager->GetRockets().size() != before) groups.push_back(k);
    if (!launcher->GetPending().empty()) {
      // While rockets are queued a new charge must not begin, so it is tried in each such frame.
      launcher->Charge(Time(k));
      EXPECT_NE(launcher->GetState(), weapon_c::k_charging) << k;
    }
  }
  // Strictly more than the delay: 31 frames each.
  EXPECT_EQ(groups, (std::vector<int>{91, 122}));
  EXPECT_EQ(Flying(), "ra   ra   rb   rb   rc   rc  ");
  EXPECT_TRUE(launcher->GetPending().empty());
  launcher->Charge(Time(201));
  EXPECT_EQ(launcher->GetState(), weapon_c::k_charging);
}

TEST_F(RocketLauncherTest, UnchargedShotWithOneSlot) {
  rocket_launcher_c* launcher = AddLauncher("", 1);
  ASSERT_TRUE(launcher->Fire(Time(1)));
  // Without a charge only the first stage fires, and without the key for the count it has one
  // rocket.
  EXPECT_EQ(Flying(), "ra  ");
  EXPECT_TRUE(launcher->GetPending().empty());
  EXPECT_EQ(launcher->GetState(), weapon_c::k_reloading);
}

TEST_F(RocketLauncherTest, LockedTargetForImmediateRocketsOnly) {
  rocket_launcher_c* launcher = AddLauncher("num_rockets_per_charging_stage 3\n");
  box_target_c* locked = Enemy(vector3_c(0, 0, 200));
  box_target_c* listed = Enemy(vector3_c(5, 0, 200));
  launcher->SetLockedTarget(locked);
  launcher->AddTarget(listed);
  ASSERT_TRUE(launcher->Fire(Time(1)));
  // Three rockets on two slots: two leave now with the locked target, and the third waits.
  ASSERT_EQ(manager->GetRockets().size(), 2u);
  for (game_object_c* rocket : manager->GetRockets()) EXPECT_EQ(static_cast<rocket_c*>(rocket)->GetTarget(), locked);
  launcher->Process(Time(40));
  ASSERT_EQ(manager->GetRockets().size(), 3u);
  // The queued rocket takes its target from the launcher's list when it leaves, not from the lock
  // held at the shot.
  EXPECT_EQ(static_cast<rocket_c*>(manager->GetRockets().back())->GetTarget(), listed);
}

TEST_F(RocketLauncherTest, SelectTargets) {
  struct row_t {
    const char* name;
    std::vector<vector3_c> enemies;
    int chosen;  // index into enemies, -1 for none
    vector3_c owner;
  };
  // The same launcher serves all the rows, so each selection must also drop the target of the row
  // before. The cone row works because 30 degrees is the full angle: 16.7 is beyond the half of
  // 15, while the second enemy, at about 5.7, would fit but is not reached.
  const row_t rows[] = {
      {"in range", {{0, 0, 350}}, 0, {}},
      {"out of range, the next considered", {{0, 0, 450}, {20, 0, 300}}, 1, {}},
      // Best aligned in range but outside the cone (from the slot, 30 degrees): the slot's scan ends.
      // Seen from the owner behind, the first lies straight ahead; from the slot it is 16.7 degrees off.
      {"cone ends the scan", {{0, 60, 200}, {30, 0, 300}}, -1, {0, 60, -1000}},
      {"none", {}, -1, {}},
  };
  rocket_launcher_c* launcher = AddLauncher("field_of_fire_angle 30\n", 1);
  int lane = 0;
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    carrier->SetPosition(row.owner);
    // The carrier is among the candidates to show that the launcher does not pick its own side,
    // which shifts the enemies by one place.
    std::vector<game_object_c*> candidates = {carrier};
    for (const vector3_c& position : row.enemies) {
      candidates.push_back(Enemy(position + vector3_c(0, float(lane) * 3000.0f, 0)));
      candidates.back()->SetPosition(position);
    }
    ++lane;
    // Boxes of earlier rows still stand in the level, but only those passed here can be chosen.
    launcher->SelectTargets(candidates, Time(1));
    std::vector<game_object_c*> targets;
    launcher->GetTargetList(targets);
    if (row.chosen < 0) {
      EXPECT_TRUE(targets.empty());
    } else {
      ASSERT_EQ(targets.size(), 1u);
      EXPECT_EQ(targets[0], candidates[size_t(row.chosen) + 1]);
    }
  }
}

TEST_F(RocketLauncherTest, AmmunitionRunningOutDropsTheQueue) {
  rocket_launcher_c* launcher = AddLauncher("num_rockets_per_charging_stage 2\nmax_ammo 3\n");
  launcher->SetAmmo(3);
  launcher->Charge(Time(0));
  launcher->Charge(Time(60));
  ASSERT_TRUE(launcher->Fire(Time(60)));
  // Six rockets were due. Two leave at once and use two of the three rounds.
  EXPECT_EQ(launcher->GetAmmo(), 1u);
  for (int k = 61; k <= 200; ++k) launcher->Process(Time(k));
  // The third rocket takes the last round, and the three still queued are dropped instead of
  // waiting for ammunition.
  EXPECT_EQ(manager->GetRockets().size(), 3u);
  EXPECT_TRUE(launcher->GetPending().empty());
}

TEST_F(RocketLauncherTest, NoRocketsPerStageOnlyReloads) {
  for (const char* count : {"0", "-2"}) {
    // The count doubles as the name of the parameter set, so the two launchers do not share one
    // script.
    rocket_launcher_c* launcher = AddLauncher(std::string("num_rockets_per_charging_stage ") + count + "\n", 2, count);
    // A negative count is held at zero.
    EXPECT_EQ(launcher->GetRocketsPerStage(), 0u);
    // The shot counts as fired although nothing flies, and the launcher reloads as after a real
    // one.
    ASSERT_TRUE(launcher->Fire(Time(1)));
    EXPECT_TRUE(manager->GetRockets().empty());
    EXPECT_EQ(launcher->GetState(), weapon_c::k_reloading);
  }
}

}  // namespace

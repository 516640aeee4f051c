/*
 * These tests check how an aircraft gets its weapon slots and weapons from its script, chooses the
 * primary and secondary weapon, aims a shot and gives the weapons up when it dies. Most place a
 * plane from one shared table of four test weapons whose first entry is disabled, then call the
 * plane directly. Two of them check the text of the errors thrown for a repeated setup and for an
 * unknown weapon class.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "plane_fixture.h"
#include "units/weapon.h"

namespace {

// Four entries of the test weapon: the first disabled.
const char* const k_table =
    "geometry_model plane.z3k\nweapon_slot 0 gun\n"
    "add_weapon twpn a active=0\nadd_weapon twpn b\nadd_weapon twpn c\nadd_weapon twpn d\n";

class PlaneWeaponsTest : public plane_test_c {
 protected:
  // The four parameter sets must exist before a plane is placed, because the table names them as
  // a, b, c and d.
  void SetUp() override {
    plane_test_c::SetUp();
    for (const char* set : {"a", "b", "c", "d"}) WeaponSet(set);
  }
};

TEST_F(PlaneWeaponsTest, SlotsOnTheNamedNodesElseOnTheModel) {
  struct case_t {
    const char* model;
    // One model has two nodes that match the name gun. The other has none, so it gets a single
    // slot on the model itself.
    size_t slots;
  } const cases[] = {{"plane.z3k", 2}, {"box.z3k", 1}};
  const char* sets[] = {"p1", "p2"};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].model);
    test_plane_c* plane =
        Plane(std::string("geometry_model ") + cases[i].model + "\nweapon_slot 1 gun\n", vector3_c(), 1.0f, sets[i]);
    ASSERT_NE(plane, nullptr);
    ASSERT_EQ(plane->GetWeaponSlots().size(), cases[i].slots);
    for (const weapon_slot_c& slot : plane->GetWeaponSlots()) EXPECT_EQ(slot.GetType(), 1u);
    if (cases[i].slots == 1) {
      EXPECT_EQ(plane->GetWeaponSlots()[0].GetNode(), plane->GetModel());
    }
  }
}

// With a disabled, the first enabled entry, b, is the primary weapon and the next, c, the
// secondary.
TEST_F(PlaneWeaponsTest, PrimaryAndSecondaryByTableOrderAndEnabledFlag) {
  test_plane_c* plane = Plane(k_table);
  ASSERT_NE(plane, nullptr);
  const std::vector<weapon_c*>& weapons = plane->GetWeapons();
  ASSERT_EQ(weapons.size(), 4u);
  EXPECT_FALSE(weapons[0]->IsEnabled());
  EXPECT_EQ(plane->GetPrimaryWeapon(), weapons[1]);
  EXPECT_EQ(plane->GetSecondaryWeapon(), weapons[2]);
  // Choosing a disabled weapon leaves the secondary as it was; choosing the enabled d replaces it.
  plane->SelectSecondaryWeapon(k_test_weapon, MakeClassId("a"));
  EXPECT_EQ(plane->GetSecondaryWeapon(), weapons[2]);
  plane->SelectSecondaryWeapon(k_test_weapon, MakeClassId("d"));
  EXPECT_EQ(plane->GetSecondaryWeapon(), weapons[3]);
  plane->EnableWeaponsOfClass(k_test_weapon, MakeClassId("a"), true);
  EXPECT_TRUE(weapons[0]->IsEnabled());
  plane->EnableAllWeapons(false);
  for (weapon_c* weapon : weapons) EXPECT_FALSE(weapon->IsEnabled());
}

TEST_F(PlaneWeaponsTest, SecondInitWhileArmedIsFatal) {
  test_plane_c* plane = Plane(k_table);
  ASSERT_NE(plane, nullptr);
  try {
    plane->InitWeapons();
    // FAIL leaves the test at once, so it is reached only when the call above returns without an
    // error.
    FAIL() << "no error";
  } catch (const std::runtime_error& _error) {
    // The whole message is compared, including the two spaces before "in".
    EXPECT_STREQ(_error.what(), "Fatal error, weapon table not empty  in game_object_plane_c::InitWeapons");
  }
}

TEST_F(PlaneWeaponsTest, UnknownWeaponClassFailsThePlacement) {
  try {
    Plane("geometry_model plane.z3k\nweapon_slot 0 gun\nadd_weapon zzzz a\n");
    FAIL() << "no error";
  } catch (const std::exception& _error) {
    // Only the fixed part of the message is looked for, as the text goes on after it.
    EXPECT_NE(std::string(_error.what()).find("Cannot add object of class with ID: "), std::string::npos)
        << _error.what();
  }
}

TEST_F(PlaneWeaponsTest, FireWeaponLeadsAMovingTarget) {
  test_plane_c* plane = Plane(k_table);
  test_plane_c* target = Plane("geometry_model box.z3k\n", vector3_c(0, 0, 300), 1.0f, "t1");
  ASSERT_NE(plane, nullptr);
  ASSERT_NE(target, nullptr);
  target->SetVelocity(vector3_c(10, 0, 0));
  weapon_c* weapon = plane->GetWeapons()[1];
  // No frame runs in this test, so the slot nodes are brought up to date by hand before the weapon
  // aims from them.
  plane->UpdateWeaponSlotNodes();
  struct case_t {
    float projectile_speed;
    vector3_c aim;
  } const cases[] = {{500.0f, {6, 0, 300}}, {0.0f, {0, 0, 300}}, {-1.0f, {0, 0, 300}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.projectile_speed);
    weapon->SetProjectileSpeed(c.projectile_speed);
    plane->FireWeapon(1.0f, target, nullptr, k_test_weapon, MakeClassId("b"));
    EXPECT_TRUE(VectorNear(weapon->GetAimPoint(), c.aim, 1e-3f));
  }
  // Without a target the aim point lies 500 along the direction. This distance does not come from
  // the projectile speed, which the last case left at -1.
  const vector3_c direction(1, 0, 0);
  plane->FireWeapon(1.0f, nullptr, &direction, k_test_weapon, MakeClassId("b"));
  EXPECT_TRUE(VectorNear(weapon->GetAimPoint(), vector3_c(500, 0, 0), 1e-3f));
}

// The weapons are made while the aircraft is placed, before the manager gives it its id.
TEST_F(PlaneWeaponsTest, WeaponsMadeOnPlacementKnowTheirOwnerFromTheFirstFrame) {
  test_plane_c* plane = Plane(k_table);
  ASSERT_NE(plane, nullptr);
  // The list is copied, so the loop after the frame checks the very weapons that were made on
  // placement.
  const std::vector<weapon_c*> weapons = plane->GetWeapons();
  ASSERT_EQ(weapons.size(), 4u);
  EXPECT_NO_THROW(manager->Process(1.0f));
  for (weapon_c* weapon : weapons) {
    EXPECT_EQ(weapon->GetOwner(), plane);
    // Each weapon holds all slots of the plane, not just one of them.
    EXPECT_EQ(weapon->GetSlots().size(), plane->GetWeaponSlots().size());
  }
  // Firing before any frame binds them too.
  test_plane_c* other = Plane(k_table, vector3_c(), 1.0f, "p2");
  ASSERT_NE(other, nullptr);
  const vector3_c direction(1, 0, 0);
  other->FireWeapon(1.0f, nullptr, &direction, k_test_weapon, MakeClassId("b"));
  EXPECT_EQ(other->GetWeapons()[1]->GetOwner(), other);
}

TEST_F(PlaneWeaponsTest, DeathKillsTheWeapons) {
  test_plane_c* plane = Plane(k_table);
  ASSERT_NE(plane, nullptr);
  // The copy is needed because the plane empties its own list when it dies; the weapons can still
  // be asked whether they are dead.
  const std::vector<weapon_c*> weapons = plane->GetWeapons();
  plane->Kill();
  for (weapon_c* weapon : weapons) EXPECT_TRUE(weapon->IsDead());
  EXPECT_TRUE(plane->GetWeapons().empty());
  EXPECT_EQ(plane->GetPrimaryWeapon(), nullptr);
  EXPECT_EQ(plane->GetSecondaryWeapon(), nullptr);
}

}  // namespace

/*
 * Checks a weapon from its parameter script to its shots: which slots take it, when it reloads,
 * charges and fires, and what it holds on to. Most tests build a weapon from script text with
 * AddWeapon and then drive it with times given as plain numbers. A shot takes Process, which moves
 * the state on, and then Fire at the same time. The reload tests write down the frames that shot
 * and compare them with fixed numbers and with a Python model run beside them. Pooling, errors and
 * objects that die while held are checked through the fixture's manager.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/euler.h"
#include "support.h"
#include "units/weapon.h"
#include "units_fixture.h"
#include "world/effect_instance.h"
#include "z3k/aggregate.h"
#include "z3k/geom_object.h"

namespace {

const char* const k_basic = "charging_stage 0.21 bull\n";

// Turns a thrown std::exception into its text so that messages can be compared. A call that throws
// nothing gives an empty string, so a match with a real message also proves the throw; other
// thrown types pass through.
std::string ErrorOf(const std::function<void()>& _call) {
  try {
    _call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// Works each time out from the frame number instead of adding steps up, so rounding errors do not
// pile up: frame 30 is exactly 0.5. With a base, the sum is rounded once more at the larger value.
float FrameTime(int _k, float _base = 0.0f) {
  const float t = float(_k) / 60.0f;
  return _base != 0.0f ? _base + t : t;
}

// Frames 1 to _frames of Process then Fire; the frames that shot.
std::string FiringFrames(weapon_c& _weapon, int _frames, float _base = 0.0f) {
  std::string out;
  for (int k = 1; k <= _frames; ++k) {
    const float t = FrameTime(k, _base);
    _weapon.Process(t);
    // Process has to come before Fire at the same time, or a reload that ends in this frame would
    // be noticed only in the next one and the shot numbers would shift.
    if (_weapon.Fire(t)) out += (out.empty() ? "" : " ") + std::to_string(k);
  }
  return out;
}

// Returns the model's printed frames for the same reload, multiplier, base and frame count.
// std::to_string writes six decimals, so 0.21f goes over as 0.210000. A failed run marks the test
// but still returns the text, and trailing newlines go because FiringFrames writes none.
std::string Model(float _reload, float _multiplier, float _base, int _frames) {
  std::ostringstream args;
  std::string out;
  const std::vector<std::string> a = {std::to_string(_reload), std::to_string(_multiplier), std::to_string(_base),
                                      std::to_string(_frames), "1"};
  EXPECT_EQ(test_support::RunPython(TAVREL_UNITS_TEST_DIR "/weapon_model.py", a, &out), 0);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

TEST(WeaponSlotTest, FitRule) {
  struct row_t {
    uint32_t weapon, slot;
    bool fits;
  };
  // In these rows a slot takes weapons of its own number or higher, except that slot 8 refuses
  // weapon 9, and slot 0 takes them all. The last two rows need an unsigned comparison: as a
  // signed number 0x80000000 would lie below 7 and both answers would flip.
  const row_t rows[] = {{9, 0, true},  {9, 7, true},           {9, 9, true},           {9, 8, false},   {9, 10, false},
                        {16, 0, true}, {16, 15, true},         {16, 16, true},         {16, 17, false}, {0, 0, true},
                        {0, 1, false}, {0x80000000u, 7, true}, {7, 0x80000000u, false}};
  for (const row_t& row : rows)
    EXPECT_EQ(weapon_slot_c(row.slot, nullptr).IsCompatible(row.weapon), row.fits) << row.weapon << " " << row.slot;
}

TEST(WeaponSlotTest, CollectsByPrefixInObjectOrder) {
  aggregate_c model(string_c("model"), nullptr);
  null_object_c* gun01 = model.AddObject(new null_object_c(string_c("Gun01")));
  model.AddObject(new null_object_c(string_c("xgun")));
  null_object_c* gunner = model.AddObject(new null_object_c(string_c("gunner")));
  null_object_c* rocket = model.AddObject(new null_object_c(string_c("ROCKET_a")));
  std::vector<weapon_slot_c> slots;
  // The match ignores case and is tied to the start of the name, so "Gun01" and "gunner" are found
  // and "xgun" is not.
  CollectWeaponSlots(&model, 3, "gun", slots);
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0].GetNode(), gun01);
  EXPECT_EQ(slots[1].GetNode(), gunner);
  EXPECT_EQ(slots[1].GetType(), 3u);

  slots.clear();
  // The order now follows the list and not the model: the rocket comes first although it was added
  // last. The longer prefix "gun0" leaves "gunner" out.
  CollectWeaponSlotsFromList(&model, {{16, string_c("rocket")}, {1, string_c("gun0")}}, slots);
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0].GetNode(), rocket);
  EXPECT_EQ(slots[0].GetType(), 16u);
  EXPECT_EQ(slots[1].GetNode(), gun01);

  // A geometry object is one slot whatever its name; a plain node is none.
  geom_object_c geometry(string_c("hull"), nullptr);
  null_object_c plain{string_c("gun")};
  slots.clear();
  CollectWeaponSlots(&geometry, 5, "gun", slots);
  CollectWeaponSlots(&plain, 5, "gun", slots);
  CollectWeaponSlots(nullptr, 5, "gun", slots);
  // The three calls add to the same vector without clearing it, so a size of 1 shows that the
  // plain node and the null model added nothing.
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].GetNode(), &geometry);
}

using WeaponTest = units_test_c;

TEST_F(WeaponTest, InstallKeepsFittingSlotsAndChecksTheActiveIndex) {
  test_weapon_c* weapon = AddWeapon("slot_type 9\ncharging_stage 0.1 bull\n");
  ASSERT_TRUE(weapon);
  null_object_c a{string_c("a")}, b{string_c("b")}, c{string_c("c")}, d{string_c("d")};
  test_carrier_c* carrier = AddCarrier();
  // A weapon of type 9 fits slots 9 and 2 but not 8 or 10, so b and d stay, in the order given,
  // and the active index starts at b.
  EXPECT_TRUE(weapon->Install(carrier, {{8, &a}, {9, &b}, {10, &c}, {2, &d}}));
  ASSERT_EQ(weapon->GetSlots().size(), 2u);
  EXPECT_EQ(weapon->GetSlots()[0].GetNode(), &b);
  EXPECT_EQ(weapon->GetSlots()[1].GetNode(), &d);
  EXPECT_EQ(weapon->GetOwner(), carrier);
  EXPECT_EQ(weapon->GetActiveSlot().GetNode(), &b);
  weapon->NextSlot();
  EXPECT_EQ(weapon->GetActiveSlot().GetNode(), &d);
  // Past the last slot the index wraps: 0, 1, 0.
  weapon->NextSlot();
  EXPECT_EQ(weapon->GetActiveSlotIndex(), 0);
  // The setter takes a bad index without complaint and the error comes when the slot is read. With
  // two slots, 2 is the first index past the end.
  for (int32_t index : {-1, 2}) {
    weapon->SetActiveSlotIndex(index);
    EXPECT_EQ(ErrorOf([&] { weapon->GetActiveSlot(); }), "Invalid weapon_slot_c::active_gun!") << index;
  }

  test_carrier_c* other = AddCarrier();
  EXPECT_EQ(ErrorOf([&] {
              weapon->Install(other, {{8, &a}, {10, &c}});
            }),
            "Cannot install weapon, no compatible slots found!");
  // The failed install is not rolled back: the new owner is already set and the earlier slots are
  // gone.
  EXPECT_EQ(weapon->GetOwner(), other);
  EXPECT_TRUE(weapon->GetSlots().empty());

  weapon->Uninstall();
  EXPECT_EQ(ErrorOf([&] { weapon->Process(1.0f); }), "Processing weapon with no owner!");
}

TEST_F(WeaponTest, ReloadTimingCarriesTheOverrun) {
  struct row_t {
    float reload, multiplier;
    const char* frames;
  };
  // At 60 frames a second, 0.21 s is 12.6 frames. Loading starts in frame 1, so reloads end at
  // 13.6, 26.2, 38.8 and 51.4 and the shots fall in frames 14, 27, 39 and 52. Without the carried
  // overrun, each reload would take 13 whole frames and the third shot would come in frame 40.
  // Doubled, the reload is 25.2 frames.
  const row_t rows[] = {{0.21f, 1.0f, "14 27 39 52"}, {0.21f, 2.0f, "27 52 77 102"}, {0.23f, 1.0f, ""}};
  for (const row_t& row : rows) {
    const std::string text = "charging_stage " + std::to_string(row.reload) + " bull\n";
    // The names come out as 22, 23 and 24, so the rows do not share a parameter set.
    test_weapon_c* weapon = AddWeapon(text, std::to_string(int(row.reload * 100 + row.multiplier)).c_str());
    ASSERT_TRUE(weapon);
    weapon->SetReloadMultiplier(row.multiplier);
    const int frames = row.multiplier > 1.0f ? 110 : 100;
    const std::string ours = FiringFrames(*weapon, frames);
    // Just the start is compared, since the run goes on past the listed shots. The 0.23 row lists
    // none, so for it the model comparison below does the checking.
    EXPECT_EQ(ours.substr(0, std::string(row.frames).size()), row.frames) << row.reload << " x" << row.multiplier;
    EXPECT_EQ(ours, Model(row.reload, row.multiplier, 0.0f, frames)) << row.reload << " x" << row.multiplier;
  }
}

TEST_F(WeaponTest, PooledWeaponStartsAfreshWithItsMultiplierOnce) {
  test_weapon_c* weapon = AddWeapon(k_basic);
  ASSERT_TRUE(weapon);
  weapon->SetReloadMultiplier(2.0f);
  weapon->SetDamageMultiplier(3.0f);
  FiringFrames(*weapon, 30);
  weapon->Kill();
  // The killed weapon goes back to the pool at the end of this frame, and the next Add hands out
  // the same object, which the pointer comparison confirms.
  Frame(1.0f);
  test_weapon_c* again = Object<test_weapon_c>(Add(k_test_weapon, "w1"));
  ASSERT_EQ(again, weapon);
  EXPECT_EQ(again->GetReloadMultiplier(), 1.0f);
  EXPECT_EQ(again->GetDamageMultiplier(), 1.0f);
  EXPECT_EQ(again->GetReloadTime(), 0.21f);
  // A count of 1 shows that reading the script again replaced the old stage instead of adding a
  // second one.
  EXPECT_EQ(again->GetChargingStageCount(), 1u);
  EXPECT_EQ(again->GetState(), weapon_c::k_initial);
  again->Install(AddCarrier(), {weapon_slot_c(0, &slot_node)});
  again->SetReloadMultiplier(2.0f);
  // If the earlier multiplier of 2 were still at work, the reload would be 0.84 s, or 50.4 frames,
  // and the first shot would wait until frame 52. The clock starts at 10 s to show that the timing
  // does not depend on starting near 0.
  EXPECT_EQ(FiringFrames(*again, 110, 10.0f), "27 52 77 102");
  EXPECT_EQ(Model(0.21f, 2.0f, 10.0f, 110), "27 52 77 102");
}

TEST_F(WeaponTest, FirstFireLoadsLateReloadCarriesAndShotPauses) {
  test_weapon_c* weapon = AddWeapon("charging_stage 0.2 bull\n");
  ASSERT_TRUE(weapon);
  // From the initial state Fire starts the loading and does not shoot, so the 0.2 s reload runs
  // from 1.0 to 1.2.
  EXPECT_FALSE(weapon->Fire(1.0f));
  EXPECT_EQ(weapon->GetState(), weapon_c::k_reloading);
  EXPECT_EQ(weapon->shots, 0);
  EXPECT_FALSE(weapon->Fire(1.5f));  // reloading
  // Noticed 0.3 s late: the carry is capped at one reload.
  weapon->Process(1.5f);
  EXPECT_EQ(weapon->GetState(), weapon_c::k_ready);
  EXPECT_FLOAT_EQ(weapon->GetReloadCarry(), 0.2f);
  EXPECT_TRUE(weapon->Fire(1.5f));
  weapon->Process(1.5f + 0.01f);
  EXPECT_EQ(weapon->GetState(), weapon_c::k_ready);  // the carried reload is over at once

  // A shot that does not reload leaves the weapon in the pause for 0.05 s.
  weapon->reload_after_shot = false;
  weapon->Process(3.0f);
  EXPECT_TRUE(weapon->Fire(3.0f));
  EXPECT_EQ(weapon->GetState(), weapon_c::k_pause);
  // Only 0.04 s of the pause has passed here; at 3.06 it is over.
  weapon->Process(3.04f);
  EXPECT_EQ(weapon->GetState(), weapon_c::k_pause);
  weapon->Process(3.06f);
  EXPECT_EQ(weapon->GetState(), weapon_c::k_ready);
}

TEST_F(WeaponTest, ChargingStagesAndIndicator) {
  test_weapon_c* weapon = AddWeapon("charging_stage 0.5 a\ncharging_stage 1.0 b\ncharging_stage 1.0 c d\n");
  ASSERT_TRUE(weapon);
  EXPECT_EQ(weapon->GetTotalChargingTime(), 2.5f);
  struct row_t {
    float held;
    uint32_t stage;
    float level;
  };
  // The levels follow 0.2 + held / 2.5, capped at 1, where 0.2 is the 0.5 s reload's share of the
  // 2.5 s total. Held for 1.2 s that is 0.2 + 0.48 = 0.68; held for 2.5 s it would be 1.2 and
  // shows 1.
  const row_t rows[] = {{0.0f, 0, 0.2f}, {0.4f, 0, 0.36f}, {1.2f, 1, 0.68f}, {2.5f, 2, 1.0f}};
  for (const row_t& row : rows) {
    weapon->SetState(weapon_c::k_ready);
    // The first Charge starts the charge at 10.0 and the second brings the level up to the held
    // time, so both calls are needed.
    weapon->Charge(10.0f);
    EXPECT_EQ(weapon->GetState(), weapon_c::k_charging);
    weapon->Charge(10.0f + row.held);
    EXPECT_EQ(weapon->GetChargingStage(10.0f + row.held), row.stage) << row.held;
    EXPECT_NEAR(weapon->GetChargeLevel(), row.level, 1e-6f) << row.held;
    EXPECT_TRUE(weapon->Fire(10.0f + row.held));
    EXPECT_EQ(weapon->GetChargingStage(10.0f + row.held), 0u) << "a shot ends the charge";
  }
  // The third stage's names are used in turn.
  charging_stage_t& third = weapon->GetStage(2);
  EXPECT_EQ(third.NextProjectileId(), MakeClassId("c"));
  EXPECT_EQ(third.NextProjectileId(), MakeClassId("d"));
  EXPECT_EQ(third.NextProjectileId(), MakeClassId("c"));

  // Half-way through the reload the indicator shows half of the reload's share; charging goes on from the share.
  weapon->StartReload(20.0f);
  // Half of the 0.5 s reload has passed, which is half of its 0.2 share.
  EXPECT_NEAR(weapon->GetChargingProgress(20.25f), 0.1f, 1e-6f);
  weapon->Process(20.5f);
  weapon->Charge(21.0f);
  // One second of charging on top of the reload's share: 0.2 + 1.0 / 2.5 = 0.6. Process at 20.5
  // has to end the reload first, as Charge does not begin while reloading.
  EXPECT_NEAR(weapon->GetChargingProgress(22.0f), 0.6f, 1e-6f);
  weapon->SetEnabled(false);
  EXPECT_EQ(weapon->GetChargingProgress(22.0f), 0.0f);
  weapon->SetEnabled(true);
  weapon->SetReloadMultiplier(2.0f);
  weapon->StartReload(30.0f);
  EXPECT_NEAR(weapon->GetChargingProgress(30.5f), 0.2f, 1e-6f);  // half of a doubled reload's share

  test_weapon_c* tipped = AddWeapon(
      "charging_stage 0.5 a\ncharging_stage 1.0 b\ncharging_stage 1.0 c\n"
      "charging_tip 5.0\nmax_ammo 1\n",
      "tip");
  ASSERT_TRUE(tipped);
  tipped->SetState(weapon_c::k_ready);
  tipped->Charge(1.0f);
  tipped->Charge(2.0f);
  // The tip of 5.0 takes the place of the 2.5 s total as the divisor: (0.5 + 1.0) / 5.0 = 0.3.
  EXPECT_NEAR(tipped->GetChargingProgress(2.0f), 0.3f, 1e-6f);
  tipped->SetAmmo(0);
  EXPECT_EQ(tipped->GetChargingProgress(2.0f), 0.0f);
}

TEST_F(WeaponTest, ChargeBeginsFromInitialReadyAndCharging) {
  struct row_t {
    int32_t state;
    bool begins;
  };
  // Unlike Fire, Charge needs no loading first when the weapon is in its initial state. The
  // charging row enters with that state already set, so it checks that Charge leaves it alone.
  const row_t rows[] = {{weapon_c::k_initial, true},
                        {weapon_c::k_ready, true},
                        {weapon_c::k_reloading, false},
                        {weapon_c::k_charging, true},
                        {weapon_c::k_pause, false}};
  test_weapon_c* weapon = AddWeapon(k_basic);
  ASSERT_TRUE(weapon);
  for (const row_t& row : rows) {
    // Clears what the row before left behind; SetState then puts the wanted state over the
    // reloading one.
    weapon->StartReload(0.0f);  // no charge running
    weapon->SetState(row.state);
    weapon->Charge(1.0f);
    EXPECT_EQ(weapon->GetState() == weapon_c::k_charging, row.begins) << row.state;
  }
  weapon->StartReload(0.0f);
  weapon->SetState(weapon_c::k_ready);
  weapon->SetChargeable(false);
  weapon->Charge(1.0f);
  EXPECT_EQ(weapon->GetState(), weapon_c::k_ready);
}

TEST_F(WeaponTest, FieldOfFire) {
  struct row_t {
    float field, target;  // degrees; the target turned about the vertical from the muzzle's forward axis
    bool fires;
  };
  // The field is measured to either side of the forward axis, so 30 allows 29 and -29. The edge
  // itself is outside: at a field of 90, a target at 90 is refused.
  const row_t rows[] = {{30, 29, true}, {30, 31, false}, {30, -29, true},
                        {90, 89, true}, {90, 90, false}, {90, 180, false}};
  // The muzzle 10 units up, its forward axis +z.
  slot_node.SetPosition(vector3_c(0, 10, 0));
  slot_node.UpdateTransform();
  int i = 0;
  for (const row_t& row : rows) {
    const std::string text = "charging_stage 0.1 a\nfield_of_fire_angle " + std::to_string(row.field) + "\n";
    test_weapon_c* weapon = AddWeapon(text, ("f" + std::to_string(i++)).c_str());
    ASSERT_TRUE(weapon);
    const double a = row.target * 0.017453292519943295;
    test_carrier_c* target = AddCarrier();
    // Right angles and straight behind exactly.
    const float x = row.target == 180 ? 0.0f : float(100 * std::sin(a));
    // For 90 degrees, 100 * cos(a) would leave about 6e-15 instead of 0. Over a distance of 100
    // that is the field's own cosine, and the row would hang on rounding.
    const float z = row.target == 90 ? 0.0f : row.target == 180 ? -100.0f : float(100 * std::cos(a));
    target->SetPosition(vector3_c(x, 10, z));
    weapon->AddTarget(target);
    // Adding the same target twice or adding null leaves the count at 1.
    weapon->AddTarget(target);
    weapon->AddTarget(nullptr);
    EXPECT_EQ(weapon->GetTargetCount(), 1u);
    // Skips the loading that a first Fire would start, so the result depends on the angle alone. A
    // refused shot leaves the weapon ready and costs no reload.
    weapon->SetState(weapon_c::k_ready);
    EXPECT_EQ(weapon->Fire(1.0f), row.fires) << row.field << " " << row.target;
    EXPECT_EQ(weapon->GetState(), row.fires ? weapon_c::k_reloading : weapon_c::k_ready);
  }
}

TEST_F(WeaponTest, AmmunitionAimPointAndFiringEffect) {
  test_weapon_c* weapon = AddWeapon(
      "charging_stage 0.1 a\nmax_ammo 3.7\n"
      "firing_effect name=big file=big.z3k\nfiring_effect file=flash.z3k time=0.5\n");
  ASSERT_TRUE(weapon);
  // The fraction is cut off, not rounded: 3.7 gives 3 rounds.
  EXPECT_EQ(weapon->GetMaxAmmo(), 3u);
  EXPECT_EQ(weapon->GetAmmo(), 3u);
  EXPECT_FALSE(weapon->HasUnlimitedAmmo());
  systems.resources.Add("flash.z3k", new null_object_c(string_c("flash")));
  slot_node.SetPosition(vector3_c(1, 2, 3));
  slot_node.SetRotation(euler_c(0.5f, 0.25f, -0.125f));
  slot_node.UpdateTransform();
  int shots = 0;
  for (int k = 1; k <= 60; ++k) {
    weapon->Process(FrameTime(k));
    shots += weapon->Fire(FrameTime(k));
  }
  // A reload of 0.1 s is about six frames, so a second has room for far more than three shots; the
  // ammunition is what stops them.
  EXPECT_EQ(shots, 3);
  EXPECT_EQ(weapon->GetAmmo(), 0u);
  EXPECT_FLOAT_EQ(weapon->GetAmmoFraction(), 0.0f);
  EXPECT_FALSE(weapon->CanShoot());
  weapon->SetAmmo(7);
  EXPECT_EQ(weapon->GetAmmo(), 3u);

  // One effect a shot, of the unnamed record, at the muzzle, turned as the muzzle.
  const auto& effects = level.effect_spawner->GetEffects();
  // Has to stop the test on a mismatch, since back() on an empty vector is undefined.
  ASSERT_EQ(effects.size(), 3u);
  effect_instance_c* effect = weapon->GetFiringEffectInstance();
  ASSERT_EQ(effect, effects.back().get());
  EXPECT_EQ(effect->GetDuration(), 0.5f);
  level.effect_spawner->Process(1.0f);
  const null_object_c* shown = effects.back()->GetObject();
  EXPECT_EQ(shown->GetName(), "flash");
  const vector3_c at = shown->GetPosition();
  EXPECT_FLOAT_EQ(at.x, 1.0f);
  EXPECT_FLOAT_EQ(at.y, 2.0f);
  EXPECT_FLOAT_EQ(at.z, 3.0f);
  const euler_c turn = shown->GetRotation();
  EXPECT_NEAR(turn.heading, 0.5f, 1e-5f);
  EXPECT_NEAR(turn.pitch, 0.25f, 1e-5f);
  EXPECT_NEAR(turn.bank, -0.125f, 1e-5f);

  test_weapon_c* unlimited = AddWeapon("charging_stage 0.1 a\nmax_ammo 999\n", "inf");
  ASSERT_TRUE(unlimited);
  int unlimited_shots = 0;
  for (int k = 1; k <= 60; ++k) {
    unlimited->Process(FrameTime(k));
    unlimited_shots += unlimited->Fire(FrameTime(k));
  }
  EXPECT_GT(unlimited_shots, 5);
  // A maximum of 999 stands for unlimited: shots are fired but the count stays where it is.
  EXPECT_EQ(unlimited->GetAmmo(), 999u);
  EXPECT_TRUE(unlimited->HasAmmo());
  EXPECT_EQ(unlimited->GetAmmoFraction(), 1.0f);

  struct aim_t {
    vector3_c point;
    bool has;
  };
  // A point counts as unset when it is almost zero, not just when it is exactly zero. The limit
  // lies between 1e-8 and 1.2e-7, the latter just above FLT_EPSILON, and the sign does not matter.
  const aim_t aims[] = {{{0, 1e-8f, 0}, false}, {{0, 0, 0}, false}, {{0, 0, -1.2e-7f}, true}, {{5, 0, 0}, true}};
  for (const aim_t& aim : aims) {
    weapon->SetAimPoint(aim.point);
    EXPECT_EQ(weapon->HasAimPoint(), aim.has) << aim.point.y << " " << aim.point.z;
  }
}

TEST_F(WeaponTest, ParameterErrorsMakeNoObject) {
  struct row_t {
    const char* set;
    const char* script;  // null: no file
    const char* error;
  };
  // A key without its value fails while the line is read. A stage line with no projectile name
  // makes no stage, so "anon" ends with the same error as a script without the line. Ids are four
  // characters long, hence the space after rng.
  const row_t rows[] = {
      {"rng", "charging_stage 0.1 a\nrange\n",
       "Exception during OnInitFromParams() of type 'twpn' and params_id 'rng ' (Parameter not found!)"},
      {"none", "range 50\n",
       "Exception during OnInitFromParams() of type 'twpn' and params_id 'none' (Weapon has no charging stage!)"},
      {"anon", "charging_stage 0.1\n",
       "Exception during OnInitFromParams() of type 'twpn' and params_id 'anon' (Weapon has no charging stage!)"},
  };
  for (const row_t& row : rows) {
    Script(k_test_weapon, row.set, row.script);
    const size_t before = manager->GetObjectCount();
    EXPECT_EQ(ErrorOf([&] { Add(k_test_weapon, row.set); }), row.error);
    // The half-made object must not stay registered after the throw.
    EXPECT_EQ(manager->GetObjectCount(), before);
  }
  // Points the parameter set straight at a file that does not exist, instead of going through
  // Script.
  GetParamRegistry().GetParams(k_test_weapon, MakeClassId("gone"))->AddString(MakeClassId("scr"), "no_such.txt");
  const std::string missing = ErrorOf([&] { Add(k_test_weapon, "gone"); });
  EXPECT_EQ(missing,
            "Exception during OnInitFromParams() of type 'twpn' and params_id 'gone' (File does not exist, "
            "file path: 'no_such.txt')\n");
}

TEST_F(WeaponTest, ScriptKeysAndEveryLineToReadParam) {
  test_weapon_c* weapon = AddWeapon(
      "RANGE 250\nslot_type 17\nhud_cursor_id 5\nhud_weapon_state_layers_id 2\ncharging_tip 1.5\n"
      "Charging_Stage 0.25 bull plbu\nfield_of_fire_angle 90\nsome_key 1\n");
  ASSERT_TRUE(weapon);
  EXPECT_EQ(weapon->GetRange(), 250.0f);
  EXPECT_EQ(weapon->GetSlotType(), 17u);
  EXPECT_EQ(weapon->GetHudCursorId(), 5);
  EXPECT_EQ(weapon->GetHudWeaponStateLayersId(), 2);
  EXPECT_EQ(weapon->GetChargingTip(), 1.5f);
  EXPECT_EQ(weapon->GetReloadTime(), 0.25f);
  ASSERT_EQ(weapon->GetChargingStages().size(), 1u);
  EXPECT_EQ(weapon->GetChargingStages()[0].projectile_sets,
            (std::vector<class_id_t>{MakeClassId("bull"), MakeClassId("plbu")}));
  EXPECT_EQ(weapon->GetFieldOfFireAngle(), 90.0f);
  // This is the cosine of 90 degrees worked out in double and then narrowed. In float it would be
  // about -4.4e-8, and a target at exactly 90 degrees, with a cosine of 0, would come inside the
  // field.
  EXPECT_EQ(weapon->GetFieldOfFireCosine(), 6.123234e-17f);
  // Keys are matched without regard to case but handed on as written, and a key the weapon does
  // not know is handed on too.
  EXPECT_EQ(weapon->words,
            (std::vector<std::string>{"RANGE", "slot_type", "hud_cursor_id", "hud_weapon_state_layers_id",
                                      "charging_tip", "Charging_Stage", "field_of_fire_angle", "some_key"}));
}

TEST_F(WeaponTest, HeldObjectsReadAsNullOnceGoneOrReused) {
  test_weapon_c* weapon = AddWeapon(k_basic);
  ASSERT_TRUE(weapon);
  test_carrier_c* a = AddCarrier();
  test_carrier_c* b = AddCarrier();
  weapon->AddTarget(a);
  weapon->AddTarget(b);
  weapon->SetLockedTarget(a);
  weapon->SetLastBullet(a);
  weapon->SetLastRocket(b);
  std::vector<game_object_c*> targets;
  weapon->GetTargetList(targets);
  EXPECT_EQ(targets, (std::vector<game_object_c*>{a, b}));

  // Dead and then thrown out into the pool: gone. Reused under a new id: still gone.
  a->Kill();
  targets.clear();
  weapon->GetTargetList(targets);
  EXPECT_EQ(targets, (std::vector<game_object_c*>{b}));
  EXPECT_EQ(weapon->GetLockedTarget(), nullptr);
  Frame(1.0f);
  // The new carrier has the old one's address, so a plain pointer would look valid again; the
  // weapon has to tell the two apart by id.
  EXPECT_EQ(AddCarrier(), a);
  EXPECT_EQ(weapon->GetLockedTarget(), nullptr);
  // Both start out non-null, so a null afterwards shows that the call wrote it.
  game_object_c *bullet = a, *rocket = a;
  weapon->TakeLastProjectiles(&bullet, &rocket);
  EXPECT_EQ(bullet, nullptr);
  EXPECT_EQ(rocket, b);
  // Taking also clears: the rocket came out the first time and is null now.
  weapon->TakeLastProjectiles(&bullet, &rocket);
  EXPECT_EQ(rocket, nullptr);

  // A carrier that is gone leaves its weapon without an owner.
  test_carrier_c* carrier = static_cast<test_carrier_c*>(weapon->GetOwner());
  ASSERT_TRUE(carrier);
  carrier->Kill();
  EXPECT_EQ(weapon->GetOwner(), nullptr);
}

TEST_F(WeaponTest, KilledWeaponIsNotProcessedAgain) {
  test_weapon_c* weapon = AddWeapon(k_basic);
  ASSERT_TRUE(weapon);
  Frame(0.5f);
  weapon->Kill();
  EXPECT_EQ(weapon->GetOwner(), nullptr);
  // Kill detaches the weapon at once. Process throws without an owner, so the frame below would
  // fail if the manager still processed it.
  EXPECT_TRUE(weapon->GetSlots().empty());
  // Killed in this frame, still held until the frame's end: the manager does not process it.
  EXPECT_NO_THROW(Frame(1.0f));
  EXPECT_EQ(manager->GetGameObject(weapon->GetObjectId()), nullptr);
}

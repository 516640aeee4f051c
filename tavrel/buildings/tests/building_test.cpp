/*
 * Tests buildings from the reading of their script to their destruction, including damage, fading,
 * guns and rigid bodies. A typical test registers a script under a set name, adds a building from
 * it, gives it a side and moves time on with Frame(). For guns the path is scan, slot target, turn
 * of the layer, shot; most of these tests call ScanForTargets() themselves, so they need not wait
 * for the timed scan, and the recording weapon keeps its shots for comparison. In the physics
 * tests the simulator advances before each frame, so the building takes over the body's new
 * position. The last tests check what a killed or reoriented building leaves behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "buildings_fixture.h"
#include "crt/crt_rand.h"
#include "core/script_loader.h"
#include "world/event_scheduler.h"
#include "world/rigid_motion_controller.h"
#include "z3k/geom_object.h"

namespace {

class BuildingTest : public buildings_test_c {};

// A building read from _text: its parameters only.
TEST_F(BuildingTest, ParameterTable) {
  // One row holds a script text and the values the building must report after reading it. The
  // field what only labels a failure.
  struct case_t {
    const char* what;
    const char* text;
    int32_t shape;
    float mass;
    size_t weapons;
    const char* layer;
    float cosine;
  };
  // Shape is 0 without a physics object, 1 for a cylinder, 2 for a box and 3 for a sphere; a bare
  // physics_object and an unknown type both give the box. A weapon is entered only when an earlier
  // weapon_slot line has matched part of the model, hence the two rows with none. The detection
  // angle is held to 0..180 degrees before its cosine is taken: 200 gives -1, -5 gives 1 and 90
  // gives 0, while -0.3 is the default.
  const case_t k_cases[] = {
      {"no physics object", "geometry_model block.z3k\n", 0, 10, 0, "", -0.3f},
      {"physics object alone", "geometry_model block.z3k\nphysics_object\n", 2, 10, 0, "", -0.3f},
      {"sphere in capitals", "physics_object type=Sphere mass=4\n", 3, 4, 0, "", -0.3f},
      {"cone is a box", "physics_object type=cone\n", 2, 10, 0, "", -0.3f},
      {"cylinder", "physics_object type=CYLINDER\n", 1, 10, 0, "", -0.3f},
      {"weapon before a slot", "geometry_model tower.z3k\nadd_weapon rwpn gun\nweapon_slot 0 gun\n", 0, 10, 0, "",
       -0.3f},
      {"slot that finds nothing", "geometry_model tower.z3k\nweapon_slot 0 cannon\nadd_weapon rwpn gun\n", 0, 10, 0, "",
       -0.3f},
      {"first gun layer", "gun_layer turret\ngun_layer loose\n", 0, 10, 0, "turret", -0.3f},
      {"angle above 180", "target_detection_angle 200\n", 0, 10, 0, "", -1.0f},
      {"negative angle", "target_detection_angle -5\n", 0, 10, 0, "", 1.0f},
      {"90 degrees", "target_detection_angle 90\n", 0, 10, 0, "", 0.0f},
      {"ignored keys", "add_sound_layer a b\nsound_layer_interval 3\nno_such_key 1\n", 0, 10, 0, "", -0.3f},
  };
  int n = 0;
  for (const case_t& c : k_cases) {
    SCOPED_TRACE(c.what);
    // A set of its own each: a pooled building keeps what it read.
    const std::string set = "p" + std::to_string(n++);
    building_c* b = AddBuilding(set.c_str(), c.text, vector3_c(0, 0, 0));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetShape(), c.shape);
    EXPECT_FLOAT_EQ(b->GetPhysicsMass(), c.mass);
    EXPECT_EQ(b->GetWeaponEntries().size(), c.weapons);
    // With two gun_layer lines the first one read must be at the front of the list.
    EXPECT_STREQ(b->GetGunLayerNames().empty() ? "" : b->GetGunLayerNames()[0].GetData(), c.layer);
    EXPECT_NEAR(b->GetTargetDetectionCosine(), c.cosine, 1e-6f);
    // The dead building goes through a manager pass, so it is out of the way before the next row
    // adds its own.
    b->Kill();
    manager->Process(0.0f);
  }
}

// A building placed from a description file reads that file; one without reads its set's script.
TEST_F(BuildingTest, DescriptionFileInTheInitRecordIsTheScript) {
  // The set's script says mass 7 and the file says mass 4, so the mass read back tells which of
  // the two texts was used.
  Script(k_building, "desc", "geometry_model block.z3k\nphysics_object mass=7\n");
  const std::string own = dir + "/own.txt";
  test_support::WriteText(own, "class buil\ngeometry_model tower.z3k\nphysics_object mass=4\n");
  struct case_t {
    const char* what;
    std::string text;
    float mass;
  };
  const case_t k_cases[] = {{"own description", own, 4.0f}, {"no description", "", 7.0f}};
  for (const case_t& c : k_cases) {
    SCOPED_TRACE(c.what);
    game_object_desc_t desc;
    desc.class_id = k_building;
    desc.params_id = MakeClassId("desc");
    desc.scale = 1.0f;
    // The description only holds a pointer to the text, so the string in the table has to stay
    // alive until AddGameObject() has returned.
    desc.text = c.text.c_str();
    building_c* b = Object<building_c>(manager->AddGameObject(desc, 0));
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->GetPhysicsMass(), c.mass);
  }
}

TEST_F(BuildingTest, FirstDestroyedModelKeepsItsFlagAndShakeNeedsItsKeys) {
  // Lines are fed to a bare building one at a time, so each rule is tested without a manager or a
  // loaded model.
  building_c b;
  b.ReadParam(script_command_c("destroyed_model ruin.z3k nophysics=1"), string_c("destroyed_model"));
  // The second destroyed_model line is ignored as a whole: it replaces neither the name nor the
  // nophysics flag read from the first.
  b.ReadParam(script_command_c("destroyed_model other.z3k"), string_c("destroyed_model"));
  EXPECT_STREQ(b.GetDestroyedModelName().GetData(), "ruin.z3k");
  EXPECT_TRUE(b.HasNoPhysics());
  // Time and frequency alone are not enough for shake_on_hit, and geometry_model needs an
  // argument; both raise a command error and are not filled in with defaults.
  EXPECT_THROW(b.ReadParam(script_command_c("shake_on_hit time=1 freq=3"), string_c("shake_on_hit")), command_error_c);
  EXPECT_THROW(b.ReadParam(script_command_c("geometry_model"), string_c("geometry_model")), command_error_c);
}

TEST_F(BuildingTest, DamageRules) {
  struct case_t {
    const char* what;
    const char* extra;
    float energy;
    bool attacker;
    int32_t attacker_side;
    class_id_t attacker_class;
    uint32_t kind;
    float damage;
    float energy_after;
  };
  // The building is on side 1 throughout. A direct hit, kind 0, from its own side does nothing
  // unless the attacker's class is "usrp" or "usrc", while an area hit, kind 1, counts from
  // friends too. Without an attacker the damage is subtracted as usual, 100 - 1 = 99, but
  // destroy_on_collision turns the same 1 into total loss. With a start energy of 100000 even an
  // enemy's hit leaves the energy as it was.
  const case_t k_cases[] = {
      {"enemy direct hit", "", 100, true, -1, k_test_target, 0, 30, 70},
      {"friend direct hit", "", 100, true, 1, k_test_target, 0, 30, 100},
      {"friend area hit", "", 100, true, 1, k_test_target, 1, 30, 70},
      {"player aircraft", "", 100, true, 1, MakeClassId("usrp"), 0, 30, 70},
      {"player gun", "", 100, true, 1, MakeClassId("usrc"), 0, 30, 70},
      {"no attacker, destroy on collision", "destroy_on_collision\n", 100, false, 0, 0, 0, 1, 0},
      {"no attacker", "", 100, false, 0, 0, 0, 1, 99},
      {"very strong", "", 100000, true, -1, k_test_target, 0, 30, 100000},
  };
  int n = 0;
  for (const case_t& c : k_cases) {
    SCOPED_TRACE(c.what);
    const std::string set = "d" + std::to_string(n++);
    building_c* b =
        AddBuilding(set.c_str(), "geometry_model block.z3k\nstart_energy " + std::to_string(c.energy) + "\n" + c.extra);
    b->SetSide(1);
    test_target_c attacker;
    // The attacker lives on the stack and never enters the manager. InitFromParams() is called
    // only to give it the class id that the damage rule looks at.
    object_init_t init;
    init.class_id = c.attacker_class;
    attacker.InitFromParams(&init);
    attacker.SetSide(c.attacker_side);
    hit_desc_t hit;
    hit.kind = c.kind;
    b->ApplyDamage(b->GetPosition(), c.damage, c.attacker ? &attacker : nullptr, hit);
    EXPECT_FLOAT_EQ(b->GetEnergy(), c.energy_after);
    b->Kill();
    manager->Process(0.0f);
  }
}

TEST_F(BuildingTest, DestructionShowsTheDestroyedModelAndHitsReachTheParent) {
  // Stands in for the owner of the building and notes each hit passed on, and whether any hit
  // description arrived with a direction in it.
  struct parent_c : public game_object_c {
    void ApplyDamage(const vector3_c&, float _damage, game_object_c*, const hit_desc_t& _hit) override {
      hits.push_back(_damage);
      described = described || _hit.direction.LengthSquared() > 0.0f;
    }
    std::vector<float> hits;
    bool described = false;
  } parent;
  building_c* b = AddBuilding("x", "geometry_model block.z3k\ndestroyed_model ruin.z3k nophysics\nstart_energy 10\n");
  b->SetParent(true, &parent);
  EXPECT_EQ(b->GetParentObject(), &parent);
  EXPECT_TRUE(b->GetParentFlag());
  hit_desc_t hit;
  hit.kind = 1;
  hit.direction = vector3_c(1, 0, 0);
  // The energy goes from 10 to 6 and then below zero with the hit of 20. The parent is told the
  // full 20 and not the 6 that were left.
  b->ApplyDamage(b->GetPosition(), 4, nullptr, hit);
  b->ApplyDamage(b->GetPosition(), 20, nullptr, hit);
  // Hits after the fatal one change nothing until the building has been destroyed.
  b->ApplyDamage(b->GetPosition(), 20, nullptr, hit);
  EXPECT_EQ(parent.hits, (std::vector<float>{4, 20}));
  // The hit had a direction, but the parent must receive a description without one.
  EXPECT_FALSE(parent.described);
  // A fatal hit only marks the building. The destruction state and the model change in the next
  // frame, so the state is still 0 here.
  EXPECT_EQ(b->GetDestructionState(), 0);
  Frame(0.1f, 0.1f);
  EXPECT_EQ(b->GetDestructionState(), 1);
  EXPECT_EQ(b->GetModelState(), building_c::k_model_destroyed);
  ASSERT_NE(b->GetModel(), nullptr);
  EXPECT_STREQ(b->GetModel()->GetName().GetData(), "ruin");
}

TEST_F(BuildingTest, FadeOutTakesOneAndAHalfSecondsNearTheCamera) {
  // Two buildings from the same set differ only in their distance, 50 and 150, so the different
  // outcome below comes from that alone.
  building_c* near = AddBuilding("n", "geometry_model block.z3k\n", vector3_c(0, 0, 50));
  building_c* far = AddBuilding("n", "geometry_model block.z3k\n", vector3_c(0, 0, 150));
  event_t fade;
  fade.code = building_c::k_event_fade;
  near->OnEvent(fade);
  far->OnEvent(fade);
  float t = 0.0f;
  for (int i = 1; i <= 14; ++i) Frame(t = 0.1f * i, 0.1f);
  EXPECT_FALSE(near->IsDead());
  // After 14 frames of 0.1 s the fade has run 1.4 of its 1.5 seconds, so the dissolve value is
  // about 0.933 and the building is still alive.
  EXPECT_NEAR(near->GetModel()->GetDissolveValue(), 1.4f / 1.5f, 1e-4f);
  // Frame 15 lands on the limit itself, where rounding may go either way; the sixteenth makes sure
  // that 1.5 s have passed.
  for (int i = 15; i <= 16; ++i) Frame(t = 0.1f * i, 0.1f);
  EXPECT_TRUE(near->IsDead());
  EXPECT_FALSE(far->IsDead());
}

// ---- guns

class BuildingGunsTest : public buildings_test_c {
 protected:
  // The default script lets the layer turn 90 degrees a second to any heading and pitch. Passing
  // an empty text leaves out these lines for tests in which the layer need not turn. The side is
  // set after adding, because enemies are told by it.
  building_c* Armed(const std::string& _extra =
                        "rotation_speed 90\nmax_heading_delta 180\n"
                        "max_pitch_delta_up 90\nmax_pitch_delta_down 90\n") {
    building_c* b = AddBuilding("g", GunScript(_extra));
    b->SetSide(1);
    return b;
  }
  // Gives null for an unarmed building and also for a first weapon that does not record, so
  // callers should check it before reading shots.
  recording_weapon_c* Weapon(building_c* _b) {
    return _b->GetWeapons().empty() ? nullptr : dynamic_cast<recording_weapon_c*>(_b->GetWeapons()[0]);
  }
};

TEST_F(BuildingGunsTest, FirstScanAtTheModelledTime) {
  std::string out;
  ASSERT_EQ(test_support::RunPython(TAVREL_BUILDINGS_TEST_DIR "/first_scan_model.py", {"7"}, &out), 0);
  const float expected = std::stof(out);
  // The generator gets the same seed, 7, that was passed to the model, and gets it before the
  // building is made, so no draw made for the building comes from another sequence.
  crt_srand(7);
  building_c* b = Armed();
  AddTarget(vector3_c(0, 2, 100), -1);
  ASSERT_EQ(b->GetWeapons().size(), 1u);
  // The loop gives up at 5 s, so a scan that never comes fails the comparison and does not hang.
  // The tolerance is one step of 0.01 s plus rounding.
  float t = 0.0f;
  while (b->GetCandidates().empty() && t < 5.0f) Frame(t += 0.01f, 0.01f);
  EXPECT_NEAR(t, expected, 0.011f);
}

TEST_F(BuildingGunsTest, CandidatesAreLivingEnemies) {
  building_c* b = Armed();
  test_target_c* enemy = AddTarget(vector3_c(0, 2, 100), -1);
  AddTarget(vector3_c(10, 2, 100), 1);  // friend
  AddTarget(vector3_c(20, 2, 100), 0);  // neutral
  test_target_c* dead = AddTarget(vector3_c(30, 2, 100), -1);
  dead->TakeDamage(nullptr, 1000);
  AddTarget(vector3_c(0, 2, 900), -1);  // outside the scan box
  // The building itself is put into the octree too, so the scan can come across it and must leave
  // it out of its own candidates.
  manager->GetOctree()->Insert(b, b->GetWorldBoundingBox());
  b->ScanForTargets();
  EXPECT_EQ(b->GetCandidates(), (std::vector<game_object_c*>{enemy}));
}

TEST_F(BuildingGunsTest, SlotsFireInTurnWithALead) {
  building_c* b = Armed("");
  test_target_c* enemy = AddTarget(vector3_c(0, 2, 100), -1);
  enemy->SetVelocity(vector3_c(1, 0, 0));
  recording_weapon_c* w = Weapon(b);
  ASSERT_NE(w, nullptr);
  w->SetProjectileSpeed(50.0f);
  b->ScanForTargets();
  for (int i = 1; i <= 4; ++i) Frame(2.5f + 0.1f * i, 0.1f);
  ASSERT_EQ(w->fired.size(), 4u);
  std::vector<int32_t> slots;
  for (const auto& shot : w->fired) slots.push_back(shot.slot);
  // One shot falls in each of the four frames. The turn moves on before firing, so slot 1 comes
  // first, and after slot 2 it wraps to 0.
  EXPECT_EQ(slots, (std::vector<int32_t>{1, 2, 0, 1}));
  // Gun 2 sits at (0, 2, 0): the target is 100 ahead and moves 1 a second, so the lead is 2 seconds.
  EXPECT_NEAR(w->fired[0].aim.x, 2.0f, 1e-3f);
  EXPECT_NEAR(w->fired[0].aim.z, 100.0f, 1e-3f);
}

TEST_F(BuildingGunsTest, PauseSilencesTheGunsWhileTheLayerAims) {
  building_c* b = Armed();
  AddTarget(vector3_c(100, 2, 0), -1);  // 90 degrees to the right
  recording_weapon_c* w = Weapon(b);
  b->ScanForTargets();
  Frame(3.0f, 0.1f);
  event_t pause;
  pause.code = building_c::k_event_pause_guns;
  // The event comes after a first frame with a target, so the guns were already at work when they
  // are silenced.
  b->OnEvent(pause);
  const size_t shots = w->fired.size();
  const float heading0 = b->GetGunLayers()[0]->GetRotation().heading;
  for (int i = 1; i <= 20; ++i) Frame(3.0f + 0.1f * i, 0.1f);
  EXPECT_EQ(w->fired.size(), shots);
  // Ninety degrees a second for two seconds: the turret faces the target.
  EXPECT_GT(b->GetGunLayers()[0]->GetRotation().heading, heading0 + 1.0f);
  // No event ends the pause; it has to run out by itself during these ten frames, between 5.1 and
  // 6.0 s.
  for (int i = 21; i <= 30; ++i) Frame(3.0f + 0.1f * i, 0.1f);
  EXPECT_GT(w->fired.size(), shots);
}

TEST_F(BuildingGunsTest, TurnsAreLimited) {
  struct case_t {
    const char* what;
    const char* extra;
    float heading_after_one_frame;
  };
  // Target 90 degrees right; one turning frame of 0.1 s.
  const case_t k_cases[] = {
      {"speed 0 never turns", "max_heading_delta 180\n", 0.0f},
      {"turn of speed x step", "rotation_speed 90\nmax_heading_delta 180\n", 0.15707963f},
      {"heading limit", "rotation_speed 900\nmax_heading_delta 5\n", 0.087266462f},
      {"no heading delta", "rotation_speed 90\n", 0.0f},
  };
  int n = 0;
  for (const case_t& c : k_cases) {
    SCOPED_TRACE(c.what);
    const std::string set = "l" + std::to_string(n++);
    building_c* b = AddBuilding(set.c_str(), GunScript(c.extra));
    b->SetSide(1);
    test_target_c* target = AddTarget(vector3_c(100, 2, 0), -1);
    b->ScanForTargets();
    // The first frame after the guns' start gives the slots their targets; the next one turns.
    Frame(3.0f, 0.1f);
    Frame(3.1f, 0.1f);
    EXPECT_NEAR(b->GetGunLayers()[0]->GetRotation().heading, c.heading_after_one_frame, 1e-4f);
    // The target is level with the gun at height 2 and no pitch limits are given, so only the
    // heading may change.
    EXPECT_NEAR(b->GetGunLayers()[0]->GetRotation().pitch, 0.0f, 1e-4f);
    b->Kill();
    // The target must go as well, or it would be a candidate for the building of the next row.
    target->Kill();
    manager->Process(3.2f);
  }
}

TEST_F(BuildingGunsTest, FarBuildingsNeverFire) {
  // The target is 100 ahead of the building, as in the tests where shots are fired, so the guns
  // stay silent because of where the building itself stands, at 150.
  building_c* b = AddBuilding("f", GunScript(), vector3_c(0, 0, 150));
  b->SetSide(1);
  AddTarget(vector3_c(0, 2, 250), -1);
  b->ScanForTargets();
  for (int i = 1; i <= 5; ++i) Frame(3.0f + 0.1f * i, 0.1f);
  EXPECT_TRUE(dynamic_cast<recording_weapon_c*>(b->GetWeapons()[0])->fired.empty());
}

TEST_F(BuildingGunsTest, CandidateAtTheSlotIsNeverItsTarget) {
  building_c* b = Armed("");
  AddTarget(vector3_c(0, 2, 0), -1);  // exactly at gun02
  b->ScanForTargets();
  // The scan does accept the object, since it is a living enemy in range. It is the choice for
  // slot 1 that drops it, as a target at distance zero gives no direction to aim in.
  ASSERT_EQ(b->GetCandidates().size(), 1u);
  b->ChooseSlotTarget(1, b->GetWeapons()[0]);
  EXPECT_EQ(b->GetSlotTargets()[1], nullptr);
}

TEST_F(BuildingGunsTest, ErrorTexts) {
  struct case_t {
    const char* what;
    const char* text;
    const char* message;
  };
  // No part called "mast" is in the model, whereas "loose" is found but has no weapon slot below
  // it, so the two rows stop at different checks while the building is added.
  const case_t k_cases[] = {
      {"layer missing", "geometry_model tower.z3k\nweapon_slot 0 gun\nadd_weapon rwpn gun\ngun_layer mast\n",
       "Cannot find gun layer!"},
      {"slot not below", "geometry_model tower.z3k\nweapon_slot 0 gun\nadd_weapon rwpn gun\ngun_layer loose\n",
       "Weapon slot not attached to the layer!"},
  };
  int n = 0;
  for (const case_t& c : k_cases) {
    SCOPED_TRACE(c.what);
    const std::string set = "e" + std::to_string(n++);
    Script(k_building, set.c_str(), c.text);
    try {
      Add(k_building, set.c_str());
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::strstr(e.what(), c.message), nullptr) << e.what();
    }
  }
  // A slot outside the layer ("loose" matches "l") is installed but has no gun.
  building_c* b = AddBuilding(
      "s", "geometry_model tower.z3k\nweapon_slot 0 gun\nweapon_slot 0 loose\nadd_weapon rwpn gun\ngun_layer turret\n");
  AddTarget(vector3_c(0, 2, 100), -1);
  b->SetSide(1);
  b->ScanForTargets();
  try {
    // Three slots match "gun" and the fourth, index 3, matches "loose". Four calls are enough for
    // the turn to reach index 3, where the lookup of its gun fails.
    for (int i = 0; i < 4; ++i) b->FireWeapon(3.0f, 0.1f, b->GetWeapons()[0], 0);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Cannot find gun for given slot [3], num gun layers: 1, model name: tower.z3k");
  }
  EXPECT_THROW(b->InitGuns(), std::runtime_error);  // "Weapons not empty in building_c::InitGuns"
}

// ---- physics

class BuildingPhysicsTest : public buildings_test_c {
 protected:
  // A box building of mass 10 over a static box topped at y = 0; the body's centre after _steps.
  std::vector<float> Run(int _steps, const hit_desc_t* _hit = nullptr, float _damage = 0.0f) {
    // The box is 2 high and centred at y = -1, which puts its top at 0. The bounding info is
    // updated last, after size and position are set.
    neAnimatedBody* ground = level.physics_simulator->CreateAnimatedBody();
    ground->AddGeometry()->SetBoxSize(100, 2, 100);
    ground->SetPos(neV3{0, -1, 0});
    ground->UpdateBoundingInfo();
    building_c* b = AddBuilding("phys", "geometry_model block.z3k\nphysics_object\nstart_energy 1000\n");
    std::vector<float> track;
    for (int i = 1; i <= _steps; ++i) {
      // The simulator goes first, so the frame that follows works with the position of the same
      // step.
      level.physics_simulator->Advance(1.0f / 60.0f);
      Frame(i / 60.0f, 1.0f / 60.0f);
      track.push_back(b->GetRigidBody()->GetPos().y);
    }
    // With a hit, the last element of the track is no height but the change of the body's x
    // velocity. It is measured right around ApplyDamage(), with no step between, so gravity and
    // contacts have no part in it.
    if (_hit) {
      const neV3 before = b->GetRigidBody()->GetVelocity();
      b->ApplyDamage(b->GetPosition(), _damage, nullptr, *_hit);
      const neV3 after = b->GetRigidBody()->GetVelocity();
      track.push_back(after.x - before.x);
    }
    body = b;
    return track;
  }
  // Set at the end of Run(). Use it before the fixture is torn down, because the next Run() makes
  // a new building.
  building_c* body = nullptr;
};

TEST_F(BuildingPhysicsTest, RestsOnTheGroundTheSameWayTwice) {
  const std::vector<float> first = Run(600);
  // After ten simulated seconds the centre rests 1 above the ground, half the height of the box.
  EXPECT_NEAR(first.back(), 1.0f, 0.01f);
  // The model follows the body.
  matrix4x3_c m;
  bool unit = false, uniform = false;
  body->GetMotionController()->GetTransform(m, unit, uniform);
  EXPECT_NEAR(m.m[3][1], first.back(), 1e-6f);
  EXPECT_NEAR(body->GetPosition().y, first.back(), 1e-6f);
  // Tearing down and setting up by hand gives the second run a fresh simulator, and leaves a
  // complete fixture for the TearDown() that the framework calls at the end.
  TearDown();
  SetUp();
  // All 600 heights are compared exactly, so the simulation has to repeat itself bit for bit.
  EXPECT_EQ(Run(600), first);
}

TEST_F(BuildingPhysicsTest, HitsPushTheBody) {
  for (uint32_t kind : {1u, 0u}) {
    SCOPED_TRACE(kind);
    hit_desc_t hit;
    hit.kind = kind;
    hit.direction = vector3_c(1, 0, 0);
    const std::vector<float> track = Run(1, &hit, 10.0f);
    // For kind 1 the change of velocity is damage over mass, 10 / 10 = 1. A direct hit pushes with
    // a tenth of that.
    EXPECT_NEAR(track.back(), kind == 1 ? 1.0f : 0.1f, 1e-4f);
    TearDown();
    SetUp();
  }
}

// ---- mended life cycle

TEST_F(BuildingGunsTest, ReorientingAnArmedBuildingKeepsItsWeapons) {
  building_c* b = Armed();
  ASSERT_EQ(b->GetWeapons().size(), 1u);
  // Turning the building installs its weapon anew. The check right after it, with no frame
  // between, shows that the old one is already off the list and the new one on it.
  b->SetOrientationWithPhysics(euler_c(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(b->GetWeapons().size(), 1u);
  EXPECT_EQ(b->GetModelState(), building_c::k_model_intact);
  EXPECT_NEAR(b->GetModel()->GetRotation().heading, 1.0f, 1e-6f);
  // The released weapon leaves with the next manager pass: one weapon, one building.
  Frame(0.1f, 0.1f);
  std::vector<game_object_c*> weapons;
  EXPECT_EQ(manager->GetGameObjectsOfClass(k_recording_weapon, weapons), 1);
}

TEST_F(BuildingGunsTest, KilledAndReusedBuildingIsArmedAndIntact) {
  building_c* b = Armed();
  event_t ended;
  ended.code = building_c::k_event_effect_ended;
  b->Kill();
  // The event reaches a building that is already dead. It must neither show the model again nor
  // bring back a weapon.
  b->OnEvent(ended);
  ASSERT_NE(b->GetModel(), nullptr);
  EXPECT_EQ(b->GetModel()->GetFlags(k_render_drawn), 0u);
  EXPECT_TRUE(b->GetWeapons().empty());
  Frame(0.1f, 0.1f);
  building_c* again = Armed();
  // The same address comes back from the pool, so whatever the first life changed, such as the
  // hidden model and the emptied weapon list, has to be restored when the building is added again.
  EXPECT_EQ(again, b);
  EXPECT_EQ(again->GetWeapons().size(), 1u);
  EXPECT_EQ(again->GetModelState(), building_c::k_model_intact);
  EXPECT_NE(again->GetModel()->GetFlags(k_render_drawn), 0u);
}

TEST_F(BuildingPhysicsTest, KillFreesTheBodyAndThePooledModelHasNoController) {
  const int32_t before = level.physics_simulator->GetRigidBodyCount();
  building_c* b = AddBuilding("phys", "geometry_model block.z3k\nphysics_object\n");
  EXPECT_EQ(level.physics_simulator->GetRigidBodyCount(), before + 1);
  null_object_c* model = b->GetModel();
  ASSERT_NE(model->GetMotionController(), nullptr);
  b->Kill();
  // The count is back at once, with no manager pass between, so Kill() itself must free the body.
  EXPECT_EQ(level.physics_simulator->GetRigidBodyCount(), before);
  b->SetOrientationWithPhysics(euler_c());  // gives the model back to the pool
  std::vector<game_object_c*> unused;
  (void)unused;
  null_object_c* pooled = systems.GetObject("block.z3k", true);
  ASSERT_NE(pooled, nullptr);
  // A controller left on the pooled model would still refer to the freed body when another object
  // takes that model over.
  EXPECT_EQ(pooled->GetMotionController(), nullptr);
  // GetObject() took the model out of the pool, so the test has to give it back.
  systems.ReleaseResource(pooled);
}

}  // namespace

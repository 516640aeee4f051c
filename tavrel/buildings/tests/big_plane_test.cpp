/*
 * Tests a plane that is assembled from the sub-objects listed in its script and flies along a walk
 * path. The part scripts are registered first, because a plane has its parts as soon as it is
 * added; Plane() then adds it and Part() fetches a part by id. Frame() moves time forward by hand,
 * so path times, positions and the end of the path can be compared with worked values. The tests
 * without a path act on the plane or on one part and check the effect on the other: energy, names,
 * side, weapons and death.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "buildings_fixture.h"
#include "core/script_loader.h"
#include "level/walk_path.h"
#include "support.h"

namespace {

using test_support::k_pi;

class BigPlaneTest : public buildings_test_c {
 protected:
  void SetUp() override {
    buildings_test_c::SetUp();
    // Wing and tail start with different energies, 100 and 50, so a sum or a remainder shows which
    // of them is still counted.
    Script(k_building, "wing", "geometry_model block.z3k\nstart_energy 100\n");
    Script(k_building, "tail", "geometry_model block.z3k\nstart_energy 50\n");
    Script(k_building, "armed", GunScript("start_energy 100\n"));
    Script(k_test_target, "engine", "start_energy 10\n");
    // Straight and even: position and time agree along it.
    path.key_interpolation = 3;
    path.AddKey(vector3_c(0, 0, 0), false);
    path.AddKey(vector3_c(100, 0, 0), false);
    path.ComputeLength();
    // The walk path's measure leaves out the last hundredth of each segment (99 here); the plane only divides
    // the length by its speed, so it is given the true one.
    path.path_length = 100.0f;
  }
  // The plane comes back with its parts already made and is named only afterwards. The default
  // name matters to Recorder(), whose Lua function name ends in it.
  big_plane_c* Plane(const char* _set, const std::string& _text, const char* _name = "bp") {
    Script(k_big_plane, _set, _text);
    auto* plane = Object<big_plane_c>(Add(k_big_plane, _set));
    if (plane) plane->SetName(_name);
    return plane;
  }
  // An unknown id gives null and leaves the map unchanged, which operator[] would not. Parts
  // without an id of their own are found under counter ids such as "0001".
  game_object_c* Part(big_plane_c* _plane, const char* _id) {
    auto it = _plane->GetSubObjects()->find(MakeClassId(_id));
    return it == _plane->GetSubObjects()->end() ? nullptr : it->second;
  }
  // Lua recorder of the path callbacks.
  void Recorder(big_plane_c* _plane) {
    // ASSERT_EQ returns from this helper only, which is why it must be void; the calling test goes
    // on even after a failed load. Each callback appends its id and a ';', so a path reported
    // twice would leave two entries.
    lua.OpenLibraries(lua_library_base | lua_library_string);
    ASSERT_EQ(luaL_dostring(lua, "finished = ''\nfunction OnPathFinishedbp(id) finished = finished .. id .. ';' end"),
              0);
    _plane->SetScriptState(lua);
  }
  std::string Finished() {
    lua_getfield(lua, LUA_GLOBALSINDEX, "finished");
    // The characters belong to Lua, so they are copied while the value is still on the stack.
    // lua_settop with -2 then pops exactly that value.
    std::string text = lua_tostring(lua, -1);
    lua_settop(lua, -2);
    return text;
  }

  walk_path_c path;
  lua_state_c lua;
};

TEST_F(BigPlaneTest, FollowsThePathAndReportsItsEndOnce) {
  big_plane_c* plane = Plane("p", "speed 0.5\nadd_subobject buil_ding wing\n");
  Recorder(plane);
  plane->SetWalkPath(&path, 0);
  // Length divided by path speed is the flight time in seconds: 100 / 0.5 = 200.
  EXPECT_NEAR(path.path_length / plane->GetPathSpeed(), 200.0f, 1e-3f);
  // A frame of 0.5 s adds 0.2.
  Frame(0.0f, 0.0f);
  Frame(0.5f, 0.5f);
  EXPECT_NEAR(plane->GetPathTime(), 0.2f, 1e-6f);
  float t = 0.5f;
  // The long first frame counted as 0.2 s, and 499 more of 0.2 s make 100 s, half of the flight
  // time, so x must be 50.
  for (int k = 1; k < 500; ++k) Frame(t = 0.5f + 0.2f * k, 0.2f);
  EXPECT_NEAR(plane->GetPathTime(), 100.0f, 1e-3f);
  EXPECT_NEAR(plane->GetPosition().x, 50.0f, 1e-2f);
  EXPECT_NEAR(plane->GetVelocity().x, 0.5f, 1e-5f);
  EXPECT_NEAR(Part(plane, "0001")->GetPosition().x, plane->GetPosition().x, 1e-6f);
  int reached = 0;
  // The end is due at frame 999, where 0.2 * 999 + 0.2 = 200. The frames after it, up to 1004,
  // would expose a second report.
  for (int k = 500; k < 1005; ++k) {
    Frame(t = 0.5f + 0.2f * k, 0.2f);
    if (!reached && !Finished().empty()) reached = k;
  }
  // If the callback never ran, reached is still 0 and the left side is 0.2, so the check fails.
  // The tolerance allows for rounding that shifts the end by one frame.
  EXPECT_NEAR(0.2f * float(reached) + 0.2f, 200.0f, 0.21f);
  EXPECT_EQ(Finished(), std::to_string(plane->GetObjectId()) + ";");
  EXPECT_NEAR(plane->GetPosition().x, 100.0f, 1e-3f);
}

TEST_F(BigPlaneTest, PathWithoutLengthEndsOnce) {
  big_plane_c* plane = Plane("zero", "add_subobject buil_ding wing\n");
  Recorder(plane);
  walk_path_c point;
  // One key makes no segment, so there is no distance to fly. The plane must still stand at the
  // key and report the end once, not in each of the four frames.
  point.AddKey(vector3_c(5, 0, 0), false);
  point.ComputeLength();
  plane->SetWalkPath(&point, 0);
  for (int k = 0; k < 4; ++k) Frame(0.2f * k, 0.2f);
  EXPECT_EQ(Finished(), std::to_string(plane->GetObjectId()) + ";");
  EXPECT_EQ(plane->GetPosition().x, 5.0f);
}

TEST_F(BigPlaneTest, StopsWithSteeringDisabledOrTheEngineDestroyed) {
  for (bool engine : {false, true}) {
    SCOPED_TRACE(engine);
    big_plane_c* plane = Plane(engine ? "e" : "s", "add_subobject ttgt engine engi\nadd_subobject buil_ding wing\n");
    plane->SetWalkPath(&path, 0);
    Frame(0.0f, 0.0f);
    Frame(0.2f, 0.2f);
    Frame(0.4f, 0.2f);
    // Three frames have set the plane in motion, and this position is the one it must keep after
    // the stop.
    const vector3_c at = plane->GetPosition();
    EXPECT_GT(at.x, 0.0f);
    // The hit of 100 is well above the engine's start energy of 10, so the part is destroyed at
    // once.
    if (engine)
      Part(plane, "engi")->TakeDamage(nullptr, 100.0f);
    else
      plane->DisableSteering(1);
    Frame(0.6f, 0.2f);
    // The comparison is exact: the stopped plane may not creep by even a rounding error, and its
    // velocity must be cleared instead of keeping the last flying value.
    EXPECT_EQ(plane->GetPosition().x, at.x);
    EXPECT_EQ(plane->GetVelocity().LengthSquared(), 0.0f);
    // The frame after Kill() lets the manager deal with the dead plane before the next round puts
    // another one on the same path.
    plane->Kill();
    Frame(0.8f, 0.2f);
  }
}

TEST_F(BigPlaneTest, ModeOneFacesAlongThePathWithArmedParts) {
  big_plane_c* plane = Plane("m", "add_subobject buil_ding armed\nadd_subobject buil_ding armed\n");
  auto* first = dynamic_cast<building_c*>(Part(plane, "0001"));
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->GetWeapons().size(), 1u);
  // No frame runs in this test, so SetWalkPath() itself must place and turn both the plane and its
  // parts. The path runs along +x, which is a heading of 90 degrees.
  plane->SetWalkPath(&path, 1);
  EXPECT_NEAR(plane->GetOrientation().heading, k_pi / 2, 1e-4f);
  EXPECT_EQ(plane->GetOrientation().pitch, 0.0f);
  EXPECT_EQ(plane->GetOrientation().bank, 0.0f);
  EXPECT_NEAR(first->GetOrientation().heading, k_pi / 2, 1e-4f);
  // Turning an armed part must leave it with exactly one weapon, neither lost nor doubled.
  EXPECT_EQ(first->GetWeapons().size(), 1u);
  EXPECT_EQ(plane->GetPosition().x, 0.0f);
  EXPECT_EQ(first->GetPosition().x, 0.0f);
}

TEST_F(BigPlaneTest, PartsIdsNamesAndParents) {
  lua.OpenLibraries(lua_library_base);
  Script(k_big_plane, "n",
         "add_subobject buil_ding wing\nadd_subobject ttgt engine zz\nadd_subobject buil_ding tail\n");
  game_object_desc_t desc;
  desc.class_id = k_big_plane;
  desc.params_id = MakeClassId("n");
  // The Lua state goes into the description, so it is known when the parts are created; this is
  // why the test does not use Plane().
  desc.script_state = lua;
  auto* plane = Object<big_plane_c>(manager->AddGameObject(desc, 0));
  plane->SetSide(-1);
  plane->SetName("bp");
  ASSERT_EQ(plane->GetSubObjects()->size(), 3u);
  std::vector<std::string> ids;
  // The given id "zz" is padded with spaces to four characters and uses up no counter number, so
  // the part after it gets "0002" and not "0003".
  for (const subobject_desc_t& r : plane->GetRecords()) ids.push_back(class_id_text_t(r.subobject_id).text);
  EXPECT_EQ(ids, (std::vector<std::string>{"0001", "zz  ", "0002"}));
  // Record order: the part "zz" is the second although its id sorts last.
  EXPECT_STREQ(Part(plane, "0001")->GetName().GetData(), "bp_0");
  EXPECT_STREQ(Part(plane, "zz")->GetName().GetData(), "bp_1");
  EXPECT_STREQ(Part(plane, "0002")->GetName().GetData(), "bp_2");
  Frame(0.1f, 0.1f);
  for (const auto& entry : *plane->GetSubObjects()) {
    EXPECT_EQ(entry.second->GetSide(), -1);
    EXPECT_EQ(entry.second->GetScriptState(), lua.Get());
  }
  EXPECT_EQ(Part(plane, "0001")->GetParentObject(), plane);
  // The parent flag is set for the first part but not for the later part "0002", although both
  // belong to the same plane.
  EXPECT_TRUE(Part(plane, "0001")->GetParentFlag());
  EXPECT_FALSE(Part(plane, "0002")->GetParentFlag());
  plane->Kill();
  EXPECT_TRUE(plane->GetSubObjects()->empty());
}

TEST_F(BigPlaneTest, CounterWrapsAndRepeatedIdsAreRefused) {
  // ReadParam() on a bare plane only collects records, so ten thousand lines can be read without
  // creating any parts.
  big_plane_c bare;
  const script_command_c line("add_subobject buil_ding wing");
  for (int i = 0; i < 10000; ++i) bare.ReadParam(line, string_c("add_subobject"));
  // The record at index i gets the number i + 1: index 9998 holds "9999", and the next number no
  // longer fits in four characters and wraps to "0000".
  EXPECT_STREQ(class_id_text_t(bare.GetRecords()[9998].subobject_id).text, "9999");
  EXPECT_STREQ(class_id_text_t(bare.GetRecords()[9999].subobject_id).text, "0000");
  Script(k_big_plane, "dup", "add_subobject buil_ding wing twin\nadd_subobject buil_ding tail twin\n");
  try {
    Add(k_big_plane, "dup");
    // ADD_FAILURE records the failure without throwing, so the handler below sees only the error
    // raised while adding the plane.
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Subobj ID: twin not unique!"), std::string::npos) << e.what();
  }
}

TEST_F(BigPlaneTest, EnergyFollowsTheParts) {
  big_plane_c* empty = Plane("z", "speed 1\n");
  // Without parts the start energy is 0, so the loss cannot come from a plain quotient. It has to
  // be 0 while the plane is unhurt and at least 1, a total loss, after a hit.
  EXPECT_EQ(empty->GetStartEnergy(), 0.0f);
  EXPECT_EQ(empty->GetEnergyLoss(), 0.0f);
  empty->ApplyDamage(vector3_c(), 1.0f, nullptr, hit_desc_t());
  EXPECT_GE(empty->GetEnergyLoss(), 1.0f);

  big_plane_c* plane = Plane("two", "add_subobject buil_ding wing\nadd_subobject buil_ding tail\n");
  EXPECT_EQ(plane->GetStartEnergy(), 150.0f);
  game_object_c* wing = Part(plane, "0001");
  game_object_c* tail = Part(plane, "0002");
  // A part passes every hit on, and the plane ignores the damage given.
  wing->ApplyDamage(wing->GetPosition(), 1000.0f, nullptr, hit_desc_t());
  // The wing's 100 is gone and the tail's 50 remains: a hit of 1000 takes no more from the sum
  // than the wing had.
  EXPECT_FLOAT_EQ(plane->GetEnergy(), 50.0f);
  EXPECT_LT(plane->GetEnergyLoss(), 1.0f);
  tail->ApplyDamage(tail->GetPosition(), 1000.0f, nullptr, hit_desc_t());
  EXPECT_GE(plane->GetEnergyLoss(), 1.0f);
}

TEST_F(BigPlaneTest, WeaponSwitchesReachOnlyBuildings) {
  big_plane_c* plane = Plane("w", "add_subobject buil_ding armed\nadd_subobject ttgt engine\n");
  auto* armed = dynamic_cast<building_c*>(Part(plane, "0001"));
  ASSERT_EQ(armed->GetWeapons().size(), 1u);
  // Weapon class and weapon id must both match. The later call with the id "other" therefore
  // leaves the gun switched on.
  plane->EnableSubObjectWeapon(k_recording_weapon, MakeClassId("gun"), false);
  EXPECT_FALSE(armed->GetWeapons()[0]->IsEnabled());
  plane->EnableAllSubObjectWeapons(true);
  EXPECT_TRUE(armed->GetWeapons()[0]->IsEnabled());
  plane->EnableSubObjectWeapon(k_recording_weapon, MakeClassId("other"), false);
  EXPECT_TRUE(armed->GetWeapons()[0]->IsEnabled());
  // The engine is fetched before Kill(), because that call empties the map Part() searches.
  game_object_c* engine = Part(plane, "0002");
  plane->Kill();
  EXPECT_TRUE(armed->IsDead());
  EXPECT_TRUE(engine->IsDead());
}

}  // namespace

/*
 * Runs the player's aircraft inside a whole level frame: scripts make it through the manager,
 * Frame sets the level time and processes the objects, and the tests read what that left in the
 * HUD, the scene, the dust, the wreck and the flight. Input goes from the fake stick through the
 * controllers to the aircraft, so the stick has to be set and the controllers updated before the
 * frame that should see them. Files are written under the scratch folder, which is also the
 * current directory, so relative names in the scripts resolve there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ofs_file.h"
#include "crt/file_io.h"
#include "flight_model.h"
#include "physics/tokamak.h"
#include "plane_user_fixture.h"
#include "world/physics_piece.h"
#include "world/rigid_motion_controller.h"
#include "z3k/font.h"
#include "z3k/scene.h"

namespace {

class PlayerFrameTest : public player_test_c {
 protected:
  // An aggregate of one plate, saved as an engine file under the scratch folder.
  void SaveAggregate(const std::string& _path, const char* _name) {
    aggregate_c aggregate(string_c(_name), nullptr);
    aggregate.AddObject(Plate(_name, 1.0f));
    aggregate.RebuildEntityList();
    // The folders in _path have to exist by now; the test that saves under data/hud makes them
    // first.
    ofs_file_c file((dir + "/" + _path).c_str());
    aggregate.Save(file);
  }
  // Compares addresses without touching the object, so it can also be asked about one that has
  // been deleted.
  bool InScene(const null_object_c* _object) const {
    return std::find(level.in_scene.begin(), level.in_scene.end(), _object) != level.in_scene.end();
  }
};

// The shield and engine keys may come several times. The lines with ix=1 and ix=2 are passed over
// and the first line without ix wins, so the shield is shield.z3k with 50, neither the 9 before it
// nor the 10 after it.
TEST_F(PlayerFrameTest, VisualKeysLoadOnceAndTheReadFilesGoWithTheAircraft) {
  systems.resources.Add("shield.z3k", new null_object_c(string_c("shield")));
  systems.resources.Add("shield2.z3k", new null_object_c(string_c("shield2")));
  systems.resources.Add("engine.z3k", new null_object_c(string_c("engine")));
  systems.resources.Add("engine2.z3k", new null_object_c(string_c("engine2")));
  systems.resources.Add("boost.sce", new scene_c("boost", nullptr));
  systems.resources.Add("r2.sce", new scene_c("r2", nullptr));
  ASSERT_EQ(crt_mkdir((dir + "/data").c_str()), 0);
  ASSERT_EQ(crt_mkdir((dir + "/data/hud").c_str()), 0);
  // The marker is read from this path whatever the ground_target_visual key says, which is why the
  // script can give it the value "whatever".
  SaveAggregate("data/hud/apache_hud.z3k", "marker");
  SaveAggregate("dust.z3k", "dust");
  game_object_plane_user_c* plane = User(
      "geometry_model plane.z3k\nshield vob=shield2.z3k ix=1 start_shield=9\n"
      "shield vob=shield.z3k start_shield=50 shield_growth_rate=2\nshield vob=shield2.z3k start_shield=10\n"
      "engine vob=engine2.z3k ix=2\nengine vob=engine.z3k\nboost boost.sce\nr2d2 r2.sce\n"
      "ground_target_visual whatever\ndust_below_effect dust.z3k\n");
  ASSERT_NE(plane, nullptr);
  ASSERT_NE(plane->GetShieldVisual(), nullptr);
  EXPECT_STREQ(plane->GetShieldVisual()->GetName().GetData(), "shield");
  // The shield is in the scene from the start but stays undrawn.
  EXPECT_EQ(plane->GetShieldVisual()->GetFlags(k_render_drawn), 0u);
  EXPECT_EQ(plane->GetStartShield(), 50.0f);
  EXPECT_EQ(plane->GetShield(), 50.0f);
  EXPECT_EQ(plane->GetShieldLoss(), 0.0f);
  ASSERT_NE(plane->GetEngineVisual(), nullptr);
  EXPECT_STREQ(plane->GetEngineVisual()->GetName().GetData(), "engine");
  EXPECT_TRUE(plane->HasBoost());
  ASSERT_NE(plane->GetBoostVisual(), nullptr);
  ASSERT_NE(plane->GetRepairVisual(), nullptr);
  EXPECT_EQ(plane->GetRepairVisual()->GetTimeOffset(), INFINITY);
  null_object_c* marker = plane->GetGroundTargetVisual();
  null_object_c* dust = plane->GetDustEffect();
  ASSERT_NE(marker, nullptr);
  ASSERT_NE(dust, nullptr);
  EXPECT_STREQ(marker->GetName().GetData(), "marker");
  EXPECT_NE(marker->GetFlags(k_render_drawn), 0u);
  // The marker is drawn but left out of ray tests, so it can't be hit in place of what lies behind
  // it.
  EXPECT_EQ(marker->GetFlags(k_render_ray_test), 0u);
  for (null_object_c* visual : {plane->GetShieldVisual(), plane->GetEngineVisual(), plane->GetBoostVisual(),
                                plane->GetRepairVisual(), marker, dust})
    EXPECT_TRUE(InScene(visual)) << visual->GetName().GetData();
  // The text object nothing draws.
  ASSERT_NE(plane->GetTextFont(), nullptr);
  EXPECT_STREQ(plane->GetTextFont()->face.GetData(), "Arial");
  EXPECT_EQ(plane->GetTextFont()->size, 7.0f);
  // The aircraft deletes what it read itself (the leak checker sees the rest).
  manager->RemoveAllGameObjects();
  // Both pointers dangle by now; InScene uses nothing but their addresses.
  EXPECT_FALSE(InScene(marker));
  EXPECT_FALSE(InScene(dust));
}

// The dissolve value is the height above the ground divided by 15 and held at 1. With the ground
// at 2, y 9.5 gives 7.5 / 15 = 0.5, y 17 gives 1, and y 40 stays at 1.
TEST_F(PlayerFrameTest, DustDissolvesWithTheHeightAboveTheGround) {
  SaveAggregate("dust.z3k", "dust");
  SetGlobalGroundLevel(2.0f);
  struct case_t {
    float y, dissolve;
  } const cases[] = {{2.0f, 0.0f}, {9.5f, 0.5f}, {17.0f, 1.0f}, {40.0f, 1.0f}};
  const char* sets[] = {"d0", "d1", "d2", "d3"};
  for (size_t i = 0; i < 4; ++i) {
    const case_t& c = cases[i];
    game_object_plane_user_c* plane =
        User("geometry_model plane.z3k\ndust_below_effect dust.z3k\n", sets[i], vector3_c(5, c.y, 7));
    ASSERT_NE(plane, nullptr);
    Frame(0.5f);
    auto* dust = dynamic_cast<aggregate_c*>(plane->GetDustEffect());
    ASSERT_NE(dust, nullptr);
    // The dust lies at ground level and follows the aircraft's x, taken after the frame has moved
    // it.
    EXPECT_NEAR(dust->GetPosition().y, 2.0f, 1e-6f);
    EXPECT_NEAR(dust->GetPosition().x, plane->GetPosition().x, 1e-6f);
    ASSERT_FALSE(dust->GetObjects().empty());
    // The value is set on the objects inside the aggregate, here its single plate.
    EXPECT_NEAR(dust->GetObjects()[0]->GetDissolveValue(), c.dissolve, 1e-5f) << c.y;
    plane->Kill();
  }
  // The ground level is global, so it is unset again for the tests that follow.
  SetGlobalGroundLevel(k_ground_level_unset);
}

TEST_F(PlayerFrameTest, MissingRotorPartIsReportedAndMakesNoAircraft) {
  // PROP1 is a part of the model, which shows that the key itself is accepted and that the name
  // blade causes the report below.
  game_object_plane_user_c* plane = User("geometry_model plane.z3k\nrotor_anim obj=PROP1 step=90 heading\n");
  ASSERT_NE(plane, nullptr);
  try {
    // The exception comes out through AddGameObject, so User returns nothing here; reaching the
    // next line means that no report was made.
    User("geometry_model plane.z3k\nrotor_anim obj=blade step=90 heading\n", "u2");
    ADD_FAILURE() << "no report";
  } catch (const std::exception& _error) {
    EXPECT_NE(std::string(_error.what()).find("(Cannot find object blade!)"), std::string::npos) << _error.what();
  }
}

TEST_F(PlayerFrameTest, HudHoldsTheFrameValues) {
  WeaponScripts();
  systems.resources.Add("boost.sce", new scene_c("boost", nullptr));
  game_object_plane_user_c* plane =
      User("geometry_model plane.z3k\nweapon_slot 0 gun\nadd_weapon lsrg lg\nadd_weapon rlau rl\nboost boost.sce\n",
           "u1", vector3_c(3, 40, 5));
  ASSERT_NE(plane, nullptr);
  plane->ApplyDamage(vector3_c(), 0.25f, nullptr, hit_desc_t());
  // 47.5 is the speed level flight aims for, so the flight step inside Frame leaves it there. The
  // HUD then shows (47.5 - 25) / (70 - 25) = 0.5.
  plane->SetFlightSpeed(47.5f);
  // The HUD values are read after a frame, so the damage and the speed have to be set before it.
  Frame(0.5f);
  EXPECT_FLOAT_EQ(hud_->GetEnergy(), 1.0f - plane->GetEnergyLoss());
  EXPECT_LT(hud_->GetEnergy(), 1.0f);
  EXPECT_FLOAT_EQ(hud_->GetShield(), 1.0f - plane->GetShieldLoss());
  // The flight speed's place between 25 and 70.
  EXPECT_NEAR(hud_->GetSpeed(), 0.5f, 1e-4f);
  EXPECT_EQ(hud_->GetBoost(), 1.0f);
  EXPECT_TRUE(VectorNear(hud_->GetFlightPosition(), plane->GetPosition(), 0.0f));
  EXPECT_EQ(hud_->GetFlightOrientation().heading, plane->GetOrientation().heading);
  // Destroyed, the aircraft moves no more and its wreck's pieces follow the physics.
  plane->ApplyDamage(vector3_c(), 10.0f, nullptr, hit_desc_t());
  const vector3_c wreck = plane->GetPosition();
  Frame(0.6f);
  EXPECT_TRUE(VectorNear(plane->GetPosition(), wreck, 0.0f));
}

TEST_F(PlayerFrameTest, ViewModeRetargetsTheCamera) {
  // A glasses key alone leaves the outside view on, so the scripted offset still applies; a
  // cockpit key would start in the cockpit view.
  game_object_plane_user_c* plane = User("geometry_model plane.z3k\ncamera_offset {0 5 -20}\nglasses g.z3k\n");
  ASSERT_NE(plane, nullptr);
  EXPECT_TRUE(VectorNear(plane->GetCameraOffset(), vector3_c(0, 5, -20), 1e-5f));
  // Drops the calls recorded while the aircraft was made, so that the count below covers
  // SetViewMode alone.
  level.calls.clear();
  plane->SetViewMode(game_object_plane_user_c::k_view_glasses);
  EXPECT_EQ(plane->GetViewMode(), game_object_plane_user_c::k_view_glasses);
  EXPECT_EQ(std::count(level.calls.begin(), level.calls.end(), "SetCameraTarget"), 1);
  EXPECT_TRUE(VectorNear(plane->GetCameraOffset(), vector3_c(0, 0, 0), 1e-5f));
}

// The physics moves the bodies, but a piece's controller takes over the new position when the
// aircraft is processed. The test advances the simulator first and the level afterwards to tell
// the two apart.
TEST_F(PlayerFrameTest, WreckBreaksIntoPiecesThatFollowThePhysicsEachFrame) {
  neSimulatorSizeInfo sizes;
  sizes.rigidBodiesCount = 50;
  sizes.geometriesCount = 50;
  neSimulator* simulator = neSimulator::CreateSimulator(sizes, nullptr, {0.0f, -9.81f, 0.0f});
  level.physics_simulator = simulator;
  systems.resources.Add("plane_wreck.z3k", PlaneModel());
  // With nophysics=1 the destroyed aircraft makes no pieces; without it the same model breaks into
  // 9, well within the 50 bodies reserved above.
  struct case_t {
    const char* line;
    size_t pieces;
  } const cases[] = {{"destroyed_model plane_wreck.z3k nophysics=1\n", 0}, {"destroyed_model plane_wreck.z3k\n", 9}};
  const char* sets[] = {"w0", "w1"};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].line);
    game_object_plane_user_c* plane =
        User(std::string("geometry_model plane.z3k\n") + cases[i].line, sets[i], vector3_c(0, 100, 0));
    ASSERT_NE(plane, nullptr);
    plane->ApplyDamage(vector3_c(), 10.0f, nullptr, hit_desc_t());
    ASSERT_TRUE(plane->IsDestroyed());
    ASSERT_EQ(plane->GetDebrisPieces().size(), cases[i].pieces);
    if (cases[i].pieces == 0) continue;
    const physics_piece_t& piece = *plane->GetDebrisPieces()[0];
    ASSERT_NE(piece.body, nullptr);
    const float start = piece.controller->position.y;
    for (int step = 0; step < 30; ++step) simulator->Advance(k_frame, 1);
    // Still the starting height: the simulator has run, but no frame has carried the result over.
    EXPECT_EQ(piece.controller->position.y, start);
    Frame(0.5f);
    // Falling 1 unit from rest at 9.81 takes about 0.45 s, which the 30 steps have to cover.
    EXPECT_LT(piece.controller->position.y, start - 1.0f);
    plane->Kill();
  }
  // The aircraft and their pieces go while the simulator still exists, since the pieces point to
  // its bodies. The level's pointer is cleared next and the simulator is destroyed last.
  manager->RemoveAllGameObjects();
  level.physics_simulator = nullptr;
  neSimulator::DestroySimulator(simulator);
}

// Flights through the stick: inverted "up", and a held "left" while steering is disabled near a face.
TEST_F(PlayerFrameTest, FlightsThroughTheStickFollowTheModel) {
  // In the first flight the stick at -50 reads 0.5, and inversion turns that into the model's up
  // of -0.5 for 120 frames. In the second the stick is held at full left for all 600 frames while
  // the model gets no input, so any effect of the disabled stick shows as a mismatch.
  const vector3_c low(-5000, -5000, -5000), high(5000, 5000, 5000);
  struct case_t {
    flight_case_t model;
    uint32_t axis;
    int32_t position;  // -100 reads 1
    int frames;
    bool invert;
    bool steering_off;
  } const cases[] = {
      {{"inverted up", {0, 0, 0}, {}, low, high, 0, 600, k_frame, -0.5f, 120, 0, 0}, 4, -50, 120, true, false},
      {{"disabled at the face", {900, 0, 0}, {1.5707964f, 0, 0}, low, {1000, 5000, 5000}, 0, 600, k_frame, 0, 0, 0, 0},
       0,
       -100,
       600,
       false,
       true},
  };
  // The ids 0 and 4 are the X and Y axes of the fixture's stick, and the axis field of the cases
  // uses the same numbers.
  BindToStick("left", 0);
  BindToStick("up", 4);
  controllers_c* controllers = game_systems_->GetControllers();
  const char* sets[] = {"f0", "f1"};
  for (size_t i = 0; i < 2; ++i) {
    const case_t& c = cases[i];
    SCOPED_TRACE(c.model.name);
    game_systems_->GetSettings().invert_y_axis = c.invert;
    level.steering_disabled = c.steering_off ? 1 : 0;
    level.user_game_area_min = c.model.area_min;
    level.user_game_area_max = c.model.area_max;
    // Placed at level time 0.1, so that the first frame is a whole frame after it.
    level.level_time = 0.1f;
    game_object_plane_user_c* plane =
        User("geometry_model plane.z3k\n", sets[i], c.model.position, c.model.orientation);
    ASSERT_NE(plane, nullptr);
    const std::vector<std::vector<float>> model = RunFlightModel(c.model);
    ASSERT_EQ(model.size(), 600u);
    float max_x = plane->GetPosition().x;
    for (int n = 1; n <= 600; ++n) {
      stick_->Set(c.axis, n <= c.frames ? c.position : 0);
      // The controllers take the stick's position here, so the update has to lie between Set and
      // Frame; after Frame, the input would arrive one frame late.
      controllers->Update(k_frame);
      Frame(0.1f + float(n) * k_frame);
      if (!MatchesFlightModel(*plane, model[size_t(n - 1)], n)) break;
      max_x = std::max(max_x, plane->GetPosition().x);
    }
    // This matters for the second flight, which heads from x 900 to the face at 1000: the turn
    // back into the area still works while the player's steering is off.
    EXPECT_LT(max_x, 1200.0f);
    plane->Kill();
  }
  game_systems_->GetSettings().invert_y_axis = false;
  level.steering_disabled = 0;
}

}  // namespace

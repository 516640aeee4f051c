/*
 * Checks the player's aircraft one call at a time, without the game systems, controllers or HUD
 * that a full level brings. A script file becomes a parameter set, the manager makes the aircraft
 * from it, and the tests then call Process, OnEvent, ApplyDamage, Pause or the camera methods
 * directly. What happened is read from the aircraft itself, the level's scheduler and effect
 * spawner, and the calls recorded by the sound system. Time is whatever a test passes in, so a
 * test decides exactly which steps the flight takes.
 */
#include <gtest/gtest.h>

#include <string>

#include "aircraft/plane_user.h"
#include "plane_fixture.h"

namespace {

const class_id_t k_user_plane = MakeClassId("usrplane");

// Adds the aircraft's class to the shared registry, from which the base fixture's manager makes
// it. No actions are bound, so the steering reads 0.
class PlaneUserTest : public plane_test_c {
 protected:
  void SetUp() override {
    plane_test_c::SetUp();
    GetClassRegistry().RegisterClass(k_user_plane, {&CreatePlaneUser, 2});
  }
  // Writes the script to a file, puts its path into the parameter set _set and has the manager
  // make an aircraft from that set. Returns null if no object of this class came out, hence the
  // ASSERT_NE after the calls. A test that makes two aircraft with different scripts gives them
  // different set names, because the path is added to the set.
  game_object_plane_user_c* User(const std::string& _script, const char* _set = "u1") {
    const std::string path = dir + "/user_" + _set + ".txt";
    test_support::WriteText(path, _script);
    GetParamRegistry().GetParams(k_user_plane, MakeClassId(_set))->AddString(MakeClassId("scr "), path.c_str());
    game_object_desc_t desc;
    desc.class_id = k_user_plane;
    desc.params_id = MakeClassId(_set);
    desc.scale = 1.0f;
    return dynamic_cast<game_object_plane_user_c*>(manager->GetGameObject(manager->AddGameObject(desc, 0)));
  }
};

TEST_F(PlaneUserTest, ScriptKeysGiveTheFields) {
  game_object_plane_user_c* plane = User(
      "geometry_model plane.z3k\nmax_turn_slow_down 0.5\nsteers_sens_x 2\nsteers_sens_y 3\nsteers_point_dist 150\n"
      "steers_follow_speed 7\nsteers_bank_treshold_x 0.3\nsteers_bank_treshold_y 0.4\nsteers_bank 90\n"
      "steers_bank_back 45\nsteers_type 2\nlaser_gun_fade_out_time 0.5\ngrowth 3\nglasses glass.z3k\n"
      "cockpit cock.z3k rot_min={-90 0 0} rot_max={90 0 0} mov_min={1 2 3} mov_max={4 5 6} rot_float={0.1 0.2} "
      "mov_float={0.3 0.4}\n");
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(plane->GetSide(), 1);
  EXPECT_FLOAT_EQ(plane->GetMaxTurnSlowDown(), 0.5f);
  EXPECT_FLOAT_EQ(plane->GetSteersSens()[0], 2.0f);
  EXPECT_FLOAT_EQ(plane->GetSteersSens()[1], 3.0f);
  EXPECT_FLOAT_EQ(plane->GetSteersPointDist(), 150.0f);
  EXPECT_FLOAT_EQ(plane->GetSteersFollowSpeed(), 7.0f);
  EXPECT_FLOAT_EQ(plane->GetSteersBankTreshold()[0], 0.3f);
  EXPECT_FLOAT_EQ(plane->GetSteersBankTreshold()[1], 0.4f);
  // Angles are written in degrees and kept in radians: 90 becomes 1.5707964 and 45 becomes
  // 0.7853982. The cockpit's rotation limits are converted in the same way, its movement limits
  // are not.
  EXPECT_NEAR(plane->GetSteersBank(), 1.5707964f, 1e-6f);
  EXPECT_NEAR(plane->GetSteersBankBack(), 0.7853982f, 1e-6f);
  EXPECT_EQ(plane->GetSteersType(), 2);
  EXPECT_FLOAT_EQ(plane->GetLaserFadeTime(), 0.5f);
  EXPECT_STREQ(plane->GetGlassesName().GetData(), "glass.z3k");
  EXPECT_STREQ(plane->GetCockpitName().GetData(), "cock.z3k");
  // The script names both glasses and a cockpit, and the cockpit decides the view.
  EXPECT_EQ(plane->GetViewMode(), game_object_plane_user_c::k_view_cockpit);
  EXPECT_TRUE(VectorNear(plane->GetCockpitRotMin(), vector3_c(-1.5707964f, 0, 0), 1e-6f));
  EXPECT_TRUE(VectorNear(plane->GetCockpitRotMax(), vector3_c(1.5707964f, 0, 0), 1e-6f));
  EXPECT_TRUE(VectorNear(plane->GetCockpitMovMin(), vector3_c(1, 2, 3), 1e-5f));
  EXPECT_TRUE(VectorNear(plane->GetCockpitMovMax(), vector3_c(4, 5, 6), 1e-5f));
  EXPECT_FLOAT_EQ(plane->GetCockpitRotFloat()[1], 0.2f);
  EXPECT_FLOAT_EQ(plane->GetCockpitMovFloat()[0], 0.3f);
  // Any view but the outside one puts the camera at the aircraft.
  EXPECT_TRUE(VectorNear(plane->GetCameraOffset(), vector3_c(0, 0, 0), 1e-5f));
  EXPECT_TRUE(VectorNear(plane->GetCameraFreeParams(), vector3_c(0, 0, 0), 1e-5f));
}

// The engine value runs from 0.1 at speed 25 to 1 at 70, but not in a straight line: at 47.5 it is
// 0.5 + 7.5 / 95, about 0.579, where a line would give 0.55. The turn value is halved at -1 and
// stays at 1 from 0 upwards.
TEST_F(PlaneUserTest, EngineValueAndTurnUnits) {
  game_object_plane_user_c* plane = User("geometry_model plane.z3k\n");
  ASSERT_NE(plane, nullptr);
  struct case_t {
    float speed, value;
  } const cases[] = {{25.0f, 0.1f}, {47.5f, 0.5f + 0.5f * 15.0f / 95.0f}, {70.0f, 1.0f}};
  for (const case_t& c : cases) {
    plane->SetFlightSpeed(c.speed);
    EXPECT_NEAR(plane->EngineValue(), c.value, 1e-6f) << c.speed;
  }
  EXPECT_FLOAT_EQ(game_object_plane_user_c::TurnUnitValue(-1.0f), 0.5f);
  EXPECT_FLOAT_EQ(game_object_plane_user_c::TurnUnitValue(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(game_object_plane_user_c::TurnUnitValue(1.0f), 1.0f);
}

TEST_F(PlaneUserTest, TimerChains) {
  game_object_plane_user_c* plane = User("geometry_model plane.z3k\n");
  ASSERT_NE(plane, nullptr);
  event_scheduler_c* scheduler = level.scheduler;
  // Only the target refresh starts by itself.
  EXPECT_EQ(scheduler->GetQueuedCount(), 1u);
  event_t segment_check;
  segment_check.code = event_scheduler_c::k_code_timer;
  segment_check.value = 0.0f;
  // Handed over directly, past the scheduler, so nothing leaves the queue and the count rises by
  // the one event that the handler queues.
  plane->OnEvent(segment_check);
  EXPECT_EQ(scheduler->GetQueuedCount(), 2u);
  event_t other = segment_check;
  // A timer event with a value the aircraft doesn't use queues nothing, so the count stays at 2.
  other.value = 0.5f;
  plane->OnEvent(other);
  EXPECT_EQ(scheduler->GetQueuedCount(), 2u);
  plane->Kill();
  // Runs both waiting events after the death. If either chain still renewed itself, its next event
  // would be left in the queue.
  scheduler->Run(100.0f);
  EXPECT_EQ(scheduler->GetQueuedCount(), 0u);
}

TEST_F(PlaneUserTest, FatalHitDestroysOnceAndTheWreckStaysInTheManager) {
  systems.resources.Add("spark.z3k", new null_object_c(string_c("spark")));
  systems.resources.Add("blast.z3k", new null_object_c(string_c("blast")));
  WeaponSet("b");
  game_object_plane_user_c* plane = User(
      "geometry_model plane.z3k\nweapon_slot 0 gun\nadd_weapon twpn b\nhit_anim file=spark.z3k\n"
      "explosion_anim file=blast.z3k\nexplosion_snd file=boom.wav\n");
  ASSERT_NE(plane, nullptr);
  // Kept so that the wreck can be looked up after the fatal hit: it must be the same object under
  // the same id.
  const int32_t id = plane->GetObjectId();
  const auto& effects = level.effect_spawner->GetEffects();
  plane->ApplyDamage(vector3_c(1, 0, 0), 0.25f, nullptr, hit_desc_t());
  EXPECT_EQ(effects.size(), 1u);
  EXPECT_FALSE(plane->IsDestroyed());
  EXPECT_FALSE(plane->GetWeapons().empty());
  // The fatal hit adds two effects to the one already there, the blast last, so it is found at
  // index 2.
  plane->ApplyDamage(vector3_c(2, 0, 0), 10.0f, nullptr, hit_desc_t());
  ASSERT_EQ(effects.size(), 3u);
  EXPECT_STREQ(effects[2]->GetObject()->GetName().GetData(), "blast");
  EXPECT_EQ(systems.sounds.Count("boom.wav Play"), 1u);
  EXPECT_EQ(plane->GetAliveFactor(), 0.0f);
  EXPECT_TRUE(plane->GetWeapons().empty());
  EXPECT_EQ(manager->GetGameObject(id), plane);
  // Destroyed isn't dead: the wreck has no energy and no weapons, but the manager keeps it.
  EXPECT_FALSE(plane->IsDead());
  // A hit on the wreck gives a spark and nothing more. The effects go from 3 to 4, while the
  // explosion sound stays at one play.
  plane->ApplyDamage(vector3_c(3, 0, 0), 10.0f, nullptr, hit_desc_t());
  ASSERT_EQ(effects.size(), 4u);
  EXPECT_STREQ(effects[3]->GetObject()->GetName().GetData(), "spark");
  EXPECT_EQ(systems.sounds.Count("boom.wav Play"), 1u);
}

TEST_F(PlaneUserTest, NothingMovesEarlyOrPausedThenTheFlightRuns) {
  // An area far larger than the flight, so that no face turns the aircraft.
  level.user_game_area_min = vector3_c(-10000, -10000, -10000);
  level.user_game_area_max = vector3_c(10000, 10000, 10000);
  game_object_plane_user_c* plane = User("geometry_model plane.z3k\n");
  ASSERT_NE(plane, nullptr);
  // At level time 0.05 it is too early for the flight to start.
  plane->Process(0.05f);
  EXPECT_EQ(plane->GetSpeed(), 0.0f);
  level.paused = true;
  plane->Process(1.0f);
  EXPECT_EQ(plane->GetSpeed(), 0.0f);
  level.paused = false;
  // Unbound actions read 0: one 0.2 s step from rest.
  EXPECT_EQ(plane->ActionValue(plane->GetUpAction()), 0.0f);
  // Time goes back from 1.0 to 0.2 here, which works because neither earlier call moved the
  // flight's clock. Had the call at 0.05 counted, this step would be 0.15 s and the speed would
  // differ.
  plane->Process(0.2f);
  EXPECT_NEAR(plane->GetSpeed(), 3.426f, 1e-3f);
  EXPECT_GT(plane->GetPosition().z, 0.0f);
}

// In the cockpit view the camera sits inside the model, so attaching it stops the drawing, and
// detaching it brings the drawing back. The ray test flag stays set throughout, so the hidden
// aircraft can still be hit. Without a cockpit key the view is the outside one and the model stays
// drawn.
TEST_F(PlaneUserTest, CockpitViewHidesTheModelButKeepsItForRays) {
  struct case_t {
    const char* script;
    const char* set;
    bool shown;
  } const cases[] = {{"geometry_model plane.z3k\ncockpit cock.z3k\n", "u1", false},
                     {"geometry_model plane.z3k\n", "u2", true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.script);
    game_object_plane_user_c* plane = User(c.script, c.set);
    ASSERT_NE(plane, nullptr);
    null_object_c* model = plane->GetModel();
    ASSERT_NE(model, nullptr);
    plane->OnCameraAttached();
    EXPECT_EQ(model->GetFlags(k_render_drawn) != 0, c.shown);
    EXPECT_NE(model->GetFlags(k_render_ray_test), 0u);
    plane->OnCameraDetached();
    EXPECT_NE(model->GetFlags(k_render_drawn), 0u);
    plane->Kill();
  }
}

TEST_F(PlaneUserTest, PauseSilencesTheGunSoundsAtOnce) {
  game_object_plane_user_c* plane =
      User("geometry_model plane.z3k\nadd_gun_sound snd2=loop.wav snd3=stop.wav snd5=loop2.wav\n");
  ASSERT_NE(plane, nullptr);
  // Making the aircraft may already have recorded calls, and the checks below count from zero.
  systems.sounds.calls.clear();
  // Ending a pause that never began must not touch the sounds.
  plane->Pause(false);
  EXPECT_TRUE(systems.sounds.calls.empty());
  // All three gun sounds get gain 0 within this call, without waiting for a frame.
  plane->Pause(true);
  for (const char* file : {"loop.wav", "stop.wav", "loop2.wav"})
    EXPECT_EQ(systems.sounds.Count(std::string(file) + " SetGain 0"), 1u) << file;
}

}  // namespace

/*
 * Checks what the HUD does with its inputs: sight position, gauge layers, weapon layers and
 * sounds, and the view model with its camera, light and shock. Each test loads a small HUD script
 * through the fixture, sets controls, settings or HUD values, makes the update calls and then
 * reads positions, flags, time offsets or recorded calls back. The order matters: inputs and the
 * frame clock are set before Process, which turns them into scene state. The sway test compares
 * its numbers with a Python model of the same motion.
 */
#include <sstream>

#include "core/script_loader.h"
#include "crt/crt_rand.h"
#include "hud_fixture.h"
#include "world/effect_spawner.h"

namespace {

using hud_process_test_c = hud_test_c;

// The script adds a single sight, which the tests select as 0 and find under key 0 of GetFrames().
const char* const k_sight = "add_hud_layer layers.z3k\nadd_sight sight.z3k\n";

// The expected position is (12 × left, -9 × up, 30), so 0.5 and 0.25 give (6, -2.25, 30). Without
// an aircraft, or with center_cursor, it stays at (0, 0, 30). With avenger_control it moves even
// without an aircraft, but left is ignored and up = 1 leaves y at 0, while up = -1 gives 9.
TEST_F(hud_process_test_c, TheSightFollowsTheControls) {
  struct case_t {
    const char* switches;
    bool aircraft;
    float left, up;
    vector3_c expected;
  };
  const case_t cases[] = {
      {"", true, 0.5f, 0.25f, {6.0f, -2.25f, 30.0f}},
      {"", true, 1.0f, -1.0f, {12.0f, 9.0f, 30.0f}},
      {"", false, 1.0f, 1.0f, {0.0f, 0.0f, 30.0f}},  // no aircraft
      {"center_cursor\n", true, 1.0f, 1.0f, {0.0f, 0.0f, 30.0f}},
      {"avenger_control\n", false, 1.0f, 1.0f, {0.0f, 0.0f, 30.0f}},
      {"avenger_control\n", false, 1.0f, -1.0f, {0.0f, 9.0f, 30.0f}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::string(c.switches) + std::to_string(c.left) + " " + std::to_string(c.up));
    // The switches come from the script, so each case starts with a new HUD; otherwise
    // center_cursor could carry over into the next case.
    hud_.reset();
    level_->player_aircraft = c.aircraft ? player_ : nullptr;
    Action("left").value = c.left;
    Action("up").value = c.up;
    hud_c& hud = Load(std::string(k_sight) + c.switches);
    hud.SelectSight(0);
    hud.Process(1.0f, true);
    null_object_c* sight = hud.GetFrames().at(0).prototype;
    hud_test::Near(sight->GetPosition(), c.expected);
    // The sight has to be drawn without a depth test, so that nearer geometry cannot cover it.
    EXPECT_EQ(sight->GetFlags(k_render_depth_test), 0u);
    EXPECT_NE(sight->GetFlags(k_render_drawn), 0u);
  }
}

// Inverting flips the sign of each axis: left = 1 gives x = -12 instead of 12, and up = 1 gives y
// = 9 instead of -9. The sight is still moved while it is not allowed to show, so its position is
// right when it appears.
TEST_F(hud_process_test_c, InvertedAxesAndTheSightsVisibility) {
  game_settings_c& settings = systems_->GetSettings();
  settings.invert_x_axis = settings.invert_y_axis = true;
  Action("left").value = 1.0f;
  Action("up").value = 1.0f;
  hud_c& hud = Load(k_sight);
  hud.SelectSight(0);
  hud.Process(1.0f, false);  // sight not allowed
  null_object_c* sight = hud.GetFrames().at(0).prototype;
  hud_test::Near(sight->GetPosition(), vector3_c(-12, 9, 30));
  EXPECT_EQ(sight->GetFlags(k_render_drawn), 0u);
  // This time the sight is allowed, so hide_cursor alone must keep it undrawn. The sight pointer
  // was fetched before this Load and is read after it, so the sight has to survive the second
  // script.
  Load("hide_cursor\n").Process(1.0f, true);
  EXPECT_EQ(sight->GetFlags(k_render_drawn), 0u);
}

TEST_F(hud_process_test_c, WithoutAnUpActionTheSightStaysAndTheViewModelDoesNotSway) {
  // Renaming the action makes the lookup of "up" fail. Left is at full value, so a sight or camera
  // that moved on one axis alone would show up here.
  Action("up").name = "climb";
  Action("left").value = 1.0f;
  hud_c& hud = Load(k_sight);
  hud.SelectSight(0);
  // The first two vectors bound the rotation and the pair after them belongs to it; the next two
  // vectors and the last pair do the same for the position. The middles are 0.5 for the angles and
  // 1 for the position.
  hud.SetViewModel("model.z3k", {0, 0, 0}, {1, 1, 1}, {100, 100}, {0, 0, 0}, {2, 2, 2}, {100, 100});
  Frame(1.0f, 0.0f);  // no frame time: no shake
  hud.Process(1.0f, true);
  hud_test::Near(hud.GetFrames().at(0).prototype->GetPosition(), vector3_c(0, 0, 0));
  camera_c* camera = hud.GetViewModel()->GetCamera(0);
  // The swing is added to the model's own camera position, (1, 2, 3), which gives (2, 3, 4).
  hud_test::Near(camera->GetPosition(), vector3_c(1, 2, 3) + vector3_c(1, 1, 1));  // the middle of the range
  EXPECT_NEAR(camera->GetRotation().heading, 0.5f, 1e-6f);
}

// The two numbers after a layer's name are the ends of its animation range. Energy, shield, speed,
// boost and altitude run backwards, from the last number when empty to the first when full: energy
// 0.25 over 0 to 2 gives 2 - 0.25 × 2 = 1.5. Overheat runs forwards, so heat 0.3 over 0 to 10
// gives 3.
TEST_F(hud_process_test_c, GaugeLayersStandAtTheirValues) {
  hud_c& hud = Load(
      "add_hud_layer layers.z3k\nadd_energy_anim_layer energy 0 2\nadd_shield_anim_layer shield 0 1\n"
      "add_speed_anim_layer speed 1 3\nadd_boost_anim_layer boost 0 4\nadd_altitude_anim_layer altitude 2 4\n"
      "add_overheat_layer overheat 0 10\nadd_compass_anim_layer compass\nadd_light \"1 1 1\" 1 1 1 \"0 0 1\"\n");
  // A gauge stores the clock less the animation time it should stand at: at t = 20, an animation
  // time of 1.5 needs the offset 18.5.
  auto offset = [&](const char* _name) { return hud_c::FindLayer(hud.GetScene(), _name)->GetTimeOffset(); };
  hud.SetEnergy(0.25f);
  hud.SetShield(1.0f);
  hud.SetSpeed(0.5f);
  hud.SetBoost(0.0f);
  player_->SetHeat(0.3f);
  const float t = 20.0f;
  struct altitude_t {
    float y, animation_time;
  };
  // Altitude is full at 1500 and clamped on both sides: -10 gives the empty end 4, 3000 the full
  // end 2, and 750, half way, gives 3.
  for (const altitude_t& a : {altitude_t{-10.0f, 4.0f}, {1500.0f, 2.0f}, {3000.0f, 2.0f}, {750.0f, 3.0f}}) {
    SCOPED_TRACE(a.y);
    hud.SetFlightData(0, a.y, 0, 0.5f, 0.25f, 0.125f);
    hud.Process(t, true);
    EXPECT_FLOAT_EQ(offset("altitude"), t - a.animation_time);
  }
  EXPECT_FLOAT_EQ(offset("energy"), t - 1.5f);
  EXPECT_FLOAT_EQ(offset("shield"), t - 0.0f);
  EXPECT_FLOAT_EQ(offset("speed"), t - 2.0f);
  EXPECT_FLOAT_EQ(offset("boost"), t - 4.0f);
  EXPECT_FLOAT_EQ(offset("overheat"), t - 3.0f);
  null_object_c* compass = hud_c::FindLayer(hud.GetScene(), "compass");
  // The heading turns the layer itself, negated, while pitch and bank go to its pivot with their
  // sign kept.
  EXPECT_FLOAT_EQ(compass->GetRotation().heading, -0.5f);
  EXPECT_FLOAT_EQ(compass->GetPivotRotation().pitch, 0.25f);
  EXPECT_FLOAT_EQ(compass->GetPivotRotation().bank, 0.125f);
  // The light's direction (0, 0, 1) has angles 0: less the flight orientation.
  EXPECT_FLOAT_EQ(hud.GetLight()->GetRotation().heading, -0.5f);
  EXPECT_FLOAT_EQ(hud.GetLight()->GetRotation().bank, -0.125f);
}

TEST_F(hud_process_test_c, WeaponLayersAndSounds) {
  hud_c& hud = Load(
      "add_hud_layer layers.z3k\nadd_ammo_anim_layer ammo 0 1\nadd_charging_anim_layer charging 0 2\n"
      "add_weapon_layer weapon0 wcharge0 0 1\nadd_weapon_layer weapon1 wcharge1 0 4\n"
      "add_weapon_layer weapon2 wcharge2 0 1\nadd_weapon_sound 1 0.3 3 charge\n");
  auto drawn = [&](const char* _name) {
    return hud_c::FindLayer(hud.GetScene(), _name)->GetFlags(k_render_drawn) != 0;
  };
  auto offset = [&](const char* _name) { return hud_c::FindLayer(hud.GetScene(), _name)->GetTimeOffset(); };
  effect_spawner_c spawner;
  // The level keeps the address of a local object, so the last line of the test has to clear it
  // before the spawner goes out of scope.
  level_->effect_spawner = &spawner;

  // The test fills the record the definition left empty, rising thresholds.
  auto& record = hud.WeaponSounds()[1];
  for (float threshold : {0.3f, 0.6f, 0.9f}) {
    hud_weapon_sound_t entry;
    entry.threshold = threshold;
    std::stringstream line;
    line << "sound file=\"charge" << threshold << ".wav\" is_3d=0";
    // The stream writes 0.3f as 0.3, so the file is charge0.3.wav, the name counted further down.
    entry.sounds.Read(script_command_c(line.str().c_str()));
    record.entries.push_back(entry);
  }
  struct pick_t {
    float charge;
    int32_t entry;
  };
  // The highest threshold not above the charge wins, and -1 means none is reached. A charge a
  // rounding error below 0.3 still counts as reaching it.
  for (const pick_t& p : {pick_t{0.6f, 1}, {0.2f, -1}, {1.0f, 2}, {0.3f - 1e-7f, 0}, {0.0f, -1}})
    EXPECT_EQ(hud.FindWeaponSound(1, p.charge), p.entry) << p.charge;
  EXPECT_EQ(hud.FindWeaponSound(0, 1.0f), -1);

  // The arguments are time, ammo, charge and weapon index. Ammo runs backwards, so 0.25 stands at
  // 0.75. The charge of 0.5 is set on the hidden weapons' layers too, which is why wcharge0 is
  // checked as well.
  hud.SetWeaponState(5.0f, 0.25f, 0.5f, 1);
  EXPECT_TRUE(drawn("weapon1") && drawn("wcharge1"));
  EXPECT_FALSE(drawn("weapon0") || drawn("wcharge0") || drawn("weapon2") || drawn("wcharge2"));
  EXPECT_FLOAT_EQ(offset("ammo"), 5.0f - 0.75f);
  EXPECT_FLOAT_EQ(offset("charging"), 5.0f - 1.0f);
  EXPECT_FLOAT_EQ(offset("wcharge1"), 5.0f - 2.0f);
  EXPECT_FLOAT_EQ(offset("wcharge0"), 5.0f - 0.5f);
  EXPECT_EQ(Sounds()->Count("charge0.3.wav Play"), 1u);
  hud.SetWeaponState(5.5f, 0.25f, 0.55f, 1);  // the same entry again: not played again
  EXPECT_EQ(Sounds()->Count("charge0.3.wav Play"), 1u);
  hud.SetWeaponSoundLevel(1, 0.95f);
  EXPECT_EQ(record.current, 2);

  // An index equal to the count changes nothing.
  hud.SetWeaponState(9.0f, 1.0f, 1.0f, 3);
  // The offset is still the one from the call at 5.5, so neither the time 9 nor the full ammo was
  // taken over.
  EXPECT_FLOAT_EQ(offset("ammo"), 5.5f - 0.75f);
  EXPECT_TRUE(drawn("weapon1"));
  hud.ClearWeaponState(7.0f);
  EXPECT_FLOAT_EQ(offset("charging"), 7.0f);
  EXPECT_FALSE(drawn("weapon1") || drawn("wcharge1"));
  level_->effect_spawner = nullptr;
}

TEST_F(hud_process_test_c, ViewModelSwayAndShockFollowTheModel) {
  Action("left").value = 0.5f;
  Action("up").value = -0.75f;
  hud_c& hud = Load(k_sight);
  hud.SelectSight(0);
  Frame(10.0f, 0.05f);
  hud.SetViewModel("model.z3k", {0.1f, 0.2f, 0.3f}, {0.5f, -0.4f, 0.9f}, {3.0f, 5.0f}, {-1, 0, 0}, {1, 0.5f, 2},
                   {2.0f, 8.0f});
  hud.Shock(0.5f, 2.0f);
  hud.Shock(0.3f, 1.0f);  // weaker while the first runs: ignored
  const int steps = 20;
  std::string ours;
  // Seeded after the setup and just before the first step, with the same 7 the model receives, so
  // both draw the same random numbers for the shock.
  crt_srand(7);
  float now = 10.0f;
  for (int i = 0; i < steps; ++i) {
    Frame(now, 0.05f);
    hud.Process(now, true);
    camera_c* camera = hud.GetViewModel()->GetCamera(0);
    const euler_c& r = camera->GetRotation();
    const vector3_c& p = camera->GetPosition();
    // Nine significant digits carry a float through text without loss.
    ours += recording::Text("%.9g %.9g %.9g %.9g %.9g %.9g\n", r.heading, r.pitch, r.bank, p.x, p.y, p.z);
    now = now + 0.05f;
  }
  std::string model;
  // The position range is passed with the model camera's (1, 2, 3) already added: -1, 0, 0 becomes
  // 0, 2, 3 and 1, 0.5, 2 becomes 2, 2.5, 5. Any change to the calls above has to be repeated in
  // this list.
  ASSERT_EQ(test_support::RunPython(TAVREL_HUD_TEST_DIR "/hud_layout.py", {"sway", std::to_string(steps),
                                                                           "0.05", "10",
                                                                           "0.5",  "-0.75",
                                                                           "0.1",  "0.2",
                                                                           "0.3",  "0.5",
                                                                           "-0.4", "0.9",
                                                                           "3",    "5",
                                                                           "0",    "2",
                                                                           "3",    "2",
                                                                           "2.5",  "5",
                                                                           "2",    "8",
                                                                           "10",   "0.5",
                                                                           "2",    "7"},
                                    &model),
            0);
  std::istringstream a(ours), b(model);
  // Six numbers per step, three angles and then the position, in the order both sides print them.
  for (int i = 0; i < steps * 6; ++i) {
    float x = 0, y = 0;
    a >> x;
    b >> y;
    EXPECT_NEAR(x, y, 1e-5f) << "value " << i;
  }
  hud.SetViewModel(nullptr, {}, {}, {}, {}, {}, {});
  EXPECT_EQ(hud.GetViewModel(), nullptr);
}

TEST_F(hud_process_test_c, TheViewModelTakesACopyOfTheMainLight) {
  light_c* sun = main_scene_->AddLight(new light_c("sun"));
  sun->SetRotation(euler_c(1.0f, 0.5f, 0.0f));
  main_scene_->SetAmbientColor(vector3_c(0.2f, 0.3f, 0.4f));
  main_scene_->SetAmbientIntensity(0.7f);
  hud_c& hud = Load(k_sight);
  hud.SetViewModel("model.z3k", {}, {}, {}, {}, {}, {});
  scene_c* model = hud.GetViewModel();
  hud_test::Near(model->GetCamera(0)->GetPosition(), vector3_c(1, 2, 3));
  hud.SetFlightData(0, 0, 0, 0.25f, 0.5f, 0.0f);
  Frame(1.0f, 0.0f);
  hud.Process(1.0f, true);
  // A second pass must replace the copied light instead of adding another, and must start from the
  // main light again: 1 - 0.25 = 0.75, not 0.5.
  hud.Process(1.0f, true);
  ASSERT_EQ(model->GetLightCount(), 1u);
  EXPECT_EQ(model->GetLight(0)->GetName(), "sun");
  EXPECT_FLOAT_EQ(model->GetLight(0)->GetRotation().heading, 0.75f);
  EXPECT_FLOAT_EQ(model->GetLight(0)->GetRotation().pitch, 0.0f);
  hud_test::Near(model->GetAmbientColor(), vector3_c(0.2f, 0.3f, 0.4f));
  EXPECT_FLOAT_EQ(model->GetAmbientIntensity(), 0.7f);
  // Giving it back restores its camera.
  model->GetCamera(0)->SetPosition(vector3_c(9, 9, 9));
  // The scene is read after the HUD has let go of it, so the HUD must not delete it.
  hud.SetViewModel(nullptr, {}, {}, {}, {}, {}, {});
  hud_test::Near(model->GetCamera(0)->GetPosition(), vector3_c(1, 2, 3));
  // An empty name, as the aircraft's outside view gives, removes it too and loads nothing.
  hud.SetViewModel("model.z3k", {}, {}, {}, {}, {}, {});
  hud.SetViewModel("", {}, {}, {}, {}, {}, {});
  EXPECT_EQ(hud.GetViewModel(), nullptr);
}

TEST_F(hud_process_test_c, ShowFalseStopsBothRendersButNotProcessing) {
  hud_c& hud = Load(k_sight);
  hud.SetViewModel("model.z3k", {}, {}, {}, {}, {}, {});
  hud.Show(false);
  Renderer()->calls.clear();
  hud.Process(1.0f, true);
  hud.RenderViewModel();
  hud.Render(true);
  EXPECT_EQ(Renderer()->Count("RenderScene"), 0u);
  hud.Show(true);
  hud.RenderViewModel();
  hud.Render(true);
  // The count was 0 before Show(true), so these are one scene from each of the two calls.
  EXPECT_EQ(Renderer()->Count("RenderScene"), 2u);
}

}  // namespace

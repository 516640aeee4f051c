/*
 * Checks how a HUD is built from a text of keyword lines. Each test passes such a text to the
 * fixture's Load, which keeps the HUD in hud_, and then reads back the lists, scene objects and
 * flags the lines produced, plus the fixture's record of sound calls. Lines apply in order, so
 * what came before a failing line stays. Loading again while hud_ is set works on the same HUD, so
 * a test that needs a clean one resets hud_ first. The expected names and counts depend on the
 * fixture's model files as much as on the text.
 */
#include <functional>
#include <stdexcept>

#include "core/file_error.h"
#include "core/script_loader.h"
#include "hud_fixture.h"
#include "z3k/font.h"

namespace {

// Every keyword once, in mixed case, over the fixture's content.
const char* const k_full_definition =
    "ADD_HUD_LAYER layers.z3k\n"
    "Add_Hud_View name=radar file=view.z3k\n"
    "add_2DCAM_layer CAM2D\n"
    "add_energy_anim_layer energy 0 2\n"
    "add_SHIELD_anim_layer shield 1 3\n"
    "add_altitude_anim_layer altitude 0 1\n"
    "add_speed_anim_layer speed 0 1\n"
    "add_boost_anim_layer boost 0 1\n"
    "add_ammo_anim_layer ammo 0 1\n"
    "add_charging_anim_layer charging 0 1\n"
    "add_overheat_layer overheat 0 1\n"
    "add_compass_anim_layer compass\n"
    "add_weapon_layer weapon0 wcharge0 0 1\n"
    "add_weapon_sound 0 0.25 4 charge\n"
    "add_talking_head head.z3k 0.1 0.2 0.3 0.4\n"
    "add_sight sight.z3k\n"
    "add_frame arrow.z3k 2 0\n"
    "add_frame frame.z3k 2 1\n"
    "add_light \"1 1 1\" 0.8 1 0 \"0 0 -1\"\n"
    "show_frames\n"
    "add_font Arial 12 0 1\n"
    "add_panel \"0.1 0.8\"\n"
    "add_panel \"0.1 0.8\" \"0.6 0.9\"\n"
    "Center_Cursor\n"
    "hide_cursor\n"
    "always_locked\n"
    "avenger_control\n"
    "lock_on_target_frame lock.z3k locking.wav locked.wav\n"
    "no_such_keyword 1 2 3\n";

using hud_definition_test_c = hud_test_c;

// The text ends with a keyword that does not exist. An exception from Load would fail the test
// here, so this also shows that unknown keywords are skipped without an error.
TEST_F(hud_definition_test_c, EveryKeywordInAnyCaseIsApplied) {
  hud_c& hud = Load(k_full_definition);
  scene_c* scene = hud.GetScene();

  // The layer file gave the HUD scene its camera; the view stays out of the scene, hidden.
  ASSERT_EQ(scene->GetCameraCount(), 1u);
  EXPECT_EQ(scene->GetCamera(0)->GetName(), "hud camera");
  ASSERT_EQ(hud.GetViews().size(), 1u);
  // The definition says name=radar; finding it as RADAR shows that the map's keys ignore letter
  // case. A missing key would throw from at().
  null_object_c* view = hud.GetViews().at(string_c("RADAR"));
  EXPECT_EQ(view->GetFlags(k_render_drawn | k_render_ray_test), 0u);
  EXPECT_EQ(static_cast<scene_c*>(view)->GetCurrentCamera(), static_cast<scene_c*>(view)->GetCamera(0));

  ASSERT_NE(hud.GetSecondaryCameraLayer(), nullptr);
  EXPECT_EQ(hud.GetSecondaryCameraLayer()->GetName(), "cam2d");
  EXPECT_EQ(hud.GetSecondaryCameraLayer()->GetFlags(k_render_drawn), 0u);
  for (auto* list : {&hud.energy_layers, &hud.shield_layers, &hud.altitude_layers, &hud.speed_layers, &hud.boost_layers,
                     &hud.ammo_layers, &hud.charging_layers, &hud.overheat_layers, &hud.compass_layers})
    EXPECT_EQ(list->size(), 1u);
  // The two numbers after a layer's name are its range, in the order from, to: "shield 1 3" gives
  // 1 and 3. The compass line carries no range, and its upper end stays 0.
  EXPECT_EQ(hud.shield_layers[0].from, 1.0f);
  EXPECT_EQ(hud.shield_layers[0].to, 3.0f);
  EXPECT_EQ(hud.compass_layers[0].to, 0.0f);
  ASSERT_EQ(hud.GetWeaponLayers().size(), 1u);
  EXPECT_EQ(hud.GetWeaponLayers()[0]->GetFlags(k_render_drawn), 0u);
  EXPECT_EQ(hud.GetWeaponChargingLayers()[0].layer->GetName(), "WCharge0");
  ASSERT_EQ(hud.WeaponSounds().size(), 1u);
  EXPECT_TRUE(hud.WeaponSounds()[0].entries.empty());  // weapon sounds keep no entries
  EXPECT_EQ(hud.WeaponSounds()[0].current, -1);

  ASSERT_EQ(hud.GetTalkingHeads().size(), 1u);
  scene_c* head = hud.GetTalkingHeads()[0];
  EXPECT_EQ(head->GetFlags(k_render_depth_test), 0u);
  // The first of the four numbers after the file becomes the viewport's x and the last its height.
  EXPECT_FLOAT_EQ(head->GetViewportX(), 0.1f);
  EXPECT_FLOAT_EQ(head->GetViewportHeight(), 0.4f);

  // The sight under key 0 and the off-screen frame under 30 hang from the HUD camera; the on-screen one (31) is in
  // the main scene without its light and camera, its children without depth test and fog.
  const auto& frames = hud.GetFrames();
  // Sights and frames share one map, so add_sight and the two add_frame lines make three entries.
  // "arrow.z3k 2 0" lands under key 30 and "frame.z3k 2 1" under 31.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames.at(0).prototype->GetParent(), scene->GetCamera(0));
  EXPECT_EQ(frames.at(30).prototype->GetAggregate(), scene);
  EXPECT_EQ(frames.at(30).prototype->GetParent(), scene->GetCamera(0));
  auto* on_screen = static_cast<aggregate_c*>(frames.at(31).prototype);
  EXPECT_EQ(on_screen->GetAggregate(), main_scene_.get());
  EXPECT_EQ(on_screen->GetParent(), nullptr);
  // Neither count can be negative, so a sum of zero means both are zero.
  EXPECT_EQ(on_screen->GetLightCount() + on_screen->GetCameraCount(), 0u);
  EXPECT_EQ(on_screen->GetObject(0)->GetFlags(k_render_depth_test | k_render_fog), 0u);
  EXPECT_EQ(on_screen->GetFlags(k_render_drawn | k_render_depth_test | k_render_fog), 0u);

  // The light's line reads colour "1 1 1", intensity 0.8, diffuse 1, specular 0 and direction "0 0
  // -1".
  light_c* light = hud.GetLight();
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->GetName(), "hud light");
  EXPECT_EQ(light->GetType(), uint32_t(k_light_distant));
  EXPECT_NE(light->GetFlags(k_light_diffuse), 0u);
  EXPECT_EQ(light->GetFlags(k_light_specular), 0u);
  EXPECT_FLOAT_EQ(light->GetIntensity(), 0.8f);
  hud_test::Near(light->GetBaseColor(), vector3_c(1, 1, 1));
  // The direction is stored as a rotation, so it is tested by turning the forward axis +Z with it:
  // (0, 0, 1) has to come out as (0, 0, -1).
  hud_test::Near(vector3_c(0, 0, 1) * matrix3x3_c(light->GetRotation()), vector3_c(0, 0, -1));
  EXPECT_EQ(light->GetAggregate(), scene);

  ASSERT_EQ(hud.GetFonts().size(), 1u);
  // In "Arial 12 0 1" the 0 is bold and the 1 italic. Shadow and antialias are not on the line and
  // both come out as 2.
  EXPECT_EQ(hud.GetFonts()[0]->bold, 0);
  EXPECT_EQ(hud.GetFonts()[0]->italic, 1);
  EXPECT_EQ(hud.GetFonts()[0]->shadow, 2);
  EXPECT_EQ(hud.GetFonts()[0]->antialias, 2);
  ASSERT_EQ(hud.GetPanels().size(), 2u);
  // A panel given only a position gets the extent (1, 1); the second panel brings its own.
  EXPECT_EQ(hud.GetPanels()[0].extent, vector2_c(1, 1));
  EXPECT_EQ(hud.GetPanels()[1].position, vector2_c(0.1f, 0.8f));
  EXPECT_EQ(hud.GetPanels()[1].extent, vector2_c(0.6f, 0.9f));

  EXPECT_TRUE(hud.AreFramesShown());
  EXPECT_TRUE(hud.IsCentreCursor());
  EXPECT_FALSE(hud.IsCursorShown());
  EXPECT_TRUE(hud.IsAlwaysLocked());
  EXPECT_TRUE(hud.IsAvengerControl());

  // The lock-on frame at the origin of the HUD scene; the locking sound stopped and not looping, the locked one
  // stopped at +1 dB.
  ASSERT_NE(hud.GetLockOnFrame(), nullptr);
  EXPECT_EQ(hud.GetLockOnFrame()->GetAggregate(), scene);
  EXPECT_FALSE(hud.IsLocked());
  ASSERT_NE(hud.GetLockingSound(), nullptr);
  ASSERT_NE(hud.GetLockedSound(), nullptr);
  EXPECT_FALSE(hud.GetLockingSound()->IsPlaying());
  EXPECT_FALSE(hud.GetLockedSound()->IsPlaying());
  // A gain of +1 dB is the factor 10^(1/20), about 1.12202.
  EXPECT_EQ(Sounds()->Count("locked.wav SetGain 1.12202"), 1u);
  EXPECT_EQ(Sounds()->Count("locking.wav SetLooping 0"), 1u);
}

// The second text goes into the HUD that already holds the full definition. The energy list then
// holds only the new entry, and the shield list is empty although the second text never mentions
// shields. Speed keeps its old entry and gains one, which makes two.
TEST_F(hud_definition_test_c, ASecondDefinitionRestartsOnlyTheEnergyAndShieldLists) {
  hud_c& hud = Load(k_full_definition);
  Load("add_energy_anim_layer boost 0 1\nadd_speed_anim_layer speed 0 1\n");
  ASSERT_EQ(hud.energy_layers.size(), 1u);
  EXPECT_EQ(hud.energy_layers[0].layer->GetName(), "Boost");
  EXPECT_TRUE(hud.shield_layers.empty());
  EXPECT_EQ(hud.speed_layers.size(), 2u);
  for (auto* list : {&hud.compass_layers, &hud.altitude_layers, &hud.boost_layers, &hud.ammo_layers,
                     &hud.charging_layers, &hud.overheat_layers})
    EXPECT_EQ(list->size(), 1u);
  EXPECT_EQ(hud.GetFonts().size(), 1u);
  EXPECT_EQ(hud.GetPanels().size(), 2u);
  EXPECT_EQ(hud.GetFrames().size(), 3u);
}

// Each failing line stands between commands that work: the layer file and the font before it must
// have taken effect, and show_frames after it must not.
TEST_F(hud_definition_test_c, FailuresLeaveTheEarlierCommandsApplied) {
  struct case_t {
    const char* failing_line;
    std::function<void(const std::exception&)> check;
  };
  const case_t cases[] = {
      {"add_weapon_layer nothing wcharge0 0 1",
       [](const std::exception& _e) {
         EXPECT_STREQ(_e.what(), "Cannot find weapon layer with name nothing on a HUD scene");
       }},
      {"add_weapon_layer weapon0 nothing 0 1",
       [](const std::exception& _e) {
         EXPECT_STREQ(_e.what(), "Cannot find weapon charging layer [nothing] on a HUD scene.");
       }},
      {"add_weapon_sound 256 0.1 2 x",
       [](const std::exception& _e) { EXPECT_STREQ(_e.what(), "add_weapon_sound: bad weapon layer index 256"); }},
      {"add_weapon_sound -1 0.1 2 x",
       [](const std::exception& _e) { EXPECT_STREQ(_e.what(), "add_weapon_sound: bad weapon layer index -1"); }},
      {"add_sight missing.z3k",
       [](const std::exception& _e) { EXPECT_NE(dynamic_cast<const file_error_c*>(&_e), nullptr); }},
      {"add_energy_anim_layer energy 0",
       [](const std::exception& _e) {
         // The line gives the range's start but not its end. The type is checked as well as the
         // text, and ASSERT is allowed here because the lambda returns void.
         ASSERT_NE(dynamic_cast<const command_error_c*>(&_e), nullptr);
         EXPECT_STREQ(_e.what(), "Parameter not found!");
       }},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.failing_line);
    // Without a fresh HUD the fonts of earlier cases would add up, and the count of one below
    // would fail from the second case on.
    hud_.reset();
    // The check runs only inside the catch, so a line that stopped throwing would pass unnoticed
    // without this flag.
    bool thrown = false;
    try {
      Load(std::string("add_hud_layer layers.z3k\nadd_font Arial 12 0 0\n") + c.failing_line + "\nshow_frames\n");
    } catch (const std::exception& _error) {
      thrown = true;
      c.check(_error);
    }
    EXPECT_TRUE(thrown);
    // Load threw and returned nothing, so the HUD is reached through hud_, which is already set
    // when the definition fails.
    EXPECT_EQ(hud_->GetScene()->GetCameraCount(), 1u);
    EXPECT_EQ(hud_->GetFonts().size(), 1u);
    EXPECT_FALSE(hud_->AreFramesShown());
  }
  hud_.reset();
  EXPECT_THROW(Load("show_frames\n").LoadDefinition("no_such_file.txt"), file_error_c);
  // Frames being shown proves that the first text was loaded, so the exception came from the
  // missing file and left the earlier state alone.
  EXPECT_TRUE(hud_->AreFramesShown());
}

// A file that loads but holds no object, or an animation layer name that is not found, is passed
// over without an exception. This differs from add_weapon_layer, which throws for an unknown name.
TEST_F(hud_definition_test_c, FilesWithoutAnObjectRegisterNothing) {
  hud_c& hud = Load(
      "add_hud_view name=v file=empty.z3k\nadd_sight empty.z3k\nadd_frame empty.z3k 0 0\n"
      "lock_on_target_frame empty.z3k a.wav b.wav\nadd_2dcam_layer nothing\n"
      "add_energy_anim_layer nothing 0 1\n");
  EXPECT_TRUE(hud.GetViews().empty());
  EXPECT_TRUE(hud.GetFrames().empty());
  EXPECT_EQ(hud.GetLockOnFrame(), nullptr);
  EXPECT_EQ(hud.GetSecondaryCameraLayer(), nullptr);
  EXPECT_TRUE(hud.energy_layers.empty());
}

// The names v and V are the same key, so the second add_hud_view replaces the first and one view
// remains.
TEST_F(hud_definition_test_c, LayersAreFoundByNameDepthFirstAndReplacedViewsAreDeleted) {
  hud_c& hud =
      Load("add_hud_layer layers.z3k\nadd_hud_view name=v file=view.z3k\nadd_hud_view name=V file=plain.z3k\n");
  EXPECT_EQ(hud_c::FindLayer(hud.GetScene(), "DEEP")->GetName(), "deep");
  EXPECT_EQ(hud_c::FindLayer(hud.GetScene(), "nothing"), nullptr);
  ASSERT_EQ(hud.GetViews().size(), 1u);
  EXPECT_EQ(hud.GetViews().begin()->second->GetName(), "plain");  // the scene it replaced is gone (no leak)
  // A second layer file keeps the first camera.
  hud.AddLayer("view.z3k");
  EXPECT_EQ(hud.GetScene()->GetCameraCount(), 1u);
}

TEST_F(hud_definition_test_c, ASightOnlyDefinitionShowsTheSightAndPlacesNoMarker) {
  hud_c& hud = Load("show_frames\nadd_hud_layer layers.z3k\nadd_sight sight.z3k\n");
  // Selecting key 0 is what makes the sight's prototype drawn.
  hud.SelectSight(0);
  EXPECT_NE(hud.GetFrames().at(0).prototype->GetFlags(k_render_drawn), 0u);
  hud_probe_c* target = Add("aipl", vector3_c(0, 0, 100), -1);
  hud.UpdateTargets({target}, 0.0f);
  // The target lies straight ahead, but only key 0 is registered, so there is no marker frame to
  // place and the sight itself must not be copied for it.
  EXPECT_EQ(hud.GetFrames().at(0).instances.size(), 0u);
  EXPECT_EQ(hud.GetScene()->GetObjectCount(), 2u);  // the layer scene and the sight
}

}  // namespace

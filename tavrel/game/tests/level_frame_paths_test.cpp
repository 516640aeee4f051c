/*
 * Checks the branches of a level's frame that depend on its cameras, cut scenes, debug arrows, HUD
 * and menus. The fixture puts in its own makers of devices and then builds the application and the
 * level anew, so that a recording renderer and a logging sound system take part in each frame.
 * Tests set the level's fields, run frames and read what the devices noted. Some enter the level
 * directly, others through the application, which can then switch from it to the logged menu
 * state.
 */
#include <algorithm>

#include "game_fixture.h"
#include "hud/cut_scene.h"
#include "hud/game_camera_controller.h"
#include "hud/hud.h"
#include "menu/any_menu.h"
#include "menu/menu_manager.h"
#include "shell/game_systems.h"
#include "win32/registry_api.h"
#include "z3k/camera.h"
#include "z3k/scene.h"

namespace game_test {
namespace {

// Logs the listener's velocity besides what the application's tests log.
class listener_sound_system_c : public music_sound_system_c {
 public:
  // Goes into the same list as the other sound calls, so TakeSoundCalls returns it with the
  // listener's positions.
  bool SetListenerVelocity(const vector3_c& _velocity) override {
    calls.push_back("SetListenerVelocity " + recording::Vec(_velocity));
    return true;
  }
};

// Notes, for one scene, the objects it holds when drawn.
class scene_watching_renderer_c : public recording_renderer_c {
 public:
  void RenderScene(scene_c* _scene, const std::vector<light_c*>& _lights, const std::vector<null_object_c*> _lists[4],
                   const std::vector<null_object_c*>& _visible) override {
    // Name, position and rotation are copied while the scene is being drawn, because the debug
    // scene is empty again once the frame is over.
    if (_scene == watched)
      for (null_object_c* object : _scene->GetObjects())
        seen.push_back({object->GetName().GetData(), object->GetPosition(), object->GetRotation()});
    recording_renderer_c::RenderScene(_scene, _lights, _lists, _visible);
  }
  // Set by a test once the level has been entered and its debug scene exists.
  const scene_c* watched = nullptr;
  struct object_t {
    std::string name;
    vector3_c position;
    euler_c rotation;
  };
  // Grows with each drawing of the watched scene until a test clears it.
  std::vector<object_t> seen;
};

// A robot that marks a node for the debug arrows each time it is processed.
class marking_probe_c : public probe_c {
 public:
  float Process(float) override {
    // Marks the node anew each time, since the list of debug items is emptied with the frame.
    if (g_current_level && node) g_current_level->debug_items.push_back(node);
    return 0.0f;
  }
  // A plain pointer to a node of the main scene; while it is null, nothing is marked.
  null_object_c* node = nullptr;
};

const class_registry_t& MarkingProbes() {
  // Built at the first call and kept until the program ends, so it outlives the object managers
  // made from it.
  static const class_registry_t registry = [] {
    class_registry_t r;
    r.RegisterClass(MakeClassId("robo"), {CreateGameObject<marking_probe_c>, 2});
    for (const char* name : {"aipl", "usrp"}) r.RegisterClass(MakeClassId(name), {CreateGameObject<probe_c>, 2});
    return r;
  }();
  return registry;
}

class LevelFramePaths : public level_frame_test_c {
 protected:
  void SetUp() override {
    level_frame_test_c::SetUp();
    Remake(true);
  }
  // The application and the level again, over a sound system that logs the listener's velocity too, or none.
  void Remake(bool _sound) {
    // The old menu, level and application go before the new makers are set, and log_ is emptied so
    // that the new objects start with a blank record.
    menu_.reset();
    level_.reset();
    application_.reset();
    log_.clear();
    g_made.with_sound = _sound;
    // Has to come before MakeApplication, so that devices made from here on are the recording
    // ones. The lambdas capture nothing and pass what they make to the tests through g_made.
    game_systems_seam::SetMakers(
        [](HWND, const d3d_render_config_c&, const d3d_display_config_c&) -> renderer_c* {
          // The count lets a test see that the devices were made again.
          ++g_made.renderers;
          return g_made.renderer = new scene_watching_renderer_c;
        },
        [](HWND, const game_settings_c&) -> sound_system_c* {
          // A null result gives the level no sound system at all.
          if (!g_made.with_sound) return g_made.sound = nullptr;
          ++g_made.sounds;
          return g_made.sound = new listener_sound_system_c;
        });
    application_ = MakeApplication();
    level_ = std::make_unique<state_game_impl_c>();
    menu_ = std::make_unique<logged_state_c>(k_menu, &log_);
    // The level holds its object manager by a raw pointer, so the old one is deleted by hand. This
    // is done before the level is entered, while it has no objects that the old manager made.
    delete level_->object_manager;
    level_->object_manager = new gom_c(MarkingProbes());
  }
  // The level as the application's state, so that leaving it for the menu takes it down.
  void EnterThroughApplication(const char* _mission = "") {
    application_->SwitchState(MakeClassId("level"), _mission);
    application_->time = 10.0f;
  }
  // A robot marking a node of the main scene at (1, 2, 3), turned by (0.5, 0.25, 0), for the debug arrows.
  void MarkedNode() {
    auto* robot = dynamic_cast<marking_probe_c*>(Add("robo"));
    // A failed assertion returns from this helper only, and the test calling it goes on.
    ASSERT_NE(robot, nullptr);
    auto* node = new null_object_c("marked");
    node->SetPosition(vector3_c(1.0f, 2.0f, 3.0f));
    node->SetRotation(euler_c(0.5f, 0.25f, 0.0f));
    level_->main_scene->AddObject(node);
    robot->node = node;
  }
  void Enter(const char* _mission = "") {
    // Hides the base's Enter to add the area. EnterThroughApplication doesn't do this, so a test
    // that goes that way and needs an area gets it from its mission.
    level_frame_test_c::Enter(_mission);
    Area();
  }
  // Frames of _seconds with _key held.
  void Hold(int32_t _key, int _frames, float _seconds = 0.1f) {
    for (int i = 0; i < _frames; ++i) {
      // Set before each frame, so the key counts as held whatever a frame does to the key state.
      application_->input.key_down[_key] = true;
      Frame(_seconds);
    }
  }
  void Save(const std::string& _path, const null_object_c& _object) {
    ofs_file_c file((dir_ + "/" + _path).c_str());
    _object.Save(file);
  }
  // A cut scene whose animation lasts _seconds.
  void CutSceneFile(float _seconds) {
    // Two files are needed: the scene, whose time range gives the length, and the text file naming
    // it, which is what PlayCutScene is given.
    scene_c cut("cut", nullptr);
    cut.SetTimeRange(0.0f, 0.0f, _seconds, false);
    Save("cut.z3k", cut);
    test_support::WriteText(dir_ + "/cut.txt", "scene cut.z3k\n");
  }
  // The player and a target for the secondary view.
  void SecondaryTarget() {
    probe_c* player = Add("usrp");
    // One probe serves as both the player's aircraft and the player's object.
    level_->player_aircraft = level_->player_object = player;
    level_->SetSecondaryCameraTarget(Add("aipl", vector3_c(0.0f, 0.0f, 50.0f)), true);
  }
  bool InMainScene(const null_object_c* _object) const {
    const auto& objects = level_->main_scene->GetObjects();
    // Compares addresses and never looks into _object, so it can also be asked about a scene that
    // has since been deleted.
    return std::find(objects.begin(), objects.end(), _object) != objects.end();
  }
};

TEST_F(LevelFramePaths, TheListenerFollowsTheGameCameraWithTheDopplerVelocity) {
  Enter();
  // A factor other than 1 tells the scaled velocity from the camera's own.
  level_->camera_doppler_factor = 0.5f;
  probe_c* target = Add("aipl");
  level_->SetCameraTarget(target);
  Warm();
  for (bool free_camera : {false, true}) {
    SCOPED_TRACE(free_camera);
    level_->free_camera_on = free_camera;
    // Away from the game camera; nothing moves it without keys.
    level_->free_camera->SetPosition(vector3_c(5.0f, 6.0f, 7.0f));
    for (int i = 1; i <= 3; ++i) {
      // The target moves in both rounds, 20 units in 0.1 s, so the game camera has a velocity even
      // while the free camera is on. The zero velocity expected then comes from the free camera
      // and not from a camera at rest.
      target->SetPosition(vector3_c(0.0f, 0.0f, 20.0f * float(i)));
      // Emptied before each frame, so only the calls of the last one are left to check.
      TakeSoundCalls();
      Frame(0.1f);
    }
    const std::vector<std::string> calls = TakeSoundCalls();
    // Without this, a camera at rest would meet the velocity check with zero.
    EXPECT_GT(level_->camera_controller->velocity.Length(), 1.0f);
    const vector3_c position = free_camera ? vector3_c(5.0f, 6.0f, 7.0f) : level_->GetCamera()->GetPosition();
    const vector3_c velocity = free_camera ? vector3_c() : level_->camera_controller->velocity * 0.5f;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetListenerPosition " + recording::Vec(position)), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetListenerVelocity " + recording::Vec(velocity)), calls.end());
  }
}

TEST_F(LevelFramePaths, TheOrbitDistanceStaysWithinOneAndAHundred) {
  Enter();
  probe_c* target = Add("aipl", vector3_c(10.0f, 0.0f, 0.0f));
  Warm();
  level_->free_camera_on = true;
  level_->free_camera_orbit_target = target;
  struct case_t {
    int32_t key;
    // Each limit is reached from the other side: 40 frames of 0.1 s are enough to cross from 100
    // back to 1.
    float distance;
  } const cases[] = {{VK_UP, 1.0f}, {VK_DOWN, 100.0f}, {VK_UP, 1.0f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.distance);
    Hold(c.key, 40);
    EXPECT_FLOAT_EQ(level_->orbit_distance, c.distance);
    // The speed must be zero at the limit even while the key is held, or the distance would be
    // pushed on.
    EXPECT_FLOAT_EQ(level_->orbit_distance_speed, 0.0f);
    // The target stands away from the origin, so this shows that the distance is measured from the
    // target.
    const vector3_c offset = level_->free_camera->GetPosition() - target->GetPosition();
    EXPECT_NEAR(offset.Length(), c.distance, 1e-3f);
  }
  // A frame without keys must not let the distance drift from the limit.
  Frame(0.1f);
  EXPECT_FLOAT_EQ(level_->orbit_distance_speed, 0.0f);
  EXPECT_FLOAT_EQ(level_->orbit_distance, 1.0f);
}

TEST_F(LevelFramePaths, ACutSceneHoldsTheSimulationUntilItsEndAndIsThenDeleted) {
  CutSceneFile(1.0f);
  Enter();
  Warm();
  level_->PlayCutScene("cut.txt");
  ASSERT_NE(level_->cut_scene, nullptr);
  const null_object_c* scene = level_->cut_scene->GetScene();
  EXPECT_TRUE(InMainScene(scene));
  const int64_t steps = level_->SimulatedSteps();
  int frames = 0;
  // The bound ends the loop should the cut scene never finish.
  while (level_->cut_scene && frames < 20) {
    Frame(0.1f);
    ++frames;
  }
  EXPECT_EQ(level_->cut_scene, nullptr);
  // One second in frames of 0.1 s is ten frames, or eleven when the rounded sum falls just short
  // of the end.
  EXPECT_GE(frames, 10);
  EXPECT_LE(frames, 11);
  EXPECT_FALSE(InMainScene(scene));
  EXPECT_EQ(level_->SimulatedSteps(), steps);
  Frame(0.05f);
  // The simulation goes on at its usual rate: 0.05 s at 60 steps a second is 3 steps.
  EXPECT_EQ(level_->SimulatedSteps(), steps + 3);
}

TEST_F(LevelFramePaths, DebugArrowsMarkTheItemsOnlyWhenAsked) {
  Save("strzalki.z3k", null_object_c("arrow"));
  Enter();
  MarkedNode();
  Warm();
  // The cast holds because the maker set in Remake makes every renderer of this class.
  auto& renderer = static_cast<scene_watching_renderer_c&>(Renderer());
  renderer.watched = level_->debug_scene;
  // The last round shows that the arrows go away again once they have been shown.
  for (bool shown : {false, true, false}) {
    SCOPED_TRACE(shown);
    Settings().show_planes_info = shown;
    renderer.seen.clear();
    Renderer().calls.clear();
    Frame(0.05f);
    if (shown) {
      ASSERT_EQ(renderer.seen.size(), 1u);
      EXPECT_EQ(renderer.seen[0].name, "arrow");
      EXPECT_EQ(recording::Vec(renderer.seen[0].position), "(1,2,3)");
      EXPECT_NEAR(renderer.seen[0].rotation.heading, 0.5f, 1e-4f);
      EXPECT_NEAR(renderer.seen[0].rotation.pitch, 0.25f, 1e-4f);
      EXPECT_NEAR(renderer.seen[0].rotation.bank, 0.0f, 1e-4f);
    } else {
      EXPECT_TRUE(renderer.seen.empty());
      // A drawing of the empty debug scene would leave nothing in seen, so the renderer's calls
      // are searched for it as well.
      EXPECT_EQ(std::count(Renderer().calls.begin(), Renderer().calls.end(),
                           recording::Text("RenderScene %p lights:0 lists:0,0,0,0 visible:0",
                                           static_cast<void*>(level_->debug_scene))),
                0);
    }
    // The clones go with the frame.
    EXPECT_EQ(level_->debug_scene->GetObjectCount(), 0u);
    EXPECT_TRUE(level_->debug_items.empty());
  }
}

TEST_F(LevelFramePaths, AFrameThatLeavesTheLevelEndsThere) {
  Save("strzalki.z3k", null_object_c("arrow"));
  Mission("GameArea({-1000, -1000, -1000}, {1000, 1000, 1000})\n");
  EnterThroughApplication("mission.lua");
  MarkedNode();
  Settings().show_planes_info = true;
  Warm();
  // With no delay, the very next frame switches to the menu and takes the level down halfway
  // through. An item is marked and the arrows are on, so a frame that went on would reach for a
  // debug scene that is gone.
  level_->SetMissionResult(0, 0.0f);
  Frame(0.05f);
  // The arrows went with the debug scene.
  EXPECT_EQ(level_->main_scene, nullptr);
  EXPECT_EQ(level_->debug_scene, nullptr);
  EXPECT_EQ(log_, (std::vector<std::string>{"Enter (null)"}));
  Settings().show_planes_info = false;
  // Takes the application out of the menu state before the fixture destroys menu_.
  application_->SwitchState(0, nullptr);
}

TEST_F(LevelFramePaths, TheHudsFrameOfTheSecondaryViewShowsOnlyWithTheView) {
  {
    scene_c layers("layers", nullptr);
    layers.AddCamera(new camera_c("hud camera"));
    layers.AddObject(new null_object_c("cam2d"));
    Save("layers.z3k", layers);
  }
  // The first line loads the layers; the second names the object in them that becomes the frame of
  // the secondary view.
  test_support::WriteText(dir_ + "/hud.txt", "add_hud_layer layers.z3k\nadd_2dcam_layer cam2d\n");
  // Long enough to be still running in the frame that is checked.
  CutSceneFile(5.0f);
  struct case_t {
    const char* name;
    int32_t detail;
    // The first case meets every condition and each other case breaks just one, so a failure
    // points to the condition.
    bool curtains, cut_scene, target, shown;
  } const cases[] = {
      {"the view", 1, false, false, true, true},    {"no detail", 0, false, false, true, false},
      {"curtains", 1, true, false, true, false},    {"a cut scene", 1, false, true, true, false},
      {"no target", 1, false, false, false, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    Settings().detail_quality = c.detail;
    Enter();
    level_->LoadHud("hud.txt");
    null_object_c* frame = level_->hud->GetSecondaryCameraLayer();
    ASSERT_NE(frame, nullptr);
    if (c.target) {
      SecondaryTarget();
    } else {
      // The player is still there, so the target is all that is missing.
      level_->player_aircraft = level_->player_object = Add("usrp");
    }
    Warm();
    if (c.cut_scene) level_->PlayCutScene("cut.txt");
    level_->curtains_on = c.curtains;
    Frame(0.1f);
    EXPECT_EQ(frame->GetFlags(k_render_drawn) != 0, c.shown);
    level_->Leave();
  }
}

// The in-game menus' pages: the main page and every control of the options page.
class LevelMenuPaths : public LevelFramePaths {
 protected:
  void SetUp() override {
    LevelFramePaths::SetUp();
    // Click goes by a control's place on its page, counted from 0, so Back on the options page is
    // 9. Adding or moving controls here changes the numbers that the tests use.
    WriteMenuSet({{"Ingame_Main", {{"ButtonControl", "BackToGame"}, {"ButtonControl", "BackToMenu"}}},
                  {"Ingame_Options",
                   {{"CheckBoxControl", "WeapCam"},
                    {"CheckBoxControl", "Glow"},
                    {"CheckBoxControl", "Blur"},
                    {"CheckBoxControl", "InvXAxis"},
                    {"CheckBoxControl", "InvYAxis"},
                    {"SliderHorizontalControl", "Gamma"},
                    {"SliderHorizontalControl", "MusVol"},
                    {"SliderHorizontalControl", "SouVol"},
                    {"SliderHorizontalControl", "MouSen"},
                    {"ButtonControl", "Back"}}},
                  {"Dialog", {}}});
    EnterThroughApplication();
    Warm();
  }
  void TearDown() override {
    // The level is the application's current state, so it is left before the base class takes both
    // apart.
    application_->SwitchState(0, nullptr);
    LevelFramePaths::TearDown();
  }
};

TEST_F(LevelMenuPaths, BackToMenuPlaysTheQueuedFilm) {
  // The file exists, though empty, so the message expected below is about the display and not
  // about a missing film.
  test_support::WriteText(dir_ + "/movies/end.mpg", "");
  application_->film_queue.push_back(string_c("movies\\end.mpg"));
  const int renderers = g_made.renderers;
  level_->ShowIngameMenu(true);
  testing::internal::CaptureStderr();
  // Button 1 of the main page is BackToMenu, which tries to play the queued film, whereas ToMenu
  // on the exit page drops it.
  Click(1, 0.0f);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("film: \"movies\\end.mpg\" cannot be rendered: there is no display"), std::string::npos) << log;
  EXPECT_TRUE(application_->film_queue.empty());
  // The devices were given up for the film and made again.
  EXPECT_EQ(g_made.renderers, renderers + 1);
  EXPECT_EQ(level_->main_scene, nullptr);
  EXPECT_EQ(log_, (std::vector<std::string>{"Enter (null)"}));
}

TEST_F(LevelMenuPaths, TheOptionsPageWritesTheStoreOnlyWhenSomethingChanged) {
  // Values set beforehand show that the page takes over the current settings and hands back
  // unchanged whatever nobody touched.
  Settings().glow = true;
  Settings().gamma = 0.75f;
  for (bool change : {false, true}) {
    SCOPED_TRACE(change);
    const int replaces = win32_registry_seam::StoreReplaces();
    level_->ShowIngameMenu(true);
    level_->ingame_menus->ShowPage("Ingame_Options", 0.0f);
    for (int i = 0; i < 5; ++i) Frame(0.05f);
    if (change) level_->ingame_menus->GetMenu("Ingame_Options")->ControlSetState("Blur", true);
    // Back returns to the main page, number 0, and is the point at which a change reaches the
    // store.
    Click(9, 0.0f);
    EXPECT_EQ(level_->ingame_page, 0);
    // Opening the page and going back must not write; one changed box makes exactly one write.
    EXPECT_EQ(win32_registry_seam::StoreReplaces() - replaces, change ? 1 : 0);
    EXPECT_EQ(Settings().blur, change);
    EXPECT_TRUE(Settings().glow);
    EXPECT_TRUE(Settings().secondary_camera);
    EXPECT_FLOAT_EQ(Settings().gamma, 0.75f);
    EXPECT_FLOAT_EQ(Settings().music_volume, 1.0f);
    EXPECT_FLOAT_EQ(Settings().mouse_sensitivity, 0.5f);
    level_->ShowIngameMenu(false);
  }
}

TEST_F(LevelMenuPaths, WithoutASoundSystemTheMenusOpenAndClose) {
  // SetUp entered the level through the application, so it is left before Remake destroys it.
  application_->SwitchState(0, nullptr);
  Remake(false);
  EnterThroughApplication();
  Warm();
  // Makes sure that the null from the maker reached the level, or the rest would prove nothing.
  ASSERT_EQ(level_->systems->GetSoundSystem(), nullptr);
  for (bool open : {true, false}) {
    level_->ShowIngameMenu(open);
    Frame(0.05f);
    EXPECT_EQ(level_->menus_open, open);
    EXPECT_EQ(level_->paused, open);
  }
}

}  // namespace
}  // namespace game_test

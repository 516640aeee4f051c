// The menu state over the recording devices: entering and leaving, input forwarding, the quit delay, the first
// page and the briefings.
#include "shell/state_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "menu_state_fixture.h"

namespace {

using MenuState = menu_state_test_c;

// A page that logs the input the manager forwards to it.
class input_log_page_c : public any_menu_c {
 public:
  // The log belongs to the test and must outlive the page, which writes through the pointer on
  // every forwarded event.
  explicit input_log_page_c(std::vector<std::string>* _log) : any_menu_c("log", nullptr, nullptr), log_(_log) {}
  void MouseMove(float _x, float _y, int, int) override { log_->push_back(recording::Text("MouseMove %g %g", _x, _y)); }
  void MouseDown() override { log_->push_back("MouseDown"); }
  void MouseUp() override { log_->push_back("MouseUp"); }
  void MouseClick() override { log_->push_back("MouseClick"); }
  void KeyDown(int _key) override { log_->push_back("KeyDown " + std::to_string(_key)); }
  void KeyChar(int _key) override { log_->push_back("KeyChar " + std::to_string(_key)); }
  void KeyUp(int _key) override { log_->push_back("KeyUp " + std::to_string(_key)); }

 private:
  std::vector<std::string>* log_;
};

// Global because the observer lambda captures nothing. The test clears it before use.
std::vector<float> g_loading_times;

TEST_F(MenuState, EnterLoadsTheSetStepByStepAndLeaveDropsItOnce) {
  g_loading_times.clear();
  state_menu_seam::SetLoadingObserver([](float _time) { g_loading_times.push_back(_time); });
  Enter();
  // Removes the observer, so that loads in later tests do not write into the list.
  state_menu_seam::SetLoadingObserver(nullptr);
  ASSERT_NE(menu_->menu_manager, nullptr);
  ASSERT_NE(menu_->voice_player, nullptr);
  EXPECT_EQ(menu_->page_code, 0);
  EXPECT_EQ(application_->GetCursorIndex(), 3);
  EXPECT_NE(Page("Dialog_New_Player"), nullptr);
  // One loading frame per step, the animation running to the scene's end with the set.
  ASSERT_GT(g_loading_times.size(), 10u);
  // Strictly rising times mean that no loading frame repeats the one before it.
  for (size_t i = 1; i < g_loading_times.size(); ++i) EXPECT_LT(g_loading_times[i - 1], g_loading_times[i]) << i;
  EXPECT_FLOAT_EQ(g_loading_times.back(), 4.0f);
  EXPECT_EQ(g_made.renderer->Count("Swap"), g_loading_times.size() + 1);  // and the switch's black frame
  EXPECT_EQ(std::count(g_made.sound->calls.begin(), g_made.sound->calls.end(),
                       "CreateOggStream data\\msx\\menu.ogg 1 0x10000"),
            1);

  application_->SwitchState(k_level, "x");
  EXPECT_EQ(menu_->menu_manager, nullptr);
  EXPECT_EQ(menu_->voice_player, nullptr);
  EXPECT_EQ(application_->GetMusic(), nullptr);
  // Starts other music after leaving, so that the second Leave has something it could wrongly
  // stop.
  application_->PlayMusic("other.ogg", 0.0f, 0.0f);
  menu_->Leave();
  EXPECT_NE(application_->GetMusic(), nullptr) << "a second Leave stopped the music again";
  Frame(1.0f);  // draws nothing without menus
}

TEST_F(MenuState, AMissingLoadingSceneRaisesTheFileError) {
  // Spoils all three numbered scenes, so the load fails whichever of them is used. Contents that
  // are no scene are reported with the same cause as a file that does not exist.
  for (int i = 1; i <= 3; ++i) files_->Add("Data/menu/gfx/loading" + std::to_string(i) + ".z3k", "not a scene");
  try {
    Enter();
    FAIL() << "no error";
  } catch (const file_error_c& _error) {
    EXPECT_EQ(_error.GetCause(), file_error_c::does_not_exist);
    EXPECT_NE(std::string(_error.GetPath().GetData()).find("loading"), std::string::npos);
  }
}

// A release counts as a click while it lies less than 0.04 from the press on each axis. The axes
// are judged separately: 0.039 on both is about 0.055 along the diagonal and still clicks, while
// 0.04 on one axis alone does not.
TEST_F(MenuState, ReleasesCloseToThePressClickAndKeysGoOnInOrder) {
  Enter();
  std::vector<std::string> log;
  menu_->menu_manager->pages.push_back(std::make_unique<input_log_page_c>(&log));
  Frame(1.0f);
  const float px = 0.5f, py = 0.25f;
  struct case_t {
    float x, y;
    bool click;
  } cases[] = {{px + 0.039f, py + 0.039f, true}, {px - 0.039f, py - 0.039f, true}, {px + 0.04f, py, false},
               {px - 0.04f, py, false},          {px, py + 0.04f, false},          {px, py - 0.04f, false}};
  float t = 1.0f;
  for (const case_t& c : cases) {
    app_input_t& input = application_->input;
    input.mouse_event = input.button_changed = input.left_changed = input.left_down = true;
    input.mouse_x = px, input.mouse_y = py;
    Frame(t += 0.1f);
    // Drops what the press logged, leaving only the release to compare.
    log.clear();
    input.mouse_event = input.mouse_moved = input.button_changed = input.left_changed = true;
    // A changed button that is not down is a release.
    input.left_down = false;
    input.mouse_x = c.x, input.mouse_y = c.y;
    Frame(t += 0.1f);
    // The page learns the new position before the release, and the click comes last.
    std::vector<std::string> expected = {recording::Text("MouseMove %g %g", c.x, c.y), "MouseUp"};
    if (c.click) expected.push_back("MouseClick");
    EXPECT_EQ(log, expected) << c.x << " " << c.y;
  }

  // Two Escapes: the flag once, both keys forwarded in order, then the release.
  log.clear();
  app_input_t& input = application_->input;
  input.keys[0] = {27, 1, 0};
  input.keys[1] = {27, 1, 1};
  input.keys[2] = {65, 1, 0};
  input.key_count = 3;
  input.releases[0] = 65;
  input.release_count = 1;
  Frame(t += 0.1f);
  EXPECT_TRUE(menu_->escape_pressed);
  EXPECT_EQ(log, (std::vector<std::string>{"KeyDown 27", "KeyChar 27", "KeyDown 27", "KeyChar 27", "KeyDown 65",
                                           "KeyChar 65", "KeyUp 65"}));
  // The page points at the local log, while the menu lives on in the fixture, so the page has to
  // go before the test returns.
  menu_->menu_manager->pages.pop_back();
}

TEST_F(MenuState, ConfirmedExitQuitsOnTheFirstFrameAfterTheDelay) {
  Enter();
  Frame(9.0f);
  ASSERT_EQ(menu_->page_code, 1);
  Press("main", "Exit");
  // A press on a control takes effect in the next frame, which is why each one is followed by a
  // Frame before the page is checked.
  Frame(9.5f);
  ASSERT_EQ(menu_->page_code, 10);
  Press("Dialog_Yes_no", "Yes");
  Frame(10.0f);
  // Holds the time of the confirmation, from which the delay is measured.
  EXPECT_EQ(menu_->quit_time, 10.0f);
  // 0.55 after the confirmation the game still runs with its menus loaded; 0.56 after it, the next
  // frame quits.
  Frame(10.55f);
  EXPECT_NE(application_->GetRunState(), application_c::quitting);
  EXPECT_NE(menu_->menu_manager, nullptr);
  Frame(10.56f);
  EXPECT_EQ(application_->GetRunState(), application_c::quitting);
  EXPECT_EQ(menu_->menu_manager, nullptr);
  // Back to zero, so no quit stays pending in the state.
  EXPECT_EQ(menu_->quit_time, 0.0f);
  // Quitting also writes the settings, seen here by their version value in the registry.
  uint32_t version = 0;
  EXPECT_TRUE(Stored("version", &version));
  EXPECT_EQ(version, 4u);
}

TEST_F(MenuState, TheReturnRequestOpensTheCareerPageOnce) {
  struct case_t {
    const char* request;
    const char* page;
    int code;
  } cases[] = {{"career", "Career", 5}, {"", "main", 1}};
  for (const case_t& c : cases) {
    // Has to be set before Enter, as the first frame after it chooses the page.
    menu_->return_request = c.request;
    Enter();
    Frame(1.0f);
    EXPECT_EQ(menu_->page_code, c.code) << c.request;
    EXPECT_TRUE(Page(c.page)->IsVisible()) << c.request;
    // The request is used up by opening the page, so a later entry would start on the main page.
    EXPECT_TRUE(menu_->return_request.IsEmpty());
    application_->SwitchState(k_level, "x");
  }
}

TEST_F(MenuState, ASecondBriefingFadesTheFirstOutBeforeItStarts) {
  // Missions count from 0, so a last mission of 2 puts three rows in the list.
  application_->profiles.records[0].last_mission = 2;
  Enter();
  Frame(1.0f);
  Press("main", "Career");
  Frame(2.0f);  // describes mission 1: its voice after the fade time
  ASSERT_EQ(menu_->page_code, 5);
  // This is the time of the request, not of the sound: the stream is created only once the fade
  // time of one second has passed, here in the frame at 3.1.
  EXPECT_EQ(menu_->voice_player->voice_start_time, 2.0f);
  EXPECT_EQ(Rows("Career", "miss_list").size(), 3u);
  // Empties the recorded calls, so the next check sees just the frame that starts the voice.
  TakeSoundCalls();
  Frame(3.1f);
  EXPECT_EQ(TakeSoundCalls(),
            (std::vector<std::string>{"CreateOggStream data/voices/v01.ogg 1 0x10000",
                                      "data/voices/v01.ogg SetLooping 0", "data/voices/v01.ogg SetGain 0.5",
                                      "data/voices/v01.ogg Play", "data/voices/v01.ogg IsPlaying"}));

  auto* list = dynamic_cast<list_box_control_c*>(Page("Career")->FindControl("miss_list"));
  menu_ret_c row;
  row.index = 1;
  list->SetState(&row);
  Frame(3.9f);  // the list reports the row from here
  Frame(4.0f);
  Frame(4.05f);  // the row is described once
  // Zero-based like the list rows: mission 1 is the second one and speaks v02.ogg.
  EXPECT_EQ(menu_->described_mission, 1);
  // Still 4.0 after the frame at 4.05. Describing the row again in each frame would restart the
  // fade over and over, and the voice would never begin.
  EXPECT_EQ(menu_->voice_player->voice_start_time, 4.0f);
  TakeSoundCalls();
  // The gain falls in a line from 0.5 over one second: 0.375, 0.25 and 0.125 at these times.
  // Quarters are exact in binary, so the text of the numbers matches too.
  for (float t : {4.25f, 4.5f, 4.75f}) {
    Frame(t);
    const std::vector<std::string> calls = TakeSoundCalls();
    ASSERT_FALSE(calls.empty()) << t;
    EXPECT_EQ(calls[0], "data/voices/v01.ogg SetGain " + recording::Text("%g", (1.0f - (t - 4.0f)) * 0.5f)) << t;
  }
  // Past the fade the old voice is stopped before the new stream is created, so the two never
  // sound together.
  Frame(5.1f);
  EXPECT_EQ(TakeSoundCalls(),
            (std::vector<std::string>{"data/voices/v01.ogg Stop", "CreateOggStream data/voices/v02.ogg 1 0x10000",
                                      "data/voices/v02.ogg SetLooping 0", "data/voices/v02.ogg SetGain 0.5",
                                      "data/voices/v02.ogg Play", "data/voices/v02.ogg IsPlaying"}));

  // The third mission has no voice: none starts and the second plays on.
  row.index = 2;
  list->SetState(&row);
  Frame(5.9f);
  Frame(6.0f);
  // More than a second after the row was described, when a voice would have started if the mission
  // had one.
  Frame(7.1f);
  for (const std::string& line : TakeSoundCalls()) EXPECT_EQ(line.find("CreateOggStream"), std::string::npos) << line;
  EXPECT_EQ(menu_->described_mission, 2);
  EXPECT_NE(menu_->voice_player->voice, nullptr);
}

TEST_F(MenuState, TheMusicGoesDownForABriefingAndBackAfterIt) {
  // The fades are factors of the player's music volume; the briefing's is 0.2 × "sound_volume" (0.5).
  struct case_t {
    float music_volume;
    float before, during, after;
  };
  // During a briefing the gain is 0.2 * 0.5 = 0.1 of the music volume, so a volume of 0.5 gives
  // 0.05.
  const std::vector<case_t> cases = {{1.0f, 1.0f, 0.1f, 1.0f}, {0.5f, 0.5f, 0.05f, 0.5f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.music_volume);
    manual_clock_c clock;
    // The fixture's objects are replaced for each case, so the music starts under that case's
    // volume and no fade carries over.
    menu_.reset();
    level_.reset();
    application_.reset();
    application_ = MakeApplication(false);
    application_->GetSystems()->GetSettings().music_volume = c.music_volume;
    level_ = std::make_unique<test_level_c>(k_level);
    menu_ = std::make_unique<state_menu_c>(k_menu);
    Enter();
    auto tick = [&](uint32_t _ms) {
      clock.Advance(_ms);
      application_->Tick();
    };
    // The gain the music was last given.
    auto music_gain = [&] {
      const std::string prefix = "data\\msx\\menu.ogg SetGain ";
      const std::vector<std::string> calls = TakeSoundCalls();
      for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->rfind(prefix, 0) == 0) return std::stof(it->substr(prefix.size()));
      return -1.0f;
    };
    tick(100);
    EXPECT_FLOAT_EQ(music_gain(), c.before);
    menu_->voice_player->PlayVoice(k_voice_1);
    tick(600);  // past the 0.5 s fade
    // The music is already down here, before the voice starts in the next tick.
    EXPECT_FLOAT_EQ(music_gain(), c.during);
    tick(600);  // the briefing plays
    ASSERT_NE(menu_->voice_player->voice, nullptr);
    // The recording source does not end by itself, so the test plays the end of the stream.
    static_cast<recording_sound_system_c::source_c*>(menu_->voice_player->voice)->SetPlaying(false);
    tick(100);  // it ended: the music comes back
    // A voice that has stopped playing is dropped in the next tick, and that begins the music's
    // return.
    EXPECT_EQ(menu_->voice_player->voice, nullptr);
    // 0.6 s covers the whole 0.5 s fade back to the player's volume.
    tick(600);
    EXPECT_FLOAT_EQ(music_gain(), c.after);
  }
}

}  // namespace

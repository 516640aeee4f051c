/*
 * Opens the in-game menu pages of a running level, drives them with frames, clicks and keys, and
 * checks what reaches the level, the settings and the devices. The fixture writes the menu set,
 * enters the level directly and runs a few frames; a test then opens the menus with ShowIngameMenu
 * and turns to a page with ShowPage. A second state, which logs into log_, stands for the main
 * menu, so a test can see when the level gave way to it. The last test checks the text line of a
 * key binding and needs no level.
 */
#include <algorithm>

#include "game_fixture.h"
#include "input/controllers.h"
#include "menu/any_menu.h"
#include "menu/menu_manager.h"
#include "shell/game_systems.h"

// Declared by hand, so the signature has to match the definition or the tests won't link.
std::u16string IngameControlsLine(const char16_t* _action_text, const char* _device, const char* _binding);

namespace game_test {
namespace {

// A menu set of the in-game pages: buttons one under another from y = 0.02 in steps of 0.05, 0.04 high.
class IngameMenus : public game_test_c {
 protected:
  void SetUp() override {
    game_test_c::SetUp();
    WriteMenuSet();
    menu_ = std::make_unique<logged_state_c>(k_menu, &log_);
    level_->Enter("");
    application_->time = 10.0f;
    // A level's clock stands during its first five frames; the sixth gets it moving before a test
    // begins.
    for (int i = 0; i < 6; ++i) Frame(0.05f);
  }
  void TearDown() override {
    // A level that has been left has no main scene, so this keeps Leave from running twice.
    if (level_->main_scene) level_->Leave();
    menu_.reset();
    game_test_c::TearDown();
  }
  void WriteMenuSet() {
    game_test_c::WriteMenuSet(
        {{"Ingame_Main", {{"ButtonControl", "BackToGame"}, {"ButtonControl", "BackToMenu"}, {"ButtonControl", "Exit"}}},
         {"Ingame_Options",
          {{"SliderHorizontalControl", "Gamma"}, {"SliderHorizontalControl", "MouSen"}, {"ButtonControl", "Back"}}},
         {"Ingame_Exit", {{"ButtonControl", "ToMenu"}, {"ButtonControl", "ToWindows"}, {"ButtonControl", "back"}}},
         {"Dialog", {}}});
  }
  game_settings_c& Settings() { return level_->systems->GetSettings(); }

  std::vector<std::string> log_;
  std::unique_ptr<logged_state_c> menu_;
};

TEST_F(IngameMenus, OpeningPausesAndParksTheListenerAndClosingResumes) {
  ASSERT_NE(level_->ingame_menus->GetMenu("Ingame_Main"), nullptr);
  const float time = level_->level_time;
  // Drops the calls logged so far, so that the search below finds only what opening the menus
  // caused.
  TakeSoundCalls();
  level_->ShowIngameMenu(true);
  const std::vector<std::string> sound = TakeSoundCalls();
  // Ten times as far out as where a merely paused level puts the listener, so the two can't be
  // confused.
  EXPECT_NE(std::find(sound.begin(), sound.end(), "SetListenerPosition (-100000,0,-100000)"), sound.end());
  EXPECT_TRUE(level_->paused);
  EXPECT_TRUE(application_->IsMusicMuted());
  EXPECT_EQ(application_->GetCursorIndex(), 3);
  for (int i = 0; i < 5; ++i) Frame(0.1f);
  EXPECT_FLOAT_EQ(level_->level_time, time);
  level_->ShowIngameMenu(false);
  EXPECT_FALSE(application_->IsMusicMuted());
  Frame(0.1f);
  EXPECT_NEAR(level_->level_time, time + 0.1f, 1e-4f);
}

TEST_F(IngameMenus, APressAndReleaseCloseTogetherClicks) {
  // A shift of 0.04 is too far for a click and the menus stay open; 0.03 either way still presses
  // BackToGame, which closes them.
  for (float shift : {0.04f, 0.03f, -0.03f}) {
    SCOPED_TRACE(shift);
    level_->ShowIngameMenu(true);
    Click(0, shift);
    EXPECT_EQ(level_->menus_open, shift == 0.04f);
    level_->ShowIngameMenu(false);
  }
}

TEST_F(IngameMenus, TheOptionsPageSetsGammaAndMouseSpeedAtOnce) {
  level_->ShowIngameMenu(true);
  level_->ingame_menus->ShowPage("Ingame_Options", 0.0f);
  for (int i = 0; i < 5; ++i) Frame(0.05f);
  any_menu_c* options = level_->ingame_menus->GetMenu("Ingame_Options");
  struct case_t {
    const char* control;
    float value;
    // -1 marks the value a case doesn't check.
    float gamma_level, mouse_scale;
  } cases[] = {{"Gamma", 0.0f, 0.5f, -1.0f}, {"Gamma", 1.0f, 2.0f, -1.0f}, {"MouSen", 0.0f, -1.0f, 900.0f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.control);
    options->ControlSetState(c.control, c.value);
    for (int i = 0; i < 10; ++i) Frame(0.05f);
    EXPECT_EQ(level_->ingame_page, 1);
    if (c.gamma_level > 0.0f) {
      EXPECT_FLOAT_EQ(level_->systems->GetRenderer()->GetGammaLevel(), c.gamma_level);
    }
    if (c.mouse_scale > 0.0f) {
      EXPECT_FLOAT_EQ(level_->systems->GetControllers()->GetMouseScale(), c.mouse_scale);
    }
  }
  // The settings keep the slider's place from 0 to 1, while the devices get the value worked out
  // from it: gamma 1 is stored, 2 is set.
  EXPECT_FLOAT_EQ(Settings().gamma, 1.0f);
  EXPECT_FLOAT_EQ(Settings().mouse_sensitivity, 0.0f);
}

TEST_F(IngameMenus, EscapeCancelsABindingCapture) {
  level_->ShowIngameMenu(true);
  level_->ingame_menus->ShowPage("Ingame_Options", 0.0f);
  for (int i = 0; i < 5; ++i) Frame(0.05f);
  // The capture page is set directly, and a frame without keys shows that it waits.
  level_->ingame_page = 2;
  Frame(0.05f);
  EXPECT_EQ(level_->ingame_page, 2);
  Frame(0.05f, {VK_ESCAPE});
  EXPECT_EQ(level_->ingame_page, 1);
  // The same Escape is the pause key of the frame.
  EXPECT_FALSE(level_->menus_open);
}

TEST_F(IngameMenus, ToMenuFromTheExitPageDropsTheQueuedFilm) {
  application_->film_queue.push_back(string_c("movies/end.mpg"));
  level_->ShowIngameMenu(true);
  level_->ingame_menus->ShowPage("Ingame_Exit", 0.0f);
  Click(0, 0.0f);
  EXPECT_TRUE(application_->film_queue.empty());
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.front(), "Enter (null)");
}

TEST(IngameControlsLine, LongDeviceNamesAreCutToNineCharacters) {
  // Nine characters stay whole; from ten on, the first nine are kept and two dots follow.
  EXPECT_EQ(IngameControlsLine(u"Left", "Keyboard1", "A"), u"Left|Keyboard1|A");
  EXPECT_EQ(IngameControlsLine(u"Left", "Keyboard12", "A"), u"Left|Keyboard1..|A");
}

}  // namespace
}  // namespace game_test

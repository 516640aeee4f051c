// The front end's pages and dialogs: players, career, options, controls capture and the display modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/controllers.h"
#include "menu/combo_box_control.h"
#include "menu/text_box_control.h"
#include "menu/text_window_control.h"
#include "menu_state_fixture.h"
#include "shell/state_menu.h"
#include "z3k/mesh.h"

namespace {

// Each test starts with the menu entered and one frame ticked at time 1.0, so the main page can be
// clicked at once. The helpers drive the pages without a pointer: Click puts a press into a page's
// report and runs a frame, Set changes the control itself and runs two. Tests then compare page
// codes, list rows and what a freshly loaded settings or profile object finds in the store.
class MenuPages : public menu_state_test_c {
 protected:
  // The base SetUp must come first, as it makes the application and the states that Enter switches
  // between.
  void SetUp() override {
    menu_state_test_c::SetUp();
    Enter();
    Frame(t_);
  }
  // Time moves on before the tick, so no two frames share a time: the first call after SetUp runs
  // at 1.1.
  void Next() { Frame(t_ += 0.1f); }
  // A press of a button on the page, seen by the next frame's logic.
  void Click(const char* _page, const char* _control) {
    Press(_page, _control);
    Next();
  }
  // A control's own state, which the page reports from the frame after.
  template <typename value_t>
  void Set(const char* _page, const char* _control, value_t _value) {
    // Two frames are needed here: the first lets the page report the new state, the second lets
    // the menu's logic act on that report. With a single frame the checks after Set would still
    // see the old result.
    Page(_page)->ControlSetState(_control, _value);
    Next();
    Next();
  }
  // The copy stops at 31 characters and writes no terminator, so a name ends properly only because
  // the record's name starts out zeroed. The scores are copied unchecked and must fit the record's
  // array; fewer leave the rest as they were.
  static player_record_t Player(const char16_t* _name, uint32_t _last, std::vector<uint32_t> _scores) {
    player_record_t record;
    std::u16string(_name).copy(record.name, 31);
    record.last_mission = _last;
    std::copy(_scores.begin(), _scores.end(), record.scores);
    return record;
  }
  // The cast is not checked, so the control must exist on the page and be a text box.
  std::u16string BoxText(const char* _page, const char* _control) {
    return dynamic_cast<text_box_control_c*>(Page(_page)->FindControl(_control))->text.GetData();
  }
  // Raw bytes rather than loaded settings, so that any write which changes the store shows up in a
  // comparison.
  std::vector<uint8_t> Store() const { return test_support::ReadBytes(file_); }

  float t_ = 1.0f;
};

TEST_F(MenuPages, ThePlayerListAndTheCareerFollowTheCurrentPlayer) {
  application_->profiles.records.push_back(Player(u"NAME", 2, {100, 30, 20}));
  Click("main", "Players");
  ASSERT_EQ(menu_->page_code, 2);
  // A row holds the position, the name, the last mission counted from one and the sum of the
  // scores. For NAME, last mission 2 gives 03, and 100 + 30 + 20 gives 00150.
  EXPECT_EQ(Rows("Players", "player_list"), (std::vector<std::u16string>{u"1|Pilot|01|00000", u"2|NAME|03|00150"}));

  Set("Players", "player_list", 1);
  EXPECT_EQ(application_->profiles.current_index, 1);
  Click("Players", "play");
  ASSERT_EQ(menu_->page_code, 5);
  // The last mission is an index, so 2 opens missions 0, 1 and 2 and the list has three rows.
  EXPECT_EQ(Rows("Career", "miss_list"), (std::vector<std::u16string>{u"Mission 1", u"Mission 2", u"Mission 3"}));
  // The 13 entries without a text are null and stand for boxes that must be empty.
  const char16_t* scores[16] = {u"00100", u"00030", u"00020"};
  for (int i = 0; i < 16; ++i) {
    const std::string name = recording::Text("ms%02d", i + 1);
    EXPECT_EQ(BoxText("Career", name.c_str()), scores[i] ? scores[i] : u"") << name;
  }
  // A second object that loads from the store sees only what was saved, not the records held by
  // the application.
  player_profiles_c stored;
  stored.Load();
  EXPECT_EQ(stored.records.size(), 2u) << "play saves the profiles";

  // With a list of two the career stops there.
  application_->missions.pop_back();
  // Leaving the career and coming back fills its list again. The player's last mission is still 2,
  // which would give three rows, but only two missions are left to show.
  Click("Career", "Players");
  Click("Players", "Career");
  EXPECT_EQ(Rows("Career", "miss_list").size(), 2u);
  auto* description = dynamic_cast<text_window_control_c*>(Page("Career")->FindControl("Desc"));
  ASSERT_FALSE(description->lines.empty());
  EXPECT_EQ(std::u16string(description->lines[0].GetData()), u"About mission 1");
}

TEST_F(MenuPages, PlayersAreAddedAndRemovedButNeverTheLast) {
  Click("main", "Players");
  Click("Players", "remove");
  ASSERT_EQ(menu_->page_code, 3);
  // Even a confirmed removal returns to the player list with the single record kept, so there is a
  // current player at any time here.
  Click("Dialog_Yes_no", "Yes");
  EXPECT_EQ(menu_->page_code, 2);
  EXPECT_EQ(application_->profiles.records.size(), 1u) << "the sole player was removed";

  Click("Players", "new_player");
  ASSERT_EQ(menu_->page_code, 4);
  // The name goes straight into the box instead of being typed, and "ok" takes it from there.
  dynamic_cast<text_box_control_c*>(Page("Dialog_New_Player")->FindControl("name"))->text = u"ANNA";
  Click("Dialog_New_Player", "ok");
  EXPECT_EQ(menu_->page_code, 2);
  EXPECT_EQ(Rows("Players", "player_list").back(), u"2|ANNA|01|00000");
  player_profiles_c stored;
  stored.Load();
  ASSERT_EQ(stored.records.size(), 2u);
  EXPECT_EQ(std::u16string(stored.records[1].name), u"ANNA");

  // Selecting row 0 makes Pilot the one to remove. ANNA then moves from the second record to the
  // first, and her row is numbered 1.
  Set("Players", "player_list", 0);
  Click("Players", "remove");
  Click("Dialog_Yes_no", "Yes");
  ASSERT_EQ(application_->profiles.records.size(), 1u);
  EXPECT_EQ(std::u16string(application_->profiles.records[0].name), u"ANNA");
  EXPECT_EQ(Rows("Players", "player_list"), (std::vector<std::u16string>{u"1|ANNA|01|00000"}));

  // "Exit" from here saves first: a profile added in memory is stored before the question.
  application_->profiles.AddPlayer(u"LATE");
  Click("Players", "Exit");
  EXPECT_EQ(menu_->page_code, 10);
  player_profiles_c saved;
  saved.Load();
  // The two stored records are ANNA and LATE; LATE was never saved by the test itself.
  EXPECT_EQ(saved.records.size(), 2u);
  Click("Dialog_Yes_no", "No");
  // "No" goes back to the page that asked, here the players page, and not to the main page.
  EXPECT_EQ(menu_->page_code, 2);
}

TEST_F(MenuPages, StartSwitchesToTheLevelAndTheWayBackOpensTheCareer) {
  // Index 1 opens two missions; with 0 there would be no second row to select.
  application_->profiles.records[0].last_mission = 1;
  Click("main", "Career");
  Next();  // the list shows the described mission
  Set("Career", "miss_list", 1);
  EXPECT_EQ(menu_->described_mission, 1);
  Click("Career", "Start");
  // The switch is complete within the frame of the click. Leaving the menu also drops its manager,
  // so Page, Click and Set must not be used until the menu is entered again.
  EXPECT_EQ(application_->GetCurrentState(), level_.get());
  EXPECT_EQ(level_->calls.back(), "Enter m02.lua");
  EXPECT_EQ(menu_->menu_manager, nullptr);
  // The choice is kept in the player's record, so it outlives the pages that are dropped with the
  // menu.
  EXPECT_EQ(application_->profiles.records[0].selected_mission, 1u);

  application_->SwitchState(k_menu, "");
  Next();
  // Entering after a level opens the career, page 5, with the started mission described, whereas
  // the first Enter of a test opens the main page.
  EXPECT_EQ(menu_->page_code, 5);
  EXPECT_EQ(menu_->described_mission, 1);
  EXPECT_TRUE(Page("Career")->IsVisible());

  // New game: the selection goes back to the first mission.
  Click("Career", "newgame");
  ASSERT_EQ(menu_->page_code, 6);
  Click("Dialog_Yes_no", "Yes");
  EXPECT_EQ(menu_->page_code, 5);
  EXPECT_EQ(menu_->described_mission, 0);
}

TEST_F(MenuPages, AMissionOutsideTheListIsNeitherDescribedNorStarted) {
  // As an index this value lies far past the three missions, so there is nothing to describe or
  // start.
  application_->profiles.records[0].selected_mission = 0xFFFFFFFFu;
  application_->profiles.records[0].last_mission = 0xFFFFFFFFu;  // one more does not wrap to none
  Click("main", "Career");
  EXPECT_EQ(Rows("Career", "miss_list").size(), 3u);
  auto* description = dynamic_cast<text_window_control_c*>(Page("Career")->FindControl("Desc"));
  EXPECT_TRUE(description->lines.empty());
  EXPECT_EQ(menu_->voice_player->voice_start_time, -1.0f);
  Click("Career", "Start");
  EXPECT_EQ(application_->GetCurrentState(), menu_.get());
  EXPECT_TRUE(level_->calls.empty());
}

TEST_F(MenuPages, OptionsStoreWhatChangesAndNothingElse) {
  Click("main", "Options");
  ASSERT_EQ(menu_->page_code, 7);
  EXPECT_FALSE(Page("Options")->ControlIsDisabled("apply")) << "apply is usable";
  // Taken once the page is open, so the comparison covers only the five idle frames that follow.
  const std::vector<uint8_t> before = Store();
  for (int i = 0; i < 5; ++i) Next();
  EXPECT_EQ(Store(), before);

  // The page is used directly instead of through Set, because the test looks at the renderer
  // between the two frames: the level is unchanged after the first and 1.25 after the second.
  Page("Options")->ControlSetState("Gamma", 0.5f);
  Next();
  EXPECT_NE(g_made.renderer->GetGammaLevel(), 1.25f);
  Next();
  EXPECT_FLOAT_EQ(g_made.renderer->GetGammaLevel(), 1.25f);
  game_settings_c stored;
  stored.Load();
  EXPECT_EQ(stored.gamma, 0.5f);

  struct case_t {
    const char* control;
    float value;
    int index;
  } cases[] = {{"Glow", 0, 1},
               {"Blur", 0, 1},
               {"InvertY", 0, 1},
               {"graphic_details", 0, 2},
               {"music_volume", 0.25f, 0},
               {"sound_volume", 0.75f, 0},
               {"mouse_speed", 0.125f, 0}};
  // The combo boxes are set by index and the sliders by value, with the unused field left at 0.
  // The seven changes are made before any frame runs, so the page has to store them together and
  // not just the first one it meets.
  for (const case_t& c : cases) {
    menu_ret_c ret;
    ret.value = c.value;
    ret.index = c.index;
    Page("Options")->ControlSetState(c.control, &ret);
  }
  Next();
  Next();
  // Starting from a fresh object keeps values of the earlier load from passing for stored ones.
  stored = game_settings_c();
  stored.Load();
  EXPECT_TRUE(stored.glow);
  EXPECT_TRUE(stored.blur);
  EXPECT_TRUE(stored.invert_y_axis);
  EXPECT_EQ(stored.detail_quality, 2);
  EXPECT_EQ(GetDetailLevel(), 2);
  EXPECT_EQ(stored.music_volume, 0.25f);
  EXPECT_EQ(stored.sound_volume, 0.75f);
  EXPECT_EQ(stored.mouse_sensitivity, 0.125f);
  // The detail level is global, so it is set to 1 here and does not stay at 2 for later tests.
  SetDetailLevel(1);

  Click("Options", "Back");
  EXPECT_EQ(menu_->page_code, 1);
}

TEST_F(MenuPages, AnotherResolutionEnablesApplyWhichResetsTheDisplay) {
  Click("main", "Career");  // describes the first mission on the pages of this Enter
  Click("Career", "Options");
  // The desktop is 640 × 480: the first of the three modes.
  EXPECT_EQ(menu_->selected_resolution, 0);
  const auto& items = dynamic_cast<combo_box_control_c*>(Page("Options")->FindControl("Resolution"))->items;
  ASSERT_EQ(items.size(), 3u);
  // The item's text ends in a space, which belongs to the comparison.
  EXPECT_EQ(std::u16string(items[2].GetData()), u"1024x768x32bpp ");
  Set("Options", "Resolution", 2);
  EXPECT_EQ(menu_->selected_resolution, 2);
  EXPECT_TRUE(Page("Options")->ControlIsDisabled("apply")) << "apply is usable";
  Click("Options", "Back");
  Click("main", "Options");
  EXPECT_FALSE(Page("Options")->ControlIsDisabled("apply"));

  // A selection outside the list applies nothing.
  menu_->selected_resolution = 7;
  // The menu's own selection and the control's report both say 7, so the frame run by Click gets
  // no valid index from either.
  Report("Options", "Resolution", [](menu_ret_c& _ret) { _ret.index = 7; });
  Click("Options", "apply");
  EXPECT_FALSE(g_game_systems->IsDisplayResetRequested());

  Set("Options", "Resolution", 2);
  Click("Options", "apply");
  // Apply only stores the mode and asks for the reset. The display is rebuilt later, by the
  // application's own Tick, which the menu frames of this test never run.
  EXPECT_TRUE(g_game_systems->IsDisplayResetRequested());
  game_settings_c stored;
  stored.Load();
  EXPECT_EQ(stored.display_config.width, 1024u);
  EXPECT_EQ(stored.display_config.height, 768u);
  // Counted before the Tick, so that exactly one new renderer can be told from none or several.
  const int renderers = g_made.renderers;
  application_->Tick();
  EXPECT_FALSE(g_game_systems->IsDisplayResetRequested());
  EXPECT_EQ(g_made.renderers, renderers + 1);
  EXPECT_EQ(menu_->page_code, 1) << "entered again and ticked";
  // The new pages describe the mission again.
  g_made.renderer->SetResolution(800, 600, 800, 600);
  Click("main", "Career");
  auto* description = dynamic_cast<text_window_control_c*>(Page("Career")->FindControl("Desc"));
  // The same mission was described before the reset. Were it skipped as already described, the new
  // page would stay without text.
  EXPECT_FALSE(description->lines.empty());
}

TEST_F(MenuPages, TheCaptureBindsAKeyOrIsCancelledByEscape) {
  Click("main", "Options");
  EXPECT_EQ(Rows("Options", "Controls"),
            (std::vector<std::u16string>{u"action_left text|Keyboard|A", u"action_right text|Keyboard|S"}));
  // Choosing row 0 opens the capture, page 8, for the action on that row.
  Set("Options", "controls", 0);
  ASSERT_EQ(menu_->page_code, 8);
  // S belongs to "right": refused, the dialog waits.
  keyboard_->Set(0x1F, 0x80);
  Next();
  keyboard_->Set(0x1F, 0);
  Next();
  EXPECT_EQ(menu_->page_code, 8);
  keyboard_->Set(0x02, 0x80);
  Next();
  keyboard_->Set(0x02, 0);
  Next();
  EXPECT_EQ(menu_->page_code, 7);
  EXPECT_EQ(Rows("Options", "Controls")[0], u"action_left text|Keyboard|1");
  EXPECT_EQ(menu_->press_x, -1.0f);
  uint32_t version = 0;
  EXPECT_TRUE(Stored("controllers_version", &version));
  EXPECT_EQ(version, 100u);
  controllers_c stored(nullptr);
  // The bindings are read back with the version found above, into an object that shares nothing
  // with the running controllers.
  ASSERT_TRUE(stored.LoadFromRegistry("Vellorin", "Pelmar", "controllers", 100));
  EXPECT_EQ(stored.GetAction(0).object_id, 0x02u);

  Set("Options", "controls", 1);
  ASSERT_EQ(menu_->page_code, 8);
  // Escape, code 27, comes in through the application's input and not through the keyboard device
  // that the capture listens to. Frame clears that input afterwards, so it is down for one frame.
  application_->input.keys[0] = {27, 1, 0};
  application_->input.key_count = 1;
  Next();
  EXPECT_EQ(menu_->page_code, 7);
  // The key is used up by the cancel, so the options page does not get to act on the same press.
  EXPECT_FALSE(menu_->escape_pressed);
  Next();
  // One more frame leaves the list without a selected row, and the second action still has S,
  // 0x1F.
  EXPECT_EQ(Page("Options")->ControlGetInt("controls"), -1);
  EXPECT_EQ(g_game_systems->GetControllers()->GetAction(1).object_id, 0x1Fu);
}

// A mode stays if it is 4:3, has 32 bits and is the first of its size. 1280 × 1024 fails since
// 1280 · 3 = 3840 while 1024 · 4 = 4096; 1152 × 864 passes with 3456 on both sides. 320 × 240 has
// the right shape and depth but is dropped as too small.
TEST(MenuDisplayModes, OnlyFourByThreeModesOf32BitsOncePerSize) {
  struct case_t {
    uint32_t width, height, bits, rate;
    bool kept;
  } cases[] = {{1280, 1024, 32, 60, false}, {1024, 768, 32, 60, true}, {1024, 768, 32, 75, false},
               {800, 600, 16, 60, false},   {640, 480, 32, 60, true},  {1152, 864, 32, 60, true},
               {320, 240, 32, 60, false},   {1280, 720, 32, 60, false}};
  std::vector<d3d_display_config_c> modes, expected;
  for (const case_t& c : cases) {
    modes.emplace_back();
    modes.back().Set(c.width, c.height, c.bits, c.rate);
    if (c.kept) expected.push_back(modes.back());
  }
  const std::vector<d3d_display_config_c> kept = state_menu_c::FilterDisplayModes(modes);
  ASSERT_EQ(kept.size(), expected.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].width, expected[i].width) << i;
    // The frequency tells which duplicate was kept: 1024 × 768 must stay at 60, the first one
    // listed, not 75. Comparing by position also checks that the order of the input is kept.
    EXPECT_EQ(kept[i].frequency, expected[i].frequency) << i;
  }
}

TEST(MenuControlsLine, LongDeviceNamesAreCut) {
  EXPECT_EQ(state_menu_c::ControlsLine(u"Fire", "Thirteen char", "Button 1"), u"Fire|Thirteen char|Button 1");
  // The name has 14 characters, one more than fits: its first 13 stay and two dots follow. The 13
  // characters of the case above pass whole.
  EXPECT_EQ(state_menu_c::ControlsLine(u"Fire", "Fourteen chars", "X"), u"Fire|Fourteen char..|X");
  // Empty parts keep their separators, so the line still splits into three columns.
  EXPECT_EQ(state_menu_c::ControlsLine(u"Fire", "", ""), u"Fire||");
}

}  // namespace

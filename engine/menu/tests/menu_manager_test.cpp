// The menu manager over a menu set of our own making: stepped loading, page changes, dialogs and broken sets.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/file_error.h"
#include "core/script_loader.h"
#include "menu/any_menu.h"
#include "menu/list_error.h"
#include "menu/menu_manager.h"
#include "logging_control.h"
#include "menu_files.h"
#include "audio/testing/recording_sound_system.h"
#include "z3k/testing/recording_renderer.h"

namespace {

// Writes a menu set that covers a background, an unknown command, a page named twice in different
// case and a full-screen page. The manager receives pointers to renderer and sounds, so it must
// stay declared after them: members are built in that order and destroyed in reverse.
struct manager_fixture_t {
  manager_fixture_t() : manager(&renderer, &sounds) {
    renderer.SetResolution(100, 100, 100, 100);
    const std::string b = files.Path("button.txt");
    // Page files end without a line break: the step that reads a page's last line finishes it.
    set = files.Write(
        "set.txt",
        "BackgroundScene " + files.Path("body.scn") + "\n" + "AddMenu first " +
            files.Write("first.txt", "ButtonControl b " + b + "\n" + "GfxButtonControl g " + files.Path("gfx.txt")) +
            "\nNonsense x=1\n" + "AddMenu second " + files.Write("second.txt", "ButtonControl b " + b) + "\n" +
            "AddMenu FIRST " + files.Write("more.txt", "ButtonControl c " + b) + "\n" + "AddMenu full " +
            files.Write("full.txt", "FullScreenMenu\nButtonControl b " + b) + "\n");
  }
  // Process takes an absolute time, so the step is added to the manager's own clock.
  void Frame(float _dt) { manager.Process(manager.now + _dt); }
  bool Shown(const char* _name) { return manager.FindMenu(_name)->IsVisible(); }
  // Whether the last Render drew the background scene.
  bool BackgroundDrawn() {
    // Drops the calls logged so far, so a test that still needs them must read them first. The
    // scene is recognised by its address in the logged line.
    renderer.calls.clear();
    manager.Render(true);
    char text[64];
    std::snprintf(text, sizeof text, "RenderScene %p", static_cast<void*>(manager.background.get()));
    return renderer.Count(text) > 0;
  }

  menu_files_t files;
  recording_renderer_c renderer;
  recording_sound_system_c sounds;
  menu_manager_c manager;
  std::string set;
};

}  // namespace

// With step 1 a call handles one line and returns the fraction done; with step 0 a single call
// loads everything. The guard turns a load that doesn't finish into a failed count instead of an
// endless loop.
TEST(MenuManagerTest, LoadsStepByStepOrWhole) {
  manager_fixture_t f;
  std::vector<float> fractions;
  for (int guard = 0; guard < 100; ++guard) {
    fractions.push_back(f.manager.Load(f.set.c_str(), 1, f.files.texts));
    if (fractions.back() >= 1.0f) break;
  }
  // One call per line: the background, two page lines, the skipped command, one, one, and two.
  ASSERT_EQ(fractions.size(), 8u);
  EXPECT_EQ(fractions.back(), 1.0f);
  for (size_t i = 1; i < fractions.size(); ++i) EXPECT_LT(fractions[i - 1], fractions[i]) << i;
  // Four AddMenu lines give three pages, because "FIRST" names the existing "first" and adds
  // control "c" to it.
  ASSERT_EQ(f.manager.pages.size(), 3u);
  EXPECT_NE(f.manager.background, nullptr);
  any_menu_c* first = f.manager.GetMenu("First");
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first->FindControl("c"), nullptr);
  EXPECT_FALSE(first->IsVisible());
  EXPECT_EQ(f.manager.FindMenu("nope"), nullptr);

  menu_manager_c whole(&f.renderer, &f.sounds);
  EXPECT_EQ(whole.Load(f.set.c_str(), 0, f.files.texts), 1.0f);
  EXPECT_EQ(whole.pages.size(), 3u);
  EXPECT_TRUE(whole.FindMenu("full")->full_screen);
  // A set without commands has nothing to take a fraction of, and must report 1 on the first call
  // in both modes.
  for (int step : {0, 1}) {
    menu_manager_c empty(&f.renderer, &f.sounds);
    EXPECT_EQ(empty.Load(f.files.Write("empty.txt", "; no commands\n").c_str(), step, f.files.texts), 1.0f);
  }
}

// The transition codes seen here are 0 for none, 1 for out to no page, 2 for out with another page
// to follow, 3 for in, and 4 for both at once. The time passed by the caller is used only where
// the pages involved have none of their own; "first" has 0.4 in and 0.6 out from its graphic
// button, the others have none.
TEST(MenuManagerTest, PageTransitions) {
  manager_fixture_t f;
  menu_manager_c& m = f.manager;
  m.Load(f.set.c_str(), 0, f.files.texts);
  m.Process(1.0f);
  EXPECT_TRUE(f.BackgroundDrawn());

  // In from nothing, with the graphic button's go-in time.
  m.ShowPage("first", 0.25f);
  EXPECT_EQ(m.page_transition, 3);
  EXPECT_FLOAT_EQ(m.transition_time, 0.4f);
  EXPECT_TRUE(f.Shown("first"));
  f.Frame(0.5f);
  EXPECT_EQ(m.page_transition, 0);
  EXPECT_EQ(m.current, m.FindMenu("first"));

  // Both at once, for the longer go-out time.
  m.SwitchPage("second", 0.25f);
  EXPECT_EQ(m.page_transition, 4);
  EXPECT_FLOAT_EQ(m.transition_time, 0.6f);
  // 0.7 is past the 0.6 of the transition, so this one frame completes it. The frames below are
  // likewise a little longer than the time they wait for.
  f.Frame(0.7f);
  EXPECT_EQ(m.current, m.FindMenu("second"));
  EXPECT_FALSE(f.Shown("first"));

  // Out with the caller's time (the page has none), then in within the same Process.
  m.ShowPage("first", 0.25f);
  EXPECT_EQ(m.page_transition, 2);
  EXPECT_FLOAT_EQ(m.transition_time, 0.25f);
  f.Frame(0.3f);
  // The out phase of 0.25 ends inside this frame and the in phase starts at once. Until that one
  // ends no page is current, although "first" is already visible.
  EXPECT_EQ(m.page_transition, 3);
  EXPECT_EQ(m.current, nullptr);
  EXPECT_FLOAT_EQ(m.transition_time, 0.4f);
  EXPECT_TRUE(f.Shown("first"));
  EXPECT_FALSE(f.Shown("second"));

  // A new page change during a transition hides everything and comes in with 3.
  m.ShowPage("full", 0.25f);
  EXPECT_EQ(m.page_transition, 3);
  EXPECT_FALSE(f.Shown("first"));
  EXPECT_TRUE(f.Shown("full"));
  // "full" has no go-in time, so the caller's 0.25 applies and 0.3 is enough. Once it is current,
  // its full_screen flag keeps the background from being drawn.
  f.Frame(0.3f);
  EXPECT_EQ(m.current, m.FindMenu("full"));
  EXPECT_FALSE(f.BackgroundDrawn());

  // To no page: it goes out and stays the hidden current page; the background shows again.
  m.ShowPage(nullptr, 0.25f);
  EXPECT_EQ(m.page_transition, 1);
  f.Frame(0.3f);
  EXPECT_EQ(m.page_transition, 0);
  EXPECT_FALSE(f.Shown("full"));
  EXPECT_TRUE(f.BackgroundDrawn());

  try {
    // An unknown name raises an error here, while FindMenu answers null for it.
    m.ShowPage("nope", 0.25f);
    ADD_FAILURE() << "no error";
  } catch (const list_error_c& _error) {
    EXPECT_STREQ(_error.what(), "Could not find item!");
    EXPECT_STREQ(_error.GetName().GetData(), "nope");
  }
  // Takes effect at once, without a transition or a Process call.
  m.ActivateMenu("second");
  EXPECT_TRUE(f.Shown("second"));
  EXPECT_FALSE(f.Shown("full"));
  EXPECT_EQ(m.current, m.FindMenu("second"));
}

TEST(MenuManagerTest, ADialogTakesTheInput) {
  manager_fixture_t f;
  menu_manager_c& m = f.manager;
  m.Load(f.set.c_str(), 0, f.files.texts);
  // Controls and renderer write to one list, so a single comparison checks both who got an event
  // and in which order. The list is cleared before each step to leave out lines from the setup.
  std::vector<std::string>& log = f.renderer.calls;
  auto* under = new logging_control_c("under", &log);
  auto* over = new logging_control_c("over", &log);
  m.FindMenu("first")->AddControl(under);
  m.FindMenu("second")->AddControl(over);
  under->state = over->state = k_menu_active;
  m.ActivateMenu("first");
  m.ShowDialog("second", 0.25f);
  EXPECT_EQ(m.dialog_transition, 3);

  log.clear();
  // The dialog gets the input although it is still coming in. The page under it is told -1 -1, a
  // point off the screen, so nothing there stays hovered, and it gets no key at all.
  m.MouseMove(0.3f, 0.4f, 0, 0);
  m.KeyDown(13);
  EXPECT_EQ(log, (std::vector<std::string>{"over MouseMove 0.3 0.4", "under MouseMove -1 -1", "over KeyDown 13"}));

  log.clear();
  // Null closes the dialog. The manager remembers the last mouse position and hands it to the page
  // without a new MouseMove from outside.
  m.ShowDialog(nullptr, 0.25f);
  EXPECT_EQ(m.dialog_transition, 1);
  // The dialog's controls go out (dropping the mouse); the page under it gets the mouse back.
  EXPECT_EQ(log, (std::vector<std::string>{"over MouseMove -1 -1", "under MouseMove 0.3 0.4"}));
  // After 0.25 the dialog pointer is cleared and its page hidden; from then on keys reach the page
  // below.
  f.Frame(0.3f);
  EXPECT_EQ(m.dialog, nullptr);
  EXPECT_FALSE(f.Shown("second"));
  log.clear();
  m.KeyDown(27);
  EXPECT_EQ(log, (std::vector<std::string>{"under KeyDown 27"}));
}

// An unknown command is skipped, but a known one with missing arguments or a file that doesn't
// exist must raise its error through Load. The cases check the exception's type, not its message.
TEST(MenuManagerTest, BrokenSetsRaiseOutOfLoad) {
  manager_fixture_t f;
  const std::string b = f.files.Path("button.txt");
  const std::string no_y = f.files.Write("no_y.txt", "CheckBoxControl box " + f.files.Path("check.txt") + " x=0");
  const std::string no_file = f.files.Write("no_file.txt", "ButtonControl b " + f.files.Path("none.txt"));
  struct case_t {
    std::string set;
    std::function<bool(const std::exception&)> expected;
  } cases[] = {
      {"AddMenu p " + no_y, [](const std::exception& _e) { return !!dynamic_cast<const command_error_c*>(&_e); }},
      {"AddMenu p " + no_file, [](const std::exception& _e) { return !!dynamic_cast<const file_error_c*>(&_e); }},
      {"AddMenu p " + f.files.Path("none.txt"),
       [](const std::exception& _e) { return !!dynamic_cast<const file_error_c*>(&_e); }},
      {"AddMenu", [](const std::exception& _e) { return !!dynamic_cast<const command_error_c*>(&_e); }},
      {"BackgroundScene " + f.files.Path("none.scn"),
       [](const std::exception& _e) { return !!dynamic_cast<const file_error_c*>(&_e); }},
  };
  for (const case_t& c : cases) {
    for (int step : {0, 1}) {
      menu_manager_c manager(&f.renderer, &f.sounds);
      // A good page comes before the broken line, so the error arises after part of the set is
      // loaded; with step 1 that is in a later call.
      const std::string set = f.files.Write(
          "broken.txt", "AddMenu ok " + f.files.Write("ok.txt", "ButtonControl b " + b) + "\n" + c.set + "\n");
      try {
        // The exception is what should end this loop. Reaching 1 or running out of the guard leads
        // to the failure below.
        for (int guard = 0; guard < 10 && manager.Load(set.c_str(), step, f.files.texts) < 1.0f; ++guard) {
        }
        ADD_FAILURE() << "no error: " << c.set;
      } catch (const std::exception& _error) {
        EXPECT_TRUE(c.expected(_error)) << c.set << ": " << _error.what();
      }
    }
  }
}

TEST(MenuManagerTest, PagesOfAFileIncludedOnTheLastLineAreAllLoaded) {
  manager_fixture_t f;
  const std::string b = f.files.Path("button.txt");
  const std::string pages = f.files.Write(
      "pages.txt", "AddMenu one " + f.files.Write("one.txt", "ButtonControl b " + b + "\nButtonControl c " + b) +
                       "\nAddMenu two " + f.files.Write("two.txt", "ButtonControl b " + b) + "\n");
  // The include ends the set without a line break, so the set file is read to its end with both pages still to come.
  for (const std::string& tail : {std::string(), std::string("\n")}) {
    // Three pages are expected: "zero" from the set itself, then "one" and "two" from the included
    // file. "zero" and "two" share one page file.
    const std::string set = f.files.Write("included.txt", "AddMenu zero " + f.files.Path("two.txt") +
                                                              "\n#include " + pages + tail);
    for (int step : {0, 1}) {
      menu_manager_c manager(&f.renderer, &f.sounds);
      float done = 0.0f;
      // A load that took the end of the set file for the end of the work would return 1 too early,
      // and the page count below would show it.
      for (int guard = 0; guard < 20 && done < 1.0f; ++guard) done = manager.Load(set.c_str(), step, f.files.texts);
      EXPECT_EQ(done, 1.0f);
      ASSERT_EQ(manager.pages.size(), 3u) << "step " << step << ", line break " << tail.size();
      ASSERT_NE(manager.FindMenu("one"), nullptr);
      // "c" stands on the last line of its page file, which has no line break, so finding it shows
      // that the page was read to its end.
      EXPECT_NE(manager.FindMenu("one")->FindControl("c"), nullptr);
      EXPECT_NE(manager.FindMenu("two"), nullptr);
    }
  }
}

// Menu pages: description reading, the per-frame snapshots, the missing-name messages, input routing and drawing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/script_loader.h"
#include "menu/any_menu.h"
#include "menu/button_control.h"
#include "menu/check_box_control.h"
#include "menu/dialog_chain.h"
#include "menu/drag_item_control.h"
#include "menu/drag_square_control.h"
#include "menu/tab_control.h"
#include "menu/text_box_control.h"
#include "menu/text_window_control.h"
#include "menu/tool_tip.h"
#include "logging_control.h"
#include "menu_files.h"
#include "audio/testing/recording_sound_system.h"
#include "z3k/testing/recording_renderer.h"

namespace {

// Fresh files, renderer and sound system for one page. The tests create the page after the
// fixture, so it is destroyed before the renderer and sounds it points to. The 100 x 100 screen
// set here is the one the drawing test reads back as a viewport 100 wide.
struct page_fixture_t {
  page_fixture_t() { renderer.SetResolution(100, 100, 100, 100); }
  menu_files_t files;
  recording_renderer_c renderer;
  recording_sound_system_c sounds;
};

// Builds 18 lines, and the count matters because the reading test expects one call per line. The
// last "\n" belongs to dialog.txt, which is written while the string is built, so the page text
// itself ends without a line break. Controls come before the lines that name them. The lines with
// ghost, nowhere and nobody are there to raise messages, and Unknown is a keyword the reader must
// pass over.
std::string PageText(const menu_files_t& _f) {
  const std::string b = _f.Path("button.txt");
  return "FullScreenMenu\n"
         "ButtonControl both " +
         b + " x=0.1 y=0.1 w=0.2 h=0.1 x1=0.5 x2=0.7 y1=0.6 y2=0.9\n" + "ButtonControl place " + b +
         " x=0.1 y=0.2 w=0.2 h=0.1\n" + "ButtonControl partial " + b + " x=0.1 y=0.2 w=0.2 x1=0.5 x2=0.7 y1=0.6\n" +
         "CheckBoxControl box " + _f.Path("check.txt") + " x=0.3 y=0.4\n" + "ProgressBarControl bar " +
         _f.Path("bar.txt") + " x1=0 x2=1 y1=0.9 y2=1\n" + "GfxButtonControl gfx " + _f.Path("gfx.txt") + "\n" +
         "DragSquareControl square x=0.5 y=0.5 w=0.1 h=0.1\n" + "DragItemControl item " + _f.Path("item.txt") +
         " x=0.5 y=0.5 w=0.05 h=0.05\n" + "TabControl tab " + _f.Path("tab.txt") + " x=0.6 y=0.1 w=0.2 h=0.05\n" +
         "AddItemToDragSquare item square\n"
         "AddItemToDragSquare ghost nowhere\n"
         "AddItem nobody key1\n"
         "AddItem BOTH key1\n"
         "Disable nobody\n"
         "Disable box\n"
         "Unknown a=1\n"
         "AddDialogChain chain dlg " +
         _f.Write("dialog.txt", "ButtonControl ok " + b + " x=0 y=0 w=0.1 h=0.1\n");
}

}  // namespace

TEST(MenuPageTest, ReadsEveryKeywordOneLinePerCall) {
  page_fixture_t f;
  any_menu_c page("main", &f.renderer, &f.sounds);
  // Without a line break at the end, the call that reads the last line finishes; with one, the next call does.
  const std::string file = f.files.Write("page.txt", PageText(f.files));
  // Capturing starts before the first read because the missing names are reported on stderr while
  // their lines are read, not at the end.
  testing::internal::CaptureStderr();
  std::vector<float> fractions;
  // The guard turns a read that never reaches 1 into a failed count of 100 below instead of a test
  // that hangs.
  for (int guard = 0; guard < 100; ++guard) {
    // With 1 as the second argument a call reads one line and returns the fraction read so far.
    // The tests that pass 0 get the whole file from a single call.
    fractions.push_back(page.LoadDescription(file.c_str(), 1, f.files.texts));
    if (fractions.back() >= 1.0f) break;
  }
  const std::string messages = testing::internal::GetCapturedStderr();
  ASSERT_EQ(fractions.size(), 18u);
  EXPECT_EQ(fractions.back(), 1.0f);
  // The fraction must grow strictly, so a line that adds no control, such as Unknown, still has to
  // move it forward.
  for (size_t i = 1; i < fractions.size(); ++i) EXPECT_LT(fractions[i - 1], fractions[i]) << i;
  EXPECT_EQ(page.description, nullptr);
  EXPECT_TRUE(page.full_screen);

  // The ghost line must give two messages, one for the item and one for the square, so a missing
  // item does not stop the search for the square. The last text comes from the line "AddItem BOTH
  // key1": the button "both" is found with letter case ignored, and the call ends in the base
  // class's AddItem, which only complains.
  for (const char* text : {"ghost - item Not found - (AddItemToDragSquare)",
                           "nowhere - Square Not found - (AddItemToDragSquare)", "Additem - zla nazwa kontrolik!",
                           "Disable - zla nazwa kontrolik!", "Nieprawidlowa nazwa kontrolki w additem ??"})
    EXPECT_NE(messages.find(text), std::string::npos) << text;
  // The item that does exist must not be reported along with the missing ones.
  EXPECT_EQ(messages.find("item - item Not found"), std::string::npos);

  // Shows which set of numbers places a button. "both" has x y w h and x1 x2 y1 y2, and the
  // corners win. "place" has only x y w h, so right is 0.1 + 0.2 = 0.3 and bottom is 0.2 + 0.1 =
  // 0.3. "partial" lacks h and y2, so neither set is complete and all four edges stay 0.
  struct rect_case_t {
    const char* name;
    float left, top, right, bottom;
  } rects[] = {{"both", 0.5f, 0.6f, 0.7f, 0.9f}, {"place", 0.1f, 0.2f, 0.3f, 0.3f}, {"partial", 0, 0, 0, 0}};
  for (const rect_case_t& c : rects) {
    auto* button = dynamic_cast<button_control_c*>(page.FindControl(c.name));
    // An assertion rather than an expectation, since the pointer is dereferenced right below and a
    // null would end the whole run.
    ASSERT_NE(button, nullptr) << c.name;
    EXPECT_FLOAT_EQ(button->left, c.left) << c.name;
    EXPECT_FLOAT_EQ(button->top, c.top) << c.name;
    EXPECT_FLOAT_EQ(button->right, c.right) << c.name;
    EXPECT_FLOAT_EQ(button->bottom, c.bottom) << c.name;
  }
  // The page line says "box"; finding it as "BOX" shows that the lookup ignores letter case.
  auto* box = dynamic_cast<check_box_control_c*>(page.FindControl("BOX"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->position.y, 0.4f);
  // IsDisabled answers false for a control that is switched off: the "Disable box" line has run,
  // and a control in use answers true. Keep this sense in mind when changing callers.
  EXPECT_FALSE(box->IsDisabled());
  auto* tab = dynamic_cast<tab_control_c*>(page.FindControl("tab"));
  ASSERT_NE(tab, nullptr);
  // The place from the page's line is kept in base, apart from header, which holds the header as
  // drawn in the current frame.
  EXPECT_EQ(tab->base.w, 0.2f);
  EXPECT_EQ(tab->order_buttons.size(), 1u);
  auto* square = dynamic_cast<drag_square_control_c*>(page.FindControl("square"));
  ASSERT_NE(square, nullptr);
  // The square is given x y w h but stores edges, so right is 0.5 + 0.1 = 0.6.
  EXPECT_FLOAT_EQ(square->right, 0.6f);
  EXPECT_TRUE(square->items.empty());
  ASSERT_EQ(page.dialog_chains.size(), 1u);
  ASSERT_EQ(page.dialog_chains[0]->pages.size(), 1u);
  // Pages of a dialog chain are read together with the page that names the chain, but start
  // hidden.
  EXPECT_FALSE(page.dialog_chains[0]->pages[0]->IsVisible());
  EXPECT_NE(page.dialog_chains[0]->pages[0]->FindControl("ok"), nullptr);
  // The longest go-in and go-out times are the graphic button's.
  EXPECT_FLOAT_EQ(page.GetGoInTime(), 0.4f);
  EXPECT_FLOAT_EQ(page.GetGoOutTime(), 0.6f);

  // Whole, a second read appends; an empty file counts as read at once.
  EXPECT_EQ(
      page.LoadDescription(f.files.Write("more.txt", "ButtonControl more " + f.files.Path("button.txt") + "\n").c_str(),
                           0, f.files.texts),
      1.0f);
  // The first read left the page complete, so this file is read from its own start and its control
  // joins the existing ones.
  EXPECT_NE(page.FindControl("more"), nullptr);
  EXPECT_EQ(page.LoadDescription(f.files.Write("empty.txt", "; nothing\n").c_str(), 1, f.files.texts), 1.0f);
}

TEST(MenuPageTest, SnapshotsAndMissingNames) {
  page_fixture_t f;
  any_menu_c page("main", &f.renderer, &f.sounds);
  // The file ends with a line break, and with 0 as the second argument one call still reads it to
  // the end.
  page.LoadDescription(
      f.files.Write("page.txt", "CheckBoxControl box " + f.files.Path("check.txt") + " x=0 y=0\n").c_str(), 0,
      f.files.texts);
  page.ControlSetState("box", true);
  // Setting goes straight to the control, while getting reads the snapshot the page took in its
  // last Process. The new value therefore shows only after the next frame.
  EXPECT_FALSE(page.ControlGetBool("box"));
  page.Process(1.0f);
  EXPECT_TRUE(page.ControlGetBool("Box"));
  menu_ret_c ret;
  // Filled with leftovers so that the checks below can tell a cleared result from an untouched
  // one: for a missing name the page resets the structure instead of leaving it as it was.
  ret.index = 7;
  ret.text = "old";
  page.ControlGetState("nobody", ret);
  EXPECT_EQ(ret.index, 0);
  EXPECT_STREQ(ret.text.GetData(), "");

  // One text for five calls: whichever type is passed, the message names the menu_ret_c form of
  // ControlSetState.
  const std::string set_state =
      "nobody Not found! - void any_menu_c::ControlSetState(char *ControlName, menu_ret_c *Ret)";
  struct case_t {
    // The calls are stored as lambdas that capture page and ret by reference, so both must outlive
    // the table.
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {[&] { page.ControlDisable("nobody", true); },
       "nobody Not found! - void any_menu_c::ControlDisable(char *ControlName, bool dis)"},
      {[&] { EXPECT_FALSE(page.ControlIsDisabled("nobody")); },
       "nobody Not found! - bool any_menu_c::ControlIsDisabled(char *ControlName)"},
      {[&] { page.ControlSetState("nobody", &ret); }, set_state},
      {[&] { page.ControlSetState("nobody", 0.5f); }, set_state},
      {[&] { page.ControlSetState("nobody", 3); }, set_state},
      {[&] { page.ControlSetState("nobody", string_c("x")); }, set_state},
      {[&] { page.ControlSetState("nobody", false); }, set_state},
  };
  // Capturing starts anew for each case, so a message left by an earlier call cannot satisfy a
  // later one.
  for (const case_t& c : cases) {
    testing::internal::CaptureStderr();
    c.call();
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.text), std::string::npos) << c.text;
  }
  // Passing false switches the box off, and ControlIsDisabled then answers false. A missing name
  // also gives false, so the answer alone does not tell the two apart; the message does.
  page.ControlDisable("box", false);
  EXPECT_FALSE(page.ControlIsDisabled("box"));
}

TEST(MenuPageTest, InputRoutingAndDrawingOrder) {
  page_fixture_t f;
  any_menu_c page("main", &f.renderer, &f.sounds);
  // The controls write to the renderer's own list of calls, so page drawing and control calls land
  // in one sequence and their order can be compared.
  std::vector<std::string>& log = f.renderer.calls;
  auto* a = new logging_control_c("a", &log);
  auto* active = new logging_control_c("active", &log);
  auto* hovered = new logging_control_c("hovered", &log);
  // AddControl hands the controls over to the page, which is why nothing here deletes them. The
  // order of adding is also the order in which the page visits them.
  for (logging_control_c* c : {a, active, hovered}) page.AddControl(c);
  // The states are set by hand, since the routing depends on state and not on how a control came
  // to it.
  hovered->state = k_menu_mouse_over;
  active->state = k_menu_active;

  // While the active control has the mouse inside, it alone gets the real position, the hovered
  // one is sent to -1 -1 so that it lets go, and "a" hears nothing. With the mouse outside the
  // active control, all three get the position in the order they were added.
  struct case_t {
    bool inside;
    std::vector<std::string> expected;
  } cases[] = {
      {true, {"hovered MouseMove -1 -1", "active MouseMove 0.5 0.25"}},
      {false, {"a MouseMove 0.5 0.25", "active MouseMove 0.5 0.25", "hovered MouseMove 0.5 0.25"}},
  };
  for (const case_t& c : cases) {
    active->inside = c.inside;
    log.clear();
    page.MouseMove(0.5f, 0.25f, 0, 0);
    EXPECT_EQ(log, c.expected);
  }
  log.clear();
  // Keys go to the active control only, but the click reaches all three, in the order they were
  // added. A control must therefore decide for itself whether a click is meant for it.
  page.KeyDown(13);
  page.KeyChar(13);
  page.MouseClick();
  EXPECT_EQ(log, (std::vector<std::string>{"active KeyDown 13", "active KeyChar 13", "a MouseClick",
                                           "active MouseClick", "hovered MouseClick"}));
  log.clear();
  page.Render();
  // One fill by the page and three control calls. The size is asserted first because log[0] and
  // the range from the second entry on are read below.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "Fill (0,0,0) 0 0 1 0");
  EXPECT_EQ(f.renderer.GetViewportWidth(), 100);
  // The active control was added second but is drawn last, so that it lies over the others; the
  // other two keep their order.
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()),
            (std::vector<std::string>{"a Render", "hovered Render", "active Render"}));
  // Hidden, the page draws nothing and takes no input.
  page.Show(false);
  log.clear();
  page.Render();
  page.MouseMove(0.1f, 0.1f, 0, 0);
  page.KeyDown(13);
  EXPECT_TRUE(log.empty());
}

TEST(MenuPageTest, ChainsThatComeBackAndSquaresThatOwnItems) {
  page_fixture_t f;
  // A chain whose page reads a file already being read is refused, through any number of pages.
  const std::string a = f.files.Path("a.txt"), b = f.files.Path("b.txt");
  f.files.Write("a.txt", "AddDialogChain chain b " + b + "\n");
  f.files.Write("b.txt", "AddDialogChain chain a " + a + "\n");
  // The ring is entered from both ends, so the refusal does not depend on which file comes first.
  // The error leaves LoadDescription as an exception, and a new page is made for each round.
  for (const std::string& file : {a, b}) {
    any_menu_c page("main", &f.renderer, &f.sounds);
    EXPECT_THROW(page.LoadDescription(file.c_str(), 0, f.files.texts), command_error_c) << file;
  }

  // Items held by a square: deleting the square deletes them and takes them off the page; clearing deletes the
  // rest once.
  any_menu_c page("main", &f.renderer, &f.sounds);
  // The three items share one description file, and the last line has no line break, so "loose"
  // also shows that an unfinished last line is read.
  const std::string item = f.files.Path("item.txt");
  page.LoadDescription(
      f.files
          .Write("drag.txt",
                 "DragSquareControl square x=0 y=0 w=1 h=1\n"
                 "DragItemControl one " +
                     item + "\n" + "DragItemControl two " + item + "\n" + "DragItemControl loose " + item)
          .c_str(),
      0, f.files.texts);
  auto* square = dynamic_cast<drag_square_control_c*>(page.FindControl("square"));
  ASSERT_NE(square, nullptr);
  // Two of the three items go into the square; "loose" stays out, so that it can be seen to
  // survive.
  for (const char* name : {"one", "two"}) dynamic_cast<drag_item_control_c*>(page.FindControl(name))->SetSquare(square);
  // Deleted directly, not through the page. The square and its items must take themselves off the
  // page's list, or the lookups, Process and Clear below would reach freed memory.
  delete square;
  for (const char* name : {"square", "one", "two"}) EXPECT_EQ(page.FindControl(name), nullptr) << name;
  EXPECT_NE(page.FindControl("loose"), nullptr);
  // A whole frame over the remaining controls shows that the page holds no pointer to the deleted
  // ones.
  page.Process(1.0f);
  page.Clear();
  EXPECT_EQ(page.FindControl("loose"), nullptr);
}

TEST(MenuPageTest, EveryControlKindByItsKeyword) {
  page_fixture_t f;
  // A file with nothing but a comment: every kind on the page has to be built with no scene, font
  // or sound named.
  const std::string e = f.files.Write("plain.txt", "; defaults\n");
  std::string text;
  // The keyword serves as the control's name too, so the loop further down can look the controls
  // up by the same words.
  for (const char* keyword :
       {"TextWindowControl", "SliderControl", "SliderHorizontalControl", "ComboBoxControl", "ListBoxControl"})
    text += std::string(keyword) + " " + keyword + " " + e + " x=0.1 y=0.1 w=0.2 h=0.2\n";
  text += "BoardControl BoardControl " + e + "\nTextBoxControl named " + e + " x=0 y=0 w=0.1 h=0.1 text=key2\n" +
          "TextBoxControl empty " + e + "\nToolTip " + e + "\n";
  any_menu_c page("main", &f.renderer, &f.sounds);
  page.LoadDescription(f.files.Write("kinds.txt", text).c_str(), 0, f.files.texts);
  for (const char* name : {"TextWindowControl", "SliderControl", "SliderHorizontalControl", "ComboBoxControl",
                           "ListBoxControl", "BoardControl"})
    EXPECT_NE(page.FindControl(name), nullptr) << name;
  auto* named = dynamic_cast<text_box_control_c*>(page.FindControl("named"));
  auto* empty = dynamic_cast<text_box_control_c*>(page.FindControl("empty"));
  ASSERT_NE(named, nullptr);
  ASSERT_NE(empty, nullptr);
  // text= holds a key, not the words themselves: key2 is looked up in the texts passed to
  // LoadDescription and gives "Second". Without text= the box stays empty.
  EXPECT_TRUE(named->text == u"Second");
  EXPECT_EQ(empty->text.GetLength(), 0u);
  EXPECT_FLOAT_EQ(named->right, 0.1f);
  // The ToolTip line carries no name, and its result is kept in the page's own field instead of
  // being looked up by name.
  EXPECT_NE(page.tool_tip, nullptr);
  // There is nothing to compare here; a frame and a drawing must simply get through with controls
  // that have no bodies or fonts.
  page.Process(1.0f);
  page.Render();
}

namespace {

// A page with every kind of the second menu system at 800 x 600, two text boxes among them, and a tool tip that
// waits 0.5 s and fades in over 1 s.
struct kinds_page_t {
  kinds_page_t() {
    renderer.SetResolution(800, 600, 800, 600);
    const std::string body = files.Path("body.scn");
    const std::string font = "Charset name=Arial height=10 bold=0 italic=0 underline=0 strikeout=0\n";
    // A slider without arrows or a bar, shared by the list and the combo box.
    const std::string slider = files.Write("slider.txt", "Speed 1\n");
    const std::string arrows = "BarFile " + body + "\nArrow_Enabled start=0 end=1 loop=0\nSpeed 0.25\n";
    // ClickDontClear keeps the old text when a click starts the editing, so typed letters are
    // appended. Only letters are allowed, up to 10 characters, which leaves room for "FirstAB"
    // with 7.
    const std::string box = files.Write(
        "box.txt", font + "BodyFile " + body +
                       "\nEnabled start=0 end=1 loop=0\nMouseOver start=1 end=2 loop=0\n"
                       "Action start=2 end=3 loop=0\nClickDontClear\n"
                       "InputMode AllowNumbers=0 AllowLetters=1 AllowOther=0 AllowSpace=0\nInputLenght 10\n");
    // The order of the controls fixes the order of the drawn texts the tests compare: list,
    // window, first, second, combo. The places do not overlap, so one mouse position means one
    // control.
    const std::string text =
        "SliderControl vertical " +
        files.Write("v.txt", "ArrowUpFile " + body + "\nArrowDownFile " + body + "\n" + arrows) +
        " x=0.9 y=0.1 w=0.02 h=0.4\n" + "SliderHorizontalControl horizontal " +
        files.Write("h.txt", "ArrowLeftFile " + body + "\nArrowRightFile " + body + "\n" + arrows) +
        " x=0.1 y=0.9 w=0.4 h=0.02\n" + "ListBoxControl list " +
        files.Write("list.txt", font + "BorderFile " + body + "\nMarkFile " + body + "\nSliderFile " + slider +
                                    "\nRowShift 0.05\n") +
        " x=0.1 y=0.1 w=0.3 h=0.2\n" + "BoardControl board " +
        files.Write("board.txt", "BodyFile " + body +
                                     "\nGoIn start=0 end=0.5 loop=0\nGoOut start=0 end=0.75 loop=0\n"
                                     "Enabled start=1 end=2 loop=1\n") +
        "\nTextWindowControl window " + files.Write("window.txt", font) + " x=0.5 y=0.1 w=0.3 h=0.2\n" +
        "TextBoxControl first " + box + " x=0.1 y=0.5 w=0.2 h=0.05 text=key1\n" + "TextBoxControl second " + box +
        " x=0.1 y=0.6 w=0.2 h=0.05 text=key2\n" + "ComboBoxControl combo " +
        files.Write("combo.txt", font + "MainBorderFile " + body + "\nSliderFile " + slider + "\nMaxItems 3\n") +
        " x=0.5 y=0.5 w=0.2 h=0.05\n" + "AddItem list key1\nAddItem combo key2\n" + "ToolTip " +
        files.Write("tip.txt", font + "Time fadein=1 delay=0.5\n") + "\n";
    page.LoadDescription(files.Write("kinds.txt", text).c_str(), 0, files.texts);
    // The page's description gives the window no words, so they are set here.
    dynamic_cast<text_window_control_c&>(*page.FindControl("window")).SetText(u"Words");
  }
  // Moves the mouse and runs one frame.
  void Frame(float _x, float _y, float _time) {
    page.MouseMove(_x, _y, 0, 0);
    page.Process(_time);
  }
  // The texts drawn by the next Render, each as "text transparency".
  std::vector<std::string> Drawn() {
    // Remembers where the log stands instead of clearing it, so that only the calls of this Render
    // are looked at.
    const size_t from = renderer.calls.size();
    page.Render();
    std::vector<std::string> out;
    for (size_t i = from; i < renderer.calls.size(); ++i) {
      const std::string& line = renderer.calls[i];
      if (line.compare(0, 9, "DrawText ") != 0) continue;
      // "DrawText <font> x y w h text colour transparency": the text is the seventh field.
      size_t text = 0;
      // Each step goes past one more space: the first lands on the font, the next four on x y w h,
      // the sixth on the text. This holds only while the font's name has no space in it.
      for (int field = 0; field < 6; ++field) text = line.find(' ', text) + 1;
      // The end is found from the right, past the transparency and then the colour, so the text
      // itself may contain spaces. A line ending in "First (1,1,1) 0.25" gives "First 0.25".
      const size_t colour = line.rfind(' ', line.rfind(' ') - 1);
      out.push_back(line.substr(text, colour - text) + line.substr(line.rfind(' ')));
    }
    return out;
  }
  int State(const char* _name) { return page.FindControl(_name)->state; }

  menu_files_t files;
  recording_renderer_c renderer;
  recording_sound_system_c sounds;
  // Declared last, so it is built after the renderer and sounds it is given and destroyed before
  // them.
  any_menu_c page{"kinds", &renderer, &sounds};
};

}  // namespace

TEST(MenuPageTest, SecondSystemKindsFadeThroughTransitions) {
  kinds_page_t k;
  // The first box covers 0.1 to 0.3 across and 0.5 to 0.55 down, so this position hovers it and
  // nothing else.
  k.Frame(0.2f, 0.52f, 0.25f);
  ASSERT_EQ(k.State("first"), k_menu_mouse_over);
  // Each kind draws its texts with the page's transition as their transparency: wholly out, nothing shows.
  k.page.SetTransition(1.0f);
  k.page.Process(0.5f);
  EXPECT_TRUE(k.Drawn().empty());
  // A transition of 0 is wholly in and 1 wholly out. No control is active, so the five texts below
  // come in the order of the page's lines; hovering alone does not move the first box.
  k.page.SetTransition(0.25f);
  k.page.Process(0.5f);
  // The list's row, the window's words, both boxes' texts and the combo box's selected item.
  EXPECT_EQ(k.Drawn(),
            (std::vector<std::string>{"First 0.25", "Words 0.25", "First 0.25", "Second 0.25", "Second 0.25"}));
  // Going out, the hovered box loses the mouse and the board plays its go-out clip until it has run.
  k.page.GoOut();
  EXPECT_EQ(k.State("board"), k_menu_going_out);
  EXPECT_FLOAT_EQ(k.page.GetGoOutTime(), 0.75f);
  EXPECT_FLOAT_EQ(k.page.GetGoInTime(), 0.5f);
  // Going out began at 0.5 and the board's clip lasts 0.75, so it is over at 1.25 and this frame
  // at 1.5 finds the board enabled again. The first box is merely enabled although the mouse was
  // never moved.
  k.page.Process(1.5f);
  EXPECT_EQ(k.State("first"), k_menu_enabled);
  EXPECT_EQ(k.State("board"), k_menu_enabled);
}

TEST(MenuPageTest, SecondSystemKindsTakeInputAndTheActiveOneDrawsLast) {
  kinds_page_t k;
  k.Frame(0.2f, 0.52f, 0.25f);
  // The page passes the click on to its controls, and only the hovered box becomes active.
  k.page.MouseClick();
  ASSERT_EQ(k.State("first"), k_menu_active);
  EXPECT_EQ(k.State("second"), k_menu_enabled);
  // A key arrives as a pair, KeyDown and then KeyChar, yet it must add one letter: 65 and 66
  // append "A" and "B".
  for (int key : {65, 66}) {
    k.page.KeyDown(key);
    k.page.KeyChar(key);
  }
  auto text = [&k](const char* _name) {
    return recording::Utf8(dynamic_cast<text_box_control_c&>(*k.page.FindControl(_name)).text.GetData());
  };
  EXPECT_EQ(text("first"), "FirstAB");
  EXPECT_EQ(text("second"), "Second");
  // A box reports the last key it was given, edited or not: the other box was given none.
  k.page.Process(0.5f);
  // Read from the snapshot, hence the Process just before. 66 is the code of the last key, "B".
  EXPECT_EQ(k.page.ControlGetInt("first"), 66);
  EXPECT_EQ(k.page.ControlGetInt("second"), 0);
  const std::vector<std::string> drawn = k.Drawn();
  // The box being edited comes last, its text and then its caret.
  ASSERT_GE(drawn.size(), 2u);
  EXPECT_EQ(drawn[drawn.size() - 2], "FirstAB 0");
  EXPECT_EQ(drawn.back().compare(0, 2, "| "), 0);
  // Enter ends the editing; the list under the mouse then takes the position.
  k.page.KeyDown(13);
  // The box is hovered rather than enabled, because the mouse has not left it since the click.
  EXPECT_EQ(k.State("first"), k_menu_mouse_over);
  k.Frame(0.2f, 0.15f, 0.75f);
  EXPECT_EQ(k.State("first"), k_menu_enabled);
  EXPECT_EQ(k.State("list"), k_menu_mouse_over);
}

TEST(MenuPageTest, ToolTipFadesInOnceTheMouseRests) {
  kinds_page_t k;
  k.page.FindControl("list")->SetToolTip(u"hint");
  struct frame_t {
    bool move;
    float time;
    const char* tip;  // null: the tip draws nothing
  } frames[] = {
      // While the mouse keeps moving the rest starts again every frame.
      {true, 0.25f, nullptr},
      {true, 0.5f, nullptr},
      {true, 0.75f, nullptr},
      // Resting from 0.75 on: hidden for the delay, then fading in over the fade time, wholly shown after it.
      {false, 1.0f, nullptr},
      {false, 1.25f, nullptr},
      {false, 1.5f, "hint 0.75"},
      {false, 2.0f, "hint 0.25"},
      {false, 3.0f, "hint 0"},
      // Moved on, the tip is still shown while the list keeps the mouse; off the list, nothing.
      {true, 3.25f, "hint 0"},
  };
  // The frames run on one page and their times are absolute, so they depend on their order. The
  // rest begins at 0.75 and the delay ends at 1.25; at 1.5 a quarter of the 1 s fade has passed,
  // which leaves a transparency of 0.75, and at 2.0 it is 0.25.
  for (const frame_t& f : frames) {
    // The small shift by time makes every move a real change of place while x stays within the
    // list, for example 0.2075 at 0.75. A resting frame sends no move at all.
    if (f.move) k.page.MouseMove(0.2f + f.time * 0.01f, 0.15f, 0, 0);
    k.page.Process(f.time);
    std::vector<std::string> tips;
    for (const std::string& line : k.Drawn())
      if (line.compare(0, 5, "hint ") == 0) tips.push_back(line);
    EXPECT_EQ(tips, f.tip ? std::vector<std::string>{f.tip} : std::vector<std::string>{}) << f.time;
  }
  // This point lies outside every placed control, so the tip loses its text and goes back to
  // wholly transparent.
  k.Frame(0.6f, 0.8f, 3.5f);
  EXPECT_EQ(k.page.tool_tip->text, nullptr);
  EXPECT_EQ(k.page.tool_tip->transparency, 1.0f);
}

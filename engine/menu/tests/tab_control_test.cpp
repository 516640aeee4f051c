// The tab control's stack and board layout, its radio elements and the names kept from the mouse.
#include <gtest/gtest.h>

#include <string>

#include "menu/button_control.h"
#include "menu/check_box_control.h"
#include "menu/options_control.h"
#include "menu/tab_control.h"
#include "audio/testing/recording_sound_system.h"
#include "support.h"
#include "z3k/testing/recording_renderer.h"

namespace {

struct tab_fixture_t {
  tab_fixture_t() : dir(test_support::ScratchDir()) {
    Write("check.txt", "Size x=0.01 y=0.01\n");
    Write("button.txt", "Action start=0 end=0 loop=0\n");
    Write("element.txt", "Action start=0 end=0 loop=0\nCheckBoxControl box " + dir + "/check.txt x=0 y=0\n");
  }
  std::string Write(const std::string& _name, const std::string& _text) const {
    test_support::WriteText(dir + "/" + _name, _text);
    return dir + "/" + _name;
  }
  std::unique_ptr<tab_control_c> Make(const std::string& _lines) {
    auto tab = std::make_unique<tab_control_c>("tab", Write("tab.txt", _lines).c_str(), &renderer, &sounds);
    tab->base = {0.1f, 0.8f, 0.2f, 0.05f};
    return tab;
  }
  // A page's frame for the tab: now, Process.
  void Frame(tab_control_c& _tab, float _x, float _y) {
    _tab.MouseMove(_x, _y, 0, 0);
    _tab.now = time += 0.1f;
    _tab.Process(time);
  }
  // Hovers the point, clicks, and runs the frames until a zero-length press is reported. A button keeps a position
  // only while it is placed, so the first frame places it and the second hovers it.
  void Press(tab_control_c& _tab, float _x, float _y) {
    Frame(_tab, _x, _y);
    Frame(_tab, _x, _y);
    _tab.MouseClick();
    for (int i = 0; i < 3; ++i) Frame(_tab, _x, _y);
  }
  std::string dir;
  float time = 0.0f;
  recording_renderer_c renderer;
  recording_sound_system_c sounds;
};

std::string Lines(const tab_fixture_t& _f) {
  const std::string b = _f.dir + "/button.txt", e = _f.dir + "/element.txt";
  return "AddOptionsElement grp early " + e +
         "\n"
         "Check_ON start=0 end=1 loop=0 sound=open.wav\n"
         "Check_OFF start=1 end=2 loop=0 sound=close.wav\n"
         "ButtonControl b1 " +
         b + " x=0 y=0 w=0.15 h=0.04\n" + "ButtonControl b2 " + b + " x=0 y=0 w=0.15 h=0.03\n" +
         "ButtonControl corners " + b + " x1=0 x2=0.5 y1=0 y2=0.5\n" + "OptionsBoard board " + b +
         " x=0 y=0 w=0.3 h=0.1\n" + "OptionsControl grp " + b + " x=0 y=0 w=0.2 h=0.05\n" +
         "AddOptionsElement GRP e0 " + e + "\n" + "AddOptionsElement grp e1 " + e + "\n" + "AddOptionsElement grp e2 " +
         e + "\n" + "HideButtonControl hide " + b + " x=0 y=0 w=0.02 h=0.02\n";
}

void ExpectRect(const button_control_c& _button, float _left, float _top, float _right, float _bottom) {
  EXPECT_NEAR(_button.left, _left, 1e-5f) << _button.name.GetData();
  EXPECT_NEAR(_button.top, _top, 1e-5f) << _button.name.GetData();
  EXPECT_NEAR(_button.right, _right, 1e-5f) << _button.name.GetData();
  EXPECT_NEAR(_button.bottom, _bottom, 1e-5f) << _button.name.GetData();
}

}  // namespace

TEST(TabControlTest, StackBoardAndRadioElements) {
  tab_fixture_t f;
  testing::internal::CaptureStderr();
  std::unique_ptr<tab_control_c> tab = f.Make(Lines(f));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Options not found!"), std::string::npos);
  ASSERT_EQ(tab->order_buttons.size(), 3u);
  options_control_c* group = tab->FindGroup("grp");
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->elements.size(), 3u);
  ASSERT_NE(tab->board, nullptr);
  EXPECT_FALSE(tab->board->IsDisabled());
  EXPECT_EQ(tab->order_buttons[2]->size.y, 0.0f);

  // Closed: the stack collapses and only the header is hit.
  f.Frame(*tab, 0.15f, 0.82f);
  ExpectRect(*tab->order_buttons[0], 0, 0, 0, 0);
  EXPECT_EQ(tab->state, 2);
  EXPECT_TRUE(tab->IsInside(0, 0));
  tab->MouseClick();
  EXPECT_TRUE(tab->open);
  EXPECT_EQ(f.sounds.Count("open.wav Play"), 1u);
  menu_ret_c ret;
  tab->GetState(ret);
  EXPECT_TRUE(ret.flag);

  // Open, the group pressed: the header moves up over the stack and the board shows the three elements.
  f.Press(*tab, 0.2f, 0.82f);
  EXPECT_EQ(tab->expanded, group);
  const float side = 0.3f * 5.0f / 11.0f;
  struct case_t {
    const button_control_c* control;
    float left, top, right, bottom;
  } cases[] = {
      {tab->order_buttons[0].get(), 0.1f, 0.723f, 0.25f, 0.763f},
      {tab->order_buttons[1].get(), 0.1f, 0.763f, 0.25f, 0.793f},
      {tab->order_buttons[2].get(), 0.1f, 0.793f, 0.1f, 0.793f},
      {group, 0.1f, 0.8f, 0.3f, 0.85f},
      {tab->board.get(), 0.1f, 0.356f, 0.4f, 0.666f},
      {group->elements[0].get(), 0.11f, 0.366f, 0.11f + side / 1.33f, 0.366f + side},
      {group->elements[1].get(), 0.26f, 0.366f, 0.26f + side / 1.33f, 0.366f + side},
      {group->elements[2].get(), 0.11f, 0.516f, 0.11f + side / 1.33f, 0.516f + side},
      {tab->hide_button.get(), 0.37f, 0.364f, 0.4f, 0.384f},
  };
  for (const case_t& c : cases) ExpectRect(*c.control, c.left, c.top, c.right, c.bottom);
  EXPECT_NEAR(tab->header.y, 0.666f, 1e-5f);
  EXPECT_NEAR(tab->hit_area.y, 0.363f, 1e-5f);
  EXPECT_NEAR(tab->hit_area.h, 0.487f, 1e-5f);

  // The second element's activation checks it alone, selects it and closes the board.
  f.Press(*tab, 0.3f, 0.4f);
  EXPECT_EQ(group->selection, group->elements[1].get());
  EXPECT_TRUE(group->chosen);
  EXPECT_EQ(tab->expanded, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(group->elements[i]->check_box->value, i == 1) << i;
  ExpectRect(*tab->board, 0, 0, 0, 0);
  group->elements[1]->caption = "Two";
  group->prefix = "Mode";
  f.Frame(*tab, -1.0f, -1.0f);
  EXPECT_EQ(std::string(group->caption.GetData()), "Mode > Two");
}

TEST(TabControlTest, FourNamesNeverGetTheMouse) {
  tab_fixture_t f;
  const std::string b = f.dir + "/button.txt";
  std::string lines;
  for (const char* order : {"Kamikaze", "destruct", "Fire"})
    lines += std::string("ButtonControl ") + order + " " + b + " x=0 y=0 w=0.2 h=0.04\n";
  for (const char* group : {"BEHEVIOUR", "Sensors"})
    lines += std::string("OptionsControl ") + group + " " + b + " x=0 y=0 w=0.2 h=0.04\n";
  std::unique_ptr<tab_control_c> tab = f.Make(lines);
  tab->open = true;
  tab->MouseMove(0.2f, 0.7f, 0, 0);
  // Each sub-control in turn under the mouse: only "Fire" is hovered.
  f.Frame(*tab, 0.2f, 0.7f);
  const float y0 = tab->order_buttons[0]->top;
  for (int i = 0; i < 5; ++i) {
    const float y = y0 + 0.04f * static_cast<float>(i) + (i >= 3 ? 0.007f : 0.0f) + 0.02f;
    f.Frame(*tab, 0.2f, y);
    f.Frame(*tab, 0.2f, y);
    const any_menu_control_c& control = i < 3 ? static_cast<any_menu_control_c&>(*tab->order_buttons[i])
                                              : static_cast<any_menu_control_c&>(*tab->option_groups[i - 3]);
    EXPECT_EQ(control.state, i == 2 ? 2 : 1) << control.name.GetData();
  }
}

TEST(TabControlTest, ClosingKeepsTheBoardAndDisabledElementsHideIt) {
  tab_fixture_t f;
  testing::internal::CaptureStderr();
  std::unique_ptr<tab_control_c> tab = f.Make(Lines(f));
  testing::internal::GetCapturedStderr();
  options_control_c* group = tab->FindGroup("grp");
  tab->open = true;
  f.Press(*tab, 0.2f, 0.82f);
  ASSERT_EQ(tab->expanded, group);
  const float board[4] = {tab->board->left, tab->board->top, tab->board->right, tab->board->bottom};
  // Closed from the moved header: the board keeps its place and the hide button still gets the mouse there.
  f.Frame(*tab, 0.15f, 0.67f);
  f.Frame(*tab, 0.15f, 0.67f);
  tab->MouseClick();
  f.Frame(*tab, 0.38f, 0.37f);
  EXPECT_FALSE(tab->open);
  EXPECT_EQ(tab->expanded, group);
  ExpectRect(*tab->board, board[0], board[1], board[2], board[3]);
  EXPECT_EQ(tab->hide_button->mouse.x, 0.38f);
  // Open again, the board is back; with every element disabled it goes.
  tab->open = true;
  f.Frame(*tab, -1.0f, -1.0f);
  ExpectRect(*tab->board, board[0], board[1], board[2], board[3]);
  for (auto& element : group->elements) element->Disable(false);
  f.Frame(*tab, -1.0f, -1.0f);
  ExpectRect(*tab->board, 0, 0, 0, 0);
  ExpectRect(*tab->hide_button, 0, 0, 0, 0);
}

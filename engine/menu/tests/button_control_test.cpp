// Controls built from small description files and saved body scenes, driven through the recording renderer and
// the recording sound system.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/file_error.h"
#include "core/ofs_file.h"
#include "core/script_loader.h"
#include "menu/button_control.h"
#include "menu/check_box_control.h"
#include "audio/testing/recording_sound_system.h"
#include "support.h"
#include "z3k/font.h"
#include "z3k/scene.h"
#include "z3k/testing/recording_renderer.h"

namespace {

using test_support::ScratchDir;
using test_support::WriteText;

struct fixture_t {
  // Saves an empty scene that descriptions can name as their body. The file is closed here so that
  // its contents are complete before a control opens it.
  fixture_t() : dir(ScratchDir()) {
    scene_c scene("body", nullptr);
    ofs_file_c file((dir + "/body.scn").c_str());
    scene.Save(file);
    file.Close();
  }
  // Returns the full path, so a description can be written right inside a constructor call.
  std::string Write(const std::string& _name, const std::string& _text) const {
    const std::string path = dir + "/" + _name;
    WriteText(path, _text);
    return path;
  }
  std::string Body() const { return dir + "/body.scn"; }

  std::string dir;
  recording_renderer_c renderer;
  recording_sound_system_c sounds;
};

// The clips take separate stretches of the scene's time, so the body's start time tells which one
// is playing: 0 disabled, 1 enabled, 2 mouse over, 3 action. The length sets only the end of the
// action, so 0.5 gives 3 to 3.5 and 0 gives a clip that ends where it starts. The unknown last
// line must be passed over.
std::string ButtonText(const fixture_t& _f, float _action_length) {
  return "BodyFile " + _f.Body() +
         "\n"
         "Disabled start=0 end=1 loop=0\n"
         "Enabled start=1 end=2 loop=1\n"
         "MouseOver start=2 end=3 loop=0 sound=over.wav\n"
         "Action start=3 end=" +
         std::to_string(3.0f + _action_length) +
         " loop=0 sound=press.wav\n"
         "Enabled_Charset Color=1,0,0 DeltaX=0.01 DeltaY=0.02\n"
         "Unknown a=1\n";
}

// Runs one frame as a page does: now, Process, then the state snapshot.
int Frame(button_control_c& _button, float _time) {
  // The time is set before Process and stays in the button afterwards. A click between two frames
  // therefore counts from the earlier frame's time.
  _button.now = _time;
  _button.Process(_time);
  menu_ret_c ret;
  _button.GetState(ret);
  // The index is 0 when idle, 1 while a press runs, and 2 in the one frame in which the press is
  // completed.
  return ret.index;
}

// A button's description holds no place; a page's line normally supplies it. These edges put the
// centre at 0.3, 0.25.
void Place(button_control_c& _button) {
  _button.left = 0.2f;
  _button.top = 0.2f;
  _button.right = 0.4f;
  _button.bottom = 0.3f;
}

}  // namespace

TEST(MenuControlTest, BaseSlotsComplainAndGoOn) {
  any_menu_control_c control("c", nullptr, nullptr, nullptr);
  EXPECT_EQ(control.description, nullptr);
  EXPECT_EQ(control.state, 1);
  // So far in the past that an action which never happened cannot look like a recent one.
  EXPECT_EQ(control.action_start, -10000000.0f);
  menu_ret_c ret;
  // The messages are compared letter for letter, odd spellings included, so a change of wording in
  // the base class has to be made here too. The slots that return something must still give a
  // plain false after complaining.
  struct case_t {
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {[&] { control.Render(); }, "void any_menu_control_c::Render() -  Virtual!"},
      {[&] { control.Process(0.0f); }, "void any_menu_control_c::Process(float Time) - Virtal!"},
      {[&] { control.ProcessScript(); }, "void any_menu_control_c::ProcessScript() - Virtal!"},
      {[&] { control.AddItem(u"x"); },
       "void any_menu_control_c::AddItem(char *ItemName)- Nieprawidlowa nazwa kontrolki w additem ??"},
      {[&] { control.RemoveItem(u"x"); },
       "void any_menu_control_c::RemoveItem(char *ItemName)- Nieprawidlowa nazwa kontrolki??"},
      {[&] { control.Disable(true); }, "void any_menu_control_c::Disable(bool Dis = true) -  virtual!"},
      {[&] { EXPECT_FALSE(control.IsDisabled()); }, "bool any_menu_control_c::IsDisabled() - virtual!"},
      {[&] { control.GetState(ret); }, "void any_menu_control_c::GetState(menu_ret_c &Ret) - virtual!"},
      {[&] { control.SetState(&ret); }, "void any_menu_control_c::SetState(menu_ret_c *Ret) - virtual!"},
      {[&] { EXPECT_FALSE(control.IsInside(0, 0)); }, "any_menu_control_c::IsInside(float x, float y)"},
  };
  for (const case_t& c : cases) {
    testing::internal::CaptureStderr();
    c.call();
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
  }
  // The silent slots.
  testing::internal::CaptureStderr();
  // Set before the calls because hover_start is expected to take over this value.
  control.now = 5.0f;
  control.GoOut();
  control.SetVolume(3.0f);
  control.SetTransition(0.5f);
  control.MouseClick();
  control.KeyDown(13);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(control.hover_start, 5.0f);
  EXPECT_EQ(control.transition, 0.5f);
  // A control with no go-out clip reports 0, so it does not lengthen the time its page needs.
  EXPECT_EQ(control.GetGoOutTime(), 0.0f);
}

TEST(ButtonControlTest, HoverClickAndActivation) {
  fixture_t f;
  button_control_c button("b", f.Write("button.txt", ButtonText(f, 0.5f)).c_str(), &f.renderer, &f.sounds);
  ASSERT_NE(button.body, nullptr);
  EXPECT_EQ(f.sounds.Count("CreateStaticSource over.wav 0"), 1u);
  // Color=1,0,0 leaves y, the second part, at 0, and DeltaY=0.02 arrives in the offset's y.
  EXPECT_EQ(button.look_colors[button_control_c::k_look_enabled].y, 0.0f);
  EXPECT_FLOAT_EQ(button.look_offsets[button_control_c::k_look_enabled].y, 0.02f);
  // True here means that the button can be used; IsDisabled answers false once it is switched off.
  EXPECT_TRUE(button.IsDisabled());
  Place(button);

  // Edges count as inside.
  button.MouseMove(0.4f, 0.2f, 0, 0);
  // The mouse is on the right top corner exactly. The state changes in the frame, which also
  // starts the mouse-over clip at 2 and plays its sound once.
  EXPECT_EQ(Frame(button, 10.0f), 0);
  EXPECT_EQ(button.state, 2);
  EXPECT_EQ(button.hover_start, 10.0f);
  EXPECT_EQ(button.body->GetTimeStart(), 2.0f);
  EXPECT_EQ(button.body->GetTimeEnd(), 3.0f);
  EXPECT_EQ(f.sounds.Count("over.wav Play"), 1u);

  button.MouseClick();
  EXPECT_EQ(f.sounds.Count("press.wav Play"), 1u);
  EXPECT_EQ(button.state, 3);
  // The press began at 10.0, the time of the last frame, and lasts 0.5. At 10.25 it still runs, at
  // 10.5 it is complete and reported as 2, and at 10.6 the report is gone. The state falls back to
  // hovered because the mouse is still inside.
  EXPECT_EQ(Frame(button, 10.25f), 1);
  EXPECT_EQ(Frame(button, 10.5f), 2);
  EXPECT_EQ(button.state, 2);
  EXPECT_EQ(Frame(button, 10.6f), 0);

  // A position outside the screen is the way to take the mouse off a control.
  button.MouseMove(-1.0f, -1.0f, 0, 0);
  Frame(button, 11.0f);
  EXPECT_EQ(button.state, 1);
  EXPECT_EQ(button.body->GetTimeStart(), 1.0f);

  button.SetVolume(-20.0f);
  // Decibels become a linear factor: 10 to the power of -20 / 20 is 0.1.
  EXPECT_EQ(f.sounds.Count("press.wav SetGain 0.1"), 1u);
  EXPECT_EQ(f.sounds.Count("over.wav SetGain 0.1"), 1u);
}

TEST(ButtonControlTest, ZeroActionDisableDuringPressAndUnplaced) {
  fixture_t f;
  const std::string file = f.Write("button.txt", ButtonText(f, 0.0f));
  button_control_c button("b", file.c_str(), &f.renderer, &f.sounds);
  Place(button);
  button.MouseMove(0.3f, 0.25f, 0, 0);
  Frame(button, 1.0f);
  button.MouseClick();
  // With an action of no length the press is complete in the next frame even though the time has
  // not moved on.
  EXPECT_EQ(Frame(button, 1.0f), 2);

  Frame(button, 2.0f);
  button.MouseClick();
  Frame(button, 2.0f);
  // False switches the button off. The following frame must report no activation and keep state 0
  // although the mouse is still inside.
  button.Disable(false);
  EXPECT_FALSE(button.IsDisabled());
  EXPECT_EQ(Frame(button, 3.0f), 0);
  EXPECT_EQ(button.state, 0);
  button.Disable(true);
  // Switching it on takes effect at once, without a frame in between.
  EXPECT_EQ(button.state, 1);

  // All four edges are 0, and the mouse at 0, 0 would lie on them. A button without a place must
  // still not be hovered, and it makes no renderer call.
  button_control_c hidden("h", file.c_str(), &f.renderer, &f.sounds);
  hidden.MouseMove(0.0f, 0.0f, 0, 0);
  Frame(hidden, 1.0f);
  EXPECT_EQ(hidden.state, 1);
  const size_t before = f.renderer.calls.size();
  hidden.Render();
  EXPECT_EQ(f.renderer.calls.size(), before);
}

TEST(ButtonControlTest, FadeSizeShrinksToTheCentre) {
  fixture_t f;
  button_control_c button("b", f.Write("b.txt", "BodyFile " + f.Body() + "\nFadeSize\n").c_str(), &f.renderer, nullptr);
  Place(button);
  button.SetTransition(1.0f);
  Frame(button, 0.0f);
  // Wholly out, the button has shrunk to its centre: (0.2 + 0.4) / 2 = 0.3 across and (0.2 + 0.3)
  // / 2 = 0.25 down. The size stops at 0.0051 instead of reaching zero.
  EXPECT_FLOAT_EQ(button.body->GetViewportX(), 0.3f);
  EXPECT_FLOAT_EQ(button.body->GetViewportY(), 0.25f);
  EXPECT_FLOAT_EQ(button.body->GetViewportWidth(), 0.0051f);
  EXPECT_FLOAT_EQ(button.body->GetViewportHeight(), 0.0051f);
}

TEST(ButtonControlTest, ConstructionErrorsLeaveTheConstructor) {
  fixture_t f;
  // The action line has no loop, so the constructor refuses it; the next case lacks Color in the
  // same way.
  EXPECT_THROW(button_control_c("b", f.Write("a.txt", "Action start=0 end=1\n").c_str(), &f.renderer, nullptr),
               command_error_c);
  EXPECT_THROW(
      button_control_c("b", f.Write("b.txt", "Enabled_Charset DeltaX=0 DeltaY=0\n").c_str(), &f.renderer, nullptr),
      command_error_c);
  // A missing scene is a different kind of error, and the file error passes through the
  // constructor unchanged.
  EXPECT_THROW(
      button_control_c("b", f.Write("c.txt", "BodyFile " + f.dir + "/none.scn\n").c_str(), &f.renderer, nullptr),
      file_error_c);
  // An error after the body was loaded leaks nothing.
  EXPECT_THROW(button_control_c("b", f.Write("d.txt", "BodyFile " + f.Body() + "\nFadeSize\nCharset name=A\n").c_str(),
                                &f.renderer, &f.sounds),
               command_error_c);
}

TEST(CheckBoxControlTest, ToggleSetStateAndLabelArea) {
  fixture_t f;
  // As with the button, separate stretches of time show which clip the mark plays: 5 for on, 7 for
  // off, 9 for disabled.
  const std::string text = "BorderFile " + f.Body() + "\nCheckFile " + f.Body() +
                           "\n"
                           "Border_Enabled start=0 end=1 loop=0\n"
                           "Border_MouseOver start=1 end=2 loop=0 sound=over.wav\n"
                           "Check_ON start=5 end=6 loop=0 sound=on.wav\n"
                           "Check_OFF start=7 end=8 loop=0 sound=off.wav\n"
                           "Check_Disabled start=9 end=10 loop=0\n"
                           "Charset name=Arial height=10 bold=0 italic=0 underline=0 strikeout=0\n"
                           "Size x=0.05 y=0.05\n";
  f.renderer.SetResolution(800, 600, 800, 600);
  check_box_control_c box("c", f.Write("c.txt", text).c_str(), &f.renderer, &f.sounds);
  // With the size of 0.05 the box covers 0.1 to 0.15 both ways.
  box.position = vector2_c(0.1f, 0.1f);
  box.MouseMove(0.12f, 0.12f, 0, 0);
  box.Process(1.0f);
  EXPECT_EQ(box.state, 2);
  // The click changes the value, the sound and the mark's clip at once, without a frame in
  // between.
  box.MouseClick();
  EXPECT_TRUE(box.value);
  EXPECT_EQ(f.sounds.Count("on.wav Play"), 1u);
  EXPECT_EQ(box.check_mark->GetTimeStart(), 5.0f);
  box.MouseClick();
  EXPECT_FALSE(box.value);
  EXPECT_EQ(f.sounds.Count("off.wav Play"), 1u);
  menu_ret_c ret;
  // A leftover value, to show that GetState writes the index as well as the flag.
  ret.index = 7;
  box.GetState(ret);
  EXPECT_FALSE(ret.flag);
  EXPECT_EQ(ret.index, 0);

  // The box is switched off first. SetState then still stores the value, but the mark keeps the
  // off clip from the last click, 7; switching the box on again picks the clip that fits the
  // value, 5.
  box.Disable(false);
  ret.flag = true;
  box.SetState(&ret);
  EXPECT_TRUE(box.value);
  EXPECT_EQ(box.check_mark->GetTimeStart(), 7.0f);
  box.Disable(true);
  EXPECT_EQ(box.check_mark->GetTimeStart(), 5.0f);

  // The label widens the area only while it sits right of the box.
  box.label = "label";
  // Just right of the box, whose edge is at 0.15, so only the label can make it count as inside.
  // IsInside goes by the position from MouseMove and not by its arguments: 0, 0 lies outside the
  // box and the answer is still true.
  box.MouseMove(0.152f, 0.12f, 0, 0);
  // Makes sure that the label is wide enough to reach the mouse, which is only 0.002 past the
  // edge.
  ASSERT_GT(box.font->GetTextWidthA("label"), 0.01f);
  EXPECT_TRUE(box.IsInside(0, 0));
  box.label_placement = 1;
  EXPECT_FALSE(box.IsInside(0, 0));
}

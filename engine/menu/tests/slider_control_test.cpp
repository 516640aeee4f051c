// The vertical and horizontal sliders and the tool tip.
#include <gtest/gtest.h>

#include "control_fixture.h"
#include "menu/slider_control.h"
#include "menu/slider_horizontal_control.h"
#include "menu/tool_tip.h"

namespace {

// Each clip of an arrow or the bar starts at a different time, so GetTimeStart tells a test which
// one is set: 0 to 3 for the arrow states in the order listed, 5 and 10 for the bar.
std::string SliderText(const control_fixture_t& _f, bool _vertical) {
  const std::string first = _vertical ? "ArrowUpFile " : "ArrowRightFile ";
  const std::string second = _vertical ? "ArrowDownFile " : "ArrowLeftFile ";
  return first + _f.Scene() + "\n" + second + _f.Scene() + "\nBarFile " + _f.Scene() +
         "\n"
         "Arrow_Disabled start=0 end=1 loop=0\n"
         "Arrow_Enabled start=1 end=2 loop=0\n"
         "Arrow_MouseOver start=2 end=3 loop=0 sound=over.wav\n"
         "Arrow_Action start=3 end=4 loop=0 sound=act.wav\n"
         "Bar_Disabled start=5 end=6 loop=0\n"
         "Bar_Action start=10 end=20 loop=0\n"
         "Speed 0.25\n";
}

// A vertical slider on the track (0.5, 0.2)-(0.52, 0.6): the up box is (0.5, 0.18, 0.02, 0.02) and the down box
// (0.5, 0.602, 0.02, 0.022).
struct vertical_t : control_fixture_t {
  // The renderer and sounds come from the base class and so exist before the slider. The rectangle
  // is set after loading.
  vertical_t() : slider("s", Write("s.txt", SliderText(*this, true)).c_str(), &renderer, &sounds) {
    slider.left = 0.5f, slider.top = 0.2f, slider.right = 0.52f, slider.bottom = 0.6f;
  }
  void Move(float _x, float _y) { slider.MouseMove(_x, _y, 0, 0); }
  // Times are absolute; the slider moves by the difference between two frames.
  void Frame(float _time) {
    slider.now = _time;
    slider.Process(_time);
  }
  slider_control_c slider;
};

float Value(any_menu_control_c& _control) {
  menu_ret_c ret;
  _control.GetState(ret);
  return ret.value;
}

void SetValue(any_menu_control_c& _control, float _value) {
  menu_ret_c ret;
  ret.value = _value;
  _control.SetState(&ret);
}

}  // namespace

TEST(SliderControlTest, DraggingPinsTheTrackEnds) {
  // The track runs from 0.2 to 0.6, so y = 0.3 gives (0.3 - 0.2) / 0.4 = 0.25 and 0.5 gives 0.75.
  // Positions beyond the ends give 0 and 1.
  vertical_t v;
  EXPECT_EQ(v.sounds.Count("CreateStaticSource act.wav 0"), 1u);
  v.Move(0.51f, 0.3f);
  v.slider.MouseDown();
  v.Frame(1.0f);
  EXPECT_EQ(v.slider.state, 2);
  EXPECT_FLOAT_EQ(Value(v.slider), 0.25f);
  const struct { float y, value; } cases[] = {{0.0f, 0.0f}, {0.5f, 0.75f}, {0.95f, 1.0f}};
  for (const auto& c : cases) {
    // Off the slider the drag goes on.
    v.Move(0.9f, c.y);
    v.Frame(2.0f);
    EXPECT_FLOAT_EQ(Value(v.slider), c.value) << c.y;
  }
  v.slider.MouseUp();
  // With the button up, this point would mean 0.25, but the value stays at the last dragged 1.
  v.Move(0.51f, 0.3f);
  v.Frame(3.0f);
  EXPECT_FLOAT_EQ(Value(v.slider), 1.0f);
}

TEST(SliderControlTest, HeldDownArrowMovesFromTheNextFrame) {
  vertical_t v;
  SetValue(v.slider, 0.25f);
  // The press counts only on the track; the arrow is then taken with the button held.
  v.Move(0.51f, 0.59f);
  v.slider.MouseDown();
  v.Move(0.51f, 0.61f);
  v.Frame(10.0f);
  EXPECT_EQ(v.slider.arrow_state[slider_control_c::k_down], slider_base_c::k_arrow_held);
  EXPECT_EQ(v.sounds.Count("over.wav Play"), 1u);
  EXPECT_EQ(v.sounds.Count("act.wav Play"), 1u);
  EXPECT_EQ(v.slider.arrows[slider_control_c::k_down]->GetTimeStart(), 3.0f);
  EXPECT_FLOAT_EQ(Value(v.slider), 0.25f);
  // Speed 0.25 over two seconds adds 0.5 to 0.25. The next two seconds would reach 1.25 and stop
  // at 1.
  v.Frame(12.0f);
  EXPECT_FLOAT_EQ(Value(v.slider), 0.75f);
  v.Frame(14.0f);
  EXPECT_FLOAT_EQ(Value(v.slider), 1.0f);
  v.slider.MouseUp();
  // The release changes the arrow's state at once, without a frame.
  EXPECT_EQ(v.slider.arrow_state[slider_control_c::k_down], slider_base_c::k_arrow_mouse_over);

  // The up arrow the same way, towards 0.
  v.Move(0.51f, 0.21f);
  v.slider.MouseDown();
  v.Move(0.51f, 0.19f);
  // The frame at 20 only takes the arrow. One second later 1 becomes 0.75, and four more seconds
  // would pass 0 and stop there.
  v.Frame(20.0f);
  v.Frame(21.0f);
  EXPECT_FLOAT_EQ(Value(v.slider), 0.75f);
  v.Frame(25.0f);
  EXPECT_FLOAT_EQ(Value(v.slider), 0.0f);
}

TEST(SliderControlTest, DisabledSliderNeitherHighlightsNorMoves) {
  vertical_t v;
  // The argument means enabled, so false switches the slider off. IsDisabled follows the same
  // sense and answers false for a control that is off.
  v.slider.Disable(false);
  EXPECT_FALSE(v.slider.IsDisabled());
  EXPECT_EQ(v.slider.bar->GetTimeStart(), 5.0f);
  v.Move(0.51f, 0.3f);
  v.slider.MouseDown();
  v.Frame(1.0f);
  v.Move(0.51f, 0.61f);
  v.Frame(2.0f);
  v.Frame(3.0f);
  EXPECT_EQ(v.slider.state, 0);
  EXPECT_EQ(v.slider.arrow_state[slider_control_c::k_down], 0);
  EXPECT_EQ(Value(v.slider), 0.0f);
  // The two lines are the creation of over.wav and act.wav; no sound was played.
  EXPECT_EQ(v.sounds.calls.size(), 2u);
  v.slider.Disable(true);
  EXPECT_EQ(v.slider.arrows[slider_control_c::k_up]->GetTimeStart(), 1.0f);
  EXPECT_EQ(v.slider.bar->GetTimeStart(), 10.0f);
}

TEST(SliderControlTest, SetStateClampsOnlyTheVerticalSlider) {
  control_fixture_t f;
  // Without a description file or a sound system a slider can still be built and hold a value.
  slider_control_c vertical("v", nullptr, &f.renderer, nullptr);
  slider_horizontal_control_c horizontal("h", nullptr, &f.renderer, nullptr);
  SetValue(vertical, 1.5f);
  SetValue(horizontal, 1.5f);
  EXPECT_EQ(Value(vertical), 1.0f);
  EXPECT_EQ(Value(horizontal), 1.5f);
  // Without "Speed" a held arrow does not move.
  EXPECT_EQ(vertical.speed, 0.0f);
}

// A horizontal slider over (0.2, 0.5)-(0.6, 0.55): the left arrow is (0.2, 0.5, 0.05, 0.05), the right one
// (0.55, 0.5, 0.05, 0.05) and the bar (0.25, 0.5, 0.3, 0.05).
TEST(SliderHorizontalControlTest, HeldArrowsOffTheirAreas) {
  control_fixture_t f;
  slider_horizontal_control_c slider("h", f.Write("h.txt", SliderText(f, false)).c_str(), &f.renderer, &f.sounds);
  slider.left = 0.2f, slider.top = 0.5f, slider.right = 0.6f, slider.bottom = 0.55f;
  SetValue(slider, 0.5f);
  float time = 0.0f;
  // Moves the mouse, then runs a frame one second later, so a held arrow changes the value by 0.25
  // per call.
  auto frame = [&](float _x, float _y) {
    slider.MouseMove(_x, _y, 0, 0);
    slider.Process(time += 1.0f);
  };
  // Off its area the right arrow stays held with its action clip, while the left one falls back to
  // enabled. In both cases the value stops moving.
  const struct {
    int arrow;
    float x, moved;
    int state_off;
    float clip_off;
  } cases[] = {{slider_horizontal_control_c::k_right, 0.58f, 0.75f, slider_base_c::k_arrow_held, 3.0f},
               {slider_horizontal_control_c::k_left, 0.22f, 0.25f, slider_base_c::k_arrow_enabled, 1.0f}};
  for (const auto& c : cases) {
    SetValue(slider, 0.5f);
    slider.MouseMove(c.x, 0.52f, 0, 0);
    // The slider's rectangle includes its arrows, so a press directly on one counts. The first
    // frame takes the arrow and the second moves the value.
    slider.MouseDown();
    frame(c.x, 0.52f);
    EXPECT_EQ(slider.arrow_state[c.arrow], slider_base_c::k_arrow_held);
    frame(c.x, 0.52f);
    EXPECT_FLOAT_EQ(Value(slider), c.moved);
    // Above the slider, off the arrow, the bar and the rectangle.
    frame(c.x, 0.4f);
    frame(c.x, 0.4f);
    EXPECT_EQ(slider.arrow_state[c.arrow], c.state_off);
    EXPECT_EQ(slider.arrows[c.arrow]->GetTimeStart(), c.clip_off);
    EXPECT_FLOAT_EQ(Value(slider), c.moved);
    slider.MouseUp();
  }

  // A press outside leaves the button up: moving onto an arrow then moves nothing.
  SetValue(slider, 0.5f);
  slider.MouseMove(0.1f, 0.1f, 0, 0);
  slider.MouseDown();
  for (int i = 0; i < 3; ++i) frame(0.58f, 0.52f);
  EXPECT_EQ(slider.arrow_state[slider_horizontal_control_c::k_right], slider_base_c::k_arrow_mouse_over);
  EXPECT_FLOAT_EQ(Value(slider), 0.5f);

  // Dragging along the bar, and a bar without width keeps the value.
  slider.MouseMove(0.4f, 0.52f, 0, 0);
  slider.MouseDown();
  frame(0.4f, 0.52f);
  EXPECT_FLOAT_EQ(Value(slider), 0.5f);
  frame(0.1f, 0.52f);
  EXPECT_EQ(Value(slider), 0.0f);
  SetValue(slider, 0.5f);
  // The slider is now 0.1 wide and the two arrows of 0.05 take all of it, so there is no width to
  // divide by.
  slider.right = 0.3f;
  frame(0.25f, 0.52f);
  EXPECT_EQ(Value(slider), 0.5f);
}

TEST(ToolTipTest, StaysOnTheScreen) {
  control_fixture_t f;
  const std::string text = std::string(k_font_line) +
                           "CharsetColor 1 0 0\nTime fadein=0.5 delay=1\nOffset x=0.01 y=0.02\n" + "BodyFile " +
                           f.Scene() + "\n";
  tool_tip_c tip(f.Write("t.txt", text).c_str(), &f.renderer, nullptr);
  EXPECT_EQ(tip.name, "ToolTip");
  // Later checks look only at texts drawn from this point on. With null as text nothing is
  // written.
  const size_t before = f.renderer.calls.size();
  tip.Update(1.0f, 0.5f, 0.5f, nullptr);
  tip.Render();
  EXPECT_TRUE(f.Texts(before).empty());

  // The fade starts after the delay of 1 and lasts 0.5, so 1.25 gives 0.25 / 0.5 = 0.5. Before the
  // delay is over, as with 0.5 below, transparency is 1.
  tip.FadeFor(1.25f);
  EXPECT_FLOAT_EQ(tip.transparency, 0.5f);
  // With its offset the tip would run past the corner, so it is moved back. The body ends at 1 and
  // the text box 0.01 before it.
  tip.Update(1.0f, 0.99f, 0.99f, u"tip");
  // The body ends at the screen edge; the text stays inside its margin.
  EXPECT_FLOAT_EQ(tip.body->GetViewportX() + tip.body->GetViewportWidth(), 1.0f);
  EXPECT_FLOAT_EQ(tip.body->GetViewportY() + tip.body->GetViewportHeight(), 1.0f);
  EXPECT_FLOAT_EQ(tip.box_right, 0.99f);
  EXPECT_FLOAT_EQ(tip.box_left, 0.96f);
  EXPECT_FLOAT_EQ(tip.box_bottom, 0.99f);
  tip.Render();
  EXPECT_EQ(f.Texts(before), std::vector<std::string>{"768 578 tip"});
  tip.FadeFor(0.5f);
  EXPECT_EQ(tip.transparency, 1.0f);
}

// The progress bar's pose and the graphic button's picking and page-change ranges.
#include <gtest/gtest.h>

#include <string>

#include "core/ofs_file.h"
#include "menu/gfx_button_control.h"
#include "menu/progress_bar_control.h"
#include "audio/testing/recording_sound_system.h"
#include "support.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/scene.h"
#include "z3k/testing/recording_renderer.h"

namespace {

// A quad facing the camera at z = 10, from x0 to x1 and y -8 to 8, both windings. Only an object with a surface
// to draw is collected, and only collected objects are picked.
geom_object_c* Quad(const char* _name, float _x0, float _x1) {
  const vector3_c a(_x0, -8, 10), b(_x1, -8, 10), c(_x1, 8, 10), d(_x0, 8, 10);
  mesh_data_c* data = new mesh_data_c(k_triangle_list);
  // Four triangles without indices: the first two cover the quad in one winding, the last two
  // repeat them with two corners swapped.
  data->points = {a, b, c, a, c, d, a, c, b, a, d, c};
  geometry_def_c geometry(_name);
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(data));
  geom_object_c* object = new geom_object_c(_name, nullptr);
  surface_c* surface = object->AddSurface(new material_c(_name, nullptr));
  object->AddMesh(new mesh_c(_name, geometry, nullptr, false, false))->SetSurface(0, surface);
  object->UpdateTransform();
  return object;
}

// Returns the path it was given, so a call can stand inside the text of a description. The two
// quads leave a gap from x -0.5 to 0.5, where a pick through the middle of the view hits nothing.
std::string SaveScene(const std::string& _path, bool _quads) {
  scene_c scene("body", nullptr);
  if (_quads) {
    scene.AddCamera(new camera_c("eye"));
    scene.AddObject(Quad("left", -8, -0.5f));
    scene.AddObject(Quad("right", 0.5f, 8));
  }
  ofs_file_c file(_path.c_str());
  scene.Save(file);
  file.Close();
  return _path;
}

struct gfx_fixture_t {
  gfx_fixture_t() : dir(test_support::ScratchDir()) { renderer.SetResolution(64, 64, 64, 64); }
  // _action is the length of the press range, and _object_line must bring its own newline or it
  // would run into the Enabled line. Each call writes the same two files again.
  std::unique_ptr<gfx_button_control_c> Make(const std::string& _object_line, float _action = 0.5f) {
    const std::string text = "BodyFile " + SaveScene(dir + "/quads.scn", true) + "\n" + _object_line +
                             "Enabled start=0 end=1 loop=1\n"
                             "MouseOver start=1 end=2 loop=0 sound=over.wav\n"
                             "Action start=2 end=" +
                             std::to_string(2 + _action) +
                             " loop=0 sound=press.wav\n"
                             "GoIn start=3 end=4 loop=0\n"
                             "GoOut start=4 end=6 loop=0\n";
    test_support::WriteText(dir + "/g.txt", text);
    return std::make_unique<gfx_button_control_c>("g", (dir + "/g.txt").c_str(), &renderer, &sounds);
  }
  std::string dir;
  recording_renderer_c renderer;
  recording_sound_system_c sounds;
};

// Sets now as well as passing the time to Process, since clicks and page changes made between
// frames start from now. The returned index is 1 while a press runs, 2 in the frame that finds it
// over, and 0 otherwise.
int Frame(any_menu_control_c& _control, float _time) {
  _control.now = _time;
  _control.Process(_time);
  menu_ret_c ret;
  _control.GetState(ret);
  return ret.index;
}

}  // namespace

TEST(ProgressBarControlTest, PoseFollowsTheValue) {
  const std::string dir = test_support::ScratchDir();
  // The two ranges differ in length, 10 against 4, so the disabled check below can tell which
  // length is used.
  test_support::WriteText(dir + "/p.txt", "BarFile " + SaveScene(dir + "/bar.scn", false) +
                                              "\nBar_Disabled start=10 end=20 loop=0\n"
                                              "Bar_Action start=2 end=6 loop=0\n");
  recording_renderer_c renderer;
  progress_bar_control_c bar("p", (dir + "/p.txt").c_str(), &renderer, nullptr);
  ASSERT_NE(bar.bar, nullptr);
  // IsDisabled is true on a bar that has not been switched off, so its answer runs against its
  // name.
  EXPECT_TRUE(bar.IsDisabled());
  struct case_t {
    float value, local_time;
  } cases[] = {{0.0f, 2.0f}, {0.5f, 4.0f}, {1.0f, 6.0f}, {2.0f, 6.0f}, {-1.0f, 2.0f}};
  for (const case_t& c : cases) {
    menu_ret_c ret;
    ret.value = c.value;
    bar.SetState(&ret);
    // The time passed in does not matter: the pose is 2 + value * 4, so 0.5 gives 4. The value is
    // limited to 0..1 for the pose alone, and GetState still returns 2 or -1 as set.
    bar.Process(100.0f);
    EXPECT_FLOAT_EQ(bar.bar->GetLocalTime(), c.local_time) << c.value;
    bar.GetState(ret);
    EXPECT_EQ(ret.value, c.value);
  }
  // Disabled: the disabled range at the value's moment of the action range's length.
  bar.Disable(false);
  // The static keeps the state alive after the lambda returns its address.
  bar.SetState([] {
    static menu_ret_c half;
    half.value = 0.5f;
    return &half;
  }());
  bar.Process(0.0f);
  // 10 + 0.5 * 4 = 12: the start comes from the disabled range but the length from the action
  // range, otherwise it would be 15.
  EXPECT_FLOAT_EQ(bar.bar->GetLocalTime(), 12.0f);
  bar.MouseMove(0.5f, 0.5f, 0, 0);
  EXPECT_FALSE(bar.IsInside(0.5f, 0.5f));
}

TEST(GfxButtonControlTest, HoveredWhenThePickHitsTheNamedObject) {
  gfx_fixture_t f;
  struct case_t {
    const char* object_line;
    float x;
    int state;
  } cases[] = {
      {"ObjToRayTestName RIGHT\n", 0.75f, 2},
      {"ObjToRayTestName right\n", 0.25f, 1},
      {"ObjToRayTestName right\n", 0.5f, 1},
      {"", 0.25f, 2},
      {"", 0.75f, 2},
      {"", 0.5f, 1},
  };
  // x = 0.75 falls on the right quad, 0.25 on the left and 0.5 in the gap. A named object is
  // matched without regard to letter case, and with no name either quad will do.
  for (const case_t& c : cases) {
    std::unique_ptr<gfx_button_control_c> button = f.Make(c.object_line);
    Frame(*button, 0.0f);
    // The sound log is shared by all cases, so each one counts from its own baseline.
    const size_t sounds = f.sounds.Count("over.wav Play");
    button->MouseMove(c.x, 0.5f, 0, 0);
    Frame(*button, 0.1f);
    EXPECT_EQ(button->state, c.state) << c.object_line << c.x;
    EXPECT_EQ(f.sounds.Count("over.wav Play") - sounds, c.state == 2 ? 1u : 0u);
    if (c.state != 2) continue;
    EXPECT_EQ(button->hover_start, 0.1f);
    // Off the object again: back to enabled.
    button->MouseMove(-1.0f, -1.0f, 0, 0);
    Frame(*button, 0.2f);
    EXPECT_EQ(button->state, 1);
  }
  // Without a description there is no scene to pick in, so no point is inside.
  gfx_button_control_c bare("g", nullptr, &f.renderer, &f.sounds);
  EXPECT_FALSE(bare.IsInside(0.5f, 0.5f));
}

TEST(GfxButtonControlTest, PressAndPageChanges) {
  gfx_fixture_t f;
  std::unique_ptr<gfx_button_control_c> button = f.Make("");
  // Hovered as a hit pick leaves it; the mouse stays off the quads so the pick misses afterwards.
  button->state = 2;
  // The press starts at now = 1.0 and lasts 0.5. It is therefore still running at 1.25, reports
  // its activation at 1.5 and is silent again at 1.6.
  button->now = 1.0f;
  button->MouseClick();
  EXPECT_EQ(f.sounds.Count("press.wav Play"), 1u);
  EXPECT_EQ(Frame(*button, 1.25f), 1);
  EXPECT_EQ(Frame(*button, 1.5f), 2);
  EXPECT_EQ(button->state, 1);
  EXPECT_EQ(Frame(*button, 1.6f), 0);

  // GoIn during the press: no activation, then back to enabled when the range has run out.
  button->state = 2;
  // now is still 1.6 from the last frame, so GoIn runs from 1.6 to 2.6: state 4 at 2.5, state 1 at
  // 2.7. The press would have ended at 2.1, but its activation is dropped.
  button->MouseClick();
  button->GoIn();
  EXPECT_EQ(button->state, 4);
  // The times are the lengths of the ranges: 4 - 3 for GoIn and 6 - 4 for GoOut.
  EXPECT_EQ(button->GetGoInTime(), 1.0f);
  EXPECT_EQ(button->GetGoOutTime(), 2.0f);
  EXPECT_EQ(Frame(*button, 2.5f), 0);
  EXPECT_EQ(button->state, 4);
  EXPECT_EQ(Frame(*button, 2.7f), 0);
  EXPECT_EQ(button->state, 1);

  // Disabled, a go-out ends disabled.
  button->Disable(false);
  button->now = 3.0f;
  button->GoOut();
  EXPECT_EQ(button->state, 5);
  // The go-out runs from 3.0 to 5.0, so a frame at 6.0 is past its end. The button then returns to
  // state 0 instead of 1, because Disable(false) came first.
  Frame(*button, 6.0f);
  EXPECT_EQ(button->state, 0);
  EXPECT_FALSE(button->IsDisabled());
}

/*
 * Checks what the HUD sends to the renderer, by counting and reading the calls a recording
 * renderer keeps. One test switches the HUD, its scenes and its views on and off; the other reads
 * the text labels of world objects. The recording is cleared before each measured Render, so that
 * earlier draws are not counted.
 */
#include "hud_fixture.h"

namespace {

using hud_render_test_c = hud_test_c;

const char* const k_hud =
    "add_hud_layer layers.z3k\nadd_font Arial 12 0 0\nadd_panel \"0 0.5\"\n"
    "add_talking_head head.z3k 0 0 0.5 0.5\nadd_hud_view name=a file=view.z3k\n"
    "add_hud_view name=b file=plain.z3k\n";

size_t Scenes(recording_renderer_c* _renderer) { return _renderer->Count("RenderScene"); }

TEST_F(hud_render_test_c, WhatEachCallDraws) {
  hud_c& hud = Load(k_hud);
  Frame(1.0f, 0.0f);
  hud.ShowMessage(u"words", 0, 0, vector3_c(1, 1, 1), 1, nullptr, 5.0f, false);
  Frame(2.0f, 0.0f);
  hud.Process(2.0f, true);
  struct case_t {
    bool hidden, draw_scene, view_drawn;
    size_t scenes, texts;
  };
  // Scenes: the views that are drawn and are scenes, the HUD scene, the talking head.
  const case_t cases[] = {
      {false, true, false, 2, 1}, {false, true, true, 3, 1}, {false, false, true, 1, 1}, {true, true, true, 0, 0}};
  // All cases share one HUD, so each sets every switch again.
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::to_string(c.hidden) + std::to_string(c.draw_scene) + std::to_string(c.view_drawn));
    for (auto& view : hud.GetViews()) view.second->SetVisible(c.view_drawn, false);  // "b" is no scene
    hud.Show(!c.hidden);
    Renderer()->calls.clear();
    hud.Render(c.draw_scene);
    EXPECT_EQ(Scenes(Renderer()), c.scenes);
    EXPECT_EQ(Renderer()->Count("DrawText"), c.texts);
  }
  // Hidden, messages still expire.
  hud.ProcessMessages(10.0f);
  // The message was shown at time 1 with a duration of 5, so it is over by 10, although the last
  // case left the HUD hidden.
  EXPECT_TRUE(hud.GetMessages().empty());
}

TEST_F(hud_render_test_c, StateLabelsPerClass) {
  game_settings_c& settings = systems_->GetSettings();
  hud_c& hud = Load(k_hud);
  hud_probe_c* aircraft = Add("aipl", vector3_c(0, 0, 100), -1);
  aircraft->debug_text = "pilot: attack";
  hud_probe_c* robot = Add("robo", vector3_c(10, 0, 100), -1);
  robot->SetName("walker");
  robot->debug_text = "patrol";
  hud_probe_c* building = Add("buil", vector3_c(0, 12, 100), 1);
  building->SetName("tower");
  Add("aipl", vector3_c(0, 0, -100), -1)->debug_text = "behind";
  Add("robo", vector3_c(0, 0, 50), -1)->drawn = false;
  hud.UpdateTargets({}, 0.0f);  // the camera's projection

  auto labels = [&]() {
    Renderer()->calls.clear();
    hud.Render(false);
    std::vector<std::string> out;
    // Drops the call's name and the word after it, so that a label starts with its pixel position.
    for (const std::string& line : Renderer()->calls)
      if (line.rfind("DrawText", 0) == 0) out.push_back(line.substr(line.find(' ', line.find(' ') + 1) + 1));
    return out;
  };
  EXPECT_TRUE(labels().empty());
  settings.show_planes_info = true;
  // Pixels of 640 × 480: (x + 1) / 2 and 1 − (y + 1) / 2 of the projection, rounded.
  struct label_t {
    const char* at;
    const char* text;
  };
  // The robot at x = 10, z = 100 projects to 10 × 2.5 / 100 = 0.25, which is pixel 1.25 / 2 × 640
  // = 400. The object behind the camera and the undrawn one get no label.
  const label_t expected[] = {
      {"320 240 ", "pilot: attack (0.5,0.5,1) 0"},
      {"400 240 ", "walker: 10.00, 0.00 100.00\npatrol (0.5,1,0.5) 0"},
      {"320 144 ", "tower: 0.00, 12.00 100.00\n (1,1,1) 0"},
  };
  std::vector<std::string> got = labels();
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < got.size(); ++i) {
    // Width and height between are the recording font's.
    EXPECT_EQ(got[i].rfind(expected[i].at, 0), 0u) << got[i];
    EXPECT_EQ(got[i].substr(got[i].size() - std::string(expected[i].text).size()), expected[i].text);
  }
  // Without a font no label.
  hud_.reset();
  // The setting and the objects are still in place, so the missing font alone accounts for the
  // empty result.
  hud_c& bare = Load("add_hud_layer layers.z3k\n");
  bare.UpdateTargets({}, 0.0f);
  Renderer()->calls.clear();
  bare.Render(true);
  EXPECT_EQ(Renderer()->Count("DrawText"), 0u);
}

}  // namespace

// The HUD drawn on the headless device at the renderer's smallest 4:3 modes: a gauge layer, the sight, an arrow, an
// icon with its number and a message, each where the Python model puts it, and nothing elsewhere.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "hud_fixture.h"
#include "image/image.h"
#include "z3k/font.h"
#include "z3k/testing/map_square.h"

namespace {

struct box_t {
  int x0, y0, x1, y1;  // inclusive pixels
};

class hud_grab_test_c : public hud_test_c, public ::testing::WithParamInterface<std::pair<int, int>> {
 protected:
  void SetUp() override {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    hud_test::DeviceSize() = GetParam();
    hud_test_c::SetUp();
  }
  void TearDown() override {
    hud_test_c::TearDown();
    hud_test::DeviceSize() = {0, 0};
  }

  // A square of half size _half around the object's origin at depth _z, with the map of that name.
  geom_object_c* Quad(const char* _name, float _half, float _z, const char* _map) {
    return MapSquare(_name, _half, _z, _map, systems_->GetRenderer());
  }

  void WriteGrabContent() {
    for (auto [name, grey] : {std::pair<const char*, int>{"white.png", 255}, {"icon.png", 96}}) {
      image_c image;
      image.Create(name[0] == 'w' ? 8 : 64, name[0] == 'w' ? 8 : 64, bgra);
      std::memset(image.Data(), grey, size_t(image.Width()) * size_t(image.Height()) * 4);
      image.Save(name);
    }
    renderer_c* renderer = systems_->GetRenderer();
    {
      scene_c layers("gauges", renderer);
      layers.AddCamera(new camera_c("hud camera"))->SetZoom(10.0f / 3.0f);
      layers.AddObject(Quad("gauge", 1.0f, 0.0f, "white.png"))->SetPosition(vector3_c(-8, 6, 30));
      hud_test::SaveObject("gauges.z3k", layers);
    }
    {
      std::unique_ptr<geom_object_c> sight(Quad("sightq", 0.5f, 0.0f, "white.png"));
      hud_test::SaveObject("sightq.z3k", *sight);
      std::unique_ptr<geom_object_c> arrow(Quad("arrowq", 0.5f, 0.0f, "white.png"));
      hud_test::SaveObject("arrowq.z3k", *arrow);
    }
    std::filesystem::create_directories("data/hud/ikonki");
    {
      aggregate_c icon("icon_proto", renderer);
      icon.AddObject(Quad("icon_proto:Layer1", 8.0f, 10.0f, nullptr));
      hud_test::SaveObject("data/hud/ikonki/icon_proto.z3k", icon);
    }
  }

  // The model's pixel of a point of the HUD camera's space.
  std::pair<float, float> Pixel(const vector3_c& _p) {
    const auto [w, h] = GetParam();
    std::string out;
    EXPECT_EQ(test_support::RunPython(TAVREL_HUD_TEST_DIR "/hud_layout.py",
                                      {"pixel", std::to_string(w), std::to_string(h), "3.3333333", "1",
                                       std::to_string(_p.x), std::to_string(_p.y), std::to_string(_p.z)},
                                      &out),
              0);
    float x = 0, y = 0;
    std::sscanf(out.c_str(), "%f %f", &x, &y);
    return {x, y};
  }
  // The pixels a square of half size _half around _centre covers, clipped to the screen.
  box_t Square(const vector3_c& _centre, float _half_x, float _half_y) {
    const auto [w, h] = GetParam();
    const auto a = Pixel(_centre + vector3_c(-_half_x, _half_y, 0));
    const auto b = Pixel(_centre + vector3_c(_half_x, -_half_y, 0));
    auto clip = [](float _v, int _n) { return std::min(std::max(int(std::lround(_v)), 0), _n); };
    return {clip(a.first, w), clip(a.second, h), clip(b.first, w) - 1, clip(b.second, h) - 1};
  }
};

// The bounding box of the pixels brighter than _level inside _area, or an empty box.
box_t Lit(const image_c& _image, const box_t& _area, int _level) {
  box_t out{1 << 20, 1 << 20, -1, -1};
  const int bytes = image_c::Bpp(_image.Format()) / 8;
  for (int y = std::max(_area.y0, 0); y <= std::min(_area.y1, _image.Height() - 1); ++y)
    for (int x = std::max(_area.x0, 0); x <= std::min(_area.x1, _image.Width() - 1); ++x) {
      const uint8_t* p = _image.Data() + (size_t(y) * size_t(_image.Width()) + size_t(x)) * size_t(bytes);
      if (std::max({p[0], p[1], p[2]}) <= _level) continue;
      out = {std::min(out.x0, x), std::min(out.y0, y), std::max(out.x1, x), std::max(out.y1, y)};
    }
  return out;
}

box_t Grow(const box_t& _box, int _by) { return {_box.x0 - _by, _box.y0 - _by, _box.x1 + _by, _box.y1 + _by}; }

TEST_P(hud_grab_test_c, EachPartLandsInItsBox) {
  const auto [w, h] = GetParam();
  WriteGrabContent();
  Action("left").value = 0.5f;
  Action("up").value = 0.5f;
  hud_c& hud = Load(
      "add_hud_layer gauges.z3k\nadd_sight sightq.z3k\nadd_frame arrowq.z3k 0 0\nshow_frames\n"
      "add_font Arial 16 1 0\nadd_panel \"0.55 0.8\"\n");
  hud.SelectSight(0);
  hud_probe_c* target = Add("aipl", vector3_c(-100, 0, 10), -1);  // straight left
  hud.Render(true);                                               // drawn: the icon's blink runs
  hud.AddMissionTargetIcon(0, "icon.png", 2, {target}, -1);
  hud.ShowMessage(u"HUD", 0, 0, vector3_c(1, 1, 1), 0, nullptr, 20.0f, false);
  // Three frames: the count's blink restarts, then runs out; the icon's dissolve follows it to 0.
  for (float now : {6.0f, 8.0f, 10.0f}) {
    Frame(now, 2.0f);
    hud.ResetTargetMarkers();
    hud.UpdateTargets({target}, now);
    hud.Process(now, true);
  }

  renderer_c* renderer = systems_->GetRenderer();
  renderer->Clear(vector3_c(0, 0, 0), 0.0f, true, true, true);
  renderer->BeginRender();
  hud.Render(true);
  renderer->EndRender();
  renderer->Swap(true);
  image_c image;
  renderer->GrabScreen(image);
  ASSERT_EQ(image.Width(), w);
  const std::string png = test_support::ScratchRoot() + "/hud_grab_" + std::to_string(w) + ".png";
  image.Save(png.c_str());
  std::printf("grab: %s\n", png.c_str());

  font_c* font = hud.GetFonts()[0];
  const float text_w = font->GetTextWidth(u"HUD") * float(w), text_h = font->GetTextHeight(u"HUD") * float(h);
  const int tx = int(std::lround(0.55f * float(w))), ty = int(std::lround(0.8f * float(h)));
  struct part_t {
    const char* name;
    box_t box;
    bool exact;  // text boxes hold the glyphs' cells, which the ink need not fill
  };
  const part_t parts[] = {
      {"gauge", Square({-8, 6, 30}, 1, 1), true},
      {"sight", Square({6, -4.5f, 30}, 0.5f, 0.5f), true},
      {"arrow", Square({-12, 0, 30}, 0.5f, 0.5f), true},
      {"icon", Square({-3.35f, 1.2f, 10}, 0.448f, 0.336f), true},
      {"message", {tx, ty, tx + int(text_w) - 1, ty + int(text_h) - 1}, false},
  };
  for (const part_t& part : parts) {
    SCOPED_TRACE(part.name);
    const box_t lit = Lit(image, Grow(part.box, 2), 16);
    ASSERT_GE(lit.x1, lit.x0) << "nothing drawn";
    if (part.exact) {
      EXPECT_NEAR(lit.x0, part.box.x0, 2);
      EXPECT_NEAR(lit.y0, part.box.y0, 2);
      EXPECT_NEAR(lit.x1, part.box.x1, 2);
      EXPECT_NEAR(lit.y1, part.box.y1, 2);
    } else {
      EXPECT_GE(lit.x0, part.box.x0 - 2);
      EXPECT_LE(lit.x1, part.box.x1 + 2);
      EXPECT_GT(lit.x1 - lit.x0, int(text_w) / 2);
    }
  }
  // The number, white over the grey icon, at its place by hand: (0.07625, 0.26778) of the screen.
  const int nx = int(std::lround(0.07625f * float(w))), ny = int(std::lround(0.26778f * float(h)));
  const box_t number = Lit(image, {nx - 2, ny - 2, nx + int(text_w), ny + int(text_h)}, 200);
  EXPECT_GE(number.x1, number.x0) << "no number";
  EXPECT_NEAR(number.x0, nx, 3);

  // Nothing outside the parts.
  const box_t all{0, 0, w - 1, h - 1};
  int stray = 0;
  const int bytes = image_c::Bpp(image.Format()) / 8;
  for (int y = all.y0; y <= all.y1; ++y)
    for (int x = all.x0; x <= all.x1; ++x) {
      const uint8_t* p = image.Data() + (size_t(y) * size_t(w) + size_t(x)) * size_t(bytes);
      if (std::max({p[0], p[1], p[2]}) <= 16) continue;
      bool inside = false;
      for (const part_t& part : parts) {
        const box_t g = Grow(part.box, 3);
        inside = inside || (x >= g.x0 && x <= g.x1 && y >= g.y0 && y <= g.y1);
      }
      stray += !inside;
    }
  EXPECT_EQ(stray, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, hud_grab_test_c,
                         ::testing::Values(std::make_pair(640, 480), std::make_pair(1024, 768)));

}  // namespace

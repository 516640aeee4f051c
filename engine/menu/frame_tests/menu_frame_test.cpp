// A button and a check box with captions drawn by the renderer on the headless device: the body's colour follows
// the state through a colour envelope of its material, and the caption's ink stays inside the button.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "core/ofs_file.h"
#include "d3d9/d3d9_test.h"
#include "d3d9/d3d_renderer.h"
#include "d3d9_fixture.h"
#include "image/image.h"
#include "menu/button_control.h"
#include "menu/check_box_control.h"
#include "menu/any_menu.h"
#include "menu/list_box_control.h"
#include "menu/local_strings.h"
#include "menu/menu_manager.h"
#include "support.h"
#include "z3k/camera.h"
#include "z3k/envelope.h"
#include "z3k/geom_object.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/scene.h"
#include "z3k/z3k_startup.h"
#include "win32/display_api.h"

namespace {

// Stepped keys: _first from time 0, _second from time 2 (the "MouseOver" range).
envelope_c* Steps(const char* _name, float _first, float _second) {
  auto* envelope = new envelope_c(_name);
  envelope->SetKeyCount(2);
  envelope->GetKey(0).value = _first;
  envelope->GetKey(1).value = _second;
  envelope->GetKey(1).time = 2.0f;
  envelope->GetKey(1).shape = envelope_shape_stepped;
  return envelope;
}

// A camera and a quad at depth 10 from (_x1, _y1) to (_x2, _y2), the default quad filling its view. The quad's
// luminosity is _first up to time 2, then _second (the "MouseOver" range).
void SaveBody(const std::string& _path, vector3_c _first = vector3_c(1, 0, 0), vector3_c _second = vector3_c(0, 1, 0),
              float _x1 = -50, float _y1 = -50, float _x2 = 50, float _y2 = 50) {
  scene_c scene("body", nullptr);
  scene.AddCamera(new camera_c("eye"));
  auto* part = new mesh_data_c(k_triangle_list);
  part->points = {{_x1, _y1, 10}, {_x2, _y1, 10}, {_x2, _y2, 10}, {_x1, _y2, 10}};
  part->normals.assign(4, vector3_c(0, 0, -1));
  part->indices = {0, 1, 2, 0, 2, 3};
  // Geometry and materials are shared by name, so each file names its own.
  const std::string name = _path.substr(_path.rfind('/') + 1);
  geometry_def_c geometry(name.c_str());
  geometry.vertex_format = vertex_format_t(1, 0, 0, 1, 0, 0);
  geometry.parts.emplace_back(part);
  auto* object = new geom_object_c("quad", nullptr);
  auto* material = new material_c(name.c_str(), nullptr);
  material->SetFlags(k_material_double_sided | k_material_lighting);
  const char* names[3] = {"red", "green", "blue"};
  const float first[3] = {_first.x, _first.y, _first.z}, second[3] = {_second.x, _second.y, _second.z};
  for (uint32_t channel : {1u, 2u, 3u}) {
    const int c = int(channel) - 1;
    std::unique_ptr<envelope_c> envelope(Steps(names[c], first[c], second[c]));
    ASSERT_NE(material->AddChannelById(envelope.get(), channel), nullptr);
    envelope.release();
  }
  object->AddMesh(new mesh_c(name.c_str(), geometry, nullptr, false, false))
      ->SetSurface(0, object->AddSurface(material));
  scene.AddObject(object);
  ofs_file_c file(_path.c_str());
  scene.Save(file);
  file.Close();
}

class MenuFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    Z3kStartup();
    d3d9_test::Restore();
    win32_display_seam::Restore();
  }
  void TearDown() override {
    renderer.reset();
    EXPECT_EQ(d3d9_test::LiveObjects(), 0);
    d3d9_test::Restore();
    win32_display_seam::Restore();
  }
  // A 256 x 256 headless device.
  bool CreateDevice() {
    renderer = std::make_unique<d3d_renderer_c>(d3d_render_config_c());
    renderer->SetResolution(256, 256, 256, 256);
    renderer->SetViewport(0, 0, 256, 256, 1.0f);
    return renderer->CreateDevice(nullptr, true);
  }
  // One frame of _draw over a cleared screen, grabbed. Processing leaves the viewport on the last scene processed,
  // so the whole screen is set again for the clear.
  std::vector<uint8_t> Draw(const std::string& _name, const std::function<void()>& _draw) {
    renderer->SetViewportFraction(0, 0, 1, 1, 1);
    renderer->Clear(vector3_c(0, 0, 0), 0.0f, true, true, true);
    renderer->BeginRender();
    _draw();
    renderer->EndRender();
    renderer->Swap(true);
    return Grab(_name);
  }
  // The 256 x 256 screen as opaque blue, green, red, alpha bytes, also saved as <name>.png; empty when the grab is
  // not of that size.
  std::vector<uint8_t> Grab(const std::string& _name) {
    image_c image;
    renderer->GrabScreen(image);
    if (image.Width() != 256 || image.Height() != 256) return {};
    std::vector<uint8_t> bgra(size_t(256) * 256 * 4);
    const int bytes = image_c::Bpp(image.Format()) / 8;
    for (size_t i = 0; i < size_t(256) * 256; ++i) {
      for (int k = 0; k < 3; ++k) bgra[i * 4 + k] = image.Data()[i * size_t(bytes) + size_t(k)];
      bgra[i * 4 + 3] = 255;
    }
    d3d9_fixture::SavePng(d3d9_fixture::GrabDir() + "/" + _name + ".png", bgra, 256, 256);
    return bgra;
  }
  std::unique_ptr<d3d_renderer_c> renderer;
};

}  // namespace

TEST_F(MenuFrame, ButtonBodyFollowsTheStateAndTheCaptionStaysInside) {
  const std::string dir = test_support::ScratchDir();
  SaveBody(dir + "/body.scn");
  const std::string font = "Charset name=Liberation Sans height=0.06 bold=1 italic=0 underline=0 strikeout=0\n";
  test_support::WriteText(dir + "/button.txt", "BodyFile " + dir + "/body.scn\n" +
                                                   "Enabled start=0 end=1 loop=1\n"
                                                   "MouseOver start=2 end=3 loop=1\n" +
                                                   font + "Enabled_Charset Color=\"1 1 1\" DeltaX=0 DeltaY=0\n" +
                                                   "MouseOver_Charset Color=\"1 1 1\" DeltaX=0 DeltaY=0\n");
  test_support::WriteText(dir + "/check.txt",
                          "BorderFile " + dir + "/body.scn\nSize x=0.1 y=0.1\n" + font + "CharsetColor \"1 1 0\"\n");

  ASSERT_TRUE(CreateDevice()) << d3d9_test::LastError();
  {
    button_control_c button("b", (dir + "/button.txt").c_str(), renderer.get(), nullptr);
    button.left = 0.25f;
    button.top = 0.25f;
    button.right = 0.75f;
    button.bottom = 0.5f;
    button.caption = "Play";
    check_box_control_c box("c", (dir + "/check.txt").c_str(), renderer.get(), nullptr);
    box.position = vector2_c(0.25f, 0.7f);
    box.label = "Sound";

    struct case_t {
      float x;
      const char* grab;
      bool green;
    } cases[] = {{0.0f, "menu_button_enabled", false}, {0.5f, "menu_button_hovered", true}};
    float time = 0.0f;
    for (const case_t& c : cases) {
      button.MouseMove(c.x, 0.4f, 0, 0);
      for (int i = 0; i < 2; ++i) {
        time += 0.1f;
        for (any_menu_control_c* control :
             {static_cast<any_menu_control_c*>(&button), static_cast<any_menu_control_c*>(&box)}) {
          control->now = time;
          control->Process(time);
        }
      }
      const std::vector<uint8_t> bgra = Draw(c.grab, [&] {
        button.Render();
        box.Render();
      });
      ASSERT_EQ(bgra.size(), size_t(256) * 256 * 4);
      auto pixel = [&bgra](int _x, int _y) { return &bgra[(size_t(_y) * 256 + size_t(_x)) * 4]; };
      // The body's colour a little off the centre, where the caption leaves it bare.
      const uint8_t* body = pixel(70, 100);
      EXPECT_EQ(body[2] > 200, !c.green) << c.grab;
      EXPECT_EQ(body[1] > 200, c.green) << c.grab;
      // White caption ink (all three channels bright) only inside the button; the check box label is yellow.
      int inside = 0, outside = 0;
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
          const uint8_t* p = pixel(x, y);
          if (p[0] < 200 || p[1] < 200 || p[2] < 200) continue;
          const bool in = x >= 64 && x < 192 && y >= 64 && y < 128;
          (in ? inside : outside) += 1;
        }
      EXPECT_GT(inside, 20) << c.grab;
      EXPECT_EQ(outside, 0) << c.grab;
    }
  }
}

// Five rows of a list box in a Liberation face: every row's ink lies in the band its row height gives it.
TEST_F(MenuFrame, ListBoxRowsLieInTheirBands) {
  const std::string dir = test_support::ScratchDir();
  test_support::WriteText(dir + "/list.txt",
                          "Charset name=Liberation Sans height=0.05 bold=0 italic=0 underline=0 strikeout=0\n"
                          "DefaultCharsetColor \"1 1 1\"\nRowShift 0.08\n");
  ASSERT_TRUE(CreateDevice()) << d3d9_test::LastError();
  {
    list_box_control_c list("l", (dir + "/list.txt").c_str(), renderer.get(), nullptr);
    list.left = 0.1f, list.top = 0.1f, list.right = 0.9f, list.bottom = 0.6f;
    for (const char* row : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"}) list.AddRow(row);
    list.now = 0.1f;
    list.Process(0.1f);
    ASSERT_GE(list.visible_rows, 5);

    const std::vector<uint8_t> bgra = Draw("menu_list_rows", [&list] { list.Render(); });
    ASSERT_EQ(bgra.size(), size_t(256) * 256 * 4);

    // Row r spans [top + r * row height, top + (r + 1) * row height) of the 256 pixels.
    int ink[5] = {}, outside = 0;
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        const uint8_t* p = &bgra[(size_t(y) * 256 + size_t(x)) * 4];
        if (p[0] < 128 && p[1] < 128 && p[2] < 128) continue;
        const float row = (float(y) + 0.5f - 0.1f * 256.0f) / (0.08f * 256.0f);
        if (row >= 0.0f && row < 5.0f && x >= 0.1f * 256 && x < 0.9f * 256)
          ++ink[int(row)];
        else
          ++outside;
      }
    }
    for (int r = 0; r < 5; ++r) EXPECT_GT(ink[r], 20) << "row " << r;
    EXPECT_EQ(outside, 0);
  }
}

// A page of a board, a button and a list over the background scene, through the menu manager: the blue background
// shows around the red board, the green button and the white rows, each in its own rectangle.
TEST_F(MenuFrame, PageOverTheBackgroundScene) {
  const std::string dir = test_support::ScratchDir();
  const vector3_c blue(0, 0, 1), red(1, 0, 0), green(0, 1, 0);
  SaveBody(dir + "/background.scn", blue, blue);
  // The board's quad, seen through a zoom of 3.2 at depth 10 on a 4:3 display, covers (0.05, 0.1)-(0.45, 0.9) of
  // the screen.
  const float k = 10.0f / 3.2f, wide = 4.0f / 3.0f;
  SaveBody(dir + "/board.scn", red, red, -0.9f * k * wide, -0.8f * k, -0.1f * k * wide, 0.8f * k);
  SaveBody(dir + "/button.scn", green, green);
  test_support::WriteText(dir + "/board.txt", "BodyFile " + dir + "/board.scn\nEnabled start=0 end=1 loop=1\n");
  test_support::WriteText(dir + "/button.txt", "BodyFile " + dir + "/button.scn\nEnabled start=0 end=1 loop=1\n");
  test_support::WriteText(dir + "/list.txt",
                          "Charset name=Liberation Sans height=0.05 bold=0 italic=0 underline=0 strikeout=0\n"
                          "DefaultCharsetColor \"1 1 1\"\nRowShift 0.08\n");
  test_support::WriteText(dir + "/page.txt", "BoardControl board " + dir + "/board.txt\nButtonControl button " + dir +
                                                 "/button.txt x=0.55 y=0.1 w=0.4 h=0.2\nListBoxControl list " + dir +
                                                 "/list.txt x1=0.55 x2=0.95 y1=0.45 y2=0.9\n");
  test_support::WriteText(dir + "/set.txt",
                          "BackgroundScene " + dir + "/background.scn\nAddMenu main " + dir + "/page.txt\n");

  ASSERT_TRUE(CreateDevice()) << d3d9_test::LastError();
  {
    local_strings_c texts;
    menu_manager_c menus(renderer.get(), nullptr);
    ASSERT_EQ(menus.Load((dir + "/set.txt").c_str(), 0, texts), 1.0f);
    any_menu_c* page = menus.FindMenu("main");
    ASSERT_NE(page, nullptr);
    auto* list = dynamic_cast<list_box_control_c*>(page->FindControl("list"));
    ASSERT_NE(list, nullptr);
    for (const char* row : {"Alpha", "Bravo", "Charlie"}) list->AddRow(row);
    menus.ShowPage("main", 0.1f);
    for (float time : {0.0f, 0.2f, 0.4f}) menus.Process(time);
    ASSERT_EQ(menus.current, page);

    const std::vector<uint8_t> bgra = Draw("menu_page_over_background", [&menus] { menus.Render(true); });
    ASSERT_EQ(bgra.size(), size_t(256) * 256 * 4);

    struct area_t {
      const char* what;
      float left, top, right, bottom;
      int count = 0;
    } areas[] = {{"board", 0.05f, 0.1f, 0.45f, 0.9f},
                 {"button", 0.55f, 0.1f, 0.95f, 0.3f},
                 {"rows", 0.55f, 0.45f, 0.95f, 0.9f},
                 {"background", 0, 0, 1, 1}};
    // Each pixel is counted for the first area whose colour it has, and must lie in that area (a pixel on an
    // area's edge may blend, so one pixel of slack).
    int misplaced[4] = {};
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const uint8_t* p = &bgra[(size_t(y) * 256 + size_t(x)) * 4];
        const bool r = p[2] > 200, g = p[1] > 200, b = p[0] > 200;
        const int kind = r && g && b ? 2 : r && !g && !b ? 0 : g && !r && !b ? 1 : b && !r && !g ? 3 : -1;
        if (kind < 0) continue;
        area_t& a = areas[kind];
        const bool in =
            x + 1 >= a.left * 256 && x < a.right * 256 + 1 && y + 1 >= a.top * 256 && y < a.bottom * 256 + 1;
        (in ? a.count : misplaced[kind]) += 1;
      }
    // The board and the button fill their rectangles; the rows leave ink; the background shows around them.
    EXPECT_GT(areas[0].count, int(0.95f * 0.4f * 0.8f * 256 * 256));
    EXPECT_GT(areas[1].count, int(0.95f * 0.4f * 0.2f * 256 * 256));
    EXPECT_GT(areas[2].count, 100);
    EXPECT_GT(areas[3].count, int(0.9f * (1 - 0.32f - 0.08f - 0.18f) * 256 * 256));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(misplaced[i], 0) << areas[i].what;
  }
}

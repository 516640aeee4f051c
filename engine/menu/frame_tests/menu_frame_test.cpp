// A button and a check box with captions drawn by the renderer on the headless device: the body's colour follows
// the state through a colour envelope of its material, and the caption's ink stays inside the button.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/ofs_file.h"
#include "d3d9/d3d9_test.h"
#include "d3d9/d3d_renderer.h"
#include "d3d9_fixture.h"
#include "image/image.h"
#include "menu/button_control.h"
#include "menu/check_box_control.h"
#include "menu/list_box_control.h"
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

// A camera and a quad that fills its view; the quad's luminosity is red up to time 2, then green.
void SaveBody(const std::string& _path) {
  scene_c scene("body", nullptr);
  scene.AddCamera(new camera_c("eye"));
  auto* part = new mesh_data_c(k_triangle_list);
  part->points = {{-50, -50, 10}, {50, -50, 10}, {50, 50, 10}, {-50, 50, 10}};
  part->normals.assign(4, vector3_c(0, 0, -1));
  part->indices = {0, 1, 2, 0, 2, 3};
  geometry_def_c geometry("quad");
  geometry.vertex_format = vertex_format_t(1, 0, 0, 1, 0, 0);
  geometry.parts.emplace_back(part);
  auto* object = new geom_object_c("quad", nullptr);
  auto* material = new material_c("body", nullptr);
  material->SetFlags(k_material_double_sided | k_material_lighting);
  for (uint32_t channel : {1u, 2u}) {
    std::unique_ptr<envelope_c> envelope(channel == 1 ? Steps("red", 1.0f, 0.0f) : Steps("green", 0.0f, 1.0f));
    ASSERT_NE(material->AddChannelById(envelope.get(), channel), nullptr);
    envelope.release();
  }
  object->AddMesh(new mesh_c("quad", geometry, nullptr, false, false))->SetSurface(0, object->AddSurface(material));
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

  renderer = std::make_unique<d3d_renderer_c>(d3d_render_config_c());
  renderer->SetResolution(256, 256, 256, 256);
  renderer->SetViewport(0, 0, 256, 256, 1.0f);
  ASSERT_TRUE(renderer->CreateDevice(nullptr, true)) << d3d9_test::LastError();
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
      renderer->Clear(vector3_c(0, 0, 0), 0.0f, true, true, true);
      renderer->BeginRender();
      button.Render();
      box.Render();
      renderer->EndRender();
      renderer->Swap(true);
      const std::vector<uint8_t> bgra = Grab(c.grab);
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
  renderer = std::make_unique<d3d_renderer_c>(d3d_render_config_c());
  renderer->SetResolution(256, 256, 256, 256);
  renderer->SetViewport(0, 0, 256, 256, 1.0f);
  ASSERT_TRUE(renderer->CreateDevice(nullptr, true)) << d3d9_test::LastError();
  {
    list_box_control_c list("l", (dir + "/list.txt").c_str(), renderer.get(), nullptr);
    list.left = 0.1f, list.top = 0.1f, list.right = 0.9f, list.bottom = 0.6f;
    for (const char* row : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"}) list.AddRow(row);
    list.now = 0.1f;
    list.Process(0.1f);
    ASSERT_GE(list.visible_rows, 5);

    renderer->Clear(vector3_c(0, 0, 0), 0.0f, true, true, true);
    renderer->BeginRender();
    list.Render();
    renderer->EndRender();
    renderer->Swap(true);
    const std::vector<uint8_t> bgra = Grab("menu_list_rows");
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

// Screen fills on the headless device: depth fill, pictures and maps drawn pixel for pixel, flat blends and the
// alpha-threshold reveal, each compared with ImageMagick's reference.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "d3d9/d3d_texture.h"
#include "scene_fixture.h"
#include "z3k/still_map.h"
#include "z3k/texture_def.h"

namespace {

using d3d9_fixture::Compare;
using d3d9_fixture::GrabDir;
using d3d9_fixture::Magick;

// Checks the renderer's screen-space drawing: fills, blends, images and maps. A test calls Make,
// creates its maps through Map or Rose, and usually draws through Frame, which clears to black,
// runs the given drawing code between BeginRender and EndRender, and returns the name of the grab
// for comparison. Depth, stencil and render states are read inside the drawing code, before the
// frame ends. The fixture owns the maps, and they depend on the renderer.
class ScreenFill : public renderer_fixture::renderer_test_c {
 protected:
  void TearDown() override {
    // The maps were created with the renderer, so they go before the base class takes it down.
    maps.clear();
    renderer_fixture::renderer_test_c::TearDown();
  }
  // An uncompressed DDS copy of the picture _make_png writes to the file name that follows it; the map samples it
  // point for point.
  map_c* Map(const std::string& _make_png, const std::string& _name) {
    const std::string dds = scene_fixture::MakeDdsMap(_make_png, _name);
    maps.emplace_back(new still_map_c(texture_def_c(dds.c_str()), renderer.get()));
    maps.back()->SetFiltered(false);
    maps.back()->SetMipMapped(false);
    // The pointer stays valid until TearDown, since growing the vector moves only the owners.
    return maps.back().get();
  }
  // The rose under a name of this test's own: tests run in parallel in one grab folder.
  map_c* Rose() {
    // Map takes the name without an extension; rose_png gets .png afterwards so that tests can
    // compare against the source picture.
    rose_png = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_map";
    map_c* map = Map("convert rose: -resize '64x64!' ", rose_png);
    rose_png += ".png";
    return map;
  }
  // One frame over black in the given viewport, grabbed as <name>.png.
  std::string Frame(const std::string& _name, const std::function<void()>& _draw) {
    // A Direct3D clear reaches only the viewport, so the whole target is selected first.
    renderer->SetViewport(0, 0, 256, 256, 1.0f);
    renderer->Clear(vector3_c(0, 0, 0), 0.0f, true, true, true);
    renderer->BeginRender();
    _draw();
    renderer->EndRender();
    renderer->Swap(true);
    // The drawing code may have narrowed the viewport, so it is widened again before the grab.
    renderer->SetViewport(0, 0, 256, 256, 1.0f);
    return renderer_fixture::Grab(*renderer, _name);
  }
  void Viewport(int _x, int _y, int _w, int _h) { renderer->SetViewport(_x, _y, _w, _h, 1.0f); }

  std::vector<std::unique_ptr<map_c>> maps;
  std::string rose_png;
};

TEST_F(ScreenFill, DepthFillWritesTheFarPlaneOverTheViewportAndNoColour) {
  ASSERT_TRUE(Make(256, 256));
  map_c* rose = Rose();
  const std::string before = Frame("fill_before", [&] { renderer->DrawMap(rose, 0.0f, 0, 0); });
  std::vector<float> depth;
  const std::string after = Frame("fill_after", [&] {
    renderer->DrawMap(rose, 0.0f, 0, 0);
    // A depth of 0.25 everywhere makes the 1.0 written by the fill stand out, and shows that
    // nothing outside the viewport is touched.
    renderer->GetDevice()->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.25f, 0);
    Viewport(32, 32, 64, 64);
    renderer->Fill(vector3_c(0, 0, 0), 0.0f, false, true, false);
    depth = d3d9_test::ReadDepth(renderer->GetDevice());
  });
  // Both frames draw the same map, so any difference would be colour written by the depth fill.
  EXPECT_EQ(Compare("AE", before, after), 0);
  ASSERT_EQ(depth.size(), 256u * 256u);
  for (int y = 0; y < 256; y += 3)
    for (int x = 0; x < 256; x += 3) {
      // The viewport covers 32 to 95. Steps of 3 sample 30 and 33 at one edge, 93 and 96 at the
      // other, so both sides of each edge are checked.
      const bool inside = x >= 32 && x < 96 && y >= 32 && y < 96;
      ASSERT_FLOAT_EQ(depth[size_t(y) * 256 + size_t(x)], inside ? 1.0f : 0.25f) << x << ", " << y;
    }
}

TEST_F(ScreenFill, StencilFillZeroesTheViewportWithTheStencilOption) {
  ASSERT_TRUE(Make(256, 256, d3d_render_config_c::k_stencil_buffer));
  std::vector<uint8_t> stencil;
  Frame("stencil_fill", [&] {
    // The stencil starts at 5 so that the zeroes written by the fill can be told from untouched
    // pixels.
    renderer->GetDevice()->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 5);
    Viewport(32, 32, 64, 64);
    renderer->Fill(vector3_c(1, 1, 1), 0.0f, false, false, true);
    stencil = d3d9_test::ReadStencil(renderer->GetDevice());
  });
  ASSERT_EQ(stencil.size(), 256u * 256u);
  for (int y = 0; y < 256; y += 3)
    for (int x = 0; x < 256; x += 3) {
      const bool inside = x >= 32 && x < 96 && y >= 32 && y < 96;
      ASSERT_EQ(stencil[size_t(y) * 256 + size_t(x)], inside ? 0 : 5) << x << ", " << y;
    }
}

TEST_F(ScreenFill, PicturesAndMapsArePixelForPixel) {
  ASSERT_TRUE(Make(256, 256));
  map_c* rose = Rose();
  texture_res_c* texture = rose->GetTexture(0.0f);
  Frame("image_at_origin", [&] {
    renderer->DrawImage(texture, 0, 0, 0.0f, false, false);
    // The 64x64 image lies wholly on the target, so clipping is off; drawn at x = -10 below, it
    // sticks out and needs clipping.
    EXPECT_EQ(d3d9_test::RenderState(renderer->GetDevice(), D3DRS_CLIPPING), 0u);
  });
  Magick("convert image_at_origin.png -crop 64x64+0+0 +repage image_crop.png");
  EXPECT_EQ(Compare("AE", "image_crop.png", rose_png), 0);
  Frame("image_outside", [&] {
    renderer->DrawImage(texture, -10, 0, 0.0f, false, false);
    EXPECT_EQ(d3d9_test::RenderState(renderer->GetDevice(), D3DRS_CLIPPING), 1u);
  });

  Frame("map_viewport", [&] {
    // The viewport has the map's own size, so one texel meets one pixel, and the crop below starts
    // at its corner.
    Viewport(64, 64, 64, 64);
    renderer->DrawMap(rose, 0.0f, 0, 0);
  });
  Magick("convert map_viewport.png -crop 64x64+64+64 +repage map_crop.png");
  EXPECT_EQ(Compare("AE", "map_crop.png", rose_png), 0);
}

TEST_F(ScreenFill, BlendsMatchTheirReferences) {
  ASSERT_TRUE(Make(256, 256));
  map_c* rose = Rose();
  const std::string before = Frame("blend_before", [&] { renderer->DrawMap(rose, 0.0f, 0, 0); });
  const std::string multiplied = Frame("blend_multiply", [&] {
    renderer->DrawMap(rose, 0.0f, 0, 0);
    // The reference uses 0.4 * 255 = 102 and rounds: a channel of 4 gives 1.6 and becomes 2, where
    // truncation would leave 1.
    renderer->Blend(vector3_c(0.4f, 0.4f, 0.4f), 0.0f, false, true);
  });
  // -evaluate multiply truncates; the blend rounds.
  Magick("convert " + before + " -fx 'floor(u*102+0.5)/255' -depth 8 blend_multiply_ref.png");
  EXPECT_EQ(Compare("AE", multiplied, "blend_multiply_ref.png"), 0);

  // White at transparency 0.5 over the cleared black gives the even mix that the reference makes
  // from a white and a black picture.
  const std::string half = Frame("blend_half", [&] { renderer->Blend(vector3_c(1, 1, 1), 0.5f, false, false); });
  Magick("convert -size 256x256 xc:white blend_white.png");
  Magick("convert -size 256x256 xc:black blend_black.png");
  Magick("composite -blend 50 blend_white.png blend_black.png blend_half_ref.png");
  EXPECT_EQ(Compare("AE", half, "blend_half_ref.png"), 0);
}

TEST_F(ScreenFill, NothingIsDrawnWhenFullyTransparentWithoutTextureOrOutsideRendering) {
  ASSERT_TRUE(Make(256, 256));
  map_c* rose = Rose();
  // Made without a renderer, this map has no texture to draw.
  still_map_c unbound(texture_def_c((GrabDir() + "/unbound.dds").c_str()), nullptr);
  const vector3_c white(1, 1, 1);
  const float nan = std::nanf("");
  const struct {
    const char* what;
    std::function<void()> draw;
  } k_cases[] = {
      {"blend of transparency 1", [&] { renderer->Blend(white, 1.0f, false, true); }},
      {"blend of NaN transparency", [&] { renderer->Blend(white, nan, true, false); }},
      {"map of transparency 1", [&] { renderer->DrawMap(rose, 1.0f, 0, 0); }},
      {"image of transparency 2", [&] { renderer->DrawImage(rose->GetTexture(0), 0, 0, 2.0f, false, false); }},
      {"map without a texture", [&] { renderer->DrawMap(&unbound, 0.0f, 0, 0); }},
      {"masked map without a texture", [&] { renderer->DrawMapMasked(&unbound, 0, 1.0f, 0, 0); }},
      {"masked map revealing nothing", [&] { renderer->DrawMapMasked(rose, 0, 0.0f, 0, 0); }},
      {"stencil fill without a stencil buffer", [&] { renderer->Fill(white, 0.0f, false, false, true); }},
  };
  for (const auto& c : k_cases) {
    renderer->BeginRender();
    // Reset after BeginRender and not again, so the count must stay 0 through the case and the
    // calls made after EndRender.
    d3d9_test::ResetCallCounts(renderer->GetDevice());
    c.draw();
    EXPECT_EQ(d3d9_test::CallCount(renderer->GetDevice(), d3d9_test::call_draw), 0) << c.what;
    renderer->EndRender();
    // Outside BeginRender ... EndRender nothing is drawn either.
    renderer->Blend(white, 0.0f, false, false);
    renderer->Fill(white, 0.0f, true, true, true);
    EXPECT_EQ(d3d9_test::CallCount(renderer->GetDevice(), d3d9_test::call_draw), 0) << c.what;
  }
}

TEST_F(ScreenFill, MaskedMapShowsTexelsFromTheAlphaReference) {
  ASSERT_TRUE(Make(256, 256));
  map_c* ramp = Map("convert -size 256x16 xc:white -alpha set -channel A -fx 'i/255' +channel -depth 8 PNG32:", "ramp");
  // Frame would set a 256x256 viewport; here it stays 256x16 through the grab, the size of both
  // the ramp and the reference.
  renderer->SetViewport(0, 0, 256, 16, 1.0f);
  renderer->Clear(vector3_c(0, 0, 0), 0.0f, true, true, true);
  renderer->BeginRender();
  renderer->DrawMapMasked(ramp, 0, 0.25f, 0, 0);
  // Revealing 0.25 gives 255 * (1 - 0.25) = 191.25, hence 191. Column i of the ramp has alpha i,
  // so columns 191 to 255 show, the first of them included because its alpha equals the reference.
  EXPECT_EQ(d3d9_test::RenderState(renderer->GetDevice(), D3DRS_ALPHAREF), 191u);
  renderer->EndRender();
  renderer->Swap(true);
  const std::string grab = renderer_fixture::Grab(*renderer, "masked_reveal");
  Magick("convert -size 256x16 xc:black -fill white -draw 'rectangle 191,0 255,15' masked_ref.png");
  EXPECT_EQ(Compare("AE", grab, "masked_ref.png"), 0);
}

}  // namespace

// Whole frames through scene_c::Render on the headless device: a material quad drawn texel for texel beside a lit
// cube, the bounding-box display, and frames that must draw without fault from bad input.
#include <gtest/gtest.h>

#include <cmath>

#include "scene_fixture.h"
#include "z3k/camera.h"
#include "z3k/light.h"
#include "z3k/map.h"
#include "z3k/mesh.h"

namespace {

using d3d9_fixture::Compare;
using d3d9_fixture::GrabDir;
using d3d9_fixture::Magick;
using scene_fixture::AddObject;
using scene_fixture::BoxPart;
using scene_fixture::LitFormat;
using scene_fixture::MakeMaterial;

// Draws whole frames and judges them by their pixels. Each test builds a scene with MakeScene,
// fills it with objects and lights, and lets Frame render it and name the grabbed image, which
// ImageMagick or a pixel count then checks. The bad-input test compares no image and passes if the
// frame completes.
class SceneFrame : public scene_fixture::scene_test_c {
 protected:
  // The quad at depth 12.8 (zoom 3.2): its edges fall on the edges of pixels 96 and 159 across and down.
  geom_object_c* AddMapQuad(material_c* _material) {
    // Zoom over depth is 3.2 / 12.8 = 0.25, so x = -1 lands at (1 - 0.25) * 128 = 96 and x = 1 at
    // 160. The offset of 1/64 moves the quad half a pixel left and up, because Direct3D 9 puts
    // pixel centres on whole coordinates; without it texels and pixels would not line up.
    const float half_pixel = 4.0f / 256.0f;
    return AddObject(
        *scene,
        scene_fixture::QuadPart(-1.0f - half_pixel, -1.0f + half_pixel, 1.0f - half_pixel, 1.0f + half_pixel, 12.8f),
        LitFormat(true), _material, vector3_c(0, 0, 0));
  }
};

TEST_F(SceneFrame, MaterialQuadIsTheMapTexelForTexelBesideALitCube) {
  ASSERT_TRUE(MakeScene());
  material_c* flat = MakeMaterial(renderer.get(), "flat", 0);
  flat->SetColorMap(0, scene_fixture::MakeRose("map").c_str());
  // Filtering or a smaller mip level would mix texels and spoil the exact comparison.
  flat->GetColorMap(0)->SetFiltered(false);
  flat->GetColorMap(0)->SetMipMapped(false);
  AddMapQuad(flat);
  material_c* red = MakeMaterial(renderer.get(), "red", k_material_lighting | k_material_smoothing);
  red->diffusion = vector3_c(0.9f, 0.2f, 0.2f);
  // The centre projects to -3 * 3.2 / 12 = -0.8, about column 26, clear of the quad that starts at
  // 96.
  geom_object_c* cube = AddObject(*scene, BoxPart(1, false), LitFormat(false), red, vector3_c(-3, 1.5f, 12));
  cube->SetRotation(euler_c(0.6f, 0.5f, 0.0f));
  light_c* sun = scene_fixture::AddDistantLight(*scene, vector3_c(1, 1, 1));
  sun->SetRotation(euler_c(0.4f, 0.3f, 0.0f));

  const std::string grab = Frame("scene_quad_and_cube");
  Magick("convert " + grab + " -crop 64x64+96+96 +repage scene_quad_crop.png");
  // AE counts differing pixels, so 0 means that each one matches.
  EXPECT_EQ(Compare("AE", "scene_quad_crop.png", "map.png"), 0);
  // The cube is lit red: some pixel left of the quad is red and not black.
  UINT w = 0, h = 0;
  const std::vector<uint8_t> pixels = d3d9_fixture::ReadImage(GrabDir() + "/" + grab, &w, &h);
  ASSERT_EQ(w, 256u);
  int red_pixels = 0;
  for (UINT y = 0; y < 256; ++y)
    for (UINT x = 0; x < 90; ++x) {
      // Pixels are four bytes with green at 1 and red at 2. The row length of 256 relies on the
      // width asserted above.
      const uint8_t* p = &pixels[(y * 256 + x) * 4];
      if (p[2] > 60 && p[2] > 2 * p[1]) ++red_pixels;
    }
  EXPECT_GT(red_pixels, 500);
}

TEST_F(SceneFrame, BoundingBoxesAreDrawnOverTheScene) {
  ASSERT_TRUE(MakeScene());
  AddObject(*scene, BoxPart(1, false), LitFormat(false), MakeMaterial(renderer.get(), "dark", k_material_lighting),
            vector3_c(0, 0, 8));
  const std::string plain = Frame("boxes_off");
  scene->SetFlags(k_scene_bounding_boxes);
  const std::string boxed = Frame("boxes_on");
  // Only the flag changed between the frames, so the differing pixels come from the box display.
  EXPECT_GT(Compare("AE", plain, boxed), 1000);
}

TEST_F(SceneFrame, BadInputDrawsWithoutFault) {
  ASSERT_TRUE(MakeScene());
  material_c* missing = MakeMaterial(renderer.get(), "missing maps", k_material_lighting);
  missing->SetColorMap(0, (GrabDir() + "/no such map.dds").c_str());
  missing->SetColorMap(1, (GrabDir() + "/no such map either.png").c_str());
  missing->SetBumpMap((GrabDir() + "/no bump.dds").c_str());
  missing->SetReflectionMap((GrabDir() + "/no reflection.dds").c_str());
  missing->reflectivity = 1.0f;
  missing->bumpiness = 1.0f;
  missing->diffusion = vector3_c(1, 1, 1);
  AddObject(*scene, BoxPart(1, true), LitFormat(true), missing, vector3_c(-1.5f, 0, 8));
  geom_object_c* nan = AddObject(*scene, BoxPart(1, false), LitFormat(false),
                                 MakeMaterial(renderer.get(), "nan", k_material_lighting), vector3_c(1.5f, 0, 8));
  nan->SetDissolve(std::nanf(""));
  geom_object_c* empty = AddObject(*scene, BoxPart(1, false), LitFormat(false), nullptr, vector3_c(0, 2, 8));
  // This object has neither material nor mesh while the box display is on.
  empty->SetCurrentMesh(nullptr);
  scene_fixture::AddDistantLight(*scene, vector3_c(1, 1, 1));
  scene->SetFlags(k_scene_bounding_boxes);
  Frame("bad_input");
}

}  // namespace

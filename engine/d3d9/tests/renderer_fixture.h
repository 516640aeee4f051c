// Shared by the renderer's device tests: a renderer on the headless device, grabs saved as PNG under the build
// folder and compared with ImageMagick's references.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "d3d9/d3d9_test.h"
#include "d3d9_fixture.h"
#include "d3d9/d3d_mesh.h"
#include "d3d9/d3d_renderer.h"
#include "image/image.h"

namespace renderer_fixture {

class renderer_test_c : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A windowed device of that size; null (with a test failure) when it cannot be made.
  d3d_renderer_c* Make(int _width = 640, int _height = 480, uint32_t _options = 0);

  std::unique_ptr<d3d_renderer_c> renderer;
};

// Writes a grayscale, bgr or bgra image as <name>.png in the grab folder; returns the file name.
std::string SavePng(const image_c& _image, const std::string& _name);
// GrabScreen, saved as <name>.png.
std::string Grab(d3d_renderer_c& _renderer, const std::string& _name);

// One part of a mesh of positions and one colour, in clip space (identity transforms, no lighting).
void DrawMeshPart(IDirect3DDevice9* _device, const d3d_mesh_c& _mesh, uint32_t _part);

}  // namespace renderer_fixture

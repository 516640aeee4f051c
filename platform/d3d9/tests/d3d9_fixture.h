// Shared by the layer's tests: a device on the headless context, grabs saved as PNG and ImageMagick comparisons.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3d9/d3d9.h"
#include "d3d9/d3d9_test.h"

namespace d3d9_fixture {

// A device on adapter 0 (hardware processing unless given); released with its Direct3D object.
class device_test_c : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Makes the device; false (with a test failure) when that fails.
  bool Create(UINT _width = 64, UINT _height = 48, DWORD _behaviour = D3DCREATE_HARDWARE_VERTEXPROCESSING);
  // Presents and saves the front copy as <name>.png in the grab folder; returns its path.
  std::string Grab(const std::string& _name);

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
};

// The grab folder (made on first use).
std::string GrabDir();
// Writes blue, green, red, alpha bytes as a PNG (through ImageMagick).
void SavePng(const std::string& _path, const std::vector<uint8_t>& _bgra, UINT _width, UINT _height);
// Runs an ImageMagick command line in the grab folder; fails the test when it fails.
void Magick(const std::string& _command);
// The figure `compare -metric _metric` prints for two images (-1 when it prints none).
double Compare(const std::string& _metric, const std::string& _a, const std::string& _b);
// The absolute error count of two images (pixels that differ).
inline double AE(const std::string& _a, const std::string& _b) { return Compare("AE", _a, _b); }
// Reads an image as blue, green, red, alpha bytes.
std::vector<uint8_t> ReadImage(const std::string& _path, UINT* _width, UINT* _height);

// The bits of a float render state.
DWORD FloatState(float _value);

// A pre-transformed vertex with a colour and one uv set.
struct screen_vertex_t {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
constexpr DWORD k_screen_fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// A rectangle as a four-vertex strip with the -0.5 of screen quads.
void DrawRect(IDirect3DDevice9* _device, float _x0, float _y0, float _x1, float _y1, D3DCOLOR _colour);

// A managed texture of one level filled row by row from _bytes (rows of _row_bytes; blocks for DXT formats).
IDirect3DTexture9* MakeTexture(IDirect3DDevice9* _device, const std::vector<uint8_t>& _bytes, UINT _width, UINT _height,
                               D3DFORMAT _format, UINT _row_bytes);
// The texture point-sampled onto a rectangle, stage 0 selecting it.
void DrawTexturedRect(IDirect3DDevice9* _device, IDirect3DBaseTexture9* _texture, float _x0, float _y0, float _x1,
                      float _y1);

}  // namespace d3d9_fixture

/*
 * Runs both test seams' Restore around each test, builds the renderer under test and turns what it
 * drew into PNG files. The fixture owns the renderer that Make returns, so tests borrow the
 * pointer. Grab passes a screen image to SavePng, which widens it to four bytes per pixel.
 */
#include "renderer_fixture.h"

#include <cstdlib>

#include "support.h"
#include "win32/display_api.h"

namespace renderer_fixture {

void renderer_test_c::SetUp() {
  // llvmpipe everywhere, so that grabs are the same on every machine.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  d3d9_test::Restore();
  win32_display_seam::Restore();
}

void renderer_test_c::TearDown() {
  // The renderer must go first, or the objects it still holds would show up in the two counts
  // below.
  renderer.reset();
  d3d9_test::Restore();
  win32_display_seam::Restore();
  EXPECT_EQ(d3d9_test::LiveObjects(), 0);
  EXPECT_EQ(win32_display_seam::OpenDeviceContexts(), 0);
}

d3d_renderer_c* renderer_test_c::Make(int _width, int _height, uint32_t _options) {
  d3d_render_config_c options;
  options.SetFlags(_options);
  // A second call destroys the previous renderer, so pointers from an earlier Make become invalid.
  renderer = std::make_unique<d3d_renderer_c>(options);
  renderer->SetResolution(_width, _height, _width, _height);
  renderer->SetViewport(0, 0, _width, _height, 1.0f);
  const bool made = renderer->CreateDevice(nullptr, true);
  EXPECT_TRUE(made) << d3d9_test::LastError();
  return made ? renderer.get() : nullptr;
}

std::string SavePng(const image_c& _image, const std::string& _name) {
  std::vector<uint8_t> out(size_t(_image.Width()) * size_t(_image.Height()) * 4);
  const int bytes = image_c::Bpp(_image.Format()) / 8;
  const uint8_t* pixel = _image.Data();
  // Pixels are read back to back without the pitch, so the image's rows must be tightly packed.
  for (size_t i = 0; i < out.size(); i += 4, pixel += bytes) {
    for (int c = 0; c < 3; ++c) out[i + c] = pixel[bytes == 1 ? 0 : c];
    // The fourth byte of a bgr pixel is not alpha, so everything but bgra is written opaque.
    out[i + 3] = _image.Format() == bgra ? pixel[3] : 255;
  }
  const std::string file = _name + ".png";
  d3d9_fixture::SavePng(d3d9_fixture::GrabDir() + "/" + file, out, UINT(_image.Width()), UINT(_image.Height()));
  return file;
}

std::string Grab(d3d_renderer_c& _renderer, const std::string& _name) {
  image_c image;
  _renderer.GrabScreen(image);
  EXPECT_GT(image.Width(), 0) << _name;
  return SavePng(image, _name);
}

void DrawMeshPart(IDirect3DDevice9* _device, const d3d_mesh_c& _mesh, uint32_t _part) {
  D3DMATRIX identity = {};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
  _device->SetTransform(D3DTS_WORLD, &identity);
  _device->SetTransform(D3DTS_VIEW, &identity);
  _device->SetTransform(D3DTS_PROJECTION, &identity);
  _device->SetRenderState(D3DRS_ZENABLE, 0);
  _device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  _device->SetRenderState(D3DRS_LIGHTING, 0);
  _device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  _device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  _device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  _device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  _device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  _device->SetStreamSource(0, _mesh.vertex_buffer, 0, _mesh.stride);
  _device->SetIndices(_mesh.index_buffer);
  _mesh.Draw(_part);
  // The device keeps references to bound buffers; unbinding them lets the mesh's release free
  // them.
  _device->SetStreamSource(0, nullptr, 0, 0);
  _device->SetIndices(nullptr);
}

}  // namespace renderer_fixture

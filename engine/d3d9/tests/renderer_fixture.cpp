#include "renderer_fixture.h"

#include <cstdlib>
#include <filesystem>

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
  renderer.reset();
  d3d9_test::Restore();
  win32_display_seam::Restore();
  EXPECT_EQ(d3d9_test::LiveObjects(), 0);
  EXPECT_EQ(win32_display_seam::OpenDeviceContexts(), 0);
}

d3d_renderer_c* renderer_test_c::Make(int _width, int _height, uint32_t _options) {
  d3d_render_config_c options;
  options.SetFlags(_options);
  renderer = std::make_unique<d3d_renderer_c>(options);
  renderer->SetResolution(_width, _height, _width, _height);
  renderer->SetViewport(0, 0, _width, _height, 1.0f);
  const bool made = renderer->CreateDevice(nullptr, true);
  EXPECT_TRUE(made) << d3d9_test::LastError();
  return made ? renderer.get() : nullptr;
}

std::string GrabDir() {
  std::filesystem::create_directories(D3D9_RENDERER_GRAB_DIR);
  return D3D9_RENDERER_GRAB_DIR;
}

void Magick(const std::string& _command) {
  std::string out;
  const int status =
      test_support::RunCommand("cd " + test_support::ShellQuote(GrabDir()) + " && " + _command + " 2>&1", &out);
  EXPECT_EQ(status, 0) << _command << "\n" << out;
}

double CompareAE(const std::string& _a, const std::string& _b) {
  std::string out;
  test_support::RunCommand("cd " + test_support::ShellQuote(GrabDir()) + " && compare -metric AE " +
                               test_support::ShellQuote(_a) + " " + test_support::ShellQuote(_b) + " null: 2>&1",
                           &out);
  char* end = nullptr;
  const double figure = std::strtod(out.c_str(), &end);
  return end == out.c_str() ? -1 : figure;
}

std::string SavePng(const image_c& _image, const std::string& _name) {
  const char* layout = _image.Format() == grayscale ? "gray" : "bgra";
  const std::string raw = GrabDir() + "/" + _name + ".raw";
  const uint8_t* data = _image.Data();
  test_support::WriteBytes(raw, std::vector<uint8_t>(data, data + _image.Size()));
  const std::string file = _name + ".png";
  Magick("convert -size " + std::to_string(_image.Width()) + "x" + std::to_string(_image.Height()) + " -depth 8 " +
         layout + ":" + test_support::ShellQuote(raw) + (_image.Format() == bgr ? " -alpha off " : " ") +
         test_support::ShellQuote(file));
  std::filesystem::remove(raw);
  return file;
}

std::string Grab(d3d_renderer_c& _renderer, const std::string& _name) {
  image_c image;
  _renderer.GrabScreen(image);
  EXPECT_GT(image.Width(), 0) << _name;
  return SavePng(image, _name);
}

void DrawTexture(IDirect3DDevice9* _device, IDirect3DBaseTexture9* _texture, float _x0, float _y0, float _x1,
                 float _y1) {
  struct vertex_t {
    float x, y, z, rhw, u, v;
  };
  const vertex_t quad[4] = {{_x0 - 0.5f, _y0 - 0.5f, 0.5f, 1, 0, 0},
                            {_x1 - 0.5f, _y0 - 0.5f, 0.5f, 1, 1, 0},
                            {_x0 - 0.5f, _y1 - 0.5f, 0.5f, 1, 0, 1},
                            {_x1 - 0.5f, _y1 - 0.5f, 0.5f, 1, 1, 1}};
  _device->SetTexture(0, _texture);
  _device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  _device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  _device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  _device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  _device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  _device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  _device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  _device->SetRenderState(D3DRS_ZENABLE, 0);
  _device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  _device->SetRenderState(D3DRS_LIGHTING, 0);
  _device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  _device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(vertex_t));
  _device->SetTexture(0, nullptr);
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
  _device->SetStreamSource(0, nullptr, 0, 0);
  _device->SetIndices(nullptr);
}

}  // namespace renderer_fixture

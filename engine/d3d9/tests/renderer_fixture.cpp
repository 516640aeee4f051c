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

}  // namespace renderer_fixture

// Presents into an SDL window on the offscreen driver, which gives a real OpenGL context.
#include <cmath>
#include <cstdlib>

#include "d3d9_fixture.h"
#include "win32/window_api.h"

using namespace d3d9_fixture;

namespace {

class WindowPresent : public device_test_c {
 protected:
  void SetUp() override {
    device_test_c::SetUp();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    win32_window_seam::SetMode(win32_window_seam::mode_e::sdl);
    win32_window_seam::Reset();
    ASSERT_EQ(win32_window_seam::CurrentMode(), win32_window_seam::mode_e::sdl);
    WNDCLASSEXA type{};
    type.lpfnWndProc = DefWindowProcA;
    type.lpszClassName = "Vellorin_GameWindowClass";
    ASSERT_NE(RegisterClassExA(&type), 0);
    window_ = CreateWindowExA(0, type.lpszClassName, "", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 640, 480,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    device_test_c::TearDown();
    win32_window_seam::Reset();
    win32_window_seam::SetMode(win32_window_seam::mode_e::automatic);
  }
  bool CreateOn(HWND _focus, UINT _width, UINT _height) {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = d3d9_test::WindowedParameters(_width, _height);
    return d3d &&
           d3d->CreateDevice(0, D3DDEVTYPE_HAL, _focus, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device) == S_OK;
  }
  void ClearArea(UINT _x, UINT _y, UINT _width, UINT _height, D3DCOLOR _colour) {
    const D3DVIEWPORT9 area{_x, _y, _width, _height, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&area), S_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, _colour, 1.0f, 0), S_OK);
  }
  // Blue with a red top-left and a green bottom-right quarter.
  void DrawQuarters(UINT _width, UINT _height) {
    ClearArea(0, 0, _width, _height, 0xFF0000FF);
    ClearArea(0, 0, _width / 2, _height / 2, 0xFFFF0000);
    ClearArea(_width / 2, _height / 2, _width - _width / 2, _height - _height / 2, 0xFF00FF00);
  }

  HWND window_ = nullptr;
};

uint32_t Pixel(const std::vector<uint8_t>& _bgra, UINT _width, UINT _x, UINT _y) {
  const uint8_t* p = &_bgra[(size_t(_y) * _width + _x) * 4];
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

TEST_F(WindowPresent, TheFrameFillsTheWindowTopRowFirst) {
  ASSERT_TRUE(CreateOn(window_, 64, 48)) << d3d9_test::LastError();
  if (!d3d9_test::DisplayContext()) GTEST_SKIP() << "an earlier test of this process made the context headless";
  DrawQuarters(64, 48);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
  UINT w = 0, h = 0;
  const std::vector<uint8_t> shown = d3d9_test::ReadWindow(device, &w, &h);
  ASSERT_GT(w, 64u);  // the window is the desktop's size, so the frame is scaled up
  ASSERT_EQ(shown.size(), size_t(w) * h * 4);
  SavePng(GrabDir() + "/window_scaled.png", shown, w, h);
  const struct {
    UINT x, y;
    uint32_t rgb;
  } k_cases[] = {{w / 4, h / 4, 0xFF0000},
                 {3 * w / 4, 3 * h / 4, 0x00FF00},
                 {3 * w / 4, h / 4, 0x0000FF},
                 {w / 4, 3 * h / 4, 0x0000FF},
                 {0, 0, 0xFF0000},
                 {w - 1, h - 1, 0x00FF00}};
  for (const auto& c : k_cases) EXPECT_EQ(Pixel(shown, w, c.x, c.y), c.rgb) << c.x << "," << c.y;

  // At the window's own size the copy is exact.
  D3DPRESENT_PARAMETERS p = d3d9_test::WindowedParameters(w, h);
  ASSERT_EQ(device->Reset(&p), S_OK);
  DrawQuarters(w, h);
  ClearArea(7, 5, 1, 1, 0xFFFFFFFF);  // one pixel shows a row or column off
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
  UINT fw = 0, fh = 0;
  const std::vector<uint8_t> front = d3d9_test::ReadFront(device, &fw, &fh);
  EXPECT_TRUE(front == d3d9_test::ReadWindow(device, &w, &h));
}

TEST_F(WindowPresent, TheDeviceOutlivesItsWindow) {
  // The parameters' window wins over the focus window; neither need be given.
  ASSERT_TRUE(CreateOn(nullptr, 32, 32)) << d3d9_test::LastError();
  if (!d3d9_test::DisplayContext()) GTEST_SKIP() << "an earlier test of this process made the context headless";
  UINT w = 0, h = 0;
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_TRUE(d3d9_test::ReadWindow(device, &w, &h).empty());
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), S_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, window_, nullptr), S_OK);
  DestroyWindow(window_);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), S_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, window_, nullptr), S_OK);
  const std::vector<uint8_t> front = d3d9_test::ReadFront(device, &w, &h);
  ASSERT_EQ(front.size(), size_t(32 * 32 * 4));
  EXPECT_EQ(Pixel(front, 32, 5, 5), 0x336699u);
}

// The device's gamma ramp reaches the window as it reaches the grabs; the identity ramp copies the frame exactly.
TEST_F(WindowPresent, TheGammaRampShowsInTheWindowAsInTheGrabs) {
  ASSERT_TRUE(CreateOn(window_, 64, 48)) << d3d9_test::LastError();
  if (!d3d9_test::DisplayContext()) GTEST_SKIP() << "an earlier test of this process made the context headless";
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
  UINT w = 0, h = 0;
  ASSERT_FALSE(d3d9_test::ReadWindow(device, &w, &h).empty());
  // At the window's own size, so that each pixel of the window is one of the frame.
  D3DPRESENT_PARAMETERS p = d3d9_test::WindowedParameters(w, h);
  ASSERT_EQ(device->Reset(&p), S_OK);
  // Every byte value in each channel, the three channels apart.
  for (UINT x = 0; x < w; ++x) {
    const UINT i = x & 255;
    ClearArea(x, 0, 1, h, 0xFF000000u | i << 16 | (255 - i) << 8 | ((i * 37) & 255));
  }
  // Gamma 1.5 as the renderer's ramp makes it: v^(1 / 1.5) of 65535, cut.
  D3DGAMMARAMP ramp;
  for (int i = 0; i < 256; ++i)
    ramp.red[i] = ramp.green[i] = ramp.blue[i] = WORD(std::pow(i / 255.0, 1.0 / 1.5) * 65535.0);
  device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
  const std::vector<uint8_t> shown = d3d9_test::ReadWindow(device, &w, &h);
  SavePng(GrabDir() + "/window_gamma.png", shown, w, h);
  UINT fw = 0, fh = 0;
  const std::vector<uint8_t> plain = d3d9_test::ReadFront(device, &fw, &fh);
  d3d9_test::SetGammaOnGrabs(true);
  const std::vector<uint8_t> grab = d3d9_test::ReadFront(device, &fw, &fh);
  d3d9_test::SetGammaOnGrabs(false);
  EXPECT_TRUE(shown == grab);
  EXPECT_FALSE(shown == plain);
  EXPECT_EQ(Pixel(shown, w, 100, 10), 0x89B797u) << std::hex << Pixel(shown, w, 100, 10);

  for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = WORD(i * 257);
  device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_TRUE(d3d9_test::ReadWindow(device, &w, &h) == plain);
}

}  // namespace

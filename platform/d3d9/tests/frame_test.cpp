// Clear, present and grab; pre-transformed drawing with blending and culling.
#include "d3d9_fixture.h"

using namespace d3d9_fixture;

namespace {

class FrameInterop : public device_test_c {};

// Stage 0 passes the vertex colour; no depth test, so that draws land whatever the depth buffer holds.
void PlainColourStates(IDirect3DDevice9* _device) {
  _device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  _device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  _device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  _device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  _device->SetRenderState(D3DRS_ZENABLE, 0);
  _device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
}

TEST_F(FrameInterop, ClearPresentGrabEqualsTheColour) {
  ASSERT_TRUE(Create());
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF336699, 1.0f, 0), S_OK);
  const std::string grab = Grab("clear_336699");
  Magick("convert -size 64x48 xc:'#336699' clear_ref.png");
  EXPECT_EQ(Compare("AE", grab, "clear_ref.png"), 0);
}

TEST_F(FrameInterop, ScreenRectangleCoversItsPixelsExactly) {
  ASSERT_TRUE(Create());
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  PlainColourStates(device);
  DrawRect(device, 10, 10, 50, 30, 0xFFFFFFFF);
  const std::string grab = Grab("rect_white");
  Magick("convert -size 64x48 xc:black -fill white -draw 'rectangle 10,10 49,29' rect_ref.png");
  EXPECT_EQ(Compare("AE", grab, "rect_ref.png"), 0);
}

TEST_F(FrameInterop, HalfAlphaBlendsAsComposite) {
  ASSERT_TRUE(Create());
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  PlainColourStates(device);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  DrawRect(device, 10, 10, 50, 30, 0x7FFFFFFF);
  const std::string grab = Grab("rect_alpha127");
  Magick("convert -size 40x20 xc:white white40x20.png && convert -size 64x48 xc:black black.png && "
         "composite -blend 50 -geometry +10+10 white40x20.png black.png blend_ref.png");
  EXPECT_EQ(Compare("AE", grab, "blend_ref.png"), 0);
  UINT w, h;
  const std::vector<uint8_t> ref = ReadImage(GrabDir() + "/blend_ref.png", &w, &h);
  ASSERT_EQ(ref.size(), size_t(64 * 48 * 4));
  EXPECT_EQ(ref[(20 * 64 + 20) * 4], 127);
}

}  // namespace

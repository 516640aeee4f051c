// Texture stages of the generated programs drawn on the real device.
#include <cstring>

#include "d3d9_fixture.h"

using namespace d3d9_fixture;

namespace {

class StageInterop : public device_test_c {};

DWORD Bits(float _f) {
  DWORD d;
  std::memcpy(&d, &_f, 4);
  return d;
}

TEST_F(StageInterop, BumpEnvironmentMapShiftsTheNextStagesTexels) {
  ASSERT_TRUE(Create(64, 64));
  Magick("convert -size 64x64 pattern:checkerboard -fill red -draw 'rectangle 0,0 9,63' -depth 8 bump_tex.png");
  Magick("convert bump_tex.png -roll -4+0 bump_ref.png");
  UINT w = 0, h = 0;
  const std::vector<uint8_t> pixels = ReadImage(GrabDir() + "/bump_tex.png", &w, &h);
  ASSERT_EQ(pixels.size(), size_t(64 * 64 * 4));
  IDirect3DTexture9* colour = MakeTexture(device, pixels, 64, 64, D3DFMT_A8R8G8B8, 64 * 4);
  IDirect3DTexture9* bump = MakeTexture(device, {127, 0}, 1, 1, D3DFMT_V8U8, 2);
  ASSERT_TRUE(colour && bump);
  device->SetTexture(0, bump);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, Bits(0.0625f));
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT11, Bits(0.0625f));
  device->SetTexture(1, colour);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawRect(device, 0, 0, 64, 64, 0xFFFFFFFF);
  device->SetTexture(0, nullptr);
  device->SetTexture(1, nullptr);
  colour->Release();
  bump->Release();
  EXPECT_EQ(Compare("AE", Grab("bump_env_map"), "bump_ref.png"), 0);
}

}  // namespace

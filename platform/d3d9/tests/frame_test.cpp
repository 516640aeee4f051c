// Clear, present and grab; pre-transformed drawing with blending and culling.
#include "d3d9_fixture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

using namespace d3d9_fixture;

namespace {

// Groups the tests that judge whole frames. It adds nothing to the shared fixture; each test makes
// its own device, and those that call Create without a size get the 64 x 48 target that the
// reference pictures and pixel indices assume.
class FrameInterop : public device_test_c {};

// Stage 0 passes the vertex colour; no depth test, so that draws land whatever the depth buffer holds.
void PlainColourStates(IDirect3DDevice9* _device) {
  // SELECTARG1 hands on argument 1 alone, so the colour and alpha given to a vertex reach blending
  // and the alpha test unchanged.
  _device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  _device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  _device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  _device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  _device->SetRenderState(D3DRS_ZENABLE, 0);
  // Without culling, the order of a rectangle's corners cannot make it vanish.
  _device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
}

TEST_F(FrameInterop, ClearPresentGrabEqualsTheColour) {
  ASSERT_TRUE(Create());
  // The three channels differ, so a swap on the way to the file would fail the comparison.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF336699, 1.0f, 0),
            S_OK);
  const std::string grab = Grab("clear_336699");
  Magick("convert -size 64x48 xc:'#336699' clear_ref.png");
  EXPECT_EQ(Compare("AE", grab, "clear_ref.png"), 0);
}

TEST_F(FrameInterop, ScreenRectangleCoversItsPixelsExactly) {
  ASSERT_TRUE(Create());
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  PlainColourStates(device);
  // The right and bottom edges are exclusive: 10 to 50 covers columns 10 to 49. ImageMagick's
  // rectangle includes both its corners, hence 49,29 in the reference.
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
  // Alpha 0x7F is 127, so white over black gives 255 * 127 / 255 = 127 in each channel.
  DrawRect(device, 10, 10, 50, 30, 0x7FFFFFFF);
  const std::string grab = Grab("rect_alpha127");
  Magick(
      "convert -size 40x20 xc:white white40x20.png && convert -size 64x48 xc:black black.png && "
      "composite -blend 50 -geometry +10+10 white40x20.png black.png blend_ref.png");
  EXPECT_EQ(Compare("AE", grab, "blend_ref.png"), 0);
  UINT w, h;
  const std::vector<uint8_t> ref = ReadImage(GrabDir() + "/blend_ref.png", &w, &h);
  // The size is checked first, because the next line indexes pixel (20, 20) of a 64-pixel-wide
  // picture. That pixel's value pins the reference itself to the expected grey, so the comparison
  // above cannot pass on two wrong pictures that agree.
  ASSERT_EQ(ref.size(), size_t(64 * 48 * 4));
  EXPECT_EQ(ref[(20 * 64 + 20) * 4], 127);
}

}  // namespace

namespace {

// Pixel (x, y) of a grab as 0xRRGGBB.
uint32_t Pixel(const std::string& _path, UINT _x, UINT _y) {
  UINT w = 0, h = 0;
  const std::vector<uint8_t> bgra = ReadImage(_path, &w, &h);
  // A position outside the picture, or an empty picture, gives a value with its top byte set. No
  // real pixel has that, so a comparison with any colour fails.
  if (_x >= w || _y >= h) return 0xDEADBEEF;
  const uint8_t* p = &bgra[(size_t(_y) * w + _x) * 4];
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

TEST_F(FrameInterop, CullModesRemoveTheirWinding) {
  ASSERT_TRUE(Create());
  // On screen (y down): left triangle clockwise, right one counter-clockwise.
  const screen_vertex_t clockwise[3] = {
      {4, 4, 0.5f, 1, 0xFFFF0000, 0, 0}, {28, 4, 0.5f, 1, 0xFFFF0000, 0, 0}, {4, 28, 0.5f, 1, 0xFFFF0000, 0, 0}};
  // The left triangle moved 32 pixels to the right, with its last two vertices swapped; the swap
  // is what reverses the winding.
  const screen_vertex_t counter[3] = {
      {36, 4, 0.5f, 1, 0xFF00FF00, 0, 0}, {36, 28, 0.5f, 1, 0xFF00FF00, 0, 0}, {60, 4, 0.5f, 1, 0xFF00FF00, 0, 0}};
  const struct {
    DWORD cull;
    // Direct3D names the winding that is removed: D3DCULL_CW drops the clockwise triangle and
    // keeps the other.
    bool clockwise_drawn, counter_drawn;
  } k_cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.cull);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    PlainColourStates(device);
    // Set after PlainColourStates, which turns culling off.
    device->SetRenderState(D3DRS_CULLMODE, c.cull);
    device->SetFVF(k_screen_fvf);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(screen_vertex_t));
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counter, sizeof(screen_vertex_t));
    const std::string grab = Grab("cull_" + std::to_string(c.cull));
    // (8, 8) lies inside the left triangle and (40, 8) inside the right one, both well away from
    // the edges.
    EXPECT_EQ(Pixel(grab, 8, 8), c.clockwise_drawn ? 0xFF0000u : 0u);
    EXPECT_EQ(Pixel(grab, 40, 8), c.counter_drawn ? 0x00FF00u : 0u);
  }
}

TEST_F(FrameInterop, DepthAndStencilReadBack) {
  ASSERT_TRUE(Create());
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
  PlainColourStates(device);
  // The helper above switched the depth test off, so it has to be switched on again after it.
  device->SetRenderState(D3DRS_ZENABLE, 1);
  device->SetRenderState(D3DRS_STENCILENABLE, 1);
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
  DrawRect(device, 10, 10, 20, 20, 0xFFFFFFFF);
  // The second rectangle has the same depth as the first and still passes, because the default
  // depth function accepts equal values. Each pass adds one, which gives the stencil value 2
  // below.
  DrawRect(device, 10, 10, 20, 20, 0xFFFFFFFF);
  const std::vector<float> depth = d3d9_test::ReadDepth(device);
  const std::vector<uint8_t> stencil = d3d9_test::ReadStencil(device);
  ASSERT_EQ(depth.size(), size_t(64 * 48));
  ASSERT_EQ(stencil.size(), size_t(64 * 48));
  // The drawn depth gets a tolerance because storing it may round it. The cleared 1.0 is the end
  // of the range and is compared exactly. The index is row * 64 + column.
  EXPECT_NEAR(depth[15 * 64 + 15], 0.5f, 1e-6f);
  EXPECT_EQ(depth[5 * 64 + 5], 1.0f);
  EXPECT_EQ(stencil[15 * 64 + 15], 2);
  EXPECT_EQ(stencil[5 * 64 + 5], 0);
}

TEST_F(FrameInterop, LossThenResetKeepsManagedTextures) {
  ASSERT_TRUE(Create());
  // Four texels as blue, green, red, alpha bytes: red and green in the top row, blue and white in
  // the bottom row. All differ, so a lost or shifted texel shows.
  const std::vector<uint8_t> pixels = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
  IDirect3DTexture9* texture = MakeTexture(device, pixels, 2, 2, D3DFMT_A8R8G8B8, 8);
  // Clears, draws and grabs in one step, so the pictures before and after the reset come from the
  // same calls.
  auto draw = [&](const std::string& _name) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawTexturedRect(device, texture, 8, 8, 40, 40);
    return Grab(_name);
  };
  const std::string before = draw("managed_before_reset");

  // The device goes through three answers: lost, where presents fail; not reset, once a reset is
  // allowed; and S_OK after a Reset that succeeds.
  d3d9_test::LoseDevice(device);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  d3d9_test::AllowReset(device);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

  IDirect3DVertexBuffer9* buffer = nullptr;
  // Reset is refused while a default-pool resource lives. The buffer and then a reference to the
  // back buffer are held one at a time, so each refusal has a single cause. The managed texture
  // lives throughout and does not stand in the way.
  ASSERT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer, nullptr), S_OK);
  D3DPRESENT_PARAMETERS p = d3d9_test::WindowedParameters(64, 48);
  EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
  buffer->Release();
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
  EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
  back->Release();
  EXPECT_EQ(device->Reset(&p), S_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), S_OK);

  const std::string after = draw("managed_after_reset");
  EXPECT_EQ(Compare("AE", before, after), 0);
  // The texture's first texel is red. This rules out two grabs that agree only because both are
  // empty.
  EXPECT_EQ(Pixel(after, 9, 9), 0xFF0000u);
  texture->Release();
}

// Write-only buffers, static and dynamic: what whole and partial locks wrote reads back, whole or in part.
TEST_F(FrameInterop, WriteOnlyBuffersReadBackWhatWasWritten) {
  ASSERT_TRUE(Create());
  for (const DWORD usage : {DWORD(D3DUSAGE_WRITEONLY), DWORD(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC)}) {
    SCOPED_TRACE(usage);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, usage, 0, D3DPOOL_DEFAULT, &vb, nullptr), S_OK);
    // A copy in plain memory that gets the same writes as the buffer, so every read can be
    // compared with it.
    std::vector<uint8_t> expected(64);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = uint8_t(i);
    void* p = nullptr;
    // Offset 0 with size 0 locks the whole buffer.
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), S_OK);
    std::memcpy(p, expected.data(), 64);
    EXPECT_EQ(vb->Unlock(), S_OK);
    // Overwrites bytes 16 to 31 only; what the first lock wrote on both sides must survive.
    ASSERT_EQ(vb->Lock(16, 16, &p, 0), S_OK);
    std::memset(p, 0xAA, 16);
    EXPECT_EQ(vb->Unlock(), S_OK);
    std::fill(expected.begin() + 16, expected.begin() + 32, uint8_t(0xAA));
    ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_READONLY), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + 64), expected);
    EXPECT_EQ(vb->Unlock(), S_OK);
    // Bytes 8 to 23 straddle the start of the partial write: eight bytes still count 8 to 15, and
    // eight are 0xAA.
    ASSERT_EQ(vb->Lock(8, 16, &p, D3DLOCK_READONLY), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + 16),
              std::vector<uint8_t>(expected.begin() + 8, expected.begin() + 24));
    EXPECT_EQ(vb->Unlock(), S_OK);
    // An Unlock with no lock open is an error.
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    vb->Release();
  }
}

TEST_F(FrameInterop, StillDrawingIsAnsweredToPresentsThatDoNotWait) {
  ASSERT_TRUE(Create());
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(device->GetSwapChain(0, &chain), S_OK);
  // One such answer is queued, so the first present gets it and the second goes through. The swap
  // chain's Present is used because, unlike the device's, it takes flags.
  d3d9_test::InjectStillDrawing(device, 1);
  EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT), D3DERR_WASSTILLDRAWING);
  EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT), S_OK);
  chain->Release();
}

// These tests create the Direct3D object themselves, because they check its own answers and the
// result of CreateDevice rather than drawing.
class DeviceCreation : public device_test_c {};

TEST_F(DeviceCreation, RefusesWhatTheProfileLacksAndNamesIt) {
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  // Each row asks for one thing that its set-up cannot give, and named is a piece of text that the
  // error message must contain. The first row uses the full caps, so only the injected failure can
  // stop it.
  const struct {
    const char* what;
    d3d9_test::caps_preset_e preset;
    DWORD behaviour;
    DWORD interval;
    const char* named;
  } k_cases[] = {
      {"no GL", d3d9_test::caps_full, D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DPRESENT_INTERVAL_IMMEDIATE, "OpenGL 3.3"},
      {"software only", d3d9_test::caps_software, D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DPRESENT_INTERVAL_IMMEDIATE,
       "hardware vertex processing"},
      {"no immediate", d3d9_test::caps_no_immediate, D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DPRESENT_INTERVAL_IMMEDIATE,
       "presentation interval"},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    d3d9_test::SetPreset(c.preset);
    // The later rows expect other messages and the last creation in this test expects success, so
    // the injected failure must not outlast its own row.
    if (std::string(c.what) == "no GL") d3d9_test::FailCreation(d3d9_test::failure_gl_context);
    D3DPRESENT_PARAMETERS p = d3d9_test::WindowedParameters(32, 32);
    p.PresentationInterval = c.interval;
    EXPECT_TRUE(FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, c.behaviour, &p, &device)));
    EXPECT_EQ(device, nullptr);
    EXPECT_NE(d3d9_test::LastError().find(c.named), std::string::npos) << d3d9_test::LastError();
  }
  // The profile that refused hardware vertex processing above accepts a device that asks for
  // software processing.
  d3d9_test::SetPreset(d3d9_test::caps_software);
  D3DPRESENT_PARAMETERS p = d3d9_test::WindowedParameters(32, 32);
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device), S_OK);
}

TEST_F(DeviceCreation, FormatChecksFollowTheProfile) {
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  // Asks whether a format can be used for textures with an X8R8G8B8 display. It goes to the same
  // object each time, so a preset set between two calls has to take effect at once.
  auto texture_ok = [&](D3DFORMAT _f) {
    return d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, _f) == S_OK;
  };
  EXPECT_TRUE(texture_ok(D3DFMT_L8));
  EXPECT_TRUE(texture_ok(D3DFMT_P8));
  EXPECT_TRUE(texture_ok(D3DFMT_DXT5));
  EXPECT_FALSE(texture_ok(D3DFMT_R8G8B8));
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                   D3DFMT_D24X4S4),
            S_OK);
  d3d9_test::SetPreset(d3d9_test::caps_no_l8_p8);
  EXPECT_FALSE(texture_ok(D3DFMT_L8));
  EXPECT_FALSE(texture_ok(D3DFMT_P8));
  EXPECT_TRUE(texture_ok(D3DFMT_X8R8G8B8));
  d3d9_test::SetPreset(d3d9_test::caps_desktop_r5g6b5);
  D3DDISPLAYMODE mode;
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), S_OK);
  EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
  // Starts at a value that is not expected, so the 5 below must have been written by the call.
  DWORD levels = 9;
  d3d9_test::SetPreset(d3d9_test::caps_multisample_5_levels);
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DMULTISAMPLE_NONMASKABLE, &levels),
            S_OK);
  EXPECT_EQ(levels, 5u);
  d3d9_test::SetPreset(d3d9_test::caps_multisample_0_levels);
  EXPECT_NE(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DMULTISAMPLE_NONMASKABLE, &levels),
            S_OK);
  D3DADAPTER_IDENTIFIER9 id;
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), S_OK);
  // llvmpipe is Mesa's software rasteriser; this check holds only where the tests run on it.
  EXPECT_NE(std::string(id.Description).find("llvmpipe"), std::string::npos) << id.Description;
}

}  // namespace

namespace {

class DrawStates : public device_test_c {
 protected:
  // The colour of pixel (x, y) of the last presented frame, 0xRRGGBB.
  uint32_t FrontPixel(UINT _x, UINT _y) {
    // Every call presents. A test that reads several pixels of one drawing therefore relies on the
    // back buffer keeping its picture after a present.
    device->Present(nullptr, nullptr, nullptr, nullptr);
    UINT w, h;
    const std::vector<uint8_t> f = d3d9_test::ReadFront(device, &w, &h);
    const uint8_t* p = &f[(size_t(_y) * w + _x) * 4];
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
};

// One grey-blue quad over a dark red clear under each state; the pixel in its middle tells what the state did.
TEST_F(DrawStates, StatesOfPreTransformedDraws) {
  ASSERT_TRUE(Create(16, 16));
  const struct {
    const char* what;
    void (*states)(IDirect3DDevice9*);
    uint32_t expected;
  } k_cases[] = {
      {"select diffuse", [](IDirect3DDevice9*) {}, 0x4080C0},
      {"modulate by the texture factor",
       [](IDirect3DDevice9* _d) {
         // The factor 0x80 is 128 / 255, about one half: 0x40 becomes 0x20, 0x80 becomes 0x40 and
         // 0xC0 becomes 0x60.
         _d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF808080);
         _d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
         _d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
       },
       0x204060},
      {"second stage adds the factor",
       [](IDirect3DDevice9* _d) {
         // Stage 1 takes the result of stage 0 and adds 1, 2 and 3: 0x41, 0x82, 0xC3.
         _d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF010203);
         _d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
         _d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
         _d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
       },
       0x4182C3},
      {"all eight stages add the factor",
       [](IDirect3DDevice9* _d) {
         // Stage 0 selects the colour and stages 1 to 7 add 0x10 each, 0x70 in all: 0x40 gives
         // 0xB0, 0x80 gives 0xF0, and 0xC0 would give 0x130 and stops at 0xFF.
         _d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF101010);
         for (DWORD s = 1; s < 8; ++s) {
           _d->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_ADD);
           _d->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_CURRENT);
           _d->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_TFACTOR);
         }
       },
       0xB0F0FF},
      {"alpha test refuses alpha 0x40 below 0x41",
       [](IDirect3DDevice9* _d) {
         // The quad's alpha 0x40 is below the reference, so no pixel is written and the clear
         // colour 0x400000 stays.
         _d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
         _d->SetRenderState(D3DRS_ALPHAREF, 0x41);
         _d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
       },
       0x400000},
      {"alpha test passes alpha 0x40 at 0x40",
       [](IDirect3DDevice9* _d) {
         _d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
         _d->SetRenderState(D3DRS_ALPHAREF, 0x40);
         _d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
       },
       0x4080C0},
      {"colour writes of green only",
       [](IDirect3DDevice9* _d) { _d->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_GREEN); }, 0x408000},
      {"additive blending",
       [](IDirect3DDevice9* _d) {
         // Source plus target: red 0x40 + 0x40 = 0x80, while green and blue have nothing under
         // them and stay as drawn.
         _d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
         _d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
         _d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
       },
       0x8080C0},
      {"subtraction",
       [](IDirect3DDevice9* _d) {
         // Source minus target: red 0x40 - 0x40 = 0, green and blue lose nothing.
         _d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
         _d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
         _d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
         _d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_SUBTRACT);
       },
       0x0080C0},
      {"maximum ignores the factors",
       [](IDirect3DDevice9* _d) {
         // With zero factors an addition would give black; the quad's colour survives because the
         // maximum is taken of the unscaled values.
         _d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
         _d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
         _d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
         _d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_MAX);
       },
       0x4080C0},
      {"depth test fails behind the cleared 0.25",
       [](IDirect3DDevice9* _d) {
         // This clears depth again, after the loop's clear to 1, so the quad now lies behind what
         // the buffer holds.
         _d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.25f, 0);
         _d->SetRenderState(D3DRS_ZENABLE, 1);
       },
       0x400000},
      {"stencil equal to 1 fails on the cleared 0",
       [](IDirect3DDevice9* _d) {
         _d->SetRenderState(D3DRS_STENCILENABLE, 1);
         _d->SetRenderState(D3DRS_STENCILREF, 1);
         _d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
       },
       0x400000},
      {"viewport clips the quad",
       [](IDirect3DDevice9* _d) {
         // The quad starts at pixel 4, where this viewport ends. Vertices already in screen space
         // are still clipped to it, so the middle keeps the clear colour.
         const D3DVIEWPORT9 v{0, 0, 4, 4, 0, 1};
         _d->SetViewport(&v);
       },
       0x400000},
  };
  // Before each case the switches that cases turn on are put back. Blend factors, references and
  // the texture factor keep old values, which does no harm: nothing reads them until a case turns
  // their switch on, and that case sets them itself.
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    for (DWORD s = 0; s < 8; ++s) {
      device->SetTextureStageState(s, D3DTSS_COLOROP, s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
      device->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
      device->SetTextureStageState(s, D3DTSS_ALPHAOP, s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
      device->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }
    // Set before the clear, because a clear reaches only the inside of the viewport.
    const D3DVIEWPORT9 whole{0, 0, 16, 16, 0, 1};
    device->SetViewport(&whole);
    const std::pair<D3DRENDERSTATETYPE, DWORD> k_defaults[] = {
        {D3DRS_ZENABLE, 0},          {D3DRS_CULLMODE, D3DCULL_NONE},  {D3DRS_ALPHATESTENABLE, 0},
        {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_BLENDOP, D3DBLENDOP_ADD}, {D3DRS_COLORWRITEENABLE, 15},
        {D3DRS_STENCILENABLE, 0}};
    for (const auto& d : k_defaults) device->SetRenderState(d.first, d.second);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF400000, 1.0f, 0);
    c.states(device);
    // The colour has alpha 0x40, which the two alpha test cases compare with their reference.
    DrawRect(device, 4, 4, 12, 12, 0x404080C0);
    EXPECT_EQ(FrontPixel(8, 8), c.expected);
  }
}

// Every compare function of the alpha test (alpha 127, 128, 129 against 128) and of the depth test (depth 0.25, 0.5,
// 0.75 against a cleared 0.5), one 2 x 2 cell each: function f in column f - 1, alpha in rows 0-2, depth in 3-5.
TEST_F(DrawStates, EveryCompareFunctionOfTheAlphaAndDepthTests) {
  // Eight functions of two pixels make the width 16; six rows of two pixels make the height 12.
  ASSERT_TRUE(Create(16, 12));
  PlainColourStates(device);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0);
  // States the expected answer for each function independently of the device. D3DCMP_NEVER falls
  // to the default branch.
  auto passes = [](DWORD _function, int _relation) {  // _relation: -1 below, 0 equal, 1 above the reference
    switch (_function) {
      case D3DCMP_LESS:
        return _relation < 0;
      case D3DCMP_EQUAL:
        return _relation == 0;
      case D3DCMP_LESSEQUAL:
        return _relation <= 0;
      case D3DCMP_GREATER:
        return _relation > 0;
      case D3DCMP_NOTEQUAL:
        return _relation != 0;
      case D3DCMP_GREATEREQUAL:
        return _relation >= 0;
      case D3DCMP_ALWAYS:
        return true;
      default:
        return false;
    }
  };
  for (DWORD f = D3DCMP_NEVER; f <= D3DCMP_ALWAYS; ++f)
    for (int r = -1; r <= 1; ++r) {
      // For D3DCMP_GREATER, which is 5, and r = 1, the alpha cell starts at (8, 4) and the depth
      // cell at (8, 10).
      const float x = float(f - 1) * 2, alpha_y = float(r + 1) * 2, depth_y = alpha_y + 6;
      // Only one of the two tests is on for each draw, so a cell shows the answer of that test
      // alone.
      device->SetRenderState(D3DRS_ZENABLE, 0);
      device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
      device->SetRenderState(D3DRS_ALPHAREF, 128);
      device->SetRenderState(D3DRS_ALPHAFUNC, f);
      DrawRect(device, x, alpha_y, x + 2, alpha_y + 2, DWORD(128 + r) << 24 | 0xFFFFFF);
      device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
      device->SetRenderState(D3DRS_ZENABLE, 1);
      // No draw may replace the cleared 0.5, the reference for all the depth cells.
      device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
      device->SetRenderState(D3DRS_ZFUNC, f);
      // Written out here because the depth has to vary: 0.25, 0.5 or 0.75. Pixel centres lie at
      // whole numbers, so going from x - 0.5 to x + 1.5 covers exactly the two columns x and x +
      // 1.
      const screen_vertex_t quad[4] = {{x - 0.5f, depth_y - 0.5f, 0.5f + 0.25f * float(r), 1, 0xFFFFFFFF, 0, 0},
                                       {x + 1.5f, depth_y - 0.5f, 0.5f + 0.25f * float(r), 1, 0xFFFFFFFF, 0, 0},
                                       {x - 0.5f, depth_y + 1.5f, 0.5f + 0.25f * float(r), 1, 0xFFFFFFFF, 0, 0},
                                       {x + 1.5f, depth_y + 1.5f, 0.5f + 0.25f * float(r), 1, 0xFFFFFFFF, 0, 0}};
      device->SetFVF(k_screen_fvf);
      device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(screen_vertex_t));
    }
  device->Present(nullptr, nullptr, nullptr, nullptr);
  UINT w = 0, h = 0;
  const std::vector<uint8_t> front = d3d9_test::ReadFront(device, &w, &h);
  for (DWORD f = D3DCMP_NEVER; f <= D3DCMP_ALWAYS; ++f)
    for (int r = -1; r <= 1; ++r)
      for (const char* test : {"alpha", "depth"}) {
        const size_t x = (f - 1) * 2, y = size_t(r + 1) * 2 + (test[0] == 'd' ? 6 : 0);
        // One pixel speaks for its cell: white if the draw passed, the cleared black if not. The
        // target is 16 pixels wide, hence y * 16.
        EXPECT_EQ(front[(y * 16 + x) * 4] == 255, passes(f, r)) << test << " function " << f << " relation " << r;
      }
}

// Flat shading colours each triangle of a strip by its first vertex; a line list lights the pixels it crosses but its
// last; wireframe draws only a triangle's edges.
TEST_F(DrawStates, FlatShadingLinesAndWireframe) {
  ASSERT_TRUE(Create(32, 16));
  PlainColourStates(device);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->SetFVF(k_screen_fvf);
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  // The triangles are made of vertices 0, 1, 2 and 1, 2, 3, so the first is red and the second
  // green. Blue and white belong to vertices that start neither; if they showed, the wrong vertex
  // would have been used or the colours blended.
  const screen_vertex_t strip[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
                                    {7.5f, -0.5f, 0.5f, 1, 0xFF00FF00, 0, 0},
                                    {-0.5f, 7.5f, 0.5f, 1, 0xFF0000FF, 0, 0},
                                    {7.5f, 7.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(screen_vertex_t));
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  // Lights columns 10 to 19 of row 2. Column 20, the end point, stays dark, as does the row below.
  const screen_vertex_t line[2] = {{10, 2, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {20, 2, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(screen_vertex_t));
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  // Of the pixels checked, (20, 6) is on the top edge and (10, 10) on the left one. (14, 9) is
  // inside, since the slanted edge crosses row 9 near column 23, and must stay dark.
  const screen_vertex_t triangle[3] = {
      {10, 6, 0.5f, 1, 0xFFFFFF00, 0, 0}, {30, 6, 0.5f, 1, 0xFFFFFF00, 0, 0}, {10, 15, 0.5f, 1, 0xFFFFFF00, 0, 0}};
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(screen_vertex_t));
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  const struct {
    UINT x, y;
    uint32_t rgb;
  } k_pixels[] = {{1, 1, 0xFF0000},  {5, 1, 0xFF0000},   {1, 5, 0xFF0000}, {6, 6, 0x00FF00},
                  {10, 2, 0xFFFFFF}, {19, 2, 0xFFFFFF},  {20, 2, 0},       {15, 3, 0},
                  {20, 6, 0xFFFF00}, {10, 10, 0xFFFF00}, {14, 9, 0}};
  for (const auto& p : k_pixels) EXPECT_EQ(FrontPixel(p.x, p.y), p.rgb) << p.x << ", " << p.y;
  Grab("flat_lines_wireframe");
}

TEST_F(DrawStates, BuffersDrawLikeMemory) {
  ASSERT_TRUE(Create(16, 16));
  PlainColourStates(device);
  // A reciprocal w of 2^-23, far from the usual 1. The vertices are already in screen space, so it
  // must not move the corners.
  const float r = 1.0f / 8388608.0f;
  // From 1.5 to 13.5 covers pixels 2 to 13, which is why (13, 13) is expected to be green and (14,
  // 14) black.
  const screen_vertex_t quad[4] = {{1.5f, 1.5f, 0.5f, r, 0xFF00FF00, 0, 0},
                                   {13.5f, 1.5f, 0.5f, r, 0xFF00FF00, 0, 0},
                                   {1.5f, 13.5f, 0.5f, r, 0xFF00FF00, 0, 0},
                                   {13.5f, 13.5f, 0.5f, r, 0xFF00FF00, 0, 0}};
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  // The 32 extra bytes lie in front of the vertices. The lock and SetStreamSource below use the
  // same offset, so a draw that ignored it would read the wrong bytes.
  ASSERT_EQ(device->CreateVertexBuffer(sizeof(quad) + 32, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr), S_OK);
  ASSERT_EQ(
      device->CreateIndexBuffer(sizeof(indices), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr),
      S_OK);
  void* p = nullptr;
  ASSERT_EQ(vb->Lock(32, sizeof(quad), &p, 0), S_OK);
  std::memcpy(p, quad, sizeof(quad));
  vb->Unlock();
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), S_OK);
  std::memcpy(p, indices, sizeof(indices));
  ib->Unlock();
  // A range that runs past the end of the buffer is refused, not shortened.
  EXPECT_EQ(vb->Lock(0, 1000, &p, 0), D3DERR_INVALIDCALL);

  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->SetFVF(k_screen_fvf);
  device->SetStreamSource(0, vb, 32, sizeof(screen_vertex_t));
  device->SetIndices(ib);
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), S_OK);
  // The record of the last draw tells the two paths apart, since their pictures look the same.
  EXPECT_FALSE(d3d9_test::LastDraw(device).from_memory);
  EXPECT_EQ(FrontPixel(2, 2), 0x00FF00u);
  EXPECT_EQ(FrontPixel(13, 13), 0x00FF00u);
  EXPECT_EQ(FrontPixel(14, 14), 0u);

  // The same quad from memory; the seam keeps its vertices.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, quad,
                                           sizeof(screen_vertex_t)),
            S_OK);
  EXPECT_EQ(FrontPixel(13, 2), 0x00FF00u);
  const d3d9_test::draw_t& last = d3d9_test::LastDraw(device);
  EXPECT_TRUE(last.from_memory);
  EXPECT_EQ(last.primitives, 2u);
  ASSERT_EQ(last.vertices.size(), sizeof(quad));
  // Compares every byte, so the tiny reciprocal w must also arrive unchanged.
  EXPECT_EQ(std::memcmp(last.vertices.data(), quad, sizeof(quad)), 0);

  // A draw of one frame from the whole quad's indices after the top-left triangle's, from a buffer and from memory,
  // reads its own: the bottom-right corner is drawn.
  IDirect3DIndexBuffer9* corner = nullptr;
  ASSERT_EQ(device->CreateIndexBuffer(6, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &corner, nullptr), S_OK);
  ASSERT_EQ(corner->Lock(0, 0, &p, 0), S_OK);
  // Six bytes are the first three indices, 0, 1, 2: the top-left triangle.
  std::memcpy(p, indices, 6);
  corner->Unlock();
  for (bool from_memory : {false, true}) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetIndices(corner);
    if (from_memory) {
      device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, indices, D3DFMT_INDEX16, quad,
                                     sizeof(screen_vertex_t));
    } else {
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1);
    }
    // Pixel (13, 13) belongs only to the second triangle, indices 2, 1, 3. It turns green only if
    // this draw reads all six of its own indices and not the three used just before.
    device->SetIndices(ib);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), S_OK);
    EXPECT_EQ(FrontPixel(13, 13), 0x00FF00u) << (from_memory ? "after memory" : "after a buffer");
  }
  // The buffers are unbound before the test gives up its references.
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
  corner->Release();
  ib->Release();
  vb->Release();
}

// Draws of one frame, each changing a state the one before it set; the frame is read once at its end.
TEST_F(DrawStates, EachDrawOfAFrameSeesTheStatesSetBeforeIt) {
  ASSERT_TRUE(Create(40, 8));
  PlainColourStates(device);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF400000, 1.0f, 0);
  // Traced over the clear colour 0x400000: blending adds 0x004000 to give 0x404000, and without it
  // the colour replaces the target. Mask 1 writes red only, so white becomes 0xFF0000. Mask 6
  // writes green and blue only, so the last block keeps its red of 0x40.
  const struct {
    DWORD blend, write_mask;
    D3DCOLOR colour;
    uint32_t expected;
  } k_draws[] = {{1, 15, 0xFF004000, 0x404000},
                 {0, 15, 0xFF004000, 0x004000},
                 {0, 1, 0xFFFFFFFF, 0xFF0000},
                 {0, 15, 0xFF000040, 0x000040},
                 {1, 6, 0xFF202020, 0x402020}};
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  for (size_t i = 0; i < std::size(k_draws); ++i) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, k_draws[i].blend);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, k_draws[i].write_mask);
    // Draw i has columns i * 8 to i * 8 + 7 to itself, so a state that leaked from its neighbour
    // shows in its own block.
    DrawRect(device, float(i * 8), 0.0f, float(i * 8 + 8), 8.0f, k_draws[i].colour);
  }
  device->Present(nullptr, nullptr, nullptr, nullptr);
  UINT w, h;
  const std::vector<uint8_t> f = d3d9_test::ReadFront(device, &w, &h);
  for (size_t i = 0; i < std::size(k_draws); ++i) {
    // The middle of block i: row 4, column i * 8 + 4.
    const uint8_t* p = &f[(4 * w + i * 8 + 4) * 4];
    EXPECT_EQ(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0], k_draws[i].expected) << "draw " << i;
  }
}

// Draws of one frame that go back and forth between two programs while the texture factor and the viewport change,
// each state set only when it changes: each draw sees the values set before it, whichever program drew last.
TEST_F(DrawStates, EachDrawOfAFrameSeesTheValuesSetBeforeIt) {
  ASSERT_TRUE(Create(40, 8));
  PlainColourStates(device);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  const D3DVIEWPORT9 whole{0, 0, 40, 8, 0.0f, 1.0f}, fourth{24, 0, 8, 8, 0.0f, 1.0f};
  // The third and fourth draws cover the same block and differ only in the factor, so the red one
  // must win. The fifth is 24 pixels wide but its viewport lets only columns 24 to 31 through; the
  // blocks on both sides would turn cyan if the viewport were missed. The last draw needs the
  // whole viewport back.
  const struct {
    DWORD argument;  // of the colour: the factor or the vertex colour
    D3DCOLOR factor;
    const D3DVIEWPORT9* viewport;
    float x0, x1;
  } k_draws[] = {{D3DTA_TFACTOR, 0xFF0000FF, &whole, 0, 8},    {D3DTA_DIFFUSE, 0xFF0000FF, &whole, 8, 16},
                 {D3DTA_TFACTOR, 0xFFFFFFFF, &whole, 16, 24},  {D3DTA_TFACTOR, 0xFFFF0000, &whole, 16, 24},
                 {D3DTA_TFACTOR, 0xFF00FFFF, &fourth, 16, 40}, {D3DTA_TFACTOR, 0xFFFFFF00, &whole, 32, 40}};
  // These two remember what the device has now: PlainColourStates chose the vertex colour, and a
  // new device's viewport is the whole target. A wrong start value would skip a call that is
  // needed.
  DWORD argument = D3DTA_DIFFUSE;
  const D3DVIEWPORT9* viewport = &whole;
  for (const auto& d : k_draws) {
    // The assignment inside the call keeps the remembered value in step with the device.
    if (d.argument != argument) device->SetTextureStageState(0, D3DTSS_COLORARG1, argument = d.argument);
    if (d.viewport != viewport) device->SetViewport(viewport = d.viewport);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, d.factor);
    DrawRect(device, d.x0, 0.0f, d.x1, 8.0f, 0xFF00FF00);
  }
  const uint32_t k_expected[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00};
  for (size_t i = 0; i < std::size(k_expected); ++i)
    EXPECT_EQ(FrontPixel(UINT(i * 8 + 4), 4), k_expected[i]) << "block " << i;
}

// Draws of one frame, each changing only some of the texture, its filter, the cull mode and the viewport: each 8 x 8
// block of the frame equals the same draw made alone after a clear.
TEST_F(DrawStates, EachDrawOfAFrameBindsTheTextureAndSamplingSetBeforeIt) {
  ASSERT_TRUE(Create(48, 8));
  // Two texels as blue, green, red, alpha bytes: red then green here, blue then white in the
  // other. Stretched over 8 pixels they are magnified, so the magnification filter decides how the
  // middle looks.
  IDirect3DTexture9* red_green = MakeTexture(device, {0, 0, 255, 255, 0, 255, 0, 255}, 2, 1, D3DFMT_A8R8G8B8, 8);
  IDirect3DTexture9* blue_white = MakeTexture(device, {255, 0, 0, 255, 255, 255, 255, 255}, 2, 1, D3DFMT_A8R8G8B8, 8);
  ASSERT_TRUE(red_green && blue_white);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  const D3DVIEWPORT9 whole{0, 0, 48, 8, 0.0f, 1.0f};
  const struct {
    IDirect3DTexture9* texture;
    DWORD filter, cull;
    UINT viewport_width;  // from the block's left edge; 0: the whole target
  } k_draws[] = {{red_green, D3DTEXF_POINT, D3DCULL_NONE, 0},   {red_green, D3DTEXF_LINEAR, D3DCULL_NONE, 0},
                 {blue_white, D3DTEXF_LINEAR, D3DCULL_NONE, 0}, {blue_white, D3DTEXF_LINEAR, D3DCULL_CW, 0},
                 {blue_white, D3DTEXF_POINT, D3DCULL_NONE, 4},  {red_green, D3DTEXF_POINT, D3DCULL_NONE, 0}};
  // Sets every state that the table varies, so draw i gives the same result whether it is made
  // alone or after others.
  const auto draw = [&](UINT _i) {
    const auto& d = k_draws[_i];
    // Used only when the width is not zero. The fifth draw gets 4 columns, so the right half of
    // its block keeps the clear colour.
    const D3DVIEWPORT9 part{_i * 8, 0, d.viewport_width, 8, 0.0f, 1.0f};
    device->SetTexture(0, d.texture);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, d.filter);
    device->SetRenderState(D3DRS_CULLMODE, d.cull);
    device->SetViewport(d.viewport_width ? &part : &whole);
    DrawRect(device, float(_i * 8), 0.0f, float(_i * 8 + 8), 8.0f, 0xFFFFFFFF);
  };
  // Collects the block's 8 rows of 8 pixels, 256 bytes, so that whole blocks compare with ==.
  const auto block = [&](UINT _i) {
    device->Present(nullptr, nullptr, nullptr, nullptr);
    UINT w, h;
    const std::vector<uint8_t> f = d3d9_test::ReadFront(device, &w, &h);
    std::vector<uint8_t> pixels;
    for (UINT y = 0; y < 8; ++y) pixels.insert(pixels.end(), &f[(y * w + _i * 8) * 4], &f[(y * w + _i * 8 + 8) * 4]);
    return pixels;
  };
  std::vector<std::vector<uint8_t>> alone;
  for (UINT i = 0; i < std::size(k_draws); ++i) {
    // An earlier draw may have left a narrow viewport, which would confine the clear.
    device->SetViewport(&whole);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF400000, 1.0f, 0);
    draw(i);
    alone.push_back(block(i));
  }
  // Point and linear filtering must give different blocks; if they did not, a filter change that
  // got lost in the shared frame would go unnoticed.
  EXPECT_NE(alone[0], alone[1]) << "the filter shows";
  device->SetViewport(&whole);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF400000, 1.0f, 0);
  // All the draws go into one frame with no read between them, since a read in between could hide
  // a state that was bound too late.
  for (UINT i = 0; i < std::size(k_draws); ++i) draw(i);
  for (UINT i = 0; i < std::size(k_draws); ++i) EXPECT_EQ(block(i), alone[i]) << "draw " << i;
  device->SetTexture(0, nullptr);
  red_green->Release();
  blue_white->Release();
}

TEST_F(DrawStates, EachPairOfProgramAndDrawStateIsSeenOnce) {
  ASSERT_TRUE(Create(8, 8));
  IDirect3DTexture9* argb = MakeTexture(device, {0, 0, 255, 255, 0, 255, 0, 255}, 2, 1, D3DFMT_A8R8G8B8, 8);
  IDirect3DTexture9* argb_too = MakeTexture(device, {1, 2, 3, 4, 5, 6, 7, 8}, 2, 1, D3DFMT_A8R8G8B8, 8);
  IDirect3DTexture9* xrgb = MakeTexture(device, {0, 0, 255, 255, 0, 255, 0, 255}, 2, 1, D3DFMT_X8R8G8B8, 8);
  ASSERT_TRUE(argb && argb_too && xrgb);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  // Counting starts after the set-up, so the first draw below makes the first pair.
  d3d9_test::CountDrawStates(device);
  // The steps build on each other and seen is a running total: the same number as in the step
  // before means that the draw met a pair already counted.
  const struct {
    const char* what;
    std::function<void()> change;
    int seen;  // pairs after the change's draw
  } k_steps[] = {
      {"first draw", [&] { device->SetTexture(0, argb); }, 1},
      {"the same states again", [] {}, 1},
      {"another texture of the format", [&] { device->SetTexture(0, argb_too); }, 1},
      {"culling and viewport", [&] { device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE); }, 1},
      {"another format", [&] { device->SetTexture(0, xrgb); }, 2},
      {"filtering", [&] { device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR); }, 3},
      {"blending",
       [&] {
         device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
         device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
         device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
       },
       4},
      {"the depth test", [&] { device->SetRenderState(D3DRS_ZENABLE, 1); }, 5},
      {"depth writes", [&] { device->SetRenderState(D3DRS_ZWRITEENABLE, 0); }, 6},
      {"back to the first states, blend factors and depth writes left as they are",
       [&] {
         // Blend factors and depth writes still differ from the first draw, but blending and the
         // depth test that would read them are off, so the pair is the first one again and the
         // total stays at 6.
         device->SetTexture(0, argb);
         device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
         device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
         device->SetRenderState(D3DRS_ZENABLE, 0);
       },
       6},
      {"another program", [&] { device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE); }, 7},
      // What an earlier draw left in the arguments an operation does not read.
      {"argument 0, which the operation does not read",
       [&] {
         device->SetTextureStageState(0, D3DTSS_COLORARG0, D3DTA_TFACTOR);
         device->SetTextureStageState(0, D3DTSS_ALPHAARG0, D3DTA_TFACTOR);
       },
       7},
      {"the first program again, argument 2 changed and unread",
       [&] {
         // MODULATE in the steps before read argument 2; SELECTARG1 does not, so the new value
         // there makes no new pair.
         device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
         device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR | D3DTA_COMPLEMENT);
       },
       7},
  };
  for (const auto& step : k_steps) {
    step.change();
    // The total can move only with a draw, so each step makes one after its change.
    DrawRect(device, 0.0f, 0.0f, 8.0f, 8.0f, 0xFFFFFFFF);
    EXPECT_EQ(d3d9_test::DrawStatesSeen(device), step.seen) << step.what;
  }
  device->SetTexture(0, nullptr);
  argb->Release();
  argb_too->Release();
  xrgb->Release();
}

TEST_F(DrawStates, MultisampledBackBufferResolvesOnPresent) {
  // Made by hand, because the multisample fields of the parameters have to be set before the
  // device is created.
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS p = d3d9_test::WindowedParameters(16, 16);
  p.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
  p.MultiSampleQuality = 1;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), S_OK);
  PlainColourStates(device);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  DrawRect(device, 2, 2, 10, 10, 0xFFFFFFFF);
  EXPECT_EQ(FrontPixel(5, 5), 0xFFFFFFu);
  EXPECT_EQ(FrontPixel(12, 12), 0u);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
  D3DLOCKED_RECT locked;
  // The lock gives one four-byte value per pixel in spite of the samples. (5, 5) lies inside the
  // white rectangle, which covers pixels 2 to 9.
  ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
  EXPECT_EQ(static_cast<const uint8_t*>(locked.pBits)[5 * locked.Pitch + 5 * 4], 255);
  back->UnlockRect();
  back->Release();
}

}  // namespace

namespace {

class StencilInterop : public device_test_c {};

// Three packed floats, the layout of D3DFVF_XYZ. AddBox also reaches y and z by index from x, so
// the order must stay and nothing may come between them.
struct position_t {
  float x, y, z;
};

// The twelve triangles of a box, each clockwise seen from outside (Direct3D's front faces).
void AddBox(std::vector<position_t>* _out, const position_t& _lo, const position_t& _hi) {
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side) {
      // The other two axes in cyclic order: for x they are y and z, for y they are z and x.
      // Keeping to the cycle gives every face the same sense of turning.
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      position_t corner[4];
      // Corners 0 to 3 are (low, low), (high, low), (high, high) and (low, high) in u and v, once
      // around the face.
      for (int k = 0; k < 4; ++k) {
        float c[3];
        c[axis] = side ? (&_hi.x)[axis] : (&_lo.x)[axis];
        c[u] = (k == 1 || k == 2) ? (&_hi.x)[u] : (&_lo.x)[u];
        c[v] = k >= 2 ? (&_hi.x)[v] : (&_lo.x)[v];
        corner[k] = {c[0], c[1], c[2]};
      }
      // Corners go around the face; their turn about the axis is positive, so the +side face turns as its normal.
      const bool along_normal = side == 1;
      // The first row serves the low side, the second the high side. For the low z face, 0, 2, 1
      // goes bottom left, top right, bottom right, which is clockwise for a viewer looking along
      // +z.
      const int order[2][6] = {{0, 2, 1, 0, 3, 2}, {0, 1, 2, 0, 2, 3}};
      for (int k : order[along_normal]) _out->push_back(corner[k]);
    }
}

// A box straddling a plane, counted with depth-fail INCR on back faces and DECR on front faces, leaves 1 where the
// plane cuts it; a box wholly behind the plane leaves 0, after its front faces wrapped 0 to 255. Counted two-sided
// in one draw and one-sided in two.
TEST_F(StencilInterop, DepthFailCountingMarksWhereABoxCrossesAPlane) {
  ASSERT_TRUE(Create(128, 128));
  // Pixel edges to camera space under the projection below.
  auto x = [](float _pixel) { return _pixel / 64.0f - 1.0f; };
  // Rows count downwards while y goes up, so the larger row gives the smaller y. That is why the
  // low corners of the boxes take 95.5 and 119.5.
  auto y = [](float _pixel) { return 1.0f - _pixel / 64.0f; };
  std::vector<position_t> plane = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
  std::vector<position_t> boxes;
  // Half-pixel edges from 31.5 to 95.5 cover pixels 32 to 95, the same as the reference rectangle.
  // In depth this box runs from -0.5 to 0.5 and crosses the plane at 0; the next one, from 0.25 to
  // 0.75, lies behind it.
  AddBox(&boxes, {x(31.5f), y(95.5f), -0.5f}, {x(95.5f), y(31.5f), 0.5f});
  AddBox(&boxes, {x(7.5f), y(119.5f), 0.25f}, {x(23.5f), y(103.5f), 0.75f});
  Magick("convert -size 128x128 xc:black -fill white -draw 'rectangle 32,32 95,95' stencil_ref.png");
  // Leaves x and y alone and maps z to z * 0.5 + 0.5: the plane lands at depth 0.5, the first
  // box's faces at 0.25 and 0.75, the second's at 0.625 and 0.875.
  const D3DMATRIX k_ortho = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0.5f, 1}}};
  auto draw = [&](const std::vector<position_t>& _triangles) {
    device->SetFVF(D3DFVF_XYZ);
    ASSERT_EQ(
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(_triangles.size() / 3), _triangles.data(), sizeof(position_t)),
        S_OK);
  };
  auto stencil_at = [&](UINT _x, UINT _y) { return d3d9_test::ReadStencil(device)[_y * 128 + _x]; };
  for (const bool two_sided : {true, false}) {
    SCOPED_TRACE(two_sided ? "two-sided" : "one-sided");
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    device->SetTransform(D3DTS_PROJECTION, &k_ortho);
    // The vertices have no normals, so lighting is switched off.
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The plane and the boxes may change only depth and stencil. The colour must stay black until
    // the last rectangle shows the count.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    draw(plane);
    // Every box face has to be tested against the plane's depth; if faces wrote their own, they
    // would hide each other and spoil the count.
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_STENCILENABLE, 1);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    if (two_sided) {
      // Clockwise faces now use the plain stencil states and counter-clockwise ones the CCW
      // states, so culling must stay off for both to be drawn. At (64, 64) the front face at 0.25
      // passes and the back face at 0.75 fails, which leaves 1.
      device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, 1);
      device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_DECR);
      device->SetRenderState(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
      device->SetRenderState(D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_INCR);
      draw(boxes);
    } else {
      device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, 0);
      // Leaves the front faces for the first pass; the second pass below turns the culling round
      // for the back faces.
      device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
      device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_DECR);
      draw(boxes);
      // Both faces of the far box fail the depth test. The front one takes 0 down to 255 because
      // DECR wraps, and the back one's INCR then brings it to 0 again. An operation that stopped
      // at 0 would end at 1 and mark the box wrongly.
      EXPECT_EQ(stencil_at(15, 111), 255);
      EXPECT_EQ(stencil_at(64, 64), 0);
      device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
      device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR);
      draw(boxes);
    }
    EXPECT_EQ(stencil_at(64, 64), 1);
    EXPECT_EQ(stencil_at(15, 111), 0);
    device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, 0);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
    // With the depth test off, the stencil alone decides where the white rectangle appears.
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Only pixels with a count of exactly 1 are painted, which turns the stencil into a picture
    // that can be compared with the reference.
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    device->SetRenderState(D3DRS_STENCILREF, 1);
    device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    DrawRect(device, 0, 0, 128, 128, 0xFFFFFFFF);
    // The next round draws its plane before it turns the stencil on again, so it must be off here.
    device->SetRenderState(D3DRS_STENCILENABLE, 0);
    EXPECT_EQ(Compare("AE", Grab(two_sided ? "stencil_two_sided" : "stencil_one_sided"), "stencil_ref.png"), 0);
  }
}

}  // namespace

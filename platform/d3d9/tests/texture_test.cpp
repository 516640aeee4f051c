// Textures sampled 1:1: uncompressed images exactly, DXT levels within a decoding's rounding; volumes by slice.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "d3d9_fixture.h"
#include "support.h"

using namespace d3d9_fixture;

namespace {

// Fills textures through locks or the fixture's helpers, draws them so that the sampled texel is
// known beforehand, and compares the frame with an image or with the texels written. Plain 2D,
// projected, border, cube, mip, DXT, render target and volume sampling each get a test, as do the
// lock and creation rules of volumes and the gamma ramp. Files made by Magick, Grab and Compare
// meet in one directory, so names must not clash within a test. Tests call Create before they use
// the fixture's device, and ThreadCount lets the DXT mip test check that decoding leaves no
// threads behind.
class TextureInterop : public device_test_c {
 protected:
  // The threads the process runs now.
  static size_t ThreadCount() {
    // Linux keeps one entry for each thread of the process in this directory, so the distance from
    // the first entry to the end iterator is the number of threads.
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                std::filesystem::directory_iterator()));
  }
};

// The rectangle from (10, 10) to (80, 56) is 70 x 46 pixels, the size of the image, so each pixel
// takes exactly one texel and the comparison can ask for no differing pixel at all.
TEST_F(TextureInterop, RoseDrawnOneToOneEqualsTheImage) {
  ASSERT_TRUE(Create(96, 64));
  Magick("convert rose: rose.png");
  UINT w = 0, h = 0;
  const std::vector<uint8_t> rose = ReadImage(GrabDir() + "/rose.png", &w, &h);
  ASSERT_EQ(w, 70u);
  IDirect3DTexture9* texture = MakeTexture(device, rose, w, h, D3DFMT_A8R8G8B8, w * 4);
  ASSERT_NE(texture, nullptr);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawTexturedRect(device, texture, 10, 10, 80, 56);
  const std::string grab = Grab("rose_1to1");
  // The crop cuts the drawn area back out of the frame, and +repage drops the offset it would
  // otherwise keep, leaving an image laid out like rose.png.
  Magick("convert rose_1to1.png -crop 70x46+10+10 +repage rose_crop.png");
  EXPECT_EQ(Compare("AE", "rose_crop.png", "rose.png"), 0);
  texture->Release();
}

// Projected coordinates divided by their third: pre-transformed (u q, v q, q) with q = 2, and camera-space positions
// through a projector matrix whose third coordinate is the depth 0.5. Both map the rose 1:1; unprojected they do not.
TEST_F(TextureInterop, ProjectedCoordinatesAreDividedByTheirLast) {
  ASSERT_TRUE(Create(70, 46));
  Magick("convert rose: rose.png");
  UINT w = 0, h = 0;
  const std::vector<uint8_t> rose = ReadImage(GrabDir() + "/rose.png", &w, &h);
  ASSERT_EQ(rose.size(), size_t(70 * 46 * 4));
  IDirect3DTexture9* texture = MakeTexture(device, rose, w, h, D3DFMT_A8R8G8B8, w * 4);
  ASSERT_NE(texture, nullptr);
  struct screen_t {
    float x, y, z, rhw, u, v, q;
  };
  // Divided by q = 2 the coordinates run from 0 to 1 and show the image once. Undivided they run
  // to 2, so the picture is sampled at twice the step and cannot match.
  const screen_t screen[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0, 2},
                              {69.5f, -0.5f, 0.5f, 1, 2, 0, 2},
                              {-0.5f, 45.5f, 0.5f, 1, 0, 2, 2},
                              {69.5f, 45.5f, 0.5f, 1, 2, 2, 2}};
  struct position_t {
    float x, y, z;
  };
  const position_t plain[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
  // Positions are row vectors, so u = 0.25 x + 0.25, v = 0.25 - 0.25 y and the third coordinate is
  // z. For x = 1 and z = 0.5 that gives u = 0.5, and 0.5 / 0.5 = 1, the right edge. Without the
  // division u and v stop at 0.5 and only a quarter of the image is shown.
  const D3DMATRIX projector = {{{0.25f, 0, 0, 0}, {0, -0.25f, 0, 0}, {0, 0, 1, 0}, {0.25f, 0.25f, 0, 0}}};
  const struct {
    const char* name;
    bool transformed;
    DWORD flags;
    bool equal;
  } k_cases[] = {{"projected_screen", true, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, true},
                 {"unprojected_screen", true, D3DTTFF_COUNT3, false},
                 {"projected_position", false, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, true},
                 {"unprojected_position", false, D3DTTFF_COUNT3, false}};
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.name);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    if (c.transformed) {
      device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
      device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
      ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, screen, sizeof(screen_t)), S_OK);
    } else {
      // The vertices carry no coordinates here. The stage makes them from the position in camera
      // space, and the texture matrix then turns them into u, v and the divisor.
      device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
      device->SetTransform(D3DTS_TEXTURE0, &projector);
      device->SetFVF(D3DFVF_XYZ);
      ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, plain, sizeof(position_t)), S_OK);
    }
    const double differing = Compare("AE", Grab(c.name), "rose.png");
    // The frame has 70 * 46 = 3220 pixels. An unprojected draw has to miss in more than 1000 of
    // them, so a few stray pixels do not count as a different mapping.
    if (c.equal)
      EXPECT_EQ(differing, 0);
    else
      EXPECT_GT(differing, 1000);
  }
  device->SetTexture(0, nullptr);
  texture->Release();
}

// Coordinates -1..2 across a 24-pixel quad put the 2 x 2 texture, 4 pixels a texel, in its middle; the rest is the
// border colour.
TEST_F(TextureInterop, BorderAddressingShowsTheBorderColourOutside) {
  ASSERT_TRUE(Create(24, 24));
  // Four bytes a texel with blue first: red and green in the top row, blue and white below. The
  // reference image built next sets the same colours at the same points.
  IDirect3DTexture9* texture = MakeTexture(device, {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255},
                                           2, 2, D3DFMT_A8R8G8B8, 8);
  ASSERT_NE(texture, nullptr);
  Magick(
      "convert -size 2x2 xc:red -fill lime -draw 'point 1,0' -fill blue -draw 'point 0,1' -fill white "
      "-draw 'point 1,1' border_tex.png && convert -size 24x24 xc:'#3366CC' \\( border_tex.png -scale 400% \\) "
      "-geometry +8+8 -composite border_ref.png");
  // Coordinates move by 3 / 24 = 0.125 a pixel. Pixel 7 samples at -0.0625 and gets the border,
  // pixel 8 at 0.0625 and gets texel 0, so the texture fills pixels 8 to 15, where the reference
  // places its 8 x 8 picture.
  const screen_vertex_t quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, -1, -1},
                                   {23.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 2, -1},
                                   {-0.5f, 23.5f, 0.5f, 1, 0xFFFFFFFF, -1, 2},
                                   {23.5f, 23.5f, 0.5f, 1, 0xFFFFFFFF, 2, 2}};
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->SetTexture(0, texture);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
  device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF3366CC);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetFVF(k_screen_fvf);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(screen_vertex_t)), S_OK);
  device->SetTexture(0, nullptr);
  texture->Release();
  EXPECT_EQ(Compare("AE", Grab("border_address"), "border_ref.png"), 0);
}

// Each texel of a cube's six 2 x 2 faces looked up by the direction through its centre: Direct3D's face order and
// orientation (face +X: s along -z, t along -y; rows top first).
TEST_F(TextureInterop, CubeDirectionsFindTheirFaceAndTexel) {
  ASSERT_TRUE(Create(48, 8));
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(device->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), S_OK);
  // Gives each of the 24 texels a colour of its own: red tells the face, from 20 to 220, green the
  // column and blue the row, each 100 or 160. A wrong face, a mirrored one or swapped axes thus
  // show up as a different value.
  auto colour = [](UINT _face, UINT _i, UINT _j) {
    return 0xFF000000u | (40 * _face + 20) << 16 | (100 + 60 * _i) << 8 | (100 + 60 * _j);
  };
  for (UINT f = 0; f < 6; ++f) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(f), 0, &locked, nullptr, 0), S_OK);
    for (UINT j = 0; j < 2; ++j)
      for (UINT i = 0; i < 2; ++i) {
        const uint32_t c = colour(f, i, j);
        // Rows are stepped by the pitch the lock reports, which need not be the 8 bytes that two
        // texels take.
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + j * UINT(locked.Pitch) + i * 4, &c, 4);
      }
    ASSERT_EQ(cube->UnlockRect(D3DCUBEMAP_FACES(f), 0), S_OK);
  }
  struct vertex_t {
    float x, y, z, rhw, u, v, w;
  };
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->SetTexture(0, cube);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
  // Cell (face * 8 + i * 4, j * 4), 4 x 4 pixels, looks along the direction of that texel's centre.
  for (UINT f = 0; f < 6; ++f)
    for (UINT j = 0; j < 2; ++j)
      for (UINT i = 0; i < 2; ++i) {
        // A face spans -1 to 1, so the centres of its two texels lie at -0.5 and 0.5 on either
        // axis.
        const float sc = float(i) - 0.5f, tc = float(j) - 0.5f;
        // One row for each face in the order +X, -X, +Y, -Y, +Z, -Z, the order the lock loop above
        // counts in. The top left texel of face +X has sc = tc = -0.5 and so the direction (1,
        // 0.5, 0.5), which is up and towards +z.
        const float k_directions[6][3] = {{1, -tc, -sc}, {-1, -tc, sc}, {sc, 1, tc},
                                          {sc, -1, -tc}, {sc, -tc, 1},  {-sc, -tc, -1}};
        const float* d = k_directions[f];
        const float x0 = float(f * 8 + i * 4) - 0.5f, y0 = float(j * 4) - 0.5f;
        // All corners share one direction, so the whole cell samples a single texel and no
        // interpolation across the face comes in.
        const vertex_t quad[4] = {{x0, y0, 0.5f, 1, d[0], d[1], d[2]},
                                  {x0 + 4, y0, 0.5f, 1, d[0], d[1], d[2]},
                                  {x0, y0 + 4, 0.5f, 1, d[0], d[1], d[2]},
                                  {x0 + 4, y0 + 4, 0.5f, 1, d[0], d[1], d[2]}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(vertex_t)), S_OK);
      }
  device->SetTexture(0, nullptr);
  cube->Release();
  UINT w = 0, h = 0;
  const std::vector<uint8_t> grab = ReadImage(Grab("cube_faces"), &w, &h);
  ASSERT_EQ(grab.size(), size_t(48 * 8 * 4));
  for (UINT f = 0; f < 6; ++f)
    for (UINT j = 0; j < 2; ++j)
      for (UINT i = 0; i < 2; ++i) {
        uint32_t got;
        // Reads the pixel at offset (2, 2) of the 4 x 4 cell, away from its neighbours. The alpha
        // is then forced to 255 so that only colour is compared.
        std::memcpy(&got, &grab[(size_t(j * 4 + 2) * 48 + f * 8 + i * 4 + 2) * 4], 4);
        EXPECT_EQ(got | 0xFF000000u, colour(f, i, j)) << "face " << f << " texel " << i << ", " << j;
      }
}

// A 4 x 4 texture with red, green and blue levels, drawn at 4, 2 and 1 pixels: the mip filter picks the level of the
// minification; without one, level 0 always.
TEST_F(TextureInterop, MipFilterPicksTheLevelOfTheMinification) {
  ASSERT_TRUE(Create(8, 4));
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
  const D3DCOLOR k_levels[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  for (UINT l = 0; l < 3; ++l) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(l, &locked, nullptr, 0), S_OK);
    // The sides are 4, 2 and 1, and three levels make the full chain for a 4 x 4 texture.
    const UINT side = 4 >> l;
    for (UINT y = 0; y < side; ++y)
      for (UINT x = 0; x < side; ++x)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * UINT(locked.Pitch) + x * 4, &k_levels[l], 4);
    ASSERT_EQ(texture->UnlockRect(l), S_OK);
  }
  // Drawing 4 texels over 2 pixels is a minification of 2, whose logarithm selects level 1; over 1
  // pixel it is 4 and selects level 2. The linear filter gets a case where the level is exactly 1,
  // so nothing of a neighbouring level is mixed in.
  const struct {
    DWORD mip;
    UINT size;
    D3DCOLOR expected;
  } k_cases[] = {{D3DTEXF_POINT, 4, k_levels[0]},  {D3DTEXF_POINT, 2, k_levels[1]}, {D3DTEXF_POINT, 1, k_levels[2]},
                 {D3DTEXF_LINEAR, 2, k_levels[1]}, {D3DTEXF_NONE, 2, k_levels[0]},  {D3DTEXF_NONE, 1, k_levels[0]}};
  for (const auto& c : k_cases) {
    SCOPED_TRACE(testing::Message() << "mip filter " << c.mip << ", " << c.size << " pixels");
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mip);
    DrawTexturedRect(device, texture, 0, 0, float(c.size), float(c.size));
    UINT w = 0, h = 0;
    const std::vector<uint8_t> front =
        ReadImage(Grab("mip_" + std::to_string(c.mip) + "_" + std::to_string(c.size)), &w, &h);
    ASSERT_EQ(front.size(), size_t(8 * 4 * 4));
    // Looks at the top left pixel only, the one pixel that even the smallest rectangle covers.
    // Channel 0 is blue, which matches the lowest byte of the expected colour.
    for (int channel = 0; channel < 3; ++channel)
      EXPECT_NEAR(front[channel], (c.expected >> (8 * channel)) & 255, 3) << "channel " << channel;
  }
  texture->Release();
}

// A DDS file's first level (the 128-byte header skipped).
std::vector<uint8_t> DdsLevel(const std::string& _path, size_t _bytes) {
  std::vector<uint8_t> file = test_support::ReadBytes(_path);
  // A non-fatal check, since the fatal ones need a function that returns void. A short file is
  // reported here and an empty vector goes back to the caller.
  EXPECT_GE(file.size(), 128 + _bytes);
  if (file.size() < 128 + _bytes) return {};
  return std::vector<uint8_t>(file.begin() + 128, file.begin() + 128 + long(_bytes));
}

TEST_F(TextureInterop, DxtLevelsSampleToTheirDecoding) {
  ASSERT_TRUE(Create(64, 64));
  Magick("convert rose: -resize '64x64!' -define dds:compression=dxt1 -define dds:mipmaps=0 t1.dds");
  // The alpha grows from 0 in column 0 to 1 in column 63, so the DXT5 blocks carry real alpha data
  // next to their colour.
  Magick(
      "convert rose: -resize '64x64!' -alpha set -channel A -fx 'i/63' +channel -define dds:compression=dxt5 "
      "-define dds:mipmaps=0 t5.dds");
  const struct {
    const char* name;
    D3DFORMAT format;
    UINT block;
  } k_cases[] = {{"t1", D3DFMT_DXT1, 8}, {"t5", D3DFMT_DXT5, 16}};
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.name);
    // A block covers 4 x 4 texels, so a 64 x 64 level has 16 rows of 16 blocks: 2048 bytes in DXT1
    // with 8 bytes a block, 4096 in DXT5 with 16. The pitch counts a row of blocks, not a row of
    // texels.
    const std::vector<uint8_t> blocks = DdsLevel(GrabDir() + "/" + c.name + ".dds", 16 * 16 * c.block);
    IDirect3DTexture9* texture = MakeTexture(device, blocks, 64, 64, c.format, 16 * c.block);
    ASSERT_NE(texture, nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawTexturedRect(device, texture, 0, 0, 64, 64);
    const std::string grab = Grab(std::string(c.name) + "_drawn");
    // The reference is the same file decoded by ImageMagick. Its alpha is turned off because the
    // comparison is about colour.
    Magick(std::string("convert ") + c.name + ".dds -alpha off " + c.name + "_ref.png");
    // PAE is the largest difference in a channel. On a 16-bit scale one 8-bit step is 65535 / 255
    // = 257, so the limit lets the two decoders differ by a single step. A negative result would
    // pass that limit, hence the lower one.
    const double pae = Compare("PAE", grab, std::string(c.name) + "_ref.png");
    EXPECT_GE(pae, 0);
    EXPECT_LE(pae, 257);
    texture->Release();
  }
}

// A drawn DXT level keeps its blocks for locks, and new blocks written after a draw replace what the draw sampled.
TEST_F(TextureInterop, DxtBlocksWrittenAfterADrawReplaceWhatWasSampled) {
  ASSERT_TRUE(Create(64, 64));
  Magick("convert rose: -resize '64x64!' -define dds:compression=dxt1 -define dds:mipmaps=0 a.dds");
  // The mirrored image keeps the size and format but needs different blocks, so a draw that still
  // samples the old ones can be told apart.
  Magick("convert rose: -resize '64x64!' -flop -define dds:compression=dxt1 -define dds:mipmaps=0 b.dds");
  const UINT bytes = 16 * 16 * 8;
  const std::vector<uint8_t> a = DdsLevel(GrabDir() + "/a.dds", bytes), b = DdsLevel(GrabDir() + "/b.dds", bytes);
  ASSERT_FALSE(a.empty() || b.empty());
  const auto drawn = [&](IDirect3DTexture9* _texture, const std::string& _name) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawTexturedRect(device, _texture, 0, 0, 64, 64);
    return Grab(_name);
  };
  IDirect3DTexture9* texture = MakeTexture(device, a, 64, 64, D3DFMT_DXT1, 16 * 8);
  IDirect3DTexture9* fresh = MakeTexture(device, b, 64, 64, D3DFMT_DXT1, 16 * 8);
  ASSERT_TRUE(texture && fresh);
  const std::string grab_a = drawn(texture, "a_drawn");
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  // The lock has to give back the compressed bytes as they were stored, even though the draw
  // before it may have needed them decoded. The single memcmp over 2048 bytes relies on rows of 16
  // * 8 = 128 bytes without padding.
  EXPECT_EQ(std::memcmp(locked.pBits, a.data(), bytes), 0);
  texture->UnlockRect(0);
  // A lock without the read-only flag announces a write, so whatever the first draw derived from
  // the old blocks has to be renewed before the next one.
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
  std::memcpy(locked.pBits, b.data(), bytes);
  texture->UnlockRect(0);
  // The rewritten texture must look like one that held the new blocks from the start. The check
  // that the two images differ gives this its force: with stale texels the frame would still equal
  // the first grab.
  const std::string grab_ab = drawn(texture, "ab_drawn");
  const std::string grab_b = drawn(fresh, "b_drawn");
  EXPECT_EQ(Compare("AE", grab_ab, grab_b), 0);
  EXPECT_GT(Compare("AE", grab_a, grab_b), 0);
  texture->Release();
  fresh->Release();
}

// DXT1 textures whose levels differ in every texel, locked and filled level by level through their surfaces as the
// renderer fills them, each level drawn 1:1 at its own minification and compared exactly (the blocks use only their
// two end colours, which decode without rounding). The first fill leaves level 0 out, so the first draw gives it
// texels of its own before the others' blocks are sampled; then every level is filled anew after those draws, then
// one level alone; every filled level is drawn after each fill.
TEST_F(TextureInterop, DxtMipLevelsSampleTheirOwnBlocks) {
  ASSERT_TRUE(Create(32, 32));
  // Each entry has its red, green and blue fields either empty or full, which widen to exactly 0
  // or 255.
  const uint16_t k_ends[8] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0xFFE0, 0x07FF, 0xF81F, 0x0000};
  const auto expand = [](uint16_t _c) {
    // Widens 5 and 6 bits to 8 by repeating the top bits at the bottom, so 31 becomes 248 | 7 =
    // 255 and 63 becomes 252 | 3 = 255.
    const uint32_t r = _c >> 11, g = (_c >> 5) & 63, b = _c & 31;
    return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
  };
  // A block's two ends, the first the larger (four colours, no transparency), by its place and its level's pattern.
  const auto ends = [&](UINT _pattern, UINT _bx, UINT _by) {
    // The two indices are 3 apart in a table of 8 different values, so the ends are never equal
    // and the first is strictly the larger. Pattern 0 at block (0, 0) takes 0xF800 and 0xFFFF and
    // returns 0xFFFF first. Equal or reversed ends would switch the block to three colours and
    // transparency.
    const uint16_t a = k_ends[(_pattern + _bx + 2 * _by) % 8], b = k_ends[(_pattern + _bx + 2 * _by + 3) % 8];
    return std::make_pair(std::max(a, b), std::min(a, b));
  };
  // Decides which end a texel takes, and both the fill and the expected colour go by it. In
  // pattern 0, texel (0, 0) gives 0 and takes the second end, while (1, 0) gives 1 and takes the
  // first.
  const auto second = [](UINT _pattern, UINT _x, UINT _y) { return (_x + 2 * _y + _pattern) % 3 == 0 ? 1u : 0u; };
  const auto texel = [&](UINT _pattern, UINT _x, UINT _y) {
    const auto pair = ends(_pattern, _x / 4, _y / 4);
    return expand(second(_pattern, _x, _y) ? pair.second : pair.first);
  };
  const struct {
    UINT width, height;
  } k_sizes[] = {{32, 32}, {32, 8}, {8, 32}};
  // Counted before any texture of this test exists, so threads started by decoding show up in the
  // count at the end.
  const size_t threads = ThreadCount();
  for (const auto& size : k_sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    IDirect3DTexture9* texture = nullptr;
    // Asking for 0 levels creates the full chain. The longer side is 32 in each of the sizes, so
    // there are 6 levels, 32 down to 1, also where the shorter side reaches 1 earlier.
    ASSERT_EQ(device->CreateTexture(size.width, size.height, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr),
              S_OK);
    const UINT levels = texture->GetLevelCount();
    ASSERT_EQ(levels, 6u);
    const struct {
      const char* what;
      uint32_t levels;  // a bit for each level filled
    } k_fills[] = {{"every level but 0", 0x3E}, {"every level again", 0x3F}, {"level 2 again", 0x04}};
    // The pattern each level was last filled with, or -1 while it has not been filled. Level 0
    // stays at -1 through the first round and is not drawn; later rounds check levels they did not
    // refill against their older pattern.
    int patterns[6] = {-1, -1, -1, -1, -1, -1};
    for (UINT round = 0; round < 3; ++round) {
      SCOPED_TRACE(k_fills[round].what);
      for (UINT l = 0; l < levels; ++l) {
        if (!(k_fills[round].levels >> l & 1)) continue;
        // The shorter side stops at 1: level 4 of the 32 x 8 texture is 2 x 1. Adding 5 each round
        // changes the pattern both modulo 8 and modulo 3, so a refill changes colours as well as
        // the arrangement of texels. Level 2, for one, gets patterns 2, 7 and 12.
        const UINT w = std::max(1u, size.width >> l), h = std::max(1u, size.height >> l), pattern = l + 5 * round;
        patterns[l] = int(pattern);
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(texture->GetSurfaceLevel(l, &surface), S_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
        // A row holds whole blocks, so the width is rounded up: a level 2 texels wide still has
        // one block and a pitch of 8 bytes, and one of 32 texels has 64.
        EXPECT_EQ(UINT(locked.Pitch), (w + 3) / 4 * 8) << "level " << l;
        // The test on by * 4 gives a level less than 4 texels high its one row of blocks; the
        // column loop does likewise. Texels of such a block that lie outside the level are written
        // but not compared.
        for (UINT by = 0; by * 4 < h; ++by) {
          for (UINT bx = 0; bx * 4 < w; ++bx) {
            uint8_t* block = static_cast<uint8_t*>(locked.pBits) + size_t(by) * UINT(locked.Pitch) + bx * 8;
            const auto pair = ends(pattern, bx, by);
            uint32_t indices = 0;
            // Two bits a texel, the first texel in the lowest bits and the rows one after another.
            // Only codes 0 and 1 occur, which name the two ends, so the two blended colours of the
            // block are not used.
            for (UINT i = 0; i < 16; ++i) indices |= second(pattern, bx * 4 + i % 4, by * 4 + i / 4) << (2 * i);
            // The block is laid out as the first end in 2 bytes, the second in 2 and the indices
            // in 4, low byte first as the values lie in memory.
            std::memcpy(block, &pair.first, 2);
            std::memcpy(block + 2, &pair.second, 2);
            std::memcpy(block + 4, &indices, 4);
          }
        }
        ASSERT_EQ(surface->UnlockRect(), S_OK);
        surface->Release();
      }
      // Nearest-level filtering takes texels from one level alone, so a texel of a wrong level is
      // not hidden by blending.
      device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
      for (UINT l = 0; l < levels; ++l) {
        SCOPED_TRACE(testing::Message() << "level " << l);
        if (patterns[l] < 0) continue;
        const UINT w = std::max(1u, size.width >> l), h = std::max(1u, size.height >> l), pattern = UINT(patterns[l]);
        // The longer side's minification picks the level: drawn at the level's size it is sampled 1:1.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        DrawTexturedRect(device, texture, 0, 0, float(w), float(h));
        UINT gw = 0, gh = 0;
        const std::vector<uint8_t> grab =
            ReadImage(Grab("dxt_mip_" + std::to_string(size.width) + "x" + std::to_string(size.height) + "_" +
                           std::to_string(round) + "_" + std::to_string(l)),
                      &gw, &gh);
        ASSERT_EQ(grab.size(), size_t(32 * 32 * 4));
        int wrong = 0;
        for (UINT y = 0; y < h; ++y) {
          for (UINT x = 0; x < w; ++x) {
            uint32_t got;
            std::memcpy(&got, &grab[(size_t(y) * 32 + x) * 4], 4);
            // Counts each mismatch but describes only the first three, so one wrong level does not
            // flood the log. All four bytes are compared, alpha included.
            if (got != texel(pattern, x, y) && ++wrong <= 3)
              ADD_FAILURE() << "texel " << x << ", " << y << ": " << std::hex << got << " for "
                            << texel(pattern, x, y);
          }
        }
        EXPECT_EQ(wrong, 0);
      }
      // Mip filtering is switched off again, so the next size starts without the choice made for
      // this round.
      device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    texture->Release();
  }
  // The blocks are decoded on the caller's thread: no team of threads is left spinning for the next level.
  EXPECT_EQ(ThreadCount(), threads);
}

}  // namespace

namespace {

class TextureFormats : public device_test_c {};

// Two texels of each format sampled 1:1: their colour on row 0, their alpha replicated on row 1.
TEST_F(TextureFormats, EveryFormatSamplesItsChannels) {
  ASSERT_TRUE(Create(8, 8));
  PALETTEENTRY grey[256];
  // A grey ramp makes a P8 texel's index its brightness, so index 0x40 is expected as 0x404040.
  // The fourth member is 0, while the P8 case expects alpha 255: it must not be taken for the
  // alpha.
  for (int i = 0; i < 256; ++i) grey[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
  device->SetPaletteEntries(0, grey);
  device->SetCurrentTexturePalette(0);
  // Texels are bytes in memory order, so the R5G6B5 pair 0x00, 0xF8 is 0xF800, full red. Formats
  // without alpha have to read as 255 whatever their unused bits hold, and A8 has to read as
  // black. For V8U8 the bytes 127, 0 mean red 1 and green 0, and the missing blue reads as 1,
  // which gives 0xFF00FF.
  const struct {
    const char* name;
    D3DFORMAT format;
    std::vector<uint8_t> texels;
    uint32_t rgb[2];  // 0xRRGGBB
    uint8_t alpha[2];
  } k_cases[] = {
      {"A8R8G8B8",
       D3DFMT_A8R8G8B8,
       {0x10, 0x20, 0x30, 0x40, 0xF0, 0xE0, 0xD0, 0xC0},
       {0x302010, 0xD0E0F0},
       {0x40, 0xC0}},
      {"X8R8G8B8", D3DFMT_X8R8G8B8, {0x10, 0x20, 0x30, 0x40, 0xF0, 0xE0, 0xD0, 0}, {0x302010, 0xD0E0F0}, {255, 255}},
      {"R5G6B5", D3DFMT_R5G6B5, {0x00, 0xF8, 0xE0, 0x07}, {0xFF0000, 0x00FF00}, {255, 255}},
      {"X1R5G5B5", D3DFMT_X1R5G5B5, {0x00, 0x7C, 0x1F, 0x80}, {0xFF0000, 0x0000FF}, {255, 255}},
      {"A1R5G5B5", D3DFMT_A1R5G5B5, {0x00, 0x7C, 0x1F, 0x80}, {0xFF0000, 0x0000FF}, {0, 255}},
      {"A4R4G4B4", D3DFMT_A4R4G4B4, {0x00, 0x0F, 0x0F, 0xF0}, {0xFF0000, 0x0000FF}, {0, 255}},
      {"X4R4G4B4", D3DFMT_X4R4G4B4, {0x00, 0x0F, 0x0F, 0x00}, {0xFF0000, 0x0000FF}, {255, 255}},
      {"L8", D3DFMT_L8, {0x40, 0xC0}, {0x404040, 0xC0C0C0}, {255, 255}},
      {"A8", D3DFMT_A8, {0x40, 0xC0}, {0, 0}, {0x40, 0xC0}},
      {"A8L8", D3DFMT_A8L8, {0x40, 0x80, 0xC0, 0x20}, {0x404040, 0xC0C0C0}, {0x80, 0x20}},
      {"P8", D3DFMT_P8, {0x40, 0xC0}, {0x404040, 0xC0C0C0}, {255, 255}},
      {"V8U8", D3DFMT_V8U8, {127, 0, 0, 127}, {0xFF00FF, 0x00FFFF}, {255, 255}},
      {"Q8W8V8U8", D3DFMT_Q8W8V8U8, {127, 0, 127, 127, 0, 127, 0, 0}, {0xFF00FF, 0x00FF00}, {255, 0}},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.name);
    // The data is a single row of two texels, so its whole size is also the pitch.
    IDirect3DTexture9* texture = MakeTexture(device, c.texels, 2, 1, c.format, UINT(c.texels.size()));
    ASSERT_NE(texture, nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawTexturedRect(device, texture, 0, 0, 2, 1);
    // Set after the first draw, so that row 0 has already taken the colour. Nothing in this loop
    // sets it back; row 0 of the next case relies on DrawTexturedRect choosing the plain texture
    // colour.
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | 0x20);  // alpha replicated
    device->SetTexture(0, texture);
    DrawRect(device, 0, 1, 2, 2, 0xFFFFFFFF);
    device->SetTexture(0, nullptr);
    // ReadFront reads what has been presented, so the frame must be shown before its pixels are
    // fetched.
    device->Present(nullptr, nullptr, nullptr, nullptr);
    UINT w, h;
    const std::vector<uint8_t> front = d3d9_test::ReadFront(device, &w, &h);
    for (int x = 0; x < 2; ++x) {
      const uint8_t* p = &front[size_t(x) * 4];
      EXPECT_EQ(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0], c.rgb[x]) << x;
      // Skips one row of w pixels to reach row 1. With the alpha copied into all three colours,
      // reading red alone is enough.
      EXPECT_EQ(front[(size_t(w) + x) * 4 + 2], c.alpha[x]) << x;
    }
    texture->Release();
  }
}

// Takes one picture, a red quarter on blue, out of a render target in two ways: copied by
// StretchRect and sampled as a texture. Both copies must have red at their top left, so a picture
// turned upside down or mirrored on either path fails.
TEST_F(TextureInterop, RenderTargetTextureAndStretchRect) {
  ASSERT_TRUE(Create(16, 16));
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            S_OK);
  IDirect3DSurface9* level = nullptr;
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &level), S_OK);
  // GetRenderTarget adds a reference, which the test gives back at the end. The surface is needed
  // to return to the back buffer after drawing into the texture.
  ASSERT_EQ(device->GetRenderTarget(0, &back), S_OK);
  // Drawn into the texture: a red quarter in its top left.
  ASSERT_EQ(device->SetRenderTarget(0, level), S_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  DrawRect(device, 0, 0, 4, 4, 0xFFFF0000);
  // Copied to the back buffer's top left, then sampled into its bottom right.
  ASSERT_EQ(device->SetRenderTarget(0, back), S_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  const RECT to{0, 0, 8, 8};
  // The whole 8 x 8 level goes to a rectangle of the same size, so no filtering takes place.
  ASSERT_EQ(device->StretchRect(level, nullptr, back, &to, D3DTEXF_NONE), S_OK);
  // By now the back buffer is the render target again. Sampling a texture while drawing into it
  // has no defined result, so the switch has to come first.
  DrawTexturedRect(device, target, 8, 8, 16, 16);
  const std::string grab = Grab("render_target_texture");
  UINT w, h;
  const std::vector<uint8_t> front = ReadImage(grab, &w, &h);
  auto rgb = [&](UINT _x, UINT _y) {
    const uint8_t* p = &front[(size_t(_y) * w + _x) * 4];
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  };
  EXPECT_EQ(rgb(1, 1), 0xFF0000u);
  EXPECT_EQ(rgb(6, 6), 0x0000FFu);
  EXPECT_EQ(rgb(9, 9), 0xFF0000u);
  EXPECT_EQ(rgb(14, 14), 0x0000FFu);
  // The top right quarter got neither the copy nor the textured rectangle and must still have the
  // clear colour.
  EXPECT_EQ(rgb(12, 2), 0u);
  back->Release();
  level->Release();
  target->Release();
}

TEST_F(TextureFormats, GammaRampReachesGrabsOnlyWhenAsked) {
  ASSERT_TRUE(Create(8, 8));
  D3DGAMMARAMP ramp;
  // An inverting ramp in 16 bits: 257 * 255 = 65535, so the factor 257 spreads 0 to 255 over the
  // full range. Entry 0x60 becomes 0x9F9F, whose upper byte is 0xFF - 0x60.
  for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = WORD((255 - i) * 257);
  device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
  device->Present(nullptr, nullptr, nullptr, nullptr);
  UINT w, h;
  EXPECT_EQ(d3d9_test::ReadFront(device, &w, &h)[0], 0x60);
  // The same presented frame is read a second time, so only the switch can account for the changed
  // value.
  d3d9_test::SetGammaOnGrabs(true);
  EXPECT_EQ(d3d9_test::ReadFront(device, &w, &h)[0], 0xFF - 0x60);
}

}  // namespace

namespace {

class VolumeTextures : public device_test_c {};

// Slice s of a 4 x 4 x 4 volume holds k_slices[s]; a quad at depth w samples one slice. Rows: pre-transformed quads
// with three coordinates in A8R8G8B8 and L8, then quads with two through a texture matrix whose third row gives w.
TEST_F(VolumeTextures, QuadAtADepthShowsThatSlice) {
  // The frame is three rows of four 8 x 8 cells: a column for each slice, a row for each way of
  // drawing.
  ASSERT_TRUE(Create(32, 24));
  const D3DCOLOR k_slices[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
  const struct {
    D3DFORMAT format;
    UINT bytes;
  } k_formats[] = {{D3DFMT_A8R8G8B8, 4}, {D3DFMT_L8, 1}};
  struct vertex_t {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v, w;
  };
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  for (UINT row = 0; row < 2; ++row) {
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(4, 4, 4, 1, 0, k_formats[row].format, D3DPOOL_MANAGED, &volume, nullptr),
              S_OK);
    D3DLOCKED_BOX box;
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), S_OK);
    for (UINT z = 0; z < 4; ++z)
      for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x) {
          // A texel is found by whole slices, then rows, then texels. The first two steps use the
          // pitches the lock reports, not sizes worked out from the volume.
          uint8_t* texel = static_cast<uint8_t*>(box.pBits) + z * UINT(box.SlicePitch) + y * UINT(box.RowPitch) +
                           x * k_formats[row].bytes;
          if (k_formats[row].bytes == 4)
            std::memcpy(texel, &k_slices[z], 4);
          else
            *texel = uint8_t(0x30 + 0x40 * z);
        }
    ASSERT_EQ(volume->UnlockBox(0), S_OK);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    for (UINT s = 0; s < 4; ++s) {
      // The depth points at the middle of a slice: 0.125, 0.375, 0.625 and 0.875. At those places
      // the slice is chosen without depending on how a border between two is rounded.
      const float x0 = float(s * 8) - 0.5f, x1 = x0 + 8, y0 = float(row * 8) - 0.5f, y1 = y0 + 8, w = (s + 0.5f) / 4;
      const vertex_t quad[] = {{x0, y0, 0, 1, 0xFFFFFFFF, 0, 0, w},
                               {x1, y0, 0, 1, 0xFFFFFFFF, 1, 0, w},
                               {x0, y1, 0, 1, 0xFFFFFFFF, 0, 1, w},
                               {x1, y1, 0, 1, 0xFFFFFFFF, 1, 1, w}};
      device->SetTexture(0, volume);
      device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      device->SetRenderState(D3DRS_ZENABLE, 0);
      device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
      ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(vertex_t)), S_OK);
    }
    if (row == 0) {
      struct plain_vertex_t {
        float x, y, z, u, v;
      };
      device->SetRenderState(D3DRS_LIGHTING, 0);
      // Makes the matrix deliver three coordinates although the vertices bring only two.
      device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
      device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
      for (UINT s = 0; s < 4; ++s) {
        // In a frame 24 pixels high, y from -1/3 to -1 is pixels 16 to 24, the third row; each
        // step of 0.5 in x is one 8-pixel column.
        const float x0 = -1 + 0.5f * float(s), x1 = x0 + 0.5f, y0 = -1.0f / 3, y1 = -1;
        const plain_vertex_t quad[] = {
            {x0, y0, 0.5f, 0, 0}, {x1, y0, 0.5f, 1, 0}, {x0, y1, 0.5f, 0, 1}, {x1, y1, 0.5f, 1, 1}};
        // Two coordinates enter the matrix as (u, v, 1), so the third row is added unscaled and
        // its third value becomes w. For s = 2 that is 2.5 / 4 = 0.625, the middle of slice 2.
        const D3DMATRIX depth = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, (float(s) + 0.5f) / 4, 0}, {0, 0, 0, 1}}};
        device->SetTransform(D3DTS_TEXTURE0, &depth);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(plain_vertex_t)), S_OK);
      }
      // The texture transform is turned off again, because the L8 row that follows brings its own
      // three coordinates.
      device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    device->SetTexture(0, nullptr);
    // Once the stage has let go of it, the test's reference must be the last; a count above 0
    // would mean that something still holds the volume.
    EXPECT_EQ(volume->Release(), 0u);
  }
  Grab("volume_slices");
  UINT w = 0, h = 0;
  const std::vector<uint8_t> front = d3d9_test::ReadFront(device, &w, &h);
  for (UINT s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    for (UINT row = 0; row < 3; ++row) {
      const uint8_t grey = uint8_t(0x30 + 0x40 * s);
      // Row 1 was drawn from the L8 volume, where one byte appears in all three colours, so 0x70
      // is expected as 0x707070. Rows 0 and 2 both come from the A8R8G8B8 volume.
      const uint32_t want = row == 1 ? uint32_t(grey) * 0x010101 : k_slices[s] & 0xFFFFFF;
      // Looks near both sides of the cell but one pixel or more inside, so the exact edge of a
      // quad does not decide the outcome.
      for (const UINT x : {s * 8 + 1, s * 8 + 6}) {
        const uint8_t* p = &front[(size_t(row * 8 + 4) * w + x) * 4];
        EXPECT_EQ(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0], want) << "row " << row << " x " << x;
      }
    }
  }
}

// Checks the level counts, descriptions, pitches and lock rules of an 8 x 4 x 2 volume, then the
// creations that must fail. The live object counts show that the volume of each case is gone
// before the next one is made.
TEST_F(VolumeTextures, LevelsPitchesAndRefusals) {
  ASSERT_TRUE(Create());
  // Asking for 0 levels gives the full chain, which follows the largest side: 8, 4, 2, 1 makes
  // four.
  const struct {
    D3DFORMAT format;
    UINT levels, want_levels, bytes;
  } k_cases[] = {{D3DFMT_X8R8G8B8, 0, 4, 4}, {D3DFMT_A8R8G8B8, 1, 1, 4}, {D3DFMT_L8, 0, 4, 1}};
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.format);
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(8, 4, 2, c.levels, 0, c.format, D3DPOOL_MANAGED, &volume, nullptr), S_OK);
    EXPECT_EQ(d3d9_test::LiveObjects(d3d9_kind_volume_texture), 1);
    EXPECT_EQ(volume->GetLevelCount(), c.want_levels);
    D3DVOLUME_DESC desc{};
    // Describes the smallest level, where height and depth have run out before the width. For four
    // levels 4 >> 3 and 2 >> 3 are both 0 and have to be held at 1.
    ASSERT_EQ(volume->GetLevelDesc(c.want_levels - 1, &desc), S_OK);
    EXPECT_EQ(desc.Format, c.format);
    EXPECT_EQ(desc.Type, D3DRTYPE_VOLUME);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Width, 8u >> (c.want_levels - 1));
    EXPECT_EQ(desc.Height, std::max(1u, 4u >> (c.want_levels - 1)));
    EXPECT_EQ(desc.Depth, std::max(1u, 2u >> (c.want_levels - 1)));
    // Levels count from 0, so the number of levels is itself the first index out of range.
    EXPECT_EQ(volume->GetLevelDesc(c.want_levels, &desc), D3DERR_INVALIDCALL);

    D3DLOCKED_BOX whole{}, part{};
    ASSERT_EQ(volume->LockBox(0, &whole, nullptr, 0), S_OK);
    // Both pitches are expected without padding: with 4 bytes a texel a row is 8 * 4 = 32 bytes
    // and a slice of four rows 128.
    EXPECT_EQ(whole.RowPitch, INT(8 * c.bytes));
    EXPECT_EQ(whole.SlicePitch, INT(32 * c.bytes));
    EXPECT_EQ(volume->LockBox(0, &part, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    ASSERT_EQ(volume->UnlockBox(0), S_OK);
    EXPECT_EQ(volume->UnlockBox(0), D3DERR_INVALIDCALL);
    // The members are left, top, right, bottom, front and back, and the last three of each pair
    // are exclusive ends: this box is 2 x 2 texels in slice 1.
    const D3DBOX box{1, 1, 3, 3, 1, 2};
    ASSERT_EQ(volume->LockBox(0, &part, &box, D3DLOCK_READONLY), S_OK);
    // A partial lock points at the box's first texel: one slice, one row and one texel in, which
    // is 128 + 32 + 4 = 164 bytes at 4 bytes a texel. The comparison with the earlier pointer also
    // needs the level's memory to stay in place between locks.
    EXPECT_EQ(static_cast<uint8_t*>(part.pBits) - static_cast<uint8_t*>(whole.pBits),
              whole.SlicePitch + whole.RowPitch + INT(c.bytes));
    ASSERT_EQ(volume->UnlockBox(0), S_OK);
    // Three boxes to refuse: one reaching to slice 3 of 2, one with no width because left equals
    // right, and one reaching to column 9 of 8.
    for (const D3DBOX& bad : {D3DBOX{0, 0, 8, 4, 0, 3}, D3DBOX{2, 0, 2, 4, 0, 1}, D3DBOX{0, 0, 9, 4, 0, 1}})
      EXPECT_EQ(volume->LockBox(0, &part, &bad, 0), D3DERR_INVALIDCALL);

    IDirect3DDevice9* owner = nullptr;
    // GetDevice adds a reference to the device it returns, so the test has to release it.
    ASSERT_EQ(volume->GetDevice(&owner), S_OK);
    EXPECT_EQ(owner, device);
    owner->Release();
    EXPECT_EQ(volume->Release(), 0u);
  }
  IDirect3DVolumeTexture9* refused = nullptr;
  // DXT1 blocks in a volume, a depth of 0 and the render target usage must each be refused. The
  // pointer has to stay null after all three, and the final count shows that no half-made volume
  // is left.
  EXPECT_EQ(device->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &refused, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateVolumeTexture(4, 4, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &refused, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateVolumeTexture(4, 4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &refused,
                                        nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(d3d9_test::LiveObjects(d3d9_kind_volume_texture), 0);
}

}  // namespace

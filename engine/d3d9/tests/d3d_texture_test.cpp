// Texture resources on the headless device: uploads level by level, the accepted format pairs, render targets,
// the checkerboard of a file that cannot be read, and the lookup textures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "d3d9/d3d_texture.h"
#include "image/texture_image.h"
#include "renderer_fixture.h"
#include "support.h"

namespace {

using d3d9_fixture::Magick;

// Gets its renderer from the base fixture; a test has to call Make before it asks for a texture.
class D3dTexture : public renderer_fixture::renderer_test_c {
 protected:
  d3d_texture_c* Texture(const char* _key) {
    return static_cast<d3d_texture_c*>(renderer->CreateTexture(string_c(_key)));
  }
  static std::string GrabPath(const std::string& _name) { return d3d9_fixture::GrabDir() + "/" + _name; }
};

using d3d9_fixture::AE;

// The bytes of one level as the device holds them, rows of the image's pitch.
std::vector<uint8_t> LevelBytes(IDirect3DTexture9* _texture, int _level, const image_c& _like) {
  // A failed lock gives an empty vector, which the comparisons in the tests report as a
  // difference.
  D3DLOCKED_RECT locked;
  if (FAILED(_texture->LockRect(UINT(_level), &locked, nullptr, D3DLOCK_READONLY))) return {};
  const size_t row = _like.Pitch();
  // Size over pitch, not the height: in a DXT1 level one row of bytes covers four lines of pixels.
  const size_t rows = _like.Size() / row;
  std::vector<uint8_t> bytes(row * rows);
  for (size_t y = 0; y < rows; ++y)
    std::memcpy(bytes.data() + y * row, static_cast<const uint8_t*>(locked.pBits) + y * size_t(locked.Pitch), row);
  _texture->UnlockRect(UINT(_level));
  return bytes;
}

TEST_F(D3dTexture, CompressedChainUploadsEveryLevel) {
  ASSERT_TRUE(Make(64, 64));
  Magick("convert rose: -resize '256x256!' -define dds:compression=dxt1 rose9.dds");
  texture_def_c rose("rose9", unspecified, false);
  rose.SetImage(new texture_image_c(GrabPath("rose9.dds").c_str()));
  // Stays valid after the upload: the texture's own definition drops its image, as checked below,
  // while rose keeps this one for the comparison.
  const texture_image_c& image = *rose.GetImage();
  // 256 halves down to 1 in eight steps, which makes nine levels.
  ASSERT_EQ(image.Levels(), 9);
  ASSERT_EQ(image.Format(), dxt1);

  d3d_texture_c* texture = Texture("rose9");
  ASSERT_TRUE(renderer->LoadTexture(texture, rose));
  EXPECT_EQ(texture->d3d_format, D3DFMT_DXT1);
  EXPECT_EQ(texture->GetTextureDef().mipmaps, 1);
  EXPECT_EQ(texture->GetTextureDef().GetImage(), nullptr);
  ASSERT_NE(texture->texture, nullptr);
  ASSERT_EQ(texture->texture->GetLevelCount(), 9u);
  for (int level = 0; level < 9; ++level) {
    const image_c& expected = image.Image(level);
    EXPECT_EQ(LevelBytes(texture->texture, level, expected),
              std::vector<uint8_t>(expected.Data(), expected.Data() + expected.Size()))
        << level;
  }
}

// A picture with no format set, compressed to DXT1 with its mipmaps as content is, drawn at the size of each level
// with the point mip filter: every level shows its own decoding (within two units: Mesa rounds the blended colours
// its own way).
TEST_F(D3dTexture, CompressedMipmapsDrawTheirOwnLevels) {
  ASSERT_TRUE(Make(128, 32));
  Magick("convert rose: -resize '128x32!' -flop rose_wide.png");
  texture_def_c definition(GrabPath("rose_wide.png").c_str(), unspecified, true);
  testing::internal::CaptureStdout();
  definition.LoadImage();
  testing::internal::GetCapturedStdout();
  const texture_image_c& image = *definition.GetImage();
  ASSERT_EQ(image.Format(), dxt1);
  // The longer side sets the count: 128 down to 1 is eight levels. The height reaches 1 two levels
  // earlier and stays there.
  ASSERT_EQ(image.Levels(), 8);
  std::vector<image_c> decoded;
  // The references are decoded by the engine itself, level by level, so the test compares the
  // drawing with what the engine believes each level holds.
  for (int level = 0; level < image.Levels(); ++level) decoded.emplace_back(image.Image(level), bgr);
  d3d_texture_c* texture = Texture("rose_wide");
  ASSERT_TRUE(renderer->LoadTexture(texture, definition));
  IDirect3DDevice9* device = renderer->GetDevice();
  for (int level = 0; level < 8; ++level) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    const int w = decoded[level].Width(), h = decoded[level].Height();
    renderer->BeginRender();
    renderer->Clear(vector3_c(0, 0, 0), 0.0f, true, true, false);
    // A rectangle of exactly the level's size makes the sampler choose that level, and the point
    // filter keeps its neighbours from blending in. The state is set on the device directly, so it
    // is put back after the draw.
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    d3d9_fixture::DrawTexturedRect(device, texture->GetBaseTexture(), 0, 0, float(w), float(h));
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    ASSERT_TRUE(renderer->Swap(true));
    const std::string name = "rose_wide_" + std::to_string(level);
    const std::string grab = renderer_fixture::Grab(*renderer, name);
    // The frame is 128 x 32 for each level, but the smaller ones fill only its top left corner;
    // the rest is cut off before comparing.
    Magick("convert " + grab + " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+0+0 +repage " + name +
           "_drawn.png");
    const std::string reference = renderer_fixture::SavePng(decoded[level], name + "_ref");
    const double pae = d3d9_fixture::Compare("PAE", name + "_drawn.png", reference);
    // A negative result would slip under the upper bound, so it is ruled out first.
    EXPECT_GE(pae, 0);
    // The error is measured on a 16-bit scale, where one step of an 8-bit channel is 65535 / 255 =
    // 257.
    EXPECT_LE(pae, 2 * 257);
  }
}

TEST_F(D3dTexture, FormatsPairsAndKinds) {
  ASSERT_TRUE(Make(64, 64));
  const auto with_image = [](format_e _format, bool _cubic = false) {
    texture_def_c definition("t", _format, false);
    definition.SetImage(new texture_image_c(16, 16, _format, true, _cubic));
    texture_image_c& image = *definition.GetImage();
    for (int face = 0; face < image.Faces(); ++face) {
      for (int level = 0; level < image.Levels(); ++level) {
        image_c& bytes = image.Image(level, face);
        // Each face gets a value of its own, the same on its five levels, so a face uploaded to
        // the wrong place can be told apart: face 5 holds 0x5F.
        std::memset(bytes.Data(), 0x5A + face, bytes.Size());
      }
    }
    return definition;
  };
  const auto plain = [](format_e _format, uint32_t _size, uint32_t _depth, bool _cubic) {
    texture_def_c definition("t", _format, false);
    definition.width = definition.height = _size;
    definition.depth = _depth;
    definition.cubic = _cubic ? 1 : 0;
    return definition;
  };
  const DWORD k_function[] = {0xFFFE0101u, 0x0000FFFFu};
  // An unknown format lets Load choose one from the definition, so bgr becomes X8R8G8B8; a named
  // format must be one the image can be turned into, which is why grayscale goes into P8 but not
  // into A8. A refused load must leave the format unknown and no surfaces. A flat render target
  // has one surface, a cubic one six.
  const struct {
    const char* what;
    texture_def_c definition;
    D3DFORMAT format;
    bool render_target;
    const DWORD* function;
    bool loaded;
    D3DFORMAT device_format;
    int surfaces;
  } k_cases[] = {
      {"bgr", with_image(bgr), D3DFMT_UNKNOWN, false, nullptr, true, D3DFMT_X8R8G8B8, 0},
      {"bgr into R8G8B8", with_image(bgr), D3DFMT_R8G8B8, false, nullptr, false, D3DFMT_UNKNOWN, 0},
      {"grayscale into P8", with_image(grayscale), D3DFMT_P8, false, nullptr, true, D3DFMT_P8, 0},
      {"grayscale into A8", with_image(grayscale), D3DFMT_A8, false, nullptr, false, D3DFMT_UNKNOWN, 0},
      {"uvw", with_image(uvw), D3DFMT_UNKNOWN, false, nullptr, true, D3DFMT_Q8W8V8U8, 0},
      {"cube with its chain", with_image(bgra, true), D3DFMT_UNKNOWN, false, nullptr, true, D3DFMT_A8R8G8B8, 0},
      {"format 0 without image", plain(unspecified, 64, 0, false), D3DFMT_UNKNOWN, false, nullptr, false,
       D3DFMT_UNKNOWN, 0},
      {"empty bgra", plain(bgra, 64, 0, false), D3DFMT_UNKNOWN, false, nullptr, true, D3DFMT_A8R8G8B8, 0},
      {"render target", plain(bgr, 512, 0, false), D3DFMT_X8R8G8B8, true, nullptr, true, D3DFMT_X8R8G8B8, 1},
      {"cubic render target", plain(bgr, 64, 0, true), D3DFMT_A8R8G8B8, true, nullptr, true, D3DFMT_A8R8G8B8, 6},
      {"volume given an image",
       [&] {
         texture_def_c d = with_image(bgra);
         d.depth = 4;
         return d;
       }(),
       D3DFMT_UNKNOWN, false, nullptr, false, D3DFMT_UNKNOWN, 0},
      {"zero size", plain(bgra, 0, 0, false), D3DFMT_UNKNOWN, false, nullptr, false, D3DFMT_UNKNOWN, 0},
      // Texture-shader fills need the effect compiler: refused for now, with nothing left behind.
      {"function", plain(bgra, 16, 4, false), D3DFMT_A8R8G8B8, false, k_function, false, D3DFMT_UNKNOWN, 0},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    d3d_texture_c* texture = Texture("t");
    // Called on the texture itself because the format, the render target flag and the function are
    // chosen per case.
    EXPECT_EQ(texture->Load(renderer->GetDevice(), c.definition, c.format, c.render_target, c.function), c.loaded);
    EXPECT_EQ(texture->d3d_format, c.device_format);
    EXPECT_EQ(texture->GetBaseTexture() != nullptr, c.loaded);
    EXPECT_EQ(texture->device != nullptr, c.loaded);
    int surfaces = 0;
    for (IDirect3DSurface9* surface : texture->surfaces) surfaces += surface != nullptr;
    EXPECT_EQ(surfaces, c.surfaces);
    if (c.surfaces == 1) {
      EXPECT_NE(texture->surfaces[0], nullptr);
    }
    if (texture->cube_texture && !c.render_target) {
      // Every face gets its own chain: face 5, level 4 (1 x 1) holds face 5's bytes.
      ASSERT_EQ(texture->cube_texture->GetLevelCount(), 5u);
      D3DLOCKED_RECT locked;
      ASSERT_EQ(texture->cube_texture->LockRect(D3DCUBEMAP_FACES(5), 4, &locked, nullptr, D3DLOCK_READONLY), S_OK);
      EXPECT_EQ(static_cast<const uint8_t*>(locked.pBits)[0], 0x5A + 5);
      texture->cube_texture->UnlockRect(D3DCUBEMAP_FACES(5), 4);
    }
    // A render target goes with the device's loss and comes back with its reset.
    texture->OnLostDevice();
    EXPECT_EQ(texture->GetBaseTexture() != nullptr, c.loaded && !c.render_target);
    // Only a render target has anything to make again, so other textures report success, even
    // those whose load was refused. A render target reports whether it could be recreated.
    EXPECT_EQ(texture->OnResetDevice(), !c.render_target || c.loaded);
    EXPECT_EQ(texture->GetBaseTexture() != nullptr, c.loaded);
    texture->Release();
    EXPECT_EQ(texture->GetBaseTexture(), nullptr);
    renderer->ReleaseTexture(texture);
  }
}

TEST_F(D3dTexture, UnreadableFileDrawsTheCheckerboard) {
  ASSERT_TRUE(Make(64, 64));
  Magick("convert rose: -resize '256x256!' -define dds:compression=dxt1 rose9.dds");
  std::vector<uint8_t> bytes = test_support::ReadBytes(GrabPath("rose9.dds"));
  // The header survives and still promises nine levels, but half of the data is gone, so reading
  // fails part way and not at the start.
  bytes.resize(bytes.size() / 2);
  test_support::WriteBytes(GrabPath("rose9_cut.dds"), bytes);
  // Squares of 8 x 8 pixels, beginning with grey 204 at the top left and alternating with white.
  Magick("convert -size 64x64 xc:black -fx '(floor(i/8)+floor(j/8))%2 ? 1 : 204/255' -depth 8 checks_ref.png");

  for (const char* file : {"rose9_cut.dds", "missing.dds"}) {
    SCOPED_TRACE(file);
    texture_def_c definition(GrabPath(file).c_str(), unspecified, false);
    testing::internal::CaptureStderr();
    definition.LoadImage();
    // LoadImage reports the error on stderr and returns normally; the definition it leaves can
    // still be loaded, and that gives the checkerboard.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("file_error_c"), std::string::npos);
    d3d_texture_c* texture = Texture(file);
    ASSERT_TRUE(renderer->LoadTexture(texture, definition));
    renderer->BeginRender();
    // Red occurs nowhere in the pattern, so a pixel left undrawn would count as a difference.
    renderer->Clear(vector3_c(1, 0, 0), 0.0f, true, true, false);
    d3d9_fixture::DrawTexturedRect(renderer->GetDevice(), texture->GetBaseTexture(), 0, 0, 64, 64);
    ASSERT_TRUE(renderer->Swap(true));
    EXPECT_EQ(AE(renderer_fixture::Grab(*renderer, std::string("checks_") + file), "checks_ref.png"), 0);
  }
}

TEST_F(D3dTexture, LookupTexturesHoldThePowerOfZ) {
  for (const char* e : {"1", "16"}) {
    // q is the squared distance from the centre over 32 squared, so 1 - q is the square of z on a
    // unit hemisphere, and half the exponent gives z to the power e. At 16 pixels from the centre
    // q = 0.25: exponent 1 gives 255 * 0.866, so 220, and exponent 16 gives 255 * 0.75^8, so 25.
    // From q = 1 outwards the value is 0.
    Magick(std::string("convert -size 64x64 xc:black -fx \"xx=i-32; yy=j-32; q=(xx*xx+yy*yy)/1024; q<1 ? "
                       "floor(255*pow(1-q,") +
           e + "/2))/255 : 0\" -depth 8 lookup_ref_" + e + ".png");
  }
  const struct {
    d3d9_test::caps_preset_e preset;
    D3DFORMAT format;
    const char* name;
  } k_cases[] = {{d3d9_test::caps_full, D3DFMT_L8, "l8"},
                 {d3d9_test::caps_no_l8, D3DFMT_P8, "p8"},
                 {d3d9_test::caps_no_l8_p8, D3DFMT_X8R8G8B8, "x8r8g8b8"}};
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.name);
    // Has to come before Make, since the renderer picks its lookup format from the caps of the
    // device it creates.
    d3d9_test::SetPreset(c.preset);
    ASSERT_TRUE(Make(32, 32));
    ASSERT_EQ(renderer->GetLookupFormat(), c.format);
    const struct {
      d3d_texture_c* texture;
      const char* exponent;
    } k_maps[] = {{renderer->GetDiffuseMap(), "1"}, {renderer->GetSpecularMap(2), "16"}};
    for (const auto& map : k_maps) {
      ASSERT_EQ(map.texture->texture->GetLevelCount(), 7u);
      EXPECT_EQ(map.texture->d3d_format, c.format);
      // L8 and P8 both hold one byte per pixel. For P8 the raw index is compared as if it were the
      // grey value, so the indices themselves must equal the brightness.
      const format_e format = c.format == D3DFMT_X8R8G8B8 ? bgr : grayscale;
      image_c level(64, 64, format);
      const std::vector<uint8_t> bytes = LevelBytes(map.texture->texture, 0, level);
      ASSERT_EQ(bytes.size(), level.Size());
      std::memcpy(level.Data(), bytes.data(), bytes.size());
      if (format == bgr) {
        // Outside the disc: opaque black.
        EXPECT_EQ(bytes[3], 255);
        EXPECT_EQ(bytes[0], 0);
      }
      const std::string name = std::string("lookup_") + c.name + "_" + map.exponent;
      EXPECT_EQ(AE(renderer_fixture::SavePng(level, name), std::string("lookup_ref_") + map.exponent + ".png"), 0);
    }
    // The next preset needs a new device, so the renderer and its lookup textures go before the
    // loop continues.
    renderer.reset();
  }
}

}  // namespace

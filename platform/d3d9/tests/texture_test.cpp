// Textures sampled 1:1: uncompressed images exactly, DXT levels within Mesa's decoding.
#include "d3d9_fixture.h"
#include "support.h"

using namespace d3d9_fixture;

namespace {

class TextureInterop : public device_test_c {};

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
  Magick("convert rose_1to1.png -crop 70x46+10+10 +repage rose_crop.png");
  EXPECT_EQ(Compare("AE", "rose_crop.png", "rose.png"), 0);
  texture->Release();
}

// A DDS file's first level (the 128-byte header skipped).
std::vector<uint8_t> DdsLevel(const std::string& _path, size_t _bytes) {
  std::vector<uint8_t> file = test_support::ReadBytes(_path);
  EXPECT_GE(file.size(), 128 + _bytes);
  if (file.size() < 128 + _bytes) return {};
  return std::vector<uint8_t>(file.begin() + 128, file.begin() + 128 + long(_bytes));
}

TEST_F(TextureInterop, DxtLevelsSampleToTheirDecoding) {
  ASSERT_TRUE(Create(64, 64));
  Magick("convert rose: -resize '64x64!' -define dds:compression=dxt1 -define dds:mipmaps=0 t1.dds");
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
    const std::vector<uint8_t> blocks = DdsLevel(GrabDir() + "/" + c.name + ".dds", 16 * 16 * c.block);
    IDirect3DTexture9* texture = MakeTexture(device, blocks, 64, 64, c.format, 16 * c.block);
    ASSERT_NE(texture, nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawTexturedRect(device, texture, 0, 0, 64, 64);
    const std::string grab = Grab(std::string(c.name) + "_drawn");
    Magick(std::string("convert ") + c.name + ".dds -alpha off " + c.name + "_ref.png");
    const double pae = Compare("PAE", grab, std::string(c.name) + "_ref.png");
    EXPECT_GE(pae, 0);
    EXPECT_LE(pae, 257);
    texture->Release();
  }
}

}  // namespace

/*
 * Checks how the render options and the display mode are encoded in the registry, read back and
 * ordered. The fixture points the registry at a file in a scratch folder, and the tests reach it
 * both through Load and Save and through raw DWORDs, so that the stored encoding is pinned down as
 * well as the round trip.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/registry_key.h"
#include "d3d9/d3d_display_config.h"
#include "d3d9/d3d_render_config.h"
#include "support.h"

namespace {

using config_c = d3d_render_config_c;
// Has to match the key that Load and Save reach for "Vellorin" and "Pelmar", or the raw helpers
// would look elsewhere.
constexpr const char* k_key = "Software\\Vellorin\\Pelmar\\Z3K Direct3D Renderer";

class D3dConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store gets a folder of its own, so that RefuseSaves can replace it without touching the
    // rest of the scratch directory.
    folder_ = std::filesystem::path(test_support::ScratchDir()) / "store";
    win32_registry_seam::UseStoreFile((folder_ / "registry.txt").string());
  }
  static void Store(std::initializer_list<std::pair<const char*, uint32_t>> _values) {
    registry_writer_c key(HKEY_CURRENT_USER, k_key);
    for (const auto& [name, value] : _values) ASSERT_TRUE(key.WriteDword(name, value));
  }
  static uint32_t Stored(const char* _name) {
    uint32_t value;
    EXPECT_TRUE(registry_reader_c(HKEY_CURRENT_USER, k_key).ReadDword(_name, &value)) << _name;
    return value;
  }
  // Every later save fails: a file stands where the store's folder was.
  void RefuseSaves() {
    std::filesystem::remove_all(folder_);
    test_support::WriteText(folder_.string(), "");
  }

  std::filesystem::path folder_;
};

TEST_F(D3dConfig, QualityPairsWithBothBitsAreDropped) {
  // A quality is 1 for the high bit, -1 for the low bit and 0 for neither. Bits outside the two
  // pairs, such as 0x83, pass through.
  struct {
    uint32_t bits;
    uint32_t flags;
    int depth, antialiasing;
  } const cases[] = {
      {0x3000, 0, 0, 0},
      {0x1000, 0x1000, 1, 0},
      {0x2000 | 0x100000, 0x102000, -1, 1},
      {0x300000 | 0x83, 0x83, 0, 0},
  };
  for (const auto& c : cases) {
    config_c config;
    config.SetFlags(c.bits);
    EXPECT_EQ(config.Flags(), c.flags) << std::hex << c.bits;
    EXPECT_EQ(config.DepthTestQuality(), c.depth) << std::hex << c.bits;
    EXPECT_EQ(config.AntialiasingQuality(), c.antialiasing) << std::hex << c.bits;
  }
  config_c config;
  // SetFlags adds to the bits already set, so the two calls together hold both bits of the pair.
  config.SetFlags(config_c::k_depth_test_high);
  config.SetFlags(config_c::k_depth_test_low);  // the second bit of a pair, later, drops both too
  EXPECT_EQ(config.Flags(), 0u);
  config.SetFlag(config_c::k_stencil_buffer | config_c::k_vertical_sync, true);
  config.SetFlag(config_c::k_vertical_sync, false);
  EXPECT_EQ(config.Flags(), config_c::k_stencil_buffer);
}

TEST_F(D3dConfig, RenderOptionsLoadValueByValue) {
  // 0x4 stands for a bit that no stored value controls; loading must leave it set.
  const uint32_t all = 0x4 | config_c::k_vertical_sync | config_c::k_stencil_buffer | config_c::k_antialiasing |
                       config_c::k_depth_test_high | config_c::k_antialiasing_low;
  config_c config;
  config.SetFlags(all);
  config.Load("Vellorin", "Pelmar");  // no key: nothing changes
  EXPECT_EQ(config.Flags(), all);
  Store({{"VerticalSync", 0}});
  config.Load("Vellorin", "Pelmar");
  EXPECT_EQ(config.Flags(), all & ~config_c::k_vertical_sync);

  struct {
    uint32_t stored;
    // Only 0 and 256 carry a quality, -1 and 1; other numbers mean 0.
    int quality;
  } const qualities[] = {{0, -1}, {128, 0}, {256, 1}, {512, 0}, {1, 0}};
  for (const auto& q : qualities) {
    // The same config goes through the whole table, so each load must replace the previous
    // quality: 512 after 256 takes it from 1 back to 0. A stencil value of 7 shows that nonzero
    // counts as on.
    Store({{"DepthTestQuality", q.stored}, {"AntialiasingQuality", q.stored}, {"StencilBuffer", 7}});
    config.Load("Vellorin", "Pelmar");
    EXPECT_EQ(config.DepthTestQuality(), q.quality) << q.stored;
    EXPECT_EQ(config.AntialiasingQuality(), q.quality) << q.stored;
    EXPECT_TRUE(config.HasFlag(config_c::k_stencil_buffer));
    EXPECT_TRUE(config.HasFlag(0x4));
  }
}

TEST_F(D3dConfig, SettingsSaveTheirEncodingsAndLoadBack) {
  config_c options;
  options.SetFlags(config_c::k_antialiasing | config_c::k_depth_test_low | config_c::k_antialiasing_high |
                   config_c::k_stencil_buffer);
  ASSERT_TRUE(options.Save("Vellorin", "Pelmar"));
  EXPECT_EQ(Stored("DepthTestQuality"), 0u);
  EXPECT_EQ(Stored("Antialiasing"), 1u);
  EXPECT_EQ(Stored("AntialiasingQuality"), 256u);
  EXPECT_EQ(Stored("VerticalSync"), 0u);
  EXPECT_EQ(Stored("StencilBuffer"), 1u);
  config_c loaded;
  // Starts with an option that was saved as 0, so the load has to clear it.
  loaded.SetFlags(config_c::k_vertical_sync);
  loaded.Load("Vellorin", "Pelmar");
  EXPECT_EQ(loaded.Flags(), options.Flags());

  d3d_display_config_c mode;
  mode.Set(1024, 768, 32, 85);
  ASSERT_TRUE(mode.Save("Vellorin", "Pelmar"));
  EXPECT_EQ(Stored("ColorBits"), 32u);
  d3d_display_config_c back;
  back.Load("Vellorin", "Pelmar");
  // Neither being less means equal in the fields that the ordering compares.
  EXPECT_FALSE(back < mode || mode < back);
  EXPECT_EQ(back.frequency, 85u);

  // Missing values leave fields alone.
  d3d_display_config_c other;
  other.Set(1, 2, 3, 4);
  other.Load("Vellorin", "Other");
  EXPECT_EQ(other.width + other.height + other.color_bits + other.frequency, 10u);
}

TEST_F(D3dConfig, ModesOrderFieldByField) {
  auto mode = [](uint32_t _w, uint32_t _h, uint32_t _c, uint32_t _f) {
    d3d_display_config_c m;
    m.Set(_w, _h, _c, _f);
    return m;
  };
  // In the first four pairs a later field, where there is one, points the other way, so only the
  // right field priority gives true.
  EXPECT_TRUE(mode(640, 999, 32, 85) < mode(800, 600, 16, 60));
  EXPECT_TRUE(mode(800, 480, 32, 85) < mode(800, 600, 16, 60));
  EXPECT_TRUE(mode(800, 600, 16, 85) < mode(800, 600, 32, 60));
  EXPECT_TRUE(mode(800, 600, 32, 60) < mode(800, 600, 32, 75));
  EXPECT_FALSE(mode(800, 600, 32, 75) < mode(800, 600, 32, 75));
}

TEST_F(D3dConfig, AFailedSaveReportsFalseAndKeepsTheValues) {
  config_c options;
  options.SetFlags(config_c::k_vertical_sync);
  d3d_display_config_c mode;
  mode.Set(640, 480, 32, 0);
  // Good values go in first, so that the failed saves have something to leave intact.
  ASSERT_TRUE(options.Save("Vellorin", "Pelmar") && mode.Save("Vellorin", "Pelmar"));
  RefuseSaves();
  options.SetFlags(config_c::k_stencil_buffer);
  mode.Set(800, 600, 16, 60);
  EXPECT_FALSE(options.Save("Vellorin", "Pelmar"));
  EXPECT_FALSE(mode.Save("Vellorin", "Pelmar"));
  EXPECT_FALSE(options.Save("Vellorin", "New"));
  // The failed save does not roll back the object, which holds the flags of both SetFlags calls.
  EXPECT_EQ(options.Flags(), config_c::k_vertical_sync | config_c::k_stencil_buffer);
  EXPECT_EQ(mode.width, 800u);
  // The store kept what was saved before.
  EXPECT_EQ(Stored("StencilBuffer"), 0u);
  // The mode in memory is 800 wide by now; the store still has the 640 of the successful save.
  EXPECT_EQ(Stored("Width"), 640u);
}

}  // namespace

/*
 * Runs the functions that pick Direct3D 9 device settings against a simulated device whose
 * capabilities the tests choose. A case selects a capability preset, may change single caps,
 * refuse a format or set a level count, then compares the choice made with the one listed in its
 * table. The preset and its changes are shared state, so the fixture restores them around each
 * test, and it releases its Direct3D object before checking that nothing is left alive. The last
 * test needs no device and checks the error class's causes and messages.
 */
#include "d3d9/d3d_device_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "d3d9/d3d9_test.h"
#include "d3d9/d3d_error.h"
#include "d3d9/d3d_info.h"

namespace {

using config_c = d3d_render_config_c;
using d3d9_test::caps_preset_e;

class DeviceChoice : public ::testing::Test {
 protected:
  // Starts from the restored state, so presets and armed failures of an earlier test cannot leak
  // in.
  void SetUp() override { d3d9_test::Restore(); }
  void TearDown() override {
    // Must come before the live object count below, or the fixture's own object would be counted
    // as a leak.
    if (d3d_) d3d_->Release();
    d3d9_test::Restore();
    EXPECT_EQ(d3d9_test::LiveObjects(), 0);
  }
  // Creates the object on first use and hands out the same one afterwards. The fixture owns the
  // reference, so tests must not release it. A test that never calls this has no live object of
  // its own.
  IDirect3D9* Direct3D() {
    if (!d3d_) d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    return d3d_;
  }
  static config_c Options(uint32_t _flags) {
    config_c options;
    options.SetFlags(_flags);
    return options;
  }

  IDirect3D9* d3d_ = nullptr;
};

// CheckCaps changes its options and processing arguments as well as returning a verdict, so each
// row states all three results. A refused row still has expected flags: "vsync needs IMMEDIATE"
// returns false with vsync left set.
TEST_F(DeviceChoice, CapabilityCheckAdjustsOptionsAndProcessing) {
  constexpr uint32_t vsync = config_c::k_vertical_sync, stencil = config_c::k_stencil_buffer;
  constexpr uint32_t hw = d3d_info_c::k_hardware, mixed = d3d_info_c::k_mixed, sw = d3d_info_c::k_software;
  struct {
    const char* what;
    caps_preset_e preset;
    // Null when the preset is used as it is.
    void (*edit)(D3DCAPS9&);
    uint32_t flags;
    bool ok;
    uint32_t flags_after, processing;
  } const cases[] = {
      {"full", d3d9_test::caps_full, nullptr, vsync | stencil, true, vsync | stencil, hw},
      {"vsync without ONE is cleared", d3d9_test::caps_no_interval_one, nullptr, vsync, true, 0, hw},
      {"no vsync needs ONE", d3d9_test::caps_no_interval_one, nullptr, 0, false, 0, hw},
      {"no IMMEDIATE forces vsync", d3d9_test::caps_no_immediate, nullptr, 0, true, vsync, hw},
      {"vsync needs IMMEDIATE", d3d9_test::caps_no_immediate, nullptr, vsync, false, vsync, hw},
      {"stencil without INCR/DECR", d3d9_test::caps_full,
       [](D3DCAPS9& _c) { _c.StencilCaps &= ~(D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR); }, stencil, true, 0, hw},
      {"mixed preset", d3d9_test::caps_mixed, nullptr, 0, true, 0, mixed},
      {"software preset", d3d9_test::caps_software, nullptr, 0, true, 0, sw},
      {"palette of 36 matrices is too small", d3d9_test::caps_full,
       [](D3DCAPS9& _c) { _c.MaxVertexBlendMatrixIndex = 36; }, 0, true, 0, mixed},
      {"palette of 38 matrices", d3d9_test::caps_full, [](D3DCAPS9& _c) { _c.MaxVertexBlendMatrixIndex = 38; }, 0, true,
       0, hw},
      {"no streams", d3d9_test::caps_full, [](D3DCAPS9& _c) { _c.MaxStreams = 0; }, 0, true, 0, sw},
      {"square textures only", d3d9_test::caps_full, [](D3DCAPS9& _c) { _c.TextureCaps |= D3DPTEXTURECAPS_SQUAREONLY; },
       0, false, 0, hw},
      {"aspect ratio 1024", d3d9_test::caps_full, [](D3DCAPS9& _c) { _c.MaxTextureAspectRatio = 1024; }, 0, false, 0,
       hw},
      {"aspect ratio unlimited", d3d9_test::caps_full, [](D3DCAPS9& _c) { _c.MaxTextureAspectRatio = 0; }, 0, true, 0,
       hw},
      {"no INVDESTCOLOR", d3d9_test::caps_full, [](D3DCAPS9& _c) { _c.DestBlendCaps &= ~0x200u; }, 0, false, 0, hw},
      {"seven lights", d3d9_test::caps_full, [](D3DCAPS9& _c) { _c.MaxActiveLights = 7; }, 0, false, 0, hw},
      {"no MULTIPLYADD", d3d9_test::caps_full, [](D3DCAPS9& _c) { _c.TextureOpCaps &= ~0x01000000u; }, 0, false, 0, hw},
  };
  for (const auto& c : cases) {
    // The preset goes first because the edit changes the caps it has just installed. Selecting it
    // also undoes the previous row's edit: after the row with no streams, the next one is back on
    // hardware processing.
    d3d9_test::SetPreset(c.preset);
    if (c.edit) c.edit(d3d9_test::Caps());
    D3DCAPS9 caps;
    ASSERT_EQ(Direct3D()->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), S_OK);
    config_c options = Options(c.flags);
    // Starts at the best mode so that a downgrade shows. MaxVertexBlendMatrixIndex is the highest
    // index, not a count: 36 means 37 matrices and drops to mixed, while 38 keeps hardware.
    uint32_t processing = hw;
    EXPECT_EQ(d3d_device_choice::CheckCaps(caps, options, processing), c.ok) << c.what;
    EXPECT_EQ(options.Flags(), c.flags_after) << c.what;
    EXPECT_EQ(processing, c.processing) << c.what;
  }
}

// The choice walks a preference list that depends on the back buffer and the depth flags, passing
// over refused formats. With R5G6B5 and no flags D16 comes first, and D24X8 follows once D16 is
// refused; with X8R8G8B8 the first pick is D32.
TEST_F(DeviceChoice, DepthAndLookupFormatsFollowTheirLists) {
  struct {
    caps_preset_e preset;
    // D3DFMT_UNKNOWN stands for no refusal.
    D3DFORMAT refused;
    uint32_t flags;
    D3DFORMAT back_buffer, depth;
  } const depths[] = {
      {d3d9_test::caps_full, D3DFMT_UNKNOWN, config_c::k_stencil_buffer, D3DFMT_X8R8G8B8, D3DFMT_D24S8},
      {d3d9_test::caps_full, D3DFMT_D24S8, config_c::k_stencil_buffer, D3DFMT_X8R8G8B8, D3DFMT_D24X4S4},
      {d3d9_test::caps_full, D3DFMT_UNKNOWN, 0, D3DFMT_X8R8G8B8, D3DFMT_D32},
      {d3d9_test::caps_full, D3DFMT_UNKNOWN, config_c::k_depth_test_low, D3DFMT_X8R8G8B8, D3DFMT_D16},
      {d3d9_test::caps_desktop_r5g6b5, D3DFMT_UNKNOWN, 0, D3DFMT_R5G6B5, D3DFMT_D16},
      {d3d9_test::caps_desktop_r5g6b5, D3DFMT_D16, 0, D3DFMT_R5G6B5, D3DFMT_D24X8},
      {d3d9_test::caps_desktop_r5g6b5, D3DFMT_D32, config_c::k_depth_test_high, D3DFMT_R5G6B5, D3DFMT_D24X8},
  };
  for (const auto& c : depths) {
    d3d9_test::SetPreset(c.preset);
    if (c.refused != D3DFMT_UNKNOWN) d3d9_test::RefuseFormat(c.refused);
    EXPECT_EQ(d3d_device_choice::ChooseDepthFormat(Direct3D(), c.back_buffer, Options(c.flags)), c.depth)
        << c.flags << " " << c.back_buffer;
  }
  // Each preset takes away one more format, so the choice moves from L8 to P8 and finally to
  // X8R8G8B8.
  struct {
    caps_preset_e preset;
    D3DFORMAT lookup;
  } const lookups[] = {{d3d9_test::caps_full, D3DFMT_L8},
                       {d3d9_test::caps_no_l8, D3DFMT_P8},
                       {d3d9_test::caps_no_l8_p8, D3DFMT_X8R8G8B8}};
  for (const auto& c : lookups) {
    d3d9_test::SetPreset(c.preset);
    EXPECT_EQ(d3d_device_choice::ChooseLookupFormat(Direct3D(), D3DFMT_X8R8G8B8), c.lookup) << c.preset;
  }
}

// Valid qualities run from 0 to the level count less one. With 5 levels the low flag gives 0, the
// high flag 4 and neither flag the middle, 2. With no levels multisampling is off even when asked
// for.
TEST_F(DeviceChoice, MultisampleTypeAndQualityByAntialiasingQuality) {
  constexpr uint32_t aa = config_c::k_antialiasing;
  struct {
    caps_preset_e preset;
    uint32_t flags;
    D3DMULTISAMPLE_TYPE type;
    DWORD quality;
  } const cases[] = {
      {d3d9_test::caps_multisample_5_levels, 0, D3DMULTISAMPLE_NONE, 0},
      {d3d9_test::caps_multisample_5_levels, aa, D3DMULTISAMPLE_NONMASKABLE, 2},
      {d3d9_test::caps_multisample_5_levels, aa | config_c::k_antialiasing_low, D3DMULTISAMPLE_NONMASKABLE, 0},
      {d3d9_test::caps_multisample_5_levels, aa | config_c::k_antialiasing_high, D3DMULTISAMPLE_NONMASKABLE, 4},
      {d3d9_test::caps_multisample_0_levels, aa | config_c::k_antialiasing_high, D3DMULTISAMPLE_NONE, 0},
  };
  for (const auto& c : cases) {
    d3d9_test::SetPreset(c.preset);
    const auto chosen =
        d3d_device_choice::ChooseMultisample(Direct3D(), D3DFMT_X8R8G8B8, D3DFMT_D24S8, false, Options(c.flags));
    EXPECT_EQ(chosen.type, c.type) << std::hex << c.flags << " preset " << c.preset;
    EXPECT_EQ(chosen.quality, c.quality) << std::hex << c.flags << " preset " << c.preset;
  }
  // One quality level: quality 0 whatever is asked.
  d3d9_test::SetPreset(d3d9_test::caps_full);
  // Set after the preset, whose level count it replaces. The highest quality is then 1 - 1 = 0.
  d3d9_test::SetNonMaskableLevels(1);
  const auto one = d3d_device_choice::ChooseMultisample(Direct3D(), D3DFMT_X8R8G8B8, D3DFMT_D24S8, false,
                                                        Options(aa | config_c::k_antialiasing_high));
  EXPECT_EQ(one.type, D3DMULTISAMPLE_NONMASKABLE);
  EXPECT_EQ(one.quality, 0u);
}

TEST_F(DeviceChoice, AdapterQueriesLeaveNoDirect3DObjectBehind) {
  // Three entries to begin with, so that a size of exactly 12 proves the list is replaced, not
  // appended to.
  std::vector<d3d_display_config_c> modes(3);
  // A null object makes the query create its own and release it. The count of 0 below holds
  // because the fixture has not created one yet.
  ASSERT_TRUE(d3d_device_choice::GetDisplayModes(nullptr, modes));
  EXPECT_EQ(d3d9_test::LiveObjects(), 0);
  ASSERT_EQ(modes.size(), 12u);
  EXPECT_TRUE(std::is_sorted(modes.begin(), modes.end()));
  EXPECT_EQ(modes.front().width, 640u);
  EXPECT_EQ(modes.front().color_bits, 16u);
  EXPECT_EQ(modes.back().color_bits, 32u);

  string_c driver("x"), description, version;
  ASSERT_TRUE(d3d_device_choice::GetAdapterInfo(Direct3D(), driver, description, version));
  EXPECT_EQ(std::string(driver), "OpenGL 3.3 core");
  EXPECT_FALSE(description.IsEmpty());
  EXPECT_EQ(std::string(version), "9.0.0.1");

  // Only a query given null has to create an object, so only such a call meets this failure. The
  // outputs still hold the values of the successful calls, which shows that failing clears them.
  d3d9_test::FailCreation(d3d9_test::failure_direct3d);
  EXPECT_FALSE(d3d_device_choice::GetAdapterInfo(nullptr, driver, description, version));
  EXPECT_TRUE(driver.IsEmpty() && version.IsEmpty());
  d3d9_test::FailCreation(d3d9_test::failure_direct3d);
  EXPECT_FALSE(d3d_device_choice::GetDisplayModes(nullptr, modes));
  EXPECT_TRUE(modes.empty());
}

TEST(D3dError, CausesCarryTheirMessagesAndPrint) {
  const char* const messages[] = {"Unspecified error", "Could not create device", "Could not reset device",
                                  "Could not change display mode", "Could not change window size"};
  // A cause is the index of its message, so the order of the table matters. The checks run on the
  // copy to show that both cause and message survive copying.
  for (int cause = 0; cause < 5; ++cause) {
    const d3d_error_c error(cause);
    const d3d_error_c copy(error);
    EXPECT_EQ(copy.GetCause(), cause);
    EXPECT_STREQ(copy.what(), messages[cause]);
  }
  std::ostringstream text;
  text << d3d_error_c(d3d_error_c::k_change_display_mode);
  EXPECT_EQ(text.str(), "d3d_error_c: cause=3 message=\"Could not change display mode\"\n");
  // A cause outside the table borrows the message of cause 0 but keeps its own number.
  EXPECT_STREQ(d3d_error_c(9).what(), "Unspecified error");
  EXPECT_EQ(d3d_error_c(9).GetCause(), 9);
}

}  // namespace

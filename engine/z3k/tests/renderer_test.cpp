/*
 * Checks viewport clipping, picture settings and gamma ramps through a recording_renderer_c, which
 * counts the calls it receives by name. Setters are fed values outside their range and the getters
 * show what was kept. The ramp is compared first with a plain formula, then with the output of a
 * Python model run as a separate process.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "z3k/testing/recording_renderer.h"
#include "support.h"

namespace {

TEST(Renderer, ViewportIsClippedToTheTarget) {
  // The ex to eh columns are the part of the request inside the target: x -10 with width 100 ends
  // at 90, so it becomes 0 and 90. The last row ends at INT32_MIN + INT32_MAX = -1, left of the
  // target, so no width remains.
  struct {
    int target_w, target_h;
    int x, y, w, h;
    int ex, ey, ew, eh;
  } cases[] = {
      {640, 480, -10, 20, 100, 500, 0, 20, 90, 460},
      {640, 480, 700, 0, 50, 50, 640, 0, 0, 50},
      {640, 480, 10, 10, -5, 30, 10, 10, 0, 30},
      {640, 480, 0, -600, 640, 100, 0, 0, 640, 0},
      {640, 480, INT32_MIN, 0, INT32_MAX, 10, 0, 0, 0, 10},
  };
  for (const auto& c : cases) {
    recording_renderer_c r;
    r.SetResolution(c.target_w, c.target_h, 0, 0);
    r.SetViewport(c.x, c.y, c.w, c.h, 2.0f);
    EXPECT_EQ(r.GetViewportX(), c.ex) << c.x;
    EXPECT_EQ(r.GetViewportY(), c.ey) << c.x;
    EXPECT_EQ(r.GetViewportWidth(), c.ew) << c.x;
    EXPECT_EQ(r.GetViewportHeight(), c.eh) << c.x;
    EXPECT_EQ(r.GetViewportAspect(), 2.0f);
  }
}

TEST(Renderer, ViewportFractionAndResolution) {
  recording_renderer_c r;
  EXPECT_EQ(r.GetDisplayAspect(), 1.0f);
  // A display width of 0 gives no usable ratio, so the aspect stays 1.
  r.SetResolution(800, 600, 0, 600);
  EXPECT_EQ(r.GetDisplayAspect(), 1.0f);
  r.SetViewportFraction(0.5f, 0.5f, 0.5f, 0.5f, 1.0f);
  EXPECT_EQ(r.GetViewportX(), 400);
  EXPECT_EQ(r.GetViewportY(), 300);
  EXPECT_EQ(r.GetViewportWidth(), 400);
  EXPECT_EQ(r.GetViewportHeight(), 300);

  r.SetResolution(1024, 768, 1280, 1024);
  EXPECT_EQ(r.GetTargetWidth(), 1024);
  EXPECT_EQ(r.GetTargetHeight(), 768);
  // (1024 / 768) / (1280 / 1024) = 1.3333 / 1.25.
  EXPECT_FLOAT_EQ(r.GetDisplayAspect(), 1.0666667f);
  r.SetResolution(-5, 0, 640, 480);
  EXPECT_EQ(r.GetTargetWidth(), 0);
  EXPECT_EQ(r.GetTargetHeight(), 0);
  EXPECT_EQ(r.GetDisplayAspect(), 1.0f);
}

TEST(Renderer, PictureSettingsClampAndApplyOnlyOnChange) {
  recording_renderer_c r;
  EXPECT_EQ(r.GetBrightness(), 0.0f);
  EXPECT_EQ(r.GetContrast(), 0.0f);
  EXPECT_EQ(r.GetGammaLevel(), 1.0f);
  EXPECT_EQ(r.GetColorLevels(), 1.0f);
  EXPECT_FALSE(r.IsInverted());

  r.SetBrightness(2.0f, true);
  EXPECT_EQ(r.GetBrightness(), 1.0f);
  EXPECT_EQ(r.Count("SetGamma"), 1u);
  // 2 is clamped to the 1 already stored, so nothing changes and SetGamma is not called again.
  r.SetBrightness(2.0f, true);
  EXPECT_EQ(r.Count("SetGamma"), 1u);
  r.SetBrightness(-3.0f, false);
  EXPECT_EQ(r.GetBrightness(), -1.0f);
  EXPECT_EQ(r.Count("SetGamma"), 1u);

  // These bits lie two float steps below 1, which is 1 - FLT_EPSILON, the largest contrast kept.
  uint32_t bits = 0x3F7FFFFE;
  float limit;
  std::memcpy(&limit, &bits, 4);
  r.SetContrast(1.0f, true);
  EXPECT_EQ(r.GetContrast(), limit);
  r.SetContrast(-5.0f, true);
  EXPECT_EQ(r.GetContrast(), -limit);
  r.SetGammaLevel(0.0f, false);
  EXPECT_EQ(r.GetGammaLevel(), FLT_EPSILON);
  r.SetGammaLevel(50.0f, true);
  EXPECT_EQ(r.GetGammaLevel(), 50.0f);
  r.SetColorLevels(-1.0f, true);
  EXPECT_EQ(r.GetColorLevels(), 0.0f);
  r.SetColorLevels(7.0f, true);
  EXPECT_EQ(r.GetColorLevels(), 1.0f);
  r.SetInverted(true, true);
  r.SetInverted(true, true);
  EXPECT_TRUE(r.IsInverted());
  // One call from brightness, two from contrast, one from gamma level, two from colour levels and
  // one from the first inversion.
  EXPECT_EQ(r.Count("SetGamma"), 7u);
}

TEST(Renderer, DefaultRampIsTheIdentity) {
  recording_renderer_c r;
  uint16_t ramp[256];
  r.GetGammaRamp(ramp);
  // The expected entry is i * 257, so 1 gives 257 and 255 gives 65535.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(ramp[i], static_cast<uint16_t>(i * 65535 / 255)) << i;
}

TEST(Renderer, GammaRampMatchesTheModelWithinOneStep) {
  std::string out;
  ASSERT_EQ(test_support::RunPython(std::string(Z3K_TEST_DIR) + "/gamma_model.py", {}, &out), 0);
  std::istringstream lines(out);
  std::string line;
  int points = 0;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    double b, c, g, l;
    int inverted;
    ASSERT_TRUE(in >> b >> c >> g >> l >> inverted) << line;
    recording_renderer_c r;
    r.SetBrightness(static_cast<float>(b), false);
    r.SetContrast(static_cast<float>(c), false);
    r.SetGammaLevel(static_cast<float>(g), false);
    r.SetColorLevels(static_cast<float>(l), false);
    r.SetInverted(inverted != 0, false);
    uint16_t ramp[256];
    r.GetGammaRamp(ramp);
    for (int i = 0; i < 256; ++i) {
      int expected = -1;
      ASSERT_TRUE(in >> expected);
      ASSERT_LE(std::abs(expected - static_cast<int>(ramp[i])), 1)
          << "b=" << b << " c=" << c << " g=" << g << " l=" << l << " inv=" << inverted << " i=" << i;
    }
    ++points;
  }
  // Without this count an empty model output would pass, since the loop would never run.
  EXPECT_EQ(points, 800);
}

}  // namespace

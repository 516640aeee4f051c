// Font handles: shared resources by description, measuring and placing text in viewport fractions.
#include <gtest/gtest.h>

#include "core/vector.h"
#include "z3k/testing/recording_renderer.h"
#include "z3k/font.h"

TEST(FontTest, WithoutRendererNothingHappens) {
  font_c font(font_def_c("Arial", 7.0f), nullptr);
  // Both start at 1, so the zeros below prove that GetTextExtent writes its outputs even without a
  // renderer.
  float width = 1.0f, height = 1.0f;
  font.GetTextExtent(width, height, u"text");
  EXPECT_EQ(width, 0.0f);
  EXPECT_EQ(height, 0.0f);
  EXPECT_EQ(font.GetLineHeight(), 0.0f);
  EXPECT_EQ(font.GetTextWidthA("text"), 0.0f);
  font.DrawText(0.5f, 0.5f, u"text", vector3_c(1, 1, 1), 0.0f, 0);
  font.DrawTextA(0.5f, 0.5f, "text", vector3_c(1, 1, 1), 0.0f, 0);
  EXPECT_EQ(font.GetResource(), nullptr);
}

TEST(FontTest, EqualDescriptionsShareOneResource) {
  recording_renderer_c renderer;
  font_def_c arial("Arial", 7.0f), smooth("Arial", 7.0f);
  // One differing field is enough for a separate resource: three fonts here lead to two loads,
  // with a and b sharing the first.
  smooth.antialias = 1;
  font_c a(arial, &renderer), b(arial, &renderer), c(smooth, &renderer);
  ASSERT_NE(a.GetResource(), nullptr);
  EXPECT_EQ(a.GetResource(), b.GetResource());
  EXPECT_NE(a.GetResource(), c.GetResource());
  EXPECT_EQ(renderer.Count("LoadFont \"Arial\" 7 b:0 i:0 u:0 str:0 out:0 shd:0 aa:0"), 1u);
  EXPECT_EQ(renderer.Count("LoadFont"), 2u);
  {
    font_c copy(a);
    EXPECT_EQ(copy.GetResource(), a.GetResource());
    // Each font handle holds one reference: a, b and the copy make 3. The count falls to 2 when
    // the copy leaves its scope and to 1 when b gives up its renderer.
    EXPECT_EQ(a.GetResource()->GetReferenceCount(), 3);
  }
  EXPECT_EQ(a.GetResource()->GetReferenceCount(), 2);
  b.SetRenderer(nullptr);
  EXPECT_EQ(b.GetResource(), nullptr);
  EXPECT_EQ(a.GetResource()->GetReferenceCount(), 1);

  // A description that is not valid gets no resource: it measures 0 and draws nothing.
  font_c empty(font_def_c("Arial", 0.0f), &renderer);
  EXPECT_EQ(empty.GetResource(), nullptr);
  EXPECT_EQ(empty.GetTextWidth(u"abc"), 0.0f);
  empty.DrawText(0.0f, 0.0f, u"abc", vector3_c(), 0.0f, 0);
  EXPECT_EQ(renderer.Count("DrawText"), 0u);
}

TEST(FontTest, MeasuresAndPlacesInViewportFractions) {
  recording_renderer_c renderer;
  renderer.SetResolution(801, 400, 801, 400);
  // A small viewport with aspect 2 is set on purpose, so that the reset to the whole target is
  // visible after measuring.
  renderer.SetViewport(10, 10, 20, 20, 2.0f);
  font_c font(font_def_c("Arial", 7.0f), &renderer);

  // The recording font is 8 pixels a character and 16 high.
  float width = 0.0f, height = 0.0f;
  // Four characters of 8 pixels are 32 pixels, returned as a fraction of the 801 pixel width.
  font.GetTextExtent(width, height, u"abcd");
  EXPECT_FLOAT_EQ(width, 32.0f / 801.0f);
  EXPECT_FLOAT_EQ(height, 16.0f / 400.0f);
  // Measuring leaves the viewport on the whole target.
  EXPECT_EQ(renderer.GetViewportX(), 0);
  EXPECT_EQ(renderer.GetViewportWidth(), 801);
  EXPECT_EQ(renderer.GetViewportAspect(), 1.0f);
  EXPECT_FLOAT_EQ(font.GetTextHeightA("x"), 16.0f / 400.0f);
  EXPECT_FLOAT_EQ(font.GetLineHeight(), 16.0f / 400.0f);
  font.GetTextExtent(width, height, u"");
  EXPECT_EQ(width, 0.0f);

  struct case_t {
    float x, y, transparency;
    int align;
    const char* call;  // null: nothing drawn
  };
  // Fractions become whole pixels by rounding: 0.5 * 801 = 400.5 gives 401, and 0.25 * 400 gives
  // 100. Align bit 1 moves the text left by its width, 401 - 32 = 369, and bit 2 moves it up by
  // its height, 100 - 16 = 84; 3 does both. Full transparency skips the draw, while 0.999 still
  // draws.
  const case_t cases[] = {
      {0.5f, 0.25f, 0.0f, 0, "401 100 32 16"}, {0.5f, 0.25f, 0.5f, 3, "369 84 32 16"},
      {0.5f, 0.25f, 0.0f, 1, "369 100 32 16"}, {0.5f, 0.25f, 0.0f, 2, "401 84 32 16"},
      {0.5f, 0.25f, 1.0f, 0, nullptr},         {0.0f, 1.0f, 0.999f, 0, "0 400 32 16"},
  };
  for (const case_t& c : cases) {
    renderer.calls.clear();
    font.DrawTextA(c.x, c.y, "abcd", vector3_c(1, 0.5f, 0), c.transparency, c.align);
    if (!c.call) {
      EXPECT_EQ(renderer.Count("DrawText"), 0u);
      continue;
    }
    // One entry only: measuring the text for its alignment must not add calls to the log.
    ASSERT_EQ(renderer.calls.size(), 1u);
    EXPECT_EQ(renderer.calls[0],
              recording::Text("DrawText %p %s abcd (1,0.5,0) %g", static_cast<void*>(&font), c.call, c.transparency));
  }

  // A target without pixels draws nothing.
  renderer.SetResolution(0, 0, 0, 0);
  renderer.calls.clear();
  font.DrawText(0.5f, 0.5f, u"abcd", vector3_c(), 0.0f, 0);
  EXPECT_EQ(renderer.Count("DrawText"), 0u);
}

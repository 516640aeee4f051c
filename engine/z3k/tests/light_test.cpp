/*
 * Exercises a light through its public calls: defaults, flag edits, fall-off and cones, channels,
 * copying, removal from an aggregate, and saving and loading. One flag word holds the type in its
 * low three bits, the fall-off bits and independent switches, so most setters are checked by
 * reading that word back. The setters keep values consistent by dropping or clamping, while
 * loading a record takes the stored values unchanged. Each test builds its own lights and shares
 * no state with the others.
 */
#include "saved_bytes.h"
#include "z3k/light.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/aggregate.h"
#include "z3k/channel_controller.h"
#include "z3k/envelope.h"
#include "z3k/record.h"
#include "z3k/scene_file.h"
#include "support.h"

namespace {

using test_support::k_pi;

}  // namespace

TEST(Light, Defaults) {
  light_c l("l");
  // 25 is 0x19: the distant type bit 1 plus the switches 8 and 0x10.
  EXPECT_EQ(l.GetFlags(), 25u);
  EXPECT_EQ(l.GetIntensity(), 1.0f);
  EXPECT_EQ(l.GetShadowIntensity(), 1.0f);
  const vector3_c c = l.GetColor();
  EXPECT_EQ(c.x, 0.0f);
  EXPECT_EQ(c.y, 0.0f);
  EXPECT_EQ(c.z, 0.0f);
  EXPECT_EQ(l.GetFalloffDistance(), 0.0f);
  EXPECT_EQ(l.GetOuterConeAngle(), 0.0f);
  EXPECT_FALSE(l.HasFalloff());
  // Without fall-off the range is the root of FLT_MAX, so its square still fits in a float.
  EXPECT_EQ(l.GetRange(), std::sqrt(FLT_MAX));
  EXPECT_EQ(l.GetEntityFlags(0xFFFFFFFF), 0x600Cu);
  EXPECT_STREQ(l.GetClassName(), "light_c");
  l.SetColor(vector3_c(1, 0.5f, 0.25f));
  l.SetIntensity(2);
  // GetColor gives the base colour times the intensity: 0.5 * 2 = 1.
  EXPECT_EQ(l.GetColor().y, 1.0f);
}

// When several type bits are set the lowest wins: 0x1A with 4 added is 0x1E, which holds point and
// spot, and ends as point, 0x1A. Removing the last type bit falls back to distant, so a light is
// never without a type.
TEST(Light, FlagOperationsKeepOneTypeAndOneFalloff) {
  const struct {
    const char* what;
    uint32_t start;
    int op;  // 0 AddFlags, 1 ClearFlags, 2 SetType, 3 ClearAllFlags
    uint32_t argument, result;
  } cases[] = {
      {"adding point to a distant light leaves it distant", 25, 0, 2, 25},
      {"adding spot to a point light leaves it a point light", 0x1A, 0, 4, 0x1A},
      {"adding distant wins over point", 0x1A, 0, 1, 0x19},
      {"linear fall-off wins over squared", 0x42, 0, 0x20, 0x22},
      {"clearing the only type gives distant", 25, 1, 1, 25},
      {"clearing point gives distant", 0x1A, 1, 2, 0x19},
      {"clearing diffuse", 25, 1, 8, 0x11},
      {"all clear leaves distant", 0xB9, 3, 0, 1},
      {"type 6 is a point light", 0x99, 2, 6, 0x9A},
      {"type 0 is distant", 0x9C, 2, 0, 0x99},
      {"type 12 keeps the spot bit alone", 0x19, 2, 12, 0x1C},
      {"type 7 is distant", 0x1C, 2, 7, 0x19},
  };
  for (const auto& t : cases) {
    light_c l("l");
    // This leaves 1, the distant bit, not 0. Adding a point start such as 0x1A therefore ends as
    // 0x19, and the branch below has to set the type directly.
    l.ClearAllFlags();
    l.AddFlags(t.start);
    if (l.GetFlags() != t.start) {
      // Some starts are not reachable through AddFlags; load them as the reader would.
      l.SetType(t.start & 7);
      // The type bits are masked out because SetType has just placed them; passing several here
      // could change the type again.
      l.SetFlag(t.start & ~7u, true);
    }
    // Checks the setup itself, so that a wrong start is not mistaken for a wrong operation.
    ASSERT_EQ(l.GetFlags(), t.start) << t.what;
    if (t.op == 0) l.AddFlags(t.argument);
    if (t.op == 1) l.ClearFlags(t.argument);
    if (t.op == 2) l.SetType(t.argument);
    if (t.op == 3) l.ClearAllFlags();
    EXPECT_EQ(l.GetFlags(), t.result) << t.what;
  }
  light_c l("l");
  l.SetFlag(k_light_shadows, true);
  EXPECT_EQ(l.GetFlags(k_light_shadows), k_light_shadows);
  l.SetFlag(k_light_shadows, false);
  EXPECT_EQ(l.GetFlags(), 25u);
}

TEST(Light, FalloffRangeAndCones) {
  light_c l("l");
  l.SetFalloffDistance(4);
  // The first argument turns fall-off on, the second picks squared over linear. A distant light
  // takes neither bit.
  l.SetFalloff(true, true);
  EXPECT_EQ(l.GetFlags(k_light_linear_falloff | k_light_squared_falloff), 0u);  // distant
  l.SetType(k_light_point);
  l.SetFalloff(true, true);
  EXPECT_EQ(l.GetFlags(k_light_linear_falloff | k_light_squared_falloff), k_light_squared_falloff);
  EXPECT_TRUE(l.HasFalloff() && l.HasSquaredFalloff() && !l.HasLinearFalloff());
  // With a distance of 4 the squared range is 5 times as long and the linear one, below, 25 times.
  EXPECT_EQ(l.GetRange(), 20.0f);
  l.SetFalloff(true, false);
  EXPECT_TRUE(l.HasLinearFalloff());
  EXPECT_EQ(l.GetRange(), 100.0f);
  l.SetFalloff(false, true);
  EXPECT_FALSE(l.HasFalloff());
  // A distant light with a stored fall-off bit still has none.
  l.SetFalloff(true, false);
  // The type changes after the fall-off is set, since a light that is already distant would not
  // store the bit.
  l.SetType(k_light_distant);
  EXPECT_FALSE(l.HasFalloff());
  EXPECT_EQ(l.GetRange(), std::sqrt(FLT_MAX));
  l.SetFalloffDistance(-3);
  EXPECT_EQ(l.GetFalloffDistance(), 0.0f);

  const struct {
    float inner, outer, want_inner, want_outer;
  } cones[] = {{2, 1, 1, 1}, {-1, 4, 0, k_pi}, {0.2f, 0.5f, 0.2f, 0.5f}, {0.5f, -1, 0, 0}, {4, 4, k_pi, k_pi}};
  // The outer angle is clamped to 0..pi first, then the inner one to 0..outer. So (2, 1) gives (1,
  // 1), and (0.5, -1) gives (0, 0) because the outer angle drops to 0 and pulls the inner one
  // down.
  for (const auto& c : cones) {
    l.SetConeAngles(c.inner, c.outer);
    EXPECT_EQ(l.GetInnerConeAngle(), c.want_inner) << c.inner << " " << c.outer;
    EXPECT_EQ(l.GetOuterConeAngle(), c.want_outer) << c.inner << " " << c.outer;
  }
}

TEST(Light, ChannelsCopiesAndTheViewMatrix) {
  light_c l("l");
  for (uint32_t id = 28; id <= 31; ++id) {
    envelope_c* e = new envelope_c("e");
    ASSERT_EQ(l.AddChannelById(e, id), e) << id;
  }
  // The light range is not open to other classes.
  entity_c plain("plain");
  envelope_c stray("stray");
  EXPECT_EQ(plain.AddChannelById(&stray, 28), nullptr);

  l.SetColor(vector3_c(0.1f, 0.2f, 0.3f));
  l.SetType(k_light_spot);
  l.SetConeAngles(0.1f, 0.2f);
  l.SetShadowColor(vector3_c(0.5f, 0.5f, 0.5f));
  l.SetPosition(vector3_c(0, 0, 5));
  l.UpdateTransform();
  // Copied after UpdateTransform, so the matrix checked below already holds the position z = 5.
  light_c copy(l);
  EXPECT_EQ(copy.GetFlags(), l.GetFlags());
  EXPECT_EQ(copy.GetBaseColor().z, 0.3f);
  EXPECT_EQ(copy.GetOuterConeAngle(), 0.2f);
  EXPECT_EQ(copy.GetShadowColor().x, 0.5f);
  EXPECT_EQ(copy.GetChannels().size(), 4u);
  EXPECT_EQ(copy.GetMatrix().m[3][2], 5.0f);

  entity_c camera("camera");
  camera.SetPosition(vector3_c(0, 0, 2));
  camera.UpdateTransform();
  l.UpdateViewMatrix(&camera);
  // The view matrix places the light relative to the camera: 5 - 2 = 3.
  EXPECT_EQ(l.GetViewMatrix().m[3][2], 3.0f);
}

TEST(Light, DestroyingALightLeavesItsAggregate) {
  aggregate_c a("a", nullptr);
  light_c* l = a.AddLight(new light_c("l"));
  light_c* other = a.AddLight(new light_c("other"));
  other->SetTarget(l);
  // Deleting the light must both take it out of the aggregate's list and clear the other light's
  // target, which would otherwise point at freed memory.
  delete l;
  EXPECT_EQ(a.GetLightCount(), 1u);
  EXPECT_EQ(other->GetTarget(), nullptr);
}

TEST(Light, RecordRoundTripsAndTakesStoredValuesAsTheyAre) {
  light_c l("lamp");
  l.SetColor(vector3_c(1, 0.5f, 0.25f));
  l.SetIntensity(3);
  l.SetType(k_light_point);
  l.SetFalloff(true, true);
  l.SetFalloffDistance(7);
  l.SetConeAngles(0.25f, 1.5f);
  l.SetShadowColor(vector3_c(0.1f, 0.2f, 0.3f));
  l.SetShadowIntensity(0.5f);
  l.SetPosition(vector3_c(1, 2, 3));
  l.AddChannelById(new envelope_c("red"), 28);
  ofs_file_c first;
  l.Save(first);
  std::vector<uint8_t> bytes = Bytes(first);
  uint32_t head[2];
  // A record opens with two 32-bit values, the tag and the version.
  std::memcpy(head, bytes.data(), 8);
  EXPECT_EQ(head[0], RecordTag("LGHT"));
  EXPECT_EQ(head[1], 7u);

  ifs_file_c in(bytes.data(), uint32_t(bytes.size()));
  light_c* loaded = light_c::Load(in);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetName(), string_c("lamp"));
  EXPECT_EQ(loaded->GetFlags(), l.GetFlags());
  EXPECT_EQ(loaded->GetFalloffDistance(), 7.0f);
  EXPECT_EQ(loaded->GetInnerConeAngle(), 0.25f);
  EXPECT_EQ(loaded->GetShadowIntensity(), 0.5f);
  EXPECT_EQ(loaded->GetChannels().size(), 1u);
  ofs_file_c second;
  loaded->Save(second);
  // Comparing the bytes of a second save also covers fields that have no check of their own above,
  // such as the colour and the position.
  EXPECT_EQ(Bytes(second), bytes);
  delete loaded;

  // Flags and angles that the setters would mend are kept as stored: the flags are the last value of the body, the
  // inner cone angle the seventh from the end.
  const size_t flags_at = bytes.size() - 4, inner_at = bytes.size() - 7 * 4;
  // 0x67 sets all three type bits and both fall-off bits, a mix the setters would reduce to one of
  // each. The inner angle of 2.5 likewise exceeds the stored outer angle of 1.5.
  const uint32_t odd_flags = 0x67;
  const float inner = 2.5f;
  std::memcpy(&bytes[flags_at], &odd_flags, 4);
  std::memcpy(&bytes[inner_at], &inner, 4);
  ifs_file_c odd(bytes.data(), uint32_t(bytes.size()));
  loaded = light_c::Load(odd);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetFlags(), odd_flags);
  EXPECT_EQ(loaded->GetInnerConeAngle(), 2.5f);
  delete loaded;

  // A short body (the entity body alone) keeps the defaults; another version is skipped.
  light_c plain("short");
  ofs_file_c body, file;
  SaveEntityBody(body, plain);
  // Both records carry the same body, so only the version number decides that the first loads and
  // the second is refused.
  WriteRecord(file, light_c::k_tag, 7, body);
  WriteRecord(file, light_c::k_tag, 6, body);
  ifs_file_c short_in(file.GetData(), file.GetSize());
  loaded = light_c::Load(short_in);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetName(), string_c("short"));
  EXPECT_EQ(loaded->GetFlags(), 25u);
  EXPECT_EQ(loaded->GetIntensity(), 1.0f);
  delete loaded;
  // Capturing starts before the load because the version message is printed during it.
  testing::internal::CaptureStdout();
  EXPECT_EQ(light_c::Load(short_in), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Invalid version"), std::string::npos);
  // The refused record is passed over whole, leaving the reader at the end, where a further load
  // finds no record and gives null.
  EXPECT_EQ(short_in.GetPosition(), short_in.GetSize());
  EXPECT_EQ(light_c::Load(short_in), nullptr);
}

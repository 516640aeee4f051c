/*
 * Checks how texture_mapping_t turns triangle corners into texture coordinates, in two ways. A
 * hand-written table covers the special cases, and a large set of random triangles is compared
 * with results computed by a separate Python script. Both routes fill in a mapping, hand ProjectUv
 * arrays of pointers to corners and to (u, v) pairs, and compare what it wrote within a small
 * tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support.h"
#include "z3k/texture_mapping.h"

namespace {

// The point about Y whose cylindrical u (default size and wrap) is _u.
vector3_c AtU(float _u) {
  // Inverts the heading: u falls from 1 as the angle from +Z towards +X grows. For _u = 0.75, h is
  // a quarter turn and the point is (1, 0, 0), the corner the cylinder row expects at 0.75.
  const float h = (1.0f - _u) * 6.2831855f;
  return vector3_c(std::sin(h), 0.0f, std::cos(h));
}

texture_mapping_t Mapping(uint32_t _projection, uint32_t _axis, float _wrap_width = 1.0f,
                          vector3_c _rotation = vector3_c(0, 0, 0)) {
  texture_mapping_t mapping;
  mapping.projection = _projection;
  mapping.axis = _axis;
  mapping.wrap_width = _wrap_width;
  mapping.rotation = _rotation;
  return mapping;
}

// The table in EdgeCases leaves size, centre and wrap_height alone, so its expected numbers rest
// on these defaults.
TEST(TextureMappingTest, Defaults) {
  const texture_mapping_t mapping;
  EXPECT_EQ(mapping.projection, 0u);
  EXPECT_EQ(mapping.axis, 2u);
  EXPECT_EQ(mapping.size.x + mapping.size.y + mapping.size.z, 3.0f);
  EXPECT_EQ(mapping.centre.x + mapping.centre.y + mapping.centre.z, 0.0f);
  EXPECT_EQ(mapping.wrap_width, 1.0f);
  EXPECT_EQ(mapping.wrap_height, 1.0f);
}

// The planar rows about Z follow u = 0.5 + x and v = 0.5 - y, so (0.25, -0.5, 3) gives (0.75,
// 1.0). In the seam rows a triangle crossing u = 1 has its low corners raised by a whole turn,
// 0.05 to 1.05, so that u doesn't run backwards across nearly the whole texture.
TEST(TextureMappingTest, EdgeCases) {
  struct {
    const char* what;
    texture_mapping_t mapping;
    uint32_t count;
    std::vector<vector3_c> corners;
    std::vector<float> uv;  // expected (u, v) per corner; 7 marks one left as it was
  } const cases[] = {
      {"no projection", Mapping(0, 2), 3, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {7, 7, 7, 7, 7, 7}},
      {"two corners", Mapping(1, 2), 2, {{1, 2, 3}, {4, 5, 6}}, {7, 7, 7, 7}},
      {"planar default axis",
       Mapping(1, 2),
       3,
       {{0.25f, -0.5f, 3}, {0, 0, 0}, {0.5f, 0.5f, 0}},
       {0.75f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f}},
      {"planar odd axis is Z",
       Mapping(1, 9),
       3,
       {{0.25f, -0.5f, 3}, {0, 0, 0}, {0, 0, 0}},
       {0.75f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f}},
      {"cylinder about Y", Mapping(2, 1), 3, {{0, 0.2f, 1}, {1, 0, 0}, {0, 0, 1}}, {1.0f, 0.3f, 0.75f, 0.5f, 1, 0.5f}},
      {"cylinder wrapped twice",
       Mapping(2, 1, 2.0f),
       3,
       {{0, 0.2f, 1}, {1, 0, 0}, {0, 0, 1}},
       {2.0f, 0.3f, 1.5f, 0.5f, 2, 0.5f}},
      {"on the cylinder's axis",
       Mapping(2, 1, 2.0f),
       3,
       {{0, 0.3f, 0}, {0, 0.1f, 0}, {0, 0, 0}},
       {2.0f, 0.2f, 2.0f, 0.4f, 2.0f, 0.5f}},
      {"sphere poles and centre",
       Mapping(3, 1),
       3,
       {{0, 1, 0}, {0, -1, 0}, {0, 0, 0}},
       {1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.5f}},
      {"seam forwards", Mapping(2, 1), 3, {AtU(0.95f), AtU(0.05f), AtU(0.10f)}, {0.95f, 0.5f, 1.05f, 0.5f, 1.1f, 0.5f}},
      {"seam on the closing edge",
       Mapping(2, 1),
       3,
       {AtU(0.1f), AtU(0.5f), AtU(0.95f)},
       {1.1f, 0.5f, 0.5f, 0.5f, 0.95f, 0.5f}},
      {"cubic takes the normal's axis",
       Mapping(4, 0),
       3,
       {{0, 2, 0}, {1, 2, 0}, {0, 2, 1}},
       {0.5f, 0.5f, 1.5f, 0.5f, 0.5f, -0.5f}},
      {"heading turns the corner",
       Mapping(1, 0, 1.0f, vector3_c(1.5707964f, 0, 0)),
       3,
       {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}},
       {1.5f, 0.5f, 0.5f, 0.5f, 0.5f, -0.5f}},
      {"unknown projection", Mapping(7, 2), 3, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The filler shows which values were written: the first two rows must keep it, while an
    // unknown projection must overwrite it with zeros.
    std::vector<float> uv(c.count * 2, 7.0f);
    std::vector<float*> uvs;
    std::vector<const vector3_c*> points;
    for (uint32_t i = 0; i < c.count; ++i) {
      // These pointers stay valid because uv has its full size already and doesn't grow.
      uvs.push_back(&uv[i * 2]);
      points.push_back(&c.corners[i]);
    }
    c.mapping.ProjectUv(uvs.data(), points.data(), c.count);
    for (size_t i = 0; i < uv.size(); ++i) EXPECT_NEAR(uv[i], c.uv[i], 1e-5f) << i;
  }
}

TEST(TextureMappingTest, AgreesWithTheModelOnRandomTriangles) {
  const int count = 10000;
  // Floats per record: projection, axis, centre (2-4), rotation (5-7), size (8-10), the two wraps
  // (11, 12), three corners (13-21) and the expected u, v pairs (22-27).
  const int stride = 28;
  const std::string path = test_support::ScratchDir() + "/mapping.bin";
  ASSERT_EQ(test_support::RunPython(std::string(Z3K_TEST_DIR) + "/texture_mapping_model.py",
                                    {path, std::to_string(count), "12"}),
            0);
  const std::vector<uint8_t> bytes = test_support::ReadBytes(path);
  const size_t cases = size_t(count) * 12;
  // Must hold before the copy and the loop, which index the records without further checks.
  ASSERT_EQ(bytes.size(), cases * stride * 4);
  std::vector<float> all(bytes.size() / 4);
  std::memcpy(all.data(), bytes.data(), bytes.size());

  int failures = 0;
  // Stops early so that a broken projection doesn't flood the log. The count is tested between
  // records, so up to 15 failures can be reported: 9 before the last record and 6 in it.
  for (size_t i = 0; i < cases && failures < 10; ++i) {
    const float* c = &all[i * stride];
    texture_mapping_t mapping;
    mapping.projection = uint32_t(c[0]);
    mapping.axis = uint32_t(c[1]);
    mapping.centre = vector3_c(c[2], c[3], c[4]);
    mapping.rotation = vector3_c(c[5], c[6], c[7]);
    mapping.size = vector3_c(c[8], c[9], c[10]);
    mapping.wrap_width = c[11];
    mapping.wrap_height = c[12];
    const vector3_c corners[3] = {{c[13], c[14], c[15]}, {c[16], c[17], c[18]}, {c[19], c[20], c[21]}};
    const vector3_c* points[3] = {&corners[0], &corners[1], &corners[2]};
    float uv[3][2];
    float* uvs[3] = {uv[0], uv[1], uv[2]};
    mapping.ProjectUv(uvs, points, 3);
    for (int k = 0; k < 6; ++k) {
      const float want = c[22 + k];
      const float got = uv[k / 2][k % 2];
      // The tolerance is absolute up to a magnitude of 1 and relative above it: a wanted value of
      // 5 may be off by 1e-4.
      if (std::fabs(got - want) > 2e-5f * std::max(1.0f, std::fabs(want))) {
        ++failures;
        ADD_FAILURE() << "case " << i << " projection " << c[0] << " axis " << c[1] << " value " << k << ": " << got
                      << " against " << want;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace

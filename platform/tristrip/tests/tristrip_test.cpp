#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "tristrip/tristrip.h"

namespace {

// The strip's triangles with odd ones turned back and joining (degenerate) ones left out, each rotated so its
// smallest corner comes first.
std::multiset<std::array<uint16_t, 3>> StripTriangles(const std::vector<uint16_t>& _strip) {
  std::multiset<std::array<uint16_t, 3>> triangles;
  for (size_t i = 0; i + 2 < _strip.size(); ++i) {
    std::array<uint16_t, 3> t = {_strip[i], _strip[i + 1], _strip[i + 2]};
    if (i % 2) std::swap(t[0], t[1]);
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    triangles.insert(t);
  }
  return triangles;
}

TEST(Tristrip, OneStitchedStripOfTheWholeTriangles) {
  tristrip::SetCacheSize(24);
  // Two separate quads and a trailing partial triangle, which is left out.
  const uint16_t list[] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9};
  std::vector<tristrip::primitive_group_t> groups;
  ASSERT_TRUE(tristrip::GenerateStrips(list, 14, groups));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].type, tristrip::k_strip);
  const std::multiset<std::array<uint16_t, 3>> expected = {{0, 1, 2}, {1, 3, 2}, {4, 5, 6}, {5, 7, 6}};
  EXPECT_EQ(StripTriangles(groups[0].indices), expected);

  EXPECT_FALSE(tristrip::GenerateStrips(list, 2, groups));
  EXPECT_TRUE(groups.empty());
}

}  // namespace

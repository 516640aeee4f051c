// The test programs' one check of three-component vectors: anything with x, y and z (vector3_c, the physics kit's
// neV3). Used as EXPECT_TRUE(VectorNear(got, want, 1e-5f)) << "what", so a failure names the line that checks and
// shows both vectors whole. The wanted vector may be written in braces, as the got one's type.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace test_support {

template <typename T>
struct same_type_t {
  using type = T;
};

template <typename V>
std::string VectorText(const V& _v) {
  std::ostringstream out;
  out.precision(std::numeric_limits<float>::max_digits10);
  out << '(' << _v.x << ", " << _v.y << ", " << _v.z << ')';
  return out.str();
}

// Each component within _tolerance of the wanted one (0: equal).
template <typename V>
::testing::AssertionResult VectorNear(const V& _got, const typename same_type_t<V>::type& _want, double _tolerance) {
  const auto near = [&](double _a, double _b) { return std::fabs(_a - _b) <= _tolerance; };
  if (near(_got.x, _want.x) && near(_got.y, _want.y) && near(_got.z, _want.z)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << VectorText(_got) << " is not within " << _tolerance << " of "
                                       << VectorText(_want);
}

// Each component equal to the wanted one as EXPECT_FLOAT_EQ has it: within 4 units in the last place.
template <typename V>
::testing::AssertionResult VectorEq(const V& _got, const typename same_type_t<V>::type& _want) {
  using float_t = ::testing::internal::FloatingPoint<float>;
  const auto equal = [](float _a, float _b) { return float_t(_a).AlmostEquals(float_t(_b)); };
  if (equal(_got.x, _want.x) && equal(_got.y, _want.y) && equal(_got.z, _want.z)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << VectorText(_got) << " is not " << VectorText(_want);
}

}  // namespace test_support

/*
 * Checks the matrix classes, their products with vectors, their inverses and their stream forms.
 * The first tests take rows of doubles from a Python model: Load narrows the operands to float,
 * the operation runs, and RelativeError compares the result with the expected columns of the same
 * row. ForceMathPath selects SSE or scalar code for the calls that follow it, so a test sets the
 * path before computing, and the fixture puts it back to automatic afterwards. The later tests
 * need no table and check the two paths against each other, construction edge cases, aliasing,
 * alignment and layouts.
 */
#include "core/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/cpu_dispatch.h"
#include "core/euler.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "core/quaternion.h"
#include "maths_model.h"
#include "support.h"

namespace {

using test_support::k_pi;

// Fills a matrix from consecutive doubles by treating it as a flat run of floats, row after row.
// The count comes from the matrix size, so the caller must have 9, 12 or 16 values available from
// _v on.
template <typename matrix_t>
matrix_t Load(const double* _v) {
  matrix_t m;
  float* e = reinterpret_cast<float*>(&m);
  for (size_t i = 0; i < sizeof(m) / sizeof(float); ++i) e[i] = static_cast<float>(_v[i]);
  return m;
}

// max |got - want| relative to the larger of 1 and the largest expected magnitude.
double RelativeError(const float* _got, const double* _want, int _n) {
  double err = 0, scale = 1;
  for (int i = 0; i < _n; ++i) {
    err = std::max(err, std::fabs(_got[i] - _want[i]));
    scale = std::max(scale, std::fabs(_want[i]));
  }
  // With a largest expected magnitude of 200, an error of 0.001 gives 5e-6 and passes a limit of
  // 1e-5. Because the scale never drops below 1, expected values smaller than that are judged by
  // absolute error.
  return err / scale;
}

// Compares a whole matrix or vector with the three-argument form. The element count is the size
// divided by that of a float, so the type must hold nothing but floats.
template <typename t>
double RelativeError(const t& _got, const double* _want) {
  return RelativeError(reinterpret_cast<const float*>(&_got), _want, sizeof(t) / sizeof(float));
}

class MatrixTest : public ::testing::Test {
 protected:
  // The model's 10,000 cases of each kind, run once per test program.
  static const maths_model::table_t& Cases() {
    static const maths_model::table_t cases = maths_model::Run("maths_matrix.py", {"10000", "5"});
    return cases;
  }
  // The forced path outlives the test that set it. TearDown also runs after a failed ASSERT has
  // left the test body early, so the next test starts from automatic selection.
  void TearDown() override { ForceMathPath(math_path_e::automatic); }

  // Every product, inverse and transform of the model's 10,000 cases within 1e-5, relative.
  void CheckAgainstModel() {
    constexpr double k_tol = 1e-5;
    // Each row holds its operands first and the expected result last: here a in columns 0 to 8, b
    // in 9 to 17 and a * b from 18. at() throws if the model gave no rows of a kind, so a missing
    // table cannot pass as an empty loop.
    for (const auto& c : Cases().at("p33")) {
      matrix3x3_c a = Load<matrix3x3_c>(&c[0]), b = Load<matrix3x3_c>(&c[9]);
      ASSERT_LT(RelativeError(a * b, &c[18]), k_tol);
      // The in-place form comes last because it overwrites an operand that the earlier check still
      // needs.
      a *= b;
      ASSERT_LT(RelativeError(a, &c[18]), k_tol);
    }
    for (const auto& c : Cases().at("p43")) {
      matrix4x3_c a = Load<matrix4x3_c>(&c[0]), b = Load<matrix4x3_c>(&c[12]), r;
      ASSERT_LT(RelativeError(a * b, &c[24]), k_tol);
      // The inline product may not reach the table, so its entry is called as well.
      g_matrix_dispatch.product_4x3(&r, &a, &b);
      ASSERT_LT(RelativeError(r, &c[24]), k_tol);
      // Here the target is also the first operand, so the product must not read elements of a that
      // it has already replaced.
      a.Multiply(a, b);
      ASSERT_LT(RelativeError(a, &c[24]), k_tol);
    }
    for (const auto& c : Cases().at("p44")) {
      matrix4x4_c a = Load<matrix4x4_c>(&c[0]), b = Load<matrix4x4_c>(&c[16]);
      ASSERT_LT(RelativeError(a * b, &c[32]), k_tol);
      a *= b;
      ASSERT_LT(RelativeError(a, &c[32]), k_tol);
    }
    for (const auto& c : Cases().at("i33")) {
      // Inverse rows hold the source and then its expected inverse, which starts at column 9, 12
      // or 16 according to the matrix size.
      matrix3x3_c a = Load<matrix3x3_c>(&c[0]), r;
      r.SetInverse(a);
      ASSERT_LT(RelativeError(r, &c[9]), k_tol);
      a.Invert();
      ASSERT_LT(RelativeError(a, &c[9]), k_tol);
    }
    for (const auto& c : Cases().at("i43")) {
      matrix4x3_c a = Load<matrix4x3_c>(&c[0]), r;
      r.SetInverse(a);
      ASSERT_LT(RelativeError(r, &c[12]), k_tol);
      a.Invert();
      ASSERT_LT(RelativeError(a, &c[12]), k_tol);
    }
    for (const auto& c : Cases().at("i44")) {
      matrix4x4_c a = Load<matrix4x4_c>(&c[0]), r;
      r.SetInverse(a);
      ASSERT_LT(RelativeError(r, &c[16]), k_tol);
      a.Invert();
      ASSERT_LT(RelativeError(a, &c[16]), k_tol);
    }
    // Vector rows start with the vector, then the matrix, then the expected vector: 3 + 9 puts the
    // result at column 12, 3 + 12 at 15 for the 4x3 case and 4 + 16 at 20 for the 4x4 case.
    for (const auto& c : Cases().at("v33")) {
      vector3_c v(c[0], c[1], c[2]);
      matrix3x3_c m = Load<matrix3x3_c>(&c[3]);
      ASSERT_LT(RelativeError(v * m, &c[12]), k_tol);
      v *= m;
      ASSERT_LT(RelativeError(v, &c[12]), k_tol);
    }
    for (const auto& c : Cases().at("v43")) {
      vector3_c v(c[0], c[1], c[2]), r;
      matrix4x3_c m = Load<matrix4x3_c>(&c[3]);
      r.Multiply(v, m);
      ASSERT_LT(RelativeError(r, &c[15]), k_tol);
      g_matrix_dispatch.vector3_by_4x3(&r, &v, &m);
      ASSERT_LT(RelativeError(r, &c[15]), k_tol);
      // Working on a copy keeps v intact for the in-place Multiply that follows.
      r = v;
      r *= m;
      ASSERT_LT(RelativeError(r, &c[15]), k_tol);
      v.Multiply(v, m);
      ASSERT_LT(RelativeError(v, &c[15]), k_tol);
    }
    for (const auto& c : Cases().at("v44")) {
      vector4_c v(c[0], c[1], c[2], c[3]);
      matrix4x4_c m = Load<matrix4x4_c>(&c[4]);
      ASSERT_LT(RelativeError(v * m, &c[20]), k_tol);
      vector4_c r;
      g_matrix_dispatch.vector4_by_4x4(&r, &v, &m);
      ASSERT_LT(RelativeError(r, &c[20]), k_tol);
      v *= m;
      ASSERT_LT(RelativeError(v, &c[20]), k_tol);
    }
  }
};

TEST_F(MatrixTest, BothPathsAgreeWithModel) {
  // The loops would pass on a shortened table, so the row count is checked first.
  ASSERT_EQ(Cases().at("i44").size(), 10000u);
  // A failed ASSERT inside CheckAgainstModel returns from that function alone, so the scalar pass
  // still runs after an SSE failure.
  ForceMathPath(math_path_e::sse);
  CheckAgainstModel();
  ForceMathPath(math_path_e::scalar);
  CheckAgainstModel();
}

// Two results that are each within 1e-5 of the model could still lie up to 2e-5 apart, so this
// bounds the distance between the paths directly. It also inverts the operands of the product
// table, which the model comparison does not.
TEST_F(MatrixTest, SseAndScalarAgree) {
  for (const auto& c : Cases().at("p44")) {
    matrix4x4_c a = Load<matrix4x4_c>(&c[0]), b = Load<matrix4x4_c>(&c[16]);
    ForceMathPath(math_path_e::sse);
    matrix4x4_c sse_product = a * b, sse_inverse;
    sse_inverse.SetInverse(a);
    ForceMathPath(math_path_e::scalar);
    matrix4x4_c scalar_product = a * b, scalar_inverse;
    scalar_inverse.SetInverse(a);
    // RelativeError expects doubles, so the SSE result is widened, which is exact, and serves as
    // the reference for the scalar one.
    std::vector<double> want(sse_product.GetData(), sse_product.GetData() + 16);
    ASSERT_LT(RelativeError(scalar_product, want.data()), 1e-5);
    want.assign(sse_inverse.GetData(), sse_inverse.GetData() + 16);
    ASSERT_LT(RelativeError(scalar_inverse, want.data()), 1e-5);
  }
}

// An "aa" row is the axis, the angle and then nine matrix elements from column 4. A "q" row has
// the matrix first and the quaternion in columns 9 to 12.
TEST_F(MatrixTest, ConversionsAgreeWithModel) {
  for (const auto& c : Cases().at("aa")) {
    vector3_c axis(c[0], c[1], c[2]);
    float angle = static_cast<float>(c[3]);
    ASSERT_LT(RelativeError(matrix3x3_c(axis, angle), &c[4]), 1e-5);
    matrix4x4_c wide(axis, angle);
    // A 4x4 row has a fourth element that the table lacks, so the rows are compared one at a time
    // over three columns; row 2 is checked against columns 10 to 12.
    for (int i = 0; i < 3; ++i) ASSERT_LT(RelativeError(wide.m[i], &c[4 + 3 * i], 3), 1e-5);
    // The matrix of the axis-and-angle quaternion is the same rotation.
    ASSERT_LT(RelativeError(matrix3x3_c(quaternion_c(axis, angle)), &c[4]), 1e-5);
  }
  for (const auto& c : Cases().at("q")) {
    quaternion_c q(c[9], c[10], c[11], c[12]);
    ASSERT_LT(RelativeError(matrix3x3_c(q), &c[0]), 1e-5);
    matrix4x3_c m(q);
    // The first three rows of a 4x3 matrix are nine consecutive floats, so they can be compared in
    // one call; the translation row is left out.
    ASSERT_LT(RelativeError(&m.m[0][0], &c[0], 9), 1e-5);
  }
}

// A quarter turn about Y makes the first and third diagonal elements almost 0. An inverse that
// divided by m[0][0] without choosing a better pivot would lose its accuracy here.
TEST_F(MatrixTest, RotationAboutYInvertsOnBothPaths) {
  matrix4x4_c m;
  m.MakeRotation(1, k_pi / 2);
  m.m[3][0] = 4;  // a translation keeps it general
  for (math_path_e path : {math_path_e::sse, math_path_e::scalar}) {
    ForceMathPath(path);
    matrix4x4_c inv;
    inv.SetInverse(m);
    matrix4x4_c identity;
    identity.SetIdentity();
    matrix4x4_c product = m * inv;
    for (int i = 0; i < 16; ++i) ASSERT_NEAR(product.GetData()[i], identity.GetData()[i], 1e-6) << i;
    matrix4x4_c self = m;
    self.Invert();  // the source may be the target
    EXPECT_TRUE(self == inv);
  }
}

TEST_F(MatrixTest, DispatchSelectsOnceAndHandlesAliasingAndAlignment) {
  ForceMathPath(math_path_e::automatic);
  // Automatic mode leaves an entry in the slot that the first product replaces, so the slot has to
  // be read before a * b runs.
  auto selector = g_matrix_dispatch.product_4x4;
  matrix4x4_c a(euler_c(0.3f, 0.5f, 0.7f)), b(vector3_c(1, 2, 3), 0.4f);
  b.m[3][0] = 5;
  matrix4x4_c ab = a * b;
  EXPECT_NE(g_matrix_dispatch.product_4x4, selector);
  EXPECT_TRUE(IsSseUsable());
  EXPECT_TRUE(HasCpuFeatures(1u << 25));
#if defined(__x86_64__)
  static_assert(k_sse_in_baseline, "the inline products take the SSE code on x86-64 without reading the flag");
#endif

  for (math_path_e path : {math_path_e::sse, math_path_e::scalar}) {
    ForceMathPath(path);
    // Operands and target at addresses that are not multiples of 16 give the same product.
    alignas(16) unsigned char buffer[3 * 64 + 16];
    // The buffer starts on a multiple of 16, so offsets 4 and 68 both leave a remainder of 4. The
    // operand fills bytes 4 to 67 and the target 68 to 131, so they do not overlap.
    matrix4x4_c* mb = reinterpret_cast<matrix4x4_c*>(buffer + 4);
    matrix4x4_c* mt = reinterpret_cast<matrix4x4_c*>(buffer + 4 + 64);
    std::memcpy(buffer + 4, &b, 64);
    g_matrix_dispatch.product_4x4(mt, &a, mb);
    float got[16];
    std::memcpy(got, buffer + 4 + 64, 64);
    // The reference was computed under automatic selection, so the comparison allows the few units
    // in the last place of EXPECT_FLOAT_EQ instead of asking for equal bits.
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(got[i], ab.GetData()[i]);
    vector4_c v(1, -2, 3, 1), w;
    g_matrix_dispatch.vector4_by_4x4(&w, &v, mb);
    vector4_c want = v * b;
    EXPECT_FLOAT_EQ(w.x, want.x);
    EXPECT_FLOAT_EQ(w.w, want.w);
    // In-place slots with the target as first operand equal the distinct-target slots.
    matrix4x4_c c = a;
    c.Multiply(c, b);
    EXPECT_TRUE(c == ab);
    matrix3x3_c m3(euler_c(1, 2, 3)), n3(vector3_c(0, 1, 1), 2);
    matrix3x3_c p3 = m3 * n3;
    m3 *= n3;
    EXPECT_TRUE(m3 == p3);
    vector3_c u(1, 2, 3);
    vector3_c r = u * n3;
    u.Multiply(u, n3);
    EXPECT_FALSE(u != r);
  }
}

TEST_F(MatrixTest, ConstructionEdgeCases) {
  const float a = 0.6f;
  matrix3x3_c r;
  // Vectors are rows and stand on the left. Axis 1 turns +z towards +x, axis 0 turns +y towards +z
  // and axis 2 turns +x towards +y, so a transposed matrix would show as a sine of the wrong sign.
  r.MakeRotation(1, a);
  vector3_c v = vector3_c(0, 0, 1) * r;
  EXPECT_NEAR(v.x, std::sin(a), 1e-6);
  EXPECT_NEAR(v.z, std::cos(a), 1e-6);
  r.MakeRotation(0, a);
  v = vector3_c(0, 1, 0) * r;
  EXPECT_NEAR(v.y, std::cos(a), 1e-6);
  EXPECT_NEAR(v.z, std::sin(a), 1e-6);
  r.MakeRotation(2, a);
  v = vector3_c(1, 0, 0) * r;
  EXPECT_NEAR(v.x, std::cos(a), 1e-6);
  EXPECT_NEAR(v.y, std::sin(a), 1e-6);

  matrix3x3_c before = r;
  // An axis index outside 0 to 2 leaves the matrix as it was when the angle is not zero, whereas a
  // zero angle gives the identity even for that index.
  r.MakeRotation(5, 0.3f);
  EXPECT_TRUE(r == before);
  matrix3x3_c identity;
  identity.SetIdentity();
  r.MakeRotation(5, 0.0f);
  EXPECT_TRUE(r == identity);

  // Euler matrix: bank, then pitch, then heading; row 2 is the direction.
  matrix3x3_c bz, px, hy;
  bz.MakeRotation(2, 0.7f);
  px.MakeRotation(0, 0.5f);
  hy.MakeRotation(1, 0.3f);
  matrix3x3_c e(euler_c(0.3f, 0.5f, 0.7f));
  // With row vectors the leftmost factor acts first. The angles show the argument order of
  // euler_c: heading 0.3, pitch 0.5, bank 0.7.
  matrix3x3_c composed = bz * px * hy;
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(e.m[i / 3][i % 3], composed.m[i / 3][i % 3], 1e-6);
  // Row 2 is the image of the z axis, which the bank leaves in place, so heading and pitch are
  // enough to give the same direction.
  vector3_c dir(vector2_c(0.3f, 0.5f));
  EXPECT_NEAR(e.m[2][0], dir.x, 1e-6);
  EXPECT_NEAR(e.m[2][1], dir.y, 1e-6);
  EXPECT_NEAR(e.m[2][2], dir.z, 1e-6);

  // A zero quaternion has no length to divide by and must still give the identity. The second case
  // has length 2, which must not scale the result.
  EXPECT_TRUE(matrix3x3_c(quaternion_c(0, 0, 0, 0)) == identity);
  EXPECT_TRUE(matrix3x3_c(quaternion_c(2, 0, 0, 0)) == identity);
  EXPECT_TRUE(matrix3x3_c(vector3_c(0, 1, 0), 0.0f) == identity);
  matrix3x3_c principal;
  principal.MakeRotation(1, 0.9f);
  // The axis has length 2, which must not change the rotation.
  EXPECT_TRUE(matrix3x3_c(vector3_c(0, 2, 0), 0.9f) == principal);
  // A zero axis does not give the identity: the terms of the rotation formula that contain the
  // axis vanish, and the cosine, about 0.62, is left on the diagonal.
  matrix3x3_c zero_axis(vector3_c(0, 0, 0), 0.9f);
  EXPECT_NEAR(zero_axis.m[1][1], std::cos(0.9f), 1e-6);
  EXPECT_EQ(zero_axis.m[0][1], 0.0f);

  // M * M^-1 for the 3x3 and 4x3 inverses; the 4x3 translation cancels.
  matrix4x3_c m(euler_c(0.4f, -0.2f, 1.0f));
  // Doubling one element means the 3x3 part is no longer a pure rotation, so its transpose would
  // not pass as its inverse.
  m.m[0][0] *= 2;
  m.m[3][0] = 3;
  m.m[3][1] = -7;
  m.m[3][2] = 11;
  matrix4x3_c inv;
  inv.SetInverse(m);
  matrix4x3_c one = m * inv;
  matrix4x3_c identity43;
  identity43.SetIdentity();
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(one.m[i / 3][i % 3], identity43.m[i / 3][i % 3], 1e-5);
  matrix3x3_c s3(euler_c(1, 2, 3)), i3;
  i3.SetInverse(s3);
  matrix3x3_c p3 = s3 * i3;
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(p3.m[i / 3][i % 3], identity.m[i / 3][i % 3], 1e-6);

  // Equality within FLT_EPSILON (near 0, where the step is finer than the tolerance).
  matrix4x4_c z, z1, z2;
  std::memset(&z, 0, sizeof(z));
  z1 = z;
  z2 = z;
  // FLT_EPSILON is about 1.19e-7, so a difference of 1e-7 counts as equal and 2e-7 does not.
  z1.m[2][1] = 1e-7f;
  z2.m[2][1] = 2e-7f;
  EXPECT_TRUE(z == z1);
  EXPECT_FALSE(z == z2);
  // A NaN element makes a matrix unequal even to itself, so equality cannot be shortened to a
  // comparison of addresses or bytes.
  z1.m[0][0] = NAN;
  EXPECT_FALSE(z1 == z1);

  // Translation and scale carry w into m33; widening adds the column 0, 0, 0, 1.
  matrix4x4_c t;
  t.MakeTranslation(vector4_c(1, 2, 3, 4));
  EXPECT_EQ(t.m[3][0], 1.0f);
  EXPECT_EQ(t.m[3][3], 4.0f);
  t.MakeScale(vector4_c(1, 2, 3, 4));
  EXPECT_EQ(t.m[1][1], 2.0f);
  EXPECT_EQ(t.m[3][3], 4.0f);
  EXPECT_EQ(t.m[3][0], 0.0f);
  matrix4x4_c wide = Matrix4x3To4x4(m);
  EXPECT_TRUE(wide == matrix4x4_c(m));
  EXPECT_EQ(wide.m[3][0], 3.0f);
  EXPECT_EQ(wide.m[0][3], 0.0f);
  EXPECT_EQ(wide.m[3][3], 1.0f);
  matrix4x4_c tr = wide;
  tr.Transpose();
  EXPECT_EQ(tr.m[0][3], 3.0f);
  matrix4x4_c back;
  back.SetTranspose(tr);
  EXPECT_TRUE(back == wide);
  matrix3x3_c tt;
  // In a 3x3 matrix the vector's third component lands in the corner, as w does in the 4x4 form.
  tt.MakeTranslation(vector3_c(5, 6, 7));
  EXPECT_EQ(tt.m[2][2], 7.0f);
  EXPECT_EQ(tt.m[0][0], 1.0f);
}

TEST_F(MatrixTest, WordStream) {
  matrix4x3_c m(euler_c(0.1f, 0.2f, 0.3f));
  m.m[3][2] = 9;
  matrix4x4_c w(m);
  ofs_file_c out;
  out << uint8_t{7} << m << w;
  EXPECT_EQ(out.GetSize(), 4u + 48u + 64u);  // the byte, padding to 4, then the floats
  float first;
  std::memcpy(&first, out.GetData() + 4, 4);
  EXPECT_EQ(first, m.m[0][0]);
  ifs_file_c in(out.GetData(), out.GetSize());
  uint8_t byte;
  matrix4x3_c m2;
  matrix4x4_c w2;
  in >> byte >> m2 >> w2;
  EXPECT_TRUE(m2 == m);
  EXPECT_TRUE(w2 == w);
  // Past the end the target keeps its elements.
  matrix3x3_c s;
  // The reads above used up all 116 bytes, so the next one finds nothing; the identity gives it
  // known values to preserve.
  s.SetIdentity();
  in >> s;
  EXPECT_EQ(s.m[0][0], 1.0f);
}

TEST_F(MatrixTest, TextForm) {
  matrix4x3_c m;
  m.SetIdentity();
  std::ostringstream text;
  text << m;
  // A 4x3 matrix is written as sixteen numbers, each row followed by its element of the implied
  // column 0, 0, 0, 1. Reading has to drop that column again.
  EXPECT_EQ(text.str(), "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");
  m.m[3][1] = 2.5f;
  std::ostringstream moved;
  moved << m;
  std::istringstream in(moved.str());
  matrix4x3_c read;
  in >> read;
  EXPECT_TRUE(read == m);
  matrix3x3_c s;
  s.MakeScale(vector3_c(1, 2, 3));
  std::ostringstream t3;
  t3 << s;
  EXPECT_EQ(t3.str(), "1 0 0 0 2 0 0 0 3");
  matrix4x4_c w(m), w2;
  std::stringstream t4;
  t4 << w;
  t4 >> w2;
  EXPECT_TRUE(w == w2);
}

// The inline point products, Multiply, the form that takes the matrix once and the batch slot give the table's
// bytes on both paths, and both paths give the same bytes.
TEST_F(MatrixTest, InlinePointProductsGiveTheTablesBytes) {
  std::vector<vector3_c> points;
  // The coordinates differ widely in size so that rounding differs between points: x reaches 97, y
  // reaches 1000, and z runs in eighths from -0.75 to 0.75, being exactly 0 at i = 6.
  for (int i = 0; i < 20000; ++i)
    points.emplace_back(std::sin(i * 0.37f) * (1 + i % 97), std::cos(i * 1.3f) * 1e3f, (i % 13 - 6) * 0.125f);
  matrix4x4_c source(euler_c(0.3f, -1.1f, 2.5f));
  source.m[0][1] *= 1.7f;
  source.m[3][0] = 12.5f, source.m[3][1] = -3, source.m[3][2] = 1e-3f, source.m[3][3] = 0.75f;
  matrix4x3_c m43;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) m43.m[i][j] = source.m[i][j];
  std::vector<vector3_c> want3[2], got3(points.size());
  std::vector<vector4_c> want4[2], got4(points.size());
  const math_path_e paths[2] = {math_path_e::sse, math_path_e::scalar};
  for (int p = 0; p < 2; ++p) {
    {
      ForceMathPath(paths[p]);
      want3[p].resize(points.size());
      want4[p].resize(points.size());
      for (size_t i = 0; i < points.size(); ++i) {
        // w cycles through 1, 0 and -1, so the translation row is added, cancelled and subtracted.
        const vector4_c v(points[i].x, points[i].y, points[i].z, 1.0f - (i % 3));
        g_matrix_dispatch.vector3_by_4x3(&want3[p][i], &points[i], &m43);
        g_matrix_dispatch.vector4_by_4x4(&want4[p][i], &v, &source);
        got3[i] = points[i] * m43;
        got4[i] = v * source;
      }
      ASSERT_EQ(std::memcmp(got3.data(), want3[p].data(), got3.size() * sizeof(vector3_c)), 0) << p;
      ASSERT_EQ(std::memcmp(got4.data(), want4[p].data(), got4.size() * sizeof(vector4_c)), 0) << p;
      // Multiply apart and in place, and the form that takes the matrix once.
      const point_transform_c transform(m43);
      for (size_t i = 0; i < points.size(); ++i) got3[i].Multiply(points[i], m43);
      ASSERT_EQ(std::memcmp(got3.data(), want3[p].data(), got3.size() * sizeof(vector3_c)), 0) << p;
      // The in-place forms read their operand from got3, so it is refilled with the source points
      // before each of them.
      got3 = points;
      for (vector3_c& v : got3) v.Multiply(v, m43);
      ASSERT_EQ(std::memcmp(got3.data(), want3[p].data(), got3.size() * sizeof(vector3_c)), 0) << p;
      got3 = points;
      for (vector3_c& v : got3) v *= m43;
      ASSERT_EQ(std::memcmp(got3.data(), want3[p].data(), got3.size() * sizeof(vector3_c)), 0) << p;
      got3 = points;
      for (vector3_c& v : got3) g_matrix_dispatch.vector3_by_4x3_in_place(&v, &v, &m43);
      ASSERT_EQ(std::memcmp(got3.data(), want3[p].data(), got3.size() * sizeof(vector3_c)), 0) << p;
      for (size_t i = 0; i < points.size(); ++i) got3[i] = transform(points[i]);
      ASSERT_EQ(std::memcmp(got3.data(), want3[p].data(), got3.size() * sizeof(vector3_c)), 0) << p;
      TransformPoints(got3.data(), points.data(), points.size(), m43);
      ASSERT_EQ(std::memcmp(got3.data(), want3[p].data(), got3.size() * sizeof(vector3_c)), 0) << p;
      // The batch slot: from an odd start and with a tail of one to three points, apart and in place.
      for (const size_t first : {size_t(0), size_t(1), size_t(3)}) {
        // The counts are 19999, 19998 and 19996, which leave 3, 2 and 0 over when divided by four.
        // The starts lie 0, 12 and 36 bytes into the array.
        const size_t count = points.size() - first - 1;
        std::vector<vector3_c> batch(count);
        g_matrix_dispatch.points_by_4x3(batch.data(), &points[first], count, &m43);
        ASSERT_EQ(std::memcmp(batch.data(), &want3[p][first], count * sizeof(vector3_c)), 0) << p << " " << first;
        batch.assign(points.begin() + long(first), points.begin() + long(first + count));
        g_matrix_dispatch.points_by_4x3(batch.data(), batch.data(), count, &m43);
        ASSERT_EQ(std::memcmp(batch.data(), &want3[p][first], count * sizeof(vector3_c)), 0) << p << " " << first;
      }
    }
  }
  EXPECT_EQ(std::memcmp(want3[0].data(), want3[1].data(), want3[0].size() * sizeof(vector3_c)), 0);
  EXPECT_EQ(std::memcmp(want4[0].data(), want4[1].data(), want4[0].size() * sizeof(vector4_c)), 0);
}

TEST_F(MatrixTest, WidenedAndInlineProductsGiveTheScalarBytes) {
  matrix4x3_c a(euler_c(0.7f, -0.2f, 1.9f));
  a.m[3][0] = 4.25f, a.m[3][1] = -0.0f, a.m[3][2] = 1e5f;
  matrix4x3_c signed_zeros = a;
  // Negative zeros equal positive ones under ==, but their bytes differ. Since -0 plus +0 is +0, a
  // zero term left out of a sum can show up in the sign bit, which memcmp sees.
  signed_zeros.m[0][0] = signed_zeros.m[1][2] = signed_zeros.m[2][1] = -0.0f;
  matrix4x4_c projection;
  projection.SetIdentity();
  projection.m[0][0] = 1.3f, projection.m[2][2] = 1.001f, projection.m[2][3] = 1.0f, projection.m[3][2] = -1.001f;
  projection.m[3][3] = 0.0f;
  matrix4x4_c unbounded = projection;
  // Zero times infinity is NaN, so a widened product that skipped the terms with the zero column
  // would give finite values where the full product gives NaN.
  unbounded.m[3][1] = INFINITY, unbounded.m[3][0] = NAN;
  matrix4x3_c b(euler_c(-2.1f, 0.4f, 0.05f));
  b.m[3][0] = -7.5f, b.m[3][1] = 0.125f, b.m[3][2] = 3.0f;
  for (const matrix4x3_c& m : {a, signed_zeros}) {
    ForceMathPath(math_path_e::scalar);
    matrix4x3_c want43;
    g_matrix_dispatch.product_4x3(&want43, &m, &b);
    std::vector<matrix4x4_c> want44;
    // The order here, projection and then unbounded, must match the choice made by k below.
    for (const matrix4x4_c& p : {projection, unbounded}) want44.push_back(Matrix4x3To4x4(m) * p);
    for (math_path_e path : {math_path_e::sse, math_path_e::scalar}) {
      ForceMathPath(path);
      matrix4x3_c in_place = m;
      g_matrix_dispatch.product_4x3_in_place(&in_place, &in_place, &b);
      const matrix4x3_c by_value = m * b;
      EXPECT_EQ(std::memcmp(&by_value, &want43, sizeof(want43)), 0) << int(path);
      EXPECT_EQ(std::memcmp(&in_place, &want43, sizeof(want43)), 0) << int(path);
      for (size_t k = 0; k < want44.size(); ++k) {
        matrix4x4_c got;
        MultiplyWidened(got, m, k == 0 ? projection : unbounded);
        EXPECT_EQ(std::memcmp(&got, &want44[k], sizeof(got)), 0) << int(path) << " " << k;
      }
    }
  }
}

}  // namespace

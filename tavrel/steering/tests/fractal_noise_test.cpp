/*
 * Compares the noise functions with a Python model and checks their fixed properties. Each test
 * seeds the generator and then resets the tables, so the next noise call rebuilds them from that
 * seed.
 */
#include "steering/fractal_noise.h"

#include <gtest/gtest.h>

#include "crt/crt_rand.h"
#include "steering/fractal_noise_local.h"
#include "steering_support.h"

namespace {

using namespace steering_test;

// Tables from seed 1 as the first noise call builds them; the model evaluates points down to -6000.
TEST(FractalNoise, MatchesModel) {
  const model_t& model = Model();
  crt_srand(1);
  ResetFractalNoiseTables();
  // The counts are checked first, as an empty list would let its loop pass unnoticed.
  for (const char* kind : {"n1", "n2", "n3", "f1", "f3"}) ASSERT_EQ(model.at(kind).size(), 1000u) << kind;
  for (const auto& f : model.at("n1")) ASSERT_NEAR(noise1(f[0]), f[1], 1e-6f) << f[0];
  for (const auto& f : model.at("n2")) ASSERT_NEAR(noise2(f[0], f[1]), f[2], 1e-6f) << f[0] << " " << f[1];
  for (const auto& f : model.at("n3")) ASSERT_NEAR(noise3(f[0], f[1], f[2]), f[3], 1e-6f) << f[0];
  for (const auto& f : model.at("f1")) ASSERT_NEAR(FractalNoise(3, f[0]), f[1], 1e-6f) << f[0];
  for (const auto& f : model.at("f3")) ASSERT_NEAR(FractalNoise(3, Vec(f, 0)), f[3], 1e-6f) << f[0];
}

// Noise is 0 at whole numbers and repeats every 256. The fractions are multiples of 1/8, so adding
// 256 is exact in a float.
TEST(FractalNoise, LatticeAndOctaves) {
  crt_srand(1);
  ResetFractalNoiseTables();
  for (float x : {-5000.0f, -4097.0f, -1.0f, 0.0f, 7.0f, 300.0f}) EXPECT_EQ(noise1(x), 0.0f) << x;
  // Guards against noise that is 0 everywhere, which would satisfy the other checks.
  bool varies = false;
  for (float x : {-4000.375f, -0.625f, 0.25f, 17.5f, 99.125f}) {
    EXPECT_EQ(noise1(x), noise1(x + 256.0f)) << x;
    EXPECT_EQ(FractalNoise(0, x), 0.0f);
    EXPECT_EQ(FractalNoise(-3, x), 0.0f);
    EXPECT_EQ(FractalNoise(1, x), noise1(x));
    EXPECT_EQ(FractalNoise(-1, vector3_c(x, 1, 2)), 0.0f);
    varies |= noise1(x) != 0.0f;
  }
  EXPECT_TRUE(varies);
}

}  // namespace

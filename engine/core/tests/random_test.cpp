#include "core/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "crt/crt_rand.h"
#include "support.h"

namespace {

float FromBits(const std::string& _hex) {
  uint32_t u = static_cast<uint32_t>(std::stoul(_hex, nullptr, 16));
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

uint32_t Bits(float _f) {
  uint32_t u;
  std::memcpy(&u, &_f, 4);
  return u;
}

// The model's output, grouped by the first word of each line.
std::map<std::string, std::vector<std::vector<std::string>>> RunModel() {
  std::string out;
  EXPECT_EQ(test_support::RunPython(std::string(CORE_TEST_DIR) + "/maths_random.py", {"10000", "12345"}, &out), 0);
  std::map<std::string, std::vector<std::vector<std::string>>> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name, w;
    words >> name;
    std::vector<std::string> fields;
    while (words >> w) fields.push_back(w);
    lines[name].push_back(fields);
  }
  return lines;
}

// The global generator, the range draws and a random_c seeded from it follow the model's sequence exactly;
// noise built from a known seed agrees with the model on a grid that reaches below -4096.
TEST(RandomTest, SequencesAndNoiseAgreeWithModel) {
  auto model = RunModel();
  ASSERT_EQ(model["rand"].size(), 4u);
  crt_srand(1);
  const int first_k[4] = {41, 18467, 6334, 26500};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(crt_rand(), first_k[i]);
    EXPECT_EQ(std::stoi(model["rand"][i][0]), first_k[i]);
  }

  crt_srand(1);
  ASSERT_EQ(model["random"].size(), 10000u);
  int mismatches = 0;
  for (const auto& f : model["random"]) mismatches += Bits(Random()) != Bits(FromBits(f[0]));
  EXPECT_EQ(mismatches, 0);
  for (const auto& f : model["int"]) ASSERT_EQ(RandomInt(std::stoi(f[0]), std::stoi(f[1])), std::stoi(f[2]));
  for (const auto& f : model["uint"])
    ASSERT_EQ(RandomUInt(std::stoul(f[0]), std::stoul(f[1])), static_cast<unsigned>(std::stoul(f[2])));
  random_c object;
  for (const auto& f : model["obj"]) ASSERT_EQ(Bits(object.Random()), Bits(FromBits(f[0])));
  // Seeded as the grass field seeds its cells, the inline range and integer draws follow the model, edge ranges
  // and masked seeds included.
  ASSERT_EQ(model["seeded"].size(), 6u * 4001u);
  mismatches = 0;
  for (const auto& f : model["seeded"]) {
    if (f[0] == "seed")
      object.SetSeed(std::stoi(f[1]));
    else if (f[0] == "int")
      mismatches += object.RandomInt(std::stoi(f[1]), std::stoi(f[2])) != std::stoi(f[3]);
    else
      mismatches += Bits(object.RandomRange(FromBits(f[1]), FromBits(f[2]))) != Bits(FromBits(f[3]));
  }
  EXPECT_EQ(mismatches, 0);

  crt_srand(12345);
  RestartNoiseTables();
  auto near = [](float _got, const std::string& _want) { EXPECT_NEAR(_got, FromBits(_want), 1e-6f); };
  for (const auto& f : model["n1"]) near(Noise1(FromBits(f[0])), f[1]);
  EXPECT_EQ(crt_rand(), std::stoi(model["after"][0][0]));  // the build consumed 1791 draws
  for (const auto& f : model["n2"]) near(Noise2(vector2_c(FromBits(f[0]), FromBits(f[1]))), f[2]);
  for (const auto& f : model["n3"]) near(Noise3(vector3_c(FromBits(f[0]), FromBits(f[1]), FromBits(f[2]))), f[3]);
  for (const auto& f : model["f1"]) near(Noise1Octaves(FromBits(f[0]), 5), f[1]);
  for (const auto& f : model["f2"]) near(Noise2Octaves(vector2_c(FromBits(f[0]), FromBits(f[1])), 4), f[2]);
  for (const auto& f : model["f3"])
    near(FractalNoise3(FromBits(f[0]), FromBits(f[1]), FromBits(f[2]), 1.5f, 2.5f, 3), f[3]);
}

TEST(RandomTest, RangesAndSeeds) {
  crt_srand(1);
  EXPECT_EQ(RandomRange(5, 5), 5.0f);
  EXPECT_EQ(RandomRange(5, 2), 5.0f);
  EXPECT_EQ(RandomInt(3, 3), 3);
  EXPECT_EQ(crt_rand(), 41);  // none of the above drew

  crt_srand(1);
  EXPECT_FLOAT_EQ(Random(), 41.0f / 32767.0f);

  // SetSeed masks the sign bit.
  random_c a, b;
  a.SetSeed(-1);
  b.SetSeed(0x7FFFFFFF);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.Random(), b.Random());

  // A draw of k = 32767 seeds with 2147483648 converted to int, which the x87 made -2147483648.
  crt_srand(4028364353u);
  EXPECT_EQ(RandomInt(0, 0x7FFFFFFF), INT_MIN);
  crt_srand(4028364353u);
  random_c c;
  uint32_t seed = 0x80000000u * 214013u + 2531011u;
  EXPECT_EQ(c.Random(), static_cast<float>((seed >> 16) & 0x7FFF) / 32768.0f);
}

TEST(RandomTest, NoiseLatticeAndContinuityBelowTheOffset) {
  EXPECT_EQ(Noise1(3.0f), 0.0f);
  EXPECT_EQ(Noise1(-5000.0f), 0.0f);
  EXPECT_EQ(FractalNoise1(0.3f, 2, 2, 0), 0.0f);
  // With floor the lattice continues below -4096: no jump where t changes sign.
  EXPECT_NEAR(Noise1(-4096.001f), Noise1(-4095.999f), 0.01f);
  EXPECT_NEAR(Noise2(vector2_c(-4096.001f, 0.5f)), Noise2(vector2_c(-4095.999f, 0.5f)), 0.01f);
}

TEST(ScalarTest, Functions) {
  EXPECT_NEAR(FastInvSqrt(4.0f), 0.5, 1e-6);
  EXPECT_TRUE(std::isinf(FastInvSqrt(0.0f)) && FastInvSqrt(0.0f) > 0);
  for (float x : {1e-6f, 0.3f, 2.0f, 12345.0f, 1e20f}) EXPECT_NEAR(FastInvSqrt(x) * std::sqrt(x), 1.0, 1e-6) << x;
  float s = 7, c = 7;
  SinCos(0.0f, &s, &c);
  EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(c, 1.0f);
  SinCos(1.0f, &s, &c);
  EXPECT_FLOAT_EQ(s, std::sin(1.0f));
  EXPECT_FLOAT_EQ(c, std::cos(1.0f));
  EXPECT_EQ(RoundToInt(2.5), 2);
  EXPECT_EQ(RoundToInt(3.5), 4);
  EXPECT_EQ(RoundToInt(-2.5), -2);
  EXPECT_EQ(RoundToInt(1e10), INT_MIN);
  EXPECT_EQ(RoundToInt(NAN), INT_MIN);
  EXPECT_EQ(TruncToInt(-2.7), -2);
  EXPECT_EQ(TruncToInt(2147483648.0), INT_MIN);
  EXPECT_DOUBLE_EQ(DegToRad(180), 3.141592653589793);
  EXPECT_DOUBLE_EQ(RadToDeg(3.141592653589793), 180);
  EXPECT_DOUBLE_EQ(Lerp(2, 4, 0.25), 2.5);
  EXPECT_TRUE(IsNear(1, 1.5f, 0.5f));
  EXPECT_FALSE(IsNear(1, 1.6f, 0.5f));
  EXPECT_EQ(ClassifyInRange(NAN, 0, 1), 0);
  EXPECT_EQ(ClassifyInRange(-1, 0, 1), -1);
  EXPECT_EQ(ClassifyInRange(2, 0, 1), 1);
  EXPECT_EQ(ClassifyInRange(1, 0, 1), 0);
  EXPECT_FLOAT_EQ(Distance(vector3_c(1, 2, 3), vector3_c(4, 6, 3)), 5.0f);
}

}  // namespace

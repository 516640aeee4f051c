/*
 * Pins the first four values that follow a seed of 1.
 */
#include "crt/crt_rand.h"

#include <gtest/gtest.h>

TEST(CrtRand, FirstValuesOfTheSequence) {
  crt_srand(1);
  EXPECT_EQ(crt_rand(), 41);
  EXPECT_EQ(crt_rand(), 18467);
  EXPECT_EQ(crt_rand(), 6334);
  EXPECT_EQ(crt_rand(), 26500);
  crt_srand(1);
}

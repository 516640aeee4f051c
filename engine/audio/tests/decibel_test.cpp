/*
 * Checks the decibel and gain conversions against tables; 20 dB is a factor of ten.
 */
#include "audio/decibel.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Decibel, ConversionsBothWays) {
  struct {
    float decibels;
    double gain;
  } to_gain[] = {{-20.0f, 0.1}, {0.0f, 1.0}, {-6.0f, 0.501187}, {20.0f, 10.0}};
  for (const auto& c : to_gain) EXPECT_NEAR(DecibelToGain(c.decibels), c.gain, 1e-6) << c.decibels;
  EXPECT_EQ(DecibelToGain(-20.0f), 0.1);  // the product is taken in single precision

  // Zero, negative and NaN gains all give the floor of -100 dB, which a gain of 0.00001 reaches
  // exactly: 20 * log10(0.00001).
  struct {
    float gain;
    double decibels;
  } to_decibels[] = {{0.5f, -6.0206},  {1.0f, 0.0},     {0.0f, -100.0}, {0.00001f, -100.0},
                     {0.0001f, -80.0}, {-1.0f, -100.0}, {NAN, -100.0}};
  for (const auto& c : to_decibels) EXPECT_NEAR(GainToDecibel(c.gain), c.decibels, 1e-4) << c.gain;
}

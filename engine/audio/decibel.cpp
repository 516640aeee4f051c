/*
 * Converts between decibels and gain and derives the distance ratio from cutoff and roll-off,
 * doing the power, logarithm and division in double.
 */
#include "audio/decibel.h"

#include <algorithm>

#include <cmath>

double DecibelToGain(float _decibels) { return std::pow(10.0, double(_decibels * 0.05f)); }

double GainToDecibel(float _gain) {
  if (!(_gain > 0.00001f)) return -100.0;
  return 20.0 * std::log10(double(_gain));
}

float MaxDistanceRatio(float _cutoff_gain, float _rolloff_factor) {
  constexpr double k_largest = 1e6;
  const double c = _cutoff_gain, r = _rolloff_factor;
  if (c <= 0.0 || r <= 0.0) return float(k_largest);
  // A cutoff of 0.1 with roll-off 1 gives about (9 + 1) / 1 = 10.
  return float(std::min(((1.0 - c) / c + r) / r, k_largest));
}

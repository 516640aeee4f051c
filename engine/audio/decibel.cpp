#include "audio/decibel.h"

#include <cmath>

double DecibelToGain(float _decibels) { return std::pow(10.0, double(_decibels * 0.05f)); }

double GainToDecibel(float _gain) {
  if (!(_gain > 0.00001f)) return -100.0;
  return 20.0 * std::log10(double(_gain));
}

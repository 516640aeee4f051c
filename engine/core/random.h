// Pseudo-random numbers and gradient noise. The global generator is the run-time library's sequence (seed 1 at
// start, seed = seed * 214013 + 2531011, k = (seed >> 16) & 0x7FFF); the game's behaviour repeats from run to run
// because everything draws from it in a fixed order.
#pragma once

#include <cstdint>

#include "core/vector.h"

// k / 32767: both 0 and 1 occur.
float Random();
// a + Random() * (b - a); a (and no draw) when a >= b.
float RandomRange(float _a, float _b);
// trunc(Random() * (b - a) + 0.5) + a: the end values have half the probability of the inner ones.
int RandomInt(int _a, int _b);
unsigned RandomUInt(unsigned _a, unsigned _b);

// A generator with its own seed; it divides by 32768, so 1 never occurs.
class random_c {
 public:
  // The seed is drawn from the global generator.
  random_c();
  // The sign bit is masked off.
  void SetSeed(int _seed);
  float Random();
  float RandomRange(float _a, float _b);
  int RandomInt(int _a, int _b);
  unsigned RandomUInt(unsigned _a, unsigned _b);

 private:
  uint32_t seed_;
};

// Gradient noise, roughly in [-1, 1]; the tables are built from the global generator on the first call, which
// consumes 1791 draws.
float Noise1(float _x);
float Noise2(const vector2_c& _v);
float Noise3(const vector3_c& _v);
// sum over the octaves of Noise(p) / scale, with scale *= alpha and p *= beta after each; 0 for octaves <= 0.
float FractalNoise1(float _x, float _alpha, float _beta, int _octaves);
float FractalNoise2(float _x, float _y, float _alpha, float _beta, int _octaves);
float FractalNoise3(float _x, float _y, float _z, float _alpha, float _beta, int _octaves);
float Noise1Octaves(float _x, int _octaves);
float Noise2Octaves(const vector2_c& _v, int _octaves);
float Noise3Octaves(const vector3_c& _v, int _octaves);

// Test hook: the next noise call builds the tables again from the global generator.
void RestartNoiseTables();

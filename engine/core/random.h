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

namespace random_detail {

// trunc(_r * (b - a) + 0.5) as a 32-bit pattern, with the x87's -2147483648 for products beyond the int range
// (random_c's seeding relies on it). The difference is taken in 64 bits so that wide ranges cannot overflow.
inline uint32_t ScaledIntDraw(float _r, int64_t _difference) {
  const double v = static_cast<double>(_r * static_cast<float>(_difference)) + 0.5;
  // The comparison is false for NaN as well.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return 0x80000000u;
  return static_cast<uint32_t>(static_cast<int>(v));
}

}  // namespace random_detail

// A generator with its own seed; it divides by 32768, so 1 never occurs. Its draws are inline: the grass rebuild
// makes three for every blade.
class random_c {
 public:
  // The seed is drawn from the global generator.
  random_c();
  // The sign bit is masked off.
  void SetSeed(int _seed) { seed_ = static_cast<uint32_t>(_seed) & 0x7FFFFFFFu; }
  float Random() {
    seed_ = seed_ * 214013u + 2531011u;
    return static_cast<float>((seed_ >> 16) & 0x7FFF) * (1.0f / 32768.0f);
  }
  float RandomRange(float _a, float _b) {
    if (!(_a < _b)) return _a;
    return _a + Random() * (_b - _a);
  }
  int RandomInt(int _a, int _b) {
    if (_a >= _b) return _a;
    const float r = Random();
    return static_cast<int>(random_detail::ScaledIntDraw(r, int64_t{_b} - _a) + static_cast<uint32_t>(_a));
  }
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

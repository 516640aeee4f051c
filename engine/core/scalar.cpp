/*
 * Implements sine and cosine pairs, angle conversion, interpolation, tolerance tests and
 * double-to-int conversions that return INT_MIN for NaN and for results outside the int range.
 */
#include "core/scalar.h"

#include <climits>
#include <cmath>

void SinCos(float _a, float* _s, float* _c) {
  uint32_t bits;
  std::memcpy(&bits, &_a, 4);
  // Compares bits, so -0.0 takes the full evaluation and its sine keeps the sign.
  if (bits == 0) {
    *_s = 0.0f;
    *_c = 1.0f;
    return;
  }
  double s, c;
  ::sincos(static_cast<double>(_a), &s, &c);
  *_s = static_cast<float>(s);
  *_c = static_cast<float>(c);
}

double DegToRad(double _x) { return _x * 0.017453292519943295; }

double RadToDeg(double _x) { return _x * 57.29577951308232; }

int TruncToInt(double _x) {
  // The comparison is false for NaN as well.
  if (!(_x > -2147483649.0 && _x < 2147483648.0)) return INT_MIN;
  return static_cast<int>(_x);
}

int RoundToInt(double _x) {
  double r = std::nearbyint(_x);  // default rounding mode: nearest, ties to even
  // r is already whole, so inclusive limits suffice; 2.5 has become 2 and 3.5 has become 4.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return INT_MIN;
  return static_cast<int>(r);
}

double Lerp(double _a, double _b, double _t) { return _a + (_b - _a) * _t; }

bool IsNear(float _a, float _b, float _tolerance) { return std::fabs(_a - _b) <= _tolerance; }

int ClassifyInRange(float _x, float _lo, float _hi) {
  if (_x < _lo) return -1;
  if (_x > _hi) return 1;
  return 0;
}

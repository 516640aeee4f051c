// Scalar helpers of the maths library: the fast reciprocal square root behind every normalisation, combined
// sine and cosine, angle conversion, rounding, interpolation and tolerance tests.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

// Approximately 1/sqrt(_x) for _x >= 0; +infinity for 0, which the normalisations rely on to leave zero vectors
// unchanged (their guard is r <= FLT_MAX). The Newton steps run in double and the result is not rounded to float.
inline double FastInvSqrt(float _x) {
  uint32_t i;
  std::memcpy(&i, &_x, 4);
  uint32_t yi = (0xBE6EB508u - i) >> 1;
  uint32_t hi = i - 0x00800000u;  // exponent decreased by one: _x / 2, and -infinity for 0
  float y0, h0;
  std::memcpy(&y0, &yi, 4);
  std::memcpy(&h0, &hi, 4);
  double y = y0, h = h0;
  y = y * (1.5 - h * y * y);
  y = y * (1.5 - h * y * y);
  y = y * (1.5 - h * y * y);
  return y;
}

// *_s = sin _a, *_c = cos _a from one evaluation; +0.0 gives exactly (0, 1) without evaluating.
void SinCos(float _a, float* _s, float* _c);

double DegToRad(double _x);
double RadToDeg(double _x);

// Float-to-int conversions as the x87 did them: values outside the int range (and NaN) give -2147483648.
int TruncToInt(double _x);  // toward zero
int RoundToInt(double _x);  // to nearest, ties to even

double Lerp(double _a, double _b, double _t);
bool IsNear(float _a, float _b, float _tolerance);
// -1 below the range, +1 above it, 0 inside (and for NaN).
int ClassifyInRange(float _x, float _lo, float _hi);

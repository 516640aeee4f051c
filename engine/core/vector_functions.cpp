/*
 * Stateless vector helpers that return their result or write it through output pointers; the
 * random ones also advance the shared generator behind Random(). Several build on each other: the
 * cone limit splits off the part perpendicular to the axis, and the quaternion comes from the axis
 * and angle of RotationBetween. Arguments named as unit vectors are used as given, without being
 * normalised here. Degenerate input such as zero lengths or parallel vectors mostly gets a branch
 * of its own before a division.
 */
#include "core/vector_functions.h"

#include <algorithm>
#include <cmath>

#include "core/random.h"

namespace {

bool AllBelowEpsilon(const vector3_c& _v) {
  return std::fabs(_v.x) < FLT_EPSILON && std::fabs(_v.y) < FLT_EPSILON && std::fabs(_v.z) < FLT_EPSILON;
}

vector3_c Cross(const vector3_c& _a, const vector3_c& _b) {
  vector3_c c;
  c.Cross(_a, _b);
  return c;
}

vector3_c UnitAxis(int _i) { return vector3_c(_i == 0 ? 1.0f : 0.0f, _i == 1 ? 1.0f : 0.0f, _i == 2 ? 1.0f : 0.0f); }

// Compares signed values, and a tie goes to the lower index: (-5, 0, 1) gives 0, (2, 1, 1) gives
// 1.
int SmallestComponent(float _x, float _y, float _z) {
  if (_x <= _y && _x <= _z) return 0;
  if (_y <= _x && _y <= _z) return 1;
  return 2;
}

// The unit direction of _d of length _l, or zero for a zero length.
vector3_c DirectionOf(const vector3_c& _d, float _l) { return _l > 0.0f ? _d / _l : vector3_c(0.0f, 0.0f, 0.0f); }

}  // namespace

float RandomWalk(float _value, float _step, float _min, float _max) {
  float v = _value + (2.0f * Random() - 1.0f) * _step;
  if (v < _min) return _min;
  if (v > _max) return _max;
  return v;
}

vector3_c ParallelComponent(const vector3_c& _v, const vector3_c& _unit_basis) {
  return _unit_basis * _v.Dot(_unit_basis);
}

vector3_c PerpendicularComponent(const vector3_c& _v, const vector3_c& _unit_basis) {
  return _v - ParallelComponent(_v, _unit_basis);
}

vector3_c TruncateLength(const vector3_c& _v, float _max) {
  // Comparing squares avoids a square root for vectors that are already short enough.
  if (_max * _max >= _v.LengthSquared()) return _v;
  vector3_c r = _v;
  r.SetLength(_max);
  return r;
}

vector3_c SmoothTowards(const vector3_c& _new_value, const vector3_c& _smoothed, float _rate) {
  // The clamp keeps the result between the old and new values, so a large rate cannot overshoot.
  return Interpolate(_smoothed, _new_value, std::clamp(_rate, 0.0f, 1.0f));
}

vector3_c Interpolate(const vector3_c& _a, const vector3_c& _b, float _t) { return _a + (_b - _a) * _t; }

vector3_c Normalized(const vector3_c& _v) {
  float r = static_cast<float>(FastInvSqrt(_v.LengthSquared()));
  // An infinite or NaN reciprocal fails this test, so the input comes back instead of a vector of
  // NaNs.
  if (r <= FLT_MAX) return _v * r;
  return _v;
}

vector3_c AnyPerpendicular(const vector3_c& _v) {
  vector3_c r = Cross(_v, UnitAxis(SmallestComponent(_v.x, _v.y, _v.z)));
  // The signed choice can pick the very axis _v lies on. For (-1, 0, 0) it picks x and the product
  // is zero; by absolute value it picks y, giving (0, 0, -1).
  if (r.x == 0.0f && r.y == 0.0f && r.z == 0.0f)
    r = Cross(_v, UnitAxis(SmallestComponent(std::fabs(_v.x), std::fabs(_v.y), std::fabs(_v.z))));
  return r;
}

vector3_c RandomVectorInUnitSphere() {
  for (;;) {
    // Separate statements fix the order of the draws. As constructor arguments their order would
    // be unspecified, and one seed could give different vectors.
    float z = 2.0f * Random() - 1.0f;
    float y = 2.0f * Random() - 1.0f;
    float x = 2.0f * Random() - 1.0f;
    vector3_c v(x, y, z);
    // The ball fills about 52% of the cube the points are drawn from, so about two tries are
    // needed on average.
    if (v.Length() < 1.0f) return v;
  }
}

// Points uniform in the ball have uniform directions; normalising raw cube points would favour the
// corners.
vector3_c RandomUnitVector() { return RandomVectorInUnitSphere().Normalized(); }

vector3_c LimitDeviationAngle(bool _inside, const vector3_c& _source, float _cosine, const vector3_c& _unit_basis) {
  float l = _source.Length();
  if (l <= FLT_EPSILON) return _source;
  float c = (_source / l).Dot(_unit_basis);
  // The cosine falls as the angle grows, so inside the cone means a cosine at or above the limit.
  // The epsilon leaves sources on the surface untouched.
  if (_inside ? c >= _cosine - FLT_EPSILON : c <= _cosine + FLT_EPSILON) return _source;
  vector3_c p = PerpendicularComponent(_source, _unit_basis);
  // A source along the axis has no sideways direction to tilt towards, so the result is zero
  // rather than a vector of the old length.
  if (AllBelowEpsilon(p)) return vector3_c(0.0f, 0.0f, 0.0f);
  p.Normalize();
  // Cosine and sine weigh two perpendicular unit vectors, so the sum has length 1 before scaling.
  // Source (0, 5, 0), axis x and cosine 0.6 give (3, 4, 0).
  return (_unit_basis * _cosine + p * std::sqrt(1.0f - _cosine * _cosine)) * l;
}

vector3_c ClampToCone(const vector3_c& _source, float _cosine, const vector3_c& _unit_basis) {
  return LimitDeviationAngle(true, _source, _cosine, _unit_basis);
}

void RotationBetween(const vector3_c& _a, const vector3_c& _b, vector3_c* _axis, float* _angle) {
  const float k_pi = 3.1415927f;
  vector3_c c = Cross(_b, _a);
  // Rounding can push the length slightly above 1, where asin returns NaN.
  float s = std::min(c.Length(), 1.0f);
  float angle = std::asin(s);
  float d = _a.Dot(_b);
  // asin covers only 0 to 90 degrees, so a negative dot product selects the supplement. At 120
  // degrees the sine gives 60, and 180 - 60 restores 120.
  if (d <= FLT_EPSILON && d + FLT_EPSILON < 0.0f) angle = k_pi - angle;
  if (std::fabs(angle) <= FLT_EPSILON) {
    *_axis = vector3_c(0.0f, 0.0f, 1.0f);
    *_angle = 0.0f;
    return;
  }
  *_angle = angle;
  // Near half a turn the cross product vanishes, so an axis perpendicular to _a is built instead:
  // (0, z, -y), or the y axis when _a lies along x.
  if (std::fabs(k_pi - angle) > FLT_EPSILON)
    *_axis = c;
  else if (std::fabs(_a.y * _a.y + _a.z * _a.z) <= FLT_EPSILON)
    *_axis = vector3_c(0.0f, 1.0f, 0.0f);
  else
    *_axis = vector3_c(0.0f, _a.z, -_a.y);
}

quaternion_c QuaternionBetween(const vector3_c& _a, const vector3_c& _b) {
  vector3_c axis;
  float angle;
  RotationBetween(_a, _b, &axis, &angle);
  return quaternion_c(axis, angle);
}

float AngleDistance(float _a, float _b) {
  const double k_two_pi = 6.2831854820251465;
  auto reduce = [&](float _x) {
    // Far below zero the additions no longer change the value (or would take very long): reduce first.
    if (_x < -1.0e4f) _x = static_cast<float>(std::fmod(static_cast<double>(_x), k_two_pi));
    while (_x < 0.0f) _x += 6.2831855f;
    return std::fmod(static_cast<double>(_x), k_two_pi);
  };
  double a = reduce(_a), b = reduce(_b);
  double lo = std::min(a, b), hi = std::max(a, b);
  // Takes the shorter way round the circle: for 0.1 and 6.2 the direct gap is 6.1, the one across
  // zero about 0.18.
  return static_cast<float>(std::min(hi - lo, k_two_pi - hi + lo));
}

float ProjectionParameter(const vector3_c& _p, const vector3_c& _q, const vector3_c& _a, const vector3_c& _b) {
  vector3_c ab = _b - _a;
  if (AllBelowEpsilon(ab)) return 1000.0f;
  float l = ab.Length();
  vector3_c n = ab / l;
  // Dividing by the length a second time turns a distance into a fraction of the segment: 1 unit
  // along a segment of length 4 gives 0.25.
  return (_p - _q).Dot(n) / l;
}

float DistanceAtTime(const vector3_c& _p0, const vector3_c& _p1, const vector3_c& _u0, const vector3_c& _u1, float _t,
                     vector3_c* _q0, vector3_c* _q1) {
  *_q0 = _p0 + _u0 * _t;
  *_q1 = _p1 + _u1 * _t;
  return (*_q0 - *_q1).Length();
}

float DistanceAtTimeAccelerated(const vector3_c& _p0, const vector3_c& _p1, const vector3_c& _u0, const vector3_c& _u1,
                                const vector3_c& _g0, const vector3_c& _g1, float _t, vector3_c* _q0, vector3_c* _q1) {
  float half_t2 = 0.5f * _t * _t;
  *_q0 = _p0 + (_u0 * _t + _g0 * half_t2);
  *_q1 = _p1 + (_u1 * _t + _g1 * half_t2);
  return (*_q0 - *_q1).Length();
}

bool InRadius(const vector3_c& _p0, const vector3_c& _p1, float _radius, float* _weight, vector3_c* _direction) {
  vector3_c d = _p1 - _p0;
  float l = d.Length();
  *_direction = DirectionOf(d, l);
  *_weight = 0.0f;
  // At distance 4 and radius 10 the weight is 0.6. The direction is filled in even when the point
  // is out of range.
  if (l <= _radius) {
    *_weight = (_radius - l) / _radius;
    return true;
  }
  return false;
}

bool InNeighbourhood(const vector3_c& _p0, const vector3_c& _p1, const vector3_c& _unit_forward, float _min_distance,
                     float _max_distance, float _cosine, float* _weight, vector3_c* _direction) {
  vector3_c d = _p1 - _p0;
  float l = d.Length();
  *_direction = DirectionOf(d, l);
  *_weight = (_max_distance - l) / _max_distance;
  // Closer than the minimum distance the facing does not matter; beyond it the point must also lie
  // within the view cone.
  if (l < _min_distance) return true;
  if (l <= _max_distance && _unit_forward.Dot(*_direction) > _cosine) return true;
  *_weight = 0.0f;
  return false;
}

vector3_c SlerpDirection(const vector3_c& _a, const vector3_c& _b, float _t) {
  float d = _a.Dot(_b);
  // For nearly equal directions the perpendicular below would be almost zero, and rounding could
  // take the dot product above 1, outside the domain of acos.
  if (d > 0.99999988f) return (_a + (_b - _a) * _t).Normalized();
  float theta = std::acos(d) * _t;
  // Removing the part of _b along _a leaves the unit direction in their plane at right angles to
  // _a; turning by theta towards it gives the result.
  vector3_c w = (_b - _a * d).Normalized();
  return _a * std::cos(theta) + w * std::sin(theta);
}

void BuildFrame(const vector3_c& _forward, const vector3_c& _up, vector3_c* _side_out, vector3_c* _up_out,
                vector3_c* _forward_out) {
  vector3_c forward = Normalized(_forward);
  // Forward z and up y give side x. Up is then rebuilt from the other two, so _up need not be
  // perpendicular to _forward. Outputs are stored last and may alias the inputs.
  vector3_c side = Cross(Normalized(_up), forward);
  side.Normalize();
  vector3_c up = Cross(forward, side);
  up.Normalize();
  *_forward_out = forward;
  *_side_out = side;
  *_up_out = up;
}

uint8_t ColorChannelByte(float _component) {
  // Clamped before the conversion, so that large values and NaN never reach the float-to-int cast.
  const float scaled = _component * 255.0f;
  // Negated because comparisons with NaN are false, which sends NaN here as well.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return uint8_t(int(scaled));
}

uint32_t ColorToARGB(const vector3_c& _colour, float _alpha) {
  // Widened before shifting, since a byte promotes to signed int and a high alpha would reach the
  // sign bit. Opaque red gives 0xFFFF0000.
  return uint32_t(ColorChannelByte(_alpha)) << 24 | uint32_t(ColorChannelByte(_colour.x)) << 16 |
         uint32_t(ColorChannelByte(_colour.y)) << 8 | ColorChannelByte(_colour.z);
}

// Free vector functions of the steering and aiming code: random walks and directions, decomposition along a basis,
// length and cone limits, perpendiculars, rotation between directions, neighbourhood tests and prediction.
// "Unit" arguments must be normalised by the caller.
#pragma once

#include <cstdint>

#include "core/quaternion.h"
#include "core/vector.h"

// value + (2 Random() - 1) step, clamped to [_min, _max].
float RandomWalk(float _value, float _step, float _min, float _max);
vector3_c ParallelComponent(const vector3_c& _v, const vector3_c& _unit_basis);
vector3_c PerpendicularComponent(const vector3_c& _v, const vector3_c& _unit_basis);
// _v when it is no longer than _max, else _v scaled to length _max.
vector3_c TruncateLength(const vector3_c& _v, float _max);
// _v times its fast reciprocal length (as a float); a zero vector is returned unchanged.
vector3_c Normalized(const vector3_c& _v);
// _v x c, c the unit axis of _v's smallest component; where that gives the zero vector for a nonzero _v, the axis
// of the smallest absolute component is taken instead. Not normalised.
vector3_c AnyPerpendicular(const vector3_c& _v);
// Uniform inside the unit ball by rejection (draws z, y, x from the global generator).
vector3_c RandomVectorInUnitSphere();
vector3_c RandomUnitVector();
// With _inside the source is kept within the cone about _unit_basis whose half-angle has cosine _cosine, otherwise
// outside it; a source beyond the limit is moved onto the cone's surface, keeping its length.
vector3_c LimitDeviationAngle(bool _inside, const vector3_c& _source, float _cosine, const vector3_c& _unit_basis);
vector3_c ClampToCone(const vector3_c& _source, float _cosine, const vector3_c& _unit_basis);
// _smoothed + (_new_value - _smoothed) * rate, the rate first clamped to [0, 1].
vector3_c SmoothTowards(const vector3_c& _new_value, const vector3_c& _smoothed, float _rate);
// _a + (_b - _a) * _t.
vector3_c Interpolate(const vector3_c& _a, const vector3_c& _b, float _t);
// Axis b x a (not normalised) and angle of the rotation between two unit vectors.
void RotationBetween(const vector3_c& _a, const vector3_c& _b, vector3_c* _axis, float* _angle);
// Turns _a onto _b through vector3_c::RotateByQuaternion.
quaternion_c QuaternionBetween(const vector3_c& _a, const vector3_c& _b);
// Unsigned angular distance in [0, pi].
float AngleDistance(float _a, float _b);
// ((p - q) . n) / |b - a| with n the unit direction from a to b; 1000 when a and b coincide.
float ProjectionParameter(const vector3_c& _p, const vector3_c& _q, const vector3_c& _a, const vector3_c& _b);
float DistanceAtTime(const vector3_c& _p0, const vector3_c& _p1, const vector3_c& _u0, const vector3_c& _u1, float _t,
                     vector3_c* _q0, vector3_c* _q1);
float DistanceAtTimeAccelerated(const vector3_c& _p0, const vector3_c& _p1, const vector3_c& _u0, const vector3_c& _u1,
                                const vector3_c& _g0, const vector3_c& _g1, float _t, vector3_c* _q0, vector3_c* _q1);
// True when _p1 lies within _radius of _p0; the weight falls from 1 at the centre to 0 at the radius. Equal points
// give the direction (0, 0, 0).
bool InRadius(const vector3_c& _p0, const vector3_c& _p1, float _radius, float* _weight, vector3_c* _direction);
bool InNeighbourhood(const vector3_c& _p0, const vector3_c& _p1, const vector3_c& _unit_forward, float _min_distance,
                     float _max_distance, float _cosine, float* _weight, vector3_c* _direction);
vector3_c SlerpDirection(const vector3_c& _a, const vector3_c& _b, float _t);
void BuildFrame(const vector3_c& _forward, const vector3_c& _up, vector3_c* _side_out, vector3_c* _up_out,
                vector3_c* _forward_out);

// A colour channel as a byte: times 255, cut toward zero, clamped to 0..255 (NaN gives 0).
uint8_t ColorChannelByte(float _component);
// Red x, green y, blue z and _alpha as a 32-bit colour with the bytes blue, green, red, alpha in memory order.
uint32_t ColorToARGB(const vector3_c& _colour, float _alpha);

/*
 * Answers whether a triangle mesh meets another mesh or a ray, and keeps the details of the last
 * answer for later queries. Triangles collect in a box tree until finalizing builds it and locks
 * the mesh. A model test takes a first contact from the tree, brings both triangles into this
 * model's space and works out a point there in double precision. A ray test walks the tree itself,
 * carrying the ray from box frame to box frame. Both tests clear the stored hit on entry and set
 * it last, so one that throws or finds nothing leaves none.
 */
#include "coldet/mesh_collision_model.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "z3k/obb_tree.h"
#include "z3k/rt_primitive.h"

namespace {

// ---- Placements -------------------------------------------------------------------------------------------------

// A transform as the box tree takes it: a world point is s * r * x + t, r applied to a column vector.
struct placement_t {
  float m[4][3];  // the rows as given, for row vectors
  float r[3][3];
  float t[3];
  float s;
  bool usable;  // a singular or non-finite matrix places the model nowhere
};

// Splits the upper 3 x 3 part into one scale and a matrix r. The scale is the cube root of the
// determinant's magnitude: rows (0, 2, 0), (-2, 0, 0), (0, 0, 2) have determinant 8 and give s =
// 2. A mirroring matrix keeps a positive s, and its reflection stays in r. The scale has to be the
// same on all axes, because the tests below use r's transpose as its inverse.
placement_t Place(const float _m[16]) {
  placement_t p;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) p.m[i][j] = _m[4 * i + j];
  const float(*m)[3] = p.m;
  const double det = double(m[0][0]) * (double(m[1][1]) * m[2][2] - double(m[1][2]) * m[2][1]) -
                     double(m[0][1]) * (double(m[1][0]) * m[2][2] - double(m[1][2]) * m[2][0]) +
                     double(m[0][2]) * (double(m[1][0]) * m[2][1] - double(m[1][1]) * m[2][0]);
  p.s = float(std::cbrt(std::fabs(det)));
  // A NaN scale fails the comparison and an infinite one the finite check; k then stays 1, which
  // avoids dividing by zero.
  p.usable = p.s > 0.0f && std::isfinite(p.s);
  const float k = p.usable ? 1.0f / p.s : 1.0f;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) p.r[i][j] = m[j][i] * k;
    p.t[i] = m[3][i];
    p.usable = p.usable && std::isfinite(p.t[i]);
  }
  return p;
}

const float k_identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// [p 1] * M.
void ToWorld(const placement_t& _p, const float _x[3], float _out[3]) {
  // Uses the rows as given, not s and r, so splitting off the scale adds no rounding. _out must
  // not overlap _x, which is read again for each output.
  for (int j = 0; j < 3; ++j) _out[j] = _x[0] * _p.m[0][j] + _x[1] * _p.m[1][j] + _x[2] * _p.m[2][j] + _p.m[3][j];
}

// ---- Double-precision geometry for the contact point --------------------------------------------------------------

struct d3_t {
  double x, y, z;
};

d3_t operator+(d3_t _a, d3_t _b) { return {_a.x + _b.x, _a.y + _b.y, _a.z + _b.z}; }
d3_t operator-(d3_t _a, d3_t _b) { return {_a.x - _b.x, _a.y - _b.y, _a.z - _b.z}; }
d3_t operator*(d3_t _a, double _s) { return {_a.x * _s, _a.y * _s, _a.z * _s}; }
double Dot(d3_t _a, d3_t _b) { return _a.x * _b.x + _a.y * _b.y + _a.z * _b.z; }
d3_t Cross(d3_t _a, d3_t _b) {
  return {_a.y * _b.z - _a.z * _b.y, _a.z * _b.x - _a.x * _b.z, _a.x * _b.y - _a.y * _b.x};
}
d3_t D3(const vector3_c& _v) { return {_v.x, _v.y, _v.z}; }

// The point of triangle _t nearest to _p (by the Voronoi regions of its corners and edges).
d3_t NearestOnTriangle(d3_t _p, const d3_t _t[3]) {
  // The signs of d1 to d6 and of va, vb and vc pick the region, and the regions are tried one
  // after another. For corners (0, 0, 0), (2, 0, 0), (0, 0, 2) and the point (1, 1, -1), d1 = 2,
  // d3 = -2 and vc = -8, so the answer is on edge ab at 2 / (2 + 2) = 0.5, the point (1, 0, 0).
  const d3_t a = _t[0], b = _t[1], c = _t[2];
  const d3_t ab = b - a, ac = c - a, ap = _p - a;
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const d3_t bp = _p - b;
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
  const d3_t cp = _p - c;
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  const double sum = va + vb + vc;
  if (!(sum > 0)) return a;  // a triangle without area: its corners were handled above
  return a + ab * (vb / sum) + ac * (vc / sum);
}

// The nearest points of segments p0 p1 and q0 q1.
void NearestOnSegments(d3_t _p0, d3_t _p1, d3_t _q0, d3_t _q1, d3_t& _on_p, d3_t& _on_q) {
  const d3_t d1 = _p1 - _p0, d2 = _q1 - _q0, r = _p0 - _q0;
  const double a = Dot(d1, d1), e = Dot(d2, d2), f = Dot(d2, r);
  double s = 0, t = 0;
  if (a <= 0 && e <= 0) {
  } else if (a <= 0) {
    t = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = Dot(d1, r);
    if (e <= 0) {
      s = std::clamp(-c / a, 0.0, 1.0);
    } else {
      const double b = Dot(d1, d2), denom = a * e - b * b;
      s = denom > 0 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
      // The best t for this s on the endless second line. If it falls outside the segment it is
      // moved to that end, and s must be worked out again to match.
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0, 1.0);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0, 1.0);
      }
    }
  }
  _on_p = _p0 + d1 * s;
  _on_q = _q0 + d2 * t;
}

// Where the box tree's float test saw a touch that exact arithmetic does not: halfway between the nearest points.
d3_t NearestMidpoint(const d3_t _a[3], const d3_t _b[3]) {
  // The shortest link between two triangles that are apart runs from a corner to a triangle or
  // between two edges, so six corner tests and nine edge pairs cover it. The strict comparison
  // keeps the first of equal candidates.
  double best = INFINITY;
  d3_t mid = _a[0];
  auto consider = [&](d3_t _p, d3_t _q) {
    const d3_t d = _p - _q;
    const double dd = Dot(d, d);
    if (dd < best) {
      best = dd;
      mid = (_p + _q) * 0.5;
    }
  };
  for (int i = 0; i < 3; ++i) {
    consider(_a[i], NearestOnTriangle(_a[i], _b));
    consider(NearestOnTriangle(_b[i], _a), _b[i]);
    for (int j = 0; j < 3; ++j) {
      d3_t p, q;
      NearestOnSegments(_a[i], _a[(i + 1) % 3], _b[j], _b[(j + 1) % 3], p, q);
      consider(p, q);
    }
  }
  return mid;
}

// The part of triangle _t on the plane where the signed distances _d vanish: the ends of that segment along _axis.
bool SpanOnPlane(const d3_t _t[3], const double _d[3], d3_t _axis, d3_t& _lo, d3_t& _hi) {
  // Collects the corners on the plane and the points where an edge changes sign. For _d = {1, -1,
  // 0} these are the point 1 / (1 + 1) = 0.5 along the first edge, and the third corner. The signs
  // must be strict, so a corner at 0 is not counted again as a crossing.
  d3_t points[3];
  int n = 0;
  for (int i = 0; i < 3 && n < 3; ++i) {
    const int j = (i + 1) % 3;
    if (_d[i] == 0) points[n++] = _t[i];
    if (n < 3 && ((_d[i] < 0 && _d[j] > 0) || (_d[i] > 0 && _d[j] < 0)))
      points[n++] = _t[i] + (_t[j] - _t[i]) * (_d[i] / (_d[i] - _d[j]));
  }
  if (n == 0) return false;
  _lo = _hi = points[0];
  for (int i = 1; i < n; ++i) {
    if (Dot(points[i], _axis) < Dot(_lo, _axis)) _lo = points[i];
    if (Dot(points[i], _axis) > Dot(_hi, _axis)) _hi = points[i];
  }
  return true;
}

// The centre of the overlap of two triangles in one plane: _a clipped to _b's three edges.
bool CoplanarCentre(const d3_t _a[3], const d3_t _b[3], d3_t _normal, double _tolerance, d3_t& _centre) {
  // Cuts the polygon with one edge of _b after another. _normal must follow _b's own winding, or
  // inward would point out of _b and the wrong side would be kept. Cutting (0, 0, 0), (2, 0, 0),
  // (0, 0, 2) by (0.5, 0, 0.5), (3, 0, 0.5), (0.5, 0, 3) leaves a triangle whose corners have
  // their mean at about (0.83, 0, 0.83).
  std::vector<d3_t> poly(_a, _a + 3), next;
  for (int k = 0; k < 3 && !poly.empty(); ++k) {
    const d3_t origin = _b[k];
    d3_t inward = Cross(_normal, _b[(k + 1) % 3] - origin);
    const double length = std::sqrt(Dot(inward, inward));
    if (!(length > 0)) continue;
    inward = inward * (1 / length);
    next.clear();
    for (size_t i = 0; i < poly.size(); ++i) {
      const d3_t p = poly[i], q = poly[(i + 1) % poly.size()];
      // The tolerance moves the edge outwards a little, so triangles that share just an edge or a
      // corner still leave a polygon.
      const double dp = Dot(inward, p - origin) + _tolerance, dq = Dot(inward, q - origin) + _tolerance;
      if (dp >= 0) next.push_back(p);
      if ((dp >= 0) != (dq >= 0)) next.push_back(p + (q - p) * (dp / (dp - dq)));
    }
    poly.swap(next);
  }
  if (poly.empty()) return false;
  d3_t sum{0, 0, 0};
  for (const d3_t& p : poly) sum = sum + p;
  _centre = sum * (1.0 / double(poly.size()));
  return true;
}

// The midpoint of the segment along which two touching triangles cross; for triangles in one plane the centre of
// their overlap.
d3_t CrossingMidpoint(const d3_t _a[3], const d3_t _b[3]) {
  d3_t na = Cross(_a[1] - _a[0], _a[2] - _a[0]), nb = Cross(_b[1] - _b[0], _b[2] - _b[0]);
  const double la = std::sqrt(Dot(na, na)), lb = std::sqrt(Dot(nb, nb));
  if (!(la > 0) || !(lb > 0)) return NearestMidpoint(_a, _b);
  na = na * (1 / la);
  nb = nb * (1 / lb);
  double size = 0;
  for (int i = 0; i < 3; ++i) {
    const d3_t ea = _a[(i + 1) % 3] - _a[i], eb = _b[(i + 1) % 3] - _b[i];
    size = std::max(size, std::max(Dot(ea, ea), Dot(eb, eb)));
  }
  // Scales with the longest edge of the two triangles: a length of 2 gives 2e-9.
  const double tolerance = 1e-9 * std::sqrt(size);
  double da[3], db[3];
  bool flat = true;
  for (int i = 0; i < 3; ++i) {
    da[i] = Dot(nb, _a[i] - _b[0]);
    db[i] = Dot(na, _b[i] - _a[0]);
    if (std::fabs(da[i]) <= tolerance) da[i] = 0;
    if (std::fabs(db[i]) <= tolerance) db[i] = 0;
    flat = flat && da[i] == 0 && db[i] == 0;
  }
  d3_t centre;
  if (flat) return CoplanarCentre(_a, _b, nb, tolerance, centre) ? centre : NearestMidpoint(_a, _b);
  const d3_t axis = Cross(na, nb);
  d3_t a_lo, a_hi, b_lo, b_hi;
  // Each triangle meets the other's plane in a segment along axis; the overlap runs from the later
  // start to the earlier end. For (0, 0, 0), (2, 0, 0), (0, 0, 2) crossed by (0.5, -1, 0.5), (0.5,
  // 1, 0.5), (1.5, 0, -1) it lies between (0.5, 0, 0.5) and (0.83, 0, 0), so the point is (0.67,
  // 0, 0.25).
  if (Dot(axis, axis) > 0 && SpanOnPlane(_a, da, axis, a_lo, a_hi) && SpanOnPlane(_b, db, axis, b_lo, b_hi)) {
    const d3_t lo = Dot(a_lo, axis) > Dot(b_lo, axis) ? a_lo : b_lo;
    const d3_t hi = Dot(a_hi, axis) < Dot(b_hi, axis) ? a_hi : b_hi;
    if (Dot(lo, axis) <= Dot(hi, axis)) return (lo + hi) * 0.5;
  }
  return NearestMidpoint(_a, _b);
}

// ---- Rays -------------------------------------------------------------------------------------------------------

// A ray in some box's frame, with the parameter at which it enters the box.
struct ray_job_t {
  const obb_box_t* box;
  float origin[3];
  float direction[3];
  float enter;
};

// The ray taken into _box's frame (relative to the frame it was in).
void IntoBox(const obb_box_t& _box, const float _origin[3], const float _direction[3], ray_job_t& _out) {
  // A child box is stored relative to its parent, so the ray must come in the parent's frame, or
  // in model space for the root. The orientation's columns are the box's axes, hence the sums down
  // each column. The caller sets enter.
  const float d[3] = {_origin[0] - _box.position[0], _origin[1] - _box.position[1], _origin[2] - _box.position[2]};
  const float(*o)[3] = _box.orientation;
  for (int i = 0; i < 3; ++i) {
    _out.origin[i] = o[0][i] * d[0] + o[1][i] * d[1] + o[2][i] * d[2];
    _out.direction[i] = o[0][i] * _direction[0] + o[1][i] * _direction[1] + o[2][i] * _direction[2];
  }
  _out.box = &_box;
}

// Clips [_lo, _hi] to the parameters at which the ray is inside the box widened by _slack; false when empty.
bool ClipToBox(const ray_job_t& _ray, float _slack, float& _lo, float& _hi) {
  for (int i = 0; i < 3; ++i) {
    const float h = _ray.box->half_extents[i] + _slack, o = _ray.origin[i], d = _ray.direction[i];
    if (d == 0.0f) {
      if (std::fabs(o) > h) return false;
      continue;
    }
    const float inv = 1.0f / d;
    float t1 = (-h - o) * inv, t2 = (h - o) * inv;
    if (t1 > t2) std::swap(t1, t2);
    // std::max and std::min return their first argument when the comparison involves NaN, so a NaN
    // bound leaves the interval as it was and does not cull the box.
    _lo = std::max(_lo, t1);
    _hi = std::min(_hi, t2);
    if (!(_lo <= _hi)) return false;
  }
  return true;
}

// The parameter at which the ray meets a triangle from either side, FLT_MAX when it does not.
float TriangleHit(const ray_t& _ray, const obb_triangle_t& _t) {
  // The primitive sees one side only; exchanging two corners turns the triangle round, so the
  // second call covers the other side.
  float t = rt_one_sided_triangle_c::IntersectRayTriangle(_ray, _t.p1, _t.p2, _t.p3);
  if (t == FLT_MAX) t = rt_one_sided_triangle_c::IntersectRayTriangle(_ray, _t.p1, _t.p3, _t.p2);
  return t;
}

void CopyCorners(const obb_triangle_t& _t, float _out[9]) {
  std::memcpy(_out, &_t.p1.x, sizeof(float) * 3);
  std::memcpy(_out + 3, &_t.p2.x, sizeof(float) * 3);
  std::memcpy(_out + 6, &_t.p3.x, sizeof(float) * 3);
}

}  // namespace

// ---- Model ------------------------------------------------------------------------------------------------------

struct mesh_collision_model_c::data_t {
  bool finalized = false;
  uint32_t triangle_count = 0;
  obb_tree_model_c tree;
  placement_t placement = Place(k_identity);
  float slack = 0.0f;  // widening of the boxes for rays, against rounding down the tree
  std::vector<ray_job_t> rays;

  // The last intersection.
  enum { HIT_NONE, HIT_RAY, HIT_MODEL } hit = HIT_NONE;
  placement_t hit_placement;  // this model's, at the time of the test
  float point[3];
  float mine[9];
  float other_model[9];  // in the other model's space
  // Worked out during the test, because the other model's placement may have been given for that
  // call alone.
  float other_world[9];

  void RequireFinalized() const {
    if (!finalized) throw Inconsistency("Collision model used before it was finalized.");
  }
};

mesh_collision_model_c* mesh_collision_model_c::Create(bool) { return new mesh_collision_model_c(); }

mesh_collision_model_c::mesh_collision_model_c() : data_(new data_t()) {}

// Defined here because unique_ptr needs the complete data_t to delete it.
mesh_collision_model_c::~mesh_collision_model_c() = default;

void mesh_collision_model_c::AddTriangle(const float* _v1, const float* _v2, const float* _v3) {
  if (data_->finalized) throw Inconsistency("A triangle was added to a finalized collision model.");
  const vector3_c a(_v1[0], _v1[1], _v1[2]), b(_v2[0], _v2[1], _v2[2]), c(_v3[0], _v3[1], _v3[2]);
  // The identifier is the triangle's index: the tree keeps its triangles in the order added.
  if (data_->tree.AddTriangle(a, b, c, data_->triangle_count) != OBB_OK) throw std::bad_alloc();
  // Counted after the tree has taken the triangle, so a failed add uses up no identifier.
  ++data_->triangle_count;
}

void mesh_collision_model_c::Finalize() {
  if (data_->finalized) throw Inconsistency("Collision model finalized twice.");
  if (data_->triangle_count > 0) {
    if (data_->tree.EndModel() != OBB_OK) throw std::bad_alloc();
    const obb_box_t& root = data_->tree.GetBoxes()[0];
    float reach = 0.0f;
    for (int i = 0; i < 3; ++i) reach = std::max(reach, std::fabs(root.position[i]) + root.half_extents[i]);
    // Grows with how far the root box reaches from the origin, because float rounding does too: a
    // centre at 10 with a half extent of 2 gives a reach of 12 and a slack of 1.2e-4.
    data_->slack = 1e-5f * reach;
  }
  data_->finalized = true;
}

void mesh_collision_model_c::SetTransform(const float _transform[16]) { data_->placement = Place(_transform); }

bool mesh_collision_model_c::Collision(mesh_collision_model_c* _other, int _accuracy, int _max_time_ms,
                                       const float* _other_transform) {
  (void)_accuracy;
  data_t& me = *data_;
  me.hit = data_t::HIT_NONE;
  if (!_other) return false;
  me.RequireFinalized();
  _other->data_->RequireFinalized();
  const data_t& other = *_other->data_;
  const placement_t& p1 = me.placement;
  const placement_t p2 = _other_transform ? Place(_other_transform) : other.placement;
  // Models without triangles must stop here, because Finalize built no tree for them.
  if (me.triangle_count == 0 || other.triangle_count == 0 || !p1.usable || !p2.usable) return false;

  using clock = std::chrono::steady_clock;
  const clock::time_point start = _max_time_ms > 0 ? clock::now() : clock::time_point();
  // The call is not interrupted: the limit is compared once it has returned, and a late answer is
  // dropped before a hit is stored. The contacts come back in globals, so they are read before
  // another test can run.
  const uint32_t code = CollideModels(p1.r, p1.t, p1.s, &me.tree, p2.r, p2.t, p2.s, &other.tree, OBB_FIRST_CONTACT);
  if (code != OBB_OK) throw std::bad_alloc();
  if (_max_time_ms > 0 && clock::now() - start > std::chrono::milliseconds(_max_time_ms)) throw TimeoutExpired();
  if (obb_contact_count == 0) return false;

  const obb_triangle_t& mine = me.tree.GetTriangles()[obb_contacts[0].id1];
  const obb_triangle_t& theirs = other.tree.GetTriangles()[obb_contacts[0].id2];
  CopyCorners(mine, me.mine);
  CopyCorners(theirs, me.other_model);
  // The other triangle in this model's space: through the world, x = r1^T (s2 r2 y + t2 - t1) / s1.
  d3_t a[3] = {D3(mine.p1), D3(mine.p2), D3(mine.p3)}, b[3];
  for (int k = 0; k < 3; ++k) {
    const float* y = me.other_model + 3 * k;
    ToWorld(p2, y, me.other_world + 3 * k);
    // With both models unrotated, t1 = (5, 0, 0), s1 = 2, t2 = (7, 0, 0) and s2 = 1, the corner
    // (1, 0, 0) gives w = 1 + 7 - 5 = 3 along x, and then x = 3 / 2 = 1.5.
    double w[3];
    for (int i = 0; i < 3; ++i)
      w[i] = p2.s * (double(p2.r[i][0]) * y[0] + double(p2.r[i][1]) * y[1] + double(p2.r[i][2]) * y[2]) + p2.t[i] -
             p1.t[i];
    double x[3];
    for (int i = 0; i < 3; ++i) x[i] = (p1.r[0][i] * w[0] + p1.r[1][i] * w[1] + p1.r[2][i] * w[2]) / p1.s;
    b[k] = {x[0], x[1], x[2]};
  }
  const d3_t point = CrossingMidpoint(a, b);
  me.point[0] = float(point.x);
  me.point[1] = float(point.y);
  me.point[2] = float(point.z);
  me.hit_placement = p1;
  me.hit = data_t::HIT_MODEL;
  return true;
}

bool mesh_collision_model_c::RayCollision(const float _origin[3], const float _direction[3], bool _closest,
                                          float _segment_min, float _segment_max) {
  data_t& me = *data_;
  me.hit = data_t::HIT_NONE;
  me.RequireFinalized();
  const placement_t& p = me.placement;
  if (me.triangle_count == 0 || !p.usable) return false;
  const float lo = std::max(_segment_min, 0.0f);
  // Written as a negation so that a NaN limit ends here too.
  if (!(lo <= _segment_max)) return false;

  // Into model space: x = r^T (w - t) / s; the parameter along the ray is unchanged.
  ray_t ray;
  const float w[3] = {_origin[0] - p.t[0], _origin[1] - p.t[1], _origin[2] - p.t[2]};
  float* o = &ray.origin.x;
  float* d = &ray.direction.x;
  for (int i = 0; i < 3; ++i) {
    // For t = (5, 0, 0), s = 2 and a quarter turn about z, origin (7, 0.5, 0.5) and direction (-1,
    // 0, 0) become (0.25, -1, 0.25) and (0, 0.5, 0). The plane y = 0 is then met at parameter 2,
    // just as x = 5 is in the world. Making the direction unit length here would break that match.
    o[i] = (p.r[0][i] * w[0] + p.r[1][i] * w[1] + p.r[2][i] * w[2]) / p.s;
    d[i] = (p.r[0][i] * _direction[0] + p.r[1][i] * _direction[1] + p.r[2][i] * _direction[2]) / p.s;
  }

  std::vector<ray_job_t>& pending = me.rays;
  pending.clear();
  ray_job_t root;
  IntoBox(me.tree.GetBoxes()[0], o, d, root);
  float enter = lo, leave = _segment_max;
  if (!ClipToBox(root, me.slack, enter, leave)) return false;
  root.enter = enter;
  pending.push_back(root);

  float best = _segment_max;
  const obb_triangle_t* found = nullptr;
  while (!pending.empty()) {
    const ray_job_t job = pending.back();
    pending.pop_back();
    // best may have shrunk since this box was pushed, so its entry is checked again.
    if (job.enter > best) continue;
    const obb_box_t& box = *job.box;
    if (box.IsLeaf()) {
      const float t = TriangleHit(ray, *box.triangle);
      if (!(t >= lo && t <= best)) continue;  // NaN from a NaN ray too
      best = t;
      found = box.triangle;
      if (!_closest) break;
      continue;
    }
    // The nearer child is taken first.
    ray_job_t child[2];
    bool meets[2];
    const obb_box_t* boxes[2] = {box.first_child, box.second_child};
    for (int c = 0; c < 2; ++c) {
      IntoBox(*boxes[c], job.origin, job.direction, child[c]);
      // Clipping against best, not the segment's end, drops children that begin beyond the closest
      // hit so far.
      float a = lo, b = best;
      meets[c] = ClipToBox(child[c], me.slack, a, b);
      child[c].enter = a;
    }
    const int nearer = meets[0] && meets[1] ? (child[1].enter < child[0].enter ? 1 : 0) : meets[0] ? 0 : 1;
    // The stack returns the last push first, so the farther child goes in first. When neither
    // child is met, nearer is 1 but both pushes are skipped.
    if (meets[1 - nearer]) pending.push_back(child[1 - nearer]);
    if (meets[nearer]) pending.push_back(child[nearer]);
  }
  if (!found) return false;
  for (int i = 0; i < 3; ++i) me.point[i] = o[i] + best * d[i];
  CopyCorners(*found, me.mine);
  me.hit_placement = p;
  me.hit = data_t::HIT_RAY;
  return true;
}

bool mesh_collision_model_c::GetCollisionPoint(float _point[3], bool _model_space) const {
  const data_t& me = *data_;
  if (me.hit == data_t::HIT_NONE) return false;
  // The point is stored in model space and the world answer uses the placement kept from the test,
  // so a later SetTransform does not move it.
  if (_model_space)
    std::memcpy(_point, me.point, sizeof(me.point));
  else
    ToWorld(me.hit_placement, me.point, _point);
  return true;
}

bool mesh_collision_model_c::GetCollidingTriangles(float _mine[9], float _other[9], bool _model_space) const {
  const data_t& me = *data_;
  if (me.hit == data_t::HIT_NONE) return false;
  for (int k = 0; k < 3; ++k) {
    if (_model_space)
      std::memcpy(_mine + 3 * k, me.mine + 3 * k, sizeof(float) * 3);
    else
      ToWorld(me.hit_placement, me.mine + 3 * k, _mine + 3 * k);
  }
  if (_other && me.hit == data_t::HIT_MODEL)
    std::memcpy(_other, _model_space ? me.other_model : me.other_world, sizeof(me.other_model));
  return true;
}

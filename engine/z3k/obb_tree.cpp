/*
 * Builds a binary tree of oriented boxes over a model's triangles and finds which triangles of two
 * placed models touch. EndModel turns the added triangles into area-weighted moments, orients each
 * group's box by the eigenvectors of its covariance, splits the group at its mean, and finally
 * makes child placements relative to their parents. CollideModels walks two finished trees
 * together, drops box pairs that a separating axis parts, and lists the ids of touching triangles.
 * The contact list, the counters and the pending pairs are shared globals, so each test overwrites
 * the last one's results and tests must not run concurrently.
 */
#include "z3k/obb_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

// Allocated with new[] by AppendContact and kept between tests; a new test resets only the count.
// Growing moves the array, so a pointer into it does not outlast a later test.
obb_contact_t* obb_contacts = nullptr;
uint32_t obb_contact_capacity = 0;
uint32_t obb_contact_count = 0;
uint32_t obb_box_tests = 0;
uint32_t obb_triangle_tests = 0;

namespace {

// The box array holds 2n records in 32-bit counts; far beyond any mesh the engine draws.
const uint32_t k_max_triangles = 1u << 30;

// ---- 3x3 helpers, column-vector convention ----------------------------------------------------------------------

void SetIdentity(float _m[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) _m[i][j] = i == j ? 1.0f : 0.0f;
}

// _out = _a * _b
void Mul(float _out[3][3], const float _a[3][3], const float _b[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) _out[i][j] = _a[i][0] * _b[0][j] + _a[i][1] * _b[1][j] + _a[i][2] * _b[2][j];
}

// _out = _a^T * _b
void MulTransposed(float _out[3][3], const float _a[3][3], const float _b[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) _out[i][j] = _a[0][i] * _b[0][j] + _a[1][i] * _b[1][j] + _a[2][i] * _b[2][j];
}

// _out = _a * _v
void Mul(float _out[3], const float _a[3][3], const float _v[3]) {
  for (int i = 0; i < 3; ++i) _out[i] = _a[i][0] * _v[0] + _a[i][1] * _v[1] + _a[i][2] * _v[2];
}

// _out = _a^T * _v
void MulTransposed(float _out[3], const float _a[3][3], const float _v[3]) {
  for (int i = 0; i < 3; ++i) _out[i] = _a[0][i] * _v[0] + _a[1][i] * _v[1] + _a[2][i] * _v[2];
}

float Dot(const vector3_c& _a, const vector3_c& _b) { return _a.x * _b.x + _a.y * _b.y + _a.z * _b.z; }

vector3_c Cross(const vector3_c& _a, const vector3_c& _b) {
  return vector3_c(_a.y * _b.z - _a.z * _b.y, _a.z * _b.x - _a.x * _b.z, _a.x * _b.y - _a.y * _b.x);
}

// ---- Build ------------------------------------------------------------------------------------------------------

struct moment_t {
  // The weight of the triangle in its group. ComputeMoments replaces a zero here, so a group's sum
  // can be divided by.
  float area;
  float m[3];     // one triangle: its centroid; an accumulator: the sum of area * centroid
  float s[3][3];  // second moment
};

void ClearMoment(moment_t& _acc) { std::memset(&_acc, 0, sizeof(_acc)); }

// The centroid is weighted by area here, while the second moment of a triangle with area already
// carries that weight and is added as it is.
void AddMoment(moment_t& _acc, const moment_t& _t) {
  _acc.area += _t.area;
  for (int i = 0; i < 3; ++i) _acc.m[i] += _t.area * _t.m[i];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) _acc.s[i][j] += _t.s[i][j];
}

void Mean(float _out[3], const moment_t& _acc) {
  for (int i = 0; i < 3; ++i) _out[i] = _acc.m[i] / _acc.area;
}

// Second moment minus sum times sum over area, not divided by the area, since a common factor
// leaves the eigenvectors alone. For a lone triangle with corner x values 0, 3, 0 and area 4.5, s
// is 6.75 and m is 4.5, which gives 2.25.
void Covariance(float _out[3][3], const moment_t& _acc) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) _out[i][j] = _acc.s[i][j] - _acc.m[i] * _acc.m[j] / _acc.area;
}

// Fills one moment per triangle. Zero areas are replaced in a second pass, because the smallest
// non-zero area is known only after the first: areas 0, 2, 0.5 become 0.5, 2, 0.5, and a model
// with nothing but zero areas gets 1 throughout.
void ComputeMoments(moment_t* _moments, const obb_triangle_t* _triangles, uint32_t _count) {
  bool zero_area = false;
  float smallest = 0.0f;
  for (uint32_t t = 0; t < _count; ++t) {
    const float* p = &_triangles[t].p1.x;
    const float* q = &_triangles[t].p2.x;
    const float* r = &_triangles[t].p3.x;
    moment_t& mo = _moments[t];
    vector3_c n = Cross(_triangles[t].p2 - _triangles[t].p1, _triangles[t].p3 - _triangles[t].p1);
    mo.area = 0.5f * std::sqrt(Dot(n, n));
    for (int i = 0; i < 3; ++i) mo.m[i] = (p[i] + q[i] + r[i]) / 3.0f;
    if (mo.area != 0.0f) {
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          mo.s[i][j] = (mo.area / 12.0f) * (9.0f * mo.m[i] * mo.m[j] + p[i] * p[j] + q[i] * q[j] + r[i] * r[j]);
      // Zero in smallest means that no triangle with area has been met yet.
      if (smallest == 0.0f || mo.area < smallest) smallest = mo.area;
    } else {
      zero_area = true;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) mo.s[i][j] = p[i] * p[j] + q[i] * q[j] + r[i] * r[j];
    }
  }
  if (!zero_area) return;
  std::fputs("----\n", stderr);
  std::fputs("Warning!  Some triangles have zero area!\n", stderr);
  std::fputs("----\n", stderr);
  if (smallest == 0.0f) smallest = 1.0f;
  for (uint32_t t = 0; t < _count; ++t)
    if (_moments[t].area == 0.0f) _moments[t].area = smallest;
}

// Widens the per-axis range of the box frame _r by the three corners of a triangle (x projected as R^T * x).
void Widen(float _min[3], float _max[3], const float _r[3][3], const obb_triangle_t& _t) {
  const vector3_c* corners[3] = {&_t.p1, &_t.p2, &_t.p3};
  for (const vector3_c* c : corners) {
    float p[3];
    MulTransposed(p, _r, &c->x);
    // The else is enough because StartRange began the range at a real corner: the minimum never
    // exceeds the maximum, so one value cannot move both ends.
    for (int i = 0; i < 3; ++i) {
      if (p[i] < _min[i])
        _min[i] = p[i];
      else if (p[i] > _max[i])
        _max[i] = p[i];
    }
  }
}

void StartRange(float _min[3], float _max[3], const float _r[3][3], const obb_triangle_t& _t) {
  MulTransposed(_min, _r, &_t.p1.x);
  std::memcpy(_max, _min, sizeof(float) * 3);
}

// Centre and half-extents from the range in the box frame.
void PlaceBox(obb_box_t& _box, const float _min[3], const float _max[3]) {
  // Needs the orientation to be set already, since the centre is found in the box frame and
  // rotated back into model coordinates. It overwrites the position, which for a group held the
  // mean until now.
  float c[3];
  for (int i = 0; i < 3; ++i) c[i] = (_min[i] + _max[i]) / 2.0f;
  Mul(_box.position, _box.orientation, c);
  for (int i = 0; i < 3; ++i) _box.half_extents[i] = (_max[i] - _min[i]) / 2.0f;
}

bool IsZero(const vector3_c& _v) { return _v.x == 0.0f && _v.y == 0.0f && _v.z == 0.0f; }

// Scaled by the largest component first, so that the squares cannot overflow.
vector3_c Unit(const vector3_c& _v) {
  // The vector must not be zero; callers check with IsZero. For (3e20, 4e20, 0) the squares would
  // exceed a float, but dividing by 4e20 first gives (0.75, 1, 0) with length 1.25, and then (0.6,
  // 0.8, 0).
  vector3_c v = _v / std::max(std::fabs(_v.x), std::max(std::fabs(_v.y), std::fabs(_v.z)));
  return v / std::sqrt(Dot(v, v));
}

// Fits a box to one triangle without the eigen solver: first axis along the longest edge, third
// along the normal, second across both. Corners (0,0,0), (4,0,0), (0,3,0) give half-extents 2.5,
// 1.2 and 0, a flat box.
void FitLeaf(obb_box_t& _box, const obb_triangle_t& _t) {
  vector3_c u12 = _t.p1 - _t.p2, u23 = _t.p2 - _t.p3, u31 = _t.p3 - _t.p1;
  float d12 = Dot(u12, u12), d23 = Dot(u23, u23), d31 = Dot(u31, u31);
  vector3_c longest;
  if (d12 > d23)
    longest = d12 > d31 ? u12 : u31;
  else
    longest = d23 > d31 ? u23 : u31;
  vector3_c axis[3];
  vector3_c normal = Cross(u12, u23);
  if (IsZero(longest)) {
    // All corners in one point: any frame holds it, and a finite one keeps the box tests exact.
    axis[0] = vector3_c(1, 0, 0);
    axis[1] = vector3_c(0, 1, 0);
    axis[2] = vector3_c(0, 0, 1);
  } else {
    axis[0] = Unit(longest);
    if (IsZero(normal)) {
      // Corners on one line: any normal across the line will do.
      vector3_c a = axis[0];
      // The coordinate axis where the edge direction has its smallest component is the one
      // farthest from parallel, which keeps the cross product well away from zero. For (1, 0, 0)
      // it picks y, and the normal becomes (0, 0, 1).
      vector3_c other = std::fabs(a.x) <= std::fabs(a.y) && std::fabs(a.x) <= std::fabs(a.z) ? vector3_c(1, 0, 0)
                        : std::fabs(a.y) <= std::fabs(a.z)                                   ? vector3_c(0, 1, 0)
                                                                                             : vector3_c(0, 0, 1);
      normal = Cross(a, other);
    }
    axis[2] = Unit(normal);
    axis[1] = Cross(axis[2], axis[0]);
  }
  for (int i = 0; i < 3; ++i) {
    // Axes are stored as columns, so that the transposed matrix times a point gives its
    // coordinates along them, as Widen and StartRange expect.
    _box.orientation[i][0] = (&axis[0].x)[i];
    _box.orientation[i][1] = (&axis[1].x)[i];
    _box.orientation[i][2] = (&axis[2].x)[i];
  }
  float lo[3], hi[3];
  StartRange(lo, hi, _box.orientation, _t);
  Widen(lo, hi, _box.orientation, _t);
  PlaceBox(_box, lo, hi);
  _box.first_child = _box.second_child = nullptr;
  // Points into the model's own triangle array, which therefore must not move or be freed while
  // the boxes are in use.
  _box.triangle = &_t;
}

// Orientation and mean of a group of more than one triangle; the identity when the solver struggled.
void OrientGroup(obb_box_t& _box, const moment_t& _acc, int _max_sweeps) {
  // Leaves the mean in the position, where Split reads it as the dividing point. Both limits
  // passed in, 49 and 30, lie below the 50 that a failed solver returns, so a failure, which
  // writes no orientation, ends in the identity too.
  float k[3][3];
  Mean(_box.position, _acc);
  Covariance(k, _acc);
  if (EigenAndSort(k, _box.orientation) > _max_sweeps) SetIdentity(_box.orientation);
}

struct build_t {
  const obb_triangle_t* triangles;
  const moment_t* moments;
  // A permutation of the triangle numbers, in which each group is one unbroken run. Splitting
  // reorders a run in place, and the triangles themselves stay put.
  uint32_t* index;
  obb_box_t* boxes;
  uint32_t next_box;
};

struct split_t {
  uint32_t box;
  uint32_t start;
  uint32_t count;
};

// Splits one box whose orientation is set and whose position holds the mean of its group; the children that need
// splitting in turn are returned through _out (first group first).
int Split(build_t& _b, const split_t& _job, split_t _out[2]) {
  obb_box_t& box = _b.boxes[_job.box];
  uint32_t* index = _b.index + _job.start;
  const uint32_t k = _job.count;
  // Happens only for a model of a single triangle, since single-triangle children are fitted below
  // and never queued.
  if (k == 1) {
    FitLeaf(box, _b.triangles[index[0]]);
    return 0;
  }
  // Column 0 is the direction of widest spread, where EigenAndSort puts it, or plain x when the
  // identity was used. The mean's projection onto it is taken now because PlaceBox later replaces
  // the position.
  const float axis[3] = {box.orientation[0][0], box.orientation[1][0], box.orientation[2][0]};
  const float a0 = axis[0] * box.position[0] + axis[1] * box.position[1] + axis[2] * box.position[2];

  float lo[3], hi[3];
  StartRange(lo, hi, box.orientation, _b.triangles[index[0]]);
  moment_t group[2];
  ClearMoment(group[0]);
  ClearMoment(group[1]);
  uint32_t first = 0;
  for (uint32_t i = 0; i < k; ++i) {
    uint32_t t = index[i];
    Widen(lo, hi, box.orientation, _b.triangles[t]);
    const float* c = _b.moments[t].m;
    // Two triangles are parted one to each side whatever their centroids, so the mean is not
    // consulted for them.
    bool to_first = k == 2 ? i == 0 : axis[0] * c[0] + axis[1] * c[1] + axis[2] * c[2] < a0;
    if (to_first) {
      // Swaps the triangle to the end of the first group. As first never passes i, entries not yet
      // visited stay untouched: with 2 and 5 belonging first, 7 2 5 becomes 2 7 5 and then 2 5 7.
      index[i] = index[first];
      index[first++] = t;
    }
    AddMoment(group[to_first ? 0 : 1], _b.moments[t]);
  }
  // All centroids fell on one side, as when they coincide. One child would be empty and the other
  // as large as its parent, so splitting would never end; the run is halved instead and the
  // moments are summed again for the new halves.
  if (first == 0 || first == k) {
    first = k / 2;
    ClearMoment(group[0]);
    ClearMoment(group[1]);
    for (uint32_t i = 0; i < k; ++i) AddMoment(group[i < first ? 0 : 1], _b.moments[index[i]]);
  }
  PlaceBox(box, lo, hi);

  const uint32_t counts[2] = {first, k - first};
  const uint32_t starts[2] = {_job.start, _job.start + first};
  // Both children are taken from the array at once and lie side by side. Each split adds two boxes
  // and one more group, so n triangles use 2n - 1 boxes, within the 2n allocated.
  obb_box_t* children[2] = {&_b.boxes[_b.next_box], &_b.boxes[_b.next_box + 1]};
  box.first_child = children[0];
  box.second_child = children[1];
  box.triangle = nullptr;
  int jobs = 0;
  for (int c = 0; c < 2; ++c) {
    uint32_t child = _b.next_box++;
    if (counts[c] > 1) {
      OrientGroup(*children[c], group[c], 30);
      _out[jobs++] = split_t{child, starts[c], counts[c]};
    } else {
      FitLeaf(*children[c], _b.triangles[_b.index[starts[c]]]);
    }
  }
  return jobs;
}

// Every box is built in model coordinates; children are then made relative to their parent. A child's index is
// above its parent's, so walking down the array converts each child while its parent is still absolute.
void MakeRelative(obb_box_t* _boxes, uint32_t _used) {
  // The root stays in model coordinates, having no parent. Half-extents need no change, because a
  // rotation and a shift keep lengths.
  for (uint32_t i = _used; i-- > 0;) {
    const obb_box_t& parent = _boxes[i];
    if (parent.IsLeaf()) continue;
    obb_box_t* children[2] = {parent.first_child, parent.second_child};
    for (obb_box_t* c : children) {
      float r[3][3], d[3], t[3];
      MulTransposed(r, parent.orientation, c->orientation);
      for (int k = 0; k < 3; ++k) d[k] = c->position[k] - parent.position[k];
      MulTransposed(t, parent.orientation, d);
      // Written back only now, because the child's old orientation is an input to the product and
      // would be spoilt by writing in place.
      std::memcpy(c->orientation, r, sizeof(r));
      std::memcpy(c->position, t, sizeof(t));
    }
  }
}

// ---- Collision test ---------------------------------------------------------------------------------------------

struct pair_t {
  const obb_box_t* b1;
  const obb_box_t* b2;
  float r[3][3];  // b2's frame in b1's
  // Centre of b2 in b1's frame, in model 1's units.
  float t[3];
};

// The pending box pairs of the descent. Ordinary trees stay within the fixed part; deep ones grow a heap copy
// that later tests reuse.
pair_t g_fixed_pairs[128];
pair_t* g_pairs = g_fixed_pairs;
uint32_t g_pair_capacity = 128;

// Doubles the pending list. On failure the old list stays in place and valid, since it is released
// only after the copy; the fixed array is not from the heap and must never be deleted.
bool GrowPairs() {
  uint64_t capacity = uint64_t(g_pair_capacity) * 2;
  if (capacity > UINT32_MAX) return false;
  pair_t* grown = new (std::nothrow) pair_t[capacity];
  if (!grown) return false;
  std::memcpy(grown, g_pairs, sizeof(pair_t) * g_pair_capacity);
  if (g_pairs != g_fixed_pairs) delete[] g_pairs;
  g_pairs = grown;
  g_pair_capacity = uint32_t(capacity);
  return true;
}

// Capacity goes 10, 20, 40 and so on. When it cannot grow, the contacts already found and their
// count are left as they were.
uint32_t AppendContact(uint32_t _id1, uint32_t _id2) {
  if (obb_contact_count == obb_contact_capacity) {
    uint64_t capacity = obb_contact_capacity == 0 ? 10 : uint64_t(obb_contact_capacity) * 2;
    if (capacity > UINT32_MAX) return OBB_CONTACTS_OUT_OF_MEMORY;
    obb_contact_t* grown = new (std::nothrow) obb_contact_t[capacity];
    if (!grown) return OBB_CONTACTS_OUT_OF_MEMORY;
    if (obb_contact_count) std::memcpy(grown, obb_contacts, sizeof(obb_contact_t) * obb_contact_count);
    delete[] obb_contacts;
    obb_contacts = grown;
    obb_contact_capacity = uint32_t(capacity);
  }
  obb_contacts[obb_contact_count++] = obb_contact_t{_id1, _id2};
  return OBB_OK;
}

struct test_t {
  bool first_contact;
  float mr[3][3];  // model 1 to model 2
  float mt[3];
  // Scale of model 1's coordinates in model 2's units, the reciprocal of s.
  float ms;
  float s;  // scale of model 2's boxes in model 1's units
  // Widening of every box, in model 1's units: composing the placements down the two trees rounds, and boxes that
  // only touch (triangles that share a corner or an edge) must not come apart by that rounding.
  float slack;
};

// With scales 2 and 4, no rotation, and model 1 shifted by 4 in x, ms is 0.5 and mt.x is 1. The
// point x = 2 maps to 2, which agrees with the world: 2 * 2 + 4 = 8, and 8 / 4 = 2.
vector3_c ToModel2(const test_t& _test, const vector3_c& _x) {
  float r[3];
  Mul(r, _test.mr, &_x.x);
  return vector3_c(_test.ms * r[0] + _test.mt[0], _test.ms * r[1] + _test.mt[1], _test.ms * r[2] + _test.mt[2]);
}

// Relative to the sizes and distances in play; rounding of the composed placements stays far below it.
const float k_slack = 1e-5f;

// Distance of a root box's far side from the model origin.
float Reach(const obb_box_t& _root) {
  // A size estimate for the slack rather than an exact bound, since the half-extents run along the
  // box's own axes and not the model's.
  float e = 0.0f;
  for (int i = 0; i < 3; ++i) e = std::max(e, std::fabs(_root.position[i]) + _root.half_extents[i]);
  return e;
}

float MaxAbs(const float _v[3]) { return std::max(std::fabs(_v[0]), std::max(std::fabs(_v[1]), std::fabs(_v[2]))); }

// A miss returns OBB_OK as well, so any other code means that the contact could not be stored. The
// first model's triangle is the one moved; the second is used in its own coordinates.
uint32_t TestTriangles(const test_t& _test, const obb_triangle_t& _a, const obb_triangle_t& _b) {
  ++obb_triangle_tests;
  vector3_c p1 = ToModel2(_test, _a.p1), p2 = ToModel2(_test, _a.p2), p3 = ToModel2(_test, _a.p3);
  if (!TrianglesTouch(p1, p2, p3, _b.p1, _b.p2, _b.p3)) return OBB_OK;
  return AppendContact(_a.id, _b.id);
}

// Depth first, second children before first ones, as a recursion would visit them.
uint32_t Descend(const test_t& _test, const pair_t& _root) {
  uint32_t pending = 0;
  g_pairs[pending++] = _root;
  while (pending) {
    // Taken by value: the pushes below reuse this slot, and growing the list may free the memory
    // it lies in.
    const pair_t pair = g_pairs[--pending];
    if (_test.first_contact && obb_contact_count > 0) return OBB_OK;
    ++obb_box_tests;
    const float* d1 = pair.b1->half_extents;
    const float* d2 = pair.b2->half_extents;
    // Both sets of half-extents are brought to model 1's units, the second through s, before the
    // slack is added.
    const float a[3] = {d1[0] + _test.slack, d1[1] + _test.slack, d1[2] + _test.slack};
    const float bd[3] = {_test.s * d2[0] + _test.slack, _test.s * d2[1] + _test.slack, _test.s * d2[2] + _test.slack};
    if (BoxSeparatingAxis(pair.r, pair.t, a, bd) != 0) continue;
    const bool leaf1 = pair.b1->IsLeaf(), leaf2 = pair.b2->IsLeaf();
    if (leaf1 && leaf2) {
      uint32_t code = TestTriangles(_test, *pair.b1->triangle, *pair.b2->triangle);
      if (code != OBB_OK) return code;
      continue;
    }
    // Room for both children is made before either is written, so the references into the list
    // stay valid while they are filled.
    if (pending + 2 > g_pair_capacity && !GrowPairs()) return OBB_CONTACTS_OUT_OF_MEMORY;
    // Never opens a leaf, which has no children: a leaf in tree 2 forces tree 1 and a leaf in tree
    // 1 forces tree 2. The case of two leaves was dealt with above.
    const bool descend1 = leaf2 || (!leaf1 && pair.b1->half_extents[0] > pair.b2->half_extents[0]);
    const obb_box_t* parent = descend1 ? pair.b1 : pair.b2;
    const obb_box_t* children[2] = {parent->first_child, parent->second_child};
    for (const obb_box_t* c : children) {
      pair_t& next = g_pairs[pending++];
      if (descend1) {
        next.b1 = c;
        next.b2 = pair.b2;
        float d[3];
        // Going down tree 1 changes the frame of reference, so the inverse of the child's
        // placement is applied to b2. Its position is already in model 1's units and needs no
        // scale.
        for (int k = 0; k < 3; ++k) d[k] = pair.t[k] - c->position[k];
        MulTransposed(next.r, c->orientation, pair.r);
        MulTransposed(next.t, c->orientation, d);
      } else {
        next.b1 = pair.b1;
        next.b2 = c;
        float rt[3];
        // Going down tree 2 keeps the frame and appends the child's placement. That position is in
        // model 2's units, hence the factor: with s = 2, no rotation, a child at x = 1 and t.x =
        // 5, the result is 7.
        Mul(next.r, pair.r, c->orientation);
        Mul(rt, pair.r, c->position);
        for (int k = 0; k < 3; ++k) next.t[k] = _test.s * rt[k] + pair.t[k];
      }
    }
  }
  return OBB_OK;
}

}  // namespace

// ---- Model ------------------------------------------------------------------------------------------------------

obb_tree_model_c::~obb_tree_model_c() {
  FreeBoxes();
  FreeTriangles();
}

void obb_tree_model_c::FreeBoxes() {
  delete[] boxes;
  boxes = nullptr;
  box_capacity = 0;
}

void obb_tree_model_c::FreeTriangles() {
  delete[] triangles;
  triangles = nullptr;
  triangle_count = 0;
  triangle_capacity = 0;
}

// Discards any earlier model even when it reports OBB_OUT_OF_SEQUENCE, so triangles can be added
// after either answer.
uint32_t obb_tree_model_c::BeginModel() {
  uint32_t code = build_state == STATE_BEGUN ? OBB_OUT_OF_SEQUENCE : OBB_OK;
  FreeBoxes();
  FreeTriangles();
  build_state = STATE_BEGUN;
  return code;
}

uint32_t obb_tree_model_c::AddTriangle(const vector3_c& _p1, const vector3_c& _p2, const vector3_c& _p3, uint32_t _id) {
  // Growing the array would leave the leaf boxes pointing at freed triangles, so a built model
  // takes no more until BeginModel.
  if (build_state == STATE_BUILT) return OBB_OUT_OF_SEQUENCE;
  if (triangle_count == triangle_capacity) {
    uint32_t capacity = triangle_capacity == 0 ? 1 : triangle_capacity * 2;
    // Capacities are powers of two up to 2^30, so the doubling reaches at most 2^31 and cannot
    // wrap before this check.
    if (capacity > k_max_triangles) return OBB_OUT_OF_MEMORY;
    obb_triangle_t* grown = new (std::nothrow) obb_triangle_t[capacity];
    if (!grown) return OBB_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < triangle_count; ++i) grown[i] = triangles[i];
    delete[] triangles;
    triangles = grown;
    triangle_capacity = capacity;
  }
  triangles[triangle_count++] = obb_triangle_t{_id, _p1, _p2, _p3};
  return OBB_OK;
}

// Builds the boxes from the triangles added so far and keeps those triangles, so it may be called
// again. With no triangles it returns before touching anything.
uint32_t obb_tree_model_c::EndModel() {
  if (triangle_count == 0) return OBB_NO_TRIANGLES;
  FreeBoxes();
  const uint32_t n = triangle_count;
  obb_box_t* built = new (std::nothrow) obb_box_t[size_t(2) * n];
  moment_t* moments = new (std::nothrow) moment_t[n];
  uint32_t* index = new (std::nothrow) uint32_t[n];
  split_t* jobs = new (std::nothrow) split_t[size_t(n) + 1];
  if (!built || !moments || !index || !jobs) {
    delete[] built;
    delete[] moments;
    delete[] index;
    delete[] jobs;
    // The old boxes were freed above, so the model can no longer count as built. The triangles
    // remain, and EndModel may be tried again.
    if (build_state == STATE_BUILT) build_state = STATE_BEGUN;
    return OBB_OUT_OF_MEMORY;
  }

  ComputeMoments(moments, triangles, n);
  moment_t all;
  ClearMoment(all);
  for (uint32_t t = 0; t < n; ++t) AddMoment(all, moments[t]);
  OrientGroup(built[0], all, 49);
  for (uint32_t t = 0; t < n; ++t) index[t] = t;

  // Splits run from an explicit list rather than recursion, so a lopsided tree cannot exhaust the stack; the
  // first group is split before the second, which numbers the boxes as a recursion would.
  build_t b{triangles, moments, index, built, 1};
  uint32_t pending = 0;
  // Waiting groups never overlap and hold at least two triangles each, apart from a lone root, so
  // n + 1 entries are ample.
  jobs[pending++] = split_t{0, 0, n};
  while (pending) {
    split_t job = jobs[--pending], out[2];
    int more = Split(b, job, out);
    for (int i = more; i-- > 0;) jobs[pending++] = out[i];
  }
  // Has to wait until every split is done, because Split and FitLeaf work in model coordinates.
  MakeRelative(built, b.next_box);

  delete[] moments;
  delete[] index;
  delete[] jobs;
  boxes = built;
  box_capacity = 2 * n;
  build_state = STATE_BUILT;
  return OBB_OK;
}

// ---- Collision test ---------------------------------------------------------------------------------------------

uint32_t CollideModels(const float _r1[3][3], const float _t1[3], float _s1, const obb_tree_model_c* _model1,
                       const float _r2[3][3], const float _t2[3], float _s2, const obb_tree_model_c* _model2,
                       int _flag) {
  // Reset before the models are checked, so a call that returns OBB_NOT_BUILT also leaves an empty
  // contact list. Transposes serve as inverses below and both scales are divisors: the matrices
  // must be pure rotations and the scales non-zero.
  obb_contact_count = 0;
  obb_box_tests = 0;
  obb_triangle_tests = 0;
  if (!_model1 || !_model2 || !_model1->IsBuilt() || !_model2->IsBuilt()) return OBB_NOT_BUILT;
  const obb_box_t& root1 = _model1->GetBoxes()[0];
  const obb_box_t& root2 = _model2->GetBoxes()[0];

  // Root 2 in root 1's frame, in model 1's units.
  float tr1[3][3], tr2[3][3], tt1[3], tt2[3], v[3];
  Mul(tr1, _r1, root1.orientation);
  Mul(v, _r1, root1.position);
  for (int i = 0; i < 3; ++i) tt1[i] = _s1 * v[i] + _t1[i];
  Mul(tr2, _r2, root2.orientation);
  Mul(v, _r2, root2.position);
  for (int i = 0; i < 3; ++i) tt2[i] = _s2 * v[i] + _t2[i];
  pair_t root{&root1, &root2, {}, {}};
  MulTransposed(root.r, tr1, tr2);
  for (int i = 0; i < 3; ++i) v[i] = tt2[i] - tt1[i];
  MulTransposed(root.t, tr1, v);
  for (int i = 0; i < 3; ++i) root.t[i] = root.t[i] / _s1;

  // Model 1's triangles are mapped into model 2 for the triangle tests.
  test_t test;
  test.first_contact = _flag == OBB_FIRST_CONTACT;
  MulTransposed(test.mr, _r2, _r1);
  for (int i = 0; i < 3; ++i) v[i] = _t1[i] - _t2[i];
  MulTransposed(test.mt, _r2, v);
  for (int i = 0; i < 3; ++i) test.mt[i] = test.mt[i] / _s2;
  test.ms = _s1 / _s2;
  test.s = _s2 / _s1;
  // Grows with the sizes and distances, as rounding does. With equal scales of 1, reaches of 10
  // and 20, a largest translation of 30 and root centres 30 apart, it is 1e-5 * 90 = 0.0009.
  test.slack =
      k_slack * (Reach(root1) + test.s * Reach(root2) + (MaxAbs(_t1) + MaxAbs(_t2)) / std::fabs(_s1) + MaxAbs(root.t));
  return Descend(test, root);
}

uint32_t CollideModels(const float _r1[3][3], const float _t1[3], const obb_tree_model_c* _model1,
                       const float _r2[3][3], const float _t2[3], const obb_tree_model_c* _model2, int _flag) {
  return CollideModels(_r1, _t1, 1.0f, _model1, _r2, _t2, 1.0f, _model2, _flag);
}

// ---- Eigen solver -----------------------------------------------------------------------------------------------

int JacobiEigen(float _a[3][3], float _vectors[3][3], float _values[3]) {
  // Cyclic Jacobi iteration: each rotation zeroes one off-diagonal element, until all three are
  // exactly zero. Only the diagonal and upper triangle of _a are read, and the upper triangle is
  // destroyed. Eigenvectors end up in the columns of _vectors. The result is the number of sweeps;
  // at 50 neither output has been written.
  float v[3][3], b[3], d[3], z[3];
  SetIdentity(v);
  for (int i = 0; i < 3; ++i) {
    b[i] = d[i] = _a[i][i];
    z[i] = 0.0f;
  }
  static const int k_pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  // Rotates the element pair (x, y) of the current rotation.
  auto rotate = [](float& _x, float& _y, float _s, float _tau) {
    // Equals c * x - s * y and s * x + c * y, written as small corrections to the old values,
    // which loses less to rounding.
    float g = _x, h = _y;
    _x = g - _s * (h + g * _tau);
    _y = h + _s * (g - h * _tau);
  };
  for (int sweep = 0; sweep < 50; ++sweep) {
    float sum = std::fabs(_a[0][1]) + std::fabs(_a[0][2]) + std::fabs(_a[1][2]);
    if (sum == 0.0f) {
      std::memcpy(_vectors, v, sizeof(v));
      std::memcpy(_values, d, sizeof(d));
      return sweep;
    }
    // The first three sweeps skip small elements and spend rotations on the large ones: a sum of 9
    // gives a threshold of 0.2. Afterwards any non-zero element is rotated away.
    float threshold = sweep < 3 ? 0.2f * sum / 9.0f : 0.0f;
    for (const auto& pq : k_pairs) {
      const int p = pq[0], q = pq[1];
      float g = 100.0f * std::fabs(_a[p][q]);
      // An element too small to change either diagonal value, even a hundredfold, is simply
      // cleared. This lets the sum reach the exact zero that ends the loop.
      if (sweep > 3 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
        _a[p][q] = 0.0f;
      } else if (std::fabs(_a[p][q]) > threshold) {
        float h = d[q] - d[p];
        float t;
        // When h dwarfs the element, theta could overflow once squared, so its limit is used
        // directly.
        if (std::fabs(h) + g == std::fabs(h)) {
          t = _a[p][q] / h;
        } else {
          // Takes the smaller of the two possible rotations, at most 45 degrees. For diagonal
          // values 2 and 2 with element 1, theta is 0 and t is 1, and the eigenvalues become 1 and
          // 3.
          float theta = 0.5f * h / _a[p][q];
          t = 1.0f / (std::fabs(theta) + std::sqrt(1.0f + theta * theta));
          if (theta < 0.0f) t = -t;
        }
        float c = 1.0f / std::sqrt(1.0f + t * t);
        float s = t * c;
        float tau = s / (1.0f + c);
        h = t * _a[p][q];
        z[p] -= h;
        z[q] += h;
        d[p] -= h;
        d[q] += h;
        _a[p][q] = 0.0f;
        // Three loops, because the partner elements lie in different places of the upper triangle
        // depending on whether j is before, between or after p and q.
        for (int j = 0; j < p; ++j) rotate(_a[j][p], _a[j][q], s, tau);
        for (int j = p + 1; j < q; ++j) rotate(_a[p][j], _a[j][q], s, tau);
        for (int j = q + 1; j < 3; ++j) rotate(_a[p][j], _a[q][j], s, tau);
        for (int j = 0; j < 3; ++j) rotate(v[j][p], v[j][q], s, tau);
      }
    }
    for (int i = 0; i < 3; ++i) {
      // Corrections are gathered in z and added to the value from the start of the sweep, so that
      // rounding from the single steps does not build up in d.
      b[i] += z[i];
      d[i] = b[i];
      z[i] = 0.0f;
    }
  }
  std::fprintf(stderr, "eigen: too many iterations in Jacobi transform (%d).\n", 50);
  return 50;
}

// Brings the eigenvector of the largest eigenvalue to column 0, the axis Split divides along; the
// other two keep no particular order. For values 1, 3, 2 columns 0 and 1 change places. When the
// solver gives up, _orientation is left unwritten and the caller must supply one.
int EigenAndSort(float _covariance[3][3], float _orientation[3][3]) {
  float v[3][3], l[3];
  int sweeps = JacobiEigen(_covariance, v, l);
  if (sweeps >= 50) return sweeps;
  int swap = -1;  // the column exchanged with column 0
  if (l[2] > l[0])
    swap = l[2] > l[1] ? 2 : 1;
  else if (!(l[0] > l[1]))
    swap = 1;
  if (swap > 0)
    for (int i = 0; i < 3; ++i) {
      float x = v[i][0];
      v[i][0] = v[i][swap];
      v[i][swap] = x;
    }
  std::memcpy(_orientation, v, sizeof(v));
  return sweeps;
}

// ---- Overlap tests ----------------------------------------------------------------------------------------------

int BoxSeparatingAxis(const float _b[3][3], const float _t[3], const float _a[3], const float _bd[3]) {
  // Box 1 sits at the origin along the axes, and _b and _t place box 2. The small addition matters
  // when edges are nearly parallel: their cross product almost vanishes, and rounding alone could
  // then report a gap.
  float bf[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) bf[i][j] = std::fabs(_b[i][j]) + 0.000001f;
  const float* a = _a;
  const float* b = _bd;
  const float* T = _t;
  // Axis i of box 1, and axis j of box 2.
  auto apart1 = [&](int _i) {
    // Compares the centre distance along the axis with the sum of both boxes' reaches. For two
    // unrotated boxes of half-extents 1 with centres 2.5 apart in x, 2.5 exceeds about 2, so they
    // are apart.
    return std::fabs(T[_i]) > a[_i] + b[0] * bf[_i][0] + b[1] * bf[_i][1] + b[2] * bf[_i][2];
  };
  auto apart2 = [&](int _j) {
    float t = T[0] * _b[0][_j] + T[1] * _b[1][_j] + T[2] * _b[2][_j];
    return std::fabs(t) > b[_j] + a[0] * bf[0][_j] + a[1] * bf[1][_j] + a[2] * bf[2][_j];
  };
  if (apart1(0)) return 1;
  if (apart2(0)) return 2;
  if (apart1(1)) return 3;
  if (apart1(2)) return 4;
  if (apart2(1)) return 5;
  if (apart2(2)) return 6;

  // A_i x B_j.
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      float t = T[i2] * _b[i1][j] - T[i1] * _b[i2][j];
      float s = a[i1] * bf[i2][j] + a[i2] * bf[i1][j] + b[j1] * bf[i][j2] + b[j2] * bf[i][j1];
      // Numbers the edge axes 7 to 15: i = 1 and j = 2 give 12. Callers only need zero or not.
      if (std::fabs(t) > s) return 7 + 3 * i + j;
    }
  }
  return 0;
}

namespace {

// True when the projections of the two point sets onto _axis leave a gap.
bool Separates(const vector3_c& _axis, const vector3_c _p[3], const vector3_c _q[3]) {
  // The comparison is strict, so sets that merely meet count as touching. A zero axis, as parallel
  // edges produce, projects everything to 0 and never separates.
  float p0 = Dot(_axis, _p[0]), p1 = Dot(_axis, _p[1]), p2 = Dot(_axis, _p[2]);
  float q0 = Dot(_axis, _q[0]), q1 = Dot(_axis, _q[1]), q2 = Dot(_axis, _q[2]);
  float pmin = std::min(p0, std::min(p1, p2)), pmax = std::max(p0, std::max(p1, p2));
  float qmin = std::min(q0, std::min(q1, q2)), qmax = std::max(q0, std::max(q1, q2));
  return pmin > qmax || qmin > pmax;
}

}  // namespace

// Tries 17 axes: both normals, the nine products of an edge from each triangle, and each
// triangle's three in-plane edge normals. The last six are needed for coplanar triangles, where
// the edge products all point along the shared normal and can show no gap within the plane.
bool TrianglesTouch(const vector3_c& _p1, const vector3_c& _p2, const vector3_c& _p3, const vector3_c& _q1,
                    const vector3_c& _q2, const vector3_c& _q3) {
  // Relative to the first corner, so the products stay small.
  const vector3_c p[3] = {_p1 - _p1, _p2 - _p1, _p3 - _p1};
  const vector3_c q[3] = {_q1 - _p1, _q2 - _p1, _q3 - _p1};
  const vector3_c e[3] = {p[1] - p[0], p[2] - p[1], p[0] - p[2]};
  const vector3_c f[3] = {q[1] - q[0], q[2] - q[1], q[0] - q[2]};
  const vector3_c n = Cross(e[0], e[1]);
  const vector3_c m = Cross(f[0], f[1]);
  if (Separates(n, p, q) || Separates(m, p, q)) return false;
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k)
      if (Separates(Cross(e[j], f[k]), p, q)) return false;
  for (int j = 0; j < 3; ++j)
    if (Separates(Cross(e[j], n), p, q)) return false;
  for (int k = 0; k < 3; ++k)
    if (Separates(Cross(f[k], m), p, q)) return false;
  return true;
}

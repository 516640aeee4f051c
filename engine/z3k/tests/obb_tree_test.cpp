/*
 * Checks a triangle collision tree against brute-force results from a Python model, numpy's
 * eigenvectors and cases worked out by hand. The helpers build a model with BeginModel,
 * AddTriangle and EndModel, and CheckTree then walks its boxes to prove the structure sound. Two
 * built models go to CollideModels with a rotation and translation each, and optionally a scale.
 * Its results land in globals, the contact list with its count and capacity plus the counters of
 * box and triangle tests, so a test must read them before its next call. Other tests call the
 * eigen solver, the box test and the triangle test directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_order.h"
#include "core/euler.h"
#include "core/matrix.h"
#include "support.h"
#include "z3k/obb_tree.h"

namespace {

using pair_list_t = std::vector<std::pair<uint32_t, uint32_t>>;

const float k_identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const float k_origin[3] = {0, 0, 0};

// Little-endian words of a file written by the Python model.
struct reader_t {
  // The position moves on even when a read runs past the end and yields 0. An overrun therefore
  // leaves it beyond the size for good, and Done() stays false, so one check after the last read
  // catches both missing and leftover data.
  std::vector<uint8_t> bytes;
  size_t at = 0;

  uint32_t U32() {
    const uint32_t v = at + 4 <= bytes.size() ? GetLe32(&bytes[at]) : 0;
    at += 4;
    return v;
  }
  float F32() {
    float v = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&v, &bytes[at], 4);
    at += 4;
    return v;
  }
  vector3_c V3() {
    // x and y are read in their own declaration because the order in which function arguments are
    // evaluated is unspecified. Three F32() calls inside the constructor call could swap the
    // coordinates.
    float x = F32(), y = F32();
    return vector3_c(x, y, F32());
  }
  bool Done() const { return at == bytes.size(); }
};

// Packs the mesh number plus one into the top byte and the triangle into the low 24 bits. Triangle
// 2 of mesh 0 gets 0x01000007, and Index turns that back into (7 - 1) / 3 = 2. The triangle part
// must fit in 24 bits or it would spill into the mesh number.
uint32_t Id(int _mesh, uint32_t _triangle) { return (uint32_t(_mesh + 1) << 24) + _triangle * 3 + 1; }
uint32_t Index(uint32_t _id) { return ((_id & 0xFFFFFF) - 1) / 3; }

// A failed ASSERT returns from this helper but not from the test that called it, so the test goes
// on with a model that may not be built.
void Build(obb_tree_model_c& _model, const std::vector<obb_triangle_t>& _triangles) {
  ASSERT_EQ(_model.BeginModel(), OBB_OK);
  for (const obb_triangle_t& t : _triangles) ASSERT_EQ(_model.AddTriangle(t.p1, t.p2, t.p3, t.id), OBB_OK);
  ASSERT_EQ(_model.EndModel(), OBB_OK);
}

// Copies the pairs out of the global list in the order they were found. The copy is needed
// wherever a later CollideModels call would replace the list, and callers sort it before comparing
// it as a set.
pair_list_t Contacts() {
  pair_list_t out;
  for (uint32_t i = 0; i < obb_contact_count; ++i) out.emplace_back(obb_contacts[i].id1, obb_contacts[i].id2);
  return out;
}

// The boxes of a built tree in model coordinates, with the triangles below each.
struct absolute_box_t {
  // The columns of r are the box's axes and t is its centre, both in model coordinates.
  float r[3][3];
  float t[3];
  // Borrowed from the model's own box array, so it holds only while the model stays built. The
  // half extents and the triangles below are reached through it.
  const obb_box_t* box;
  int depth;
};

// Walks the tree parent first, turning each box's placement, which is relative to its parent, into
// model coordinates. With parent (R, T) and child (r, t), the child's axes become R r and its
// centre R t + T. The root is started with the identity and the origin.
void Flatten(const obb_box_t* _box, const float _r[3][3], const float _t[3], int _depth,
             std::vector<absolute_box_t>& _out) {
  absolute_box_t a;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      a.r[i][j] =
          _r[i][0] * _box->orientation[0][j] + _r[i][1] * _box->orientation[1][j] + _r[i][2] * _box->orientation[2][j];
    a.t[i] = _r[i][0] * _box->position[0] + _r[i][1] * _box->position[1] + _r[i][2] * _box->position[2] + _t[i];
  }
  a.box = _box;
  a.depth = _depth;
  _out.push_back(a);
  // A leaf is identified by its triangle, so the child pointers are followed only after this test.
  if (_box->IsLeaf()) return;
  Flatten(_box->first_child, a.r, a.t, _depth + 1, _out);
  Flatten(_box->second_child, a.r, a.t, _depth + 1, _out);
}

// Collects the triangle of each leaf below a box, first child before second. A triangle stored in
// two leaves shows up twice, which CheckTree relies on to detect it.
void Leaves(const obb_box_t* _box, std::vector<const obb_triangle_t*>& _out) {
  if (_box->IsLeaf()) {
    _out.push_back(_box->triangle);
    return;
  }
  Leaves(_box->first_child, _out);
  Leaves(_box->second_child, _out);
}

// Every box is a rotation frame that holds all the corners of the triangles below it; every triangle sits in
// exactly one leaf. Returns the depth of the tree.
int CheckTree(const obb_tree_model_c& _model) {
  // The model must be built and hold at least one triangle: with none, 2 * n - 1 would wrap around
  // and there would be no root to walk.
  const uint32_t n = _model.GetTriangleCount();
  EXPECT_EQ(_model.GetBoxCapacity(), 2 * n);
  // The largest coordinate magnitude in the model, but at least 1. Float rounding grows with the
  // size of the numbers, so the containment tolerance follows it: coordinates up to 100 allow an
  // error of 1e-3.
  float reach = 1.0f;
  for (uint32_t i = 0; i < n; ++i)
    for (const vector3_c* c :
         {&_model.GetTriangles()[i].p1, &_model.GetTriangles()[i].p2, &_model.GetTriangles()[i].p3})
      reach = std::max({reach, std::fabs(c->x), std::fabs(c->y), std::fabs(c->z)});
  const float tolerance = 1e-5f * reach;
  std::vector<absolute_box_t> boxes;
  Flatten(_model.GetBoxes(), k_identity, k_origin, 0, boxes);
  // A binary tree whose inner nodes all have two children has n leaves and n - 1 inner nodes.
  // Eight triangles therefore use 15 boxes of a capacity of 16.
  EXPECT_EQ(boxes.size(), size_t(2 * n - 1));
  int depth = 0;
  for (const absolute_box_t& a : boxes) {
    depth = std::max(depth, a.depth);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // The dot product of columns i and j. A result of 1 on the diagonal and 0 elsewhere means
        // the axes have unit length and are perpendicular, even after the product of all the
        // rotations down from the root.
        float d = a.r[0][i] * a.r[0][j] + a.r[1][i] * a.r[1][j] + a.r[2][i] * a.r[2][j];
        EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, 1e-4f);
      }
    std::vector<const obb_triangle_t*> below;
    Leaves(a.box, below);
    for (const obb_triangle_t* t : below)
      for (const vector3_c* c : {&t->p1, &t->p2, &t->p3}) {
        float d[3] = {c->x - a.t[0], c->y - a.t[1], c->z - a.t[2]};
        for (int k = 0; k < 3; ++k) {
          // Projects the corner's offset from the box centre onto axis k, which is multiplication
          // by the transposed rotation. The corner is inside when this is no larger than the half
          // extent.
          float local = a.r[0][k] * d[0] + a.r[1][k] * d[1] + a.r[2][k] * d[2];
          EXPECT_LE(std::fabs(local), a.box->half_extents[k] + tolerance) << "triangle " << t->id;
        }
      }
  }
  std::vector<const obb_triangle_t*> leaves;
  Leaves(_model.GetBoxes(), leaves);
  // The list and the set must both have n entries. A triangle in two leaves would make the set
  // smaller than the list, and a lost one would make both too small.
  std::set<const obb_triangle_t*> unique(leaves.begin(), leaves.end());
  EXPECT_EQ(leaves.size(), size_t(n));
  EXPECT_EQ(unique.size(), size_t(n));
  for (const obb_triangle_t* t : leaves) {
    // Leaves must point into the model's own triangle array, not at the caller's triangles or at a
    // block left behind when the array grew.
    EXPECT_GE(t, _model.GetTriangles());
    EXPECT_LT(t, _model.GetTriangles() + n);
  }
  return depth;
}

// The triangles share one shape but carry different ids from 100 up, so their contacts can still
// be told apart.
std::vector<obb_triangle_t> Copies(const vector3_c& _a, const vector3_c& _b, const vector3_c& _c, int _count) {
  std::vector<obb_triangle_t> out;
  for (int i = 0; i < _count; ++i) out.push_back(obb_triangle_t{uint32_t(100 + i), _a, _b, _c});
  return out;
}

}  // namespace

// The file holds the meshes, then the placements, each with two mesh numbers, a rotation,
// translation and scale per side and the expected pairs, and last the number of pairs the brute
// force tested. The reads below must keep that order, since nothing in the file marks where a
// field begins.
TEST(ObbTree, ContactsEqualTheFloatBruteForceOfEveryTrianglePair) {
  const std::string path = test_support::ScratchDir() + "/contacts.bin";
  ASSERT_EQ(test_support::RunPython(std::string(Z3K_TEST_DIR) + "/obb_model.py", {"contacts", path, "20261215"}), 0);
  reader_t in{test_support::ReadBytes(path)};

  std::vector<std::vector<obb_triangle_t>> meshes(in.U32());
  ASSERT_EQ(meshes.size(), 2u);
  std::vector<obb_tree_model_c> models(meshes.size());
  for (size_t m = 0; m < meshes.size(); ++m) {
    uint32_t count = in.U32();
    ASSERT_EQ(count, 500u);
    for (uint32_t i = 0; i < count; ++i) {
      obb_triangle_t t;
      // The id encodes mesh and position, so the expected pairs, stored as plain triangle numbers,
      // can be rebuilt in the same form and compared directly with the contacts.
      t.id = Id(int(m), i);
      t.p1 = in.V3();
      t.p2 = in.V3();
      t.p3 = in.V3();
      meshes[m].push_back(t);
    }
    Build(models[m], meshes[m]);
    CheckTree(models[m]);
  }

  const uint32_t placements = in.U32();
  ASSERT_EQ(placements, 202u);
  int with_contacts = 0, rotated_with_contacts = 0, scaled_with_contacts = 0;
  size_t total = 0;
  for (uint32_t k = 0; k < placements; ++k) {
    const uint32_t m1 = in.U32(), m2 = in.U32();
    ASSERT_LT(m1, meshes.size());
    ASSERT_LT(m2, meshes.size());
    float r[2][3][3], t[2][3], s[2];
    for (int side = 0; side < 2; ++side) {
      for (int i = 0; i < 9; ++i) r[side][i / 3][i % 3] = in.F32();
      for (int i = 0; i < 3; ++i) t[side][i] = in.F32();
      s[side] = in.F32();
    }
    pair_list_t want(in.U32());
    for (auto& p : want) {
      // Two separate statements fix the reading order: the triangle of the first mesh comes before
      // that of the second.
      p.first = Id(int(m1), in.U32());
      p.second = Id(int(m2), in.U32());
    }
    std::sort(want.begin(), want.end());

    // The contact list stays allocated between calls, so its address and capacity before the call
    // show whether a placement without contacts touched it.
    obb_contact_t* list_before = obb_contacts;
    const uint32_t capacity_before = obb_contact_capacity;
    const bool unit = s[0] == 1.0f && s[1] == 1.0f;
    // Unscaled placements use the overload without scales and the others the one with them, so
    // both are compared with the model. The scaled call passes 0 as its last argument and is still
    // expected to report the complete set.
    uint32_t code = unit ? CollideModels(r[0], t[0], &models[m1], r[1], t[1], &models[m2], OBB_ALL_CONTACTS)
                         : CollideModels(r[0], t[0], s[0], &models[m1], r[1], t[1], s[1], &models[m2], 0);
    ASSERT_EQ(code, OBB_OK);
    // Keeps the order of discovery, because the run that stops at its first contact is compared
    // with found[0] below. The sorted copy serves the set comparison.
    const pair_list_t found = Contacts();
    pair_list_t got = found;
    std::sort(got.begin(), got.end());
    // After sorting, equal pairs are neighbours, so a pair reported twice is named here as such
    // and not merely as a count that differs.
    ASSERT_TRUE(std::adjacent_find(got.begin(), got.end()) == got.end()) << "placement " << k << " repeats a pair";
    if (got != want) {
      pair_list_t missing, extra;
      // set_difference needs both ranges sorted, which they are by now. The two results separate
      // contacts the tree lost from those it invented.
      std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
      std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
      ADD_FAILURE() << "placement " << k << ": " << got.size() << " contacts, brute force " << want.size() << "; "
                    << missing.size() << " missing (first " << (missing.empty() ? 0 : Index(missing[0].first)) << ", "
                    << (missing.empty() ? 0 : Index(missing[0].second)) << "), " << extra.size() << " extra";
    }
    total += want.size();
    if (!want.empty()) {
      ++with_contacts;
      rotated_with_contacts += std::memcmp(r[0], k_identity, sizeof(k_identity)) != 0;
      scaled_with_contacts += !unit;
    }
    // Selects placements 9, 19 and so on up to 199, which the model must have put far apart: the
    // expected list is required to be empty too.
    if (k < 200 && k % 10 == 9) {
      // Far apart: the roots are disjoint, and nothing is allocated.
      EXPECT_EQ(obb_box_tests, 1u) << "placement " << k;
      EXPECT_EQ(obb_triangle_tests, 0u);
      EXPECT_TRUE(want.empty());
      EXPECT_EQ(obb_contacts, list_before);
      EXPECT_EQ(obb_contact_capacity, capacity_before);
    }

    // The next call resets the counter, so the cost of the full descent is saved first.
    const uint32_t all_box_tests = obb_box_tests;
    ASSERT_EQ(CollideModels(r[0], t[0], s[0], &models[m1], r[1], t[1], s[1], &models[m2], OBB_FIRST_CONTACT), OBB_OK);
    if (want.empty()) {
      EXPECT_EQ(obb_contact_count, 0u) << "placement " << k;
    } else {
      ASSERT_EQ(obb_contact_count, 1u) << "placement " << k;
      // The same descent, stopped at its first contact.
      EXPECT_EQ(Contacts()[0], found[0]) << "placement " << k;
      // With a single contact the full descent may end right at it, and stopping early need not
      // save anything. Fewer box tests are demanded only when further contacts follow.
      if (want.size() > 1) {
        EXPECT_LT(obb_box_tests, all_box_tests) << "placement " << k;
      }
    }
  }
  EXPECT_GT(in.U32(), 200000u);  // pairs the brute force tested one by one
  EXPECT_TRUE(in.Done());
  // These lower bounds keep the test from passing on data that hardly collides, is hardly rotated
  // or is hardly scaled.
  EXPECT_GE(with_contacts, 120);
  EXPECT_GE(rotated_with_contacts, 100);
  EXPECT_GE(scaled_with_contacts, 40);
  EXPECT_GT(total, size_t(10000));
}

TEST(ObbTree, JacobiEigenAgreesWithNumpy) {
  const int count = 1200;
  const std::string path = test_support::ScratchDir() + "/eigen.bin";
  ASSERT_EQ(test_support::RunPython(std::string(Z3K_TEST_DIR) + "/obb_model.py",
                                    {"eigen", path, std::to_string(count), "77"}),
            0);
  reader_t in{test_support::ReadBytes(path)};
  // Each matrix takes 24 floats: 9 for the matrix, 3 eigenvalues, 9 for the eigenvectors and 3
  // flags. For 1200 matrices that is 115200 bytes.
  ASSERT_EQ(in.bytes.size(), size_t(count) * 24 * 4);
  int vectors_compared = 0;
  for (int k = 0; k < count; ++k) {
    float a[3][3], original[3][3], want_values[3], want_vectors[3][3], apart[3];
    for (int i = 0; i < 9; ++i) a[i / 3][i % 3] = in.F32();
    for (float& w : want_values) w = in.F32();
    for (int i = 0; i < 9; ++i) want_vectors[i / 3][i % 3] = in.F32();
    for (float& f : apart) f = in.F32();
    // The residual check below needs the matrix as it was read, whatever the solver leaves in a.
    std::memcpy(original, a, sizeof(a));

    float v[3][3], d[3];
    const int sweeps = JacobiEigen(a, v, d);
    ASSERT_LT(sweeps, 50) << "matrix " << k;
    if (k % 6 == 3) {
      EXPECT_EQ(sweeps, 0) << "a diagonal matrix needs no rotation";
    }
    // The solver's columns may come in any order while the expected eigenvalues ascend, so an
    // index list is sorted instead of the columns. With d = {5, 1, 3} it becomes {1, 2, 0}.
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int _x, int _y) { return d[_x] < d[_y]; });
    // In an ascending list the largest magnitude sits at one end, so the middle eigenvalue need
    // not be looked at. The floor of 1 keeps the tolerance from vanishing for tiny matrices.
    const float scale = std::max({1.0f, std::fabs(want_values[0]), std::fabs(want_values[2])});
    for (int e = 0; e < 3; ++e) {
      const int c = order[e];
      EXPECT_NEAR(d[c], want_values[e], 1e-5f * scale) << "matrix " << k << " eigenvalue " << e;
      // A v = lambda v and unit length hold for every eigenvector, repeated eigenvalues included.
      float length = 0;
      for (int i = 0; i < 3; ++i) {
        float av = original[i][0] * v[0][c] + original[i][1] * v[1][c] + original[i][2] * v[2][c];
        EXPECT_NEAR(av, d[c] * v[i][c], 1e-5f * scale) << "matrix " << k;
        length += v[i][c] * v[i][c];
      }
      EXPECT_NEAR(length, 1.0f, 1e-5f);
      // A zero flag leaves this vector out of the comparison. Where eigenvalues coincide, many
      // different vectors are equally right, and the residual and length checks above are all that
      // can be asked.
      if (apart[e] == 0.0f) continue;
      ++vectors_compared;
      // An eigenvector is fixed only up to its sign. If the dot product with the expected one is
      // negative, the solver returned the opposite direction, and the comparison flips it.
      float sign =
          v[0][c] * want_vectors[0][e] + v[1][c] * want_vectors[1][e] + v[2][c] * want_vectors[2][e] < 0 ? -1.0f : 1.0f;
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(sign * v[i][c], want_vectors[i][e], 1e-5f) << "matrix " << k << " eigenvector " << e;
    }
  }
  EXPECT_GT(vectors_compared, 2000);
}

TEST(ObbTree, JacobiEigenGivesUpAfterFiftySweeps) {
  // The NaN off the diagonal never shrinks to zero, so the sweeps cannot finish and the limit has
  // to end them.
  float a[3][3] = {{1, NAN, 0}, {NAN, 2, 0.5f}, {0, 0.5f, 3}};
  // The outputs start at 7 so that the loop below can tell that giving up leaves them unwritten.
  float v[3][3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}, d[3] = {7, 7, 7};
  testing::internal::CaptureStderr();
  EXPECT_EQ(JacobiEigen(a, v, d), 50);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "eigen: too many iterations in Jacobi transform (50).\n");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d[i], 7.0f);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(v[i][j], 7.0f);
  }
}

TEST(ObbTree, EigenAndSortMovesTheLargestEigenvectorToColumnZero) {
  // Diagonal covariances keep the unit eigenvectors; the table gives which unit axis ends in each column.
  struct case_t {
    float l[3];
    // Entry col is the row that holds the 1 in that column. Only the largest eigenvalue is moved,
    // by one swap with column 0, and the other two are not ordered: {1, 3, 2} gives {1, 0, 2},
    // with eigenvalue 1 ahead of 2. In a tie axis 1 wins over axis 0, while axis 2 moves only if
    // it is strictly larger than both.
    int axes[3];
  } cases[] = {
      {{3, 2, 1}, {0, 1, 2}}, {{1, 2, 3}, {2, 1, 0}}, {{1, 3, 2}, {1, 0, 2}}, {{2, 3, 1}, {1, 0, 2}},
      {{2, 1, 3}, {2, 1, 0}}, {{2, 2, 1}, {1, 0, 2}},  // equal eigenvalues resolve towards the later column
      {{1, 2, 2}, {1, 0, 2}}, {{1, 1, 1}, {1, 0, 2}}, {{2, 1, 2}, {0, 1, 2}},
  };
  for (const case_t& c : cases) {
    float k[3][3] = {{c.l[0], 0, 0}, {0, c.l[1], 0}, {0, 0, c.l[2]}}, r[3][3];
    EXPECT_EQ(EigenAndSort(k, r), 0);
    for (int col = 0; col < 3; ++col)
      for (int row = 0; row < 3; ++row)
        EXPECT_EQ(r[row][col], row == c.axes[col] ? 1.0f : 0.0f)
            << c.l[0] << " " << c.l[1] << " " << c.l[2] << ": column " << col;
  }
}

TEST(ObbTree, ResultCodesFollowTheBuildSequence) {
  const vector3_c a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
  obb_tree_model_c first, second;
  // A failed EndModel leaves the state as it was, both here on a fresh model and below on a begun
  // one.
  EXPECT_EQ(first.EndModel(), OBB_NO_TRIANGLES);
  EXPECT_EQ(first.GetState(), obb_tree_model_c::STATE_CONSTRUCTED);
  EXPECT_EQ(first.BeginModel(), OBB_OK);
  EXPECT_EQ(first.BeginModel(), OBB_OUT_OF_SEQUENCE);
  EXPECT_EQ(first.GetState(), obb_tree_model_c::STATE_BEGUN);
  EXPECT_EQ(first.EndModel(), OBB_NO_TRIANGLES);
  EXPECT_EQ(first.GetState(), obb_tree_model_c::STATE_BEGUN);

  // A constructed model takes triangles without BeginModel; the array doubles.
  const uint32_t capacities[] = {1, 2, 4, 4, 8};
  // The array grows only when it is full. The third triangle finds 2 of 2 places taken and raises
  // the capacity to 4, the fourth fits, and the fifth raises it to 8.
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(second.AddTriangle(a, b, c, i), OBB_OK);
    EXPECT_EQ(second.GetTriangleCapacity(), capacities[i]);
  }
  EXPECT_EQ(second.EndModel(), OBB_OK);
  EXPECT_TRUE(second.IsBuilt());

  // Not built: either side, or none at all; the list of an earlier test is emptied.
  ASSERT_EQ(CollideModels(k_identity, k_origin, &second, k_identity, k_origin, &second, OBB_ALL_CONTACTS), OBB_OK);
  // Five coincident triangles against themselves give 5 * 5 pairs. A model may be passed as both
  // sides, and a triangle then counts as touching itself.
  EXPECT_EQ(obb_contact_count, 25u);
  EXPECT_EQ(CollideModels(k_identity, k_origin, &first, k_identity, k_origin, &second, OBB_ALL_CONTACTS),
            OBB_NOT_BUILT);
  // The failed call must still empty the list, or a caller that ignores the code would read the 25
  // contacts of the call before.
  EXPECT_EQ(obb_contact_count, 0u);
  EXPECT_EQ(CollideModels(k_identity, k_origin, 1, &second, k_identity, k_origin, 1, &first, OBB_ALL_CONTACTS),
            OBB_NOT_BUILT);
  EXPECT_EQ(CollideModels(k_identity, k_origin, &second, k_identity, k_origin, nullptr, OBB_ALL_CONTACTS),
            OBB_NOT_BUILT);

  // Adding to a built model fails and adds nothing; building again keeps the result.
  EXPECT_EQ(second.AddTriangle(a, b, c, 9), OBB_OUT_OF_SEQUENCE);
  EXPECT_EQ(second.GetTriangleCount(), 5u);
  EXPECT_EQ(second.EndModel(), OBB_OK);
  ASSERT_EQ(CollideModels(k_identity, k_origin, &second, k_identity, k_origin, &second, OBB_ALL_CONTACTS), OBB_OK);
  EXPECT_EQ(obb_contact_count, 25u);

  // Beginning a built model starts over.
  EXPECT_EQ(second.BeginModel(), OBB_OK);
  EXPECT_EQ(second.GetTriangleCount(), 0u);
  // The old boxes are gone from the model at this point, so box pointers taken before BeginModel
  // must not be used any more.
  EXPECT_EQ(second.GetBoxes(), nullptr);
  EXPECT_EQ(second.GetState(), obb_tree_model_c::STATE_BEGUN);
  EXPECT_EQ(CollideModels(k_identity, k_origin, &second, k_identity, k_origin, &second, OBB_ALL_CONTACTS),
            OBB_NOT_BUILT);
}

TEST(ObbTree, SplitsFallBackToHalvesAndLeavesHoldOneTriangle) {
  // Centroids that all fall on one side of the split value are divided by count, so eight equal triangles give a
  // balanced tree of depth 3.
  obb_tree_model_c same;
  Build(same, Copies(vector3_c(0, 0, 0), vector3_c(1, 0, 0), vector3_c(0, 1, 0), 8));
  // Halving goes from 8 to 4 to 2 to 1, which makes three levels below the root.
  EXPECT_EQ(CheckTree(same), 3);
  ASSERT_EQ(CollideModels(k_identity, k_origin, &same, k_identity, k_origin, &same, OBB_ALL_CONTACTS), OBB_OK);
  EXPECT_EQ(obb_contact_count, 64u);

  // One triangle: the root is the leaf.
  obb_tree_model_c one;
  Build(one, Copies(vector3_c(0, 0, 0), vector3_c(1, 0, 0), vector3_c(0, 1, 0), 1));
  EXPECT_EQ(CheckTree(one), 0);
  EXPECT_TRUE(one.GetBoxes()->IsLeaf());

  // A fan of triangles of wildly different sizes, and random ones.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1, 1);
  std::vector<obb_triangle_t> fan, random;
  for (int i = 0; i < 40; ++i) {
    // The exponent runs from -10 to 9, so sizes range from 1/1024 to 512. Since i % 20 repeats,
    // triangles i and i + 20 are identical apart from their ids, which adds equal centroids to the
    // mix.
    float r = std::ldexp(1.0f, i % 20 - 10);
    fan.push_back(obb_triangle_t{uint32_t(i), vector3_c(r, 0, 0), vector3_c(r * 1.5f, r, 0), vector3_c(r, r, r)});
  }
  for (int i = 0; i < 300; ++i) {
    // The order of the three random draws is up to the compiler, so the exact shapes may differ
    // between builds. The checks on this model therefore concern its structure and not a
    // particular depth or box.
    vector3_c c(u(rng) * 5, u(rng) * 5, u(rng) * 5);
    random.push_back(obb_triangle_t{uint32_t(i), c + vector3_c(u(rng), u(rng), u(rng)),
                                    c + vector3_c(u(rng), u(rng), u(rng)), c + vector3_c(u(rng), u(rng), u(rng))});
  }
  obb_tree_model_c fan_model, random_model;
  Build(fan_model, fan);
  CheckTree(fan_model);
  Build(random_model, random);
  CheckTree(random_model);
}

TEST(ObbTree, TrianglesThatTouchAtAPointAnEdgeOrInAPlaneAreContacts) {
  // The second triangle is given in its own frame and placed by a quarter turn about z (x -> y, y -> -x) and an
  // exact translation, so the world corners are exact.
  const float turn[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
  const vector3_c p1(0, 0, 0), p2(2, 0, 0), p3(0, 2, 0);
  struct case_t {
    const char* what;
    vector3_c q1, q2, q3;  // world corners
    bool touch;
  } cases[] = {
      {"shared corner", vector3_c(2, 0, 0), vector3_c(3, 1, 1), vector3_c(3, -1, 2), true},
      {"shared edge, other plane", vector3_c(2, 0, 0), vector3_c(0, 2, 0), vector3_c(2, 2, 3), true},
      {"coplanar overlap", vector3_c(0.5f, 0.5f, 0), vector3_c(3, 0.5f, 0), vector3_c(0.5f, 3, 0), true},
      {"coplanar, edge to edge", vector3_c(2, 0, 0), vector3_c(0, 2, 0), vector3_c(2, 2, 0), true},
      {"coplanar, corner on an edge", vector3_c(1, 1, 0), vector3_c(3, 1, 0), vector3_c(3, 3, 0), true},
      {"corner on the face", vector3_c(0.5f, 0.5f, 0), vector3_c(1, 1, 2), vector3_c(0, 1, 2), true},
      {"piercing", vector3_c(0.5f, 0.5f, -1), vector3_c(0.5f, 0.5f, 1), vector3_c(-1, 0.5f, 0), true},
      {"gap above", vector3_c(0.5f, 0.5f, 0.001f), vector3_c(1, 1, 2), vector3_c(0, 1, 2), false},
      {"coplanar gap", vector3_c(2, 0.25f, 0), vector3_c(3, 0.25f, 0), vector3_c(3, 3, 0), false},
      {"parallel planes", vector3_c(0, 0, 1), vector3_c(2, 0, 1), vector3_c(0, 2, 1), false},
      {"beside an edge", vector3_c(-0.001f, -1, -1), vector3_c(-0.001f, 3, -1), vector3_c(-0.001f, 1, 3), false},
  };
  const float t2[3] = {4, -2, 1};
  obb_tree_model_c first;
  Build(first, {obb_triangle_t{7, p1, p2, p3}});
  for (const case_t& c : cases) {
    // The triangle test must give the same answer whichever triangle comes first, so each case is
    // run both ways.
    EXPECT_EQ(TrianglesTouch(p1, p2, p3, c.q1, c.q2, c.q3), c.touch) << c.what;
    EXPECT_EQ(TrianglesTouch(c.q1, c.q2, c.q3, p1, p2, p3), c.touch) << c.what << ", swapped";
    // Local corners: R^T (q - T).
    std::vector<obb_triangle_t> local(1);
    local[0].id = 9;
    vector3_c* out[3] = {&local[0].p1, &local[0].p2, &local[0].p3};
    const vector3_c* world[3] = {&c.q1, &c.q2, &c.q3};
    for (int k = 0; k < 3; ++k) {
      // Undoes the placement: the translation is subtracted first, then the offset is multiplied
      // by the transposed turn. World corner (2, 0, 0) has the offset (-2, 2, -1) and becomes
      // local (2, 2, -1), which the quarter turn and the translation carry back to (2, 0, 0).
      float d[3] = {world[k]->x - t2[0], world[k]->y - t2[1], world[k]->z - t2[2]};
      *out[k] = vector3_c(turn[0][0] * d[0] + turn[1][0] * d[1] + turn[2][0] * d[2],
                          turn[0][1] * d[0] + turn[1][1] * d[1] + turn[2][1] * d[2],
                          turn[0][2] * d[0] + turn[1][2] * d[1] + turn[2][2] * d[2]);
    }
    obb_tree_model_c second;
    Build(second, local);
    ASSERT_EQ(CollideModels(k_identity, k_origin, &first, turn, t2, &second, OBB_ALL_CONTACTS), OBB_OK);
    EXPECT_EQ(obb_contact_count, c.touch ? 1u : 0u) << c.what;
    // The count is tested again because a failed EXPECT does not stop the test, and entry 0 is
    // meaningful only if a contact was written.
    if (c.touch && obb_contact_count == 1) {
      EXPECT_EQ(obb_contacts[0].id1, 7u);
      EXPECT_EQ(obb_contacts[0].id2, 9u);
    }
    // Scaled: the first model twice as large about the origin, its corners halved.
    obb_tree_model_c half;
    // Halving and doubling are exact in binary floating point, so the scaled triangle lands on the
    // same corners and cases that just touch still do.
    Build(half, {obb_triangle_t{7, p1 * 0.5f, p2 * 0.5f, p3 * 0.5f}});
    ASSERT_EQ(CollideModels(k_identity, k_origin, 2, &half, turn, t2, 1, &second, OBB_ALL_CONTACTS), OBB_OK);
    EXPECT_EQ(obb_contact_count, c.touch ? 1u : 0u) << c.what << ", scaled";
  }
}

TEST(ObbTree, BoxTestNamesAnAxisThatReallySeparates) {
  // Faces that exactly touch still overlap.
  const float one[3] = {1, 1, 1};
  // With half extents of 1 the faces meet when the centres are 2 apart, which counts as overlap
  // and returns 0. At 2.001 the first box's x axis separates them, and an offset of -2.5 along z
  // shows that the sign does not matter.
  const float touching[3] = {2, 0, 0}, apart[3] = {2.001f, 0, 0}, above[3] = {0, 0, -2.5f};
  EXPECT_EQ(BoxSeparatingAxis(k_identity, touching, one, one), 0);
  EXPECT_EQ(BoxSeparatingAxis(k_identity, apart, one, one), 1);
  EXPECT_EQ(BoxSeparatingAxis(k_identity, above, one, one), 4);

  // Random pairs, checked against the projections of all sixteen corners in double precision.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1, 1);
  int separated = 0, cross_axes = 0;
  for (int n = 0; n < 20000; ++n) {
    // Four random numbers scaled to unit length form a quaternion, so the matrix below is a proper
    // rotation. Its columns are the second box's axes in the first box's frame.
    double q[4] = {u(rng), u(rng), u(rng), u(rng)};
    double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& x : q) x /= len;
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    float b[3][3] = {{float(1 - 2 * (y * y + z * z)), float(2 * (x * y - w * z)), float(2 * (x * z + w * y))},
                     {float(2 * (x * y + w * z)), float(1 - 2 * (x * x + z * z)), float(2 * (y * z - w * x))},
                     {float(2 * (x * z - w * y)), float(2 * (y * z + w * x)), float(1 - 2 * (x * x + y * y))}};
    float a[3] = {float(0.1 + std::fabs(u(rng))), float(0.1 + std::fabs(u(rng))), float(0.01 + std::fabs(u(rng)))};
    float bd[3] = {float(0.1 + std::fabs(u(rng))), float(0.01 + std::fabs(u(rng))), float(0.1 + std::fabs(u(rng)))};
    float t[3] = {float(u(rng) * 2.5), float(u(rng) * 2.5), float(u(rng) * 2.5)};
    // Corners of both boxes in box 1's frame.
    std::vector<std::array<double, 3>> c1, c2;
    // The three low bits of k choose the signs of a corner: k = 5 gives plus x, minus y, plus z.
    for (int k = 0; k < 8; ++k) {
      double l1[3] = {(k & 1 ? 1 : -1) * double(a[0]), (k & 2 ? 1 : -1) * double(a[1]),
                      (k & 4 ? 1 : -1) * double(a[2])};
      double l2[3] = {(k & 1 ? 1 : -1) * double(bd[0]), (k & 2 ? 1 : -1) * double(bd[1]),
                      (k & 4 ? 1 : -1) * double(bd[2])};
      c1.push_back({l1[0], l1[1], l1[2]});
      std::array<double, 3> p;
      for (int i = 0; i < 3; ++i) p[i] = b[i][0] * l2[0] + b[i][1] * l2[1] + b[i][2] * l2[2] + t[i];
      c2.push_back(p);
    }
    // The fifteen candidate directions: A_i, B_j and A_i x B_j.
    std::vector<std::array<double, 3>> axes;
    for (int i = 0; i < 3; ++i) axes.push_back({i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0});
    for (int j = 0; j < 3; ++j) axes.push_back({b[0][j], b[1][j], b[2][j]});
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // e and f refer into the vector that push_back may reallocate. The cross product is
        // complete before the call, and both references are fetched again on the next pass, so
        // neither is used after a move.
        const auto& e = axes[i];
        const auto& f = axes[3 + j];
        axes.push_back({e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]});
      }
    // Gap along an axis, relative to its length; negative when the projections overlap.
    auto gap = [&](const std::array<double, 3>& _axis) {
      double lo1 = 1e300, hi1 = -1e300, lo2 = 1e300, hi2 = -1e300;
      for (int k = 0; k < 8; ++k) {
        double p1 = _axis[0] * c1[k][0] + _axis[1] * c1[k][1] + _axis[2] * c1[k][2];
        double p2 = _axis[0] * c2[k][0] + _axis[1] * c2[k][1] + _axis[2] * c2[k][2];
        lo1 = std::min(lo1, p1), hi1 = std::max(hi1, p1), lo2 = std::min(lo2, p2), hi2 = std::max(hi2, p2);
      }
      double length = std::sqrt(_axis[0] * _axis[0] + _axis[1] * _axis[1] + _axis[2] * _axis[2]);
      // Parallel edges give a cross product of almost no length, which names no direction, so it
      // counts as not separating and the division is avoided. Otherwise intervals [-1, 1] and
      // [1.5, 3] give a gap of 0.5, and dividing by the length turns it into a true distance.
      return length < 1e-9 ? -1.0 : std::max(lo2 - hi1, lo1 - hi2) / length;
    };
    // The test's numbering: 1 A0, 2 B0, 3 A1, 4 A2, 5 B1, 6 B2, then A_i x B_j.
    const int slot[15] = {0, 3, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    int axis = BoxSeparatingAxis(b, t, a, bd);
    if (axis != 0) {
      ++separated;
      cross_axes += axis >= 7;
      ASSERT_GE(axis, 1);
      ASSERT_LE(axis, 15);
      // The test works in floats and this check in doubles, so a near touch may come out slightly
      // on the other side, and the tolerance allows for that.
      EXPECT_GT(gap(axes[slot[axis - 1]]), -1e-5) << "case " << n << " axis " << axis;
      // The axis returned must be the first one that separates, so none of those before it may
      // show a clear gap.
      for (int earlier = 1; earlier < axis; ++earlier)
        EXPECT_LT(gap(axes[slot[earlier - 1]]), 1e-5) << "case " << n << ": axis " << earlier << " comes first";
    } else {
      for (int k = 0; k < 15; ++k) EXPECT_LT(gap(axes[slot[k]]), 1e-5) << "case " << n << " axis " << k + 1;
    }
  }
  EXPECT_GT(separated, 5000);
  // Makes sure the sample includes pairs that none of the six face axes separates, so that the
  // cross product axes are exercised.
  EXPECT_GT(cross_axes, 50);
}

TEST(ObbTree, ZeroAreaTrianglesWarnAndStillCollide) {
  std::vector<obb_triangle_t> triangles = {
      {1, vector3_c(0, 0, 0), vector3_c(1, 0, 0), vector3_c(0, 1, 0)},
      {2, vector3_c(5, 5, 5), vector3_c(6, 6, 6), vector3_c(7, 7, 7)},     // a segment
      {3, vector3_c(-3, 1, 2), vector3_c(-3, 1, 2), vector3_c(-3, 1, 2)},  // a point
  };
  obb_tree_model_c model;
  // The capture encloses this build alone, so the exact comparison also shows that two degenerate
  // triangles produce a single warning.
  testing::internal::CaptureStderr();
  Build(model, triangles);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "----\nWarning!  Some triangles have zero area!\n----\n");
  CheckTree(model);

  // A triangle that the segment crosses, one that holds the point, and one near neither.
  obb_tree_model_c other;
  // Triangle 10 lies in the plane x = 6, where the segment passes through (6, 6, 6). Triangle 11
  // lies in x = -3 and holds the point at y = 1, z = 2, since 1 + 2 is less than 4.
  Build(other, {{10, vector3_c(6, 0, 0), vector3_c(6, 20, 0), vector3_c(6, 0, 20)},
                {11, vector3_c(-3, 0, 0), vector3_c(-3, 4, 0), vector3_c(-3, 0, 4)},
                {12, vector3_c(20, 0, 0), vector3_c(21, 0, 0), vector3_c(20, 1, 0)}});
  ASSERT_EQ(CollideModels(k_identity, k_origin, &model, k_identity, k_origin, &other, OBB_ALL_CONTACTS), OBB_OK);
  pair_list_t got = Contacts();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (pair_list_t{{2, 10}, {3, 11}}));
}

TEST(ObbTree, LopsidedTreesBuildAndCollideWithoutRecursion) {
  // Each triangle outweighs all the smaller ones together, so most splits peel off one triangle and the tree is
  // about as deep as it has triangles; its descent against itself goes deeper than the fixed pair stack, and every
  // triangle touches itself exactly.
  std::vector<obb_triangle_t> chain;
  for (int i = 0; i < 112; ++i) {
    // Sizes grow by 1.45 per step and areas by about 2.1, so all the smaller areas together reach
    // about 0.91 of the next one. That keeps the chain lopsided at each step; a factor of 1.4 or
    // less would let the smaller ones catch up.
    float r = 1e-9f * std::pow(1.45f, float(i));
    chain.push_back(obb_triangle_t{uint32_t(i), vector3_c(r, 0, 0), vector3_c(r * 1.6f, r * 0.7f, 0),
                                   vector3_c(r * 1.1f, r * 0.2f, r * 0.9f)});
  }
  obb_tree_model_c model;
  Build(model, chain);
  // A tree of 112 leaves can be at most 111 deep, so this demands nearly the worst shape.
  EXPECT_GT(CheckTree(model), 100);
  ASSERT_EQ(CollideModels(k_identity, k_origin, &model, k_identity, k_origin, &model, OBB_ALL_CONTACTS), OBB_OK);
  pair_list_t got = Contacts(), want;
  for (const obb_triangle_t& a : chain)
    for (const obb_triangle_t& b : chain)
      if (TrianglesTouch(a.p1, a.p2, a.p3, b.p1, b.p2, b.p3)) want.emplace_back(a.id, b.id);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got.size(), want.size());
  pair_list_t missing, extra;
  // The expected list needs no sort, because the loops above visit the ids in ascending order on
  // both sides.
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
  for (auto& m : missing) ADD_FAILURE() << "missing " << m.first << " " << m.second;
  for (auto& m : extra) ADD_FAILURE() << "extra " << m.first << " " << m.second;
}

TEST(ObbTree, ARowVectorMatrixIsPassedTransposedAndUnscaled) {
  // The object's matrix: scale 2, a rotation without symmetry, a translation; points are row vectors (p * M).
  matrix4x3_c scale, rotation, move;
  scale.MakeScale(vector3_c(2, 2, 2));
  rotation = matrix4x3_c(euler_c(0.7f, 0.3f, 0.2f));
  move.MakeTranslation(vector3_c(1, 2, 3));
  // With row vectors the leftmost factor acts first: scale, then rotation, then translation.
  const matrix4x3_c m = scale * rotation * move;
  const vector3_c p1(0, 0, 0), p2(1, 0, 0), p3(0, 1, 0);
  const vector3_c centre = ((p1 + p2 + p3) / 3.0f) * m;
  obb_tree_model_c object, probe;
  Build(object, {obb_triangle_t{1, p1, p2, p3}});
  // A thin triangle through the placed triangle's centre, across its plane.
  vector3_c n;
  // The edges are taken after the transform, so n is the normal of the placed triangle, and the
  // translation cancels in the differences. Scaled to 0.5, it makes the probe reach half a unit to
  // either side of the plane.
  n.Cross((p2 * m) - (p1 * m), (p3 * m) - (p1 * m));
  n = n.Normalized() * 0.5f;
  Build(probe, {obb_triangle_t{2, centre - n, centre + n, centre + vector3_c(0.01f, 0.02f, 0.0f)}});

  // A row of the upper part is a unit row of the rotation times the uniform scale, so its length
  // is the scale, here 2. Dividing by it leaves the pure rotation that CollideModels takes beside
  // a separate scale.
  const float s = std::sqrt(m[2][0] * m[2][0] + m[2][1] * m[2][1] + m[2][2] * m[2][2]);
  float r[3][3], as_is[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // CollideModels places points as R p + T with column vectors, while the matrix multiplies
      // rows from the left, so its rotation has to be transposed. The translation row m[3] is
      // passed as it stands.
      r[i][j] = m[j][i] / s;
      as_is[i][j] = m[i][j] / s;
    }
  ASSERT_EQ(CollideModels(r, m[3], s, &object, k_identity, k_origin, 1, &probe, OBB_ALL_CONTACTS), OBB_OK);
  EXPECT_EQ(obb_contact_count, 1u);
  // The matrix as it is, not transposed, turns the triangle the other way, away from the probe.
  ASSERT_EQ(CollideModels(as_is, m[3], s, &object, k_identity, k_origin, 1, &probe, OBB_ALL_CONTACTS), OBB_OK);
  // A result of no contact shows that the probe can tell the two conventions apart, and that the
  // contact above was not a matter of symmetry.
  EXPECT_EQ(obb_contact_count, 0u);
}

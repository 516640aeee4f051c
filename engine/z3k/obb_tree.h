// Triangle-mesh collision models: a binary tree of oriented bounding boxes over a mesh's triangles (boxes fitted
// to the covariance of their triangles), and the test that lists every touching pair of triangles between two
// placed models. Everything is computed and stored in single-precision floats.
//
// The contact list, the statistics counters and the test in progress are single instances shared by all models:
// one build or test at a time, and a caller reads the contacts before it starts another test.
#pragma once

#include <cstdint>

#include "core/vector.h"

// Result codes of the model operations and the collision test.
enum : uint32_t {
  OBB_OK = 0,
  OBB_OUT_OF_MEMORY = 1,           // adding a triangle or building the tree
  OBB_CONTACTS_OUT_OF_MEMORY = 2,  // growing the contact list (or the test's box-pair stack)
  OBB_NOT_BUILT = 3,               // a model given to the collision test is not built
  OBB_OUT_OF_SEQUENCE = 4,         // build operation out of sequence
  OBB_NO_TRIANGLES = 5,            // the model has no triangles
};

// Contact modes of CollideModels: 2 stops at the first contact, any other value finds all.
enum : int {
  OBB_ALL_CONTACTS = 1,
  OBB_FIRST_CONTACT = 2,
};

// One triangle as added: the caller's identifier and the three corners.
struct obb_triangle_t {
  uint32_t id;
  vector3_c p1, p2, p3;
};

// One box of the tree. The columns of the row-major orientation are the box axes. The root's orientation and
// position are in model coordinates; every other box's are relative to its parent: a point x in the child's frame
// lies at orientation * x + position in the parent's frame (x as a column vector).
struct obb_box_t {
  float orientation[3][3];
  float position[3];
  float half_extents[3];  // along the box's own axes
  obb_box_t* first_child;
  obb_box_t* second_child;         // both null for a leaf
  const obb_triangle_t* triangle;  // the one triangle of a leaf

  bool IsLeaf() const { return first_child == nullptr; }
};

// A touching pair: the identifier of the first model's triangle, then the second model's.
struct obb_contact_t {
  uint32_t id1;
  uint32_t id2;
};

// The result of the last collision test: obb_contact_count pairs in obb_contacts, in the order found, no pair
// twice. The list is allocated on the first contact ever found, only grows, and stays valid until the next test.
extern obb_contact_t* obb_contacts;
extern uint32_t obb_contact_capacity;
extern uint32_t obb_contact_count;
// Box-pair and triangle-pair tests made by the last collision test (statistics).
extern uint32_t obb_box_tests;
extern uint32_t obb_triangle_tests;

class obb_tree_model_c {
 public:
  enum state_e : int32_t { STATE_CONSTRUCTED = 0, STATE_BEGUN = 1, STATE_BUILT = 3 };

  obb_tree_model_c() = default;
  ~obb_tree_model_c();
  // Shared by holders (linked_ptr_c), never copied: the boxes point into the triangle array.
  obb_tree_model_c(const obb_tree_model_c&) = delete;
  obb_tree_model_c& operator=(const obb_tree_model_c&) = delete;

  // Frees the boxes and the triangles and starts a new model. Returns OBB_OUT_OF_SEQUENCE when the model was
  // already begun (it is reset all the same), else OBB_OK.
  uint32_t BeginModel();
  // Appends a triangle (the array doubles when full). OBB_OUT_OF_SEQUENCE on a built model, OBB_OUT_OF_MEMORY when
  // the array cannot grow; nothing is added then. A constructed model accepts triangles without BeginModel.
  uint32_t AddTriangle(const vector3_c& _p1, const vector3_c& _p2, const vector3_c& _p3, uint32_t _id);
  // Builds the box tree (again, from the same triangles, on a built model). OBB_NO_TRIANGLES without triangles
  // (the state is left as it was); OBB_OUT_OF_MEMORY when the build cannot allocate, leaving no boxes.
  uint32_t EndModel();

  state_e GetState() const { return build_state; }
  bool IsBuilt() const { return build_state == STATE_BUILT; }
  // Box 0 is the root; null before a build. A built tree of n triangles uses 2n - 1 of its 2n boxes.
  const obb_box_t* GetBoxes() const { return boxes; }
  uint32_t GetBoxCapacity() const { return box_capacity; }
  const obb_triangle_t* GetTriangles() const { return triangles; }
  uint32_t GetTriangleCount() const { return triangle_count; }
  uint32_t GetTriangleCapacity() const { return triangle_capacity; }

 private:
  void FreeBoxes();
  void FreeTriangles();

  obb_box_t* boxes = nullptr;
  uint32_t box_capacity = 0;
  obb_triangle_t* triangles = nullptr;
  uint32_t triangle_count = 0;
  uint32_t triangle_capacity = 0;
  state_e build_state = STATE_CONSTRUCTED;
};

// Collides two built models and fills the contact list with (first model's id, second model's id) pairs.
//
// Placement convention: a point x of model k lies at s_k * R_k * x + T_k in the world, R applied to x as a COLUMN
// vector: (R * x)[i] = sum over j of R[i][j] * x[j]. The engine's matrices are for row vectors (p' = p * M), so a
// caller holding a matrix4x3_c M = (s * rotation rows, translation row) passes the transpose of its 3x3 part divided
// by s, R[i][j] = M[j][i] / s, and T = M[3] as it is.
//
// Boxes are widened during the descent by a hundred-thousandth of the sizes and distances in play, so that rounding
// of the composed placements never parts two boxes whose triangles touch (a shared corner or edge); the triangle
// test alone decides what touches.
//
// _flag OBB_FIRST_CONTACT stops at the first contact; any other value finds all. Returns OBB_NOT_BUILT unless both
// models are built (the contact list is emptied all the same), OBB_CONTACTS_OUT_OF_MEMORY when the list cannot
// grow (the test stops there), else OBB_OK.
uint32_t CollideModels(const float _r1[3][3], const float _t1[3], float _s1, const obb_tree_model_c* _model1,
                       const float _r2[3][3], const float _t2[3], float _s2, const obb_tree_model_c* _model2,
                       int _flag);
// Both scales 1.
uint32_t CollideModels(const float _r1[3][3], const float _t1[3], const obb_tree_model_c* _model1,
                       const float _r2[3][3], const float _t2[3], const obb_tree_model_c* _model2, int _flag);

// Eigenvalues and eigenvectors of the symmetric matrix _a (destroyed) by the cyclic Jacobi method: on success the
// eigenvectors are the columns of _vectors, _values the matching eigenvalues (unsorted), and the result is the
// number of sweeps used (0 for a diagonal matrix). After 50 sweeps without convergence it writes a line to the
// standard error stream, leaves both outputs untouched and returns 50.
int JacobiEigen(float _a[3][3], float _vectors[3][3], float _values[3]);

// The box orientation of a covariance: JacobiEigen of _covariance (destroyed), then the eigenvector of the largest
// eigenvalue moved to column 0 by one column swap (equal eigenvalues resolve towards the later column). Returns the
// solver's sweep count; _orientation is untouched when that is 50.
int EigenAndSort(float _covariance[3][3], float _orientation[3][3]);

// Separating-axis test of two boxes: _b and _t place box 2 in box 1's frame (column vectors), _a and _bd are the
// half-extents of box 1 and box 2. Returns the number (1 to 15) of the first axis that separates them, 0 when they
// overlap; boxes that exactly touch overlap.
int BoxSeparatingAxis(const float _b[3][3], const float _t[3], const float _a[3], const float _bd[3]);

// True when no axis among the two normals, the nine edge-edge cross products and the six in-plane edge normals
// separates the triangles; touching at a point, along an edge or in a common plane counts.
bool TrianglesTouch(const vector3_c& _p1, const vector3_c& _p2, const vector3_c& _p3, const vector3_c& _q1,
                    const vector3_c& _q2, const vector3_c& _q3);

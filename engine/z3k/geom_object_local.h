// Helpers shared by the geometry object's files and their tests.
#pragma once

#include <cstdint>
#include <functional>

#include "core/matrix.h"
#include "core/vector.h"
#include "z3k/geom_object.h"
#include "z3k/mesh_data.h"
#include "z3k/ray.h"

// The triangle id of the collision tree and of contacts.
inline uint32_t MakeTriangleId(uint32_t _mesh, uint32_t _part, uint32_t _triangle) {
  return (_mesh << 24) | (_part << 16) | _triangle;
}

// Calls _visit(triangle, a, b, c) with the corner vertices of every triangle of the part (GetPrimitiveCount(3)
// numbering) whose corners all lie among its points; the others have no positions to use.
void ForEachWholeTriangle(const mesh_data_c& _part,
                          const std::function<void(uint32_t, uint32_t, uint32_t, uint32_t)>& _visit);

// The triangles of a list or strip in the order the exact ray test meets them, every second strip triangle turned
// back so that the whole strip faces one way. Corners may lie outside the points (no position to test).
class ray_triangles_c {
 public:
  explicit ray_triangles_c(const mesh_data_c& _part)
      : part(_part),
        strip(_part.primitive_type == k_triangle_strip),
        indexed(!_part.indices.empty()),
        count(indexed ? _part.indices.size() : _part.points.size()) {}

  // False for types other than triangle lists and strips, and for fewer than three positions.
  bool IsValid() const { return (strip || part.primitive_type == k_triangle_list) && count >= 3; }
  size_t GetCount() const { return strip ? count - 2 : count / 3; }
  void GetCorners(size_t _triangle, uint32_t _v[3]) const {
    if (strip) {
      _v[0] = Vertex(_triangle);
      _v[1] = Vertex(_triangle % 2 ? _triangle + 2 : _triangle + 1);
      _v[2] = Vertex(_triangle % 2 ? _triangle + 1 : _triangle + 2);
    } else {
      _v[0] = Vertex(3 * _triangle);
      _v[1] = Vertex(3 * _triangle + 1);
      _v[2] = Vertex(3 * _triangle + 2);
    }
  }

 private:
  uint32_t Vertex(size_t _position) const {
    return indexed ? part.indices[_position] : static_cast<uint32_t>(_position);
  }

  const mesh_data_c& part;
  const bool strip;
  const bool indexed;
  const size_t count;
};

// The unit vector of (b - a) x (c - a).
inline vector3_c UnitFaceNormal(const vector3_c& _a, const vector3_c& _b, const vector3_c& _c) {
  vector3_c normal;
  normal.Cross(_b - _a, _c - _a);
  normal.Normalize();
  return normal;
}

// The nearest front-facing triangle of a triangle list or strip (odd strip triangles turned back) that the ray
// meets: its ray parameter, with _normal (may be null) the unit face normal and the triangle's vertex indices.
// With matrices (and _count not 0) the corners are skinned first, which needs at most three weights and one weight
// record per point. Triangles with a corner outside the points are passed over. The first triangle wins ties.
bool IntersectMeshData(float* _distance, vector3_c* _normal, uint32_t _corners[3], const mesh_data_c& _part,
                       const ray_t& _ray, const matrix4x3_c* const* _matrices, uint32_t _count, uint32_t _weight_count);

// The deformed position of one vertex: weight i (i < _weight_count) with the matrix of bone slot i, and slot
// _weight_count with 1 minus their sum; a slot at or past _count uses matrix 0. Without matrices, or with more
// than three weights, the point stays where it is.
vector3_c SkinPoint(const vector3_c& _point, const blend_weight_t& _weight, const matrix4x3_c* const* _matrices,
                    uint32_t _count, uint32_t _weight_count);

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

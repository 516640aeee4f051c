/*
 * Builds the vertex and triangle arrays that the physics kit gets through View. Vertices are
 * stored row by row, so column c of row r has index r * w + c, and the triangle pass relies on
 * that order.
 */
#include "game/terrain_physics_mesh.h"

#include <cstdint>

#include "image/image.h"

bool MakeTerrainPhysicsMesh(const image_c& _height_map, const vector3_c& _size, terrain_physics_mesh_t& _mesh) {
  _mesh.vertices.clear();
  _mesh.triangles.clear();
  const int w = _height_map.Width();
  const int h = _height_map.Height();
  // Checked before the cell sizes, where a width or height of 1 would divide by zero.
  if (_height_map.Format() != grayscale || w < 2 || h < 2 || !_height_map.Data()) return false;

  const float cell_width = _size.x / float(w - 1);
  const float cell_depth = _size.z / float(h - 1);
  const float per_level = _size.y / 255.0f;
  const size_t pitch = _height_map.Pitch();
  const uint8_t* pixels = _height_map.Data();
  _mesh.vertices.resize(size_t(w) * size_t(h));
  neV3* vertex = _mesh.vertices.data();
  for (int r = 0; r < h; ++r) {
    // Rows are read bottom up: with h = 3, r = 0 takes image row 2 and lands at z = -_size.z / 2.
    const uint8_t* row = pixels + size_t(h - 1 - r) * pitch;
    for (int c = 0; c < w; ++c, ++vertex) {
      vertex->x = float(c) * cell_width - _size.x * 0.5f;
      vertex->y = float(row[c]) * per_level;
      vertex->z = float(r) * cell_depth - _size.z * 0.5f;
      vertex->w = 1.0f;
    }
  }

  // Every cell, the last column and row included; the diagonals alternate like a checkerboard.
  _mesh.triangles.reserve(size_t(w - 1) * size_t(h - 1) * 2);
  for (int r = 0; r + 1 < h; ++r)
    for (int c = 0; c + 1 < w; ++c) {
      const int32_t i = r * w + c;
      neTriangle a, b;
      // Both branches wind their triangles the same way. With w = 3, the odd cell c = 1, r = 0
      // gives 1, 4, 2 and 4, 5, 2.
      if ((c + r) % 2) {
        a.indices[0] = i, a.indices[1] = i + w, a.indices[2] = i + 1;
        b.indices[0] = i + w, b.indices[1] = i + w + 1, b.indices[2] = i + 1;
      } else {
        a.indices[0] = i, a.indices[1] = i + w + 1, a.indices[2] = i + 1;
        b.indices[0] = i, b.indices[1] = i + w, b.indices[2] = i + w + 1;
      }
      _mesh.triangles.push_back(a);
      _mesh.triangles.push_back(b);
    }
  return true;
}

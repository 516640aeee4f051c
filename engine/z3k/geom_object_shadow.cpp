// Shadow volumes of geometry objects: the current mesh's triangles, each with private vertices carrying its face
// normal, and a zero-area quad along every pair of coinciding edges that the renderer stretches into side walls.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/geom_object_local.h"
#include "z3k/geometry_def.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"

namespace {

// Edge k of the triangle at points (3t, 3t + 1, 3t + 2): (x, y), (y, z), (z, x).
inline uint32_t EdgeStart(uint32_t _t, uint32_t _k) { return 3 * _t + _k; }
inline uint32_t EdgeEnd(uint32_t _t, uint32_t _k) { return 3 * _t + (_k + 1) % 3; }

// Positions are equal within FLT_EPSILON per coordinate. On a grid of cells wider than that tolerance every point
// equal to a given one lies in the given one's cell or, on an axis where the given one is near a border of its
// cell, in the neighbour across that border; so the pairs are found without testing every pair of triangles, and
// the matches are then put in the order of the pair-by-pair search.
constexpr double k_cell_scale = 1048576.0;  // cells of 2^-20, eight times FLT_EPSILON; exact in double
constexpr double k_border = 0.25;           // twice FLT_EPSILON in cell units
constexpr double k_cell_limit = 1.0e18;

struct cell_t {
  int64_t c[3];
  // Per axis: -1, 0 or 1 for the neighbour across a near border (0 when none is near).
  int near[3];
};

bool CellOf(const vector3_c& _p, cell_t& _cell) {
  const float v[3] = {_p.x, _p.y, _p.z};
  for (int i = 0; i < 3; ++i) {
    // A coordinate that is not finite equals nothing.
    if (!std::isfinite(v[i])) return false;
    const double scaled = double(v[i]) * k_cell_scale;
    const double floor = std::floor(scaled);
    const double offset = scaled - floor;
    _cell.near[i] = offset < k_border ? -1 : offset > 1.0 - k_border ? 1 : 0;
    _cell.c[i] = static_cast<int64_t>(std::max(-k_cell_limit, std::min(k_cell_limit, floor)));
  }
  return true;
}

uint64_t CellHash(int64_t _x, int64_t _y, int64_t _z) {
  uint64_t h = static_cast<uint64_t>(_x) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<uint64_t>(_y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
  h ^= static_cast<uint64_t>(_z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
  return h;
}

// Appends P1, P0, Q0, Q1, Q0, P0 for every edge P of triangle i matching an edge Q of triangle j (Q1 at P0 and Q0
// at P1), i < j: triangles i ascending, then j ascending, then P's edge, then Q's edge.
void AppendEdgeQuads(const std::vector<vector3_c>& _points, std::vector<uint32_t>& _indices) {
  const uint32_t triangles = static_cast<uint32_t>(_points.size() / 3);
  // Every edge under the cell of its end point.
  std::vector<std::pair<uint64_t, uint32_t>> by_end;
  by_end.reserve(size_t{triangles} * 3);
  for (uint32_t t = 0; t < triangles; ++t) {
    for (uint32_t k = 0; k < 3; ++k) {
      cell_t cell;
      if (CellOf(_points[EdgeEnd(t, k)], cell))
        by_end.emplace_back(CellHash(cell.c[0], cell.c[1], cell.c[2]), 3 * t + k);
    }
  }
  std::sort(by_end.begin(), by_end.end());

  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> matches;  // j, edge of i, edge of j
  std::vector<uint64_t> hashes;
  for (uint32_t i = 0; i < triangles; ++i) {
    matches.clear();
    for (uint32_t k = 0; k < 3; ++k) {
      const vector3_c& p0 = _points[EdgeStart(i, k)];
      const vector3_c& p1 = _points[EdgeEnd(i, k)];
      cell_t cell;
      if (!CellOf(p0, cell)) continue;
      hashes.clear();
      for (int64_t dx = 0; dx <= (cell.near[0] != 0); ++dx)
        for (int64_t dy = 0; dy <= (cell.near[1] != 0); ++dy)
          for (int64_t dz = 0; dz <= (cell.near[2] != 0); ++dz)
            hashes.push_back(
                CellHash(cell.c[0] + dx * cell.near[0], cell.c[1] + dy * cell.near[1], cell.c[2] + dz * cell.near[2]));
      // Cells that share a hash share one run of the list: each run is visited once.
      std::sort(hashes.begin(), hashes.end());
      hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
      for (uint64_t h : hashes) {
        auto run = std::lower_bound(by_end.begin(), by_end.end(), std::make_pair(h, uint32_t{0}));
        for (; run != by_end.end() && run->first == h; ++run) {
          const uint32_t j = run->second / 3, l = run->second % 3;
          if (j <= i) continue;
          if (_points[EdgeEnd(j, l)] == p0 && _points[EdgeStart(j, l)] == p1) matches.emplace_back(j, k, l);
        }
      }
    }
    std::sort(matches.begin(), matches.end());
    for (const auto& [j, k, l] : matches) {
      const uint32_t p0 = EdgeStart(i, k), p1 = EdgeEnd(i, k), q0 = EdgeStart(j, l), q1 = EdgeEnd(j, l);
      _indices.insert(_indices.end(), {p1, p0, q0, q1, q0, p0});
    }
  }
}

}  // namespace

void geom_object_c::BuildShadowVolume() {
  if (!(render_flags & k_geom_dirty_shadow)) return;
  delete shadow_mesh;
  shadow_mesh = nullptr;

  if ((render_flags & k_render_shadow) && current_mesh) {
    mesh_data_c* data = new mesh_data_c(k_triangle_list);
    for (const linked_ptr_c<mesh_data_c>& part : current_mesh->GetGeometryDef().parts) {
      if (!part) continue;
      // A triangle with a corner outside the points has no position to copy: it is left out.
      ForEachWholeTriangle(*part, [&](uint32_t, uint32_t _a, uint32_t _b, uint32_t _c) {
        const vector3_c& pa = part->points[_a];
        const vector3_c& pb = part->points[_b];
        const vector3_c& pc = part->points[_c];
        vector3_c normal;
        normal.Cross(pb - pa, pc - pa);
        normal.Normalize();
        const uint32_t first = static_cast<uint32_t>(data->points.size());
        data->points.insert(data->points.end(), {pa, pb, pc});
        data->normals.insert(data->normals.end(), {normal, normal, normal});
        data->indices.insert(data->indices.end(), {first, first + 1, first + 2});
      });
    }
    if (data->points.empty()) {
      delete data;
    } else {
      AppendEdgeQuads(data->points, data->indices);
      geometry_def_c geometry(string_c("%s (Shadow Volume)", current_mesh->GetGeometryDef().name.GetData()).GetData());
      geometry.vertex_format = vertex_format_t(1, 0, 0, 1, 0, 0);
      geometry.parts.push_back(linked_ptr_c<mesh_data_c>(data));
      const string_c name("%s (Shadow Volume)", current_mesh->GetName().GetData());
      shadow_mesh = new mesh_c(name.GetData(), geometry, renderer, false, true);
    }
  }
  ClearFlags(k_geom_dirty_shadow);
}

bool geom_object_c::CollectShadowCaster(object_list_t& _list, const camera_c* _camera) {
  if (!(render_flags & k_render_shadow) || meshes.empty()) return false;
  BuildShadowVolume();
  if (!shadow_mesh) return false;
  UpdateViewMatrix(_camera);
  UpdateViewProjection(_camera);
  _list.push_back(this);
  return true;
}

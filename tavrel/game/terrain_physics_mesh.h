// The physics terrain of a placed terrain: one vertex per height-map pixel, two triangles per cell.
#pragma once

#include <vector>

#include "core/vector.h"
#include "physics/tokamak.h"

class image_c;

struct terrain_physics_mesh_t {
  std::vector<neV3> vertices;
  std::vector<neTriangle> triangles;

  // The arrays as the kit takes them; valid while the mesh is unchanged.
  neTriangleMesh View() const {
    neTriangleMesh mesh;
    mesh.vertices = vertices.data();
    mesh.vertexCount = int32_t(vertices.size());
    mesh.triangles = triangles.data();
    mesh.triangleCount = int32_t(triangles.size());
    return mesh;
  }
};

// The mesh of an 8-bit grey height map over a terrain of _size (x width, y height scale, z depth), centred on the
// origin in x and z. The image's last row gives the first vertex row. False, with an empty mesh, for any other
// format and for a map less than two pixels wide or high.
bool MakeTerrainPhysicsMesh(const image_c& _height_map, const vector3_c& _size, terrain_physics_mesh_t& _mesh);

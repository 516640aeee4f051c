/*
 * Turns a robot's bounding box into two things: the triangles of a collision model and a wireframe
 * object for display. BoxCorners lays out the eight corners in a fixed order and both builders
 * read from it, so the triangle table in the header and the edge table here both depend on that
 * order. One builder fills a model passed in by reference; the other returns a newly made object.
 */
#include "units/robot_collision.h"

#include <cstdio>
#include <initializer_list>
#include <memory>

#include "world/collision_model.h"
#include "z3k/bounding_box.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"

namespace {

constexpr uint32_t k_display_colour = 0xff00ff00u;

// Corners in the order of BuildRobotCollisionBox: the bottom ring, the top ring, then the uprights.
constexpr uint32_t k_box_edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                         {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// The low y comes first, so corners i and i + 4 share x and z: edge {1, 5} joins (hi.x, lo.y,
// lo.z) to (hi.x, hi.y, lo.z).
void BoxCorners(const bounding_box_c& _box, vector3_c (&_out)[8]) {
  const vector3_c& lo = _box.GetMin();
  const vector3_c& hi = _box.GetMax();
  int i = 0;
  for (float y : {lo.y, hi.y}) {
    _out[i++] = vector3_c(lo.x, y, lo.z);
    _out[i++] = vector3_c(hi.x, y, lo.z);
    _out[i++] = vector3_c(hi.x, y, hi.z);
    _out[i++] = vector3_c(lo.x, y, hi.z);
  }
}

}  // namespace

void BuildRobotCollisionBox(collision_model_c& _model, const bounding_box_c& _box) {
  // For a shared model the first box wins; a different box passed later is ignored.
  if (_model.IsPrepared()) return;
  vector3_c corners[8];
  BoxCorners(_box, corners);
  _model.BeginBuild(8, 12);
  for (const vector3_c& corner : corners) _model.AddVertex(corner);
  for (const auto& t : k_robot_box_triangles) _model.AddTriangle(t[0], t[1], t[2]);
  _model.Prepare();
}

geom_object_c* BuildCollisionModel(const bounding_box_c& _box, renderer_c* _renderer) {
  static uint32_t counter = 0;
  char name[48];
  // The counter gives successive calls different names. Sixteen characters, up to ten digits and
  // the terminator fit in the 48.
  std::snprintf(name, sizeof name, "collision_model_%u", counter++);
  const string_c prefix(name);
  vector3_c corners[8];
  BoxCorners(_box, corners);
  geometry_def_c geometry((prefix + "_geom").GetData());
  linked_ptr_c<mesh_data_c> lines(new mesh_data_c(k_line_list));
  for (const vector3_c& corner : corners) {
    lines->points.push_back(corner);
    lines->colors[0].push_back(k_display_colour);
  }
  for (const auto& edge : k_box_edges) {
    lines->indices.push_back(edge[0]);
    lines->indices.push_back(edge[1]);
  }
  geometry.parts.push_back(lines);
  auto object = std::make_unique<geom_object_c>(prefix, _renderer);
  mesh_c* mesh = object->AddMesh(new mesh_c((prefix + "_msh").GetData(), geometry, _renderer, false, false));
  auto* material = new material_c((prefix + "_mat").GetData(), _renderer);
  material->luminosity = vector3_c(1.0f, 1.0f, 1.0f);
  material->diffusion = vector3_c(1.0f, 1.0f, 1.0f);
  // Unlit and opaque, coloured by its vertices.
  material->SetFlags((material->GetFlags() & ~uint32_t(k_material_lighting | k_material_alpha_blending)) |
                     k_material_vertex_diffusion);
  object->AddSurface(material);
  mesh->SetSurface(0, material);
  object->RebuildBounds();
  // Ownership passes to the caller here; until then the unique_ptr frees the object if a step
  // throws.
  return object.release();
}

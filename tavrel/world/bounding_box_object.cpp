/*
 * Scales a fixed unit cube by the source's box and wraps the points and index pairs in a mesh, a
 * material and a geometry object. The geometry definition is only a staging form: the mesh is made
 * from it and it is dropped before the return. The box is read once, so a later change of the
 * source does not move the lines.
 */
#include "world/bounding_box_object.h"

#include <cstdint>
#include <memory>

#include "world/world_systems.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/null_object.h"

namespace {

// The vertex directions, as multiples of the box size.
constexpr float k_corners[8][3] = {
    {-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, -0.5f},
    {-0.5f, 0.5f, 0.5f},  {0.5f, 0.5f, 0.5f},  {0.5f, -0.5f, 0.5f},  {-0.5f, -0.5f, 0.5f},
};
// The face at z = -0.5, the face at z = +0.5, then the four edges between them.
constexpr uint32_t k_lines[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};

}  // namespace

geom_object_c* BuildBoundingBoxObject(const null_object_c& _source) {
  const string_c prefix = "bbox_" + _source.GetName();
  renderer_c* renderer = GetWorldSystems() ? GetWorldSystems()->GetRenderer() : nullptr;

  auto geometry = std::make_unique<geometry_def_c>((prefix + "_geom").GetData());
  linked_ptr_c<mesh_data_c> lines(new mesh_data_c(k_line_list));
  const bounding_box_c& box = _source.GetBoundingBox();
  const vector3_c s = box.GetSize();
  const vector3_c c = box.GetCenter();
  lines->points.reserve(8);
  // With a centre of 10 and a size of 4 on one axis, the corners lie at 8 and 12.
  for (const float* corner : k_corners)
    lines->points.emplace_back(c.x + s.x * corner[0], c.y + s.y * corner[1], c.z + s.z * corner[2]);
  lines->indices.assign(std::begin(k_lines), std::end(k_lines));
  geometry->parts.push_back(lines);

  // Held by a smart pointer until the end, so an exception on the way frees it.
  auto object = std::make_unique<geom_object_c>(prefix + "_obj", renderer);
  mesh_c* mesh = object->AddMesh(new mesh_c((prefix + "_msh").GetData(), *geometry, renderer, false, false));
  auto* material = new material_c((prefix + "_mat").GetData(), renderer);
  material->luminosity = vector3_c(1.0f, 1.0f, 1.0f);
  material->diffusion = vector3_c(1.0f, 1.0f, 1.0f);
  object->AddSurface(material);
  mesh->SetSurface(0, material);
  geometry.reset();

  object->RebuildBounds();
  return object.release();
}

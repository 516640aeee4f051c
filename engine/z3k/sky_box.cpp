/*
 * Builds a cube of side 2 to be seen from inside, leaving out faces without an image. A first loop
 * turns the given faces into triangle strips of one mesh; a second walks them in the same order
 * and makes a material for each. Both loops must skip the same faces, or materials end up on the
 * wrong strips.
 */
#include "z3k/sky_box.h"

#include <memory>

#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/map.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"

namespace {

constexpr int k_face_count = 6;

struct face_t {
  const char* suffix;
  vector3_c corners[4];
};

// The four strip vertices of each face, seen from inside the cube.
const face_t k_faces[k_face_count] = {
    {" (Right)", {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}}},
    {" (Left)", {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, -1}, {-1, -1, 1}}},
    {" (Up)", {{-1, 1, -1}, {1, 1, -1}, {-1, 1, 1}, {1, 1, 1}}},
    {" (Down)", {{-1, -1, 1}, {1, -1, 1}, {-1, -1, -1}, {1, -1, -1}}},
    {" (Front)", {{-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}},
    {" (Back)", {{1, 1, -1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}}},
};

// Matches the corner order top left, top right, bottom left, bottom right, with v growing
// downwards: the front face's corner (-1, 1, 1) gets (0, 0).
const vector2_c k_strip_uv[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

bool Given(const char* _file_name) { return _file_name && *_file_name; }

}  // namespace

geom_object_c* CreateSkyBox(const string_c& _name, const char* _right, const char* _left, const char* _up,
                            const char* _down, const char* _front, const char* _back, renderer_c* _renderer) {
  // Must keep the order of k_faces, since f indexes both.
  const char* const files[k_face_count] = {_right, _left, _up, _down, _front, _back};
  bool any = false;
  for (const char* file : files) any = any || Given(file);
  if (!any) return nullptr;

  geom_object_c* object = new geom_object_c(_name, _renderer);
  object->ClearFlags(k_render_lit);

  geometry_def_c geometry(_name.GetData());
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 1);
  for (int f = 0; f < k_face_count; ++f) {
    if (!Given(files[f])) continue;
    mesh_data_c* strip = new mesh_data_c(k_triangle_strip);
    strip->points.assign(k_faces[f].corners, k_faces[f].corners + 4);
    strip->uv_sets[0].assign(k_strip_uv, k_strip_uv + 4);
    geometry.parts.emplace_back(strip);
  }
  mesh_c* mesh = object->AddMesh(new mesh_c(_name.GetData(), geometry, _renderer, false, false));

  material_c face_template(_name.GetData(), _renderer);
  face_template.SetFlags(face_template.GetFlags() &
                         ~uint32_t(k_material_double_sided | k_material_smoothing | k_material_lighting));
  // k counts strips while f counts faces: with only left and up given, f = 1 gets k = 0 and f = 2
  // gets k = 1.
  int k = 0;
  for (int f = 0; f < k_face_count; ++f) {
    if (!Given(files[f])) continue;
    material_c* material = new material_c(face_template);
    material->SetName(string_c("%s%s", _name.GetData(), k_faces[f].suffix));
    material->SetColorMap(0, files[f]);
    // Wrapping would let texture filtering blend in the opposite edge of the image and show seams
    // where faces meet.
    if (map_c* map = material->GetColorMap(0)) map->SetWrap(false);
    object->AddSurface(material);
    mesh->SetSurface(k, material);
    ++k;
  }
  return object;
}

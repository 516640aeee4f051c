/*
 * Uses a geometry as a stencil for placing objects: its meshes and parts are walked in order, and
 * each part point becomes one descriptor handed to the object manager. The geometry is borrowed
 * from the world systems, read for names and points, and given back when the function ends.
 */
#include "shell/objects_from_geometry.h"

#include <cstring>
#include <memory>

#include "core/euler.h"
#include "core/matrix.h"
#include "core/random.h"
#include "core/vector_functions.h"
#include "world/class_id.h"
#include "world/gom.h"
#include "world/world_systems.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/surface.h"

namespace {

struct geometry_release_t {
  void operator()(geom_object_c* _geometry) const { GetWorldSystems()->ReleaseResource(_geometry); }
};

}  // namespace

void CreateObjectsFromGeometry(gom_c& _objects, const char* _file, const vector3_c& _position,
                               const vector3_c& _direction, float _lower, float _upper) {
  // Normalising drops the direction's length, so it turns the points without scaling them; the
  // position goes in the fourth row because points multiply from the left.
  matrix4x3_c placement(euler_c(_direction.Normalized()));
  placement.m[3][0] = _position.x;
  placement.m[3][1] = _position.y;
  placement.m[3][2] = _position.z;

  // Given back however the loop ends, so an unregistered class does not leak the geometry.
  std::unique_ptr<geom_object_c, geometry_release_t> geometry(GetWorldSystems()->GetGeometry(_file, false));
  if (!geometry) return;
  for (uint32_t m = 0; m < geometry->GetMeshCount(); ++m) {
    mesh_c* mesh = geometry->GetMeshByIndex(m);
    if (!mesh) continue;
    const auto& parts = mesh->GetGeometryDef().parts;
    for (size_t i = 0; i < parts.size(); ++i) {
      const surface_c* surface = mesh->GetSurface(static_cast<int>(i));
      // Part and surface share an index; without a surface there is no name to take a class from.
      if (!surface || !parts[i].Get()) continue;
      const char* name = surface->GetName().GetData();
      const size_t length = std::strlen(name);
      game_object_desc_t desc;
      desc.class_id = MakeClassId(name);
      // For "abcdwxyz" the length is 8, so this reads "wxyz"; a name of four characters or fewer
      // serves whole for both ids.
      desc.params_id = MakeClassId(length > 4 ? name + length - 4 : name);
      for (const vector3_c& point : parts[i]->points) {
        desc.position = point * placement;
        desc.orientation = euler_c(RandomUnitVector());
        desc.scale = _lower == _upper ? _lower : RandomRange(_lower, _upper);
        _objects.AddGameObject(desc, 0);
      }
    }
  }
}

// Ray tests of geometry objects (against the render box, or exactly against the finest level of detail with
// skinned vertices) and triangle-exact collision of two objects through their oriented-box trees.
#include <cfloat>
#include <cmath>
#include <vector>

#include "z3k/geom_object.h"
#include "z3k/geom_object_local.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/obb_tree.h"
#include "z3k/prefetch.h"
#include "z3k/rt_primitive.h"
#include "z3k/triangle_tree.h"

namespace {

// Kept for the whole program (ray tests are not reentrant) so that no test allocates it again.
blend_matrices_t g_ray_blend_matrices;

// Vectors are rows here, so row _row is where that local axis lands and its length is the scale
// along it: a row of (0, 3, 4) gives 5.
float AxisLength(const matrix4x3_c& _m, int _row) {
  return vector3_c(_m.m[_row][0], _m.m[_row][1], _m.m[_row][2]).Length();
}

}  // namespace

// The bound is checked against the points and not the indices, so _visit may index the points
// directly with all three corners.
void ForEachWholeTriangle(const mesh_data_c& _part,
                          const std::function<void(uint32_t, uint32_t, uint32_t, uint32_t)>& _visit) {
  const uint32_t count = _part.GetPrimitiveCount(3);
  const size_t points = _part.points.size();
  for (uint32_t t = 0; t < count; ++t) {
    const uint32_t a = _part.GetVertexIndex(t, 0), b = _part.GetVertexIndex(t, 1), c = _part.GetVertexIndex(t, 2);
    if (a < points && b < points && c < points) _visit(t, a, b, c);
  }
}

// Tests every triangle in turn and keeps the nearest. The outputs are written only when it returns
// true, so callers may pass uninitialised corners but must not read them after a miss.
bool IntersectMeshData(float* _distance, vector3_c* _normal, uint32_t _corners[3], const mesh_data_c& _part,
                       const ray_t& _ray, const matrix4x3_c* const* _matrices, uint32_t _count,
                       uint32_t _weight_count) {
  const std::vector<vector3_c>& points = _part.points;
  if (points.empty()) return false;
  const ray_triangles_c triangles(_part);
  const bool skinned = _matrices && _count != 0;
  // One weight record per point is required because the lambda below indexes the weights with the
  // point's own index.
  if (skinned && (_weight_count > 3 || _part.weights.size() != points.size())) return false;
  if (!triangles.IsValid()) return false;

  // Skins on demand and does no range check of its own, so it may be called only after the loop
  // has compared the index with the number of points.
  const auto corner = [&](uint32_t _v) {
    return skinned ? SkinPoint(points[_v], _part.weights[_v], _matrices, _count, _weight_count) : points[_v];
  };

  float best = FLT_MAX;
  uint32_t hit[3] = {0, 0, 0};
  vector3_c hit_corners[3];
  for (size_t i = 0, n = triangles.GetCount(); i < n; ++i) {
    uint32_t v[3];
    triangles.GetCorners(i, v);
    // A corner outside the points has no position: the triangle cannot be hit.
    if (v[0] >= points.size() || v[1] >= points.size() || v[2] >= points.size()) continue;
    const vector3_c a = corner(v[0]), b = corner(v[1]), c = corner(v[2]);
    const float t = rt_one_sided_triangle_c::IntersectRayTriangle(_ray, a, b, c);
    if (t < best) {
      best = t;
      for (int k = 0; k < 3; ++k) hit[k] = v[k];
      // The corners are kept as tested, skinned or not, so that the normal is worked out once for
      // the winner and not for each nearer candidate.
      hit_corners[0] = a;
      hit_corners[1] = b;
      hit_corners[2] = c;
    }
  }
  // Only a hit can lower best, so an unchanged FLT_MAX means that no triangle was met.
  if (best == FLT_MAX) return false;
  *_distance = best;
  if (_normal) *_normal = UnitFaceNormal(hit_corners[0], hit_corners[1], hit_corners[2]);
  for (int k = 0; k < 3; ++k) _corners[k] = hit[k];
  return true;
}

// Narrows the test step by step: flags, bounding sphere, render box, then triangles. Distances in
// _hit and _max_distance count in lengths of _ray.direction, not world units: a hit 10 units away
// along a direction of length 2 is reported as 5. The direction therefore need not be normalised.
bool geom_object_c::RayTest(hit_t& _hit, const ray_t& _ray, bool _want_normal, bool _exact, float _max_distance) {
  if (!(render_flags & k_render_ray_test) || dissolve >= 1.0f || meshes.empty()) return false;
  // The test below is negated so that a NaN length is turned away as well.
  const float direction_length = _ray.direction.Length();
  // A ray without a direction goes nowhere.
  if (!(direction_length > 0.0f)) return false;
  // The pose must be current before the bounds and the blend matrices further down are taken from
  // it.
  if (clip_mask == 0) {
    AnimateBones();
    UpdateBones();
  }
  RebuildBounds();
  UpdateSkinnedBounds();

  const matrix4x3_c& matrix = GetMatrix();
  const matrix4x3_c& inverse = GetInverseMatrix();
  // Sphere early out in world units: the box's radius grown by the largest axis scale, and the limit, which
  // counts in direction lengths, times the direction's length.
  if (_max_distance < FLT_MAX) {
    const float widest = std::fmax(AxisLength(matrix, 1), AxisLength(matrix, 2));
    const float world_scale = std::fmax(AxisLength(matrix, 0), widest);
    const vector3_c center = render_box.GetCenter() * matrix;
    // With a box radius of 2, a largest scale of 3 and a centre 20 away, the sphere starts 14
    // units off; a limit of 5 with a direction of length 2 reaches only 10, so the object is
    // skipped.
    if (Distance(center, _ray.origin) - render_box.GetRadius() * world_scale >= _max_distance * direction_length)
      return false;
  }

  ray_t local;
  local.origin = _ray.origin * inverse;
  // Transforming two points and subtracting cancels the translation. Normalising makes distances
  // along the local ray plain local lengths.
  local.direction = ((_ray.origin + _ray.direction) * inverse - local.origin).Normalized();
  // The limit as a local length: with an object scale of 2, a unit direction and a limit of 10, it
  // becomes 5. FLT_MAX stands for no limit and is passed on as it is, since scaling it could
  // overflow.
  const float limit = _max_distance < FLT_MAX
                          ? ((_ray.origin + _ray.direction * _max_distance) * inverse - local.origin).Length()
                          : FLT_MAX;

  const vector3_c& lo = render_box.GetMin();
  const vector3_c& hi = render_box.GetMax();
  const vector3_c& o = local.origin;
  // An origin inside the box or on its border counts as a box distance of 0, so a ray that starts
  // within the object still goes on to the triangles.
  const bool inside = lo.x <= o.x && o.x <= hi.x && lo.y <= o.y && o.y <= hi.y && lo.z <= o.z && o.z <= hi.z;
  const float box_distance = inside ? 0.0f : render_box.RayDistance(local);
  // Without a limit this still rejects a box distance of FLT_MAX, because limit is FLT_MAX too.
  if (box_distance >= limit) return false;

  if (!_exact) {
    // Local lengths differ from world lengths under scale, so the point is taken back to world
    // space and measured there. This path has no triangle: the normal is zeroed if wanted, and the
    // part, corners and surface in _hit are left as they were.
    const vector3_c point = (local.origin + local.direction * box_distance) * matrix;
    _hit.distance = Distance(point, _ray.origin) / direction_length;
    if (_want_normal) _hit.normal = vector3_c(0.0f, 0.0f, 0.0f);
    _hit.object = this;
    return true;
  }

  const mesh_c* tested = ExactRayMesh();
  if (!tested) return false;
  if (clip_mask == 0) AnimateSurfaces();

  // Decides the space of the whole exact test: skinned corners are compared with the world ray,
  // the others with the local ray.
  const bool skinned = GetWorldBlendBones(g_ray_blend_matrices);
  const uint32_t matrix_count = static_cast<uint32_t>(g_ray_blend_matrices.size());
  const uint32_t weight_count = tested->GetGeometryDef().vertex_format.blend_weights;

  // Counts in direction lengths when skinned and in local lengths otherwise. The choice is fixed
  // before the loop, so the parts can be compared with each other.
  float best = FLT_MAX;
  vector3_c best_normal;
  uint32_t best_corners[3] = {0, 0, 0};
  mesh_data_c* best_part = nullptr;
  surface_c* best_surface = nullptr;
  const std::vector<linked_ptr_c<mesh_data_c>>& parts = tested->GetGeometryDef().parts;
  for (size_t i = 0; i < parts.size(); ++i) {
    mesh_data_c* part = parts[i].Get();
    if (!part || part->GetVerticesPerPrimitive() != 3) continue;
    float t = FLT_MAX;
    vector3_c normal;
    uint32_t corners[3];
    vector3_c* wanted = _want_normal ? &normal : nullptr;
    bool hit = false;
    if (skinned) {
      hit =
          IntersectMeshData(&t, wanted, corners, *part, _ray, g_ray_blend_matrices.data(), matrix_count, weight_count);
    } else {
      hit = RayTree(parts, i).Intersect(&t, wanted, corners, local);
    }
    // The strict comparison lets the earlier part win a tie and drops a NaN distance.
    if (!hit || !(t < best)) continue;
    best = t;
    best_normal = normal;
    for (int k = 0; k < 3; ++k) best_corners[k] = corners[k];
    best_part = part;
    // Part i goes with the i-th surface of the object's list.
    best_surface = i < surfaces.size() ? surfaces[i] : nullptr;
  }
  if (!best_part) return false;

  if (skinned) {
    // Here best is already in direction lengths, so it is compared with _max_distance and stored
    // without conversion.
    if (!(best < _max_distance)) return false;
    _hit.distance = best;
    if (_want_normal) _hit.normal = best_normal;
  } else {
    if (!(best < limit)) return false;
    // From local length to direction lengths: with an object scale of 2, a best of 5 is 10 world
    // units, and a direction of length 4 makes it 2.5.
    const vector3_c local_point = local.origin + local.direction * best;
    const vector3_c point = local_point * matrix;
    _hit.distance = Distance(point, _ray.origin) / direction_length;
    if (_want_normal) _hit.normal = ((local_point + best_normal) * matrix - point).Normalized();
  }
  _hit.object = this;
  _hit.part = best_part;
  for (int k = 0; k < 3; ++k) _hit.corners[k] = best_corners[k];
  _hit.surface = best_surface;
  return true;
}

// Meant to be called with steps 0 to 3 in order, with other work between them, because a step
// reads objects that an earlier one has asked for. Later steps fetch nothing.
void geom_object_c::PrefetchRayTest(unsigned _step) const {
  // The test reads most of the object.
  if (_step == 0) return PrefetchLines(this, sizeof(geom_object_c));
  if (_step == 1) {
    for (const mesh_c* m : meshes) PrefetchLines(m, sizeof(mesh_c));
    PrefetchLines(surfaces.data(), surfaces.size() * sizeof(surface_c*));
    return PrefetchLines(ray_trees.data(), ray_trees.size() * sizeof(ray_trees[0]));
  }
  // Choosing the mesh reads the LOD distance of each mesh, so it waits until step 1 has requested
  // them.
  const mesh_c* tested = ExactRayMesh();
  const std::vector<linked_ptr_c<mesh_data_c>>* parts = tested ? &tested->GetGeometryDef().parts : nullptr;
  if (_step == 2) {
    if (parts) PrefetchLines(parts->data(), parts->size() * sizeof((*parts)[0]));
    for (const linked_ptr_c<triangle_tree_c>& tree : ray_trees)
      if (tree) tree->PrefetchWalk(0);
  } else if (_step == 3) {
    if (parts)
      for (const linked_ptr_c<mesh_data_c>& part : *parts)
        if (part) PrefetchLines(part.Get(), sizeof(mesh_data_c));
    for (const linked_ptr_c<triangle_tree_c>& tree : ray_trees)
      if (tree) tree->PrefetchWalk(1);
  }
}

const mesh_c* geom_object_c::ExactRayMesh() const {
  // The finest level of detail: the smallest positive LOD distance (first in list order on ties), else the current
  // mesh.
  const mesh_c* tested = nullptr;
  // Distances of 0, 30 and 10 select the third mesh. The fallback can be null, which callers have
  // to check.
  for (const mesh_c* m : meshes)
    if (m->GetLodDistance() > 0.0f && (!tested || m->GetLodDistance() < tested->GetLodDistance())) tested = m;
  return tested ? tested : current_mesh;
}

// Builds the tree on first use and keeps it in the slot of the same index. _part must be within
// _parts and name a part that is not null. Use the reference at once: a rebuild or a dirty tree
// flag releases the slot's tree.
const triangle_tree_c& geom_object_c::RayTree(const std::vector<linked_ptr_c<mesh_data_c>>& _parts, size_t _part) {
  // Built again when the part is another or was resized.
  if (ray_trees.size() != _parts.size()) ray_trees.resize(_parts.size());
  linked_ptr_c<triangle_tree_c>& tree = ray_trees[_part];
  if (!tree || !tree->IsBuiltFor(_parts[_part].Get())) tree.Reset(new triangle_tree_c(_parts[_part]));
  return *tree;
}

// Does ahead of time what RayTest would otherwise do on its first exact test. It must pick the
// same mesh and the same parts as RayTest, or the trees built here would go unused.
void geom_object_c::BuildRayTrees() {
  if (!(render_flags & k_render_ray_test)) return;
  const mesh_c* tested = ExactRayMesh();
  if (!tested) return;
  // Skinned triangles are tested where the bones put them, without a tree.
  blend_matrices_t bones;
  if (GetWorldBlendBones(bones)) return;
  const std::vector<linked_ptr_c<mesh_data_c>>& parts = tested->GetGeometryDef().parts;
  for (size_t i = 0; i < parts.size(); ++i)
    if (parts[i] && parts[i]->GetVerticesPerPrimitive() == 3) RayTree(parts, i);
}

// Ray trees are dropped at once, as RayTree makes them again on demand; the collision tree stays
// until BuildCollisionTree sees the flag.
void geom_object_c::SetFlags(uint32_t _mask) {
  null_object_c::SetFlags(_mask);
  // The trees leave their rings; clones keep theirs.
  if (_mask & k_geom_dirty_tree) ray_trees.clear();
}

// Does nothing until the dirty flag is set. With a group_mask of 0 the tree stays null, which
// Collide takes as no collision; the flag is cleared even then, so a later mask needs the flag set
// again to get a tree.
void geom_object_c::BuildCollisionTree() {
  if (!(render_flags & k_geom_dirty_tree)) return;
  // Leaves the ring of sharers; the last one deletes the old tree.
  collision_tree.Reset();
  if (group_mask != 0) {
    obb_tree_model_c* tree = new obb_tree_model_c;
    collision_tree.Reset(tree);
    tree->BeginModel();
    for (size_t m = 0; m < meshes.size(); ++m) {
      const std::vector<linked_ptr_c<mesh_data_c>>& parts = meshes[m]->GetGeometryDef().parts;
      for (size_t p = 0; p < parts.size(); ++p) {
        const mesh_data_c* part = parts[p].Get();
        if (!part) continue;
        ForEachWholeTriangle(*part, [&](uint32_t _t, uint32_t _a, uint32_t _b, uint32_t _c) {
          tree->AddTriangle(part->points[_a], part->points[_b], part->points[_c],
                            MakeTriangleId(static_cast<uint32_t>(m), static_cast<uint32_t>(p), _t));
        });
      }
    }
    // Without triangles the tree stays unbuilt and never collides.
    tree->EndModel();
  }
  ClearFlags(k_geom_dirty_tree);
}

// Takes apart what MakeTriangleId packed: 0x01020005 is mesh 1, part 2, triangle 5. The id must
// come from a tree built over the present meshes, as the triangle number is not checked here. When
// the mesh or part is not found, _corners is left unwritten.
mesh_data_c* geom_object_c::GetTriangleByHitId(uint32_t _corners[3], uint32_t _id) const {
  const mesh_c* mesh = GetMeshByIndex(_id >> 24);
  if (!mesh) return nullptr;
  const std::vector<linked_ptr_c<mesh_data_c>>& parts = mesh->GetGeometryDef().parts;
  const uint32_t part_index = (_id >> 16) & 255;
  if (part_index >= parts.size() || !parts[part_index]) return nullptr;
  mesh_data_c* part = parts[part_index].Get();
  const uint32_t triangle = _id & 0xFFFF;
  for (uint32_t k = 0; k < 3; ++k) _corners[k] = part->GetVertexIndex(triangle, k);
  return part;
}

// Appends to _contacts without clearing it and returns how many were added. The masks need one
// common bit: 6 and 3 share 2 and are tested, 4 and 3 are not. Both scales must be uniform because
// the collider takes a single factor per model.
uint32_t geom_object_c::Collide(std::vector<geom_contact_t>& _contacts, null_object_c* _other, bool _all) {
  geom_object_c* other = dynamic_cast<geom_object_c*>(_other);
  if (!other || !(group_mask & other->group_mask)) return 0;
  if (!HasUniformScale() || !other->HasUniformScale()) return 0;
  BuildCollisionTree();
  other->BuildCollisionTree();
  if (!collision_tree || !other->collision_tree) return 0;

  // The collider places models by rotations applied to column vectors: the transposed 3x3 part of the row-vector
  // matrix, divided by the uniform scale (the length of the third row).
  const auto placement = [](const geom_object_c& _object, bool _unit, float _r[3][3], float _t[3]) {
    const matrix4x3_c& m = _object.GetMatrix();
    const float s = _unit ? 1.0f : AxisLength(m, 2);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) _r[i][j] = _unit ? m.m[j][i] : m.m[j][i] / s;
      _t[i] = m.m[3][i];
    }
    return s;
  };
  // Both objects must have unit scale to use the call without factors; if only one is scaled, both
  // go through the scaled call.
  const bool unit = HasUnitScale() && other->HasUnitScale();
  float r1[3][3], t1[3], r2[3][3], t2[3];
  const float s1 = placement(*this, unit, r1, t1);
  const float s2 = placement(*other, unit, r2, t2);
  const int mode = _all ? OBB_ALL_CONTACTS : OBB_FIRST_CONTACT;
  const uint32_t code =
      unit ? CollideModels(r1, t1, collision_tree.Get(), r2, t2, other->collision_tree.Get(), mode)
           : CollideModels(r1, t1, s1, collision_tree.Get(), r2, t2, s2, other->collision_tree.Get(), mode);
  if (code != OBB_OK || obb_contact_count == 0) return 0;

  // The collider leaves its results in globals, so they are copied out before another collision
  // can replace them. id1 belongs to the model passed first, this object, and id2 to the other.
  for (uint32_t i = 0; i < obb_contact_count; ++i) {
    geom_contact_t contact;
    contact.object_a = this;
    contact.object_b = other;
    contact.part_a = GetTriangleByHitId(contact.corners_a, obb_contacts[i].id1);
    contact.part_b = other->GetTriangleByHitId(contact.corners_b, obb_contacts[i].id2);
    _contacts.push_back(contact);
  }
  return obb_contact_count;
}

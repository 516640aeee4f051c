// The engine's drawable mesh object: levels of detail (meshes), the surfaces their parts are drawn with, the bones
// that deform them, and the derived data (bounds, bone order, shadow volume, collision tree) it rebuilds lazily
// behind dirty bits of its render flags.
#pragma once

#include <cstdint>
#include <vector>

#include "core/matrix.h"
#include "z3k/bounding_box.h"
#include "z3k/linked_ptr.h"
#include "z3k/null_object.h"
#include "z3k/record.h"

class bone_c;
class camera_c;
class mesh_c;
class mesh_data_c;
class obb_tree_model_c;
class surface_c;
class triangle_tree_c;
struct blend_weight_t;

// Render flag bits of geometry objects: the default flags and the marks of stale derived data.
enum geom_flag_e : uint32_t {
  k_geom_default_flags = 279,  // drawn, ray tests, depth test, fog, lit
  k_geom_dirty_bounds = 0x2000,
  k_geom_dirty_bone_order = 0x10000,
  k_geom_dirty_bone_list = 0x20000,
  k_geom_dirty_shadow = 0x80000,
  k_geom_dirty_tree = 0x100000,
  k_geom_dirty_all = 0x1B2000,
};

using blend_matrices_t = std::vector<const matrix4x3_c*>;

class geom_object_c : public null_object_c {
 public:
  static constexpr uint32_t k_tag = RecordTag("GEOM");
  static constexpr uint32_t k_version = 8;

  geom_object_c(const string_c& _name, renderer_c* _renderer);
  // Deep copies of meshes, shadow mesh, surfaces and bones, re-linked to the copy; the collision tree is shared.
  geom_object_c(const geom_object_c& _other);
  geom_object_c& operator=(const geom_object_c&) = delete;
  ~geom_object_c() override;

  const char* GetClassName() const override { return "geom_object_c"; }

  void ResetChannels() override;
  // Stores the local time; surfaces and bones are animated with it later.
  float Animate(float _time) override;
  // A bone changed its parent or target.
  void ChildChanged() override;

  geom_object_c* Clone() const override;
  void Save(ofs_file_c& _file) const override;
  void Prepare() override;
  void SetRenderer(renderer_c* _renderer) override;
  // Animates and updates the bones and grows the bounds over their deformation: the render box.
  const bounding_box_c& GetBoundingBox() const override;
  bool Collect(object_list_t _lists[4], scene_c* _scene, uint32_t _clip_mask) override;
  bool CollectShadowCaster(object_list_t& _list, const camera_c* _camera) override;
  bool CollectByGroup(object_list_t& _list, uint32_t _group) override;
  uint32_t Collide(std::vector<geom_contact_t>& _contacts, null_object_c* _other, bool _all) override;
  bool RayTest(hit_t& _hit, const ray_t& _ray, bool _want_normal, bool _exact, float _max_distance) override;
  void Render(int _pass) override;
  // The current mesh, its surface list, the surfaces, then what they point to.
  void PrefetchDrawing(unsigned _step) const override;
  // The object, its meshes with the lists of surfaces and ray trees, the tested mesh's parts with the trees, and
  // what the trees test.
  void PrefetchRayTest(unsigned _step) const override;
  // Asks for the lines of a geometry object at _object that drawing it and its depth key read, a third of the object.
  // Any drawable may be given: what lies at those places of a smaller kind is only asked for, never read.
  static void PrefetchDrawnLines(const null_object_c* _object);
  // The same for the lines its collection reads when its view is kept: the world matrix and the view key, not the
  // matrices it would make.
  static void PrefetchCollectedLines(const null_object_c* _object);
  // The tree mark also drops the ray trees.
  void SetFlags(uint32_t _mask) override;

  // Each returns the element, or null for null or an element that another object (or this one) already holds.
  // The first mesh added becomes the current one.
  mesh_c* AddMesh(mesh_c* _mesh);
  surface_c* AddSurface(surface_c* _surface);
  // The bone's parent is kept: a bone without a parent bone is placed relative to this object.
  bone_c* AddBone(bone_c* _bone);
  // Each hands a held element back to the caller, unattached; null for an element this object does not hold.
  mesh_c* RemoveMesh(mesh_c* _mesh);
  // Clears every mesh slot that holds the surface.
  surface_c* RemoveSurface(surface_c* _surface);
  // Clears the bone's parent and target.
  bone_c* RemoveBone(bone_c* _bone);
  // Null or one of this object's meshes; anything else is ignored.
  void SetCurrentMesh(mesh_c* _mesh);
  mesh_c* GetCurrentMesh() const { return current_mesh; }
  mesh_c* GetShadowMesh() const { return shadow_mesh; }
  float GetShadowDepth() const { return shadow_depth; }
  void SetShadowDepth(float _depth) { shadow_depth = _depth; }
  obb_tree_model_c* GetCollisionTree() const { return collision_tree.Get(); }
  // One per part of the exact ray test's mesh, empty until loaded for drawing, prepared or first met by a ray.
  const std::vector<linked_ptr_c<triangle_tree_c>>& GetRayTrees() const { return ray_trees; }
  float GetAnimationTime() const { return animation_time; }
  renderer_c* GetRenderer() const { return renderer; }

  uint32_t GetMeshCount() const { return static_cast<uint32_t>(meshes.size()); }
  uint32_t GetSurfaceCount() const { return static_cast<uint32_t>(surfaces.size()); }
  uint32_t GetBoneCount() const { return static_cast<uint32_t>(bones.size()); }
  // List positions, -1 when absent.
  int GetMeshIndex(const mesh_c* _mesh) const;
  int GetSurfaceIndex(const surface_c* _surface) const;
  int GetBoneIndex(const bone_c* _bone) const;
  // Null at or past the end (so -1 gives null).
  mesh_c* GetMeshByIndex(uint32_t _index) const;
  surface_c* GetSurfaceByIndex(uint32_t _index) const;
  bone_c* GetBoneByIndex(uint32_t _index) const;

  const bounding_box_c& GetLocalBox() const { return local_box; }
  const bounding_box_c& GetRenderBox() const { return render_box; }
  const std::vector<bone_c*>& GetBoneOrder() const { return bone_order; }

  // The GEOM record when it is next in _file; otherwise what the importers make of the input.
  static geom_object_c* Load(ifs_file_c& _file, renderer_c* _renderer);
  // The body block. Reading first empties the object.
  void ReadBody(ifs_file_c& _file);
  void WriteBody(ofs_file_c& _file);

  // The candidate with the smallest positive LOD distance at least _distance becomes current; none qualifying
  // means none is drawn; without positive LOD distances the current mesh stays.
  void SelectLod(float _distance);
  void RebuildBounds() {
    if (render_flags & k_geom_dirty_bounds) RebuildBoundsNow();
  }
  void AnimateSurfaces();

  // Skinning.
  void UpdateBoneOrder() {
    if (render_flags & (k_geom_dirty_bone_list | k_geom_dirty_bone_order)) RebuildBoneOrder();
  }
  void AnimateBones();
  void UpdateBones();
  void PrepareBones(const entity_c* _camera);
  // One matrix per blend slot of the current mesh: the bone's world (resp. view) skinning matrix, or the object's
  // own world (resp. view) matrix when no bone has the slot's id. True when some bone was found.
  bool GetWorldBlendBones(blend_matrices_t& _matrices) const;
  bool GetBlendBones(blend_matrices_t& _matrices) const;
  // Grows the render box by every bone's rigid deformation of the local box's corners.
  void UpdateSkinnedBounds() {
    if (!bones.empty()) GrowBoundsByBones();
  }

  // Behind the shadow mark: the current mesh's triangles with private vertices and face normals, and a degenerate
  // quad for every pair of coinciding edges, become the shadow mesh (none without flag 64 or without triangles).
  void BuildShadowVolume();
  // Behind the tree mark: a new tree of every triangle of every mesh, or none for an object without a group.
  void BuildCollisionTree();
  // The trees of the exact ray test, made ahead of the first ray: a large model's tree takes tens of milliseconds.
  void BuildRayTrees();
  // The part named by a triangle id (mesh << 24 | part << 16 | triangle) and the triangle's vertex indices; null,
  // and the corners untouched, when the id names no part.
  mesh_data_c* GetTriangleByHitId(uint32_t _corners[3], uint32_t _id) const;

 private:
  // Clears every element's owner link first so that their destructors do not call back.
  void DeleteElements();
  bool GetBlendMatrices(blend_matrices_t& _matrices, bool _view) const;
  // The mesh the exact ray test meets, and its tree of a part, built when missing or stale.
  const mesh_c* ExactRayMesh() const;
  const triangle_tree_c& RayTree(const std::vector<linked_ptr_c<mesh_data_c>>& _parts, size_t _part);
  // The bodies behind the dirty bits and the bone test of the inline members above.
  void RebuildBoundsNow();
  void RebuildBoneOrder();
  void GrowBoundsByBones();

  // What the collection, the depth sort and drawing read each frame first: drawing the mesh and the renderer,
  // the depth sort the box and bones, the collection all of them.
  bounding_box_c render_box;
  mesh_c* current_mesh = nullptr;
  renderer_c* renderer = nullptr;
  float animation_time = 0.0f;
  std::vector<bone_c*> bones;
  std::vector<bone_c*> bone_order;
  std::vector<mesh_c*> meshes;
  std::vector<surface_c*> surfaces;
  bounding_box_c local_box;
  mesh_c* shadow_mesh = nullptr;
  float shadow_depth;
  // Shared with clones.
  linked_ptr_c<obb_tree_model_c> collision_tree;
  // One per part of the mesh the exact ray test last met without bones, shared with clones.
  std::vector<linked_ptr_c<triangle_tree_c>> ray_trees;
};

/*
 * Holds a drawable object's meshes, surfaces and bones, and decides each frame which passes draw
 * it. Changes to the element lists only set dirty bits; the bounds, bone order, shadow volume and
 * trees are rebuilt when next needed. Animate just stores a time, and Collect later applies it: it
 * animates and updates the bones, grows the box over them, culls, picks a level of detail and
 * enters the object in the pass lists. Saving and loading link elements by list index, so elements
 * precede the entries that name them.
 */
#include "z3k/geom_object.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/bone.h"
#include "z3k/box_corners.h"
#include "z3k/camera.h"
#include "z3k/geom_object_local.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/prefetch.h"
#include "z3k/record.h"
#include "z3k/renderer.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"
#include "z3k/surface.h"

namespace {

// This tag marks an entry of mesh index, slot and surface index; the parent tag below marks a pair
// of bone index and parent index.
constexpr uint32_t k_surface_tag = RecordTag("mtrl");
// Surface slots a stored entry may set beyond the mesh's parts.
constexpr uint32_t k_max_surface_slots = 4096;
constexpr uint32_t k_parent_tag = RecordTag("prnt");
constexpr uint32_t k_none = 0xFFFFFFFFu;
// Matches the four lists that Collect is given, one bit of the needed mask for each.
constexpr uint32_t k_pass_count = 4;

// The element may be of another type than the list's, so a bone can be looked up by the entity
// pointer that GetParent returns.
template <class T, class U>
int IndexOf(const std::vector<T*>& _list, const U* _element) {
  if (!_element) return -1;
  for (size_t i = 0; i < _list.size(); ++i)
    if (_list[i] == _element) return static_cast<int>(i);
  return -1;
}

// An index of -1 cast to unsigned is 0xFFFFFFFF, past the end of the list, so a failed IndexOf
// turns into null here.
template <class T>
T* ByIndex(const std::vector<T*>& _list, uint32_t _index) {
  return _index < _list.size() ? _list[_index] : nullptr;
}

// Keeps the order of the remaining elements, which the stored indices depend on, and does not
// delete the element.
template <class T>
void Unlink(std::vector<T*>& _list, const T* _element) {
  _list.erase(std::remove(_list.begin(), _list.end(), _element), _list.end());
}

// A null _surface clears every slot.
void ClearSlotsHolding(mesh_c* _mesh, const surface_c* _surface) {
  // Clearing the last slot trims the slot list, so walk from the end.
  for (int i = static_cast<int>(_mesh->GetSurfaceCount()) - 1; i >= 0; --i)
    if (!_surface || _mesh->GetSurface(i) == _surface) _mesh->SetSurface(i, nullptr);
}

void Widen(vector3_c& _lo, vector3_c& _hi, const vector3_c& _p) {
  _lo = vector3_c(std::min(_lo.x, _p.x), std::min(_lo.y, _p.y), std::min(_lo.z, _p.z));
  _hi = vector3_c(std::max(_hi.x, _p.x), std::max(_hi.y, _p.y), std::max(_hi.z, _p.z));
}

// Asks for the lines at the given places of the object at _object.
template <size_t _count>
void PrefetchAt(const void* _object, const size_t (&_offsets)[_count]) {
  const char* at = static_cast<const char*>(_object);
  // A prefetch is only a hint and does not fault, so an offset may lie past the end of a smaller
  // object.
  for (size_t offset : _offsets) __builtin_prefetch(at + offset);
}

uint32_t PartCount(const mesh_c* _mesh) { return static_cast<uint32_t>(_mesh->GetGeometryDef().parts.size()); }

}  // namespace

geom_object_c::geom_object_c(const string_c& _name, renderer_c* _renderer)
    : null_object_c(_name), renderer(_renderer), shadow_depth(FLT_MAX) {
  render_flags = k_geom_default_flags;
}

geom_object_c::geom_object_c(const geom_object_c& _other)
    : null_object_c(_other),
      render_box(_other.local_box),
      renderer(_other.renderer),
      animation_time(_other.animation_time),
      local_box(_other.local_box),
      shadow_depth(_other.shadow_depth),
      collision_tree(_other.collision_tree),
      ray_trees(_other.ray_trees) {
  for (const mesh_c* m : _other.meshes) {
    mesh_c* copy = new mesh_c(*m);
    copy->SetOwner(this);
    meshes.push_back(copy);
  }
  // A source without a current mesh gives index -1, which GetMeshByIndex answers with null.
  current_mesh = GetMeshByIndex(static_cast<uint32_t>(_other.GetMeshIndex(_other.current_mesh)));
  if (_other.shadow_mesh) shadow_mesh = new mesh_c(*_other.shadow_mesh);

  for (const surface_c* s : _other.surfaces) {
    if (surface_c* copy = s->Clone()) {
      copy->SetOwner(this);
      surfaces.push_back(copy);
    }
  }
  for (size_t m = 0; m < meshes.size(); ++m) {
    const mesh_c* source = _other.meshes[m];
    for (int i = 0; i < static_cast<int>(source->GetSurfaceCount()); ++i) {
      const int index = _other.GetSurfaceIndex(source->GetSurface(i));
      if (index >= 0) meshes[m]->SetSurface(i, ByIndex(surfaces, static_cast<uint32_t>(index)));
    }
  }

  for (const bone_c* b : _other.bones) {
    bone_c* copy = new bone_c(*b);
    copy->SetAggregate(this);
    bones.push_back(copy);
  }
  // Parents are linked in a second pass, because a parent may stand later in the list than its
  // child. A parent that is not one of the source's bones is left alone here.
  for (size_t b = 0; b < bones.size(); ++b) {
    int parent = IndexOf(_other.bones, _other.bones[b]->GetParent());
    if (parent >= 0) bones[b]->SetParent(bones[parent]);
  }

  // The null-object copy brought the source's marks along.
  const bool list_pending = (_other.render_flags & k_geom_dirty_bone_list) != 0;
  // The copy's bone_order is still empty, so the list mark is needed for UpdateBoneOrder to fill
  // it. If the source had its own list pending, the copy also leaves the work to the first use.
  SetFlags(k_geom_dirty_bone_order | k_geom_dirty_bone_list);
  if (!list_pending) UpdateBoneOrder();
  if (_other.render_flags & k_geom_dirty_bounds) SetFlags(k_geom_dirty_bounds);
}

geom_object_c::~geom_object_c() { DeleteElements(); }

void geom_object_c::DeleteElements() {
  for (mesh_c* m : meshes) m->SetOwner(nullptr);
  for (surface_c* s : surfaces) s->SetOwner(nullptr);
  for (bone_c* b : bones) b->SetAggregate(nullptr);
  // bone_order holds the same pointers as bones, so it is emptied without deleting anything.
  bone_order.clear();
  for (bone_c* b : bones) delete b;
  bones.clear();
  for (surface_c* s : surfaces) delete s;
  surfaces.clear();
  // Leaves the ring of sharers; the last one deletes the tree.
  collision_tree = linked_ptr_c<obb_tree_model_c>();
  ray_trees.clear();
  delete shadow_mesh;
  shadow_mesh = nullptr;
  current_mesh = nullptr;
  for (mesh_c* m : meshes) delete m;
  meshes.clear();
}

void geom_object_c::ResetChannels() {
  null_object_c::ResetChannels();
  for (surface_c* s : surfaces) s->ResetChannels();
  for (bone_c* b : bones) b->ResetChannels();
}

float geom_object_c::Animate(float _time) {
  animation_time = null_object_c::Animate(_time);
  return animation_time;
}

// The set of bones is unchanged, so only the order mark is set and the sort restarts from the
// present order.
void geom_object_c::ChildChanged() { SetFlags(k_geom_dirty_bone_order); }

geom_object_c* geom_object_c::Clone() const { return new geom_object_c(*this); }

void geom_object_c::Save(ofs_file_c& _file) const {
  _file << k_tag << k_version;
  // Writing brings the bounds and the bone order up to date first: derived data only.
  const_cast<geom_object_c*>(this)->WriteBody(_file);
}

void geom_object_c::Prepare() {
  UpdateBoneOrder();
  RebuildBounds();
  BuildShadowVolume();
  // The tree mark is looked at here before BuildCollisionTree, which works behind the same mark.
  if (render_flags & k_geom_dirty_tree) BuildRayTrees();
  BuildCollisionTree();
  for (mesh_c* m : meshes) m->UpdateGeometry();
}

void geom_object_c::SetRenderer(renderer_c* _renderer) {
  for (mesh_c* m : meshes) m->SetRenderer(_renderer);
  // The shadow mesh is not in the mesh list and has to be passed the renderer separately.
  if (shadow_mesh) shadow_mesh->SetRenderer(_renderer);
  for (surface_c* s : surfaces) s->SetRenderer(_renderer);
  renderer = _renderer;
}

const bounding_box_c& geom_object_c::GetBoundingBox() const {
  // Without bones and stale marks there is nothing to bring up to date: the box the collection made.
  if (bones.empty() && !(render_flags & (k_geom_dirty_bounds | k_geom_dirty_bone_list | k_geom_dirty_bone_order)))
    return render_box;
  // The render box is derived data: the bones and bounds are brought up to date before it is answered.
  geom_object_c* self = const_cast<geom_object_c*>(this);
  // The order matters: the bones are animated before their matrices are made, RebuildBounds may
  // reset the render box to the local box, and the last step widens it with the new bone matrices.
  self->AnimateBones();
  self->UpdateBones();
  self->RebuildBounds();
  self->UpdateSkinnedBounds();
  return render_box;
}

bool geom_object_c::Collect(object_list_t _lists[4], scene_c* _scene, uint32_t _clip_mask) {
  // Cleared first, so that every early return leaves the object marked as not collected.
  clip_mask = 0;
  if (!(render_flags & k_render_drawn) || dissolve >= 1.0f || meshes.empty()) return false;
  const camera_c* camera = _scene ? _scene->GetCurrentCamera() : nullptr;
  // Without a camera there is no view to cull against or draw into.
  if (!camera) return false;
  // An object that did not move under a camera that did not move keeps its matrices and its frustum test.
  const bool kept = UpdateViewMatrixKept(camera);
  // Nothing below moves this object or changes its dissolve: the value holds for the passes too.
  const float d = GetDissolve();
  if (d >= 1.0f) return false;
  UpdateViewProjectionKept(camera, kept);
  AnimateBones();
  UpdateBones();

  uint32_t mask = _clip_mask;
  // An object known to be inside needs no box test. Its bounds are not refreshed on this path, and
  // the mask is handed on as it came.
  if (_clip_mask != k_clip_inside) {
    RebuildBounds();
    UpdateSkinnedBounds();
    mask = ClipBoxKept(render_box, _clip_mask, kept);
    if (mask == 0) return false;
  }
  // In view space the camera is at the origin, so the length of the box center is its distance.
  // SelectLod may leave no current mesh, and then nothing is drawn.
  if (meshes.size() > 1) SelectLod((render_box.GetCenter() * GetViewMatrix()).Length());
  if (!current_mesh) return false;

  // The view matrices of the bones and the surface animation are left until the object has passed
  // culling. The bones' world matrices must already be up to date.
  PrepareBones(camera);
  AnimateSurfaces();
  // Each bit stands for one pass: surfaces that ask for 1 and 4 give 5, and the object goes into
  // lists 0 and 2, once in each however many surfaces ask.
  uint32_t needed = 0;
  for (const surface_c* s : current_mesh->GetSurfaces())
    if (s) needed |= s->GetPasses(d);
  bool collected = false;
  for (uint32_t p = 0; p < k_pass_count; ++p) {
    if (!(needed & 1u << p)) continue;
    _lists[p].push_back(this);
    collected = true;
  }
  if (collected) clip_mask = mask;
  return collected;
}

// Each step reads what the one before it asked for, so the steps are to be called in rising order.
// Step 3 asks for the surfaces and step 4 calls into them; higher steps do nothing.
void geom_object_c::PrefetchDrawing(unsigned _step) const {
  const mesh_c* mesh = current_mesh;
  if (!mesh || _step == 0) return;
  if (_step == 1) return PrefetchLines(mesh, sizeof(mesh_c));
  const std::vector<surface_c*>& list = mesh->GetSurfaces();
  if (_step == 2) return PrefetchLines(list.data(), list.size() * sizeof(surface_c*));
  for (const surface_c* s : list) {
    if (!s) continue;
    // Materials are the largest common surface.
    if (_step == 3) PrefetchLines(s, sizeof(material_c));
    if (_step == 4) s->PrefetchDrawing();
  }
}

// The tables name members by their place in the object.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

void geom_object_c::PrefetchDrawnLines(const null_object_c* _object) {
  // The first line (the virtual table), the entity flags, the render flags with the dissolve and the view matrix, the
  // render box with the current mesh, the bones.
  static constexpr size_t k_offsets[] = {0,
                                         offsetof(geom_object_c, flags),
                                         offsetof(geom_object_c, render_flags),
                                         offsetof(geom_object_c, view_matrix) + sizeof(matrix4x3_c) - 1,
                                         offsetof(geom_object_c, render_box),
                                         offsetof(geom_object_c, current_mesh),
                                         offsetof(geom_object_c, bones)};
  PrefetchAt(_object, k_offsets);
}

void geom_object_c::PrefetchCollectedLines(const null_object_c* _object) {
  // The first line, the entity flags and world matrix, the render flags with the view key up to the view matrix, the
  // render box up to the surface list.
  static constexpr size_t k_offsets[] = {0,
                                         offsetof(geom_object_c, flags),
                                         offsetof(geom_object_c, matrix),
                                         offsetof(geom_object_c, matrix) + sizeof(matrix4x3_c) - 1,
                                         offsetof(geom_object_c, render_flags),
                                         offsetof(geom_object_c, render_flags) + 64,
                                         offsetof(geom_object_c, view_matrix) - 1,
                                         offsetof(geom_object_c, render_box),
                                         offsetof(geom_object_c, surfaces) + sizeof(std::vector<surface_c*>) - 1};
  // An offset of a member's start plus its size minus 1 names its last byte, so both cache lines
  // are asked for when the member straddles two.
  PrefetchAt(_object, k_offsets);
}

#pragma GCC diagnostic pop

bool geom_object_c::CollectByGroup(object_list_t& _list, uint32_t _group) {
  // One shared bit is enough: a mask of 6 matches group 4. Neither the drawn flag nor the view is
  // considered.
  if (!(group_mask & _group)) return false;
  _list.push_back(this);
  return true;
}

void geom_object_c::Render(int) {
  if (renderer) renderer->DrawGeometryObject(this);
}

mesh_c* geom_object_c::AddMesh(mesh_c* _mesh) {
  if (!_mesh || _mesh->GetOwner()) return nullptr;
  meshes.push_back(_mesh);
  _mesh->SetOwner(this);
  if (!current_mesh) current_mesh = _mesh;
  // All three are derived from mesh geometry. AddSurface sets no mark, since a surface changes no
  // points.
  SetFlags(k_geom_dirty_bounds | k_geom_dirty_shadow | k_geom_dirty_tree);
  return _mesh;
}

surface_c* geom_object_c::AddSurface(surface_c* _surface) {
  if (!_surface || _surface->GetOwner()) return nullptr;
  surfaces.push_back(_surface);
  _surface->SetOwner(this);
  return _surface;
}

bone_c* geom_object_c::AddBone(bone_c* _bone) {
  if (!_bone || _bone->GetAggregate()) return nullptr;
  bones.push_back(_bone);
  _bone->SetAggregate(this);
  // The list mark has the new bone copied into bone_order, and the order mark has it sorted behind
  // its parent.
  SetFlags(k_geom_dirty_bone_order | k_geom_dirty_bone_list);
  return _bone;
}

mesh_c* geom_object_c::RemoveMesh(mesh_c* _mesh) {
  if (!_mesh || _mesh->GetOwner() != this) return nullptr;
  // No other mesh takes its place: nothing is drawn until SetCurrentMesh, SelectLod or the next
  // AddMesh picks one.
  if (current_mesh == _mesh) current_mesh = nullptr;
  // The surfaces stay with this object, so the departing mesh may not keep pointers to them.
  ClearSlotsHolding(_mesh, nullptr);
  _mesh->SetOwner(nullptr);
  Unlink(meshes, _mesh);
  SetFlags(k_geom_dirty_bounds | k_geom_dirty_shadow | k_geom_dirty_tree);
  return _mesh;
}

surface_c* geom_object_c::RemoveSurface(surface_c* _surface) {
  if (!_surface || _surface->GetOwner() != this) return nullptr;
  for (mesh_c* m : meshes) ClearSlotsHolding(m, _surface);
  _surface->SetOwner(nullptr);
  Unlink(surfaces, _surface);
  return _surface;
}

bone_c* geom_object_c::RemoveBone(bone_c* _bone) {
  if (!_bone || _bone->GetAggregate() != this) return nullptr;
  _bone->SetParent(nullptr);
  _bone->SetTarget(nullptr);
  // The other bones may not keep links to a bone that is no longer one of this object's.
  for (bone_c* b : bones) {
    if (b->GetParent() == _bone) b->SetParent(nullptr);
    if (b->GetTarget() == _bone) b->SetTarget(nullptr);
  }
  _bone->SetAggregate(nullptr);
  Unlink(bones, _bone);
  // The list mark would refill bone_order anyway, but the caller may delete the bone before that,
  // so its pointer is taken out at once.
  Unlink(bone_order, _bone);
  SetFlags(k_geom_dirty_bone_order | k_geom_dirty_bone_list);
  return _bone;
}

void geom_object_c::SetCurrentMesh(mesh_c* _mesh) {
  if (!_mesh || _mesh->GetOwner() == this) current_mesh = _mesh;
}

int geom_object_c::GetMeshIndex(const mesh_c* _mesh) const { return IndexOf(meshes, _mesh); }
int geom_object_c::GetSurfaceIndex(const surface_c* _surface) const { return IndexOf(surfaces, _surface); }
int geom_object_c::GetBoneIndex(const bone_c* _bone) const { return IndexOf(bones, _bone); }
mesh_c* geom_object_c::GetMeshByIndex(uint32_t _index) const { return ByIndex(meshes, _index); }
surface_c* geom_object_c::GetSurfaceByIndex(uint32_t _index) const { return ByIndex(surfaces, _index); }
bone_c* geom_object_c::GetBoneByIndex(uint32_t _index) const { return ByIndex(bones, _index); }

geom_object_c* geom_object_c::Load(ifs_file_c& _file, renderer_c* _renderer) {
  // A skipped record gives null, while input that does not begin with this record goes to the
  // import hook, if one is set.
  switch (ReadRecordHead(_file, k_tag, k_version)) {
    case record_head_skipped:
      return nullptr;
    case record_head_other: {
      const import_hooks_t& hooks = GetImportHooks();
      return hooks.load_object ? hooks.load_object(_file, _renderer) : nullptr;
    }
    case record_head_read:
      break;
  }
  geom_object_c* object = new geom_object_c("(Unnamed)", _renderer);
  object->ReadBody(_file);
  return object;
}

void geom_object_c::WriteBody(ofs_file_c& _file) {
  RebuildBounds();
  UpdateBoneOrder();
  ofs_file_c body;
  SaveNullBody(body);
  body << local_box << shadow_depth;
  // Surfaces and meshes come before the slot entries, and bones before the parent entries, because
  // ReadBody looks up each index among the elements it has loaded so far.
  for (const surface_c* s : surfaces) s->Save(body);
  for (const mesh_c* m : meshes) m->Save(body);
  for (uint32_t m = 0; m < meshes.size(); ++m) {
    for (uint32_t i = 0; i < meshes[m]->GetSurfaceCount(); ++i) {
      const surface_c* s = meshes[m]->GetSurface(static_cast<int>(i));
      if (!s) continue;
      ofs_file_c entry;
      // Surface 2 in slot 3 of mesh 1 is written as 1, 3, 2. A surface that is not in this
      // object's list has index -1, and the reader ignores such an entry.
      entry << m << i << static_cast<uint32_t>(GetSurfaceIndex(s));
      body << k_surface_tag << entry;
    }
  }
  for (const bone_c* b : bones) b->Save(body);
  // A parent that is not one of the bones is written as -1, which the reader turns into a null
  // parent. Bones without a parent get no entry.
  for (uint32_t b = 0; b < bones.size(); ++b)
    if (const entity_c* parent = bones[b]->GetParent())
      WriteTaggedPair(body, k_parent_tag, static_cast<int32_t>(b), IndexOf(bones, parent));
  _file << body;
}

void geom_object_c::ReadBody(ifs_file_c& _file) {
  DeleteElements();
  animation_time = 0.0f;
  SetFlags(k_geom_dirty_all);

  ifs_file_c body;
  ReadRecordBody(_file, k_tag, body);
  LoadNullBody(body);
  body >> local_box >> shadow_depth;
  render_box = local_box;

  // Each item is offered to the surface, mesh and bone readers in turn. This relies on a reader
  // leaving the position alone when the item is not of its kind.
  while (body.GetPosition() < body.GetSize()) {
    const uint32_t start = body.GetPosition();
    if (surface_c* s = LoadSurface(body, renderer)) {
      // An element that is refused has no holder here and would leak.
      if (!AddSurface(s)) delete s;
      continue;
    }
    if (mesh_c* m = mesh_c::Load(body, renderer)) {
      if (!AddMesh(m)) delete m;
      continue;
    }
    if (bone_c* b = bone_c::Load(body)) {
      if (!AddBone(b)) delete b;
      continue;
    }
    // A reader skipped a record of another version: the item after it may be of any kind, so it is offered to
    // every reader again instead of being taken for a tagged entry.
    if (body.GetPosition() != start) continue;

    uint32_t tag = 0;
    if (!body.PeekDwordAligned(&tag)) break;
    ifs_file_c entry;
    // The entry takes its whole block from the body, so one with an unknown tag is passed over.
    body >> tag >> entry;
    if (tag == k_surface_tag) {
      uint32_t mesh = k_none, slot = k_none, surface = k_none;
      entry >> mesh >> slot >> surface;
      // Entries that name no mesh or no surface are ignored. Slots may lie past the parts (Save writes every
      // non-empty one), but a hostile index must not grow the slot array without bound.
      mesh_c* m = GetMeshByIndex(mesh);
      surface_c* s = GetSurfaceByIndex(surface);
      // With 3 parts, slots up to 4095 are accepted; with 5000 parts, slots up to 4999.
      if (m && s && slot < std::max(PartCount(m), k_max_surface_slots)) m->SetSurface(static_cast<int>(slot), s);
    } else if (tag == k_parent_tag) {
      uint32_t bone = k_none, parent = k_none;
      entry >> bone >> parent;
      if (bone_c* b = GetBoneByIndex(bone)) b->SetParent(GetBoneByIndex(parent));
    }
    // Without progress the same bytes would be read again forever.
    if (body.GetPosition() == start) break;
  }
  SetFlags(k_geom_dirty_shadow | k_geom_dirty_tree | k_geom_dirty_bone_order | k_geom_dirty_bone_list);
  // A game loads for drawing; loading without a renderer (the tool) leaves them to the first prepare or ray.
  if (renderer) BuildRayTrees();
}

// With LOD distances 10 and 50, a distance of 30 picks the second mesh and a distance of 60 picks
// none. All meshes are looked at anew on each call, so an object left without a mesh gets one
// again when it comes closer.
void geom_object_c::SelectLod(float _distance) {
  bool candidates = false;
  mesh_c* chosen = nullptr;
  for (mesh_c* m : meshes) {
    const float d = m->GetLodDistance();
    if (d <= 0.0f) continue;
    candidates = true;
    // On equal LOD distances the mesh added first wins.
    if (d >= _distance && (!chosen || d < chosen->GetLodDistance())) chosen = m;
  }
  if (candidates) current_mesh = chosen;
}

void geom_object_c::RebuildBoundsNow() {
  // The limits start reversed so that the first point sets both. Without any points they stay
  // reversed.
  vector3_c lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (const mesh_c* m : meshes) {
    for (const linked_ptr_c<mesh_data_c>& part : m->GetGeometryDef().parts) {
      if (!part) continue;
      for (const vector3_c& p : part->points) {
        Widen(lo, hi, p);
      }
    }
  }
  local_box.Set(lo, hi);
  // This drops any growth by the bones, so UpdateSkinnedBounds has to follow for a skinned object.
  render_box = local_box;
  ClearFlags(k_geom_dirty_bounds);
}

void geom_object_c::AnimateSurfaces() {
  for (surface_c* s : surfaces) s->Animate(animation_time);
}

void geom_object_c::RebuildBoneOrder() {
  if (render_flags & k_geom_dirty_bone_list) {
    bone_order = bones;
    ClearFlags(k_geom_dirty_bone_list);
  }
  if (!(render_flags & k_geom_dirty_bone_order)) return;
  // Without cycles among the parents n passes settle n bones; the bound only guards against a cycle.
  const size_t pass_limit = bone_order.size() + 1;
  // Each pass moves a parent that stands too late to just before its child. With C the child of B
  // and B the child of A, the list C, B, A becomes B, C, A and then A, B, C; a third pass finds
  // nothing to move and ends the loop.
  for (size_t pass = 0; pass < pass_limit; ++pass) {
    bool changed = false;
    for (size_t i = 0; i < bone_order.size(); ++i) {
      const entity_c* parent = bone_order[i]->GetParent();
      if (!parent) continue;
      auto found = std::find(bone_order.begin(), bone_order.end(), parent);
      // A parent outside this object's bones puts no demand on the order.
      if (found == bone_order.end()) continue;
      const size_t j = static_cast<size_t>(found - bone_order.begin());
      if (j <= i) continue;
      bone_c* moved = *found;
      bone_order.erase(found);
      // The parent stood behind i, so erasing it did not shift the place where it goes in.
      bone_order.insert(bone_order.begin() + static_cast<std::ptrdiff_t>(i), moved);
      changed = true;
    }
    if (!changed) break;
  }
  ClearFlags(k_geom_dirty_bone_order);
}

void geom_object_c::AnimateBones() {
  UpdateBoneOrder();
  for (bone_c* b : bone_order) b->Animate(animation_time);
}

void geom_object_c::UpdateBones() {
  UpdateBoneOrder();
  // With parents first, a bone's parent has its new transform before the bone is updated. The
  // skinning matrix is made last, after the bind and world matrices.
  for (bone_c* b : bone_order) {
    b->UpdateBindMatrix();
    b->UpdateTransform();
    b->UpdateSkinMatrix();
  }
}

void geom_object_c::PrepareBones(const entity_c* _camera) {
  UpdateBoneOrder();
  for (bone_c* b : bone_order) {
    b->UpdateViewMatrix(_camera);
    b->UpdateViewSkinMatrix();
  }
}

bool geom_object_c::GetBlendMatrices(blend_matrices_t& _matrices, bool _view) const {
  _matrices.clear();
  if (!current_mesh) return false;
  bool found = false;
  // Exactly one matrix is added per id, found or not, so positions in the result match the blend
  // slots. The entries point into the bones and this object and hold only as long as those live.
  for (uint32_t id : current_mesh->GetBlendIds()) {
    const bone_c* bone = nullptr;
    // Id 0 names no bone, so a bone whose own id is 0 is not matched.
    if (id != 0) {
      for (const bone_c* b : bones) {
        if (b->GetBlendId() != id) continue;
        bone = b;
        break;
      }
    }
    if (bone) {
      _matrices.push_back(_view ? &bone->GetViewSkinMatrix() : &bone->GetSkinMatrix());
      found = true;
    } else {
      // The vertex stays rigid with the object.
      _matrices.push_back(_view ? &GetViewMatrix() : &GetMatrix());
    }
  }
  return found;
}

bool geom_object_c::GetWorldBlendBones(blend_matrices_t& _m) const { return GetBlendMatrices(_m, false); }

bool geom_object_c::GetBlendBones(blend_matrices_t& _m) const { return GetBlendMatrices(_m, true); }

void geom_object_c::GrowBoundsByBones() {
  // Starting from the local box keeps the growth from adding up from call to call.
  render_box = local_box;
  // An empty box has no corners to deform.
  if (!local_box.IsValid()) return;
  vector3_c lo = local_box.GetMin(), hi = local_box.GetMax();
  vector3_c corners[8], moved[8];
  for (int k = 0; k < 8; ++k) corners[k] = local_box.GetCorner(k);
  for (const bone_c* b : bones) {
    // Read from left to right: into the bone's space, out to the world by its present matrix, and
    // back into this object's space. A bone moved by 2 along x takes a box from -1 to 1 to 1 to 3,
    // and the render box spans -1 to 3.
    const matrix4x3_c s = b->GetInverseBindMatrix() * b->GetMatrix() * GetInverseMatrix();
    TransformPoints(moved, corners, 8, s);
    // The corners suffice: a deformed box lies within the hull of its moved corners, and a blend
    // with weights between 0 and 1 lies between the deformed points.
    for (const vector3_c& corner : moved) Widen(lo, hi, corner);
  }
  render_box.Set(lo, hi);
}

// Blends one more bone than there are stored weights; the last one gets the rest up to 1. With two
// weights 0.5 and 0.3 the third bone counts 0.2, and with none the first bone counts fully.
vector3_c SkinPoint(const vector3_c& _point, const blend_weight_t& _weight, const matrix4x3_c* const* _matrices,
                    uint32_t _count, uint32_t _weight_count) {
  // In these cases the point comes back untransformed, still in the space it was given in.
  if (!_matrices || _count == 0 || _weight_count > 3) return _point;
  float sum = 0.0f;
  for (uint32_t i = 0; i < _weight_count; ++i) sum += _weight.weights[i];
  vector3_c result(0.0f, 0.0f, 0.0f);
  for (uint32_t i = 0; i <= _weight_count; ++i) {
    uint32_t slot = _weight.bones[i];
    // A slot past the matrices falls back to the first one instead of reading beyond the array.
    if (slot >= _count) slot = 0;
    const float w = i < _weight_count ? _weight.weights[i] : 1.0f - sum;
    result += (_point * *_matrices[slot]) * w;
  }
  return result;
}

// One level of detail of a geometry object: the description that is drawn, the renderer's resource made from it,
// the viewing distance up to which it is used, the surface each part is drawn with and the blend ids that tie
// skinning slots to bones. Static meshes share their resource by description key; dynamic ones own private parts
// and a private resource that is reloaded after each edit.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string.h"
#include "z3k/geometry_def.h"
#include "z3k/record.h"

class geom_object_c;
class geometry_res_c;
class ifs_file_c;
class ofs_file_c;
class renderer_c;
class surface_c;

// The engine's detail level: 0 low, 1 medium (the default), 2 high. Meshes read from files scale their LOD
// distance by it once, when they are read.
void SetDetailLevel(int _level);
int GetDetailLevel();

class mesh_c {
 public:
  static constexpr uint32_t k_tag = RecordTag("MESH");
  static constexpr uint32_t k_version = 6;

  // The parts are shared with the given description; the resource is defined at once when there is a renderer.
  mesh_c(const char* _name, const geometry_def_c& _geometry, renderer_c* _renderer, bool _dynamic,
         bool _needs_vertex_shader);
  // No owner and no surfaces; a dynamic source's parts are copied, not shared. The copy defines its own resource.
  mesh_c(const mesh_c& _other);
  mesh_c& operator=(const mesh_c&) = delete;
  // Releases the resource and leaves the owner.
  ~mesh_c();

  // The MESH record when it is next in _file (else none, nothing read); another version is logged and skipped.
  static mesh_c* Load(ifs_file_c& _file, renderer_c* _renderer);
  void Save(ofs_file_c& _file) const;
  // The body block: name, description, flags, LOD distance (scaled by the detail level on reading, saved as read),
  // blend ids.
  void ReadBody(ifs_file_c& _file);
  void WriteBody(ofs_file_c& _file) const;

  // Releases the resource, then defines one with the new renderer (shared unless dynamic).
  void SetRenderer(renderer_c* _renderer);
  // Reloads a dynamic mesh's resource after an edit; the mark stays when the reload fails.
  void UpdateGeometry();
  // The resource, brought up to date; none when the description is not valid.
  geometry_res_c* GetGeometry();
  // The description for changing its vertex data: the mesh turns dynamic (private parts and resource) and is
  // marked changed.
  geometry_def_c& EditGeometry();
  const geometry_def_c& GetGeometryDef() const { return geometry; }

  // Slot k shows the surface only when it belongs to this mesh's owner; empty slots at the end are dropped.
  void SetSurface(int _slot, surface_c* _surface);
  surface_c* GetSurface(int _slot) const {
    return _slot >= 0 && static_cast<size_t>(_slot) < surfaces.size() ? surfaces[static_cast<size_t>(_slot)] : nullptr;
  }
  uint32_t GetSurfaceCount() const { return static_cast<uint32_t>(surfaces.size()); }
  const std::vector<surface_c*>& GetSurfaces() const { return surfaces; }
  // Entry 0 stays 0; zero entries at the end are dropped.
  void SetBlendId(int _index, uint32_t _id);
  uint32_t GetBlendId(int _index) const;
  uint32_t GetBlendIdCount() const { return static_cast<uint32_t>(blend_ids.size()); }
  const std::vector<uint32_t>& GetBlendIds() const { return blend_ids; }

  const string_c& GetName() const { return name; }
  void SetName(const string_c& _name) { name = _name; }
  geom_object_c* GetOwner() const { return owner; }
  // Set and cleared by the geometry object that holds the mesh.
  void SetOwner(geom_object_c* _owner) { owner = _owner; }
  float GetLodDistance() const { return lod_distance; }
  // Sets the distance in use and the one saved.
  void SetLodDistance(float _distance) { lod_distance = stored_lod_distance_ = _distance; }
  renderer_c* GetRenderer() const { return renderer; }
  bool IsDynamic() const { return dynamic; }
  bool NeedsVertexShader() const { return needs_vertex_shader; }
  bool IsChanged() const { return changed; }

 private:
  // Every part replaced by a private copy.
  void MakePartsPrivate();

  string_c name;
  geom_object_c* owner = nullptr;
  float lod_distance = 0.0f;
  // As read, before the detail-level scaling, so that a save writes what was read.
  float stored_lod_distance_ = 0.0f;
  geometry_def_c geometry;
  geometry_res_c* resource = nullptr;
  renderer_c* renderer = nullptr;
  bool dynamic = false;
  bool needs_vertex_shader = false;
  bool changed = false;
  std::vector<surface_c*> surfaces;
  std::vector<uint32_t> blend_ids;
};

/*
 * Keeps a mesh's description, its renderer resource and its stored form in step. Whatever changes
 * the description's parts or the dynamic flag has to release or redefine the resource, which
 * SetRenderer does; edits to vertex data only set a mark, and GetGeometry reloads the resource
 * when it is next asked for. Parts are held by linked pointers, so static meshes can share them,
 * while a mesh that turns dynamic first takes copies.
 */
#include "z3k/mesh.h"

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/destruction_hook.h"
#include "z3k/geom_object.h"
#include "z3k/record.h"
#include "z3k/renderer.h"
#include "z3k/surface.h"

namespace {

int g_detail_level = 1;

// How the detail level scales a LOD distance read from a file.
float DetailScale() {
  // Any level other than 0 and 1, negative ones included, counts as high.
  switch (g_detail_level) {
    case 0:
      return 0.3f;
    case 1:
      return 0.6f;
    default:
      return 1.0f;
  }
}

}  // namespace

void SetDetailLevel(int _level) { g_detail_level = _level; }
int GetDetailLevel() { return g_detail_level; }

mesh_c::mesh_c(const char* _name, const geometry_def_c& _geometry, renderer_c* _renderer, bool _dynamic,
               bool _needs_vertex_shader)
    : name(_name), geometry(_geometry), dynamic(_dynamic), needs_vertex_shader(_needs_vertex_shader) {
  SetRenderer(_renderer);
}

mesh_c::mesh_c(const mesh_c& _other)
    : name(_other.name),
      lod_distance(_other.lod_distance),
      stored_lod_distance_(_other.stored_lod_distance_),
      geometry(_other.geometry),
      dynamic(_other.dynamic),
      needs_vertex_shader(_other.needs_vertex_shader),
      changed(_other.changed),
      blend_ids(_other.blend_ids) {
  // Comes before SetRenderer, so that the resource is defined from the private parts.
  if (dynamic) MakePartsPrivate();
  SetRenderer(_other.renderer);
}

mesh_c::~mesh_c() {
  NotifyDestroyed(this);
  SetRenderer(nullptr);
  if (owner) owner->RemoveMesh(this);
}

// Copying a description only links to the same vertex data, so an edit would show in every mesh
// that shares it. Each part is therefore replaced by a link that holds its own copy; empty links
// stay empty.
void mesh_c::MakePartsPrivate() {
  for (linked_ptr_c<mesh_data_c>& part : geometry.parts)
    if (part) part = linked_ptr_c<mesh_data_c>(new mesh_data_c(*part));
}

// Also serves to rebuild the resource with the same renderer, as EditGeometry does after the
// dynamic flag has changed.
void mesh_c::SetRenderer(renderer_c* _renderer) {
  if (renderer && resource) {
    ReleaseGeometryResource(resource);
    resource = nullptr;
  }
  if (_renderer) resource = _renderer->DefineGeometry(geometry, !dynamic, dynamic, needs_vertex_shader);
  renderer = _renderer;
}

void mesh_c::UpdateGeometry() {
  if (resource && dynamic && changed && resource->Update()) changed = false;
}

geometry_res_c* mesh_c::GetGeometry() {
  UpdateGeometry();
  return resource;
}

geometry_def_c& mesh_c::EditGeometry() {
  // Only the first edit converts the mesh. The flag and the private parts must be in place before
  // SetRenderer, which defines the resource from them.
  if (!dynamic) {
    dynamic = true;
    MakePartsPrivate();
    if (renderer && resource) SetRenderer(renderer);
  }
  // A successful reload clears the mark, so writing through a reference kept from before that
  // needs another call here.
  changed = true;
  return geometry;
}

void mesh_c::SetSurface(int _slot, surface_c* _surface) {
  if (_slot < 0) return;
  const size_t slot = static_cast<size_t>(_slot);
  if (surfaces.size() <= slot) surfaces.resize(slot + 1, nullptr);
  // A refused surface is stored as null, so it clears the slot instead of leaving the former one.
  // Setting slot 3 of an empty list makes four entries; clearing it again drops all four.
  surfaces[slot] = owner && _surface && _surface->GetOwner() == owner ? _surface : nullptr;
  while (!surfaces.empty() && !surfaces.back()) surfaces.pop_back();
}

void mesh_c::SetBlendId(int _index, uint32_t _id) {
  if (_index < 0) return;
  const size_t index = static_cast<size_t>(_index);
  if (blend_ids.size() <= index) blend_ids.resize(index + 1, 0);
  blend_ids[index] = index == 0 ? 0 : _id;
  while (!blend_ids.empty() && blend_ids.back() == 0) blend_ids.pop_back();
}

uint32_t mesh_c::GetBlendId(int _index) const {
  return _index >= 0 && static_cast<size_t>(_index) < blend_ids.size() ? blend_ids[static_cast<size_t>(_index)] : 0;
}

mesh_c* mesh_c::Load(ifs_file_c& _file, renderer_c* _renderer) {
  if (ReadRecordHead(_file, k_tag, k_version) != record_head_read) return nullptr;
  mesh_c* mesh = new mesh_c("(Unnamed)", geometry_def_c(), _renderer, false, false);
  mesh->ReadBody(_file);
  return mesh;
}

void mesh_c::Save(ofs_file_c& _file) const {
  _file << k_tag << k_version;
  WriteBody(_file);
}

void mesh_c::ReadBody(ifs_file_c& _file) {
  owner = nullptr;
  changed = false;
  surfaces.clear();
  // The resource was made from the old parts, so it is released before they are cleared. The
  // renderer is kept aside for the end.
  renderer_c* const set_aside = renderer;
  SetRenderer(nullptr);

  ifs_file_c body;
  ReadRecordBody(_file, k_tag, body);
  body >> name;
  ifs_file_c description;
  body >> description;
  geometry.parts.clear();
  description >> geometry.name;
  geometry.vertex_format.Read(description);
  uint32_t part_count = 0;
  description >> part_count;
  // Each part takes at least its type and fourteen counts; a count past that is cut to what can be there.
  const uint64_t remaining = static_cast<uint64_t>(description.GetSize()) - description.GetPosition();
  // Fifteen values of four bytes make 60: with 150 bytes left, at most two parts are read,
  // whatever the count says.
  const uint64_t most = remaining / 60;
  if (part_count > most) part_count = static_cast<uint32_t>(most);
  geometry.parts.reserve(part_count);
  for (uint32_t i = 0; i < part_count; ++i) {
    mesh_data_c* part = new mesh_data_c(0);
    description >> *part;
    geometry.parts.push_back(linked_ptr_c<mesh_data_c>(part));
  }
  uint8_t flag = dynamic;
  body >> flag;
  dynamic = flag != 0;
  flag = needs_vertex_shader;
  body >> flag;
  needs_vertex_shader = flag != 0;
  body >> lod_distance;
  uint32_t id_count = 0;
  body >> id_count;
  const uint64_t id_room = (static_cast<uint64_t>(body.GetSize()) - body.GetPosition()) / 4;
  // A count with no room for its ids gives an empty list rather than a shortened one: with 10
  // bytes left there is room for two, so a count of 3 yields none.
  blend_ids.assign(id_count <= id_room ? id_count : 0, 0);
  for (uint32_t& id : blend_ids) body >> id;

  // At medium detail a distance of 100 is used as 60 but saved as 100, so loading and saving again
  // does not shrink it.
  stored_lod_distance_ = lod_distance;
  lod_distance *= DetailScale();
  // Comes last because the resource depends on the parts and both flags just read.
  SetRenderer(set_aside);
}

void mesh_c::WriteBody(ofs_file_c& _file) const {
  ofs_file_c body;
  body << name;
  ofs_file_c description;
  description << geometry.name;
  geometry.vertex_format.Write(description);
  description << static_cast<uint32_t>(geometry.parts.size());
  for (const linked_ptr_c<mesh_data_c>& part : geometry.parts) {
    if (part) {
      description << *part;
    } else {
      // An empty link still writes a part without data, because the count above includes it and
      // the reader expects that many.
      description << mesh_data_c(0);
    }
  }
  body << description;
  body << static_cast<uint8_t>(dynamic) << static_cast<uint8_t>(needs_vertex_shader) << stored_lod_distance_;
  body << static_cast<uint32_t>(blend_ids.size());
  for (uint32_t id : blend_ids) body << id;
  _file << body;
}

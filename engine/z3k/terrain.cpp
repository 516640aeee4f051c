/*
 * Builds, stores and picks for drawing a quadtree of landscape tiles. A height map becomes a
 * square grid that fixes the shape of the tree, and the root's mesh supplies each node's tile;
 * nodes only borrow pointers into that mesh, so they are cleared when it goes. In a frame, Collect
 * walks down from the root, lists the nodes to draw and notes their levels in the root's level
 * map, which Render reads afterwards to choose the seam stitching. Saving nests the records of the
 * nodes, and reading checks a root's tree before linking it.
 */
#include "z3k/terrain.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <exception>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/box_corners.h"
#include "z3k/camera.h"
#include "z3k/map.h"
#include "z3k/mesh.h"
#include "z3k/record.h"
#include "z3k/renderer.h"
#include "z3k/scene.h"
#include "z3k/still_map.h"
#include "z3k/terrain_local.h"
#include "z3k/texture_def.h"

namespace {

// WriteBody puts these tags before the optional blocks and ReadBody matches them; the position in
// the array is the map slot.
constexpr uint32_t k_height_map_tag = RecordTag("hght");
constexpr uint32_t k_color_map_tags[terrain_c::k_map_count] = {RecordTag("col0"), RecordTag("col1"), RecordTag("col2"),
                                                               RecordTag("col3")};

matrix4x3_c Translate(const vector3_c& _v) {
  matrix4x3_c m;
  m.MakeTranslation(_v);
  return m;
}

matrix4x3_c Scaling(const vector3_c& _v) {
  matrix4x3_c m;
  m.MakeScale(_v);
  return m;
}

// Puts the two texture axes of a slot first: (x, z) for the colour map and the detail along y, (z, y) along x,
// (x, y) along z.
matrix4x3_c Projection(int _slot) {
  matrix4x3_c m;
  // Points are row vectors, so m[2][0] = 1 sends z to the first texture axis. Clearing the array
  // also leaves no translation.
  std::memset(m.m, 0, sizeof m.m);
  if (_slot == 2) {
    m.m[2][0] = 1.0f;
    m.m[1][1] = 1.0f;
    m.m[0][2] = 1.0f;
  } else if (_slot == 3) {
    m.m[0][0] = 1.0f;
    m.m[1][1] = 1.0f;
    m.m[2][2] = 1.0f;
  } else {
    m.m[0][0] = 1.0f;
    m.m[2][1] = 1.0f;
    m.m[1][2] = 1.0f;
  }
  return m;
}

// Subtracting 1 flips the lowest set bit and those below it, so the AND is zero for a single bit
// only; zero itself is ruled out first.
bool IsPowerOfTwo(uint32_t _n) { return _n != 0 && (_n & (_n - 1)) == 0; }

}  // namespace

// The smallest 2^k + 1 that is not below _n, and at least 17, the vertices along one tile. 17
// stays 17, 18 gives 33 and 100 gives 129.
int RoundUpToPowerOfTwoPlusOne(int _n) {
  const int64_t m = int64_t(_n) - 1;
  int64_t result;
  if (_n > 1 && (m & (m - 1)) == 0) {
    result = _n;
  } else {
    int64_t p = 1;
    while (p <= m) p <<= 1;
    result = p + 1;
  }
  return int(std::max<int64_t>(result, 17));
}

terrain_c::terrain_c(const string_c& _name, renderer_c* _renderer) : null_object_c(_name), renderer(_renderer) {
  camera_matrix.SetIdentity();
  // No root is set yet, so even a change of the lit flag invalidates nothing here.
  SetFlags(k_terrain_default_flags);
}

// The root and tile pointers are not copied, since they would point into the other tree. Cloned
// children start without a root too; the last line links them all at once when the source was a
// root. A copy of a lower node therefore stays unlinked, and Collect and Render skip it.
terrain_c::terrain_c(const terrain_c& _other)
    : null_object_c(_other),
      height_map(_other.height_map),
      peaks(_other.peaks),
      extent(_other.extent),
      bounds(_other.bounds),
      level(_other.level),
      quad(_other.quad),
      x(_other.x),
      z(_other.z),
      size(_other.size),
      accuracy(_other.accuracy),
      detail_strength(_other.detail_strength),
      tile_index(_other.tile_index),
      mesh(_other.mesh ? new mesh_c(*_other.mesh) : nullptr),
      level_map(_other.level_map),
      camera_matrix(_other.camera_matrix),
      renderer(_other.renderer) {
  for (int q = 0; q < 4; ++q)
    if (_other.children[q]) children[q] = new terrain_c(*_other.children[q]);
  for (int s = 0; s < k_map_count; ++s)
    if (_other.maps[s]) maps[s] = _other.maps[s]->Clone();
  if (_other.root == &_other) AssignTiles(this);
}

// Maps, mesh and children belong to the node. The tile belongs to the root's mesh and the renderer
// to someone else, so neither is deleted.
terrain_c::~terrain_c() {
  level_map.Release();
  delete mesh;
  for (map_c*& map : maps) {
    delete map;
    map = nullptr;
  }
  DeleteChildren();
}

terrain_c* terrain_c::Clone() const { return new terrain_c(*this); }

void terrain_c::DeleteChildren() {
  for (terrain_c*& child : children) {
    delete child;
    child = nullptr;
  }
}

uint32_t terrain_c::GetMapCount() const {
  uint32_t n = 0;
  for (const map_c* map : maps)
    if (map) ++n;
  return n;
}

uint32_t terrain_c::GetChildCount() const {
  uint32_t n = 0;
  for (const terrain_c* child : children)
    if (child) ++n;
  return n;
}

void terrain_c::SetHeightMap(const image_c& _image, const bounding_box_c& _extent) {
  if (root && root != this) return;
  // There is nothing to build a tree from.
  if (!_image.IsValid()) return;
  image_c heights(_image, grayscale);
  // Both sides take the larger result, which makes the map square. An image of 300 x 200 pixels
  // gives 513 and 257, so it is scaled to 513 x 513 and the root is 512 / 16 = 32 tiles wide.
  const int n = std::max(RoundUpToPowerOfTwoPlusOne(heights.Width()), RoundUpToPowerOfTwoPlusOne(heights.Height()));
  heights.Scale(n, n, resample_bicubic);
  height_map = heights;

  vector3_c lo = _extent.GetMin(), hi = _extent.GetMax();
  const float sx = hi.x - lo.x, sz = hi.z - lo.z;
  // The shorter side grows equally at both ends until the extent is square: 100 by 60 gains 20
  // before and 20 after in z.
  if (sx < sz) {
    lo.x -= 0.5f * (sz - sx);
    hi.x += 0.5f * (sz - sx);
  } else if (sz < sx) {
    lo.z -= 0.5f * (sx - sz);
    hi.z += 0.5f * (sx - sz);
  }
  BuildTree(this, bounding_box_c(lo, hi), 0, 0, 0, 0, (n - 1) / k_tile_cells);
  peaks.Build(height_map, extent);
  // The children just built hold default values, so the root's settings are handed down to them.
  const float a = accuracy;
  const vector3_c s = detail_strength;
  ForEachNode([&](terrain_c& _node) {
    _node.accuracy = a;
    _node.detail_strength = s;
  });
  // This must follow BuildTree, which makes this node the root; on any other node the call does
  // nothing.
  InvalidateMesh();
}

// Sizes count finest tiles, and a node of size 1 is a leaf. Existing children are replaced, so
// pointers to them do not outlive a rebuild. The bounds start as the full box until they are
// measured from a tile.
void terrain_c::BuildTree(terrain_c* _root, const bounding_box_c& _box, uint32_t _level, uint32_t _quad, int32_t _x,
                          int32_t _z, int32_t _size) {
  root = _root;
  extent = _box;
  bounds = _box;
  level = _level;
  quad = _quad;
  x = _x;
  z = _z;
  size = _size;
  if (_size < 2) {
    DeleteChildren();
    return;
  }
  const int32_t half = _size / 2;
  const vector3_c lo = _box.GetMin(), hi = _box.GetMax(), centre = _box.GetCenter();
  for (uint32_t q = 0; q < 4; ++q) {
    // Bit 0 of the quadrant selects the half with larger x, bit 1 the half with larger row. Rows
    // run against world z, so the bottom half takes the smaller z values. In a root of size 4,
    // child 3 sits at (2, 2) with size 2.
    const bool right = (q & 1) != 0, bottom = (q & 2) != 0;
    const int32_t cx = _x + (right ? half : 0), cz = _z + (bottom ? half : 0);
    const string_c name("%s (%d:%d:%d)", _root->GetName().GetData(), int(_level + 1), int(cx), int(cz));
    delete children[q];
    children[q] = new terrain_c(name, renderer);
    const bounding_box_c quarter(vector3_c(right ? centre.x : lo.x, lo.y, bottom ? lo.z : centre.z),
                                 vector3_c(right ? hi.x : centre.x, hi.y, bottom ? centre.z : hi.z));
    children[q]->BuildTree(_root, quarter, _level + 1, q, cx, cz, half);
  }
}

void terrain_c::SetColorMap(int _slot, const char* _file_name, float _tile_size) {
  if (_slot < 0 || _slot >= k_map_count) return;
  // If no map is made, the null passed on below empties the slot in the whole tree.
  still_map_c* map = nullptr;
  if (_file_name && *_file_name && root && extent.IsValid()) {
    map = new still_map_c(texture_def_c(_file_name, unspecified, true), renderer);
    const vector3_c s = extent.GetSize();
    float t = _tile_size;
    // The negated test also catches a NaN. The upper limit is the width of the extent, at which
    // the map covers it once without wrapping.
    if (!(t > FLT_EPSILON)) t = FLT_EPSILON;
    if (t > s.x) t = s.x;
    const bool wrap = t < s.x;
    // Moves the extent to the unit cube, with y and z flipped: the largest z lands on 0, the
    // smallest on 1.
    matrix4x3_c m = Translate(extent.GetMin().Negated()) * Scaling(vector3_c(1.0f / s.x, -1.0f / s.y, -1.0f / s.z)) *
                    Translate(vector3_c(0.0f, 1.0f, 1.0f));
    // One tile size serves all three axes, so the repeats follow the world size: with a tile of
    // 10, an extent 100 wide and 20 high gets 10 repeats across and 2 up.
    if (wrap) m = m * Scaling(vector3_c(s.x / t, s.y / t, s.z / t));
    m = m * Projection(_slot);
    map->SetTransform(&m);
    map->SetWrap(wrap);
    if (_slot > 0) map->SetBlendMode(2);
  }
  SetMapRecursive(_slot, map);
}

// Takes ownership of _map. Each child gets a clone because every node deletes its own maps.
void terrain_c::SetMapRecursive(int _slot, map_c* _map) {
  delete maps[_slot];
  maps[_slot] = _map;
  for (terrain_c* child : children)
    if (child) child->SetMapRecursive(_slot, _map ? _map->Clone() : nullptr);
}

void terrain_c::SetDetailStrength(const vector3_c& _strength) {
  if (root && root != this) return;
  // Components below 1 are raised: (0.5, 2, 1) becomes (1, 2, 1).
  const vector3_c s(std::max(_strength.x, 1.0f), std::max(_strength.y, 1.0f), std::max(_strength.z, 1.0f));
  ForEachNode([&](terrain_c& _node) { _node.detail_strength = s; });
  InvalidateMesh();
}

void terrain_c::InvalidateMesh() {
  if (root != this) return;
  delete mesh;
  mesh = nullptr;
  // The vertex sets went with the mesh.
  ForEachNode([](terrain_c& _node) { _node.tile = nullptr; });
  // The base version sets the bit directly, without going through this class's override, which can
  // itself call InvalidateMesh.
  null_object_c::SetFlags(k_terrain_mesh_dirty);
}

void terrain_c::UpdateBounds() {
  if (!(render_flags & k_terrain_bounds_dirty)) return;
  if (extent.IsValid() && tile) {
    // Starting from the opposite ends lets the points pull the range in: with an extent from 0 to
    // 50 and points from 12 to 30, the bounds become 12 to 30. Only the height is measured; x and
    // z stay those of the extent.
    float lo = extent.GetMax().y, hi = extent.GetMin().y;
    for (const vector3_c& p : tile->points) {
      lo = std::min(lo, p.y);
      hi = std::max(hi, p.y);
    }
    bounds.Set(vector3_c(extent.GetMin().x, lo, extent.GetMin().z),
               vector3_c(extent.GetMax().x, hi, extent.GetMax().z));
  } else {
    bounds = extent;
  }
  render_flags &= ~uint32_t(k_terrain_bounds_dirty);
}

const bounding_box_c& terrain_c::GetBoundingBox() const {
  // The bounds are measured lazily.
  const_cast<terrain_c*>(this)->UpdateBounds();
  return bounds;
}

void terrain_c::Prepare() {
  // The mesh comes first because the bounds here and in the children are measured from its tiles.
  RebuildMesh();
  UpdateBounds();
  for (terrain_c* child : children)
    if (child) child->Prepare();
}

void terrain_c::SetRenderer(renderer_c* _renderer) {
  for (terrain_c* child : children)
    if (child) child->SetRenderer(_renderer);
  for (map_c* map : maps)
    if (map) map->SetRenderer(_renderer);
  if (mesh) mesh->SetRenderer(_renderer);
  renderer = _renderer;
}

void terrain_c::SetFlags(uint32_t _mask) {
  const uint32_t old = render_flags;
  null_object_c::SetFlags(_mask);
  // Comparing the flags before and after, not the mask, keeps the mesh when the bit already had
  // the wanted value.
  if ((old ^ render_flags) & k_render_lit) InvalidateMesh();
}

void terrain_c::ClearFlags(uint32_t _mask) {
  const uint32_t old = render_flags;
  null_object_c::ClearFlags(_mask);
  if ((old ^ render_flags) & k_render_lit) InvalidateMesh();
}

void terrain_c::UpdateViewMatrix(const entity_c* _camera) {
  if (!_camera) return;
  camera_matrix = _camera->GetInverseMatrix();
  // The view-projection and the distance dissolve read the base's view matrix.
  view_matrix = camera_matrix;
}

// Has to run again whenever the root's mesh is replaced. A node whose index finds no usable vertex
// set is left without a tile, which keeps it from being drawn.
void terrain_c::AssignTiles(terrain_c* _root) {
  const mesh_c* m = _root ? _root->mesh : nullptr;
  ForEachNode([&](terrain_c& _node) {
    _node.root = _root;
    _node.tile = nullptr;
    if (!m) return;
    const geometry_def_c& geometry = m->GetGeometryDef();
    // Only a vertex set of the tile grid serves as a tile; the index sets come first.
    if (_node.tile_index < k_index_set_count || _node.tile_index >= geometry.parts.size()) return;
    mesh_data_c* part = geometry.parts[_node.tile_index].Get();
    if (part && part->points.size() == k_tile_points) _node.tile = part;
  });
}

// Asked of the root. The map must have one grayscale pixel per finest tile, and the node's square
// must lie inside it; this is what keeps the raw pixel access of the callers in range. The sums
// are 64-bit so that they cannot overflow.
bool terrain_c::LevelMapCovers(const terrain_c& _node) const {
  if (!level_map.IsValid() || level_map.Format() != grayscale || level_map.Width() != size ||
      level_map.Height() != size)
    return false;
  const int64_t w = level_map.Width();
  return _node.x >= 0 && _node.z >= 0 && _node.size >= 1 && int64_t(_node.x) + _node.size <= w &&
         int64_t(_node.z) + _node.size <= w;
}

bool terrain_c::Collect(object_list_t _lists[4], scene_c* _scene, uint32_t _clip_mask) {
  clip_mask = 0;
  if (!(render_flags & k_render_drawn) || !(dissolve < 1.0f) || !root) return false;
  // Comes before the tile test, because the rebuild is what gives the nodes their tiles.
  RebuildMesh();
  if (!tile) return false;
  const camera_c* camera = _scene ? _scene->GetCurrentCamera() : nullptr;
  // Without a camera there is no view to cull against or draw into.
  if (!camera) return false;
  UpdateViewMatrix(camera);
  UpdateViewProjection(camera);
  uint32_t mask = _clip_mask;
  if (_clip_mask != k_clip_inside) {
    UpdateBounds();
    mask = ClipBox(bounds, view_projection, _clip_mask);
    if (mask == 0) return false;
  }
  if (root == this && size >= 1) {
    if (!level_map.IsValid() || level_map.Format() != grayscale || level_map.Width() != size ||
        level_map.Height() != size)
      level_map.Create(size, size, grayscale);
    // 255 stands for nothing drawn here. As the stitch test looks for smaller levels, a culled
    // neighbour never counts as coarser.
    for (int r = 0; r < size; ++r) std::memset(level_map.Data() + level_map.Pitch() * size_t(r), 255, size_t(size));
  }
  if (GetChildCount() == 4) {
    const vector3_c eye = camera->GetMatrix().GetTranslation() * GetInverseMatrix();
    // A node splits when the eye is nearer to its extent than accuracy times its width: at
    // accuracy 0.5 and width 100, nearer than 50. An eye inside the extent has distance 0 and
    // splits it for any positive accuracy.
    if (Distance(eye, extent.ClosestPoint(eye)) < accuracy * extent.GetSize().x) {
      bool collected = false;
      // Children receive the caller's mask, not the one computed for this node, and test their own
      // bounds. If none is collected, this node's tile is not drawn in their place.
      for (terrain_c* child : children)
        if (child->Collect(_lists, _scene, _clip_mask)) collected = true;
      if (collected) clip_mask = mask;
      return collected;
    }
  }
  if (root->LevelMapCovers(*this)) {
    image_c& map = root->level_map;
    // Fills the node's whole square with its level: a level 1 node at (2, 2) of size 2 marks four
    // cells.
    for (int32_t r = z; r < z + size; ++r)
      std::memset(map.Data() + map.Pitch() * size_t(r) + size_t(x), int(level & 0xFF), size_t(size));
  }
  _lists[0].push_back(this);
  clip_mask = mask;
  return true;
}

uint32_t terrain_c::GetStitchCode() const {
  if (!root || root == this || !root->LevelMapCovers(*this)) return 0;
  const image_c& map = root->level_map;
  const int64_t w = map.Width();
  auto cell = [&](int64_t _column, int64_t _row) {
    return uint32_t(map.Data()[size_t(_row) * map.Pitch() + size_t(_column)]);
  };
  // One cell per side is enough: a coarser neighbour is larger and aligned to the grid, so it
  // spans the whole side.
  const bool left = x > 0 && cell(x - 1, z) < level;
  const bool right = int64_t(x) + size < w && cell(int64_t(x) + size, z) < level;
  const bool top = z > 0 && cell(x, z - 1) < level;
  const bool bottom = int64_t(z) + size < w && cell(x, int64_t(z) + size) < level;
  // Only the two outer sides of the quadrant matter. The inner ones face siblings, which are never
  // coarser because the parent was split.
  const bool top_or_bottom = quad <= 1 ? top : bottom;
  const bool left_or_right = (quad == 0 || quad == 2) ? left : right;
  const uint32_t bits = (top_or_bottom ? 1u : 0u) + (left_or_right ? 2u : 0u);
  // Code 0 means no stitching, and each quadrant has three codes after it, up to 12. Quadrant 2
  // with only its left neighbour coarser gives 2 * 3 + 2 = 8.
  return bits ? quad * 3 + bits : 0;
}

void terrain_c::Render(int) {
  if (!renderer || !root || !tile || !root->mesh || !root->LevelMapCovers(*this)) return;
  renderer->DrawTerrain(this, root->mesh, tile_index, GetStitchCode());
}

void terrain_c::Save(ofs_file_c& _file) const {
  terrain_c* self = const_cast<terrain_c*>(this);
  self->RebuildMesh();
  self->UpdateBounds();
  ofs_file_c body;
  self->WriteBody(body);
  WriteRecord(_file, k_tag, k_version, body);
}

// The fixed fields must keep the order in which ReadBody takes them. The optional parts after them
// are recognised by their tags, and the children are written in quadrant order, which is how they
// get their places back.
void terrain_c::WriteBody(ofs_file_c& _body) {
  SaveNullBody(_body);
  _body << uint8_t(root == this ? 1 : 0) << extent << bounds << level << quad << uint32_t(x) << uint32_t(z)
        << uint32_t(size) << accuracy << detail_strength.x << detail_strength.y << detail_strength.z << tile_index;
  if (height_map.IsValid()) {
    ofs_file_c block;
    height_map.Save(block, image_base_c::bmp);
    _body << k_height_map_tag << block;
  }
  for (int s = 0; s < k_map_count; ++s) {
    if (!maps[s]) continue;
    ofs_file_c block;
    maps[s]->Save(block);
    _body << k_color_map_tags[s] << block;
  }
  if (mesh) mesh->Save(_body);
  for (const terrain_c* child : children)
    if (child) child->Save(_body);
}

terrain_c* terrain_c::Load(ifs_file_c& _file, renderer_c* _renderer) {
  if (ReadRecordHead(_file, k_tag, k_version) != record_head_read) return nullptr;
  // The caller owns the result.
  terrain_c* terrain = new terrain_c("(Unnamed)", _renderer);
  terrain->ReadBody(_file, 0);
  return terrain;
}

void terrain_c::ReadBody(ifs_file_c& _file, uint32_t _depth) {
  ifs_file_c body;
  ReadRecordBody(_file, k_tag, body);

  // Everything the node held is dropped first, so parts absent from the record do not survive from
  // before.
  height_map.Release();
  peaks.Clear();
  root = nullptr;
  DeleteChildren();
  for (map_c*& map : maps) {
    delete map;
    map = nullptr;
  }
  tile = nullptr;
  delete mesh;
  mesh = nullptr;
  level_map.Release();
  camera_matrix.SetIdentity();
  render_flags &= ~uint32_t(k_terrain_bounds_dirty | k_terrain_mesh_dirty);

  LoadNullBody(body);
  uint8_t is_root = 0;
  uint32_t ux = uint32_t(x), uz = uint32_t(z), usize = uint32_t(size);
  body >> is_root >> extent >> bounds >> level >> quad >> ux >> uz >> usize >> accuracy >> detail_strength.x >>
      detail_strength.y >> detail_strength.z >> tile_index;
  x = int32_t(ux);
  z = int32_t(uz);
  size = int32_t(usize);
  // For levels 0 to 2 the detail setting overrides the stored accuracy; other levels keep it. At
  // 0.01 a node 1000 wide splits only when the eye is within 10.
  switch (GetDetailLevel()) {
    case 0:
      accuracy = 0.01f;
      break;
    case 1:
      accuracy = 0.5f;
      break;
    case 2:
      accuracy = 1.0f;
      break;
    default:
      break;
  }

  int next_child = 0;
  while (body.GetPosition() < body.GetSize()) {
    const uint32_t start = body.GetPosition();
    // Each round tries a mesh, then a child, then a tagged block. This works because a reader that
    // meets a foreign tag leaves the position where it was.
    if (mesh_c* m = mesh_c::Load(body, renderer)) {
      delete mesh;
      mesh = m;
      continue;
    }
    // A record of another version was skipped: what follows may be of any kind.
    if (body.GetPosition() != start) continue;
    const record_head_e head = ReadRecordHead(body, k_tag, k_version);
    if (head == record_head_skipped) continue;
    if (head == record_head_read) {
      // A node has four children at most, and stored trees are never deeper than the largest root allows.
      if (next_child < 4 && _depth + 1 < k_max_depth) {
        terrain_c* child = new terrain_c("(Unnamed)", renderer);
        child->ReadBody(body, _depth + 1);
        children[next_child++] = child;
      } else {
        ifs_file_c ignored;
        // The head is already consumed, so the body must be read as well to reach the next record.
        body >> ignored;
      }
      continue;
    }
    uint32_t tag = 0;
    if (!body.PeekDwordAligned(&tag)) break;
    ifs_file_c block;
    body >> tag >> block;
    if (tag == k_height_map_tag) {
      try {
        height_map.Load(block);
        if (height_map.IsValid() && height_map.Format() != grayscale) height_map.ChangeFormat(grayscale);
      } catch (const std::exception&) {
        // A height map that does not read leaves the terrain without one.
        height_map.Release();
      }
    } else {
      // A block with an unknown tag has been read and is simply dropped; a second map for a slot
      // replaces the first.
      for (int s = 0; s < k_map_count; ++s) {
        if (tag != k_color_map_tags[s]) continue;
        if (map_c* map = LoadMap(block, renderer)) {
          delete maps[s];
          maps[s] = map;
        }
      }
    }
    // A round that consumed nothing would repeat forever.
    if (body.GetPosition() == start) break;
  }
  peaks.Build(height_map, extent);

  // Nodes not stored as a root stop here; their tiles lie in the root's mesh, and the root links
  // them once its whole tree is read.
  if (!is_root) return;
  if (!TreeFits()) {
    // The stored nodes would reach outside the root's grid: the terrain stays unbuilt.
    DeleteChildren();
    delete mesh;
    mesh = nullptr;
    return;
  }
  if (mesh && !MeshFits()) {
    // Rebuilt from the height map when it is next needed.
    delete mesh;
    mesh = nullptr;
    render_flags |= k_terrain_mesh_dirty;
  }
  AssignTiles(this);
}

bool terrain_c::TreeFits() const {
  // A power of two halves evenly down to single tiles.
  if (size < 1 || uint32_t(size) > k_max_root_size || !IsPowerOfTwo(uint32_t(size))) return false;
  return NodeFits(0, 0, 0, 0, size);
}

// Repeats the arithmetic of BuildTree and compares: in a root of size 4, child 2 must be on level
// 1 at (0, 2) with size 2. A node has no children or all four, and that count is checked before
// the loop follows the pointers.
bool terrain_c::NodeFits(uint32_t _level, uint32_t _quad, int64_t _x, int64_t _z, int64_t _size) const {
  if (level != _level || quad != _quad || x != _x || z != _z || size != _size) return false;
  const uint32_t count = GetChildCount();
  if (count == 0) return true;
  if (count != 4 || _size < 2) return false;
  const int64_t half = _size / 2;
  for (uint32_t q = 0; q < 4; ++q)
    if (!children[q]->NodeFits(_level + 1, q, _x + ((q & 1) ? half : 0), _z + ((q & 2) ? half : 0), half)) return false;
  return true;
}

// Needs a mesh. The index sets must be triangle lists without points of their own and with indices
// below 289, so that any of them can be combined with any node's vertex set.
bool terrain_c::MeshFits() const {
  const geometry_def_c& geometry = mesh->GetGeometryDef();
  if (geometry.parts.size() <= k_index_set_count) return false;
  for (uint32_t k = 0; k < k_index_set_count; ++k) {
    const mesh_data_c* part = geometry.parts[k].Get();
    if (!part || part->primitive_type != k_triangle_list || !part->points.empty()) return false;
    for (uint32_t index : part->indices)
      if (index >= k_tile_points) return false;
  }
  bool fits = true;
  const_cast<terrain_c*>(this)->ForEachNode([&](terrain_c& _node) {
    const uint32_t t = _node.tile_index;
    if (t < k_index_set_count || t >= geometry.parts.size() || !geometry.parts[t] ||
        geometry.parts[t]->points.size() != k_tile_points)
      fits = false;
  });
  return fits;
}

// The engine's landscape: a height field from a grayscale height map, cut into a quadtree of square tiles of
// 16 x 16 cells and drawn with a level of detail chosen per frame from the camera distance. Every node of the tree
// is a terrain_c; the root owns the height map, the one mesh that holds the geometry of every tile (thirteen shared
// index sets, then one 17 x 17 vertex set per node) and the level map that records which level was drawn where, so
// that tiles next to coarser ones close their seams with stitched index sets.
#pragma once

#include <cstdint>
#include <vector>

#include "core/matrix.h"
#include "core/vector.h"
#include "image/image.h"
#include "z3k/bounding_box.h"
#include "z3k/null_object.h"
#include "z3k/record.h"

class geometry_def_c;
class map_c;
class mesh_c;
class mesh_data_c;

// Render flag bits of terrain.
enum terrain_flag_e : uint32_t {
  k_terrain_default_flags = 23,     // drawn, ray tests, depth test, fog
  k_terrain_bounds_dirty = 0x2000,  // the bounds must be measured again from the tile
  k_terrain_mesh_dirty = 0x4000,    // the root's mesh must be rebuilt
};

// The highest pixel of a grayscale height map over blocks of cells, level by level: on level k, entry (i, j)
// covers the pixels of columns i 2^k to (i + 1) 2^k and rows j 2^k to (j + 1) 2^k (both ends included). With it
// a ray test passes over a segment that stays above every pixel its march could read, without marching it.
class terrain_peaks_c {
 public:
  // Nothing is built for a map that is not grayscale or smaller than 2 x 2 pixels, or for an extent without width,
  // depth or a height range of zero or more.
  void Build(const image_c& _map, const bounding_box_c& _extent);
  void Clear();
  bool IsBuilt() const { return !levels.empty(); }
  // The highest pixel a bilinear sample in cells _c0 to _c1 and rows of cells _r0 to _r1 reads; the cell of a
  // sample is its whole column and row, so cell (i, j) reads pixels i and i + 1 of rows j and j + 1. The ranges
  // lie within the map's cells, _c0 <= _c1 and _r0 <= _r1.
  int Peak(int _c0, int _c1, int _r0, int _r1) const;
  // True when every point between world points _a and _b lies, with room for rounding, above the highest pixel
  // that a sample of a march between them can read: no march over a part of that segment finds a crossing. False
  // when that cannot be shown, or when nothing is built, or the map or extent are not the ones built for.
  bool PassesAbove(const image_c& _map, const bounding_box_c& _extent, const vector3_c& _a, const vector3_c& _b) const;

 private:
  struct level_t {
    int columns = 0, rows = 0;
    std::vector<uint8_t> peaks;
  };
  std::vector<level_t> levels;
  int width = 0, height = 0;
  bounding_box_c extent;
  // Map coordinates of a world point: column (x - x0) * column_scale, row (z0 - z) * row_scale.
  float x0 = 0.0f, z0 = 0.0f, column_scale = 0.0f, row_scale = 0.0f;
  // A pixel value's height: base + value * pixel_height.
  float base = 0.0f, pixel_height = 0.0f;
};

class terrain_c : public null_object_c {
 public:
  static constexpr uint32_t k_tag = RecordTag("TERN");
  static constexpr uint32_t k_version = 7;
  static constexpr int k_map_count = 4;
  static constexpr int k_tile_cells = 16;
  static constexpr int k_tile_vertices = 17;
  static constexpr uint32_t k_tile_points = 17 * 17;
  static constexpr uint32_t k_index_set_count = 13;
  // Largest root width in tiles a stored tree may claim (a height map of 16385 pixels a side).
  static constexpr uint32_t k_max_root_size = 1024;
  // Deepest nesting of stored nodes that is read; a tree of the largest root has 11 levels.
  static constexpr uint32_t k_max_depth = 16;

  terrain_c(const string_c& _name, renderer_c* _renderer);
  // Children and colour maps are cloned; a copy of a root becomes the root of the copied tree.
  terrain_c(const terrain_c& _other);
  terrain_c& operator=(const terrain_c&) = delete;
  ~terrain_c() override;

  const char* GetClassName() const override { return "terrain_c"; }

  terrain_c* Clone() const override;
  // Rebuilds the mesh and the bounds first, so a saved terrain carries both.
  void Save(ofs_file_c& _file) const override;
  void Prepare() override;
  void SetRenderer(renderer_c* _renderer) override;
  // A change of the lit flag invalidates the mesh (it decides the vertex format).
  void SetFlags(uint32_t _mask) override;
  void ClearFlags(uint32_t _mask) override;
  const bounding_box_c& GetBoundingBox() const override;
  // The terrain's coordinates are world coordinates: the view matrix is the camera's inverse matrix alone.
  void UpdateViewMatrix(const entity_c* _camera) override;
  const matrix4x3_c& GetViewMatrix() const override { return camera_matrix; }
  bool Collect(object_list_t _lists[4], scene_c* _scene, uint32_t _clip_mask) override;
  bool RayTest(hit_t& _hit, const ray_t& _ray, bool _want_normal, bool _exact, float _max_distance) override;
  void Render(int _pass) override;

  // Builds the tree from a height map over the extent; nothing on a node of another root.
  void SetHeightMap(const image_c& _image, const bounding_box_c& _extent);
  // Slot 0 colour, 1 detail along y, 2 along x, 3 along z; an empty name (or an unbuilt terrain) empties the slot.
  void SetColorMap(int _slot, const char* _file_name, float _tile_size);
  // Only on a root or an unbuilt node; each component at least 1.
  void SetDetailStrength(const vector3_c& _strength);
  // The accuracy changes only through the detail level when a terrain is read, and through copying.
  void SetAccuracy(float) {}

  uint32_t GetMapCount() const;
  uint32_t GetChildCount() const;
  map_c* GetColorMap(int _slot) const { return (_slot >= 0 && _slot < k_map_count) ? maps[_slot] : nullptr; }
  terrain_c* GetChild(int _quad) const { return (_quad >= 0 && _quad < 4) ? children[_quad] : nullptr; }
  terrain_c* GetRoot() const { return root; }
  const image_c& GetHeightMap() const { return height_map; }
  const image_c& GetLevelMap() const { return level_map; }
  const bounding_box_c& GetExtent() const { return extent; }
  const bounding_box_c& GetBounds() const { return bounds; }
  uint32_t GetLevel() const { return level; }
  uint32_t GetQuad() const { return quad; }
  int32_t GetX() const { return x; }
  int32_t GetZ() const { return z; }
  int32_t GetSize() const { return size; }
  float GetAccuracy() const { return accuracy; }
  const vector3_c& GetDetailStrength() const { return detail_strength; }
  const mesh_data_c* GetTile() const { return tile; }
  uint32_t GetTileIndex() const { return tile_index; }
  mesh_c* GetMesh() const { return mesh; }
  renderer_c* GetRenderer() const { return renderer; }

  // On the root: deletes the mesh (every node's tile with it) and marks it out of date.
  void InvalidateMesh();
  void UpdateBounds();
  // At the root, while the mesh is out of date: the index sets and one vertex set per node.
  void RebuildMesh();
  // Every node of the tree gets the root and the vertex set at its tile index in the root's mesh.
  void AssignTiles(terrain_c* _root);
  // The stitch code Render passes on: 0 at the root, else from the coarser neighbours in the level map.
  uint32_t GetStitchCode() const;

  // The TERN record when it is next in _file; none for another tag (nothing read) or another version (logged, the
  // body skipped).
  static terrain_c* Load(ifs_file_c& _file, renderer_c* _renderer);

 private:
  void BuildTree(terrain_c* _root, const bounding_box_c& _box, uint32_t _level, uint32_t _quad, int32_t _x, int32_t _z,
                 int32_t _size);
  void DeleteChildren();
  // This node takes _map (or none), each node below a clone of it.
  void SetMapRecursive(int _slot, map_c* _map);
  template <class F>
  void ForEachNode(F&& _f) {
    _f(*this);
    for (terrain_c* child : children)
      if (child) child->ForEachNode(_f);
  }
  // The body of a TERN record; _depth counts the records it is nested in.
  void ReadBody(ifs_file_c& _file, uint32_t _depth);
  void WriteBody(ofs_file_c& _file);
  // A stored tree is used only when every node sits where the tree builder would put it.
  bool TreeFits() const;
  bool NodeFits(uint32_t _level, uint32_t _quad, int64_t _x, int64_t _z, int64_t _size) const;
  // A stored mesh is kept only when it has the index sets over the tile grid and a vertex set at every tile index.
  bool MeshFits() const;
  // Children first; the windows are the square of _width pixels at (_left, _top) of the root's maps.
  void BuildVertexSets(geometry_def_c& _geometry, const image_c& _heights, const image_c& _normals, int _left, int _top,
                       int _width);
  bool LevelMapCovers(const terrain_c& _node) const;

  image_c height_map;
  // Of the root's height map, built with it.
  terrain_peaks_c peaks;
  terrain_c* root = nullptr;
  bounding_box_c extent;
  bounding_box_c bounds;
  uint32_t level = 0;
  uint32_t quad = 0;
  int32_t x = 0;
  int32_t z = 0;
  int32_t size = 0;
  terrain_c* children[4] = {nullptr, nullptr, nullptr, nullptr};
  float accuracy = 1.0f;
  vector3_c detail_strength = vector3_c(1.0f, 1.0f, 1.0f);
  map_c* maps[k_map_count] = {nullptr, nullptr, nullptr, nullptr};
  mesh_data_c* tile = nullptr;
  uint32_t tile_index = 0;
  mesh_c* mesh = nullptr;
  image_c level_map;
  matrix4x3_c camera_matrix;
  renderer_c* renderer = nullptr;
};

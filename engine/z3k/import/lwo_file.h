// LightWave objects (IFF "FORM" of type "LWO2") held wholly in memory: the layers they list and the records one
// layer's chunks fill. Problems are logged, one line per chunk, never thrown; whatever could be read is kept.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/directory_cache.h"
#include "core/string.h"
#include "core/vector.h"
#include "image/image.h"
#include "z3k/import/iff_reader.h"
#include "z3k/import/lwo_surface.h"
#include "z3k/mesh_data.h"

class aggregate_c;
class geom_object_c;
class ifs_file_c;
class renderer_c;

struct lwo_tag_t {
  string_c name;
  lwo_surface_t* surface = nullptr;  // set when a polygon first uses the tag as its surface
};

struct lwo_point_list_t {
  string_c name;
  std::vector<vector3_c> points;
};

// What the file gives of a triangle (or line or point); what the build derives lies in the tables beside them.
struct lwo_polygon_t {
  uint32_t vertex[3] = {};
  uint32_t count = 0;
  lwo_surface_t* surface = nullptr;
  uint32_t smoothing_group = 0xFFFFFFFF;
};

// Corner tables hold three entries per polygon, corner k of polygon p at 3 p + k.
struct lwo_polygon_list_t {
  string_c name;
  std::vector<lwo_polygon_t> polygons;
  std::vector<vector3_c> face_normals;    // per polygon, made by ComputePolygonNormals
  std::vector<vector3_c> corner_normals;  // per corner, made by ComputePolygonNormals
};

// The vertex data the build spreads over the corners of the base polygons from the maps; a table stays empty
// until the layer's surfaces ask for it.
struct lwo_corner_data_t {
  std::vector<bgra_c> colors;
  std::vector<vector2_c> uvs[k_lwo_texture_layers];
  std::vector<blend_weight_t> blends;
};

// Vertex map entries. Continuous ones (VMAP) have polygon 0; discontinuous ones (VMAD) name a polygon of the file,
// whose every triangle they apply to.
struct lwo_uv_entry_t {
  uint32_t point;
  uint32_t polygon;
  float u;
  float v;  // 1 - the value read
};
struct lwo_weight_entry_t {
  uint32_t point;
  uint32_t polygon;
  float weight;
};
struct lwo_color_entry_t {
  uint32_t point;
  uint32_t polygon;
  float r, g, b, a;  // a = 0 for RGB maps
};
struct lwo_displacement_entry_t {
  uint32_t point;
  float x, y, z;
};

template <class E>
struct lwo_vertex_map_t {
  string_c name;
  std::vector<E> continuous;
  std::vector<E> discontinuous;
};
using lwo_uv_map_t = lwo_vertex_map_t<lwo_uv_entry_t>;
using lwo_weight_map_t = lwo_vertex_map_t<lwo_weight_entry_t>;
using lwo_color_map_t = lwo_vertex_map_t<lwo_color_entry_t>;
struct lwo_displacement_map_t {
  string_c name;
  std::vector<lwo_displacement_entry_t> continuous;
  bool relative = false;  // MORF; SPOT maps are absolute
};

// Everything one layer load reads. Polygons of four or more corners are kept as fans of triangles; the polygons of
// the file map onto them through first_triangle.
struct lwo_layer_t {
  lwo_layer_t();

  // The triangles [first, end) of the file's polygon _polygon, which must be below GetFilePolygonCount().
  uint32_t GetFilePolygonCount() const { return static_cast<uint32_t>(first_triangle.size()); }
  void GetTriangles(uint32_t _polygon, uint32_t& _first, uint32_t& _end) const;

  bool found = false;  // a LAYR chunk of the number asked for was met
  string_c name;
  vector3_c pivot{0.0f, 0.0f, 0.0f};
  uint32_t last_polygon_type = 0;
  std::vector<lwo_tag_t> tags;
  lwo_surface_list_t surfaces;
  std::vector<lwo_point_list_t> point_lists;      // [0] is "(base)"
  std::vector<lwo_polygon_list_t> polygon_lists;  // [0] is "(base)"
  std::vector<uint32_t> first_triangle;           // per polygon of the file, into the "(base)" polygons
  lwo_corner_data_t corners;                      // of the "(base)" polygons
  std::vector<lwo_uv_map_t> uv_maps;
  std::vector<lwo_weight_map_t> weight_maps;
  std::vector<lwo_color_map_t> color_maps;
  std::vector<lwo_displacement_map_t> displacement_maps;
  std::vector<lwo_envelope_t> envelopes;
  std::vector<lwo_clip_t> clips;
};

class lwo_file_c {
 public:
  // Over the file's bytes from its read position on; the file's folder is the current directory while this
  // lives. The file's buffer must outlive it.
  explicit lwo_file_c(const ifs_file_c& _file);
  lwo_file_c(const lwo_file_c&) = delete;
  lwo_file_c& operator=(const lwo_file_c&) = delete;

  // A "FORM" that fits in the file, of type "LWO2".
  bool IsLwo2();
  // The name of each layer at its number (empty for numbers without a LAYR chunk); returns the number of LAYR
  // chunks.
  uint32_t GetLayers(std::vector<string_c>& _names);
  // Fills _object from layer _layer: named after the file (and the layer when it is found), its meshes, surfaces
  // and bones replaced.
  void LoadLayer(geom_object_c* _object, uint32_t _layer, renderer_c* _renderer);
  // Empties _aggregate and adds one object per named layer, in number order.
  void Import(aggregate_c* _aggregate, renderer_c* _renderer);

  // The chunk walk of LoadLayer: the records of layer _layer, logging one line per chunk with a problem.
  void ReadLayerRecords(lwo_layer_t& _records, uint32_t _layer, renderer_c* _renderer);

  const string_c& GetFileName() const { return file_name_; }

 private:
  // Rewinds and passes over the form type.
  void Start();
  void Log(const char* _message) const;

  string_c file_name_;
  iff_reader_c form_;
  directory_cache_c directory_;
};

// Turns one layer's records into the object's surfaces and meshes: the base mesh "(Base)", then one mesh per
// morph map. The records are used up: normals and vertex data are written into the tables beside the polygons.
void BuildLayer(const char* _file_name, geom_object_c& _object, lwo_layer_t& _layer, renderer_c* _renderer);
// Face normals of the triangles, then their corner normals: smoothed over the triangles of the same group that
// share the corner's point, within the surface's angle, else the face normal. The last problem as a message.
const char* ComputePolygonNormals(const lwo_point_list_t& _points, lwo_polygon_list_t& _polygons);

// The chunk readers of the layer walk; each returns its last problem as a message, or null. LAYR: the number,
// with the pivot and the name ("Layer<number + 1>" when empty) through the arguments.
uint32_t ReadLayer(iff_reader_c& _chunk, vector3_c& _pivot, string_c& _name);
const char* ReadTags(std::vector<lwo_tag_t>& _tags, iff_reader_c& _chunk);
const char* ReadPoints(lwo_point_list_t& _points, iff_reader_c& _chunk);
const char* ReadPolygons(lwo_layer_t& _layer, iff_reader_c& _chunk);
const char* ReadPolygonTags(lwo_layer_t& _layer, iff_reader_c& _chunk, renderer_c* _renderer);
const char* ReadVertexMap(lwo_layer_t& _layer, iff_reader_c& _chunk, bool _discontinuous);

/*
 * Turns the records of one layer into the meshes of a geometry object: a base mesh, then a morph
 * mesh for each displacement map with continuous entries. BuildLayer computes the base normals
 * first, because the mesh steps copy them. Weights, UVs and colours are spread over tables with
 * three slots per polygon, corner k of polygon p at p * 3 + k, and then copied into one part per
 * used surface. Morph meshes take the same path with moved points but without those tables. A
 * broken reference is skipped and leaves a message, while the build goes on.
 */
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/file_path.h"
#include "image/color.h"
#include "z3k/crc32.h"
#include "z3k/effect_ref.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/import/import_path.h"
#include "z3k/import/lwo_file.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/shader.h"

namespace {

constexpr uint32_t k_max_influences = 4;

void Log(const char* _file_name, const char* _message) {
  if (_message) std::printf("[%s] %s\n", _file_name, _message);
}

bool CornersInRange(const lwo_polygon_t& _polygon, size_t _points) {
  for (uint32_t k = 0; k < _polygon.count; ++k) {
    if (_polygon.vertex[k] >= _points) return false;
  }
  return true;
}

// The triangles that share each point, once per corner on it, in polygon order: the sums of a corner's normal
// then come in the order of a scan over all polygons.
class point_triangles_c {
 public:
  point_triangles_c(const std::vector<lwo_polygon_t>& _polygons, size_t _points) : first_(_points + 1, 0) {
    for (const lwo_polygon_t& polygon : _polygons) {
      if (polygon.count != 3) continue;
      for (uint32_t k = 0; k < 3; ++k) {
        // Counting one place ahead lets the running sum below turn counts into start positions.
        // Triangles (0,1,2) and (0,2,3) over four points give 0,2,1,2,1 here and 0,2,3,5,6 after
        // the sum, so point 2 owns entries 3 and 4.
        if (polygon.vertex[k] < _points) ++first_[polygon.vertex[k] + 1];
      }
    }
    for (size_t i = 1; i < first_.size(); ++i) first_[i] += first_[i - 1];
    triangles_.resize(first_.back());
    // A moving copy of the starts: first_ itself must stay intact, because ForEach reads its
    // ranges from it. The last element is only the total and is left out.
    std::vector<uint32_t> fill(first_.begin(), first_.end() - 1);
    for (uint32_t q = 0; q < _polygons.size(); ++q) {
      const lwo_polygon_t& polygon = _polygons[q];
      if (polygon.count != 3) continue;
      for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t point = polygon.vertex[k];
        if (point < _points) {
          triangles_[fill[point]++] = q;
        } else {
          outside_[point].push_back(q);
        }
      }
    }
  }

  template <class F>
  void ForEach(uint32_t _point, F&& _visit) const {
    if (_point + 1 < first_.size()) {
      for (uint32_t i = first_[_point]; i < first_[_point + 1]; ++i) _visit(triangles_[i]);
      return;
    }
    const auto it = outside_.find(_point);
    if (it == outside_.end()) return;
    for (uint32_t q : it->second) _visit(q);
  }

 private:
  std::vector<uint32_t> first_;
  std::vector<uint32_t> triangles_;
  std::unordered_map<uint32_t, std::vector<uint32_t>> outside_;  // points past the list, named by broken polygons
};

}  // namespace

const char* ComputePolygonNormals(const lwo_point_list_t& _points, lwo_polygon_list_t& _polygons) {
  const char* message = nullptr;
  const std::vector<vector3_c>& points = _points.points;
  const std::vector<lwo_polygon_t>& polygons = _polygons.polygons;
  std::vector<vector3_c>& faces = _polygons.face_normals;
  std::vector<vector3_c>& corners = _polygons.corner_normals;
  // Both tables start at zero, so polygons of one or two corners and broken triangles keep zero
  // face normals, and a polygon's index in the list holds for the tables too.
  faces.assign(polygons.size(), vector3_c(0.0f, 0.0f, 0.0f));
  corners.assign(polygons.size() * 3, vector3_c(0.0f, 0.0f, 0.0f));
  for (size_t p = 0; p < polygons.size(); ++p) {
    const lwo_polygon_t& polygon = polygons[p];
    if (polygon.count != 3) continue;
    if (!CornersInRange(polygon, points.size())) {
      message = "Point not found";
      continue;
    }
    const vector3_c& p0 = points[polygon.vertex[0]];
    faces[p].Cross(points[polygon.vertex[1]] - p0, points[polygon.vertex[2]] - p0);
    // Unit length makes the dot product below the cosine of the angle between two faces and gives
    // large and small triangles the same weight in a corner's sum.
    faces[p].Normalize();
  }
  const point_triangles_c sharing(polygons, points.size());
  for (size_t p = 0; p < polygons.size(); ++p) {
    const lwo_polygon_t& polygon = polygons[p];
    if (polygon.count != 3) continue;
    const bool smooth = polygon.surface && (polygon.surface->material.GetFlags() & k_material_smoothing);
    const vector3_c& face = faces[p];
    for (uint32_t k = 0; k < 3; ++k) {
      if (!smooth) {
        corners[p * 3 + k] = face;
        continue;
      }
      const float limit = polygon.surface->smoothing_cosine;
      vector3_c sum(0.0f, 0.0f, 0.0f);
      sharing.ForEach(polygon.vertex[k], [&](uint32_t _q) {
        // Compared with this triangle's own face, not with the growing sum. With a limit of 0.5
        // (60 degrees), a neighbour tilted by 45 degrees (0.71) joins in and one at 90 degrees (0)
        // stays out. Surfaces are not compared, so a neighbour of another surface counts if its
        // smoothing group is the same.
        if (polygons[_q].smoothing_group == polygon.smoothing_group && face.Dot(faces[_q]) >= limit) sum += faces[_q];
      });
      sum.Normalize();
      corners[p * 3 + k] = sum;
    }
  }
  return message;
}

namespace {

// The corners (polygon, corner number) of every triangle of the file's polygon _polygon that lie on _point.
template <class F>
void ForCornersOn(const lwo_layer_t& _layer, uint32_t _polygon, uint32_t _point, F&& _visit) {
  // A file polygon may be a fan of triangles, so one point can have several corners. For corners
  // a, b, c, d the triangles are (a,b,c) and (a,c,d), and point c is visited as corner 2 of the
  // first and corner 1 of the second. _polygon must have passed InRange, because GetTriangles
  // indexes its table unchecked.
  uint32_t first = 0, end = 0;
  _layer.GetTriangles(_polygon, first, end);
  for (uint32_t i = first; i < end; ++i) {
    const lwo_polygon_t& polygon = _layer.polygon_lists[0].polygons[i];
    for (uint32_t k = 0; k < polygon.count; ++k) {
      if (polygon.vertex[k] == _point) _visit(i, k);
    }
  }
}

bool InRange(const lwo_layer_t& _layer, uint32_t _point, uint32_t _polygon) {
  return _point < _layer.point_lists[0].points.size() && _polygon < _layer.GetFilePolygonCount();
}

// Up to four maps per corner, the heaviest first, an earlier map first among equal weights.
struct influences_t {
  float weight[k_max_influences];
  uint32_t map[k_max_influences];
  uint32_t count = 0;

  // Inserts into a list that falls from slot to slot, pushing lighter entries back and the
  // lightest out when it is full. Into 0.5, 0.3, 0.2, 0.1 an offer of 0.3 goes to slot 2, after
  // its equal; 0.2 moves to slot 3 and 0.1 is lost.
  void Offer(float _weight, uint32_t _map) {
    // Zero means the map does not reach the corner; the negated test also turns away negative
    // weights and values that are not numbers.
    if (!(_weight > 0.0f)) return;
    uint32_t at = 0;
    while (at < count && weight[at] >= _weight) ++at;
    if (at == k_max_influences) return;
    for (uint32_t i = count < k_max_influences ? count : k_max_influences - 1; i > at; --i) {
      weight[i] = weight[i - 1];
      map[i] = map[i - 1];
    }
    weight[at] = _weight;
    map[at] = _map;
    if (count < k_max_influences) ++count;
  }
};

// The weight slots of every corner; the largest number of influences kept at one corner.
uint32_t AssignWeightMaps(lwo_layer_t& _layer, const char*& _message) {
  // Without maps the blend table stays unfilled; the result 0 gives a vertex format without
  // weights, so AddParts does not read it.
  if (_layer.weight_maps.empty()) return 0;
  const std::vector<lwo_polygon_t>& polygons = _layer.polygon_lists[0].polygons;
  const size_t point_count = _layer.point_lists[0].points.size();
  std::vector<influences_t> corners(polygons.size() * 3);
  std::vector<blend_weight_t>& blends = _layer.corners.blends;
  blends.assign(polygons.size() * 3, blend_weight_t());
  std::vector<float> point_weight(point_count);
  std::vector<float> corner_weight(corners.size());
  for (uint32_t m = 0; m < _layer.weight_maps.size(); ++m) {
    const lwo_weight_map_t& map = _layer.weight_maps[m];
    // A map need not name every point, so weights of the previous map would otherwise show
    // through.
    std::fill(point_weight.begin(), point_weight.end(), 0.0f);
    for (const lwo_weight_entry_t& entry : map.continuous) {
      if (entry.point < point_count) {
        point_weight[entry.point] = entry.weight;
      } else {
        _message = "Point not found";
      }
    }
    for (size_t p = 0; p < polygons.size(); ++p) {
      for (uint32_t k = 0; k < polygons[p].count; ++k) {
        const uint32_t point = polygons[p].vertex[k];
        corner_weight[p * 3 + k] = point < point_count ? point_weight[point] : 0.0f;
      }
    }
    // Runs after the weights per point, so that these entries override them at the corners of a
    // single file polygon.
    for (const lwo_weight_entry_t& entry : map.discontinuous) {
      if (!InRange(_layer, entry.point, entry.polygon)) {
        _message = "Polygon not found";
        continue;
      }
      ForCornersOn(_layer, entry.polygon, entry.point,
                   [&](uint32_t _p, uint32_t _k) { corner_weight[size_t(_p) * 3 + _k] = entry.weight; });
    }
    // Offered only now, when the map's final weight at a corner is known, and in map order, on
    // which the rule for equal weights rests.
    for (size_t p = 0; p < polygons.size(); ++p) {
      for (uint32_t k = 0; k < polygons[p].count; ++k) corners[p * 3 + k].Offer(corner_weight[p * 3 + k], m);
    }
  }
  uint32_t most = 0;
  for (size_t p = 0; p < polygons.size(); ++p) {
    for (uint32_t k = 0; k < polygons[p].count; ++k) {
      const influences_t& corner = corners[p * 3 + k];
      float sum = 0.0f;
      for (uint32_t s = 0; s < corner.count; ++s) sum += corner.weight[s];
      uint32_t kept = 0;
      for (uint32_t s = 0; s < corner.count; ++s) {
        // Scales the kept weights to a sum of 1: 0.5, 0.3, 0.25, 0.2 add up to 1.25 and become
        // 0.4, 0.24, 0.2, 0.16. A corner without influences does not get here, so its sum of 0 is
        // no divisor.
        const float weight = corner.weight[s] / sum;
        // The weights fall from slot to slot, so those too small to keep come last and leave no
        // gap before a kept one.
        if (!(weight > FLT_EPSILON)) continue;
        blend_weight_t& blend = blends[p * 3 + k];
        // A vertex carries three weights; the fourth is one less the others.
        if (s < 3) blend.weights[s] = weight;
        // Map numbers are stored plus 1, the same numbers BuildBaseMesh passes to SetBlendId.
        blend.bones[s] = uint8_t(corner.map[s] + 1);
        kept = s + 1;
      }
      most = std::max(most, kept);
    }
  }
  return most;
}

template <class M>
const M* MapNamed(const std::vector<M>& _maps, const string_c& _name) {
  for (const M& map : _maps) {
    if (map.name == _name) return &map;
  }
  return nullptr;
}

// Spreads a vertex map's values over the corners of the surface's polygons: per point from the continuous entries,
// then per corner from the discontinuous ones.
template <class M, class V, class S>
void SpreadMap(lwo_layer_t& _layer, const lwo_surface_t& _surface, const M& _map, const V& _none,
               const char* _point_message, const char*& _message, S&& _set) {
  using entry_t = typename decltype(_map.continuous)::value_type;
  const auto value_of = [](const entry_t& _entry) { return V(_entry); };
  const std::vector<lwo_polygon_t>& polygons = _layer.polygon_lists[0].polygons;
  const size_t point_count = _layer.point_lists[0].points.size();
  // Points that no entry names keep _none; if several entries name a point, the last one counts.
  std::vector<V> values(point_count, _none);
  for (const entry_t& entry : _map.continuous) {
    if (entry.point < point_count) {
      values[entry.point] = value_of(entry);
    } else {
      _message = _point_message;
    }
  }
  for (size_t p = 0; p < polygons.size(); ++p) {
    const lwo_polygon_t& polygon = polygons[p];
    // The corner tables are shared by the surfaces of the layer, and another surface may name
    // another map for the same table. Writing only to this surface's corners keeps their values
    // apart.
    if (polygon.surface != &_surface) continue;
    for (uint32_t k = 0; k < polygon.count; ++k)
      _set(p * 3 + k, polygon.vertex[k] < point_count ? values[polygon.vertex[k]] : _none);
  }
  for (const entry_t& entry : _map.discontinuous) {
    if (!InRange(_layer, entry.point, entry.polygon)) {
      _message = "Polygon not found";
      continue;
    }
    const V value = value_of(entry);
    ForCornersOn(_layer, entry.polygon, entry.point, [&](uint32_t _p, uint32_t _k) {
      if (polygons[_p].surface == &_surface) _set(size_t(_p) * 3 + _k, value);
    });
  }
}

struct uv_value_t {
  uv_value_t(float _u = 0.0f, float _v = 0.0f) : u(_u), v(_v) {}
  explicit uv_value_t(const lwo_uv_entry_t& _entry) : u(_entry.u), v(_entry.v) {}
  float u, v;
};

struct color_value_t {
  color_value_t() = default;
  // Each channel times 255, cut toward zero and clamped, as for every float colour.
  explicit color_value_t(const lwo_color_entry_t& _entry) : bgra(ColorToBgra(vector3_c(_entry.r, _entry.g, _entry.b))) {
    // The alpha goes through the red channel of a second conversion to be scaled and clamped just
    // as the colours are.
    bgra.alpha = ColorToBgra(vector3_c(_entry.a, 0.0f, 0.0f)).red;
  }
  bgra_c bgra;
};

void AssignUvMaps(lwo_layer_t& _layer, const lwo_surface_t& _surface, const char*& _message) {
  for (uint32_t t = 0; t < _surface.texture_layers && t < k_lwo_texture_layers; ++t) {
    // A texture layer without a map name gets its coordinates in AddParts, by projection.
    if (_surface.uv_map[t].IsEmpty()) continue;
    const lwo_uv_map_t* map = MapNamed(_layer.uv_maps, _surface.uv_map[t]);
    if (!map) {
      _message = "UV mapping coordinates not found";
      continue;
    }
    std::vector<vector2_c>& uvs = _layer.corners.uvs[t];
    SpreadMap(_layer, _surface, *map, uv_value_t(), "Point not found!", _message,
              [&uvs](size_t _corner, const uv_value_t& _uv) { uvs[_corner] = vector2_c(_uv.u, _uv.v); });
  }
}

void AssignColorMap(lwo_layer_t& _layer, const lwo_surface_t& _surface, const char*& _message) {
  if (_surface.vertex_color_map.IsEmpty()) return;
  const lwo_color_map_t* map = MapNamed(_layer.color_maps, _surface.vertex_color_map);
  if (!map) {
    _message = "Color mapping coordinates not found";
    return;
  }
  std::vector<bgra_c>& colors = _layer.corners.colors;
  SpreadMap(_layer, _surface, *map, color_value_t(), "Point not found", _message,
            [&colors](size_t _corner, const color_value_t& _color) { colors[_corner] = _color.bgra; });
}

bool IsShaderName(const string_c& _name) {
  const uint32_t n = _name.GetLength();
  // Three characters at least, so that something is left between the brackets when BuildBaseMesh
  // cuts them off to get the path.
  return n >= 3 && *_name[0] == '<' && *_name[int(n) - 1] == '>';
}

// The surfaces that polygons use, in the order they were first tagged.
std::vector<lwo_surface_t*> UsedSurfaces(const lwo_layer_t& _layer) {
  std::vector<lwo_surface_t*> used;
  for (const auto& surface : _layer.surfaces) {
    // A surface that no polygon was tagged with has three zero counts and is left out. The order
    // of this list becomes the order of the parts and of the mesh's surface numbers.
    if (surface->point_count + surface->line_count + surface->triangle_count) used.push_back(surface.get());
  }
  return used;
}

// One part per used surface: its triangles, else its lines, else its points; what a surface with triangles or
// lines also holds of fewer corners is passed over with a line.
// The vertex data comes from _corners, which holds the tables the format asks for (none for a morph target).
void AddParts(const char* _file_name, geometry_def_c& _geometry, const std::vector<lwo_surface_t*>& _surfaces,
              const lwo_point_list_t& _points, const lwo_polygon_list_t& _polygons, const lwo_corner_data_t* _corners) {
  // If _corners is null, the format must ask for no colours, UV sets or weights, since the copying
  // below reads their tables without a test. BuildMorphMesh passes such a format.
  const vertex_format_t& format = _geometry.vertex_format;
  const bool project = _corners != nullptr;
  const bool weights = format.blend_weights != 0 || format.blend_indices != 0;
  for (const lwo_surface_t* surface : _surfaces) {
    uint32_t corners = 1;
    if (surface->triangle_count) {
      corners = 3;
      if (surface->point_count)
        Log(_file_name, "1 and 3 vertex polygons share the same surface - 1 vertex polygons passed over");
      if (surface->line_count)
        Log(_file_name, "2 and 3 vertex polygons share the same surface - 2 vertex polygons passed over");
    } else if (surface->line_count) {
      corners = 2;
      if (surface->point_count)
        Log(_file_name, "1 and 2 vertex polygons share the same surface - 1 vertex polygons passed over");
    }
    auto* part = new mesh_data_c(corners == 3 ? k_triangle_list : corners == 2 ? k_line_list : k_point_list);
    const size_t reserve = size_t(corners) * (corners == 3   ? surface->triangle_count
                                              : corners == 2 ? surface->line_count
                                                             : surface->point_count);
    part->points.reserve(reserve);
    if (format.normals) part->normals.reserve(reserve);
    if (format.colors) part->colors[0].reserve(reserve);
    for (uint32_t t = 0; t < format.uv_sets; ++t) part->uv_sets[t].reserve(reserve);
    if (weights) part->weights.reserve(reserve);
    const std::vector<lwo_polygon_t>& polygons = _polygons.polygons;
    for (size_t p = 0; p < polygons.size(); ++p) {
      const lwo_polygon_t& polygon = polygons[p];
      if (polygon.surface != surface || polygon.count != corners || !CornersInRange(polygon, _points.points.size()))
        continue;
      for (uint32_t k = 0; k < corners; ++k) {
        const size_t corner = p * 3 + k;
        part->points.push_back(_points.points[polygon.vertex[k]]);
        if (format.normals) part->normals.push_back(_polygons.corner_normals[corner]);
        if (format.colors) part->colors[0].push_back(_corners->colors[corner].Value());
        // Only triangles take mapped coordinates; lines and points still need an entry, because
        // the format is common to the parts.
        for (uint32_t t = 0; t < format.uv_sets; ++t)
          part->uv_sets[t].push_back(corners == 3 ? _corners->uvs[t][corner] : vector2_c(0.0f, 0.0f));
        if (weights) part->weights.push_back(_corners->blends[corner]);
      }
    }
    if (corners == 3 && project) {
      for (uint32_t t = 0; t < surface->texture_layers && t < format.uv_sets; ++t) {
        if (!surface->uv_map[t].IsEmpty()) continue;
        // Walks the points while three in a row still make one triangle, as they were pushed, so
        // it has to run before BuildIndices and Stripify.
        for (size_t i = 0; i + 2 < part->points.size(); i += 3) {
          float* uvs[3] = {&part->uv_sets[t][i].x, &part->uv_sets[t][i + 1].x, &part->uv_sets[t][i + 2].x};
          const vector3_c* corners_at[3] = {&part->points[i], &part->points[i + 1], &part->points[i + 2]};
          surface->mapping[t].ProjectUv(uvs, corners_at, 3);
        }
      }
    }
    part->BuildIndices();
    if (corners != 1) part->Stripify();
    _geometry.parts.emplace_back(part);
  }
}

string_c GeometryName(const char* _file_name, const string_c& _layer_name, const char* _mesh_name) {
  string_c name(_file_name);
  name += ":";
  name += _layer_name;
  name += ":";
  name += _mesh_name;
  return name;
}

void BuildBaseMesh(const char* _file_name, geom_object_c& _object, lwo_layer_t& _layer, renderer_c* _renderer) {
  const char* message = nullptr;
  const uint32_t influences = AssignWeightMaps(_layer, message);
  Log(_file_name, message);
  // With two or more influences the last weight follows from the others and is not stored: four
  // influences give 3 weights and 4 indices, two give 1 and 2. A single influence still stores its
  // weight, which gives 1 weight and 2 indices.
  const uint32_t blend_weights = influences >= 2 ? influences - 1 : influences;
  const std::vector<lwo_surface_t*> used = UsedSurfaces(_layer);
  bool normals = false, colors = false;
  uint32_t uv_sets = 0;
  for (const lwo_surface_t* surface : used) {
    normals = normals || surface->triangle_count;
    colors = colors || !surface->vertex_color_map.IsEmpty();
    // The format is one for the whole mesh, so it takes the largest number of layers among the
    // used surfaces, with the same cap as in AssignUvMaps.
    uv_sets = std::max(uv_sets, std::min(surface->texture_layers, k_lwo_texture_layers));
  }
  geometry_def_c geometry(GeometryName(_file_name, _layer.name, "(Base)").GetData());
  geometry.vertex_format = vertex_format_t(1, blend_weights, blend_weights ? blend_weights + 1 : 0, normals ? 1 : 0,
                                           colors ? 1 : 0, uv_sets);

  bool shaded = false;
  std::vector<surface_c*> surfaces;
  for (const lwo_surface_t* surface : used) {
    const string_c& name = surface->material.GetName();
    surface_c* engine_surface = nullptr;
    if (IsShaderName(name)) {
      const file_path_c path = GetFullPath(name.Mid(1, name.GetLength() - 2).GetData());
      engine_surface = new shader_c(GetBaseName(path.GetData()).GetData(), effect_ref_c(path.GetData()), _renderer);
      // One shader surface is enough to mark the whole mesh.
      shaded = true;
    } else {
      engine_surface = new material_c(surface->material);
    }
    _object.AddSurface(engine_surface);
    surfaces.push_back(engine_surface);
  }
  // Corners that no map reaches keep zeros.
  const size_t corner_count = _layer.polygon_lists[0].polygons.size() * 3;
  if (colors) _layer.corners.colors.assign(corner_count, bgra_c());
  for (uint32_t t = 0; t < uv_sets; ++t) _layer.corners.uvs[t].assign(corner_count, vector2_c(0.0f, 0.0f));
  for (const lwo_surface_t* surface : used) {
    message = nullptr;
    AssignUvMaps(_layer, *surface, message);
    Log(_file_name, message);
    message = nullptr;
    AssignColorMap(_layer, *surface, message);
    Log(_file_name, message);
  }
  AddParts(_file_name, geometry, used, _layer.point_lists[0], _layer.polygon_lists[0], &_layer.corners);

  mesh_c* mesh = _object.AddMesh(new mesh_c("(Base)", geometry, _renderer, false, shaded));
  // Part i belongs to surface i: AddParts walks the same list and adds a part for each entry, even
  // if no polygon of it could be copied.
  for (uint32_t i = 0; i < surfaces.size(); ++i) mesh->SetSurface(static_cast<int>(i), surfaces[i]);
  for (uint32_t i = 0; i < _layer.weight_maps.size(); ++i) {
    const string_c& name = _layer.weight_maps[i].name;
    mesh->SetBlendId(static_cast<int>(i + 1), Crc32(name.GetLength(), name.GetData()));
  }
}

void BuildMorphMesh(const char* _file_name, geom_object_c& _object, const lwo_layer_t& _layer,
                    const lwo_point_list_t& _points, const lwo_polygon_list_t& _polygons, renderer_c* _renderer) {
  // The polygons and surfaces are those of the base, so the parts come in the same order and are
  // filled corner by corner alike; only points and normals differ. Weights, colours and UVs are
  // left out of the format.
  const std::vector<lwo_surface_t*> used = UsedSurfaces(_layer);
  bool normals = false;
  for (const lwo_surface_t* surface : used) normals = normals || surface->triangle_count;
  geometry_def_c geometry(GeometryName(_file_name, _layer.name, _points.name.GetData()).GetData());
  geometry.vertex_format = vertex_format_t(1, 0, 0, normals ? 1 : 0, 0, 0);
  AddParts(_file_name, geometry, used, _points, _polygons, nullptr);
  _object.AddMesh(new mesh_c(_points.name.GetData(), geometry, _renderer, false, false));
}

}  // namespace

void BuildLayer(const char* _file_name, geom_object_c& _object, lwo_layer_t& _layer, renderer_c* _renderer) {
  lwo_point_list_t& base_points = _layer.point_lists[0];
  lwo_polygon_list_t& base_polygons = _layer.polygon_lists[0];
  // Morph targets are made one at a time below; their problems are known from the entries alone.
  const char* message = nullptr;
  for (const lwo_displacement_map_t& map : _layer.displacement_maps) {
    for (const lwo_displacement_entry_t& entry : map.continuous) {
      if (entry.point >= base_points.points.size()) message = "Point not found";
    }
  }
  Log(_file_name, message);
  // A target has the base's polygons and point count, so its normals meet the same problems.
  Log(_file_name, ComputePolygonNormals(base_points, base_polygons));
  BuildBaseMesh(_file_name, _object, _layer, _renderer);
  for (const lwo_displacement_map_t& map : _layer.displacement_maps) {
    if (map.continuous.empty()) continue;
    // A fresh copy for each map, so points without an entry stay where the base has them and one
    // target does not build on another.
    lwo_point_list_t points = base_points;
    lwo_polygon_list_t polygons;
    // The normals are not copied, because ComputePolygonNormals makes them anew from the moved
    // points.
    polygons.polygons = base_polygons.polygons;
    points.name = polygons.name = map.name;
    for (const lwo_displacement_entry_t& entry : map.continuous) {
      if (entry.point >= points.points.size()) continue;
      vector3_c& point = points.points[entry.point];
      const vector3_c offset(entry.x, entry.y, entry.z);
      // For a base point (1,0,0) and an entry (0,2,0) a relative map gives (1,2,0), any other
      // (0,2,0). Repeated entries for one point add up in a relative map; otherwise the last one
      // counts.
      point = map.relative ? point + offset : offset;
    }
    ComputePolygonNormals(points, polygons);
    BuildMorphMesh(_file_name, _object, _layer, points, polygons, _renderer);
  }
}

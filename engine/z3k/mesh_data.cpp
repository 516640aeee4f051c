#include "z3k/mesh_data.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "tristrip/tristrip.h"
#include "z3k/vertex_format.h"

namespace {

bool Near(float _a, float _b) { return std::fabs(static_cast<double>(_a) - static_cast<double>(_b)) < FLT_EPSILON; }

// Bytes one stored entry of each list takes.
constexpr uint64_t k_point_bytes = 12;
constexpr uint64_t k_weight_bytes = 16;
constexpr uint64_t k_color_bytes = 4;
constexpr uint64_t k_uv_bytes = 8;
constexpr uint64_t k_index_bytes = 4;

// Entries of the lists, in the order the record stores their components.
void ReadEntry(ifs_file_c& _file, vector3_c& _v) { _file >> _v.x >> _v.y >> _v.z; }
void ReadEntry(ifs_file_c& _file, vector2_c& _v) { _file >> _v.x >> _v.y; }
void ReadEntry(ifs_file_c& _file, uint32_t& _v) { _file >> _v; }
void ReadEntry(ifs_file_c& _file, blend_weight_t& _v) { _file >> _v; }
void WriteEntry(ofs_file_c& _file, const vector3_c& _v) { _file << _v.x << _v.y << _v.z; }
void WriteEntry(ofs_file_c& _file, const vector2_c& _v) { _file << _v.x << _v.y; }
void WriteEntry(ofs_file_c& _file, uint32_t _v) { _file << _v; }
void WriteEntry(ofs_file_c& _file, const blend_weight_t& _v) { _file << _v; }

// Reads a list's count and checks that its entries fit in what remains; false leaves the count unusable.
bool ReadCount(ifs_file_c& _file, uint64_t _entry_bytes, uint32_t* _count) {
  if (!_file.Peek(4)) return false;
  uint32_t count = 0;
  _file >> count;
  const uint64_t remaining = static_cast<uint64_t>(_file.GetSize()) - _file.GetPosition();
  *_count = count;
  return static_cast<uint64_t>(count) * _entry_bytes <= remaining;
}

template <class T>
bool ReadList(ifs_file_c& _file, uint64_t _entry_bytes, std::vector<T>& _list) {
  uint32_t count = 0;
  if (!ReadCount(_file, _entry_bytes, &count)) return false;
  _list.resize(count);
  for (T& entry : _list) ReadEntry(_file, entry);
  return true;
}

template <class T>
void WriteList(ofs_file_c& _file, const std::vector<T>& _list) {
  _file << static_cast<uint32_t>(_list.size());
  for (const T& entry : _list) WriteEntry(_file, entry);
}

// The number of entries a per-vertex list must have: every vertex's, or none.
size_t Wanted(bool _present, size_t _vertices) { return _present ? _vertices : 0; }

template <class T>
void EraseVertex(std::vector<T>& _list, size_t _vertex) {
  if (_vertex < _list.size()) _list.erase(_list.begin() + static_cast<std::ptrdiff_t>(_vertex));
}

}  // namespace

bool blend_weight_t::operator==(const blend_weight_t& _other) const {
  return Near(weights[0], _other.weights[0]) && Near(weights[1], _other.weights[1]) &&
         Near(weights[2], _other.weights[2]) && GetBoneWord() == _other.GetBoneWord();
}

uint32_t blend_weight_t::GetBoneWord() const {
  return static_cast<uint32_t>(bones[0]) | static_cast<uint32_t>(bones[1]) << 8 |
         static_cast<uint32_t>(bones[2]) << 16 | static_cast<uint32_t>(bones[3]) << 24;
}

void blend_weight_t::SetBoneWord(uint32_t _word) {
  for (int i = 0; i < 4; ++i) bones[i] = static_cast<uint8_t>(_word >> (8 * i));
}

ifs_file_c& operator>>(ifs_file_c& _file, blend_weight_t& _weight) {
  uint32_t word = _weight.GetBoneWord();
  _file >> _weight.weights[0] >> _weight.weights[1] >> _weight.weights[2] >> word;
  _weight.SetBoneWord(word);
  return _file;
}

ofs_file_c& operator<<(ofs_file_c& _file, const blend_weight_t& _weight) {
  return _file << _weight.weights[0] << _weight.weights[1] << _weight.weights[2] << _weight.GetBoneWord();
}

void mesh_data_c::Clear() {
  std::vector<uint32_t>().swap(indices);
  for (std::vector<vector2_c>& set : uv_sets) std::vector<vector2_c>().swap(set);
  for (std::vector<uint32_t>& set : colors) std::vector<uint32_t>().swap(set);
  std::vector<vector3_c>().swap(normals);
  std::vector<blend_weight_t>().swap(weights);
  std::vector<vector3_c>().swap(points);
}

uint32_t mesh_data_c::GetVerticesPerPrimitive() const {
  switch (primitive_type) {
    case k_point_list:
      return 1;
    case k_line_list:
    case k_line_strip:
      return 2;
    case k_triangle_list:
    case k_triangle_strip:
      return 3;
    default:
      return 0;
  }
}

uint32_t mesh_data_c::GetPrimitiveCount(uint32_t _kind) const {
  const uint32_t per_primitive = GetVerticesPerPrimitive();
  if (per_primitive == 0 || (_kind != 0 && _kind != per_primitive)) return 0;
  const uint32_t n = static_cast<uint32_t>(indices.empty() ? points.size() : indices.size());
  switch (primitive_type) {
    case k_point_list:
      return n;
    case k_line_list:
      return n / 2;
    case k_line_strip:
      return n < 1 ? 0 : n - 1;
    case k_triangle_list:
      return n / 3;
    default:
      return n < 2 ? 0 : n - 2;
  }
}

uint32_t mesh_data_c::GetVertexIndex(uint32_t _primitive, uint32_t _corner) const {
  uint64_t k = static_cast<uint64_t>(_primitive) + _corner;
  if (primitive_type == k_line_list) k = 2 * static_cast<uint64_t>(_primitive) + _corner;
  if (primitive_type == k_triangle_list) k = 3 * static_cast<uint64_t>(_primitive) + _corner;
  if (indices.empty()) return k < k_no_vertex ? static_cast<uint32_t>(k) : k_no_vertex;
  return k < indices.size() ? indices[k] : k_no_vertex;
}

bool mesh_data_c::MatchesFormat(const vertex_format_t& _format) const {
  const size_t v = points.size();
  if (weights.size() != Wanted(_format.blend_weights != 0 || _format.blend_indices != 0, v)) return false;
  if (normals.size() != Wanted(_format.normals != 0, v)) return false;
  for (uint32_t i = 0; i < k_color_sets; ++i)
    if (colors[i].size() != Wanted(i < _format.colors, v)) return false;
  for (uint32_t i = 0; i < k_uv_sets; ++i)
    if (uv_sets[i].size() != Wanted(i < _format.uv_sets, v)) return false;
  return true;
}

bool mesh_data_c::IndicesInRange() const {
  if (points.empty() || indices.empty()) return true;
  // The largest index, without a branch per index: the loop runs over whole index lists at mesh upload.
  uint32_t highest = 0;
  for (uint32_t index : indices) highest = std::max(highest, index);
  return highest < points.size();
}

bool mesh_data_c::VerticesEqual(uint32_t _a, uint32_t _b) const {
  const auto vectors_equal = [&](const std::vector<vector3_c>& _list) {
    if (_list.size() <= _a || _list.size() <= _b) return true;
    const vector3_c& a = _list[_a];
    const vector3_c& b = _list[_b];
    return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z);
  };
  if (!vectors_equal(points) || !vectors_equal(normals)) return false;
  if (_a < weights.size() && _b < weights.size() && weights[_a] != weights[_b]) return false;
  for (const std::vector<uint32_t>& set : colors)
    if (_a < set.size() && _b < set.size() && set[_a] != set[_b]) return false;
  for (const std::vector<vector2_c>& set : uv_sets)
    if (_a < set.size() && _b < set.size() && (!Near(set[_a].x, set[_b].x) || !Near(set[_a].y, set[_b].y)))
      return false;
  return true;
}

bool mesh_data_c::BuildIndices() {
  if (points.empty() || !indices.empty()) return false;
  if (primitive_type != k_line_list && primitive_type != k_triangle_list) return false;
  const size_t visited = points.size();
  const auto whole = [visited](size_t _size) { return _size == 0 || _size == visited; };
  bool lists_whole = whole(weights.size()) && whole(normals.size());
  for (const std::vector<uint32_t>& set : colors) lists_whole = lists_whole && whole(set.size());
  for (const std::vector<vector2_c>& set : uv_sets) lists_whole = lists_whole && whole(set.size());
  indices.resize(visited);
  const uint32_t kept = lists_whole ? WeldByCells() : WeldByScan();
  if (kept < visited) return true;
  std::vector<uint32_t>().swap(indices);
  return false;
}

uint32_t mesh_data_c::WeldByScan() {
  const size_t visited = points.size();
  // Vertices 0 .. kept-1 stay; the vertex being visited always sits at position kept, since every merged one was
  // erased from the lists.
  uint32_t kept = 1;
  indices[0] = 0;
  for (size_t v = 1; v < visited; ++v) {
    uint32_t match = kept;
    for (uint32_t s = 0; s < kept; ++s) {
      if (VerticesEqual(s, kept)) {
        match = s;
        break;
      }
    }
    indices[v] = match;
    if (match < kept) {
      EraseVertex(points, kept);
      EraseVertex(weights, kept);
      EraseVertex(normals, kept);
      for (std::vector<uint32_t>& set : colors) EraseVertex(set, kept);
      for (std::vector<vector2_c>& set : uv_sets) EraseVertex(set, kept);
    } else {
      ++kept;
    }
  }
  return kept;
}

uint32_t mesh_data_c::WeldByCells() {
  // The same result as comparing each vertex with every staying one in order: equal vertices lie within
  // FLT_EPSILON per position component, so only the staying vertices of the grid cells within that distance can
  // match, and the smallest index among those that do is the scan's first match. Staying vertices are moved down
  // in place; the one being visited is never overwritten before it is compared.
  const double cells_per_unit = 65536.0;
  const double range = 1e12;  // cell numbers stay well inside 64 bits
  const auto cell_of = [&](double _c) {
    const double x = _c * cells_per_unit;
    const int64_t i = static_cast<int64_t>(x);
    return x < static_cast<double>(i) ? i - 1 : i;
  };
  // Chains of staying vertices in index order, one per hash slot (cells that share a slot share its chain); slot 0
  // holds those with a component beyond the range. NaN equals nothing, so such vertices are never chained.
  const size_t visited = points.size();
  size_t slots = 2;
  while (slots < 2 * visited) slots <<= 1;
  const uint32_t none = 0xFFFFFFFFu;
  std::vector<uint32_t> head(slots, none), tail(slots, none), next(visited, none);
  const auto slot_of = [&](int64_t _x, int64_t _y, int64_t _z) {
    uint64_t h = uint64_t(_x) * 0x9E3779B97F4A7C15u ^ uint64_t(_y) * 0xC2B2AE3D27D4EB4Fu ^ uint64_t(_z) * 0x165667B1u;
    h ^= h >> 29;
    return static_cast<size_t>(h & (slots - 1)) | 1u;
  };
  uint32_t kept = 0;
  for (size_t v = 0; v < visited; ++v) {
    const vector3_c& p = points[v];
    const double c[3] = {p.x, p.y, p.z};
    const bool is_nan = std::isnan(c[0]) || std::isnan(c[1]) || std::isnan(c[2]);
    const bool is_far = !is_nan && !(std::fabs(c[0]) <= range && std::fabs(c[1]) <= range && std::fabs(c[2]) <= range);
    size_t searched[8];
    int searched_count = 0;
    if (is_far) {
      searched[searched_count++] = 0;
    } else if (!is_nan) {
      // Twice the tolerance, so that rounding never leaves an equal vertex outside the cells searched.
      int64_t low[3], high[3];
      for (int k = 0; k < 3; ++k) {
        low[k] = cell_of(c[k] - 2.0 * FLT_EPSILON);
        high[k] = cell_of(c[k] + 2.0 * FLT_EPSILON);
      }
      for (int64_t x = low[0]; x <= high[0]; ++x) {
        for (int64_t y = low[1]; y <= high[1]; ++y) {
          for (int64_t z = low[2]; z <= high[2]; ++z) {
            const size_t slot = slot_of(x, y, z);
            if (std::find(searched, searched + searched_count, slot) == searched + searched_count) {
              searched[searched_count++] = slot;
            }
          }
        }
      }
    }
    uint32_t match = kept;
    for (int i = 0; i < searched_count; ++i) {
      for (uint32_t s = head[searched[i]]; s != none && s < match; s = next[s]) {
        if (VerticesEqual(s, static_cast<uint32_t>(v))) {
          match = s;
          break;
        }
      }
    }
    indices[v] = match;
    if (match < kept) continue;
    if (kept != v) MoveVertex(v, kept);
    if (!is_nan) {
      const size_t slot = is_far ? 0 : slot_of(cell_of(c[0]), cell_of(c[1]), cell_of(c[2]));
      (head[slot] == none ? head[slot] : next[tail[slot]]) = kept;
      tail[slot] = kept;
    }
    ++kept;
  }
  const auto shrink = [kept](auto& _list) {
    if (!_list.empty()) _list.resize(kept);
  };
  shrink(points);
  shrink(weights);
  shrink(normals);
  for (std::vector<uint32_t>& set : colors) shrink(set);
  for (std::vector<vector2_c>& set : uv_sets) shrink(set);
  return kept;
}

void mesh_data_c::MoveVertex(size_t _from, size_t _to) {
  const auto move = [&](auto& _list) {
    if (!_list.empty()) _list[_to] = _list[_from];
  };
  move(points);
  move(weights);
  move(normals);
  for (std::vector<uint32_t>& set : colors) move(set);
  for (std::vector<vector2_c>& set : uv_sets) move(set);
}

bool mesh_data_c::Stripify() {
  if (points.size() >= k_strip_vertex_limit || indices.size() < 6 || primitive_type != k_triangle_list) return false;
  // The generator takes 16-bit indices: an index that does not fit, or names no point, is refused here.
  std::vector<uint16_t> list(indices.size());
  for (size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] >= k_strip_vertex_limit || (!points.empty() && indices[i] >= points.size())) return false;
    list[i] = static_cast<uint16_t>(indices[i]);
  }
  tristrip::SetCacheSize(24);
  std::vector<tristrip::primitive_group_t> groups;
  if (!tristrip::GenerateStrips(list.data(), static_cast<uint32_t>(list.size()), groups) || groups.empty())
    return false;
  const std::vector<uint16_t>& strip = groups[0].indices;
  const uint64_t list_triangles = indices.size() / 3;
  const uint64_t strip_triangles = strip.size() < 3 ? 0 : strip.size() - 2;
  // Accepted when it is shorter and its triangles, joining ones included, add less than 20 percent
  // (s / t < 1.2, compared in integers).
  if (groups[0].type != tristrip::k_strip || strip.size() >= indices.size() ||
      strip_triangles * 5 >= list_triangles * 6)
    return false;
  primitive_type = k_triangle_strip;
  indices.assign(strip.begin(), strip.end());
  return true;
}

ifs_file_c& operator>>(ifs_file_c& _file, mesh_data_c& _data) {
  uint8_t type = static_cast<uint8_t>(_data.primitive_type);
  _file >> type;
  _data.primitive_type = (_data.primitive_type & ~0xFFu) | type;
  bool fits = ReadList(_file, k_point_bytes, _data.points) && ReadList(_file, k_weight_bytes, _data.weights) &&
              ReadList(_file, k_point_bytes, _data.normals);
  for (std::vector<uint32_t>& set : _data.colors) fits = fits && ReadList(_file, k_color_bytes, set);
  for (std::vector<vector2_c>& set : _data.uv_sets) fits = fits && ReadList(_file, k_uv_bytes, set);
  fits = fits && ReadList(_file, k_index_bytes, _data.indices);
  if (!fits) {
    // A record cut short or with a count past its bytes: nothing of it is trusted.
    _data.Clear();
    _file.Seek(0, 2);
  }
  return _file;
}

ofs_file_c& operator<<(ofs_file_c& _file, const mesh_data_c& _data) {
  _file << static_cast<uint8_t>(_data.primitive_type);
  WriteList(_file, _data.points);
  WriteList(_file, _data.weights);
  WriteList(_file, _data.normals);
  for (const std::vector<uint32_t>& set : _data.colors) WriteList(_file, set);
  for (const std::vector<vector2_c>& set : _data.uv_sets) WriteList(_file, set);
  WriteList(_file, _data.indices);
  return _file;
}

#include "z3k/mesh_data.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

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
  // The cell weld numbers up to eight cells a vertex in 32 bits.
  const uint32_t kept = lists_whole && visited <= (size_t(1) << 29) ? WeldByCells() : WeldByScan();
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

namespace {

// The grid cells a position falls in, for welding. Equal positions lie within FLT_EPSILON per component, so only
// the cells within that distance of a vertex can hold its matches.
class weld_cells_c {
 public:
  static constexpr uint32_t k_none = 0xFFFFFFFFu;

  // The hash of every cell within twice the tolerance (so that rounding never leaves an equal vertex outside),
  // its own cell's first, and their count. Positions with a component beyond the range share the hash 0; NaN
  // equals nothing and has no cell.
  int Near(const vector3_c& _p, uint64_t* _hashes) const {
    const double c[3] = {_p.x, _p.y, _p.z};
    if (std::isnan(c[0]) || std::isnan(c[1]) || std::isnan(c[2])) return 0;
    if (!(std::fabs(c[0]) <= k_range && std::fabs(c[1]) <= k_range && std::fabs(c[2]) <= k_range)) {
      _hashes[0] = 0;
      return 1;
    }
    int64_t own[3], low[3], high[3];
    bool alone = true;
    for (int k = 0; k < 3; ++k) {
      own[k] = CellOf(c[k]);
      low[k] = CellOf(c[k] - 2.0 * FLT_EPSILON);
      high[k] = CellOf(c[k] + 2.0 * FLT_EPSILON);
      alone = alone && low[k] == high[k];
    }
    _hashes[0] = Hash(own[0], own[1], own[2]);
    if (alone) return 1;
    int count = 1;
    for (int64_t x = low[0]; x <= high[0]; ++x) {
      for (int64_t y = low[1]; y <= high[1]; ++y) {
        for (int64_t z = low[2]; z <= high[2]; ++z) {
          if (x != own[0] || y != own[1] || z != own[2]) _hashes[count++] = Hash(x, y, z);
        }
      }
    }
    return count;
  }

 private:
  static constexpr double k_cells_per_unit = 65536.0;
  static constexpr double k_range = 1e12;  // cell numbers stay well inside 64 bits
  // Cell borders sit off the binary fractions, so that round coordinates (0, 0.5, 1 ...) fall inside one cell and
  // are looked up in one place.
  static constexpr double k_offset = 0.3819660112501051;

  static int64_t CellOf(double _c) {
    const double x = _c * k_cells_per_unit + k_offset;
    const int64_t i = static_cast<int64_t>(x);
    return x < static_cast<double>(i) ? i - 1 : i;
  }
  static uint64_t Hash(int64_t _x, int64_t _y, int64_t _z) {
    uint64_t h = uint64_t(_x) * 0x9E3779B97F4A7C15u ^ uint64_t(_y) * 0xC2B2AE3D27D4EB4Fu ^ uint64_t(_z) * 0x165667B1u;
    return h ^ h >> 29;
  }
};

// Sorts 64-bit keys by their top 22 bits, keeping the order of equal ones: a radix sort of two passes of 11 bits
// (so that the result ends where it started, and the buckets being filled stay in the caches).
void SortByTopBits(std::vector<uint64_t>& _keys) {
  constexpr int k_bits = 11;
  constexpr size_t k_buckets = size_t(1) << k_bits;
  const size_t n = _keys.size();
  std::vector<uint32_t> counts(2 * k_buckets, 0);
  for (uint64_t key : _keys) {
    ++counts[(key >> (64 - 2 * k_bits)) & (k_buckets - 1)];
    ++counts[k_buckets + (key >> (64 - k_bits))];
  }
  std::unique_ptr<uint64_t[]> other(new uint64_t[n]);
  uint64_t* from = _keys.data();
  uint64_t* to = other.get();
  for (int d = 0; d < 2; ++d) {
    uint32_t* at = &counts[d * k_buckets];
    uint32_t sum = 0;
    for (size_t b = 0; b < k_buckets; ++b) {
      const uint32_t count = at[b];
      at[b] = sum;
      sum += count;
    }
    const int shift = 64 - (2 - d) * k_bits;
    for (size_t i = 0; i < n; ++i) to[at[(from[i] >> shift) & (k_buckets - 1)]++] = from[i];
    std::swap(from, to);
  }
}

}  // namespace

uint32_t mesh_data_c::WeldByCells() {
  // The same result as comparing each vertex with every staying one in order: only the staying vertices of the
  // cells near a vertex can match it, and the smallest index among those that do is the scan's first match.
  // Staying vertices are moved down in place; the one being visited is never overwritten before it is compared.
  //
  // Each vertex names the cells near it (its own first). Sorting the names by cell gives each cell its first
  // naming, where the chain of the cell's staying vertices (in index order) is kept; cells whose hashes agree in
  // the bits sorted on share a chain. The chains' ends then lie near the vertices that use them, in the order they
  // are visited, which a hash table of the cells does not give once it outgrows the caches.
  const uint32_t none = weld_cells_c::k_none;
  constexpr uint64_t k_cell_bits = ~uint64_t(0) << 42;
  const weld_cells_c cells;
  const size_t visited = points.size();
  std::unique_ptr<uint8_t[]> named(new uint8_t[visited]);
  // The cell's hash in the top 22 bits (the ones sorted on), the naming's number in the low word.
  std::vector<uint64_t> names;
  names.reserve(visited + visited / 8);
  for (size_t v = 0; v < visited; ++v) {
    uint64_t hashes[8];
    const int count = cells.Near(points[v], hashes);
    named[v] = static_cast<uint8_t>(count);
    for (int i = 0; i < count; ++i) names.push_back((hashes[i] & k_cell_bits) | names.size());
  }
  const size_t naming_count = names.size();
  SortByTopBits(names);
  std::unique_ptr<uint32_t[]> first(new uint32_t[naming_count]);
  for (size_t i = 0; i < naming_count;) {
    const uint64_t cell = names[i] & k_cell_bits;
    const uint32_t at = static_cast<uint32_t>(names[i]);
    for (; i < naming_count && (names[i] & k_cell_bits) == cell; ++i) first[static_cast<uint32_t>(names[i])] = at;
  }
  std::vector<uint64_t>().swap(names);
  // Chain ends by a cell's first naming (set when the vertex that makes it is visited, before any use); the next
  // staying vertex of each chain.
  std::unique_ptr<uint32_t[]> head(new uint32_t[naming_count]), tail(new uint32_t[naming_count]);
  std::unique_ptr<uint32_t[]> next(new uint32_t[visited]);
  uint32_t kept = 0;
  size_t naming = 0;
  for (size_t v = 0; v < visited; ++v) {
    const int count = named[v];
    const uint32_t* chains = first.get() + naming;
    for (int i = 0; i < count; ++i) {
      if (chains[i] == naming + i) head[naming + i] = none;
    }
    uint32_t match = kept;
    for (int i = 0; i < count; ++i) {
      for (uint32_t s = head[chains[i]]; s != none && s < match; s = next[s]) {
        if (VerticesEqual(s, static_cast<uint32_t>(v))) {
          match = s;
          break;
        }
      }
    }
    naming += count;
    indices[v] = match;
    if (match < kept) continue;
    if (kept != v) MoveVertex(v, kept);
    if (count) {
      const uint32_t chain = chains[0];
      next[kept] = none;
      (head[chain] == none ? head[chain] : next[tail[chain]]) = kept;
      tail[chain] = kept;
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

// The geometry of the terrain's tiles (index sets, vertex sets from the height map) and its ray tests.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/scalar.h"
#include "z3k/geometry_def.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/rt_primitive.h"
#include "z3k/terrain.h"
#include "z3k/terrain_local.h"

namespace {

// Nothing is range-checked, so callers keep the column and row inside the image. Rows start a
// pitch apart, which need not equal the width.
uint8_t Pixel(const image_c& _image, int _column, int _row) {
  return _image.Data()[size_t(_row) * _image.Pitch() + size_t(_column)];
}

// One line of n samples, every _step bytes apart, halved into _out (also _step apart): the ends kept, the inner
// samples filtered 1-2-1 unless _filter is false, when only every second sample is kept.
void HalveLine(const uint8_t* _in, size_t _in_step, int _n, uint8_t* _out, size_t _out_step, bool _filter) {
  const int m = (_n - 1) / 2 + 1;
  for (int k = 0; k < m; ++k) {
    const size_t i = size_t(2 * k);
    if (!_filter || k == 0 || k == m - 1 || 2 * k + 1 >= _n) {
      _out[size_t(k) * _out_step] = _in[i * _in_step];
    } else {
      // Adding 2 before the shift rounds to nearest: 10, 20, 31 sum to 10 + 40 + 31 + 2 = 83,
      // stored as 20. The largest sum, 4 * 255 + 2 = 1022, shifts down to 255 and fits a byte.
      const int s = _in[(i - 1) * _in_step] + 2 * _in[i * _in_step] + _in[(i + 1) * _in_step] + 2;
      _out[size_t(k) * _out_step] = uint8_t(s >> 2);
    }
  }
}

// Height-map coordinates of a world point: column from x, row from z.
void MapCoordinates(const bounding_box_c& _extent, const image_c& _map, const vector3_c& _p, float& _column,
                    float& _row) {
  // Row 0 lies at the largest z. A point outside the extent gives coordinates off the map, which
  // the sampler clamps. With x from 0 to 10 and a width of 17, x = 5 gives column 8.
  const vector3_c s = _extent.GetSize();
  _column = (_p.x - _extent.GetMin().x) / s.x * float(_map.Width() - 1);
  _row = (_extent.GetMax().z - _p.z) * float(_map.Height() - 1) / s.z;
}

bool Contains(const bounding_box_c& _box, const vector3_c& _p) {
  const vector3_c& lo = _box.GetMin();
  const vector3_c& hi = _box.GetMax();
  return lo.x <= _p.x && _p.x <= hi.x && lo.y <= _p.y && _p.y <= hi.y && lo.z <= _p.z && _p.z <= hi.z;
}

bool IsHeightMap(const image_c& _image) { return _image.IsValid() && _image.Format() == grayscale; }

}  // namespace

namespace {

// The height map as one sample reads it, looked up once for a whole march: the image's checks and pitch cost more
// than the interpolation.
struct height_sampler_t {
  // Keeps a pointer into the image, which must outlive the sampler and not be recreated meanwhile.
  height_sampler_t(const bounding_box_c& _extent, const image_c& _image)
      : data(_image.Data()),
        pitch(_image.Pitch()),
        width(_image.Width()),
        height(_image.Height()),
        base(_extent.GetMin().y),
        span(_extent.GetMax().y - _extent.GetMin().y),
        valid(IsHeightMap(_image)) {}

  // Corners 100 and 120 above, 140 and 140 below, at fractions 0.25 and 0.5 give 105 and 140, then
  // 122.5. With base 10 and span 51 the height is 10 + 122.5 / 255 * 51 = 34.5.
  float At(float _column, float _row) const {
    if (!valid) return base;
    const int w = width, h = height;
    float u = _column, r = _row;
    // Stopping just short of the last pixel leaves a neighbour to interpolate towards.
    if (u > float(w - 1) - 1e-5f) u = float(w - 1) - 1e-5f;
    // Written as a negation so that a position that is not a number also becomes 0 before the cast
    // to int.
    if (!(u > 0.0f)) u = 0.0f;
    if (r > float(h - 1) - 1e-5f) r = float(h - 1) - 1e-5f;
    if (!(r > 0.0f)) r = 0.0f;
    const int i = int(u), j = int(r);
    const float fu = u - float(i), fr = r - float(j);
    // Near the far edge of a very large map the clamped position rounds onto the last pixel.
    const int i1 = std::min(i + 1, w - 1), j1 = std::min(j + 1, h - 1);
    const uint8_t* row0 = data + size_t(j) * pitch;
    const uint8_t* row1 = data + size_t(j1) * pitch;
    const int p00 = row0[i], p10 = row0[i1];
    const int p01 = row1[i], p11 = row1[i1];
    const float top = float(p00) + float(p10 - p00) * fu;
    const float bottom = float(p01) + float(p11 - p01) * fu;
    const float g = top + (bottom - top) * fr;
    return base + g * span * 0.003921569f;
  }

  const uint8_t* data;
  size_t pitch;
  int width, height;
  float base, span;
  bool valid;
};

}  // namespace

void terrain_peaks_c::Clear() {
  levels.clear();
  width = height = 0;
}

// Builds a pyramid of maxima for PassesAbove; an unusable map or extent leaves it empty.
// PassesAbove compares the map's size and the extent but not the pixels, so changed pixels need a
// new Build.
void terrain_peaks_c::Build(const image_c& _map, const bounding_box_c& _extent) {
  Clear();
  const vector3_c s = _extent.GetSize();
  // Map coordinates grow with x and fall with z only over an extent of positive size; a downward height range
  // would make the lowest pixel the highest ground.
  if (!IsHeightMap(_map) || _map.Width() < 2 || _map.Height() < 2 || !(s.x > 0.0f && s.z > 0.0f && s.y >= 0.0f) ||
      !(s.x < FLT_MAX && s.y < FLT_MAX && s.z < FLT_MAX))
    return;
  width = _map.Width();
  height = _map.Height();
  extent = _extent;
  x0 = _extent.GetMin().x;
  z0 = _extent.GetMax().z;
  column_scale = float(width - 1) / s.x;
  row_scale = float(height - 1) / s.z;
  base = _extent.GetMin().y;
  pixel_height = s.y * 0.003921569f;
  // Level 0: one entry per cell, the highest of its four corners.
  level_t first;
  // Bilinear heights in a cell stay at or below its highest corner, so one peak bounds the ground
  // over the whole cell.
  first.columns = width - 1;
  first.rows = height - 1;
  first.peaks.resize(size_t(first.columns) * size_t(first.rows));
  for (int j = 0; j < first.rows; ++j)
    for (int i = 0; i < first.columns; ++i)
      first.peaks[size_t(j) * size_t(first.columns) + size_t(i)] =
          std::max(std::max(Pixel(_map, i, j), Pixel(_map, i + 1, j)),
                   std::max(Pixel(_map, i, j + 1), Pixel(_map, i + 1, j + 1)));
  levels.push_back(std::move(first));
  // Each next level: the highest of two by two entries, until one entry covers the map.
  while (levels.back().columns > 1 || levels.back().rows > 1) {
    // This reference points into levels, so it must not be used after the push_back below, which
    // may move the entries.
    const level_t& below = levels.back();
    level_t next;
    // Rounding up keeps an odd last entry: 5 columns become 3, then 2, then 1. Cell c of level 0
    // lies in entry c >> k of level k, which Peak relies on.
    next.columns = (below.columns + 1) / 2;
    next.rows = (below.rows + 1) / 2;
    next.peaks.resize(size_t(next.columns) * size_t(next.rows));
    for (int j = 0; j < next.rows; ++j)
      for (int i = 0; i < next.columns; ++i) {
        uint8_t peak = 0;
        for (int y = 2 * j; y < std::min(2 * j + 2, below.rows); ++y)
          for (int x = 2 * i; x < std::min(2 * i + 2, below.columns); ++x)
            peak = std::max(peak, below.peaks[size_t(y) * size_t(below.columns) + size_t(x)]);
        next.peaks[size_t(j) * size_t(next.columns) + size_t(i)] = peak;
      }
    levels.push_back(std::move(next));
  }
}

// The result may exceed the true peak of the inclusive ranges, as coarse entries reach past them,
// but is not below it. Needs at least one level, ordered bounds and cells inside the map.
int terrain_peaks_c::Peak(int _c0, int _c1, int _r0, int _r1) const {
  // The first level on which the ranges span at most two entries each.
  size_t k = 0;
  while (k + 1 < levels.size() && ((_c1 >> k) - (_c0 >> k) > 1 || (_r1 >> k) - (_r0 >> k) > 1)) ++k;
  // Columns 5 to 9 become 2..4 at k = 1 and 1..2 at k = 2, where they fit; those two entries cover
  // cells 4 to 11.
  const level_t& level = levels[k];
  const int c0 = _c0 >> k, c1 = _c1 >> k, r0 = _r0 >> k, r1 = _r1 >> k;
  const uint8_t* row0 = level.peaks.data() + size_t(r0) * size_t(level.columns);
  const uint8_t* row1 = level.peaks.data() + size_t(r1) * size_t(level.columns);
  return std::max(std::max(row0[c0], row0[c1]), std::max(row1[c0], row1[c1]));
}

// True means the whole segment clears the ground; false is no answer, and the caller has to march.
// The estimates lean towards false: the segment's lowest end, a widened footprint and the highest
// peak in it.
bool terrain_peaks_c::PassesAbove(const image_c& _map, const bounding_box_c& _extent, const vector3_c& _a,
                                  const vector3_c& _b) const {
  if (levels.empty() || _map.Width() != width || _map.Height() != height ||
      std::memcmp(&_extent, &extent, sizeof extent) != 0)
    return false;
  // The march's own coordinates differ from these by a rounding or two: a thousandth of a cell and a part in 10^5
  // cover them many times over, in positions as in heights.
  const float c0 = (_a.x - x0) * column_scale, c1 = (_b.x - x0) * column_scale;
  const float r0 = (z0 - _a.z) * row_scale, r1 = (z0 - _b.z) * row_scale;
  const float low = std::min(_a.y, _b.y);
  const float slack = 1e-5f * (std::fabs(_a.y) + std::fabs(_b.y) + std::fabs(base) + pixel_height * 255.0f) + 1e-6f;
  const float mc = 1e-3f + 1e-5f * (std::fabs(c0) + std::fabs(c1));
  const float mr = 1e-3f + 1e-5f * (std::fabs(r0) + std::fabs(r1));
  // Not finite anywhere: no answer. The sums are finite only when every term is.
  if (!std::isfinite(c0 + c1 + r0 + r1 + low + slack)) return false;
  // Samples off the map read its edge cells.
  const auto cell = [](float _v, int _cells) { return int(std::min(std::max(_v, 0.0f), float(_cells - 1))); };
  const int columns = width - 1, rows = height - 1;
  // The clamp in cell works on floats, so a far-off position cannot overflow the cast to int.
  const int i0 = cell(std::min(c0, c1) - mc, columns), i1 = cell(std::max(c0, c1) + mc, columns);
  const int j0 = cell(std::min(r0, r1) - mr, rows), j1 = cell(std::max(r0, r1) + mr, rows);
  // With base 0, a pixel height of 0.2 and a peak of 100, the ground reaches 20 at most: a low end
  // of 25 passes, one of 20 does not.
  return low - slack > base + float(Peak(i0, i1, j0, j1)) * pixel_height;
}

float TerrainSampleHeight(const bounding_box_c& _extent, const image_c& _image, float _column, float _row) {
  return height_sampler_t(_extent, _image).At(_column, _row);
}

float TerrainRayMarch(const bounding_box_c& _extent, const image_c& _image, const vector4_c& _start,
                      const vector4_c& _end) {
  // Two steps per cell along the longer axis: 3.4 columns round up to 4, giving n = 8 and steps of
  // 0.425 columns.
  const float n = 2.0f * std::ceil(std::max(std::fabs(_end.x - _start.x), std::fabs(_end.y - _start.y)));
  // A segment without horizontal travel has no steps to walk; RayTest answers vertical rays itself
  // before it gets here.
  if (!(n > 0.0f)) return FLT_MAX;
  // A segment inside the terrain's box spans the map at most once; only a stored box far outside the extent gives
  // a longer one, and it is not walked.
  if (!(n <= 4.0f * float(_image.Width() + _image.Height()) + 8.0f)) return FLT_MAX;
  const height_sampler_t sampler(_extent, _image);
  const int count = int(n);
  const vector4_c step((_end.x - _start.x) / n, (_end.y - _start.y) / n, (_end.z - _start.z) / n,
                       (_end.w - _start.w) / n);
  bool was_above = false;
  vector4_c previous;
  float previous_height = 0.0f;
  for (int k = 0; k <= count; ++k) {
    const float f = float(k);
    // The last sample is the end itself, free of the rounding in start + step * n.
    const vector4_c s = k == count ? _end
                                   : vector4_c(_start.x + step.x * f, _start.y + step.y * f, _start.z + step.z * f,
                                               _start.w + step.w * f);
    const float h = sampler.At(s.x, s.y);
    const bool above = s.w > h;
    // The sample before must have been above, so a segment that starts under the ground has no hit
    // until it has come out and gone down again.
    if (k > 0 && was_above && !above) {
      const float hp = previous_height;
      // Ray and ground are taken as straight between samples. A gap of 2 before and -1 after gives
      // 2 / 3 of the step: between parameters 6 and 9 the crossing is at 8. The divisor is
      // positive, because the gap before is above zero and the one after is not.
      return previous.z + (previous.w - hp) / ((h - hp) - (s.w - previous.w)) * (s.z - previous.z);
    }
    was_above = above;
    previous = s;
    previous_height = h;
  }
  return FLT_MAX;
}

// Filters along rows into a temporary image, then along columns into the recreated one. Border
// pixels are plain every-second samples in both passes, so with odd sizes two windows that share
// an edge still agree on it after halving.
void HalveImage(image_c& _image) {
  if (!IsHeightMap(_image)) return;
  const int w = _image.Width(), h = _image.Height();
  const int nw = (w - 1) / 2 + 1, nh = (h - 1) / 2 + 1;
  image_c rows(nw, h, grayscale);
  for (int r = 0; r < h; ++r)
    HalveLine(_image.Data() + size_t(r) * _image.Pitch(), 1, w, rows.Data() + size_t(r) * rows.Pitch(), 1,
              r != 0 && r != h - 1);
  _image.Create(nw, nh, grayscale);
  for (int c = 0; c < nw; ++c)
    HalveLine(rows.Data() + c, rows.Pitch(), h, _image.Data() + c, _image.Pitch(), c != 0 && c != nw - 1);
}

// Part 0 is the plain set; variant v (1 to 3) of quadrant q is part 3 * q + v, so q = 3, v = 3 is
// part 12. Variant 1 stitches the top or bottom edge, 2 the left or right edge, 3 both. Bit 0 of q
// means right, bit 1 bottom.
void TerrainBuildIndexSets(geometry_def_c& _geometry) {
  for (uint32_t q = 0; q < 4; ++q) {
    for (uint32_t v = q == 0 ? 0 : 1; v < 4; ++v) {
      mesh_data_c* part = new mesh_data_c(k_triangle_list);
      std::vector<uint32_t>& out = part->indices;
      // 64 blocks of 8 triangles make 1536 indices. A stitched edge saves one triangle in each of
      // its 8 blocks, 24 indices in all; two edges save 48.
      out.reserve(v == 0 ? 1536 : v == 3 ? 1488 : 1512);
      auto add = [&](uint32_t _a, uint32_t _b, uint32_t _c) {
        out.push_back(_a);
        out.push_back(_b);
        out.push_back(_c);
      };
      const bool stitch_tb = v == 1 || v == 3, stitch_lr = v == 2 || v == 3;
      for (uint32_t br = 0; br < 8; ++br) {
        for (uint32_t bc = 0; bc < 8; ++bc) {
          // A block is two by two cells on rows of 17 vertices, lettered row by row from a to i.
          // Block row 1, column 2 starts at (17 + 2) * 2 = 38, which is vertex row 2, column 4.
          const uint32_t base = (br * 17 + bc) * 2;
          const uint32_t a = base, b = base + 1, c = base + 2, d = base + 17, e = base + 18, f = base + 19,
                         g = base + 34, h = base + 35, i = base + 36;
          const bool T = stitch_tb && q <= 1 && br == 0;
          const bool B = stitch_tb && q >= 2 && br == 7;
          const bool L = stitch_lr && (q == 0 || q == 2) && bc == 0;
          const bool R = stitch_lr && (q == 1 || q == 3) && bc == 7;
          // One triangle a c e skips the edge's middle vertex b, so the edge matches a neighbour
          // whose vertices lie twice as far apart. Where L or R also holds, that branch covers the
          // corner.
          if (T) {
            add(a, c, e);
            if (!L) add(a, e, d);
            if (!R) add(c, f, e);
          }
          if (L) {
            add(a, e, g);
            if (!T) add(a, b, e);
            if (!B) add(e, h, g);
          }
          if (R) {
            add(c, i, e);
            if (!T) add(b, c, e);
            if (!B) add(e, i, h);
          }
          if (B) {
            add(e, i, g);
            if (!L) add(d, e, g);
            if (!R) add(e, f, i);
          }
          // The unstitched halves. Pairs on a side with L or R are skipped, as those branches have
          // already added what remains of them. A plain block ends with eight triangles, a corner
          // block with two stitched edges with six.
          if (!T) {
            if (!L) {
              add(a, b, e);
              add(a, e, d);
            }
            if (!R) {
              add(b, c, e);
              add(c, f, e);
            }
          }
          if (!B) {
            if (!L) {
              add(d, e, g);
              add(e, h, g);
            }
            if (!R) {
              add(e, f, i);
              add(e, i, h);
            }
          }
        }
      }
      _geometry.parts.emplace_back(part);
    }
  }
}

// Tests the triangles one after another; on equal parameters the earlier one stays. Without a hit,
// _t and _normal are left untouched.
bool TerrainIntersectTile(const mesh_data_c& _indices, const mesh_data_c& _vertices, float& _t, vector3_c* _normal,
                          const ray_t& _ray) {
  const std::vector<vector3_c>& p = _vertices.points;
  const std::vector<uint32_t>& index = _indices.indices;
  float best = FLT_MAX;
  size_t found = 0;
  for (size_t k = 0; k + 2 < index.size(); k += 3) {
    // Indices from a file are checked where they are used.
    if (index[k] >= p.size() || index[k + 1] >= p.size() || index[k + 2] >= p.size()) continue;
    const float t = rt_one_sided_triangle_c::IntersectRayTriangle(_ray, p[index[k]], p[index[k + 1]], p[index[k + 2]]);
    if (t < best) {
      best = t;
      found = k;
    }
  }
  if (!(best < FLT_MAX)) return false;
  _t = best;
  if (_normal) {
    const vector3_c& p0 = p[index[found]];
    // Worked out once, for the winner; the side it points to follows the winding of the indices.
    _normal->Cross(p[index[found + 1]] - p0, p[index[found + 2]] - p0);
    _normal->Normalize();
  }
  return true;
}

// Does nothing on a child tile or a root that is not dirty. Otherwise one mesh is built for the
// whole tree of tiles.
void terrain_c::RebuildMesh() {
  if (root != this || !(render_flags & k_terrain_mesh_dirty)) return;
  InvalidateMesh();
  // The vertex sets read windows of 16 x size + 1 pixels; a stored height map of another size builds nothing.
  const int n = k_tile_cells * size + 1;
  if (IsHeightMap(height_map) && extent.IsValid() && size >= 1 && height_map.Width() == n && height_map.Height() == n) {
    const bool lit = (render_flags & k_render_lit) != 0;
    const vector3_c lo = extent.GetMin(), hi = extent.GetMax();
    const string_c key("%s w:%d h:%d e:(%g,%g,%g)-(%g,%g,%g) ds:(%g,%g,%g) l:%d", GetName().GetData(),
                       height_map.Width(), height_map.Height(), double(lo.x), double(lo.y), double(lo.z), double(hi.x),
                       double(hi.y), double(hi.z), double(detail_strength.x), double(detail_strength.y),
                       double(detail_strength.z), lit ? 1 : 0);
    geometry_def_c geometry(key.GetData());
    geometry.vertex_format = vertex_format_t(1, 0, 0, lit ? 1 : 0, lit ? 0 : 1, 0);
    image_c normals(height_map);
    normals.MakeNormalMap(uvw, false);
    // Must come before the vertex sets: RayTest takes part 0 as the plain index set, and each
    // tile_index counts the parts added so far.
    TerrainBuildIndexSets(geometry);
    BuildVertexSets(geometry, height_map, normals, 0, 0, n);
    mesh = new mesh_c(key.GetData(), geometry, renderer, false, false);
  }
  // Cleared even when nothing was built, so an unsuitable map is not tried again until the flag is
  // set anew.
  render_flags &= ~uint32_t(k_terrain_mesh_dirty);
}

// Adds this tile's vertex set after those of its children. _left, _top and _width place its square
// window in the full map.
void terrain_c::BuildVertexSets(geometry_def_c& _geometry, const image_c& _heights, const image_c& _normals, int _left,
                                int _top, int _width) {
  // Neighbouring children share the middle pixel line: 65 pixels give half = 32, so windows of 33
  // start at 0 and 32.
  const int half = (_width - 1) / 2;
  for (uint32_t q = 0; q < 4; ++q)
    if (children[q])
      children[q]->BuildVertexSets(_geometry, _heights, _normals, _left + ((q & 1) ? half : 0),
                                   _top + ((q & 2) ? half : 0), half + 1);

  image_c window(_width, _width, grayscale);
  for (int r = 0; r < _width; ++r)
    std::memcpy(window.Data() + size_t(r) * window.Pitch(),
                _heights.Data() + size_t(_top + r) * _heights.Pitch() + size_t(_left), size_t(_width));
  while (window.Width() > k_tile_vertices) HalveImage(window);
  // Halving goes 65, 33, 17. A window that lands on another size gets no vertex set.
  if (window.Width() != k_tile_vertices || size < 1) return;

  // The vertex format is the root's, so every set follows the root's lit flag.
  const terrain_c* top = root ? root : this;
  const bool lit = (top->render_flags & k_render_lit) != 0;
  mesh_data_c* data = new mesh_data_c(k_triangle_list);
  data->points.reserve(k_tile_points);
  if (lit)
    data->normals.reserve(k_tile_points);
  else
    data->colors[0].reserve(k_tile_points);
  const vector3_c lo = extent.GetMin(), hi = extent.GetMax(), centre = extent.GetCenter(), s = extent.GetSize();
  const float step_x = s.x / float(k_tile_cells), step_z = s.z / float(k_tile_cells);
  const size_t normal_pitch = _normals.Pitch();
  float pz = hi.z;
  for (int r = 0; r < k_tile_vertices; ++r) {
    // Added steps gather rounding, so the middle and last lines are set from the extent; tiles
    // with equal edge values then get equal coordinates there.
    if (r == 8) pz = centre.z;
    if (r == 16) pz = lo.z;
    float px = lo.x;
    for (int c = 0; c < k_tile_vertices; ++c) {
      if (c == 8) px = centre.x;
      if (c == 16) px = hi.x;
      const float grey = float(Pixel(window, c, r));
      data->points.emplace_back(px, lo.y + grey * s.y / 255.0f, pz);
      // The normal comes from the full map, not the reduced window. Vertices lie size pixels
      // apart, so at size 4 vertex 3 reads 12 pixels right of _left, four bytes each.
      const uint8_t* pixel = _normals.Data() + size_t(_top + r * size) * normal_pitch + size_t(_left + c * size) * 4;
      const float u = float(int8_t(pixel[0])), v = float(int8_t(pixel[1])), w = float(int8_t(pixel[2]));
      // The normal map's third component becomes world y and its second z; the first is negated
      // for x.
      const vector3_c normal(-u / 127.0f, w / 127.0f, v / 127.0f);
      if (lit) {
        data->normals.push_back(normal);
      } else {
        // Without lighting the colour carries three weights. At unit length their squares sum to
        // 1, so the channels sum to about 255: (0.6, 0.8, 0) gives 91, 163 and 0.
        vector3_c weights(normal.x * detail_strength.x, normal.y * detail_strength.y, normal.z * detail_strength.z);
        const double reciprocal = FastInvSqrt(weights.LengthSquared());
        if (reciprocal < FLT_MAX) {
          weights.x = float(weights.x * reciprocal);
          weights.y = float(weights.y * reciprocal);
          weights.z = float(weights.z * reciprocal);
        }
        // A stored detail strength may be infinite or not a number.
        auto channel = [](float _s) {
          const float v = _s * _s * 255.0f;
          // Infinity ends at 255 and not-a-number at 0, neither reaching the cast to int.
          return uint8_t(v >= 255.0f ? 255 : v > 0.0f ? int(v) : 0);
        };
        data->colors[0].push_back(bgra_c(channel(weights.z), channel(weights.y), channel(weights.x), 255).Value());
      }
      px += step_x;
    }
    pz -= step_z;
  }
  _geometry.parts.emplace_back(data);
  // RayTest reads its triangles' corners through this pointer, so it has to be replaced whenever
  // the mesh is rebuilt.
  tile = data;
  tile_index = uint32_t(_geometry.parts.size() - 1);
  render_flags |= k_terrain_bounds_dirty;
}

// An exact test without a normal works on the root's height map and needs no mesh; the others use
// the tile's box and, when exact, its triangles. The sphere tests compare a world length with
// _max_distance, which elsewhere limits the ray parameter; the two agree for a direction of unit
// length.
bool terrain_c::RayTest(hit_t& _hit, const ray_t& _ray, bool _want_normal, bool _exact, float _max_distance) {
  if (!(render_flags & k_render_ray_test) || !(dissolve < 1.0f)) return false;
  const vector3_c& o = _ray.origin;
  const vector3_c& dir = _ray.direction;

  if (_exact && !_want_normal) {
    if (!root) return false;
    // Most short segments pass high over the ground: the peaks below them settle it without the march.
    if (_max_distance < FLT_MAX && root->peaks.PassesAbove(root->height_map, root->extent, o, o + dir * _max_distance))
      return false;
    if (!IsHeightMap(root->height_map)) return false;
    const bounding_box_c& e = root->extent;
    const image_c& map = root->height_map;
    // A vertical ray stays on one map position, where the march would have no steps, so a single
    // sample decides. Rays that do not go down miss.
    if (dir.x == 0.0f && dir.z == 0.0f) {
      if (!(dir.y < 0.0f)) return false;
      UpdateBounds();
      const vector3_c& lo = bounds.GetMin();
      const vector3_c& hi = bounds.GetMax();
      if (!(lo.x <= o.x && o.x <= hi.x && lo.z <= o.z && o.z <= hi.z && o.y >= lo.y && o.y - hi.y < _max_distance))
        return false;
      float column, row;
      MapCoordinates(e, map, o, column, row);
      const float h = TerrainSampleHeight(e, map, column, row);
      if (!(h <= o.y)) return false;
      // dir.y is negative, so the ray ends at o.y + _max_distance * dir.y; ground below that is
      // out of reach.
      if (_max_distance < FLT_MAX && !(h >= o.y + _max_distance * dir.y)) return false;
      _hit.distance = (h - o.y) / dir.y;
      _hit.object = this;
      return true;
    }
    UpdateBounds();
    if (!((bounds.GetCenter() - o).Length() - bounds.GetRadius() < _max_distance)) return false;
    const float t_in = Contains(bounds, o) ? 0.0f : bounds.RayDistance(_ray);
    if (!(t_in < _max_distance)) return false;
    // A second ray started 0.001 past the entry finds the far side of the box. Entry at 5 and t2 =
    // 7.999 put the exit at 13.
    const float t2 = bounds.RayDistance(ray_t(o + dir * (t_in + 0.001f), dir));
    if (!(0.001f < t2 && t2 < FLT_MAX)) return false;
    const float t_out = std::min(t_in + 0.001f + t2, _max_distance);
    const vector3_c p0 = o + dir * t_in, p1 = o + dir * t_out;
    float c0, r0, c1, r1;
    MapCoordinates(e, map, p0, c0, r0);
    MapCoordinates(e, map, p1, c1, r1);
    // The ray parameter travels as the third component, so the march interpolates the hit distance
    // directly. A march without a crossing gives FLT_MAX, which the next test turns away.
    const float t = TerrainRayMarch(e, map, vector4_c(c0, r0, t_in, p0.y), vector4_c(c1, r1, t_out, p1.y));
    if (!(t_in <= t && t <= t_out)) return false;
    _hit.distance = t;
    _hit.object = this;
    return true;
  }

  // Acts on a dirty root alone; a child relies on the tile left by the root's last build.
  RebuildMesh();
  if (!tile) return false;
  UpdateBounds();
  if (!((bounds.GetCenter() - o).Length() - bounds.GetRadius() < _max_distance)) return false;
  const float t_in = Contains(bounds, o) ? 0.0f : bounds.RayDistance(_ray);
  if (!(t_in < _max_distance)) return false;
  // The inexact answer is where the ray enters the box, 0 from inside, with a zero normal because
  // no surface was looked for.
  if (!_exact) {
    _hit.distance = t_in;
    _hit.object = this;
    if (_want_normal) _hit.normal = vector3_c(0.0f, 0.0f, 0.0f);
    return true;
  }
  // With four children the nearest of their hits counts; with fewer the tile tests its own
  // triangles.
  if (GetChildCount() == 4) {
    hit_t best;
    for (terrain_c* child : children) {
      hit_t h;
      if (child->RayTest(h, _ray, _want_normal, _exact, _max_distance) && h.distance < best.distance) best = h;
    }
    if (!(best.distance < _max_distance)) return false;
    // Only the fields the terrain fills are passed on.
    _hit.distance = best.distance;
    _hit.object = best.object;
    if (_want_normal) _hit.normal = best.normal;
    return true;
  }
  // The root holds the mesh for the whole tree. Its part 0 is the plain index set, so the
  // triangles tested have no stitched edges.
  const mesh_c* m = root ? root->mesh : nullptr;
  if (!m || m->GetGeometryDef().parts.empty() || !m->GetGeometryDef().parts[0]) return false;
  float t = FLT_MAX;
  vector3_c normal;
  if (!TerrainIntersectTile(*m->GetGeometryDef().parts[0], *tile, t, _want_normal ? &normal : nullptr, _ray) ||
      !(t < _max_distance))
    return false;
  _hit.distance = t;
  _hit.object = this;
  if (_want_normal) _hit.normal = normal;
  return true;
}

/*
 * Grows textured grass quads around the camera and replaces them when it enters another grid cell.
 * The constructor fits both maps to one grid, squares the area and prepares the corners of 1024
 * blade turns. Update creates the scene object if needed, turns the camera position into a cell
 * and calls Rebuild, which counts blades from the density map, sizes the mesh lists once and fills
 * them. Height samples sit on the corners of density cells, so cell numbers serve both maps. Row 0
 * lies at the greatest z.
 */
#include "hud/grass.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/random.h"
#include "world/gom_profiler_block.h"
#include "z3k/camera.h"
#include "z3k/effect_ref.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/scene.h"
#include "z3k/shader.h"

namespace {

constexpr float k_byte_scale = 0.003921569f;
constexpr float k_third = 0.333333f;

// trunc(_v) held within [0, _last]; NaN gives 0.
int ClampedIndex(float _v, int _last) {
  if (!(_v >= 0.0f)) return 0;
  // The bound is tested as a float before the cast, since converting a float beyond the range of
  // int is undefined.
  if (_v >= float(_last)) return _last;
  return std::min(int(_v), _last);
}

}  // namespace

grass_c::grass_c(float _density, const char* _density_map, const char* _height_map, const bounding_box_c& _area,
                 float _view_radius, float _blade_width, float _blade_height, const char* _effect)
    : density_(_density),
      density_map_(_density_map),
      height_map_(_height_map),
      area_(_area),
      view_radius_(_view_radius),
      blade_width_(_blade_width),
      blade_height_(_blade_height),
      effect_(_effect) {
  density_map_.ChangeFormat(bgr);
  height_map_.ChangeFormat(grayscale);
  // The smaller fitted side rules, so both maps come out square. A 300 by 200 height map gives 513
  // and 257, hence n = 257: 257 by 257 height samples enclosing 256 by 256 density cells.
  const int n = std::min(GridSize(height_map_.Width()), GridSize(height_map_.Height()));
  // A grid of one sample has no cells.
  if (n >= 2) {
    density_map_.Scale(n - 1, n - 1, resample_bicubic);
    height_map_.Scale(n, n, resample_bicubic);
  } else {
    density_map_.Release();
    height_map_.Release();
  }

  // Read after the conversion and scaling, which settle the row and pixel sizes that BladeCount
  // steps by.
  density_pitch_ = density_map_.Pitch();
  density_bytes_ = size_t(density_map_.Bpp() / 8);

  vector3_c lo = area_.GetMin(), hi = area_.GetMax();
  const vector3_c s = area_.GetSize();
  // The shorter horizontal side grows equally at both ends, because Rebuild uses one cell size for
  // x and z. An area of 100 by 60 gains 20 at either end in z.
  if (s.x < s.z) {
    lo.x -= (s.z - s.x) / 2.0f;
    hi.x += (s.z - s.x) / 2.0f;
  } else if (s.x > s.z) {
    lo.z -= (s.x - s.z) / 2.0f;
    hi.z += (s.x - s.z) / 2.0f;
  }
  area_.Set(lo, hi);

  // Rebuild looks corners up here by turn, so it rotates nothing per blade.
  turns_.resize(1024);
  for (int t = 0; t < 1024; ++t) turns_[size_t(t)] = BladeCorners(t, blade_width_, blade_height_);
}

grass_c::~grass_c() = default;

// Doubles the cells until the samples suffice: for 6 the steps are 2, 3, 5, 9, while 5 stays 5.
int grass_c::GridSize(int _value) {
  if (_value < 1) return 1;
  int64_t g = 2;  // 2^0 + 1
  while (g < _value) g = (g - 1) * 2 + 1;
  return int(g);
}

// The width maps to w2 - 1 cells, not w2 samples: over x from 0 to 100 with 257 samples, x = 50
// gives 128. The far edge gives 256, one past the last density cell, which BladeCount and Rebuild
// clamp.
int grass_c::ColumnOf(float _x) const {
  const int w2 = height_map_.Width();
  const vector3_c& lo = area_.GetMin();
  const vector3_c& hi = area_.GetMax();
  return ClampedIndex((_x - lo.x) * float(w2 - 1) / (hi.x - lo.x), w2 - 1);
}

int grass_c::RowOf(float _z) const {
  const int h2 = height_map_.Height();
  const vector3_c& lo = area_.GetMin();
  const vector3_c& hi = area_.GetMax();
  return ClampedIndex((hi.z - _z) * float(h2 - 1) / (hi.z - lo.z), h2 - 1);
}

// The channel byte scales the density and the fraction is dropped: byte 128 at density 10 gives
// 5.02, so 5 blades. A negative or NaN product gives 0.
int grass_c::BladeCount(int _column, int _row, int _channel) const {
  const int w1 = density_map_.Width(), h1 = density_map_.Height();
  if (w1 < 1 || h1 < 1) return 0;
  const int c = std::clamp(_column, 0, w1 - 1);
  const int r = std::clamp(_row, 0, h1 - 1);
  const int k = std::clamp(_channel, 0, 2);
  const uint8_t b = density_map_.Data()[size_t(r) * density_pitch_ + size_t(c) * density_bytes_ + size_t(k)];
  const float count = float(b) * density_ * k_byte_scale;
  return count >= 2147483520.0f ? 2147483520 : ClampedIndex(count, 2147483520);
}

namespace {

// The height map and the area's heights, copied out of the object so that the rebuild's loop keeps them in
// registers.
struct height_grid_t {
  // Keeps a bare pointer into the map's pixels, so a grid must not outlive the map or a change of
  // its format or size.
  height_grid_t(const image_c& _map, const bounding_box_c& _area)
      : data(_map.Data()),
        pitch(_map.Pitch()),
        w2(_map.Width()),
        h2(_map.Height()),
        low(_area.GetMin().y),
        high(_area.GetMax().y) {}

  // Blends along x on two neighbouring rows, then along z between them. With a = 0, c = 100, b = d
  // = 200 and both fractions 0.5, top is 50, bottom 200 and value 125; for heights from 0 to 51
  // that makes 25.
  float Sample(float _px, float _pz) const {
    if (w2 < 2 || h2 < 2) return low;
    // Held within the samples (NaN to 0), so truncation is the floor.
    const float px = _px >= 0.0f ? std::min(_px, float(w2 - 1) - 0.00001f) : 0.0f;
    const float pz = _pz >= 0.0f ? std::min(_pz, float(h2 - 1) - 0.00001f) : 0.0f;
    // Large maps round the upper clamp to the last sample; the left sample stays one before it.
    const int i = std::min(int(px), w2 - 2);
    const int j = std::min(int(pz), h2 - 2);
    // The fraction can reach 1: with 513 samples px may round to 512, giving i = 511 and fx = 1,
    // which yields the last sample itself.
    const float fx = px - float(i), fz = pz - float(j);
    const uint8_t* row0 = data + size_t(j) * pitch;
    const uint8_t* row1 = row0 + pitch;
    const float a = row0[i], c = row0[i + 1], b = row1[i], d = row1[i + 1];
    const float top = a + (c - a) * fx;
    const float bottom = b + (d - b) * fx;
    const float value = top + (bottom - top) * fz;
    return low + (high - low) * value * k_byte_scale;
  }

  const uint8_t* data;
  size_t pitch;
  int w2, h2;
  float low, high;
};

}  // namespace

float grass_c::HeightAt(float _px, float _pz) const { return height_grid_t(height_map_, area_).Sample(_px, _pz); }

void grass_c::FastSinCos(int _turn, float* _sin, float* _cos) {
  const int q = (_turn >> 8) & 3;
  const float f = float(_turn & 255) * 0.00390625f;
  const float t = f - 0.5f;
  // m falls from 0.7071 in the middle of the quarter to 0.5 at its ends, so m + t runs from 0 to 1
  // and m - t from 1 to 0. In between the curve is close but not exact: turn 64 gives a sine of
  // about 0.405 against 0.383.
  const float m = 0.70710677f - t * t * 0.8284271f;
  switch (q) {
    case 0:
      *_sin = m + t;
      *_cos = m - t;
      break;
    case 1: {
      const float t1 = 0.5f - f;
      const float m1 = 0.70710677f - t1 * t1 * 0.8284271f;
      *_sin = m1 + t1;
      *_cos = t1 - m1;
      break;
    }
    // This quarter and the next are the first two with both signs turned.
    case 2:
      *_sin = -m - t;
      *_cos = t - m;
      break;
    default:
      *_sin = t - m;
      *_cos = m + t;
      break;
  }
}

// Both results are worked out before either is stored, as each needs the old x and z. With sine 1
// and cosine 0 the point (1, 0, 0) goes to (0, 0, -1).
void grass_c::RotateAboutY(vector3_c& _v, float _sin, float _cos) {
  const float x = _sin * _v.z + _cos * _v.x;
  const float z = _cos * _v.z - _sin * _v.x;
  _v.x = x;
  _v.z = z;
}

// The corner order, left before right in each pair, is what WriteBlade's texture coordinates and
// indices expect. The quad is centred on its foot, so it turns about its own middle.
grass_c::corners_t grass_c::BladeCorners(int _turn, float _width, float _height) {
  corners_t c = {{{-_width / 2.0f, _height, 0.0f},
                  {_width / 2.0f, _height, 0.0f},
                  {-_width / 2.0f, 0.0f, 0.0f},
                  {_width / 2.0f, 0.0f, 0.0f}}};
  if (_turn != 0) {
    float s, co;
    grass_c::FastSinCos(_turn, &s, &co);
    for (vector3_c& v : c.q) grass_c::RotateAboutY(v, s, co);
  }
  return c;
}

namespace {

// One blade's four corners, texture coordinates and six indices, written where the caller made room.
inline void WriteBlade(vector3_c* _points, vector2_c* _uv, uint32_t* _indices, uint32_t _base,
                       const vector3_c& _position, const grass_c::corners_t& _corners, int _kind) {
  for (int i = 0; i < 4; ++i) _points[i] = _position + _corners.q[i];
  const float u0 = float(_kind) * k_third;
  const float u1 = u0 + k_third;
  _uv[0] = vector2_c(u0, 0.0f);
  _uv[1] = vector2_c(u1, 0.0f);
  _uv[2] = vector2_c(u0, 1.0f);
  _uv[3] = vector2_c(u1, 1.0f);
  // The two triangles share the edge between corners 1 and 2 and run the same way round.
  const uint32_t corners[6] = {0, 1, 2, 1, 3, 2};
  for (int i = 0; i < 6; ++i) _indices[i] = _base + corners[i];
}

// Room for _count more blades; returns the first new blade's number.
size_t GrowBy(mesh_data_c& _part, size_t _count) {
  const size_t first = _part.points.size() / 4;
  _part.points.resize(_part.points.size() + 4 * _count);
  _part.uv_sets[0].resize(_part.uv_sets[0].size() + 4 * _count);
  _part.indices.resize(_part.indices.size() + 6 * _count);
  return first;
}

}  // namespace

void grass_c::AddBlade(mesh_data_c& _part, const vector3_c& _position, int _turn, float _width, float _height,
                       int _kind) {
  // The addresses below are taken after the growth, since a resize may move the lists.
  const size_t n = GrowBy(_part, 1);
  WriteBlade(&_part.points[4 * n], &_part.uv_sets[0][4 * n], &_part.indices[6 * n], uint32_t(4 * n), _position,
             BladeCorners(_turn, _width, _height), _kind);
}

void grass_c::CreateObject(renderer_c* _renderer, scene_c* _scene) {
  object_ = new geom_object_c("(grass)", _renderer);
  auto* shader = new shader_c("(grass shader)", effect_ref_c(effect_.GetData()), _renderer);
  shader->SetFloat("dissolve_start", view_radius_ / 2.0f);
  shader->SetFloat("dissolve_end", view_radius_);
  object_->AddSurface(shader);

  geometry_def_c geometry("(grass geometry)");
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 1);
  auto* part = new mesh_data_c(k_triangle_list);
  // Starting geometry: two points at the area's corners and a triangle without surface, which
  // shows nothing. Rebuild later resizes the lists of part 0.
  part->points = {area_.GetMin(), area_.GetMax()};
  part->uv_sets[0] = {vector2_c(0.0f, 0.0f), vector2_c(1.0f, 1.0f)};
  part->indices = {0, 1, 0};
  geometry.parts.emplace_back(part);
  mesh_c* mesh = object_->AddMesh(new mesh_c("(grass mesh)", geometry, _renderer, true, true));
  mesh->SetSurface(0, shader);
  _scene->AddObject(object_);
}

void grass_c::Update(renderer_c* _renderer, scene_c* _scene) {
  gom_profiler_block_t block("grass_c::Update()");
  if (!_scene) return;
  if (!object_) CreateObject(_renderer, _scene);
  const camera_c* camera = _scene->GetCurrentCamera();
  const vector3_c size = area_.GetSize();
  // The negated tests also stop a NaN extent, before ColumnOf and RowOf divide by it.
  if (!camera || !(size.x > 0.0f) || !(size.z > 0.0f)) return;
  if (density_map_.Width() < 1 || density_map_.Height() < 1) return;
  const vector3_c& eye = camera->GetPosition();
  const int column = ColumnOf(eye.x), row = RowOf(eye.z);
  // The stored cell starts at -1, so the first pass with a camera gets through to Rebuild, which
  // reads the cell from these members.
  if (column == camera_column_ && row == camera_row_) return;
  camera_column_ = column;
  camera_row_ = row;
  Rebuild(eye.x, eye.z);
}

void grass_c::Rebuild(float _camera_x, float _camera_z) {
  const int w1 = density_map_.Width(), h1 = density_map_.Height();
  // Copies the writes below cannot alias: the bounds, the height map and the seed stay in registers.
  const vector3_c lo = area_.GetMin(), hi = area_.GetMax();
  const height_grid_t heights(height_map_, area_);
  const int w2 = heights.w2, h2 = heights.h2;
  random_c random = random_;
  // One size serves both axes, as area and density map are square: 512 units over 256 rows make
  // cells of 2, and a radius of 25 then reaches ceil(12.5) = 13 cells.
  const float cell = (hi.z - lo.z) / float(h1);
  // Held within the map before it becomes an int: a radius past the map (or infinite) reaches all of it, one below
  // minus the map (or NaN) none.
  const float radius_cells = std::ceil(view_radius_ / cell);
  const int span = std::max(w1, h1);
  const int reach = !(radius_cells > -float(span)) ? -span : radius_cells >= float(span) ? span : int(radius_cells);
  const int c0 = std::clamp(camera_column_ - reach, 0, w1 - 1), c1 = std::clamp(camera_column_ + reach, 0, w1 - 1);
  const int r0 = std::clamp(camera_row_ - reach, 0, h1 - 1), r1 = std::clamp(camera_row_ + reach, 0, h1 - 1);
  const float radius2 = view_radius_ * view_radius_;
  auto within = [&](float _x, float _z) {
    const float dx = _x - _camera_x, dz = _z - _camera_z;
    return dx * dx + dz * dz <= radius2;
  };
  // A cell grows when one of its corners lies within the radius.
  auto grows = [&](int _c, int _r) {
    const float xa = lo.x + float(_c) * cell, xb = lo.x + float(_c + 1) * cell;
    const float za = hi.z - float(_r + 1) * cell, zb = hi.z - float(_r) * cell;
    return within(xa, za) || within(xa, zb) || within(xb, za) || within(xb, zb);
  };

  // The blades of every growing cell are counted first, so that the part is sized once and written in place.
  struct cell_t {
    int column, row, blades[3];
  };
  std::vector<cell_t> cells;
  // A negative radius leaves the window empty.
  cells.reserve(size_t(std::max(r1 - r0 + 1, 0)) * size_t(std::max(c1 - c0 + 1, 0)));
  size_t total = 0;
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c)
      if (grows(c, r)) {
        cells.push_back({c, r, {BladeCount(c, r, 0), BladeCount(c, r, 1), BladeCount(c, r, 2)}});
        for (int& n : cells.back().blades) {
          // total cannot pass k_max_blades, so the subtraction does not wrap. With 1048000 blades
          // counted, a channel asking for 1000 gets 576 and those after it none.
          n = int(std::min(size_t(n), k_max_blades - total));
          total += size_t(n);
        }
      }

  // Every element is written below, so the lists keep what the last rebuild left and only a larger field fills
  // its new room.
  mesh_c* mesh = object_->GetCurrentMesh();
  mesh_data_c& part = *mesh->EditGeometry().parts[0];
  part.points.resize(4 * total);
  part.uv_sets[0].resize(4 * total);
  part.indices.resize(6 * total);
  vector3_c* points = part.points.data();
  vector2_c* uv = part.uv_sets[0].data();
  uint32_t* indices = part.indices.data();

  size_t blade = 0;
  for (const cell_t& grown : cells) {
    const int c = grown.column, r = grown.row;
    const float xa = lo.x + float(c) * cell, xb = lo.x + float(c + 1) * cell;
    const float za = hi.z - float(r + 1) * cell, zb = hi.z - float(r) * cell;
    // The seed depends on the cell alone, 773 for column 3 and row 5, so a cell that comes back
    // into view draws the same numbers.
    random.SetSeed((c * 256) ^ r);
    for (int k = 0; k < 3; ++k) {
      // Channels and texture thirds run in opposite order: channel 0 grows the last third, channel
      // 2 the first.
      const int kind = 2 - k;
      for (int n = grown.blades[k]; n > 0; --n, ++blade) {
        // x, z and turn share one random sequence, so changing the order of these draws or adding
        // one would move the grass in the whole field.
        const float x = random.RandomRange(xa, xb);
        const float z = random.RandomRange(za, zb);
        const float y =
            heights.Sample((x - lo.x) * float(w2 - 1) / (hi.x - lo.x), (hi.z - z) * float(h2 - 1) / (hi.z - lo.z));
        const int turn = random.RandomInt(0, 1023);
        // The index base is the blade's first vertex; 2^20 blades make 4194304 vertices, well
        // within 32 bits.
        WriteBlade(points + 4 * blade, uv + 4 * blade, indices + 6 * blade, uint32_t(4 * blade), vector3_c(x, y, z),
                   turns_[size_t(turn) & 1023], kind);
      }
    }
  }

  random_ = random;

  // Taking the mesh out and back in brings the object's bounds and derived data up to the new blades.
  object_->RemoveMesh(mesh);
  object_->AddMesh(mesh);
  mesh->SetSurface(0, object_->GetSurfaceByIndex(0));
  mesh->UpdateGeometry();
}

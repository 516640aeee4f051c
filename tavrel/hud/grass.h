// A grass field over the terrain: one engine object "(grass)" in the level scene whose single mesh part holds the
// blades of every grid cell near the camera, rebuilt when the camera crosses into another cell. Blades are
// vertical textured quads on a height map, as many per cell as a three-channel density map asks for, placed and
// turned by a generator seeded by the cell, so that a cell always grows the same grass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/random.h"
#include "core/string.h"
#include "core/vector.h"
#include "image/image.h"
#include "z3k/bounding_box.h"

class geom_object_c;
class mesh_data_c;
class renderer_c;
class scene_c;

class grass_c {
 public:
  // Blades one rebuild grows at most, whatever density and radius a mission gives: the cells past it, in row order,
  // grow none. About a hundred megabytes of mesh.
  static constexpr size_t k_max_blades = size_t{1} << 20;

  // A blade's corners relative to its foot: the upper two, then the lower two with the same x and z.
  struct corners_t {
    vector3_c q[4];
  };

  // Loads both maps (the image library's errors pass through) and fits them to the grid of the height map.
  grass_c(float _density, const char* _density_map, const char* _height_map, const bounding_box_c& _area,
          float _view_radius, float _blade_width, float _blade_height, const char* _effect);
  // The "(grass)" object stays with the scene that holds it.
  ~grass_c();
  grass_c(const grass_c&) = delete;
  grass_c& operator=(const grass_c&) = delete;

  // Makes the object on the first call; rebuilds the blades when the camera of _scene changed its cell. Without a
  // current camera, or over an area without extent, nothing grows.
  void Update(renderer_c* _renderer, scene_c* _scene);

  // The height-map cell of a world position, clamped to the grid.
  int ColumnOf(float _x) const;
  int RowOf(float _z) const;
  // Blades of a channel (0 blue, 1 green, 2 red) in a density cell, indices clamped.
  int BladeCount(int _column, int _row, int _channel) const;
  // The terrain height at a point given in height-map samples, bilinear.
  float HeightAt(float _px, float _pz) const;
  // Two triangles standing at _position, turned by _turn (1024 to the circle), textured with the third _kind.
  static void AddBlade(mesh_data_c& _part, const vector3_c& _position, int _turn, float _width, float _height,
                       int _kind);
  // The smallest 2^k + 1 (k >= 0) not below _value; 1 below 1.
  static int GridSize(int _value);
  // Sine and cosine of _turn * 2 pi / 1024 by quarter turns, exact at every eighth.
  static void FastSinCos(int _turn, float* _sin, float* _cos);
  static void RotateAboutY(vector3_c& _v, float _sin, float _cos);

  const image_c& GetDensityMap() const { return density_map_; }
  const image_c& GetHeightMap() const { return height_map_; }
  const bounding_box_c& GetArea() const { return area_; }
  geom_object_c* GetObject() const { return object_; }
  int GetCameraColumn() const { return camera_column_; }
  int GetCameraRow() const { return camera_row_; }

 private:
  static corners_t BladeCorners(int _turn, float _width, float _height);
  void CreateObject(renderer_c* _renderer, scene_c* _scene);
  void Rebuild(float _camera_x, float _camera_z);

  float density_;
  image_c density_map_;
  image_c height_map_;
  bounding_box_c area_;
  float view_radius_;
  float blade_width_;
  float blade_height_;
  string_c effect_;
  geom_object_c* object_ = nullptr;
  int camera_column_ = -1;
  int camera_row_ = -1;
  random_c random_;
  // Every blade has the same size: the corners of each of the 1024 turns, made once.
  std::vector<corners_t> turns_;
  size_t density_pitch_ = 0, density_bytes_ = 4;
};

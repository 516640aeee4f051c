// Helpers shared by the terrain's files and their tests.
#pragma once

#include "core/vector.h"
#include "image/image.h"
#include "z3k/bounding_box.h"
#include "z3k/geometry_def.h"
#include "z3k/mesh_data.h"
#include "z3k/ray.h"
#include "z3k/terrain.h"

// n when n - 1 is a power of two and n > 1, else the next power of two above n - 1, plus one; at least 17.
int RoundUpToPowerOfTwoPlusOne(int _n);

// The bilinear height of a grayscale image at a fractional pixel position, in world units of the extent's y range.
float TerrainSampleHeight(const bounding_box_c& _extent, const image_c& _image, float _column, float _row);

// The ray parameter where a segment given in height-map coordinates (column, row, ray parameter, height) first
// passes from above the height field to below it, or FLT_MAX.
float TerrainRayMarch(const bounding_box_c& _extent, const image_c& _image, const vector4_c& _start,
                      const vector4_c& _end);

// A grayscale image reduced in place to ((w - 1) / 2 + 1) x ((h - 1) / 2 + 1) with a 1-2-1 filter.
void HalveImage(image_c& _image);

// The thirteen index sets of a tile, appended to the description's parts.
void TerrainBuildIndexSets(geometry_def_c& _geometry);

// The nearest front-facing triangle of an index set over a vertex set: true with its ray parameter and, when asked,
// its unit normal.
bool TerrainIntersectTile(const mesh_data_c& _indices, const mesh_data_c& _vertices, float& _t, vector3_c* _normal,
                          const ray_t& _ray);

/*
 * Lays out a grid of points from pole to pole, then joins the corners of each grid cell with two
 * triangles.
 */
#include "z3k/testing/row_sphere.h"

#include <cmath>

mesh_data_c* RowSphere(int _stacks, int _slices) {
  mesh_data_c* data = new mesh_data_c(k_triangle_list);
  const double pi = 3.14159265358979;
  for (int a = 0; a <= _stacks; ++a) {
    const double phi = pi * a / _stacks;
    // Runs to _slices inclusive, so the seam column is stored twice and no index has to wrap: 4
    // slices give 5 points a row.
    for (int b = 0; b <= _slices; ++b) {
      const double theta = 2 * pi * b / _slices;
      data->points.emplace_back(float(10 * std::sin(phi) * std::cos(theta)), float(10 * std::cos(phi)),
                                float(10 * std::sin(phi) * std::sin(theta)));
    }
  }
  const auto at = [_slices](int _a, int _b) { return uint32_t(_a * (_slices + 1) + _b); };
  for (int a = 0; a < _stacks; ++a) {
    for (int b = 0; b < _slices; ++b) {
      data->indices.insert(data->indices.end(), {at(a, b), at(a, b + 1), at(a + 1, b)});
      data->indices.insert(data->indices.end(), {at(a, b + 1), at(a + 1, b + 1), at(a + 1, b)});
    }
  }
  return data;
}

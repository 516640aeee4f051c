// The smoothing-group sums of the imported triangle meshes: for every corner of a grouped face, the normalised sum
// of the normals of the faces of the same group that touch its point, once per touching corner, added in face
// order. A table of corners by point makes it linear in the faces.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/vector.h"

// _point(f, k) is the point index of corner k of face f (below _point_count), _group(f) its smoothing group (0: not
// grouped) and _normal(f) its face normal. Afterwards _sums[_sum_of[3 * f + k]] is the sum of corner k of face f;
// entries of ungrouped faces are meaningless.
template <class Point, class Group, class Normal>
void SumSmoothingGroups(size_t _point_count, uint32_t _face_count, Point _point, Group _group, Normal _normal,
                        std::vector<uint32_t>& _sum_of, std::vector<vector3_c>& _sums) {
  const uint32_t corner_count = 3 * _face_count;
  std::vector<uint32_t> start(_point_count + 1, 0);
  for (uint32_t f = 0; f < _face_count; ++f) {
    if (_group(f) == 0) continue;
    for (uint32_t k = 0; k < 3; ++k) ++start[_point(f, k) + 1];
  }
  for (size_t p = 1; p < start.size(); ++p) start[p] += start[p - 1];
  std::vector<uint32_t> corners(start.back());
  {
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (uint32_t c = 0; c < corner_count; ++c) {
      if (_group(c / 3) != 0) corners[next[_point(c / 3, c % 3)]++] = c;
    }
  }

  // Within a point, the corners of one group share one sum, added in corner order.
  _sum_of.assign(corner_count, 0);
  _sums.clear();
  const auto group_of = [&](uint32_t _corner) { return _group(_corner / 3); };
  for (size_t p = 0; p + 1 < start.size(); ++p) {
    const auto first = corners.begin() + start[p];
    const auto last = corners.begin() + start[p + 1];
    const auto by_group = [&](uint32_t _a, uint32_t _b) { return group_of(_a) < group_of(_b); };
    if (!std::is_sorted(first, last, by_group)) std::stable_sort(first, last, by_group);
    for (auto run = first; run != last;) {
      auto end = run;
      vector3_c sum(0.0f, 0.0f, 0.0f);
      for (; end != last && group_of(*end) == group_of(*run); ++end) {
        sum += _normal(*end / 3);
        _sum_of[*end] = static_cast<uint32_t>(_sums.size());
      }
      sum.Normalize();
      _sums.push_back(sum);
      run = end;
    }
  }
}

// The axis-aligned box every drawable node answers for culling and for a cheap first ray test.
#pragma once

#include "core/vector.h"
#include "z3k/ray.h"

class box_corners_c;
class ifs_file_c;
class matrix4x3_c;
class ofs_file_c;

class bounding_box_c {
 public:
  // An empty box.
  bounding_box_c() { Reset(); }
  bounding_box_c(const vector3_c& _min, const vector3_c& _max) : minimum(_min), maximum(_max) {}
  // The extremes of the counted corners, each divided by its w when that is not 1.
  explicit bounding_box_c(const box_corners_c& _corners);

  // Minimum at +FLT_MAX, maximum at -FLT_MAX: invalid, and neutral for Union.
  void Reset();
  void Set(const vector3_c& _min, const vector3_c& _max) {
    minimum = _min;
    maximum = _max;
  }
  // Minimum at most maximum on every axis (so false for an empty box and for NaN).
  bool IsValid() const;

  const vector3_c& GetMin() const { return minimum; }
  const vector3_c& GetMax() const { return maximum; }
  // Bits 0, 1, 2 of _index (taken modulo 8) pick x, y, z from the maximum.
  vector3_c GetCorner(int _index) const;
  vector3_c GetSize() const { return maximum - minimum; }
  vector3_c GetCenter() const { return (minimum + maximum) * 0.5f; }
  float GetRadius() const;

  // An invalid operand yields the other; two invalid ones give an empty box.
  void Union(const bounding_box_c& _a, const bounding_box_c& _b);
  // The overlap of two valid boxes (invalid when they do not overlap); empty otherwise.
  void Intersection(const bounding_box_c& _a, const bounding_box_c& _b);
  // The box of the transformed corners (four of them for a box flat in z).
  void Transform(const matrix4x3_c& _m);

  // The smallest t >= 0 at which the ray meets a face of the box (bounds included), else FLT_MAX; from inside the
  // box, the exit.
  float RayDistance(const ray_t& _ray) const;
  // The point of the box nearest to _point.
  vector3_c ClosestPoint(const vector3_c& _point) const;

 private:
  vector3_c minimum;
  vector3_c maximum;
};

// Word stream: minimum x, y, z, then maximum x, y, z.
ifs_file_c& operator>>(ifs_file_c& _f, bounding_box_c& _box);
ofs_file_c& operator<<(ofs_file_c& _f, const bounding_box_c& _box);

// The corners of a box as homogeneous points, for transforming a box and testing it against the clip volume.
#pragma once

#include <cstdint>

#include "core/vector.h"

class bounding_box_c;
class matrix4x4_c;

// Clip mask bits: the six planes of the clip volume, then "visible".
enum clip_mask_e : uint32_t {
  k_clip_near = 1,     // z > 0
  k_clip_left = 2,     // x > -w
  k_clip_right = 4,    // x <= w
  k_clip_top = 8,      // y <= w
  k_clip_bottom = 16,  // y > -w
  k_clip_far = 32,     // z <= w
  k_clip_visible = 0x40,
  k_clip_inside = 0x7F,
};

// 0 when some plane not in _mask has none of the points inside; otherwise 0x40 plus every plane that holds all of
// them (the planes of _mask count as held).
uint32_t ClipMask(const vector4_c* _points, uint32_t _count, uint32_t _mask);
// box_corners_c(_box), transformed by _m, then ClipTest(_mask): the corners stay in registers and share their
// products.
uint32_t ClipBox(const bounding_box_c& _box, const matrix4x4_c& _m, uint32_t _mask);

class box_corners_c {
 public:
  // An empty box.
  box_corners_c() { Reset(); }
  box_corners_c(const vector3_c& _min, const vector3_c& _max) { Set(_min, _max); }
  explicit box_corners_c(const bounding_box_c& _box);

  void Reset();
  // Corner k takes x, y, z from the maximum for bits 0, 1, 2 of k, and w = 1. A box flat in z counts only its
  // first four corners.
  void Set(const vector3_c& _min, const vector3_c& _max);

  // Component-wise extremes of the counted corners, w included.
  vector4_c GetMin() const;
  vector4_c GetMax() const;
  void Transform(const matrix4x4_c& _m);
  // 0x7F at once for a mask of 0x7F, else ClipMask of the counted corners.
  uint32_t ClipTest(uint32_t _mask) const;

  const vector4_c* GetCorners() const { return corners; }
  uint32_t GetCount() const { return count; }

 private:
  vector4_c corners[8];
  uint32_t count = 8;
};

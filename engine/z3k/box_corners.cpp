#include "z3k/box_corners.h"

#include <algorithm>
#include <cfloat>

#include "core/matrix.h"
#include "z3k/bounding_box.h"

uint32_t ClipMask(const vector4_c* _points, uint32_t _count, uint32_t _mask) {
  uint32_t inside[6] = {};
  for (uint32_t i = 0; i < _count; ++i) {
    const vector4_c& p = _points[i];
    inside[0] += p.z > 0.0f;
    inside[1] += p.x > -p.w;
    inside[2] += p.x <= p.w;
    inside[3] += p.y <= p.w;
    inside[4] += p.y > -p.w;
    inside[5] += p.z <= p.w;
  }
  uint32_t result = k_clip_visible;
  for (int plane = 0; plane < 6; ++plane) {
    uint32_t bit = 1u << plane;
    if (_mask & bit) {
      result |= bit;
      continue;
    }
    if (inside[plane] == 0) return 0;
    if (inside[plane] == _count) result |= bit;
  }
  return result;
}

box_corners_c::box_corners_c(const bounding_box_c& _box) { Set(_box.GetMin(), _box.GetMax()); }

void box_corners_c::Reset() { Set(vector3_c(FLT_MAX, FLT_MAX, FLT_MAX), vector3_c(-FLT_MAX, -FLT_MAX, -FLT_MAX)); }

void box_corners_c::Set(const vector3_c& _min, const vector3_c& _max) {
  for (int k = 0; k < 8; ++k) {
    corners[k] = vector4_c((k & 1) ? _max.x : _min.x, (k & 2) ? _max.y : _min.y, (k & 4) ? _max.z : _min.z, 1.0f);
  }
  count = _min.z == _max.z ? 4 : 8;
}

vector4_c box_corners_c::GetMin() const {
  vector4_c r(FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX);
  for (uint32_t i = 0; i < count; ++i) {
    r.x = std::min(r.x, corners[i].x);
    r.y = std::min(r.y, corners[i].y);
    r.z = std::min(r.z, corners[i].z);
    r.w = std::min(r.w, corners[i].w);
  }
  return r;
}

vector4_c box_corners_c::GetMax() const {
  vector4_c r(-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (uint32_t i = 0; i < count; ++i) {
    r.x = std::max(r.x, corners[i].x);
    r.y = std::max(r.y, corners[i].y);
    r.z = std::max(r.z, corners[i].z);
    r.w = std::max(r.w, corners[i].w);
  }
  return r;
}

void box_corners_c::Transform(const matrix4x4_c& _m) {
  for (uint32_t i = 0; i < count; ++i) corners[i] = corners[i] * _m;
}

uint32_t box_corners_c::ClipTest(uint32_t _mask) const {
  if (_mask == k_clip_inside) return k_clip_inside;
  return ClipMask(corners, count, _mask);
}

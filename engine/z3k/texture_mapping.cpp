/*
 * Computes texture coordinates for the corners of one polygon from a mapping's centre, rotation
 * and size. ProjectUv settles one axis for the whole polygon when the projection is cubic, then
 * sends each corner through ProjectPoint. For the cylindrical and spherical kinds WrapSeam runs
 * last, because it compares the finished u values of neighbouring corners.
 */
#include "z3k/texture_mapping.h"

#include <cmath>

namespace {

constexpr float k_two_pi = 6.2831855f;
constexpr float k_inverse_two_pi = 0.15915494309189535f;
constexpr float k_inverse_pi = 0.3183098861837907f;
constexpr float k_half_pi = 1.5707964f;
constexpr float k_seam = 0.8125f;

// Gives 0 on the axis itself, where no direction exists. For a = 1 and c = 0, atan2 yields a
// quarter turn, which is negated and lifted by a full turn to about 4.712; at wrap width 1
// ProjectPoint makes that u = 0.25.
float PointToHeading(float _a, float _c) {
  if (_a == 0.0f && _c == 0.0f) return 0.0f;
  float heading = -std::atan2(_a, _c);
  if (heading < 0.0f) heading += k_two_pi;
  return heading;
}

// Heading as PointToHeading; pitch from the b component against the length in the a-c plane.
void PointToHeadingPitch(float _a, float _b, float _c, float& _heading, float& _pitch) {
  // On the axis the length used below is zero, so the pitch comes from the sign of b instead of a
  // division.
  if (_a == 0.0f && _c == 0.0f) {
    _heading = 0.0f;
    _pitch = _b == 0.0f ? 0.0f : (_b > 0.0f ? k_half_pi : -k_half_pi);
    return;
  }
  _heading = PointToHeading(_a, _c);
  _pitch = std::atan(_b / std::sqrt(_a * _a + _c * _c));
}

// X wins a tie with Y, Z a tie with either.
uint32_t DominantAxis(float _x, float _y, float _z) {
  const float x = std::fabs(_x), y = std::fabs(_y), z = std::fabs(_z);
  if (x >= y && x > z) return 0;
  if (y > x && y > z) return 1;
  return 2;
}

// _u moves one wrap width towards _reference when they lie across the seam.
void WrapSeam(float& _u, float _reference, float _wrap_width) {
  const float delta = _u - _reference;
  if (std::fabs(delta) < k_seam) return;
  _u += delta > 0.0f ? -_wrap_width : _wrap_width;
}

struct uv_t {
  float u;
  float v;
};

uv_t ProjectPoint(const texture_mapping_t& _mapping, const vector3_c& _point, uint32_t _cubic_axis) {
  // The mapping's rotation is undone with negated angles; turns do not commute, so their order
  // matters.
  vector3_c d = _point - _mapping.centre;
  d.Rotate(1, -_mapping.rotation.x);
  d.Rotate(0, -_mapping.rotation.y);
  d.Rotate(2, -_mapping.rotation.z);
  const vector3_c& s = _mapping.size;
  switch (_mapping.projection) {
    case k_projection_planar:
    case k_projection_cubic: {
      const uint32_t axis = _mapping.projection == k_projection_cubic ? _cubic_axis : _mapping.axis;
      if (axis == 0) return {d.z / s.z + 0.5f, 0.5f - d.y / s.y};
      if (axis == 1) return {d.x / s.x + 0.5f, 0.5f - d.z / s.z};
      return {d.x / s.x + 0.5f, 0.5f - d.y / s.y};
    }
    case k_projection_cylindrical:
    case k_projection_spherical: {
      // The direction as (a, b, c) about the projection axis; other axis values are taken as Z.
      float a = -d.x, b = d.z, c = -d.y, v = 0.5f - d.z / s.z;
      if (_mapping.axis == 0) {
        a = d.z, b = d.x, c = -d.y, v = 0.5f - d.x / s.x;
      } else if (_mapping.axis == 1) {
        a = -d.x, b = d.y, c = d.z, v = 0.5f - d.y / s.y;
      }
      float heading = 0.0f;
      if (_mapping.projection == k_projection_spherical) {
        float pitch = 0.0f;
        PointToHeadingPitch(a, b, c, heading, pitch);
        // Pitch spans a quarter turn either way, so v runs from 1 at the lowest pitch to 0 at the
        // highest before scaling.
        v = 0.5f - pitch * k_inverse_pi;
        if (_mapping.wrap_height != 1.0f) v *= _mapping.wrap_height;
      } else {
        heading = PointToHeading(a, c);
      }
      float u = 1.0f - heading * k_inverse_two_pi;
      if (_mapping.wrap_width != 1.0f) u *= _mapping.wrap_width;
      return {u, v};
    }
    default:
      return {0.0f, 0.0f};
  }
}

}  // namespace

void texture_mapping_t::ProjectUv(float* const* _uvs, const vector3_c* const* _points, uint32_t _count) const {
  if (projection == k_projection_none || _count < 3) return;
  uint32_t cubic_axis = 2;
  if (projection == k_projection_cubic) {
    vector3_c normal;
    normal.Cross(*_points[1] - *_points[0], *_points[2] - *_points[0]);
    cubic_axis = DominantAxis(normal.x, normal.y, normal.z);
  }
  for (uint32_t i = 0; i < _count; ++i) {
    const uv_t uv = ProjectPoint(*this, *_points[i], cubic_axis);
    _uvs[i][0] = uv.u;
    _uvs[i][1] = uv.v;
  }
  if (projection != k_projection_cylindrical && projection != k_projection_spherical) return;
  // Each predecessor has already been moved, so a shift carries along the polygon. At wrap width
  // 1, u values 0.9, 0.05, 0.1 become 0.9, 1.05, 1.1, and the first, only 0.2 from the last,
  // stays.
  for (uint32_t i = 1; i < _count; ++i) WrapSeam(_uvs[i][0], _uvs[i - 1][0], wrap_width);
  WrapSeam(_uvs[0][0], _uvs[_count - 1][0], wrap_width);
}

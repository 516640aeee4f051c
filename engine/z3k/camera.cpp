/*
 * Derives the projection, picking rays and a view number from a camera's zoom and entity matrix.
 * SetProjection stores the extents that GetRay scales by, so it must run before GetRay and again
 * after a zoom change. The view stamp is renewed lazily: SetProjection clears it when the
 * projection bytes change, and GetViewStamp compares the inverse matrix itself.
 */
#include "z3k/camera.h"

#include <atomic>
#include <cfloat>
#include <cmath>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/aggregate.h"
#include "z3k/record.h"
#include "z3k/same_bytes.h"
#include "z3k/scene_file.h"

namespace {

// View stamps are unique for the program's run, so that an object's key never meets the number of another view.
std::atomic<uint64_t> g_view_stamps{0};

}  // namespace

float* camera_c::ChannelFieldOf(channel_animation_c& _object, uint32_t) {
  camera_c* camera = dynamic_cast<camera_c*>(&_object);
  return camera ? camera->ZoomAddress() : nullptr;
}

camera_c::camera_c(const string_c& _name) : entity_c(_name) {
  projection.SetIdentity();
  view_projection.SetIdentity();
}

// The stamp is left out, so the copy draws its own number at the first request.
camera_c::camera_c(const camera_c& _other)
    : entity_c(_other),
      zoom(_other.zoom),
      horizontal_extent(_other.horizontal_extent),
      vertical_extent(_other.vertical_extent),
      projection(_other.projection),
      view_projection(_other.view_projection) {}

uint64_t camera_c::GetViewStamp() const {
  const matrix4x3_c& inverse = GetInverseMatrix();
  if (view_stamp_ == 0 || !SameBytes<sizeof(matrix4x3_c)>(&inverse, &stamped_inverse_)) {
    stamped_inverse_ = inverse;
    // Adding 1 keeps 0 free to mean "no stamp". Relaxed order is enough because only uniqueness
    // matters.
    view_stamp_ = g_view_stamps.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  return view_stamp_;
}

camera_c::~camera_c() {
  if (aggregate_c* aggregate = dynamic_cast<aggregate_c*>(owner)) aggregate->RemoveCamera(this);
}

float camera_c::GetFieldOfView() const { return 2.0f * std::atan2(1.0f, zoom); }

// Inverse of GetFieldOfView: a right angle gives zoom 1. The projection is untouched until
// SetProjection.
void camera_c::SetFieldOfView(float _angle) { zoom = 1.0f / std::tan(_angle * 0.5f); }

void camera_c::SetProjection(int _width, int _height, float _pixel_aspect, float _near, float _far) {
  horizontal_extent = (static_cast<float>(_width) * 0.5f * _pixel_aspect) / (static_cast<float>(_height) * 0.5f * zoom);
  vertical_extent = 1.0f / zoom;
  const float n = _near > 0.0f ? _near : 0.0f;
  const float f = _far > 0.0f ? _far : 0.0f;
  // These defaults serve the infinite far plane: depth over w is 1 - n / z, which approaches 1.
  float a = 1.0f;
  float b = -n;
  if (n < f && f < FLT_MAX) {
    // With n = 1 and f = 101, a is 1.01 and b is -1.01, so z = 1 gives depth 0 and z = 101 gives
    // 101, equal to w.
    a = f / (f - n);
    b = f * n / (n - f);
  }
  const matrix4x4_c old = projection;
  projection.SetIdentity();
  projection.m[0][0] = 1.0f / horizontal_extent;
  projection.m[1][1] = zoom;
  projection.m[2][2] = a;
  projection.m[2][3] = 1.0f;
  projection.m[3][2] = b;
  projection.m[3][3] = 0.0f;
  if (!SameBytes<sizeof(matrix4x4_c)>(&old, &projection)) view_stamp_ = 0;
  // Rebuilt even when the projection is unchanged, since the camera may have moved; a later move
  // is not reflected until the next call.
  view_projection = Matrix4x3To4x4(GetInverseMatrix()) * projection;
}

ray_t camera_c::GetRay(float _x, float _y) const {
  // The centre (0.5, 0.5) gives (0, 0, 1); y is flipped because the fraction grows downwards.
  vector3_c d((2.0f * _x - 1.0f) * horizontal_extent, (1.0f - 2.0f * _y) * vertical_extent, 1.0f);
  d = d * GetNormalMatrix();
  d.Normalize();
  const matrix4x3_c& m = GetMatrix();
  ray_t ray;
  ray.origin = m.GetTranslation();
  ray.direction = d;
  return ray;
}

void camera_c::Save(ofs_file_c& _file) const {
  ofs_file_c body;
  SaveEntityBody(body, *this);
  body << zoom;
  WriteRecord(_file, k_tag, k_version, body);
}

void camera_c::ReadBody(ifs_file_c& _body) {
  LoadEntityBody(_body, *this);
  _body >> zoom;
}

camera_c* camera_c::Load(ifs_file_c& _file) { return LoadRecord<camera_c>(_file, &camera_c::ReadBody); }

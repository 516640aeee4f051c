// The entity a scene is seen through: it looks along its local +Z with +Y up, and adds a zoom (1 / tan of half the
// vertical field of view) and the projection the scene computes for its viewport each frame.
#pragma once

#include <cstdint>

#include "core/matrix.h"
#include "z3k/entity.h"
#include "z3k/ray.h"
#include "z3k/record.h"

class ifs_file_c;
class ofs_file_c;

// Channel id of the zoom.
constexpr uint32_t k_channel_zoom = 27;

class camera_c : public entity_c {
 public:
  static constexpr uint32_t k_tag = RecordTag("CMRA");
  static constexpr uint32_t k_version = 4;

  explicit camera_c(const string_c& _name);
  camera_c(const camera_c& _other);
  // A camera of an aggregate leaves its camera list first.
  ~camera_c() override;

  const char* GetClassName() const override { return "camera_c"; }

  float GetZoom() const { return zoom; }
  void SetZoom(float _zoom) { zoom = _zoom; }
  // Vertical, in radians.
  float GetFieldOfView() const;
  void SetFieldOfView(float _angle);

  float GetHorizontalExtent() const { return horizontal_extent; }
  float GetVerticalExtent() const { return vertical_extent; }
  const matrix4x4_c& GetProjection() const { return projection; }
  const matrix4x4_c& GetViewProjection() const { return view_projection; }

  // A number that names the view the camera gives now, its inverse matrix and projection: two equal numbers, of this
  // camera or of another, name the same view bytes. What an object computed for a view keeps while it is named so.
  uint64_t GetViewStamp() const;

  // A far value of FLT_MAX (or not beyond near) puts the far plane at infinity; depth runs from 0 at near to w.
  void SetProjection(int _width, int _height, float _pixel_aspect, float _near, float _far);
  // The ray through the viewport position (_x, _y), fractions from the top left corner; its direction is unit.
  ray_t GetRay(float _x, float _y) const;

  // The animatable zoom, for the channel table.
  float* ZoomAddress() { return &zoom; }
  // The channel table's resolver for this class's range, registered by Z3kStartup; null for objects of another class.
  static float* ChannelFieldOf(channel_animation_c& _object, uint32_t _index);

  void Save(ofs_file_c& _file) const;
  static camera_c* Load(ifs_file_c& _file);

 private:
  // The CMRA body: the entity body, then the zoom.
  void ReadBody(ifs_file_c& _body);

  // The inverse matrix the view stamp was drawn for, compared as bytes at each ask (the entity may be moved by
  // anything); 0 until the first ask and after a new projection.
  mutable uint64_t view_stamp_ = 0;
  mutable matrix4x3_c stamped_inverse_;

  float zoom = 3.2f;
  float horizontal_extent = 0.0f;
  float vertical_extent = 0.0f;
  matrix4x4_c projection;
  matrix4x4_c view_projection;
};

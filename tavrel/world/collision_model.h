// The shape side of the collision layer: the abstract model, the contact and ray records the tests exchange, and
// the box and triangle tests behind them.
#pragma once

#include <cstdint>

#include "core/matrix.h"
#include "core/vector.h"
#include "z3k/ray.h"

class bounding_box_c;
class collision_context_c;
class collision_object_c;

struct collision_hit_t {
  collision_object_c* first;
  // Null for a contact with the world and for a ray hit.
  collision_object_c* second;
  float time;
  vector3_c point;
  // Model contact: towards the second object's origin; ray hit: the triangle normal.
  vector3_c second_normal;
  // Model contact: towards the first object's origin (the contact normal of the responses); ray hit: the
  // triangle normal.
  vector3_c first_normal;

  collision_hit_t() { Reset(); }
  // Pointers null, time -1, every float of the vectors +infinity.
  void Reset();
};

struct collision_query_t {
  // 0 asks nothing, 3 the hit nearest to the origin, any other value the first hit found.
  uint32_t mode = 1;
  ray_t ray;
  // The counting part of the ray, in units of its direction's length.
  float segment_min = 0.0f;
  float segment_max;

  collision_query_t();
};

class collision_model_c {
 public:
  explicit collision_model_c(collision_context_c* _context) : context_(_context) { transform_.SetIdentity(); }
  virtual ~collision_model_c();
  collision_model_c(const collision_model_c&) = delete;
  collision_model_c& operator=(const collision_model_c&) = delete;

  // The radius grows to the vertex's distance from the origin.
  virtual void AddVertex(const vector3_c& _vertex);
  virtual void AddTriangle(uint32_t _i, uint32_t _j, uint32_t _k) = 0;
  virtual bool Collide(collision_model_c* _other, collision_hit_t* _hit) = 0;
  virtual bool RayTest(const collision_query_t& _query, collision_hit_t* _hit) = 0;
  virtual void OnTransformChanged(const matrix4x3_c& _transform);
  // The counts are not used.
  virtual void BeginBuild(uint32_t _vertices, uint32_t _triangles);
  virtual void Build();

  void SetTransform(const matrix4x3_c& _transform) {
    transform_ = _transform;
    OnTransformChanged(_transform);
  }
  void GetTransform(matrix4x3_c& _transform) const { _transform = transform_; }
  const matrix4x3_c& GetTransform() const { return transform_; }
  float GetRadius() const { return radius_; }
  bool IsPrepared() const { return prepared_; }
  collision_context_c* GetContext() const { return context_; }
  void Prepare() {
    Build();
    prepared_ = true;
  }

 private:
  bool prepared_ = false;
  matrix4x3_c transform_;
  float radius_ = 0.0f;
  collision_context_c* context_;
};

// Boxes that only touch overlap.
bool BoxesOverlap(const bounding_box_c& _a, const bounding_box_c& _b);
// The squared distance from _point to the closest point of the triangle.
float PointTriangleDistanceSq(const vector3_c& _point, const vector3_c (&_triangle)[3]);
bool SphereTouchesTriangle(const vector3_c (&_triangle)[3], const vector3_c& _center, float _radius);

// Triangle-mesh collision models: a mesh filled with triangles, finalized once into a box tree, then placed with
// a 4 x 4 transform and tested against another model or against a ray. After a test that found an intersection the
// model answers the point of it and the triangles involved.
//
// Transforms are 16 floats, row-major, for row vectors: a model point p lies at [p 1] * M in the world; rows 0 to 2
// hold the rotation (a uniform scale is allowed), row 3 the translation, and the last column (0, 0, 0, 1) is not
// read. The models share the box tree's single test state: one test at a time, on one thread.
#pragma once

#include <memory>
#include <stdexcept>

// A model used out of order: a triangle after finalize, finalize twice, a test before finalize.
class Inconsistency : public std::logic_error {
 public:
  explicit Inconsistency(const char* _what) : std::logic_error(_what) {}
};

// A model-against-model test that ran longer than its time limit; its answer is dropped.
class TimeoutExpired : public std::runtime_error {
 public:
  TimeoutExpired() : std::runtime_error("Collision test took longer than its time limit.") {}
};

class mesh_collision_model_c {
 public:
  // A new empty model, owned by the caller. A static model is one its owner does not mean to move; every model
  // is placed and tested the same way, so the flag changes nothing.
  static mesh_collision_model_c* Create(bool _static);

  ~mesh_collision_model_c();
  mesh_collision_model_c(const mesh_collision_model_c&) = delete;
  mesh_collision_model_c& operator=(const mesh_collision_model_c&) = delete;

  // One triangle, three corners of three floats each, in model space. Inconsistency after Finalize.
  void AddTriangle(const float* _v1, const float* _v2, const float* _v3);
  // Builds the search tree; a model without triangles meets nothing. Inconsistency when already finalized.
  void Finalize();

  // The model's placement for the following tests (the identity until set).
  void SetTransform(const float _transform[16]);

  // True when the two placed models' surfaces intersect; a model wholly inside the other does not. _accuracy -1
  // is full depth, and every value tests the whole tree. _max_time_ms 0 means no limit; above 0 a test that took
  // longer throws TimeoutExpired. _other_transform, when given, places _other in place of its own transform.
  // Inconsistency unless both models are finalized.
  bool Collision(mesh_collision_model_c* _other, int _accuracy = -1, int _max_time_ms = 0,
                 const float* _other_transform = nullptr);

  // The world ray origin + t * direction meets the model for some t in [_segment_min, _segment_max] (t >= 0 and
  // in units of the direction's length). Triangles count from both sides. With _closest the hit of least t,
  // otherwise the first one found. Inconsistency before Finalize.
  bool RayCollision(const float _origin[3], const float _direction[3], bool _closest, float _segment_min,
                    float _segment_max);

  // The point of the last test's intersection, in this model's space or (false) in the world. False, and _point
  // untouched, when the last test found none.
  bool GetCollisionPoint(float _point[3], bool _model_space) const;
  // The corners of this model's triangle of the last intersection, in the order added; after a model test also
  // the other model's (when _other is given), each in its own model's space or in the world. False, and the
  // outputs untouched, when the last test found none; a ray test leaves _other untouched.
  bool GetCollidingTriangles(float _mine[9], float _other[9], bool _model_space) const;

 private:
  struct data_t;
  mesh_collision_model_c();

  std::unique_ptr<data_t> data_;
};

// The collision body of one game object: its model, the context it is registered with, and the owner's transform
// at the last two collision updates, so that a contact is found along the path between them.
#pragma once

#include <cstdint>

#include "core/matrix.h"
#include "core/string.h"
#include "world/collision_model.h"
#include "z3k/bounding_box.h"

class game_object_c;
class geom_object_c;
class null_object_c;

class collision_object_c {
 public:
  explicit collision_object_c(game_object_c* _owner);
  // Unregisters itself and gives its debug cube back; the model stays with whoever deletes it.
  ~collision_object_c();
  collision_object_c(const collision_object_c&) = delete;
  collision_object_c& operator=(const collision_object_c&) = delete;

  void Unregister();
  // Null changes nothing. Otherwise the current model is deleted, the new one prepared when it is not yet and the
  // radius taken from it.
  void SetModel(collision_model_c* _model);
  // A new model from the context, built from the triangle parts of every mesh of _geometry unless it comes
  // prepared.
  void Create(uint32_t _key, const geom_object_c* _geometry, collision_context_c* _context);

  // Values that are not positive store 0.1.
  void SetRadius(float _radius) { radius_ = _radius > 0.0f ? _radius : 0.1f; }
  float GetRadius() const { return radius_; }

  game_object_c* GetOwner() const { return owner_; }
  collision_model_c* GetModel() const { return model_; }
  collision_context_c* GetContext() const { return context_; }
  void SetContext(collision_context_c* _context) { context_ = _context; }
  // The box around the previous and the current position, grown by the radius.
  const bounding_box_c& GetBox() const { return box_; }
  bool IsStatic() const { return static_; }
  // A registered object tells its context, which walks only the moving ones.
  void SetStatic(bool _static);
  void SetDebugDraw(bool _on) { debug_draw_ = _on; }
  null_object_c* GetDebugCube() const { return debug_cube_; }
  const string_c& GetName() const { return name_; }
  void SetName(const char* _name) { name_ = _name; }

  float GetPreviousTime() const { return previous_time_; }
  float GetCurrentTime() const { return current_time_; }
  const matrix4x3_c& GetPreviousTransform() const { return previous_transform_; }
  const matrix4x3_c& GetCurrentTransform() const { return current_transform_; }

  // Both times 0, both transforms _transform, the box the radius around its position.
  void ResetTransform(const matrix4x3_c& _transform);
  // The current transform becomes the previous one (unless no time passed since it), then the box is recomputed.
  void UpdateTransform(float _time, const matrix4x3_c& _transform);
  // Both models stepped along both paths, at most 16 steps of about an eighth of a radius; the hit's time is the
  // start of the step that met. False at once when either object has no model.
  bool SweepTest(collision_object_c* _other, collision_hit_t* _hit);
  // The model asked at the current transform; on a hit, first = this, second null, time the current time.
  bool RayTest(const collision_query_t& _query, collision_hit_t* _hit);
  // The pair test of the context's search; true when it recorded a new contact.
  bool TestCollision(collision_object_c* _other);
  void UpdateDebugCube();

 private:
  game_object_c* owner_;
  collision_model_c* model_ = nullptr;
  collision_context_c* context_ = nullptr;
  float previous_time_ = 0.0f;
  float current_time_ = 0.0f;
  matrix4x3_c previous_transform_;
  matrix4x3_c current_transform_;
  bounding_box_c box_;
  bool static_ = false;
  float radius_ = -1.0f;
  null_object_c* debug_cube_ = nullptr;
  bool debug_draw_ = false;
  string_c name_;
};

// The collision step of a game object's destruction: its model first, then the collision object. Null is ignored.
void DestroyCollisionObject(collision_object_c* _object);

// The vertices of every triangle part of _geometry's meshes, then its triangles with their indices shifted by
// _base; returns _base plus the vertices added.
uint32_t AddGeometryTriangles(collision_model_c& _model, const geom_object_c& _geometry, uint32_t _base);

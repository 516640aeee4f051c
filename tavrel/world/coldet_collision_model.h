// The game's triangle-mesh collision model: vertices and triangles handed to the mesh collision library, tested
// against another such model or a ray, with the library's answers turned into contact records in world space.
#pragma once

#include <memory>
#include <vector>

#include "world/collision_model.h"

class mesh_collision_model_c;

class coldet_collision_model_c : public collision_model_c {
 public:
  explicit coldet_collision_model_c(collision_context_c* _context);
  ~coldet_collision_model_c() override;

  void AddVertex(const vector3_c& _vertex) override;
  // The corners of vertices i, j and k, in that order. An index past the vertices added throws std::out_of_range;
  // a triangle after Build throws Inconsistency.
  void AddTriangle(uint32_t _i, uint32_t _j, uint32_t _k) override;
  // Throws std::runtime_error when _other is of another kind.
  bool Collide(collision_model_c* _other, collision_hit_t* _hit) override;
  bool RayTest(const collision_query_t& _query, collision_hit_t* _hit) override;
  void OnTransformChanged(const matrix4x3_c& _transform) override;
  // Finalizes the mesh and frees the vertex list.
  void Build() override;

  // The point of the last intersection in world space, and both normals from it towards the two models' origins;
  // a normal from a point at the origin stays zero.
  void FillContact(const coldet_collision_model_c& _other, collision_hit_t* _hit) const;

  mesh_collision_model_c* GetMeshModel() const { return mesh_.get(); }

 private:
  std::unique_ptr<mesh_collision_model_c> mesh_;
  std::vector<vector3_c> vertices_;
  bool built_ = false;
};

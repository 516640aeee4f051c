// The game's triangle-mesh collision model: vertices and triangles handed to the mesh collision library, tested
// against another such model or a ray, with the library's answers turned into contact records in world space.
// Several models may answer with one built mesh: each keeps its own transform and places the mesh at the test.
#pragma once

#include <memory>
#include <vector>

#include "world/collision_model.h"

class mesh_collision_model_c;

// A mesh, and once built the radius of its vertices, shared by the models made from it.
struct coldet_mesh_t {
  std::unique_ptr<mesh_collision_model_c> mesh;
  float radius = 0.0f;
  bool built = false;
};

class coldet_collision_model_c : public collision_model_c {
 public:
  explicit coldet_collision_model_c(collision_context_c* _context);
  // A model answering with _shared's mesh; a built one comes prepared, with its radius.
  coldet_collision_model_c(collision_context_c* _context, std::shared_ptr<coldet_mesh_t> _shared);
  ~coldet_collision_model_c() override;

  void AddVertex(const vector3_c& _vertex) override;
  // The corners of vertices i, j and k, in that order. An index past the vertices added throws std::out_of_range;
  // a triangle after Build throws Inconsistency.
  void AddTriangle(uint32_t _i, uint32_t _j, uint32_t _k) override;
  // Throws std::runtime_error when _other is of another kind.
  bool Collide(collision_model_c* _other, collision_hit_t* _hit) override;
  bool RayTest(const collision_query_t& _query, collision_hit_t* _hit) override;
  // Finalizes the mesh and frees the vertex list; a mesh built already is left as it is.
  void Build() override;

  // The point of the last intersection in world space, and both normals from it towards the two models' origins;
  // a normal from a point at the origin stays zero.
  void FillContact(const coldet_collision_model_c& _other, collision_hit_t* _hit) const;

  mesh_collision_model_c* GetMeshModel() const { return shared_->mesh.get(); }
  const std::shared_ptr<coldet_mesh_t>& GetSharedMesh() const { return shared_; }

 private:
  // The mesh placed at this model's transform.
  mesh_collision_model_c* PlacedMesh() const;

  std::shared_ptr<coldet_mesh_t> shared_;
  std::vector<vector3_c> vertices_;
};

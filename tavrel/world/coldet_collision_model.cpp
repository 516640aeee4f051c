/*
 * Adapts the mesh collision library to the game's model interface. Vertices are collected here,
 * triangles go to the library as corner coordinates, and Build finalizes the mesh. The mesh holds
 * one transform even when several models share it, so each test first writes the asking model's
 * transform, and the hit must be read back before the mesh is tested again. Hits come back in the
 * mesh's own space and are carried to world space by the model's transform.
 */
#include "world/coldet_collision_model.h"

#include <cfloat>
#include <stdexcept>

#include "coldet/mesh_collision_model.h"

namespace {

// Multiplied by the reciprocal length; a zero vector is left as it is.
vector3_c NormalizedOrZero(const vector3_c& _v) {
  const double r = FastInvSqrt(_v.LengthSquared());
  // Written as a negated comparison so that a NaN takes this way out as well as an infinity.
  if (!(r <= FLT_MAX)) return _v;
  return vector3_c(float(_v.x * r), float(_v.y * r), float(_v.z * r));
}

// A transform as the library's 16 floats.
void ToMeshTransform(const matrix4x3_c& _transform, float (&_out)[16]) {
  // The fourth column is 0, 0, 0, 1, so row 3 of the transform lands in elements 12 to 14.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) _out[r * 4 + c] = _transform.m[r][c];
    _out[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
  }
}

}  // namespace

coldet_collision_model_c::coldet_collision_model_c(collision_context_c* _context)
    : collision_model_c(_context), shared_(std::make_shared<coldet_mesh_t>()) {
  shared_->mesh.reset(mesh_collision_model_c::Create(false));
}

coldet_collision_model_c::coldet_collision_model_c(collision_context_c* _context,
                                                   std::shared_ptr<coldet_mesh_t> _shared)
    : collision_model_c(_context), shared_(std::move(_shared)) {
  // A mesh that is not built yet is only attached; the model stays unprepared.
  if (!shared_->built) return;
  // A point at the radius gives this model the radius the mesh was built with.
  collision_model_c::AddVertex(vector3_c(shared_->radius, 0.0f, 0.0f));
  Prepare();
}

coldet_collision_model_c::~coldet_collision_model_c() = default;

void coldet_collision_model_c::AddVertex(const vector3_c& _vertex) {
  vertices_.push_back(_vertex);
  // The base class must see the vertex too: Build stores the radius it answers with.
  collision_model_c::AddVertex(_vertex);
}

void coldet_collision_model_c::AddTriangle(uint32_t _i, uint32_t _j, uint32_t _k) {
  if (shared_->built) throw Inconsistency("A triangle was added to a finalized collision model.");
  const size_t count = vertices_.size();
  if (_i >= count || _j >= count || _k >= count)
    throw std::out_of_range("Collision triangle names a vertex that was not added.");
  // The library reads three floats from each address, so the x, y and z of a vertex must lie next
  // to each other.
  shared_->mesh->AddTriangle(&vertices_[_i].x, &vertices_[_j].x, &vertices_[_k].x);
}

bool coldet_collision_model_c::Collide(collision_model_c* _other, collision_hit_t* _hit) {
  if (!_other) return false;
  coldet_collision_model_c* other = dynamic_cast<coldet_collision_model_c*>(_other);
  if (!other) throw std::runtime_error("Coldet collision model can only collide with objects of the same type.");
  float placed_other[16];
  ToMeshTransform(other->GetTransform(), placed_other);
  // The other model's own transform is passed: both may answer with one mesh.
  if (!PlacedMesh()->Collision(other->GetMeshModel(), -1, 0, placed_other)) return false;
  FillContact(*other, _hit);
  return true;
}

// Reads the last hit of this model's mesh, so it has to follow a successful collision test
// directly. With the point at (0, 0, 3) and this model's origin at (0, 0, 5), the first normal is
// (0, 0, 1).
void coldet_collision_model_c::FillContact(const coldet_collision_model_c& _other, collision_hit_t* _hit) const {
  vector3_c local;
  GetMeshModel()->GetCollisionPoint(&local.x, true);
  _hit->point = local * GetTransform();
  _hit->second_normal = NormalizedOrZero(_other.GetTransform().GetTranslation() - _hit->point);
  _hit->first_normal = NormalizedOrZero(GetTransform().GetTranslation() - _hit->point);
}

bool coldet_collision_model_c::RayTest(const collision_query_t& _query, collision_hit_t* _hit) {
  if (_query.mode == 0) return false;
  mesh_collision_model_c* mesh = PlacedMesh();
  if (!mesh->RayCollision(&_query.ray.origin.x, &_query.ray.direction.x, _query.mode == 3, _query.segment_min,
                          _query.segment_max))
    return false;
  const matrix4x3_c& m = GetTransform();
  vector3_c local;
  mesh->GetCollisionPoint(&local.x, true);
  _hit->point = local * m;
  float corners[9];
  mesh->GetCollidingTriangles(corners, nullptr, true);
  // The corners are moved to world space before the cross product, so the normal follows the
  // model's rotation. The corner order decides which side it points to.
  const vector3_c c0 = vector3_c(corners[0], corners[1], corners[2]) * m;
  const vector3_c c1 = vector3_c(corners[3], corners[4], corners[5]) * m;
  const vector3_c c2 = vector3_c(corners[6], corners[7], corners[8]) * m;
  vector3_c normal;
  normal.Cross(c1 - c0, c2 - c0);
  _hit->second_normal = _hit->first_normal = NormalizedOrZero(normal);
  return true;
}

mesh_collision_model_c* coldet_collision_model_c::PlacedMesh() const {
  float m[16];
  ToMeshTransform(GetTransform(), m);
  shared_->mesh->SetTransform(m);
  return shared_->mesh.get();
}

void coldet_collision_model_c::Build() {
  if (!shared_->built) {
    shared_->mesh->Finalize();
    shared_->built = true;
    shared_->radius = GetRadius();
  }
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<vector3_c>().swap(vertices_);
}

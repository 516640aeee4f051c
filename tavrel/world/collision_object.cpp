/*
 * Follows one body along its path between two updates and turns a meeting with another body into a
 * contact in the context. UpdateTransform shifts the current transform to the previous one and
 * rebuilds the box around both; TestCollision filters a pair, has SweepTest walk both models along
 * their paths, tells both owners and stores the hit. The transforms, their times and the radius
 * are shared by these steps, so the radius has to be set before a transform update, which grows
 * the box by it.
 */
#include "world/collision_object.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>

#include "world/collision_context.h"
#include "world/game_object.h"
#include "world/resource_registry.h"
#include "world/world_level.h"
#include "world/world_systems.h"
#include "z3k/geom_object.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/null_object.h"

namespace {

constexpr const char* k_debug_cube = "data\\debug\\cube.lwo";
constexpr class_id_t k_player_class = MakeClassId("usrp");
constexpr class_id_t k_building_class = MakeClassId("buil");
constexpr int k_max_sub_steps = 16;

// Writes the translation row only; the rotation rows stay, so a sweep does not turn the models on
// their way but tests both in their current attitude.
void PlaceTranslation(matrix4x3_c& _m, const vector3_c& _p) {
  _m.m[3][0] = _p.x;
  _m.m[3][1] = _p.y;
  _m.m[3][2] = _p.z;
}

}  // namespace

collision_object_c::collision_object_c(game_object_c* _owner) : owner_(_owner) {
  previous_transform_.SetIdentity();
  current_transform_.SetIdentity();
}

collision_object_c::~collision_object_c() {
  // A destructor must not throw: a context that lost the entry is reported and the link dropped.
  try {
    Unregister();
  } catch (const std::exception& _error) {
    std::cout << _error.what() << std::endl;
    context_ = nullptr;
  }
  if (debug_cube_) {
    if (world_level_c* level = GetWorldLevel()) level->RemoveFromMainScene(debug_cube_);
    if (world_systems_c* systems = GetWorldSystems())
      systems->GetResources().ReturnCopy(debug_cube_);
    else
      delete debug_cube_;
  }
}

void collision_object_c::Unregister() {
  if (context_) context_->RemoveObject(this);
}

void collision_object_c::SetStatic(bool _static) {
  if (_static == static_) return;
  // The flag is stored first, because the context is told without a value and has to read it from
  // the object.
  static_ = _static;
  if (context_) context_->OnStaticChanged(this);
}

void collision_object_c::SetModel(collision_model_c* _model) {
  if (!_model) return;
  // Setting the model already held must not free it; that call goes on to take its radius again.
  if (_model != model_) delete model_;
  model_ = _model;
  if (!model_->IsPrepared()) model_->Prepare();
  SetRadius(model_->GetRadius());
}

void collision_object_c::Create(uint32_t _key, const geom_object_c* _geometry, collision_context_c* _context) {
  delete model_;
  model_ = nullptr;
  collision_model_c* model = _context->CreateModel(_key);
  model_ = model;
  if (!model->IsPrepared()) {
    model->BeginBuild(0, 0);
    if (_geometry) AddGeometryTriangles(*model, *_geometry, 0);
    model->Prepare();
  }
  SetRadius(model->GetRadius());
}

// _base is the number of vertices already in the model. With _base 0 and parts of 4 and 3 points,
// index 2 of the second part becomes 6 and the result is 7. A skipped part adds no vertices and
// leaves _base alone.
uint32_t AddGeometryTriangles(collision_model_c& _model, const geom_object_c& _geometry, uint32_t _base) {
  for (uint32_t m = 0; m < _geometry.GetMeshCount(); ++m) {
    const mesh_c* mesh = _geometry.GetMeshByIndex(m);
    if (!mesh) continue;
    for (const auto& part_link : mesh->GetGeometryDef().parts) {
      const mesh_data_c* part = part_link.Get();
      if (!part || part->GetVerticesPerPrimitive() != 3) continue;
      const uint32_t points = uint32_t(part->points.size());
      for (const vector3_c& p : part->points) _model.AddVertex(p);
      const uint32_t primitives = part->GetPrimitiveCount(0);
      for (uint32_t i = 0; i < primitives; ++i) {
        const uint32_t a = part->GetVertexIndex(i, 0), b = part->GetVertexIndex(i, 1), c = part->GetVertexIndex(i, 2);
        // An index past the part's own points would name another part's vertex or none.
        if (a >= points || b >= points || c >= points) continue;
        _model.AddTriangle(a + _base, b + _base, c + _base);
      }
      _base += points;
    }
  }
  return _base;
}

void collision_object_c::ResetTransform(const matrix4x3_c& _transform) {
  // The zero previous time makes the next UpdateTransform start afresh, so the object is not swept
  // from the place it had before.
  previous_time_ = current_time_ = 0.0f;
  previous_transform_ = current_transform_ = _transform;
  const vector3_c p = _transform.GetTranslation();
  const vector3_c r(radius_, radius_, radius_);
  box_.Set(p - r, p + r);
}

void collision_object_c::UpdateTransform(float _time, const matrix4x3_c& _transform) {
  // A zero or equal previous time puts both ends of the path on the new transform. After a reset,
  // updates at 1.0, 1.1 and 1.2 give a path of no length, then 1.0 to 1.1, then 1.1 to 1.2.
  if (previous_time_ == 0.0f || previous_time_ == _time) {
    previous_transform_ = _transform;
    previous_time_ = _time;
  } else {
    previous_transform_ = current_transform_;
    previous_time_ = current_time_;
  }
  current_transform_ = _transform;
  current_time_ = _time;
  const vector3_c a = previous_transform_.GetTranslation();
  const vector3_c b = current_transform_.GetTranslation();
  const vector3_c r(radius_, radius_, radius_);
  box_.Set(vector3_c(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)) - r,
           vector3_c(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)) + r);
  UpdateDebugCube();
}

bool collision_object_c::SweepTest(collision_object_c* _other, collision_hit_t* _hit) {
  // An object without a shape meets nothing.
  if (!model_ || !_other->model_) return false;
  if (!BoxesOverlap(box_, _other->box_)) return false;
  const vector3_c from_a = previous_transform_.GetTranslation();
  const vector3_c from_b = _other->previous_transform_.GetTranslation();
  const vector3_c da = current_transform_.GetTranslation() - from_a;
  const vector3_c db = _other->current_transform_.GetTranslation() - from_b;
  // The path is counted in eighths of the radius: a motion of 1 with radius 4 gives 2 steps. The
  // object that needs more steps decides for both.
  const float na = da.Length() / (radius_ * 0.125f);
  const float nb = db.Length() / (_other->radius_ * 0.125f);
  // Compared as floats first, so that a huge (or not finite) motion never reaches the integer conversion.
  const float larger = std::max(na, nb);
  int n = larger < float(k_max_sub_steps) ? int(larger) : k_max_sub_steps;
  // Motion below an eighth of a radius truncates to 0; one step still tests the current positions
  // and keeps the divisions below defined.
  if (n <= 0) n = 1;
  const vector3_c step_a = da / float(n);
  const vector3_c step_b = db / float(n);
  matrix4x3_c ma = current_transform_;
  matrix4x3_c mb = _other->current_transform_;
  vector3_c pa = from_a, pb = from_b;
  for (int i = 0; i < n; ++i) {
    pa += step_a;
    pb += step_b;
    PlaceTranslation(ma, pa);
    PlaceTranslation(mb, pb);
    model_->SetTransform(ma);
    _other->model_->SetTransform(mb);
    if (model_->Collide(_other->model_, _hit)) {
      // With times 2.0 to 2.4, four steps and a meeting at i = 2, the time is 2.2.
      _hit->time = previous_time_ + (current_time_ - previous_time_) / float(n) * float(i);
      return true;
    }
  }
  return false;
}

bool collision_object_c::RayTest(const collision_query_t& _query, collision_hit_t* _hit) {
  if (_query.mode == 0 || !model_) return false;
  // A sweep leaves the model where it stopped, so the current transform is set again.
  model_->SetTransform(current_transform_);
  if (!model_->RayTest(_query, _hit)) return false;
  _hit->first = this;
  _hit->second = nullptr;
  _hit->time = current_time_;
  return true;
}

bool collision_object_c::TestCollision(collision_object_c* _other) {
  if (!context_) return false;
  game_object_c* a = owner_;
  game_object_c* b = _other->owner_;
  if (!context_->AreBuildingsColliding() &&
      (a->GetClassId() == k_building_class || b->GetClassId() == k_building_class))
    return false;
  if (context_->GetPairMode(a->GetClassId(), b->GetClassId()) == 0) return false;
  // The pair key is the same in either order, so when the other object tests this one later,
  // neither the sweep nor the OnCollide calls run twice.
  if (context_->HasCollided(uint32_t(a->GetSerialNumber()), uint32_t(b->GetSerialNumber()))) return false;
  collision_hit_t hit;
  if (!SweepTest(_other, &hit)) return false;
  hit.first = this;
  hit.second = _other;
  a->OnCollide(b);
  b->OnCollide(a);
  context_->AddCollision(hit, uint32_t(a->GetSerialNumber()), uint32_t(b->GetSerialNumber()));
  return true;
}

void collision_object_c::UpdateDebugCube() {
  if (!owner_ || owner_->GetClassId() == k_player_class) return;
  world_level_c* level = GetWorldLevel();
  const bool show = (level && level->IsCollisionDebugOn()) || debug_draw_;
  // The cube is made on first need and then kept: when showing ends it is hidden, and the
  // destructor gives it back.
  if (!debug_cube_ && show && level) {
    if (world_systems_c* systems = GetWorldSystems()) {
      debug_cube_ = systems->GetResources().GetNullObject(k_debug_cube, systems->GetRenderer());
      if (debug_cube_) {
        debug_cube_->SetVisible(true, false);
        level->AddToMainScene(debug_cube_);
      }
    }
  }
  if (!debug_cube_) return;
  debug_cube_->SetVisible(show, false);
  if (show) {
    debug_cube_->SetPosition(box_.GetCenter());
    debug_cube_->SetScale(box_.GetSize() * 0.5f);
  }
}

void DestroyCollisionObject(collision_object_c* _object) {
  if (!_object) return;
  delete _object->GetModel();
  delete _object;
}

// Stand-ins for the collision tests: game objects with a class, serial and position, a list that files them by box
// in place of the octree, cube meshes and a model that only counts and records its placements.
#pragma once

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "world/basic_game_object.h"
#include "world/class_registry.h"
#include "world/coldet_collision_model.h"
#include "world/collision_context.h"
#include "world/collision_object.h"
#include "world/collision_space.h"
#include "world/game_object.h"
#include "z3k/bounding_box.h"

namespace collision_test {

// A game object with a class, a serial and a place of the test's choosing; it owns its collision object.
class owner_c : public game_object_c {
 public:
  owner_c(const char* _class, uint32_t _serial, const vector3_c& _position = vector3_c())
      : object(*new collision_object_c(this)) {
    object_init_t init;
    init.class_id = MakeClassId(_class);
    InitFromParams(&init);
    serial_number_ = int32_t(_serial);
    SetCollisionObject(&object);
    transform.SetIdentity();
    MoveTo(_position);
  }
  // The collision step of a game object's end: the model, then the collision object.
  ~owner_c() override {
    DestroyCollisionObject(GetCollisionObject());
    SetCollisionObject(nullptr);
  }
  void GetTransform(matrix4x3_c& _transform) const override {
    ++transform_reads;
    _transform = transform;
  }
  bool IsDrawn() override { return drawn; }
  void OnCollide(game_object_c* _other) override { collided_with.push_back(_other); }

  void MoveTo(const vector3_c& _p) {
    transform.m[3][0] = _p.x;
    transform.m[3][1] = _p.y;
    transform.m[3][2] = _p.z;
  }

  collision_object_c& object;
  matrix4x3_c transform;
  bool drawn = true;
  mutable int transform_reads = 0;
  std::vector<game_object_c*> collided_with;
};

// Every filed owner is one node; a query meets the owners whose filed box overlaps.
class list_space_c : public collision_space_c {
 public:
  void File(game_object_c* _owner) { boxes[_owner] = _owner->GetCollisionObject()->GetBox(); }
  bool Update(game_object_c* _owner, const bounding_box_c& _box) override {
    boxes[_owner] = _box;
    return true;
  }
  int32_t Query(const bounding_box_c& _box, std::vector<game_object_c*>& _out, uint32_t* _visited) override {
    for (const auto& entry : boxes)
      if (BoxesOverlap(entry.second, _box)) _out.push_back(entry.first);
    if (_visited) *_visited = uint32_t(boxes.size());
    return int32_t(_out.size());
  }
  std::map<game_object_c*, bounding_box_c> boxes;
};

// The twelve triangles of a cube of half size _half around the model's origin.
inline void AddCube(collision_model_c& _model, float _half) {
  for (int i = 0; i < 8; ++i)
    _model.AddVertex(vector3_c(i & 1 ? _half : -_half, i & 2 ? _half : -_half, i & 4 ? _half : -_half));
  const uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  for (const auto& f : faces) {
    _model.AddTriangle(f[0], f[1], f[2]);
    _model.AddTriangle(f[0], f[2], f[3]);
  }
}

inline coldet_collision_model_c* MakeCube(collision_context_c* _context, float _half) {
  auto* model = new coldet_collision_model_c(_context);
  AddCube(*model, _half);
  return model;
}

// Counts its tests, records every placement and meets the other at the test numbered hit_at (from 0; -1 never).
class counting_model_c : public collision_model_c {
 public:
  explicit counting_model_c(float _radius, int _hit_at = -1) : collision_model_c(nullptr), hit_at(_hit_at) {
    AddVertex(vector3_c(_radius, 0, 0));
  }
  void AddTriangle(uint32_t, uint32_t, uint32_t) override {}
  bool Collide(collision_model_c*, collision_hit_t*) override { return tests++ == hit_at; }
  bool RayTest(const collision_query_t&, collision_hit_t*) override {
    ++ray_tests;
    return true;
  }
  void OnTransformChanged(const matrix4x3_c& _transform) override { placements.push_back(_transform.GetTranslation()); }

  int hit_at;
  int tests = 0;
  int ray_tests = 0;
  std::vector<vector3_c> placements;
};

// Creates a basic object marked with its row, as the factory's own test expects whichever test registers first.
template <int N>
basic_game_object_c* CreateMarked(const object_init_t* _init) {
  auto* object = new basic_game_object_c();
  object->InitFromParams(_init);
  object->SetGeneratorId(N);
  return object;
}

template <int... N>
void RegisterMarked(std::integer_sequence<int, N...>) {
  const create_function_t create[k_game_class_count] = {&CreateMarked<N>...};
  RegisterGameClasses(create);
}

// Registers the game's sixteen classes so that contexts made afterwards see them; a second call changes nothing.
inline void RegisterClasses() { RegisterMarked(std::make_integer_sequence<int, k_game_class_count>()); }

}  // namespace collision_test

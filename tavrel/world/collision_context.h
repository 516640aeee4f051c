// The registry of a level's collision objects: keyed by their owners' serial numbers, refreshed and searched
// through the spatial index once per update, each touching pair recorded once under its pair key.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "world/class_id.h"
#include "world/collision_model.h"

class bounding_box_c;
class collision_object_c;
class game_object_c;
class collision_space_c;

// Both full serials, the larger in the high half, so (a, b) and (b, a) share it.
uint64_t CollisionPairKey(uint32_t _a, uint32_t _b);
// A contact of one object with the world. Serials are signed numbers from 0, so no pair of them reaches bit 63:
// world contacts sort after every object pair and share no key with one.
uint64_t CollisionWorldKey(uint32_t _serial);
// One of the six statistic names, or null for another index.
const char* GetCollisionStatisticName(uint32_t _index);

class collision_context_c {
 public:
  static constexpr uint32_t k_default_mode = 3;

  using object_map_t = std::map<uint32_t, collision_object_c*>;
  using hit_map_t = std::map<uint64_t, collision_hit_t>;

  // The class count, and so the mode grid, is fixed here.
  explicit collision_context_c(collision_space_c* _space);
  virtual ~collision_context_c();
  collision_context_c(const collision_context_c&) = delete;
  collision_context_c& operator=(const collision_context_c&) = delete;

  // The caller owns the model.
  virtual collision_model_c* CreateModel(uint32_t _key) = 0;
  // A prepared model of the box's twelve triangles; the caller owns it.
  virtual collision_model_c* CreateBoxModel(const bounding_box_c& _box);

  // Null, or an object linked to a context already, is ignored. An owner whose serial is registered for another
  // object leaves the object unlinked, with a line in the engine log.
  void AddObject(collision_object_c* _object);
  // Null, or an object not linked here, is ignored. A linked object missing from the map throws std::logic_error.
  void RemoveObject(collision_object_c* _object);

  // The ordered pair (a, b) only; mode 0 is never tested.
  void SetPairMode(class_id_t _a, class_id_t _b, uint32_t _mode);
  // Every pair (a, b).
  void SetClassMode(class_id_t _a, uint32_t _mode);
  // Ids that were not registered when the context was made answer the default.
  uint32_t GetPairMode(class_id_t _a, class_id_t _b) const;
  uint32_t GetClassCount() const { return class_count_; }

  // While false, pairs with a building are not tested.
  void EnableBuildingsCollision(bool _on) { buildings_collide_ = _on; }
  bool AreBuildingsColliding() const { return buildings_collide_; }

  bool HasCollided(uint32_t _serial_a, uint32_t _serial_b) const;
  // An entry already under the key stays unchanged.
  void AddCollision(const collision_hit_t& _hit, uint32_t _serial_a, uint32_t _serial_b);
  // A contact with the world, moved into the step collisions at the end of the next update.
  void AddSegment(const collision_hit_t& _hit, uint32_t _serial);
  const hit_map_t& GetCollisions() const { return step_collisions_; }
  // Appends every contact of _object, in key order.
  void GetCollisionsOf(const collision_object_c* _object, std::vector<collision_hit_t>& _out) const;
  const object_map_t& GetObjects() const { return objects_; }
  // The registered object's static flag changed: it joins or leaves the moving ones.
  void OnStaticChanged(collision_object_c* _object);

  void Update(float _time);

  // Index 0 to 5; any other gives 0.
  double GetStatistic(uint32_t _index) const;
  // Bit 0: the header line; bit 1: one line per registered object.
  void Dump(std::ostream& _out, uint32_t _flags) const;

 private:
  void InitPairModes();
  // -1 for an id without a registration number.
  int64_t PairIndex(class_id_t _a, class_id_t _b) const;
  int64_t ClassNumber(class_id_t _id) const;
  struct moving_t {
    uint32_t serial;
    collision_object_c* object;
  };
  // Keeps the moving list in serial order.
  void AddMoving(uint32_t _serial, collision_object_c* _object);
  void RemoveMoving(uint32_t _serial);
  // The first entry whose serial is not below _serial.
  std::vector<moving_t>::iterator FindMoving(uint32_t _serial);
  // The queries of every moving object in the space's place order, so that each reads what the one before read.
  void QueryAhead();

  object_map_t objects_;
  // The registered objects whose static flag is clear, in serial order: an update walks these, not every object.
  std::vector<moving_t> moving_;
  std::vector<uint32_t> pair_modes_;
  uint32_t class_count_ = 0;
  hit_map_t step_collisions_;
  hit_map_t pending_world_;
  collision_space_c* space_;
  bool buildings_collide_ = true;
  std::vector<game_object_c*> candidates_;
  std::vector<collision_object_c*> dynamic_;
  // By the index in dynamic_: the swept box made in this update, and the answer of its query run ahead, which holds
  // while the box and the space's revision stay.
  struct found_t {
    uint32_t begin;
    uint32_t end;
    uint32_t visited;
  };
  std::vector<bounding_box_c> swept_;
  std::vector<found_t> found_at_;
  std::vector<game_object_c*> found_;
  // The place order of the moving objects and the sort's scratch.
  std::vector<uint64_t> order_;
  std::vector<uint64_t> order_scratch_;

  int32_t objects_tested_ = 0;
  float average_tested_ = 0.0f;
  int32_t nodes_tested_ = 0;
  int32_t average_nodes_ = 0;
  int32_t dynamic_objects_ = 0;
};

struct coldet_mesh_t;

class coldet_collision_context_c : public collision_context_c {
 public:
  // Each model of this key is built on its own (the boxes around objects' own bounds).
  static constexpr uint32_t k_unshared_key = 0xFFFFFFFFu;

  explicit coldet_collision_context_c(collision_space_c* _space) : collision_context_c(_space) {}
  ~coldet_collision_context_c() override;

  // A new triangle-mesh model. While a model of the key built earlier lives, the new one answers with its mesh
  // and comes prepared; the mesh goes with the last model using it.
  collision_model_c* CreateModel(uint32_t _key) override;
  // Boxes of the same corners share one mesh, as the models of a key do: a level makes many objects of one model,
  // and each would build the same tree.
  collision_model_c* CreateBoxModel(const bounding_box_c& _box) override;
  // The keys and boxes whose mesh some model still uses.
  size_t GetSharedMeshCount() const;

 private:
  // A box by the bits of its two corners.
  using box_key_t = std::array<uint32_t, 6>;
  std::map<uint32_t, std::weak_ptr<coldet_mesh_t>> meshes_;
  std::map<box_key_t, std::weak_ptr<coldet_mesh_t>> boxes_;
};

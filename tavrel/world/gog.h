// The object generator: objects that only matter in view (clouds, meteors) are kept as records, and each frame an
// object is made, or taken from the pool, for every record inside the camera's view and its "dist".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/euler.h"
#include "core/vector.h"
#include "world/class_id.h"
#include "world/gom_desc.h"
#include "world/noncopyable.h"

class basic_game_object_c;
class camera_c;
class class_registry_t;
struct object_pool_t;

struct gog_record_t {
  class_id_t class_id = 0;
  class_id_t params_id = 0;
  vector3_c position;
  euler_c orientation;
  // Negative: retired, never generated again.
  float scale = 1.0f;
};

struct gog_node_t {
  uint32_t count = 0;
  // Around the records' positions.
  vector3_c minimum;
  vector3_c maximum;
  vector3_c centroid;
  std::unique_ptr<gog_node_t> children[8];
  // Record numbers; filled only in a leaf.
  std::vector<uint32_t> records;
};

class gog_c : noncopyable_c {
 public:
  static constexpr uint32_t k_leaf_size = 16;

  // Without a registry the program's class factory makes the objects.
  explicit gog_c(object_pool_t* _pool = nullptr, const class_registry_t* _registry = nullptr)
      : pool_(_pool), registry_(_registry) {}
  ~gog_c() { Clear(); }

  // Returns the new record's 1-based number.
  uint32_t AddRecord(const game_object_desc_t& _desc);
  // Over all records; records added later are not found until the next build.
  void BuildRecordTree();
  // Empties _out, then appends the records whose positions lie strictly inside the box.
  int32_t GetGameObjects(const vector3_c& _min, const vector3_c& _max, std::vector<uint32_t>& _out);
  void GenerateObjectsInVF();
  void Process(float _time);
  // The record's object, or one brought back from the pool (never a new one); null outside the records.
  basic_game_object_c* GetGameObject(uint32_t _number);
  void RetireRecord(uint32_t _number);
  // Deletes the generated objects, the tree and the records.
  void Clear();

  void SetCamera(camera_c* _camera) { camera_ = _camera; }
  camera_c* GetCamera() const { return camera_; }
  void SetRange(float _range) { range_ = _range; }
  float GetRange() const { return range_; }
  void SetPool(object_pool_t* _pool) { pool_ = _pool; }

  const std::vector<gog_record_t>& GetRecords() const { return records_; }
  const gog_node_t* GetRecordTree() const { return tree_.get(); }
  // The record's generated object, without bringing one back; null when it has none.
  basic_game_object_c* FindGenerated(uint32_t _number) const;
  size_t GetGeneratedCount() const { return generated_.size(); }

 private:
  struct generated_t {
    basic_game_object_c* object;
    class_id_t class_id;
    class_id_t params_id;
  };

  std::unique_ptr<gog_node_t> BuildNode(std::vector<uint32_t>&& _records) const;
  void Visit(const gog_node_t& _node, std::vector<uint32_t>& _out) const;
  void Enter(uint32_t _number, basic_game_object_c* _object);

  std::vector<gog_record_t> records_;
  std::unique_ptr<gog_node_t> tree_;
  vector3_c query_min_;
  vector3_c query_max_;
  camera_c* camera_ = nullptr;
  float range_ = 500.0f;
  object_pool_t* pool_;
  const class_registry_t* registry_;
  std::vector<uint32_t> query_;
  std::map<uint32_t, generated_t> generated_;
  // By record number less one: whether generated_ holds it, for the view pass's quick skip.
  std::vector<bool> has_object_;
};

// The game object manager: owns every object of a level, gives each an id, processes them in id order every frame,
// moves killed ones into the pool at the end of the frame and reuses them for later adds. It embeds the object
// generator and owns the level's octree.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/vector.h"
#include "world/basic_game_object.h"
#include "world/class_id.h"
#include "world/gog.h"
#include "world/gom_desc.h"
#include "world/noncopyable.h"
#include "world/object_init.h"
#include "world/object_pool.h"

class basic_game_object_c;
class camera_c;
class class_registry_t;
class game_object_c;
class octree_c;

class gom_c : noncopyable_c {
 public:
  gom_c();
  // Tests give a factory of their own.
  explicit gom_c(const class_registry_t& _registry);
  ~gom_c();

  // Positive ids are the manager's, negative ones the generator's (minus the record number); every caller in the
  // game passes mode 0.
  int32_t AddGameObject(const game_object_desc_t& _desc, int32_t _mode);
  // Dead objects too, until they are thrown out; null for 0 and for unknown ids.
  basic_game_object_c* GetGameObject(int32_t _id);
  // Inactive copies, killed and pooled, without ids, for later adds to reuse; the pool counts them apart
  // (GetReservedCount) until an add takes them.
  void ReserveObjects(class_id_t _class_id, class_id_t _params_id, int32_t _count);
  void Process(float _time);
  // Objects, pool, generator and octree; the id counter goes on.
  void RemoveAllGameObjects();
  void CreateOctree(const vector3_c& _min, const vector3_c& _max, uint32_t _depth);
  octree_c* GetOctree() { return octree_.get(); }
  // Append to _out (not emptied), in id order, dead objects included.
  int32_t GetObjectIdsOfClass(class_id_t _class_id, std::vector<int32_t>& _out);
  // Appends only game objects but counts every object of the class.
  int32_t GetGameObjectsOfClass(class_id_t _class_id, std::vector<game_object_c*>& _out);
  void PauseObjects(bool _paused);

  void ResetGenerator() { generator_.BuildRecordTree(); }
  void SetGeneratorCamera(camera_c* _camera) { generator_.SetCamera(_camera); }
  void SetGeneratorRange(float _range) { generator_.SetRange(_range); }
  void RetireGenerated(uint32_t _number) { generator_.RetireRecord(_number); }

  gog_c& GetGenerator() { return generator_; }
  object_pool_t& GetPool() { return pool_; }
  size_t GetObjectCount() const { return objects_.size(); }
  // The rockets in flight: each rocket adds itself when it is set up and takes itself out when killed.
  std::vector<game_object_c*>& GetRockets() { return rockets_; }

 private:
  struct entry_t {
    basic_game_object_c* object;
    int32_t id;
    class_id_t class_id;
    class_id_t params_id;
  };

  // The entry of _id, or where it would go.
  std::vector<entry_t>::iterator Find(int32_t _id);
  // Dead objects into the pool, their entries out.
  void ThrowOutDead();

  std::vector<game_object_c*> rockets_;
  // Ascending ids: a new id is larger than every other but one taken by an add still under way, so entries are
  // appended, seldom inserted a place or two before the end.
  std::vector<entry_t> objects_;
  const class_registry_t& registry_;
  int32_t next_id_ = 1;
  // The kill count when the table last held no dead object.
  uint64_t kills_thrown_out_ = 0;
  object_pool_t pool_;
  gog_c generator_;
  std::unique_ptr<octree_c> octree_;
};

// For script commands.
basic_game_object_c* GetGameObject(gom_c* _manager, int32_t _id);

// A pooled object's InitFromParams; the object is deleted when it throws, so that nothing leaks.
void InitPooledObject(basic_game_object_c* _object, const object_init_t& _init);

// The create function of a class: the object is deleted when its InitFromParams throws.
template <class T>
basic_game_object_c* CreateGameObject(const object_init_t* _init) {
  std::unique_ptr<T> object(new T);
  object->InitFromParams(_init);
  return object.release();
}

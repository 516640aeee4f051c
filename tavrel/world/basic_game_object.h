// The root of everything the object manager holds: name, ids, owning script state, processing times and distances,
// the dead flag and the generator record it was made for.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "world/class_id.h"
#include "world/noncopyable.h"
#include "world/object_init.h"

struct lua_State;

class basic_game_object_c : public noncopyable_c {
 public:
  basic_game_object_c() = default;

  virtual bool IsGameObject() const { return false; }
  virtual ~basic_game_object_c();
  // The result is not used by the manager or the generator.
  virtual float Process(float _time);
  virtual void SetName(const char* _name);
  virtual void SetScriptState(lua_State* _state);
  // Asks the cache for what Process reads beyond the object's first lines (step 0), then for what those lines point
  // to (step 1); the manager calls each step a few objects ahead of the one it processes, step 1 nearer.
  virtual void PrefetchForProcess(unsigned) const {}

  // Takes the ids from _init, revives the object and runs OnInitFromParams. Its file errors and standard exceptions
  // leave as runtime errors naming the class and the parameter set; other exceptions pass unchanged.
  void InitFromParams(const object_init_t* _init);
  // OnKill, then dead; the object stays where it is until the manager or the generator moves it to the pool.
  void Kill();
  // Kills of every object so far: the manager looks for dead objects only when it has moved on.
  static uint64_t GetKillCount();

  const string_c& GetName() const { return name_; }
  lua_State* GetScriptState() const { return script_state_; }
  class_id_t GetClassId() const { return class_id_; }
  class_id_t GetParamsId() const { return params_id_; }
  int32_t GetObjectId() const { return object_id_; }
  void SetObjectId(int32_t _id) { object_id_ = _id; }
  bool IsDead() const { return dead_; }
  uint32_t GetGeneratorId() const { return generator_id_; }
  void SetGeneratorId(uint32_t _id) { generator_id_ = _id; }
  float GetNextProcessingTime() const { return next_processing_time_; }
  void SetNextProcessingTime(float _time) { next_processing_time_ = _time; }
  float GetProcessingDistance() const { return processing_distance_; }
  void SetProcessingDistance(float _distance) { processing_distance_ = _distance; }
  float GetSecondDistance() const { return second_distance_; }
  void SetSecondDistance(float _distance) { second_distance_ = _distance; }

 protected:
  virtual void OnInitFromParams(const object_init_t* _init);
  virtual void OnKill();

 public:
  // Classes with shared scene resources reserve that many extra copies of them.
  virtual void ReserveResources(uint32_t _count);

 private:
  float next_processing_time_ = 0.0f;
  // In the first cache line with the virtual table and the processing time: the manager's walks read only these.
  bool dead_ = false;
  // Set from "processing_lod"; -1 means none.
  float processing_distance_ = -1.0f;
  // Negative: no processing-range limit.
  float second_distance_ = -1.0f;
  string_c name_;
  // 0 until the manager adds the object: generated objects and reserve copies have none.
  int32_t object_id_ = 0;
  lua_State* script_state_ = nullptr;
  class_id_t class_id_ = 0;
  class_id_t params_id_ = 0;
  // 1-based record of the object generator; 0 for other objects.
  uint32_t generator_id_ = 0;
};

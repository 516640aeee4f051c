// A game object held across frames without owning it: its pointer, its id and its serial number. It reads as null
// once the manager no longer holds that object under that id, the object is dead, or the pooled object was reused.
#pragma once

#include <cstdint>

class game_object_c;

class object_ref_t {
 public:
  object_ref_t() = default;
  // Null, and objects neither the level's manager nor its generator holds, make an empty reference.
  explicit object_ref_t(game_object_c* _object);

  // The object while it is the one referred to and alive, else null.
  game_object_c* Get() const;
  bool IsSet() const { return object_ != nullptr; }
  // Compares what was stored, alive or not.
  bool Refers(const game_object_c* _object) const { return _object && _object == object_; }
  void Reset() { *this = object_ref_t(); }

 private:
  game_object_c* object_ = nullptr;
  int32_t id_ = 0;
  int32_t serial_ = -1;
};

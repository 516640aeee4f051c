// The class factory: one program-wide map from the class id of each game-object class to its registration number,
// create function and generation policy.
#pragma once

#include <cstdint>
#include <map>

#include "world/class_id.h"
#include "world/object_init.h"

class basic_game_object_c;

// Allocates the object, runs InitFromParams(_init) on it and returns it; the caller owns it.
using create_function_t = basic_game_object_c* (*)(const object_init_t* _init);

struct class_record_t {
  // Dense from 0 in registration order: the collision tables index by it.
  uint32_t number = 0;
  create_function_t create = nullptr;
  // 0: generated for add modes 0 and 1; 1: generated for add mode 1; 2: always managed.
  uint32_t policy = 2;
};

struct class_registrar_t {
  create_function_t create = nullptr;
  uint32_t policy = 2;
};

class class_registry_t {
 public:
  // False, and the first record kept, when the id is registered already; a refused id takes no number.
  bool RegisterClass(class_id_t _id, const class_registrar_t& _registrar);
  // Null for an id that is not registered.
  const class_record_t* FindClass(class_id_t _id) const;
  uint32_t GetClassCount() const { return uint32_t(classes_.size()); }
  // Throws "Cannot create instance of class with ID: xxxx" for an id that is not registered.
  basic_game_object_c* CreateInstance(class_id_t _id, const object_init_t* _init) const;

 private:
  std::map<class_id_t, class_record_t> classes_;
  uint32_t counter_ = 0;
};

// The one registry, made on first use.
class_registry_t& GetClassRegistry();

// The game's classes in registration order: the name each registers under and its generation policy.
struct game_class_t {
  const char* name;
  uint32_t policy;
};
constexpr int k_game_class_count = 16;
extern const game_class_t k_game_class_table[k_game_class_count];

// Registers the sixteen classes of the table in its order, _create[i] for row i. Called once at start-up, so the
// order never depends on static initialisation.
void RegisterGameClasses(const create_function_t (&_create)[k_game_class_count]);

/*
 * Holds the class table and the map behind the factory. Registration turns each table name into an
 * id and pairs it with the create function of the same row; CreateInstance later finds it by that
 * id.
 */
#include "world/class_registry.h"

#include <stdexcept>
#include <string>

// Only the first four characters of a name reach the id, so "buil_ding" registers as "buil". The
// row order fixes the class numbers.
const game_class_t k_game_class_table[k_game_class_count] = {
    {"bigp", 2},     {"buil_ding", 2}, {"bullet", 2},  {"plbu", 2}, {"clou_d", 0}, {"aiplane", 2},
    {"usrplane", 2}, {"lsrg", 2},      {"mete_or", 0}, {"plgu", 2}, {"prgu", 2},   {"robo_t", 2},
    {"rckt", 2},     {"prbu", 2},      {"rlau", 2},    {"usrc", 2},
};

bool class_registry_t::RegisterClass(class_id_t _id, const class_registrar_t& _registrar) {
  const bool added = classes_.emplace(_id, class_record_t{counter_, _registrar.create, _registrar.policy}).second;
  // Advanced only after a real insert, which keeps the numbers dense.
  if (added) ++counter_;
  return added;
}

const class_record_t* class_registry_t::FindClass(class_id_t _id) const {
  const auto it = classes_.find(_id);
  return it == classes_.end() ? nullptr : &it->second;
}

basic_game_object_c* class_registry_t::CreateInstance(class_id_t _id, const object_init_t* _init) const {
  const class_record_t* record = FindClass(_id);
  // A record without a create function is refused like an unknown id.
  if (!record || !record->create)
    throw std::runtime_error(std::string("Cannot create instance of class with ID: ") + class_id_text_t(_id).text);
  return record->create(_init);
}

class_registry_t& GetClassRegistry() {
  static class_registry_t registry;
  return registry;
}

void RegisterGameClasses(const create_function_t (&_create)[k_game_class_count]) {
  class_registry_t& registry = GetClassRegistry();
  for (int i = 0; i < k_game_class_count; ++i)
    registry.RegisterClass(MakeClassId(k_game_class_table[i].name), {_create[i], k_game_class_table[i].policy});
}

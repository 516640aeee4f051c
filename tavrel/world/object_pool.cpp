#include "world/object_pool.h"

#include "world/basic_game_object.h"

basic_game_object_c* object_pool_t::Take(class_id_t _class_id, class_id_t _params_id) {
  const auto set = classes.find(_class_id);
  if (set == classes.end()) return nullptr;
  const auto it = set->second.find(_params_id);
  if (it == set->second.end()) return nullptr;
  basic_game_object_c* object = it->second;
  set->second.erase(it);
  return object;
}

void object_pool_t::Put(basic_game_object_c* _object, class_id_t _class_id, class_id_t _params_id) {
  classes[_class_id].emplace(_params_id, _object);
}

void object_pool_t::Clear() {
  for (auto& set : classes)
    for (auto& entry : set.second) delete entry.second;
  classes.clear();
}

size_t object_pool_t::GetCount() const {
  size_t count = 0;
  for (const auto& set : classes) count += set.second.size();
  return count;
}

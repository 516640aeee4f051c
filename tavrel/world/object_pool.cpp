#include "world/object_pool.h"

#include <algorithm>

#include "world/basic_game_object.h"

basic_game_object_c* object_pool_t::Take(class_id_t _class_id, class_id_t _params_id) {
  const auto set = classes.find(_class_id);
  if (set == classes.end()) return nullptr;
  const auto it = set->second.find(_params_id);
  if (it == set->second.end()) return nullptr;
  // Room first: the object stays pooled when growing fails.
  if (spare_nodes_.size() == spare_nodes_.capacity())
    spare_nodes_.reserve(std::max<size_t>(16, 2 * spare_nodes_.size()));
  basic_game_object_c* object = it->second;
  spare_nodes_.push_back(set->second.extract(it));
  return object;
}

void object_pool_t::Put(basic_game_object_c* _object, class_id_t _class_id, class_id_t _params_id) {
  set_t& set = classes[_class_id];
  // The end as the hint: a put usually has the largest params id of its class, and then goes in without a search;
  // otherwise the hint is passed over and the object goes after every object of its params id all the same.
  if (spare_nodes_.empty()) {
    set.emplace_hint(set.end(), _params_id, _object);
    return;
  }
  set_t::node_type node = std::move(spare_nodes_.back());
  spare_nodes_.pop_back();
  node.key() = _params_id;
  node.mapped() = _object;
  set.insert(set.end(), std::move(node));
}

void object_pool_t::Clear() {
  for (auto& set : classes)
    for (auto& entry : set.second) delete entry.second;
  classes.clear();
  spare_nodes_.clear();
}

size_t object_pool_t::GetCount() const {
  size_t count = 0;
  for (const auto& set : classes) count += set.second.size();
  return count;
}

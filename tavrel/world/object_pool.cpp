/*
 * Objects wait in queues found by class id, then params id, while a separate set marks the
 * reserved ones; Take, PutReserved and Clear change both, so the set names only queued objects.
 */
#include "world/object_pool.h"

#include "world/basic_game_object.h"

basic_game_object_c* object_pool_t::Take(class_id_t _class_id, class_id_t _params_id) {
  const auto set = classes.find(_class_id);
  if (set == classes.end()) return nullptr;
  const auto queue = set->second.find(_params_id);
  if (queue == set->second.end() || queue->second.empty()) return nullptr;
  basic_game_object_c* object = queue->second.front();
  queue->second.pop_front();
  // A killed object is not in the set, so erasing it changes nothing; the test spares the hash
  // lookup once no reserved copies remain.
  if (!reserved.empty()) reserved.erase(object);
  return object;
}

void object_pool_t::Put(basic_game_object_c* _object, class_id_t _class_id, class_id_t _params_id) {
  classes[_class_id][_params_id].push_back(_object);
}

void object_pool_t::PutReserved(basic_game_object_c* _object, class_id_t _class_id, class_id_t _params_id) {
  // Marked before queuing: if this insert throws, nothing is queued yet, and if Put throws, the
  // mark is undone below.
  reserved.insert(_object);
  try {
    Put(_object, _class_id, _params_id);
  } catch (...) {
    reserved.erase(_object);
    throw;
  }
}

void object_pool_t::Clear() {
  for (auto& set : classes)
    for (auto& queue : set.second)
      for (basic_game_object_c* object : queue.second) delete object;
  classes.clear();
  reserved.clear();
}

size_t object_pool_t::GetCount() const {
  size_t count = 0;
  for (const auto& set : classes)
    for (const auto& queue : set.second) count += queue.second.size();
  return count;
}

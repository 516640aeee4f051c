// Killed objects kept for reuse: per class id, the objects ordered by params id, first in first out within one
// params id.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "world/class_id.h"
#include "world/noncopyable.h"

class basic_game_object_c;

struct object_pool_t : noncopyable_c {
  object_pool_t() = default;
  ~object_pool_t() { Clear(); }

  // The object of exactly that params id put in earliest, taken out; null when there is none.
  basic_game_object_c* Take(class_id_t _class_id, class_id_t _params_id);
  // The pool owns the object from now on; it goes after every object of the same params id.
  void Put(basic_game_object_c* _object, class_id_t _class_id, class_id_t _params_id);
  // Deletes every pooled object.
  void Clear();

  size_t GetCount() const;

  using set_t = std::multimap<class_id_t, basic_game_object_c*>;
  // A multimap inserts equal keys at their upper end, which keeps them in the order they were put in.
  std::map<class_id_t, set_t> classes;

 private:
  // The nodes of taken objects, for later puts: objects cycle through the pool every frame.
  std::vector<set_t::node_type> spare_nodes_;
};

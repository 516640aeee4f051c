// Killed objects kept for reuse: per class id and params id, first in first out.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <unordered_set>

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
  // Put, for a copy made ahead of the adds (ReserveObjects): counted apart until one takes it. When it throws, the
  // pool does not own the object.
  void PutReserved(basic_game_object_c* _object, class_id_t _class_id, class_id_t _params_id);
  // Deletes every pooled object.
  void Clear();

  size_t GetCount() const;
  // The reserved copies no add has taken yet; the killed objects waiting for reuse are not among them.
  size_t GetReservedCount() const { return reserved.size(); }

  // A queue per params id: objects cycle through the pool every frame, and a queue takes and gives them without a
  // node of its own for each.
  using set_t = std::map<class_id_t, std::deque<basic_game_object_c*>>;
  std::map<class_id_t, set_t> classes;
  std::unordered_set<const basic_game_object_c*> reserved;
};

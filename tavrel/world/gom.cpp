#include "world/gom.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "world/class_registry.h"
#include "world/game_object.h"
#include "world/gom_profiler_block.h"
#include "world/octree.h"
#include "world/resource_registry.h"
#include "world/world_systems.h"

void InitPooledObject(basic_game_object_c* _object, const object_init_t& _init) {
  try {
    _object->InitFromParams(&_init);
  } catch (...) {
    delete _object;
    throw;
  }
}

namespace {

// Objects are large and far apart; what the walk reads of the next few is fetched while this one runs: first the
// line with the virtual table and the dead flag, later, through the virtual table, what the object's Process reads,
// and last what that points to.
constexpr size_t k_walk_ahead = 12;
constexpr size_t k_process_ahead = 8;
constexpr size_t k_linked_ahead = 4;
// The throw-out reads only the dead flag of each object: its steps are short, so it asks further ahead.
constexpr size_t k_throw_out_ahead = 32;

void PrefetchObject(const basic_game_object_c* _object) { __builtin_prefetch(_object); }

}  // namespace

gom_c::gom_c() : gom_c(GetClassRegistry()) {}

gom_c::gom_c(const class_registry_t& _registry) : registry_(_registry), generator_(&pool_, &_registry) {}

gom_c::~gom_c() { RemoveAllGameObjects(); }

int32_t gom_c::AddGameObject(const game_object_desc_t& _desc, int32_t _mode) {
  if (!octree_) throw std::runtime_error("gom_c::AddGameObject() octree == 0");
  const class_record_t* record = registry_.FindClass(_desc.class_id);
  if (!record)
    throw std::runtime_error(std::string("Cannot add object of class with ID: ") +
                             class_id_text_t(_desc.class_id).text);
  if ((record->policy == 0 && (_mode == 0 || _mode == 1)) || (record->policy == 1 && _mode == 1))
    return -int32_t(generator_.AddRecord(_desc));

  object_init_t init;
  init.class_id = _desc.class_id;
  init.position = _desc.position;
  init.orientation = _desc.orientation;
  init.scale = _desc.scale;
  init.text = _desc.text;
  init.params_id = _desc.params_id;

  basic_game_object_c* object = pool_.Take(_desc.class_id, _desc.params_id);
  // The id is used up even when the object then fails to initialise.
  const int32_t id = next_id_++;
  if (object) {
    object->SetObjectId(id);
    object->SetScriptState(_desc.script_state);
    object->SetName(_desc.name.GetData());
    InitPooledObject(object, init);
  } else {
    object = registry_.CreateInstance(_desc.class_id, &init);
    object->SetObjectId(id);
    object->SetScriptState(_desc.script_state);
    object->SetName(_desc.name.GetData());
  }
  const entry_t entry{object, id, _desc.class_id, _desc.params_id};
  // An object added from another's InitFromParams took the next id and went in first.
  if (objects_.empty() || objects_.back().id < id)
    objects_.push_back(entry);
  else
    objects_.insert(Find(id), entry);
  return id;
}

std::vector<gom_c::entry_t>::iterator gom_c::Find(int32_t _id) {
  return std::lower_bound(objects_.begin(), objects_.end(), _id,
                          [](const entry_t& _entry, int32_t _key) { return _entry.id < _key; });
}

basic_game_object_c* gom_c::GetGameObject(int32_t _id) {
  if (_id == 0) return nullptr;
  // Negated in 64 bits: the most negative id has no 32-bit magnitude.
  if (_id < 0) return generator_.GetGameObject(uint32_t(-int64_t(_id)));
  const auto it = Find(_id);
  return it == objects_.end() || it->id != _id ? nullptr : it->object;
}

basic_game_object_c* GetGameObject(gom_c* _manager, int32_t _id) {
  return _manager ? _manager->GetGameObject(_id) : nullptr;
}

void gom_c::ReserveObjects(class_id_t _class_id, class_id_t _params_id, int32_t _count) {
  world_systems_c* systems = GetWorldSystems();
  resource_registry_tmpl_c* resources = systems ? &systems->GetResources() : nullptr;
  // Reserving is expected to find nothing reserved yet; the warnings come back even when a create fails.
  struct quiet_t {
    resource_registry_tmpl_c* resources;
    explicit quiet_t(resource_registry_tmpl_c* _resources) : resources(_resources) {
      if (resources) resources->SetMode(0);
    }
    ~quiet_t() {
      if (resources) resources->SetMode(2);
    }
  } quiet(resources);

  object_init_t init;
  init.class_id = _class_id;
  init.scale = -1.0f;
  init.params_id = _params_id;
  for (int32_t i = 0; i < _count; ++i) {
    basic_game_object_c* object = registry_.CreateInstance(_class_id, &init);
    if (i == _count - 1) {
      try {
        object->ReserveResources(1);
      } catch (...) {
        delete object;
        throw;
      }
    }
    object->Kill();
    try {
      pool_.PutReserved(object, _class_id, _params_id);
    } catch (...) {
      delete object;
      throw;
    }
  }
}

void gom_c::Process(float _time) {
  gom_profiler_block_t outer("gom_c::Process()");
  {
    gom_profiler_block_t block("game objects Process()");
    // Objects added during the walk have larger ids than the one being processed, so they go in after it and are
    // reached by the walk; nothing is erased until the throw-out. An add may move the table: indices, not pointers.
    for (size_t i = 0; i < objects_.size(); ++i) {
      if (i + k_walk_ahead < objects_.size()) PrefetchObject(objects_[i + k_walk_ahead].object);
      if (i + k_process_ahead < objects_.size()) objects_[i + k_process_ahead].object->PrefetchForProcess(0);
      if (i + k_linked_ahead < objects_.size()) objects_[i + k_linked_ahead].object->PrefetchForProcess(1);
      basic_game_object_c* object = objects_[i].object;
      if (!object->IsDead() && !(object->GetNextProcessingTime() > _time)) object->Process(_time);
    }
  }
  generator_.Process(_time);
  gom_profiler_block_t block("throwing out game objects");
  ThrowOutDead();
}

void gom_c::ThrowOutDead() {
  // Only a kill makes an object dead.
  const uint64_t kills = basic_game_object_c::GetKillCount();
  if (kills == kills_thrown_out_) return;
  // The live entries close up in order.
  size_t kept = 0, i = 0;
  try {
    for (; i < objects_.size(); ++i) {
      if (i + k_throw_out_ahead < objects_.size()) PrefetchObject(objects_[i + k_throw_out_ahead].object);
      const entry_t& entry = objects_[i];
      if (entry.object->IsDead())
        pool_.Put(entry.object, entry.class_id, entry.params_id);
      else
        objects_[kept++] = entry;
    }
  } catch (...) {
    // Between the two are copies of kept entries and objects the pool already owns.
    objects_.erase(objects_.begin() + std::ptrdiff_t(kept), objects_.begin() + std::ptrdiff_t(i));
    throw;
  }
  objects_.resize(kept);
  kills_thrown_out_ = kills;
}

void gom_c::RemoveAllGameObjects() {
  generator_.Clear();
  // Taken out of the table first: a destructor that asks the manager for an object finds none of the deleted.
  std::vector<entry_t> objects;
  objects.swap(objects_);
  for (const entry_t& entry : objects) delete entry.object;
  pool_.Clear();
  octree_.reset();
}

void gom_c::CreateOctree(const vector3_c& _min, const vector3_c& _max, uint32_t _depth) {
  // Objects still filed in the old tree would point into freed nodes and leave them on their destruction.
  const auto unfile = [](basic_game_object_c* _object) {
    if (_object->IsGameObject()) octree_c::Remove(static_cast<game_object_c*>(_object));
  };
  for (const entry_t& entry : objects_) unfile(entry.object);
  for (const auto& set : pool_.classes)
    for (const auto& queue : set.second)
      for (basic_game_object_c* object : queue.second) unfile(object);
  octree_.reset();
  octree_.reset(new octree_c(bounding_box_c(_min, _max), _depth));
}

int32_t gom_c::GetObjectIdsOfClass(class_id_t _class_id, std::vector<int32_t>& _out) {
  int32_t count = 0;
  for (const entry_t& entry : objects_) {
    if (entry.class_id != _class_id) continue;
    _out.push_back(entry.id);
    ++count;
  }
  return count;
}

int32_t gom_c::GetGameObjectsOfClass(class_id_t _class_id, std::vector<game_object_c*>& _out) {
  int32_t count = 0;
  for (const entry_t& entry : objects_) {
    if (entry.class_id != _class_id) continue;
    if (entry.object->IsGameObject()) _out.push_back(static_cast<game_object_c*>(entry.object));
    ++count;
  }
  return count;
}

void gom_c::PauseObjects(bool _paused) {
  // By index: a paused object may add others.
  for (size_t i = 0; i < objects_.size(); ++i) {
    basic_game_object_c* object = objects_[i].object;
    if (!object->IsDead() && object->IsGameObject()) static_cast<game_object_c*>(object)->Pause(_paused);
  }
}

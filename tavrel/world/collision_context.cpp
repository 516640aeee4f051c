/*
 * Steps the moving collision objects, tests them against the candidates the space finds and keeps
 * the contacts of the step. Registration maintains two structures together: a map of the
 * registered objects by their owner's serial, and a list of the moving ones sorted by serial.
 * Update brings the moving boxes up to date, commits them to the space, may run the queries in
 * advance, and then tests object against object. The last part creates collision models that share
 * one mesh per key or per equal box for as long as some model holds it.
 */
#include "world/collision_context.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "world/class_registry.h"
#include "world/coldet_collision_model.h"
#include "world/collision_object.h"
#include "world/collision_space.h"
#include "world/game_object.h"
#include "world/key_sort.h"
#include "z3k/bounding_box.h"

namespace {

// The order matches the cases of GetStatistic.
constexpr const char* k_statistic_names[6] = {
    "Total number of collision objects tested",
    "Avg number of collision objects tested",
    "Total number of nodes tested",
    "Avg number of nodes tested per object",
    "Number of objects in context",
    "Number of dynamic objects in context",
};

// The swept box grown by a hundredth of its diagonal on every side.
bounding_box_c QueryBoxOf(const bounding_box_c& _box) {
  // A box with a diagonal of 10 grows by 0.1 on every side, so each edge becomes 0.2 longer.
  const float e = 0.01f * (_box.GetMax() - _box.GetMin()).Length();
  const vector3_c grow(e, e, e);
  return bounding_box_c(_box.GetMin() - grow, _box.GetMax() + grow);
}

// Compares bytes, so 0 and -0 count as different; a mismatch only costs another query.
bool SameBox(const bounding_box_c& _a, const bounding_box_c& _b) { return std::memcmp(&_a, &_b, sizeof _a) == 0; }

}  // namespace

// The larger serial goes into the high half, so the order of the arguments does not matter: (3, 7)
// and (7, 3) both give 7 << 32 | 3.
uint64_t CollisionPairKey(uint32_t _a, uint32_t _b) {
  const uint32_t larger = _a > _b ? _a : _b;
  const uint32_t smaller = _a > _b ? _b : _a;
  return uint64_t(larger) << 32 | smaller;
}

// The top bit keeps these keys apart from pair keys as long as serials stay below 2^31.
uint64_t CollisionWorldKey(uint32_t _serial) { return uint64_t(1) << 63 | _serial; }

const char* GetCollisionStatisticName(uint32_t _index) { return _index < 6 ? k_statistic_names[_index] : nullptr; }

collision_context_c::collision_context_c(collision_space_c* _space) : space_(_space) { InitPairModes(); }

collision_context_c::~collision_context_c() {
  // Objects still registered outlive the context: they must not reach it later.
  for (auto& entry : objects_)
    if (entry.second->GetContext() == this) entry.second->SetContext(nullptr);
}

// The table is sized from the registry at this moment. A class registered later has no row:
// ClassNumber answers -1 for it, setting its mode does nothing and reading it gives the default.
void collision_context_c::InitPairModes() {
  class_count_ = GetClassRegistry().GetClassCount();
  pair_modes_.assign(size_t(class_count_) * class_count_, k_default_mode);
}

int64_t collision_context_c::ClassNumber(class_id_t _id) const {
  const class_record_t* record = GetClassRegistry().FindClass(_id);
  if (!record || record->number >= class_count_) return -1;
  return record->number;
}

// Row by first class, column by second: with 16 classes, numbers 2 and 5 give 2 * 16 + 5 = 37.
int64_t collision_context_c::PairIndex(class_id_t _a, class_id_t _b) const {
  const int64_t a = ClassNumber(_a), b = ClassNumber(_b);
  if (a < 0 || b < 0) return -1;
  return a * class_count_ + b;
}

void collision_context_c::AddObject(collision_object_c* _object) {
  // An object that belongs to a context, this one or another, is left where it is.
  if (!_object || _object->GetContext()) return;
  game_object_c* owner = _object->GetOwner();
  const uint32_t serial = uint32_t(owner->GetSerialNumber());
  if (!objects_.emplace(serial, _object).second) {
    // Linking it anyway would let its removal erase the other object's entry.
    std::cout << "Collision object of serial " << serial << " not registered: the serial is taken." << std::endl;
    return;
  }
  _object->SetContext(this);
  if (!_object->IsStatic()) AddMoving(serial, _object);
  // Placed at registration because Update walks only the moving objects and would not do it for a
  // static one.
  matrix4x3_c transform;
  owner->GetTransform(transform);
  _object->ResetTransform(transform);
}

// An object of another context is ignored. The entry must be this very object, and the check
// throws before anything has changed.
void collision_context_c::RemoveObject(collision_object_c* _object) {
  if (!_object || _object->GetContext() != this) return;
  auto found = objects_.find(uint32_t(_object->GetOwner()->GetSerialNumber()));
  if (found == objects_.end() || found->second != _object)
    throw std::logic_error("Trying to remove object that's not on the list!");
  // Before the erase, which would invalidate the iterator the serial is read from.
  RemoveMoving(found->first);
  objects_.erase(found);
  _object->SetContext(nullptr);
}

// Reads the flag as it is now, so it has to be called after the change. Repeated calls do no harm:
// a serial already listed is not added twice and an absent one is not removed.
void collision_context_c::OnStaticChanged(collision_object_c* _object) {
  if (!_object || _object->GetContext() != this) return;
  const uint32_t serial = uint32_t(_object->GetOwner()->GetSerialNumber());
  if (_object->IsStatic())
    RemoveMoving(serial);
  else
    AddMoving(serial, _object);
}

// The first entry whose serial is not below _serial. It may be the end or a larger serial, so
// callers compare before they use it.
std::vector<collision_context_c::moving_t>::iterator collision_context_c::FindMoving(uint32_t _serial) {
  return std::lower_bound(moving_.begin(), moving_.end(), _serial,
                          [](const moving_t& _entry, uint32_t _key) { return _entry.serial < _key; });
}

void collision_context_c::AddMoving(uint32_t _serial, collision_object_c* _object) {
  const auto at = FindMoving(_serial);
  if (at == moving_.end() || at->serial != _serial) moving_.insert(at, moving_t{_serial, _object});
}

void collision_context_c::RemoveMoving(uint32_t _serial) {
  const auto at = FindMoving(_serial);
  if (at != moving_.end() && at->serial == _serial) moving_.erase(at);
}

// Sets one order of the pair only: the entry for (_b, _a) keeps its own mode.
void collision_context_c::SetPairMode(class_id_t _a, class_id_t _b, uint32_t _mode) {
  const int64_t index = PairIndex(_a, _b);
  if (index >= 0) pair_modes_[size_t(index)] = _mode;
}

void collision_context_c::SetClassMode(class_id_t _a, uint32_t _mode) {
  const int64_t a = ClassNumber(_a);
  if (a < 0) return;
  for (uint32_t b = 0; b < class_count_; ++b) pair_modes_[size_t(a) * class_count_ + b] = _mode;
}

uint32_t collision_context_c::GetPairMode(class_id_t _a, class_id_t _b) const {
  const int64_t index = PairIndex(_a, _b);
  return index >= 0 ? pair_modes_[size_t(index)] : k_default_mode;
}

bool collision_context_c::HasCollided(uint32_t _serial_a, uint32_t _serial_b) const {
  return step_collisions_.count(CollisionPairKey(_serial_a, _serial_b)) != 0;
}

// The first hit of a pair is kept; later ones in the same step are dropped.
void collision_context_c::AddCollision(const collision_hit_t& _hit, uint32_t _serial_a, uint32_t _serial_b) {
  step_collisions_.emplace(CollisionPairKey(_serial_a, _serial_b), _hit);
}

// Held back because Update clears the step's contacts at its start. The hit joins them at the end
// of the next Update, and only the first one per serial is kept.
void collision_context_c::AddSegment(const collision_hit_t& _hit, uint32_t _serial) {
  pending_world_.emplace(CollisionWorldKey(_serial), _hit);
}

// Appends to _out without clearing it, after a walk over all contacts of the step.
void collision_context_c::GetCollisionsOf(const collision_object_c* _object, std::vector<collision_hit_t>& _out) const {
  for (const auto& entry : step_collisions_)
    if (entry.second.first == _object || entry.second.second == _object) _out.push_back(entry.second);
}

// Contacts stay readable until the next call clears them. All moving boxes are brought up to date
// and committed before the first query, so no query sees a mix of old and new places.
void collision_context_c::Update(float _time) {
  step_collisions_.clear();

  // A copy: contact callbacks may register, remove or stop objects while the passes walk it.
  dynamic_.clear();
  for (const moving_t& entry : moving_) dynamic_.push_back(entry.object);

  swept_.clear();
  for (collision_object_c* object : dynamic_) {
    matrix4x3_c transform;
    object->GetOwner()->GetTransform(transform);
    object->UpdateTransform(_time, transform);
    if (space_) space_->StageUpdate(object->GetOwner(), object->GetBox());
    // Kept to tell later whether the box an advance query was made for is still the current one.
    swept_.push_back(object->GetBox());
  }
  if (space_) space_->CommitUpdates();

  // Serial order spreads the queries over the whole area; run ahead in place order, they share what they read. An
  // answer is taken while nothing a query reads has changed since, else the query runs again.
  uint64_t revision = 0;
  bool ahead = space_ && space_->GetRevision(&revision);
  if (ahead) QueryAhead();

  objects_tested_ = 0;
  nodes_tested_ = 0;
  dynamic_objects_ = 0;
  for (size_t i = 0; i < dynamic_.size(); ++i) {
    collision_object_c* a = dynamic_[i];
    // A contact callback may have unregistered it or made it static.
    if (a->GetContext() != this || a->IsStatic()) continue;
    const bounding_box_c& box = a->GetBox();
    uint64_t now = 0;
    // Once the revision has changed, this stays false for the rest of the step and the remaining
    // objects run their own queries.
    ahead = ahead && space_->GetRevision(&now) && now == revision;
    game_object_c* const* first = nullptr;
    size_t count = 0;
    uint32_t visited = 0;
    if (ahead && SameBox(box, swept_[i])) {
      const found_t& found = found_at_[i];
      first = found_.data() + found.begin;
      count = found.end - found.begin;
      visited = found.visited;
    } else {
      candidates_.clear();
      if (space_) space_->Query(QueryBoxOf(box), candidates_, &visited);
      first = candidates_.data();
      count = candidates_.size();
    }
    const uint32_t serial = uint32_t(a->GetOwner()->GetSerialNumber());
    for (size_t c = 0; c < count; ++c) {
      game_object_c* g = first[c];
      if (!g->IsDrawn()) continue;
      collision_object_c* b = g->GetCollisionObject();
      if (!b || b == a) continue;
      // Two moving objects meet twice, once from each side. A recorded contact stops the second
      // test; a pair without one is tested again.
      if (HasCollided(serial, uint32_t(g->GetSerialNumber()))) continue;
      a->TestCollision(b);
    }
    // One is taken off for the object itself: five candidates count as four. Candidates skipped
    // above are included.
    objects_tested_ += int32_t(count) - 1;
    nodes_tested_ += int32_t(visited);
    ++dynamic_objects_;
  }
  // With no moving object there is nothing to average.
  average_tested_ = dynamic_objects_ ? float(objects_tested_) / float(dynamic_objects_) : 0.0f;
  // A whole-number division, unlike the average above: 7 nodes over 2 objects give 3.
  average_nodes_ = dynamic_objects_ ? nodes_tested_ / dynamic_objects_ : 0;

  for (const auto& entry : pending_world_) step_collisions_.insert(entry);
  pending_world_.clear();
}

// Each sort item has the place key in its high half and the object's index in its low half, so key
// 9 for object 2 is 9 << 32 | 2 and the index survives the sort. The answers share one list, which
// the query must append to; ranges are stored as positions because the list may move as it grows.
void collision_context_c::QueryAhead() {
  const size_t count = swept_.size();
  order_.clear();
  for (size_t i = 0; i < count; ++i) order_.push_back(uint64_t(space_->GetPlaceKey(swept_[i])) << 32 | i);
  SortByHighHalf(order_, order_scratch_);
  found_.clear();
  found_at_.resize(count);
  for (uint64_t item : order_) {
    const uint32_t i = uint32_t(item);
    const uint32_t begin = uint32_t(found_.size());
    uint32_t visited = 0;
    space_->Query(QueryBoxOf(swept_[i]), found_, &visited);
    found_at_[i] = found_t{begin, uint32_t(found_.size()), visited};
  }
}

double collision_context_c::GetStatistic(uint32_t _index) const {
  switch (_index) {
    case 0:
      return objects_tested_;
    case 1:
      return average_tested_;
    case 2:
      return nodes_tested_;
    case 3:
      return average_nodes_;
    case 4:
      return double(objects_.size());
    case 5:
      return dynamic_objects_;
    default:
      return 0.0;
  }
}

// The flags are bits: 1 prints the summary line, 2 the list of objects, 3 both.
void collision_context_c::Dump(std::ostream& _out, uint32_t _flags) const {
  if (_flags & 1)
    _out << "Collision context [" << static_cast<const void*>(this) << "] with " << objects_.size()
         << " registered objects.\n";
  if (_flags & 2) {
    _out << "Objects: \n";
    uint32_t index = 0;
    for (const auto& entry : objects_) {
      const game_object_c* owner = entry.second->GetOwner();
      _out << index++ << ": [" << static_cast<const void*>(entry.second) << "], parent: ["
           << static_cast<const void*>(owner) << "]"
           << ", type: " << class_id_text_t(owner->GetClassId()).text << ", UID: " << entry.first << "\n";
    }
  }
}

namespace {

// The eight corners of the box and two triangles per face.
void AddBox(collision_model_c& _model, const bounding_box_c& _box) {
  for (int i = 0; i < 8; ++i) _model.AddVertex(_box.GetCorner(i));
  // Corner bits: 1 x, 2 y, 4 z at the maximum.
  static const uint32_t k_faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  // Each face is split along the diagonal from its first to its third corner: 0, 2, 3, 1 becomes
  // 0, 2, 3 and 0, 3, 1.
  for (const auto& face : k_faces) {
    _model.AddTriangle(face[0], face[1], face[2]);
    _model.AddTriangle(face[0], face[2], face[3]);
  }
}

}  // namespace

collision_model_c* collision_context_c::CreateBoxModel(const bounding_box_c& _box) {
  collision_model_c* model = CreateModel(coldet_collision_context_c::k_unshared_key);
  // A prepared model already has its triangles, and a finalized mesh accepts no more.
  if (!model->IsPrepared()) {
    AddBox(*model, _box);
    model->Prepare();
  }
  return model;
}

coldet_collision_context_c::~coldet_collision_context_c() = default;

collision_model_c* coldet_collision_context_c::CreateBoxModel(const bounding_box_c& _box) {
  box_key_t key;
  const vector3_c& low = _box.GetMin();
  const vector3_c& high = _box.GetMax();
  const float corners[6] = {low.x, low.y, low.z, high.x, high.y, high.z};
  // The key is the exact bit pattern of the six values, so boxes that differ by the smallest
  // rounding get separate meshes.
  std::memcpy(key.data(), corners, sizeof corners);
  // The slot does not own the mesh: it goes with its last model, and the next request for the box
  // fills the slot again.
  std::weak_ptr<coldet_mesh_t>& slot = boxes_[key];
  if (const std::shared_ptr<coldet_mesh_t> mesh = slot.lock(); mesh && mesh->built)
    return new coldet_collision_model_c(this, mesh);
  auto* model = new coldet_collision_model_c(this);
  AddBox(*model, _box);
  model->Prepare();
  // Stored only after Prepare, so an exception while building leaves no half-made mesh to share.
  slot = model->GetSharedMesh();
  return model;
}

// The result may come already prepared, so the caller has to check before it adds geometry. The
// unshared key bypasses the table and gives a mesh of its own.
collision_model_c* coldet_collision_context_c::CreateModel(uint32_t _key) {
  if (_key == k_unshared_key) return new coldet_collision_model_c(this);
  std::weak_ptr<coldet_mesh_t>& slot = meshes_[_key];
  const std::shared_ptr<coldet_mesh_t> mesh = slot.lock();
  if (mesh && mesh->built) return new coldet_collision_model_c(this, mesh);
  // A model still being built is not shared: the newest model of the key is the one shared once built.
  auto* model = new coldet_collision_model_c(this);
  slot = model->GetSharedMesh();
  return model;
}

// Slots whose mesh is gone stay in the maps but are not counted. A keyed mesh still being built
// counts while its model lives.
size_t coldet_collision_context_c::GetSharedMeshCount() const {
  size_t count = 0;
  for (const auto& entry : meshes_)
    if (!entry.second.expired()) ++count;
  for (const auto& entry : boxes_)
    if (!entry.second.expired()) ++count;
  return count;
}

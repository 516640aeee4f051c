/*
 * Keeps a list of placed object records and turns them into live objects as they come into the
 * camera's view. Records are added first, then sorted into a tree of up to eight children per
 * node; a record added later isn't found by queries until the tree is built again. Each Process
 * call generates what has come into view, runs the live objects and throws out the dead ones.
 * Record numbers start at 1, so the vectors are indexed by number - 1. has_object_ and generated_
 * must agree on which records have a live object.
 */
#include "world/gog.h"

#include <cmath>

#include "core/matrix.h"
#include "world/basic_game_object.h"
#include "world/class_registry.h"
#include "world/gom.h"
#include "world/gom_profiler_block.h"
#include "world/object_pool.h"
#include "world/param_registry.h"
#include "world/world_systems.h"
#include "z3k/camera.h"
#include "z3k/renderer.h"

namespace {

// The scale is passed separately because a retired record stores it negated.
object_init_t InitOf(const gog_record_t& _record, float _scale) {
  object_init_t init;
  init.class_id = _record.class_id;
  init.position = _record.position;
  init.orientation = _record.orientation;
  init.scale = _scale;
  init.params_id = _record.params_id;
  return init;
}

}  // namespace

// The size after the push is the new record's number, counted from 1. has_object_ grows along with
// records_ to keep the indices matched.
uint32_t gog_c::AddRecord(const game_object_desc_t& _desc) {
  records_.push_back({_desc.class_id, _desc.params_id, _desc.position, _desc.orientation, _desc.scale});
  has_object_.push_back(false);
  return uint32_t(records_.size());
}

void gog_c::BuildRecordTree() {
  tree_.reset();
  if (records_.empty()) return;
  std::vector<uint32_t> all(records_.size());
  for (uint32_t i = 0; i < all.size(); ++i) all[i] = i + 1;
  tree_ = BuildNode(std::move(all));
}

// Needs at least one number, since the bounds start from the first record. Bounds enclose the
// positions alone, not the extent of the objects.
std::unique_ptr<gog_node_t> gog_c::BuildNode(std::vector<uint32_t>&& _records) const {
  std::unique_ptr<gog_node_t> node(new gog_node_t);
  node->count = uint32_t(_records.size());
  const vector3_c& first = records_[_records[0] - 1].position;
  node->minimum = first;
  node->maximum = first;
  vector3_c sum;
  for (const uint32_t number : _records) {
    const vector3_c& p = records_[number - 1].position;
    node->minimum =
        vector3_c(std::fmin(node->minimum.x, p.x), std::fmin(node->minimum.y, p.y), std::fmin(node->minimum.z, p.z));
    node->maximum =
        vector3_c(std::fmax(node->maximum.x, p.x), std::fmax(node->maximum.y, p.y), std::fmax(node->maximum.z, p.z));
    sum = sum + p;
  }
  node->centroid = sum * (1.0f / float(node->count));
  if (node->count <= k_leaf_size) {
    node->records = std::move(_records);
    return node;
  }
  std::vector<uint32_t> lists[8];
  for (auto& list : lists) list.reserve(node->count / 8);
  for (const uint32_t number : _records) {
    const vector3_c& p = records_[number - 1].position;
    // Each axis adds one bit, and a point level with the centroid goes to the lower side. Around a
    // centroid at the origin, (5, -1, 3) gives 1 + 0 + 4 = 5.
    const int child =
        (p.x > node->centroid.x ? 1 : 0) + (p.y > node->centroid.y ? 2 : 0) + (p.z > node->centroid.z ? 4 : 0);
    lists[child].push_back(number);
  }
  for (const auto& list : lists) {
    // Records the centroid cannot part (all at one point, say) would split into themselves for ever.
    if (list.size() == node->count) {
      // The lists hold copies of the numbers, so the full set is still here to move into the leaf.
      node->records = std::move(_records);
      return node;
    }
  }
  // Each list is now shorter than the whole, so the recursion ends. Empty octants stay null.
  for (int i = 0; i < 8; ++i)
    if (!lists[i].empty()) node->children[i] = BuildNode(std::move(lists[i]));
  return node;
}

// Replaces the contents of _out and returns the count. The box travels to Visit through query_min_
// and query_max_, so a second query must not start while one is running.
int32_t gog_c::GetGameObjects(const vector3_c& _min, const vector3_c& _max, std::vector<uint32_t>& _out) {
  gom_profiler_block_t block("gog_c::GetGameObjects()");
  _out.clear();
  if (!tree_) return 0;
  query_min_ = _min;
  query_max_ = _max;
  Visit(*tree_, _out);
  return int32_t(_out.size());
}

void gog_c::Visit(const gog_node_t& _node, std::vector<uint32_t>& _out) const {
  if (query_min_.x > _node.maximum.x || query_max_.x < _node.minimum.x || query_min_.y > _node.maximum.y ||
      query_max_.y < _node.minimum.y || query_min_.z > _node.maximum.z || query_max_.z < _node.minimum.z)
    return;
  // Only leaves hold numbers, so a filled list marks a leaf. The comparison is strict: a position
  // exactly on a face of the box is left out.
  if (!_node.records.empty()) {
    for (const uint32_t number : _node.records) {
      const vector3_c& p = records_[number - 1].position;
      if (query_min_.x < p.x && p.x < query_max_.x && query_min_.y < p.y && p.y < query_max_.y && query_min_.z < p.z &&
          p.z < query_max_.z)
        _out.push_back(number);
    }
    return;
  }
  for (const auto& child : _node.children)
    if (child) Visit(*child, _out);
}

// Works in two steps: the tree yields the records in a world box around the view, then each is
// tested against the view itself.
void gog_c::GenerateObjectsInVF() {
  if (!camera_) return;
  gom_profiler_block_t block("gog_c::GenerateObjectsInVF()");
  const matrix4x3_c& world = camera_->GetMatrix();
  vector3_c minimum = world.GetTranslation();
  vector3_c maximum = minimum;
  const float tx = camera_->GetHorizontalExtent();
  const float ty = camera_->GetVerticalExtent();
  static const float k_signs[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}};
  for (const auto& sign : k_signs) {
    // The extents are scaled by depth: with an extent of 0.5 and a range of 1000, the corners lie
    // 500 to either side. Together with the camera's position they span the whole view pyramid.
    const vector3_c corner = vector3_c(sign[0] * tx * range_, sign[1] * ty * range_, range_) * world;
    minimum = vector3_c(std::fmin(minimum.x, corner.x), std::fmin(minimum.y, corner.y), std::fmin(minimum.z, corner.z));
    maximum = vector3_c(std::fmax(maximum.x, corner.x), std::fmax(maximum.y, corner.y), std::fmax(maximum.z, corner.z));
  }
  if (GetGameObjects(minimum, maximum, query_) == 0) return;

  gom_profiler_block_t generating("generating");
  const matrix4x4_c inverse = Matrix4x3To4x4(camera_->GetInverseMatrix());
  world_systems_c* systems = GetWorldSystems();
  renderer_c* renderer = systems ? systems->GetRenderer() : nullptr;
  // Without a renderer (devices released) the camera's last projection stands.
  if (renderer)
    camera_->SetProjection(renderer->GetTargetWidth(), renderer->GetTargetHeight(), renderer->GetDisplayAspect(), 1.0f,
                           range_);
  const matrix4x4_c m = inverse * camera_->GetProjection();
  static const class_id_t k_dist = MakeClassId("dist");
  bool have_dist = false;
  class_id_t dist_class = 0, dist_params = 0;
  float dist = 0.0f;
  for (const uint32_t number : query_) {
    if (has_object_[number - 1]) continue;
    const gog_record_t& record = records_[number - 1];
    // A negative scale marks a retired record, which is not generated again.
    if (record.scale < 0.0f) continue;
    const vector4_c c = vector4_c(record.position.x, record.position.y, record.position.z, 1.0f) * m;
    // Records of one parameter set mostly come together: the registry is asked once per run of them.
    if (!have_dist || record.class_id != dist_class || record.params_id != dist_params) {
      dist = GetParamRegistry().GetParams(record.class_id, record.params_id)->GetFloat(k_dist);
      dist_class = record.class_id;
      dist_params = record.params_id;
      have_dist = true;
    }
    // Clip space test: x and y must lie within w on either side, and z between 0 and w. At w = 5
    // an x of 3 passes and 6 fails. The record must also be no deeper than its class's own
    // distance, even if the camera sees farther.
    if (!(c.w <= dist && -c.w < c.x && c.x <= c.w && -c.w < c.y && c.y <= c.w && 0.0f < c.z && c.z <= c.w)) continue;
    const object_init_t init = InitOf(record, record.scale);
    // A pooled object is reused if there is one and set up anew; otherwise the class registry
    // creates one from the same values.
    basic_game_object_c* object = pool_ ? pool_->Take(record.class_id, record.params_id) : nullptr;
    if (object)
      InitPooledObject(object, init);
    else
      object = (registry_ ? *registry_ : GetClassRegistry()).CreateInstance(record.class_id, &init);
    Enter(number, object);
  }
}

// Marks the record as taken, which stops the next pass from generating it twice. Class and
// parameter ids are stored beside the object so that Process can return it to the pool under the
// ids it was entered with.
void gog_c::Enter(uint32_t _number, basic_game_object_c* _object) {
  const gog_record_t& record = records_[_number - 1];
  generated_.emplace(_number, generated_t{_object, record.class_id, record.params_id});
  has_object_[_number - 1] = true;
  _object->SetGeneratorId(_number);
}

// Generating comes first, so new objects are processed in the same call. Objects that die while
// being processed are removed at the end of it.
void gog_c::Process(float _time) {
  GenerateObjectsInVF();
  {
    gom_profiler_block_t block("generated game objects Process()");
    // The entries sit in a std::map, so an object that brings in another through GetGameObject
    // doesn't invalidate this loop.
    for (auto& entry : generated_)
      if (!entry.second.object->IsDead()) entry.second.object->Process(_time);
  }
  gom_profiler_block_t block("throwing out generated game objects");
  for (auto it = generated_.begin(); it != generated_.end();) {
    if (it->second.object->IsDead()) {
      if (pool_)
        pool_->Put(it->second.object, it->second.class_id, it->second.params_id);
      else
        delete it->second.object;
      // The record is free again and can produce a new object the next time it is in view, unless
      // it has been retired.
      has_object_[it->first - 1] = false;
      it = generated_.erase(it);
    } else {
      ++it;
    }
  }
}

basic_game_object_c* gog_c::FindGenerated(uint32_t _number) const {
  const auto it = generated_.find(_number);
  return it == generated_.end() ? nullptr : it->second.object;
}

// Returns the live object or brings one in from the pool regardless of the view. It doesn't turn
// to the class registry, so without a pool or a pooled object the result is null. The absolute
// scale lets a retired record be fetched too.
basic_game_object_c* gog_c::GetGameObject(uint32_t _number) {
  if (_number < 1 || _number > records_.size()) return nullptr;
  if (basic_game_object_c* object = FindGenerated(_number)) return object;
  const gog_record_t& record = records_[_number - 1];
  basic_game_object_c* object = pool_ ? pool_->Take(record.class_id, record.params_id) : nullptr;
  if (!object) return nullptr;
  InitPooledObject(object, InitOf(record, std::fabs(record.scale)));
  Enter(_number, object);
  return object;
}

// Taking the absolute value first makes a second call harmless. An object already alive stays.
void gog_c::RetireRecord(uint32_t _number) {
  if (_number < 1 || _number > records_.size()) return;
  records_[_number - 1].scale = -std::fabs(records_[_number - 1].scale);
}

// The map is emptied before the objects are deleted, so a destructor that looks up a record finds
// nothing instead of a half-deleted object. Live objects are deleted here, not returned to the
// pool.
void gog_c::Clear() {
  std::map<uint32_t, generated_t> generated;
  generated.swap(generated_);
  for (auto& entry : generated) delete entry.second.object;
  tree_.reset();
  records_.clear();
  has_object_.clear();
  query_.clear();
}

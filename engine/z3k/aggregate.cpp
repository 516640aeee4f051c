/*
 * Owns cameras, lights and objects and carries animation, transforms, bounds, culling, ray tests
 * and saving through them. Changes to the children only set dirty marks, which RebuildEntityList
 * and UpdateBounds work off when the result is next needed. The flat entity list puts parents and
 * targets first, so AnimateAll followed by UpdateAll meets each link's source before its user.
 * Collect leaves clip_mask at 0 when it gathered nothing, and CatchUp reads that to decide whether
 * shadow, group and ray queries must bring the children up to date themselves. In files, children
 * are linked by kind and list position, so the order of the lists matters there.
 */
#include "z3k/aggregate.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <strings.h>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/box_corners.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/light.h"
#include "z3k/prefetch.h"
#include "z3k/record.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"
#include "z3k/symbol_object.h"

namespace {

constexpr uint32_t k_link_parent_tag = RecordTag("prnt");
constexpr uint32_t k_link_target_tag = RecordTag("trgt");
constexpr int k_max_nesting = 128;
constexpr uint32_t k_aggregate_marks = k_aggregate_bounds_dirty | k_aggregate_order_dirty | k_aggregate_list_dirty;

// The id joins the kind bits with the list position: the third light gives 0x20000000 | 2 =
// 0x20000002. The position has to fit in the low 28 bits or it would run into the kind.
template <class T>
uint32_t FindInList(const std::vector<T*>& _list, const entity_c* _entity, uint32_t _kind) {
  for (size_t i = 0; i < _list.size(); ++i)
    if (static_cast<const entity_c*>(_list[i]) == _entity) return _kind | static_cast<uint32_t>(i);
  return k_link_none;
}

// Takes _entity out of _list, searching from the end; false when it is not there.
template <class T>
bool TakeFromList(std::vector<T*>& _list, const entity_c* _entity) {
  // The test decrements before the body runs, so the unsigned index goes from size - 1 down to 0
  // and an empty list is not entered.
  for (size_t i = _list.size(); i-- > 0;) {
    if (static_cast<const entity_c*>(_list[i]) == _entity) {
      _list.erase(_list.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

// Returns the list size when the entity is not there; callers take that as a link that leads out
// of this list and imposes no order.
size_t PositionOf(const entity_list_t& _list, const entity_c* _entity) {
  return static_cast<size_t>(std::find(_list.begin(), _list.end(), _entity) - _list.begin());
}

// Moves the entity at _from to _to (< _from); the entities between move one place on.
void MoveBack(entity_list_t& _list, size_t _from, size_t _to) {
  std::rotate(_list.begin() + static_cast<std::ptrdiff_t>(_to), _list.begin() + static_cast<std::ptrdiff_t>(_from),
              _list.begin() + static_cast<std::ptrdiff_t>(_from) + 1);
}

// One ordering pass; true when it moved something.
bool OrderPass(entity_list_t& _list) {
  bool moved = false;
  for (size_t i = 0; i < _list.size(); ++i) {
    entity_c* e = _list[i];
    if (entity_c* parent = e->GetParent()) {
      size_t at = PositionOf(_list, parent);
      if (at < _list.size() && at > i) {
        // Example: [child, x, parent] with i = 0 becomes [parent, child, x]. The entity now at i
        // is not examined again in this pass, so its own links may still be out of order; that is
        // why the caller repeats passes until one moves nothing.
        MoveBack(_list, at, i);
        moved = true;
      }
    }
    if (entity_c* target = e->GetTarget()) {
      size_t at = PositionOf(_list, target);
      if (at < _list.size() && at > i) {
        MoveBack(_list, at, i);
        moved = true;
      }
    }
  }
  return moved;
}

// Depth-first placement of every entity after its parent and target, keeping the list order otherwise; a link
// back to an entity on the current path is ignored, so this ends for any links.
void TopologicalOrder(entity_list_t& _list) {
  entity_list_t result;
  result.reserve(_list.size());
  std::vector<uint8_t> state(_list.size(), 0);  // 0 new, 1 on the path, 2 placed
  auto index_of = [&](const entity_c* _e) { return PositionOf(_list, _e); };
  struct frame_t {
    // Index is the entity's place in the unsorted list. Step says what comes next: 0 follows the
    // parent, 1 the target, 2 places the entity itself.
    size_t index;
    int step;
  };
  for (size_t start = 0; start < _list.size(); ++start) {
    if (state[start]) continue;
    std::vector<frame_t> stack{{start, 0}};
    state[start] = 1;
    while (!stack.empty()) {
      frame_t& top = stack.back();
      entity_c* e = _list[top.index];
      entity_c* next = nullptr;
      if (top.step == 0) next = e->GetParent();
      if (top.step == 1) next = e->GetTarget();
      if (top.step < 2) {
        // The step advances before the push below: the frame must resume at its next link, and the
        // push may reallocate the stack and leave top dangling.
        ++top.step;
        size_t at = next ? index_of(next) : _list.size();
        if (at < _list.size() && state[at] == 0) {
          state[at] = 1;
          stack.push_back({at, 0});
        }
        continue;
      }
      // Both links are now placed or ignored. Each index gets here once, so the result holds
      // exactly the entities of the old list.
      state[top.index] = 2;
      result.push_back(e);
      stack.pop_back();
    }
  }
  _list.swap(result);
}

bool EndsWithSymbol(const string_c& _name) {
  static const char k_suffix[] = "(Symbol)";
  // The length test keeps the pointer from starting before the name. For "Lamp (Symbol)" n is 13
  // and m is 8, so the comparison starts at offset 5, the opening bracket.
  const size_t n = std::strlen(_name.GetData());
  const size_t m = sizeof k_suffix - 1;
  return n >= m && strcasecmp(_name.GetData() + n - m, k_suffix) == 0;
}

}  // namespace

aggregate_c::aggregate_c(const string_c& _name, renderer_c* _renderer) : null_object_c(_name), renderer(_renderer) {
  render_flags = k_default_flags;
}

aggregate_c::aggregate_c(const aggregate_c& _other)
    : null_object_c(_other),
      bounding_box(_other.bounding_box),
      local_time(_other.local_time),
      renderer(_other.renderer) {
  // Source and clone side by side, so links are carried over by position.
  std::vector<std::pair<const entity_c*, entity_c*>> pairs;
  for (const camera_c* c : _other.cameras) {
    camera_c* clone = new camera_c(*c);
    clone->SetAggregate(this);
    cameras.push_back(clone);
    pairs.emplace_back(c, clone);
  }
  for (const light_c* l : _other.lights) {
    light_c* clone = new light_c(*l);
    clone->SetAggregate(this);
    lights.push_back(clone);
    pairs.emplace_back(l, clone);
  }
  for (const null_object_c* o : _other.objects) {
    null_object_c* clone = o->Clone();
    // An object that yields no clone is left out, and links to it become null in the copy.
    if (!clone) continue;
    clone->SetAggregate(this);
    objects.push_back(clone);
    pairs.emplace_back(o, clone);
  }
  // A link to an entity outside the source aggregate also maps to null, so the copy does not take
  // over links to things it has no clone of.
  auto clone_of = [&](const entity_c* _source) -> entity_c* {
    if (!_source) return nullptr;
    for (const auto& p : pairs)
      if (p.first == _source) return p.second;
    return nullptr;
  };
  // Links are set only once all clones exist, because an entity may link to one from a later list,
  // such as a camera aimed at an object.
  for (const auto& p : pairs) {
    if (p.first->GetParent()) p.second->SetParent(clone_of(p.first->GetParent()));
    if (p.first->GetTarget()) p.second->SetTarget(clone_of(p.first->GetTarget()));
  }
  // The copied order is not relied on. The list is built here only if the source's was current;
  // otherwise the mark stays and the next RebuildEntityList does it.
  InvalidateEntityList();
  if (!(_other.render_flags & k_aggregate_list_dirty)) RebuildEntityList();
  // The box was copied as it stood, so a stale one has to be marked stale here as well.
  if (_other.render_flags & k_aggregate_bounds_dirty) InvalidateBounds();
}

aggregate_c::~aggregate_c() { DeleteChildren(); }

void aggregate_c::DeleteChildren() {
  for (camera_c* c : cameras) c->SetAggregate(nullptr);
  for (light_c* l : lights) l->SetAggregate(nullptr);
  for (null_object_c* o : objects) o->SetAggregate(nullptr);
  entity_list.clear();
  object_list_t doomed_objects;
  light_list_t doomed_lights;
  camera_list_t doomed_cameras;
  // The members are emptied before the first delete, so while the destructors run the aggregate no
  // longer lists a child that is already gone.
  doomed_objects.swap(objects);
  doomed_lights.swap(lights);
  doomed_cameras.swap(cameras);
  for (null_object_c* o : doomed_objects) delete o;
  for (light_c* l : doomed_lights) delete l;
  for (camera_c* c : doomed_cameras) delete c;
  bounding_box.Reset();
  local_time = 0.0f;
  render_flags &= ~k_aggregate_marks;
  // Null takes nothing out; the call only tells the enclosing aggregates that objects have gone.
  if (aggregate_c* owner = dynamic_cast<aggregate_c*>(GetAggregate())) owner->RemoveObject(nullptr);
}

void aggregate_c::ResetChannels() {
  null_object_c::ResetChannels();
  for (camera_c* c : cameras) c->ResetChannels();
  for (light_c* l : lights) l->ResetChannels();
  for (null_object_c* o : objects) o->ResetChannels();
}

// The children are not animated here. AnimateAll hands them local_time later, when bounds,
// collecting or a query needs them.
float aggregate_c::Animate(float _time) {
  local_time = null_object_c::Animate(_time);
  return local_time;
}

// Membership is unchanged, so the list mark stays as it is and the existing entity list is only
// sorted again.
void aggregate_c::ChildChanged() { SetFlags(k_aggregate_bounds_dirty | k_aggregate_order_dirty); }

null_object_c* aggregate_c::Clone() const { return new aggregate_c(*this); }

// Links come after all children because ReadBody resolves each id against the lists filled so far.
void aggregate_c::WriteBodyContents(ofs_file_c& _body) const {
  SaveNullBody(_body);
  for (const camera_c* c : cameras) c->Save(_body);
  for (const light_c* l : lights) l->Save(_body);
  for (const null_object_c* o : objects) o->Save(_body);
  // A parent or target outside this aggregate is written as k_link_none, which FindByLinkId turns
  // back into null.
  auto links = [&](const entity_c* _child) {
    const int32_t id = static_cast<int32_t>(GetLinkId(_child));
    if (_child->GetParent())
      WriteTaggedPair(_body, k_link_parent_tag, id, static_cast<int32_t>(GetLinkId(_child->GetParent())));
    if (_child->GetTarget())
      WriteTaggedPair(_body, k_link_target_tag, id, static_cast<int32_t>(GetLinkId(_child->GetTarget())));
  };
  for (const camera_c* c : cameras) links(c);
  for (const light_c* l : lights) links(l);
  for (const null_object_c* o : objects) links(o);
}

void aggregate_c::WriteBody(ofs_file_c& _file) const {
  ofs_file_c body;
  WriteBodyContents(body);
  _file << body;
}

void aggregate_c::Save(ofs_file_c& _file) const {
  ofs_file_c body;
  WriteBodyContents(body);
  WriteRecord(_file, k_tag, k_version, body);
}

// Tries the camera, light and object readers in turn on each item, and takes what none of them
// claims as a link record. Children get their list positions in reading order, which is what the
// link ids at the end of the body count on.
void aggregate_c::ReadBody(ifs_file_c& _file, aggregate_c& _aggregate) {
  _aggregate.DeleteChildren();
  ifs_file_c body;
  ReadRecordBody(_file, k_tag, body);
  _aggregate.LoadNullBody(body);
  // Each nested aggregate costs stack; a file nesting deeper than any scene does keeps the rest of that body unread.
  static thread_local int depth = 0;
  // The body block has already been read from _file, so giving up here affects only this
  // aggregate's children and links, not what the caller reads next.
  if (depth >= k_max_nesting) return;
  // The guard lowers depth again on every way out of the function, an exception included.
  struct nesting_t {
    nesting_t() { ++depth; }
    ~nesting_t() { --depth; }
  } nesting;
  while (body.GetPosition() < body.GetSize()) {
    const uint32_t start = body.GetPosition();
    // After a record skipped for its version the next item is offered to every reader again.
    if (camera_c* camera = camera_c::Load(body)) {
      // A refused entity has no owner, so it is deleted here or it would leak.
      if (!_aggregate.AddCamera(camera)) delete camera;
      continue;
    }
    // Null with the position unmoved means the item is not a camera and the next reader gets it;
    // null with the position moved means it was consumed, and the loop starts over.
    if (body.GetPosition() != start) continue;
    if (light_c* light = light_c::Load(body)) {
      if (!_aggregate.AddLight(light)) delete light;
      continue;
    }
    if (body.GetPosition() != start) continue;
    if (null_object_c* object = LoadObject(body, _aggregate.renderer)) {
      if (!_aggregate.AddObject(object)) delete object;
      continue;
    }
    if (body.GetPosition() != start) continue;
    uint32_t tag = 0;
    if (!body.PeekDwordAligned(&tag)) break;
    body >> tag;
    ifs_file_c record;
    // The record is taken out as a whole before its tag is judged, so an unknown tag is stepped
    // over without upsetting the items behind it.
    body >> record;
    if (tag != k_link_parent_tag && tag != k_link_target_tag) continue;
    uint32_t child_id = k_link_none, link_id = k_link_none;
    record >> child_id >> link_id;
    entity_c* child = _aggregate.FindByLinkId(child_id);
    if (!child) continue;
    if (tag == k_link_parent_tag)
      child->SetParent(_aggregate.FindByLinkId(link_id));
    else
      child->SetTarget(_aggregate.FindByLinkId(link_id));
  }
}

aggregate_c* aggregate_c::Load(ifs_file_c& _file, renderer_c* _renderer) {
  switch (ReadRecordHead(_file, k_tag, k_version)) {
    case record_head_read: {
      aggregate_c* aggregate = new aggregate_c("(Unnamed)", _renderer);
      ReadBody(_file, *aggregate);
      return aggregate;
    }
    // A skipped record has been consumed, so the importers must not see what follows it. ReadBody
    // tells this null from "not an aggregate" by the moved position.
    case record_head_skipped:
      return nullptr;
    case record_head_other:
      break;
  }
  const import_hooks_t& hooks = GetImportHooks();
  return hooks.load_aggregate ? hooks.load_aggregate(_file, _renderer) : nullptr;
}

void aggregate_c::Prepare() {
  for (null_object_c* o : objects) o->Prepare();
  // UpdateBounds returns early while the box is current, so the list is rebuilt explicitly rather
  // than left to it.
  RebuildEntityList();
  UpdateBounds();
}

void aggregate_c::SetRenderer(renderer_c* _renderer) {
  for (null_object_c* o : objects) o->SetRenderer(_renderer);
  renderer = _renderer;
}

const bounding_box_c& aggregate_c::GetBoundingBox() const {
  // The box is a cache of the children; bringing it up to date does not change what the aggregate is.
  const_cast<aggregate_c*>(this)->UpdateBounds();
  return bounding_box;
}

namespace {

// Refuses null, an entity with an owner, and an aggregate that holds _aggregate (it would own itself).
bool MayJoin(const entity_c* _entity, const aggregate_c* _aggregate) {
  if (!_entity || _entity->GetAggregate()) return false;
  // The walk starts at _aggregate itself, so adding an aggregate to itself is refused along with
  // adding one of its owners.
  for (const entity_c* e = _aggregate; e; e = e->GetAggregate())
    if (e == _entity) return false;
  return true;
}

}  // namespace

// Appending leaves the positions of the earlier children alone, so their link ids stay valid.
template <class T>
T* aggregate_c::Join(std::vector<T*>& _list, T* _entity) {
  if (!MayJoin(_entity, this)) return nullptr;
  _list.push_back(_entity);
  _entity->SetTimeOffset(local_time);
  _entity->SetAggregate(this);
  InvalidateEntityList();
  return _entity;
}

// Every later entity in the list moves down one place, so link ids taken before a removal no
// longer fit afterwards.
template <class T>
T* aggregate_c::Leave(std::vector<T*>& _list, T* _entity) {
  if (!_entity || _entity->GetAggregate() != this) return nullptr;
  TakeFromList(_list, _entity);
  Unlink(_entity);
  InvalidateEntityList();
  return _entity;
}

camera_c* aggregate_c::AddCamera(camera_c* _camera) { return Join(cameras, _camera); }

light_c* aggregate_c::AddLight(light_c* _light) { return Join(lights, _light); }

null_object_c* aggregate_c::AddObject(null_object_c* _object) {
  if (!Join(objects, _object)) return nullptr;
  // Only objects count towards the box, so cameras and lights come and go without this.
  InvalidateBounds();
  return _object;
}

camera_c* aggregate_c::RemoveCamera(camera_c* _camera) { return Leave(cameras, _camera); }

light_c* aggregate_c::RemoveLight(light_c* _light) { return Leave(lights, _light); }

// The owner is told even when _object is null or refused, so a call with null climbs from owner to
// owner up to the outermost aggregate.
null_object_c* aggregate_c::RemoveObject(null_object_c* _object) {
  null_object_c* removed = Leave(objects, _object) ? _object : nullptr;
  if (removed) InvalidateBounds();
  // An enclosing scene lists the objects of its nested aggregates in its frame lists: it must forget them too.
  if (aggregate_c* owner = dynamic_cast<aggregate_c*>(GetAggregate())) owner->RemoveObject(nullptr);
  return removed;
}

void aggregate_c::Unlink(entity_c* _entity) {
  _entity->SetAggregate(nullptr);
  _entity->SetParent(nullptr);
  _entity->SetTarget(nullptr);
  // No other child may keep pointing at an entity that is leaving (and may be destroyed next). Its children are
  // those whose parent it is; the children are walked for targets only when one ever aimed at it, since a scene
  // that loses many objects would walk all of them for each.
  const std::vector<entity_c*> children = _entity->GetChildren();
  for (entity_c* child : children)
    if (child->GetParent() == _entity) child->SetParent(nullptr);
  if (_entity->WasTargeted()) {
    auto clear = [&](entity_c* _child) {
      if (_child->GetTarget() == _entity) _child->SetTarget(nullptr);
    };
    for (camera_c* c : cameras) clear(c);
    for (light_c* l : lights) clear(l);
    for (null_object_c* o : objects) clear(o);
  }
  // The list is rebuilt before it is read again (the leave marks it); until then it holds nothing that left.
  entity_list.clear();
}

void aggregate_c::RebuildEntityList() {
  // InvalidateEntityList sets the order mark together with the list mark, so a list rebuilt here
  // is also sorted below. After ChildChanged alone this block is skipped.
  if (render_flags & k_aggregate_list_dirty) {
    entity_list.clear();
    entity_list.reserve(objects.size() + lights.size() + cameras.size());
    entity_list.insert(entity_list.end(), objects.begin(), objects.end());
    entity_list.insert(entity_list.end(), lights.begin(), lights.end());
    entity_list.insert(entity_list.end(), cameras.begin(), cameras.end());
    render_flags &= ~k_aggregate_list_dirty;
  }
  if ((render_flags & k_aggregate_order_dirty) && !entity_list.empty()) {
    // Links cannot form cycles (they are refused when set), so the passes end; the bound only guards that, and
    // the depth-first order it falls back to ends for any links.
    const size_t limit = entity_list.size() + 2;
    size_t passes = 0;
    // A pass that moves nothing proves the order; an already sorted list therefore costs one pass.
    while (OrderPass(entity_list)) {
      if (++passes >= limit) {
        TopologicalOrder(entity_list);
        break;
      }
    }
  }
  render_flags &= ~k_aggregate_order_dirty;
}

void aggregate_c::AnimateAll() {
  RebuildEntityList();
  for (entity_c* e : entity_list) e->Animate(local_time);
}

void aggregate_c::UpdateAll() {
  RebuildEntityList();
  // Entities are allocated apart; most of them only compare their inputs with the last ones.
  constexpr size_t k_ahead = 4;
  for (size_t i = 0; i < entity_list.size(); ++i) {
    // With six entities this fetches numbers 4 and 5 while 0 and 1 are updated; the last four
    // rounds have nothing left ahead.
    if (i + k_ahead < entity_list.size()) PrefetchLines(entity_list[i + k_ahead], sizeof(entity_c));
    entity_list[i]->UpdateTransform();
  }
}

void aggregate_c::UpdateBounds() {
  if (!(render_flags & k_aggregate_bounds_dirty)) return;
  // The box is built from the objects' matrices, so animation and transforms have to be brought up
  // to date first, in that order.
  AnimateAll();
  UpdateAll();
  bounding_box_c box;
  for (null_object_c* o : objects) {
    // Taken as a copy, since Transform changes the box in place. A nested aggregate refreshes its
    // own box inside this call.
    bounding_box_c b = o->GetBoundingBox();
    if (!b.IsValid()) continue;
    // Vectors multiply from the left, so this goes from the object's space to the world and from
    // there into the aggregate's space.
    b.Transform(o->GetMatrix() * GetInverseMatrix());
    box.Union(box, b);
  }
  bounding_box = box;
  // Cleared last, because children moved by the updates above can set the mark again through
  // ChildChanged.
  render_flags &= ~k_aggregate_bounds_dirty;
}

void aggregate_c::CatchUp() {
  // A nonzero mask means Collect has already animated and updated the children, so doing it again
  // would be wasted work.
  if (clip_mask != 0) return;
  AnimateAll();
  UpdateAll();
}

bool aggregate_c::Collect(object_list_t _lists[4], scene_c* _scene, uint32_t _clip_mask) {
  // Reset before the first test, so that each early return below leaves the mark that makes
  // CatchUp do its work.
  clip_mask = 0;
  if (!(render_flags & k_render_drawn) || dissolve >= 1.0f) return false;
  const camera_c* camera = _scene ? _scene->GetCurrentCamera() : nullptr;
  if (!camera) return false;
  UpdateViewMatrix(camera);
  if (GetDissolve() >= 1.0f) return false;
  UpdateViewProjection(camera);
  uint32_t mask = k_clip_inside;
  // When the caller already knows this aggregate is wholly inside the view, both the box test and
  // the bounds update it needs are skipped. The resulting mask goes on to the children, which save
  // their tests in the same way.
  if (_clip_mask != k_clip_inside) {
    UpdateBounds();
    if (!bounding_box.IsValid()) return false;
    mask = ClipBox(bounding_box, view_projection, _clip_mask);
  }
  if (mask == 0) return false;
  // UpdateBounds does this only for a stale box, so it is done here in any case before the
  // children are collected.
  AnimateAll();
  UpdateAll();
  bool any = false;
  for (null_object_c* o : objects)
    if (o->Collect(_lists, _scene, mask)) any = true;
  // When no object was collected the mask stays 0, although the children were updated; a later
  // CatchUp then repeats the update.
  if (any) clip_mask = mask;
  return any;
}

bool aggregate_c::CollectShadowCaster(object_list_t& _list, const camera_c* _camera) {
  if (!(render_flags & k_render_shadow)) return false;
  // An aggregate outside the view can still throw a shadow into it. Collect may have returned
  // before updating the children, so that is made up for here.
  CatchUp();
  bool any = false;
  for (null_object_c* o : objects)
    if (o->CollectShadowCaster(_list, _camera)) any = true;
  return any;
}

bool aggregate_c::CollectByGroup(object_list_t& _list, uint32_t _group) {
  // The aggregate's own mask gates everything below it: with group_mask 0x6, group 0x4 goes on to
  // the objects while group 0x1 ends here whatever their masks are.
  if (!(group_mask & _group)) return false;
  CatchUp();
  bool any = false;
  for (null_object_c* o : objects)
    if (o->CollectByGroup(_list, _group)) any = true;
  return any;
}

bool aggregate_c::RayTest(hit_t& _hit, const ray_t& _ray, bool _want_normal, bool _exact, float _max_distance) {
  if (!(render_flags & k_render_ray_test) || dissolve >= 1.0f) return false;
  UpdateBounds();
  if (!bounding_box.IsValid()) return false;
  // Coarse sphere around the box.
  const vector3_c center = bounding_box.GetCenter() * GetMatrix();
  if ((_ray.origin - center).Length() - bounding_box.GetRadius() >= _max_distance) return false;
  // The box in the aggregate's own space.
  const matrix4x3_c& inverse = GetInverseMatrix();
  const vector3_c origin = _ray.origin * inverse;
  // Transforming two points and subtracting cancels the translation. Scale in the matrix would
  // change the length, hence the normalizing.
  const vector3_c direction = ((_ray.origin + _ray.direction) * inverse - origin).Normalized();
  // The limit is measured again in local units: for a unit direction and an aggregate scaled by 2,
  // a world limit of 10 becomes 5. FLT_MAX means no limit and is passed through, since calculating
  // with it would overflow.
  const float local_max =
      _max_distance == FLT_MAX ? FLT_MAX : ((_ray.origin + _ray.direction * _max_distance) * inverse - origin).Length();
  const vector3_c& lo = bounding_box.GetMin();
  const vector3_c& hi = bounding_box.GetMax();
  const bool inside = lo.x <= origin.x && origin.x <= hi.x && lo.y <= origin.y && origin.y <= hi.y &&
                      lo.z <= origin.z && origin.z <= hi.z;
  // A ray that starts inside the box counts as entering at 0, so its objects are tested however
  // far away the box's sides are.
  const float entry = inside ? 0.0f : bounding_box.RayDistance(ray_t(origin, direction));
  // The negated form also refuses an entry equal to the limit or one that is not a number.
  if (!(entry < local_max)) return false;
  CatchUp();
  hit_t best;
  for (null_object_c* o : objects) {
    hit_t hit;
    // Objects get the world ray and the world limit, not the local ones. Each writes to its own
    // hit, so a miss cannot disturb the best one, and at equal distances the earlier object wins.
    if (o->RayTest(hit, _ray, _want_normal, _exact, _max_distance) && hit.distance < best.distance) best = hit;
  }
  if (!(best.distance < _max_distance)) return false;
  // The caller's hit is written only on success.
  _hit = best;
  return true;
}

uint32_t aggregate_c::GetLinkId(const entity_c* _entity) const {
  if (!_entity) return k_link_none;
  uint32_t id = FindInList(objects, _entity, k_link_object);
  if (id == k_link_none) id = FindInList(lights, _entity, k_link_light);
  if (id == k_link_none) id = FindInList(cameras, _entity, k_link_camera);
  return id;
}

entity_c* aggregate_c::FindByLinkId(uint32_t _link_id) const {
  // Example: 0x20000003 splits into the light kind and position 3, giving lights[3]. The kind bits
  // of k_link_none match no case, so it ends as null.
  const uint32_t position = _link_id & k_link_position_mask;
  switch (_link_id & k_link_kind_mask) {
    case k_link_object:
      return position < objects.size() ? objects[position] : nullptr;
    case k_link_light:
      return position < lights.size() ? lights[position] : nullptr;
    case k_link_camera:
      return position < cameras.size() ? cameras[position] : nullptr;
    default:
      return nullptr;
  }
}

void aggregate_c::RemoveSymbols() {
  // Walks a copy, because RemoveObject erases from the member list during the loop.
  const object_list_t list = objects;
  for (null_object_c* o : list) {
    if (EndsWithSymbol(o->GetName())) {
      // Removal comes before the delete so that the siblings' links and the owners' lists let go
      // of the object while it still exists.
      RemoveObject(o);
      delete o;
    } else if (aggregate_c* nested = dynamic_cast<aggregate_c*>(o)) {
      nested->RemoveSymbols();
    }
  }
}

namespace {

// Borrowed pointers to the shapes in AddSymbols; they are only cloned from, so they need to last
// no longer than that call.
struct symbol_templates_t {
  geom_object_c* axes;
  geom_object_c* camera;
  geom_object_c* distant;
  geom_object_c* point;
};

void AddSymbolsTo(aggregate_c& _aggregate, const symbol_templates_t& _templates, float _scale) {
  const auto add = [&](const geom_object_c* _shape, entity_c* _entity) {
    geom_object_c* symbol = _shape->Clone();
    symbol->SetScale(vector3_c(_scale, _scale, _scale));
    // "Lamp" gives "Lamp (Symbol)". RemoveSymbols recognizes markers by this ending alone, so the
    // two must stay in step.
    string_c name(_entity->GetName());
    name += " (Symbol)";
    symbol->SetName(name);
    _aggregate.AddObject(symbol);
    symbol->SetParent(_entity);
  };
  // The lists are copied before any marker is added: adding appends to the object list, which
  // would upset the loop and give markers their own markers.
  const object_list_t objects = _aggregate.GetObjects();
  const light_list_t lights = _aggregate.GetLights();
  const camera_list_t cameras = _aggregate.GetCameras();
  for (null_object_c* object : objects) {
    // A nested aggregate has its content marked first and then gets an axes marker itself, which
    // is added to this aggregate and not to the nested one.
    if (aggregate_c* nested = dynamic_cast<aggregate_c*>(object)) AddSymbolsTo(*nested, _templates, _scale);
    add(_templates.axes, object);
  }
  for (light_c* light : lights) add(light->GetFlags(k_light_point) ? _templates.point : _templates.distant, light);
  for (camera_c* camera : cameras) add(_templates.camera, camera);
}

}  // namespace

void aggregate_c::AddSymbols(float _scale) {
  // Old markers go first, so repeated calls do not pile them up and a new _scale takes effect.
  RemoveSymbols();
  const import_hooks_t& hooks = GetImportHooks();
  if (!hooks.load_layer) return;
  const std::vector<uint8_t>& bytes = SymbolObjectBytes();
  ifs_file_c file(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // The order matters: each shape is loaded from the layer with its own index, and the templates
  // below are picked by the same index.
  geom_object_c shapes[4] = {{"Axes", renderer}, {"Camera", renderer}, {"Distant", renderer}, {"Point", renderer}};
  for (uint32_t layer = 0; layer < 4; ++layer) {
    // The name is put back after the load, so the shape keeps it whatever the layer brings along.
    const string_c name = shapes[layer].GetName();
    hooks.load_layer(file, &shapes[layer], layer, renderer);
    shapes[layer].SetName(name);
  }
  AddSymbolsTo(*this, {&shapes[0], &shapes[1], &shapes[2], &shapes[3]}, _scale);
}

// Goes down through objects only; the cameras and lights of an aggregate keep their flag.
void FreezeEntityTree(entity_c* _entity, bool _freeze) {
  if (!_entity) return;
  _entity->SetEntityFlag(k_entity_frozen, _freeze);
  if (aggregate_c* aggregate = dynamic_cast<aggregate_c*>(_entity))
    for (null_object_c* o : aggregate->GetObjects()) FreezeEntityTree(o, _freeze);
}

// Works from the top down, so an aggregate is updated before the objects in it. Like the freezing,
// it leaves cameras and lights out.
void UpdateEntityTree(entity_c* _entity) {
  if (!_entity) return;
  if (_entity->GetParent())
    _entity->Update();
  else
    _entity->UpdateTransform();
  if (aggregate_c* aggregate = dynamic_cast<aggregate_c*>(_entity))
    for (null_object_c* o : aggregate->GetObjects()) UpdateEntityTree(o);
}

// The tree is thawed for the update and ends frozen as a whole, even if some of it was not frozen
// before.
void RefreshFrozenEntityTree(entity_c* _entity) {
  if (!_entity) return;
  FreezeEntityTree(_entity, false);
  UpdateEntityTree(_entity);
  FreezeEntityTree(_entity, true);
}

void UpdateEntityTreeIfAny(entity_c* _entity) {
  if (_entity) UpdateEntityTree(_entity);
}

void UnfreezeEntityTree(entity_c* _entity) {
  if (_entity) FreezeEntityTree(_entity, false);
}

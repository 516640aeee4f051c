// The grouping node of the scene graph: a drawable node that owns cameras, lights and objects (nested aggregates and
// scenes included), keeps all of them in one flat entity list ordered so that every entity follows its parent and
// its target, keeps the box of its objects and passes the frame operations on to them after its own tests.
#pragma once

#include <cstdint>
#include <vector>

#include "z3k/bounding_box.h"
#include "z3k/null_object.h"
#include "z3k/record.h"

class camera_c;
class light_c;

// Render flag bits of the aggregate's own bookkeeping.
enum aggregate_flag_e : uint32_t {
  k_aggregate_bounds_dirty = 0x1000,  // the box is out of date
  k_aggregate_order_dirty = 0x2000,   // the entity list needs re-sorting
  k_aggregate_list_dirty = 0x4000,    // the entity list needs rebuilding
};

// Link ids name a child inside its aggregate: the kind in the top four bits, the position in its list below.
enum link_id_e : uint32_t {
  k_link_object = 0x10000000,
  k_link_light = 0x20000000,
  k_link_camera = 0x30000000,
  k_link_kind_mask = 0xF0000000,
  k_link_position_mask = 0x0FFFFFFF,
  k_link_none = 0xFFFFFFFF,
};

using camera_list_t = std::vector<camera_c*>;
using light_list_t = std::vector<light_c*>;
using entity_list_t = std::vector<entity_c*>;

class aggregate_c : public null_object_c {
 public:
  static constexpr uint32_t k_tag = RecordTag("AGGR");
  static constexpr uint32_t k_version = 6;
  // Drawn, ray-tested, depth-tested, fogged.
  static constexpr uint32_t k_default_flags = 0x17;

  aggregate_c(const string_c& _name, renderer_c* _renderer);
  // Clones every child (list order kept) and relinks the clones as the originals were linked.
  aggregate_c(const aggregate_c& _other);
  // Children are told first that they have no owner, so they do not call back; then objects, lights and cameras
  // are deleted in that order.
  ~aggregate_c() override;

  const char* GetClassName() const override { return "aggregate_c"; }

  // Resets its own channels, then every camera's, light's and object's.
  void ResetChannels() override;
  // Animates as an entity and keeps the local time as the aggregate's, for its children.
  float Animate(float _time) override;
  // A child moved or changed links: bounds and entity order are out of date.
  void ChildChanged() override;

  // Copying and saving the whole aggregate; the other object operations pass to every child.
  null_object_c* Clone() const override;
  void Save(ofs_file_c& _file) const override;
  void Prepare() override;
  void SetRenderer(renderer_c* _renderer) override;
  const bounding_box_c& GetBoundingBox() const override;
  bool Collect(object_list_t _lists[4], scene_c* _scene, uint32_t _clip_mask) override;
  bool CollectShadowCaster(object_list_t& _list, const camera_c* _camera) override;
  bool CollectByGroup(object_list_t& _list, uint32_t _group) override;
  bool RayTest(hit_t& _hit, const ray_t& _ray, bool _want_normal, bool _exact, float _max_distance) override;

  // Membership. Adding refuses null and an entity that already has an owner; removing refuses an entity this
  // aggregate does not own. Both return the entity (or null when refused); a removed entity belongs to the caller,
  // and every link to it from the other children is cleared.
  virtual camera_c* AddCamera(camera_c* _camera);
  virtual camera_c* RemoveCamera(camera_c* _camera);
  virtual light_c* RemoveLight(light_c* _light);
  virtual null_object_c* RemoveObject(null_object_c* _object);
  light_c* AddLight(light_c* _light);
  null_object_c* AddObject(null_object_c* _object);

  void InvalidateBounds() { SetFlags(k_aggregate_bounds_dirty); }
  void InvalidateEntityList() { SetFlags(k_aggregate_order_dirty | k_aggregate_list_dirty); }
  // Rebuilds and re-sorts the entity list when marked: parents and targets before the entities that use them.
  void RebuildEntityList();
  // Animate of every entity in entity-list order with the aggregate's local time.
  void AnimateAll();
  // UpdateTransform of every entity in entity-list order.
  void UpdateAll();
  // Recomputes the box of the objects in the aggregate's space when it is out of date.
  void UpdateBounds();

  // Objects, then lights, then cameras are searched; k_link_none when the entity is in none.
  uint32_t GetLinkId(const entity_c* _entity) const;
  // Null for an unknown kind or a position past the end.
  entity_c* FindByLinkId(uint32_t _link_id) const;

  const camera_list_t& GetCameras() const { return cameras; }
  const light_list_t& GetLights() const { return lights; }
  const object_list_t& GetObjects() const { return objects; }
  uint32_t GetCameraCount() const { return static_cast<uint32_t>(cameras.size()); }
  uint32_t GetLightCount() const { return static_cast<uint32_t>(lights.size()); }
  uint32_t GetObjectCount() const { return static_cast<uint32_t>(objects.size()); }
  camera_c* GetCamera(uint32_t _index) const { return _index < cameras.size() ? cameras[_index] : nullptr; }
  light_c* GetLight(uint32_t _index) const { return _index < lights.size() ? lights[_index] : nullptr; }
  null_object_c* GetObject(uint32_t _index) const { return _index < objects.size() ? objects[_index] : nullptr; }
  // Valid once RebuildEntityList has run after the last change.
  const entity_list_t& GetEntityList() const { return entity_list; }
  float GetLocalTime() const { return local_time; }
  renderer_c* GetRenderer() const { return renderer; }

  // Deletes every object whose name ends in "(Symbol)" (any case), through nested aggregates too.
  void RemoveSymbols();
  // After RemoveSymbols, gives every object, light and camera (nested aggregates first) a marker shape scaled by
  // _scale, parented to it, named after it with " (Symbol)" and added beside it. Without the importers installed it
  // only removes.
  void AddSymbols(float _scale);

  // The AGGR body as one block: the NULL body, the cameras, lights and objects as records, then the links.
  void WriteBody(ofs_file_c& _file) const;
  // Empties _aggregate, then takes one block from _file and reads the AGGR body from it.
  static void ReadBody(ifs_file_c& _file, aggregate_c& _aggregate);
  // The AGGR record when it is next in _file, else what the importers make of the input, else null.
  static aggregate_c* Load(ifs_file_c& _file, renderer_c* _renderer);

 protected:
  // Deletes every child and empties the box and the entity list; local time 0 and the three marks cleared.
  void DeleteChildren();

  bounding_box_c bounding_box;
  camera_list_t cameras;
  light_list_t lights;
  object_list_t objects;
  entity_list_t entity_list;
  float local_time = 0.0f;
  renderer_c* renderer = nullptr;

 private:
  // Clears every parent and target link to _entity among the children, and its own links.
  void Unlink(entity_c* _entity);
  // Adding to and removing from one of the three lists.
  template <class T>
  T* Join(std::vector<T*>& _list, T* _entity);
  template <class T>
  T* Leave(std::vector<T*>& _list, T* _entity);
  void WriteBodyContents(ofs_file_c& _body) const;
  // Catch-up of the frame operations for an aggregate that was not collected this frame.
  void CatchUp();
};

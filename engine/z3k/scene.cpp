/*
 * Turns a tree of objects, lights and cameras into a drawn frame. Process maps the caller's time
 * into the scene's range and animates; Prepare then updates the tree and fills the light,
 * visible-object and render lists, which Render hands to the renderer. Those lists hold bare
 * pointers from the last Prepare, so the removal methods trim or empty them. Maps and processes
 * are deleted with the scene, while the current camera is only a reference into the aggregate's
 * list. Saving and loading share one field order, followed by tagged blocks for optional parts.
 */
#include "z3k/scene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_map>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/light.h"
#include "z3k/map.h"
#include "z3k/process.h"
#include "z3k/record.h"
#include "z3k/renderer.h"
#include "z3k/scene_file.h"
#include "z3k/still_map.h"
#include "z3k/texture_def.h"

namespace {

constexpr uint32_t k_tag_illumination = RecordTag("lumi");
constexpr uint32_t k_tag_reflection = RecordTag("refl");
constexpr uint32_t k_tag_background = RecordTag("back");
constexpr uint32_t k_tag_foreground = RecordTag("fore");
constexpr uint32_t k_tag_camera = RecordTag("cmra");

// File tags of the four maps, in the order they are written.
constexpr uint32_t k_map_tags[k_scene_map_count] = {k_tag_illumination, k_tag_reflection, k_tag_background,
                                                    k_tag_foreground};

float Component(const vector3_c& _v, int _axis) { return _axis == 0 ? _v.x : (_axis == 1 ? _v.y : _v.z); }

// Width or height of the viewport: [0, 1]; a value that is not a number counts as 0.
float ClampExtent(float _value) {
  if (!(_value > 0.0f)) return 0.0f;
  return _value >= 1.0f ? 1.0f : _value;
}

// Expects an extent already clamped to [0, 1]. An origin of 0.8 with extent 0.5 is pulled back to
// 0.5, and a value that is not a number becomes 0.
float ClampOrigin(float _value, float _extent) {
  float v = _value > 0.0f ? _value : 0.0f;
  if (!(v < 1.0f - _extent)) v = 1.0f - _extent;
  return v;
}

// Written so that a value that is not a number fails the comparison and also gives FLT_EPSILON.
float AtLeastEpsilon(float _value) { return _value >= FLT_EPSILON ? _value : FLT_EPSILON; }

// The kind bits are tested first because the static_cast checks nothing itself; an id of any other
// kind gives null.
camera_c* CameraOfLinkId(const aggregate_c& _aggregate, uint32_t _link_id) {
  if ((_link_id & k_link_kind_mask) != k_link_camera) return nullptr;
  return static_cast<camera_c*>(_aggregate.FindByLinkId(_link_id));
}

}  // namespace

// With the end at FLT_MAX the looping flag has no practical effect until SetTimeRange sets a
// nearer end.
scene_c::scene_c(const string_c& _name, renderer_c* _renderer)
    : aggregate_c(_name, _renderer), far_clip(FLT_MAX), time_end(FLT_MAX) {
  SetFlags(k_scene_looping | k_scene_clear_color);
}

scene_c::scene_c(const scene_c& _other)
    : aggregate_c(_other),
      ambient_color(_other.ambient_color),
      ambient_intensity(_other.ambient_intensity),
      fog(_other.fog),
      background_color(_other.background_color),
      foreground_dissolve(_other.foreground_dissolve),
      viewport_x(_other.viewport_x),
      viewport_y(_other.viewport_y),
      viewport_width(_other.viewport_width),
      viewport_height(_other.viewport_height),
      aspect(_other.aspect),
      near_clip(_other.near_clip),
      far_clip(_other.far_clip),
      time_start(_other.time_start),
      time_end(_other.time_end) {
  // Each scene deletes its own maps, so the copy needs clones rather than shared pointers.
  for (int i = 0; i < k_scene_map_count; ++i) maps[i] = _other.maps[i] ? _other.maps[i]->Clone() : nullptr;
  for (process_c* source : _other.processes) {
    process_c* copy = source->Clone();
    // A process whose Clone gives null is left out, so the copy can have fewer processes than the
    // source.
    if (!copy) continue;
    copy->SetScene(this);
    processes.push_back(copy);
  }
  // The pointer itself would lead to the source's camera. Its link id in the source is looked up
  // in the copy instead, which works because the aggregate's copy constructor has already run.
  if (_other.current_camera) current_camera = CameraOfLinkId(*this, _other.GetLinkId(_other.current_camera));
}

scene_c::~scene_c() {
  // The processes must not call back into a scene that is going away.
  for (process_c* process : processes) process->SetScene(nullptr);
  ClearFrameLists();
  std::vector<process_c*> list;
  // The member list is emptied before the first delete, so nothing reached from a process
  // destructor can walk half-deleted entries.
  list.swap(processes);
  for (process_c* process : list) delete process;
  delete maps[k_scene_foreground_map];
  delete maps[k_scene_background_map];
  delete maps[k_scene_reflection_map];
  delete maps[k_scene_illumination_map];
  for (map_c*& map : maps) map = nullptr;
  current_camera = nullptr;
}

scene_c* scene_c::Clone() const { return new scene_c(*this); }

float* scene_c::ChannelFieldOf(channel_animation_c& _object, uint32_t _index) {
  scene_c* scene = dynamic_cast<scene_c*>(&_object);
  return scene ? scene->GetSceneChannelField(_index) : nullptr;
}

// The ids run without a gap from k_channel_scene_first to k_channel_scene_last, so a new case
// needs that range widened too. The pointer leads into the scene itself and is good only while the
// scene lives.
float* scene_c::GetSceneChannelField(uint32_t _index) {
  switch (_index) {
    case 33:
      return &ambient_color.x;
    case 34:
      return &ambient_color.y;
    case 35:
      return &ambient_color.z;
    case 36:
      return &ambient_intensity;
    case 37:
      return &fog.red;
    case 38:
      return &fog.green;
    case 39:
      return &fog.blue;
    case 40:
      return &fog.near_distance;
    case 41:
      return &fog.far_distance;
    case 42:
      return &fog.last;
    case 43:
      return &background_color.x;
    case 44:
      return &background_color.y;
    case 45:
      return &background_color.z;
    case 46:
      return &foreground_dissolve;
    default:
      return nullptr;
  }
}

// Settings.

void scene_c::SetViewport(float _x, float _y, float _width, float _height) {
  viewport_width = ClampExtent(_width);
  viewport_height = ClampExtent(_height);
  viewport_x = ClampOrigin(_x, viewport_width);
  viewport_y = ClampOrigin(_y, viewport_height);
}

void scene_c::SetAspect(float _aspect) { aspect = _aspect > FLT_EPSILON ? _aspect : FLT_EPSILON; }

void scene_c::SetClipPlanes(float _near, float _far) {
  near_clip = AtLeastEpsilon(_near);
  far_clip = AtLeastEpsilon(_far);
}

void scene_c::SetFarClip(float _far) { far_clip = AtLeastEpsilon(_far); }

// An end at or before the start is accepted; Process then holds the scene time at the start.
void scene_c::SetTimeRange(float _offset, float _start, float _end, bool _looping) {
  SetTimeOffset(_offset);
  time_start = _start;
  time_end = _end;
  SetLooping(_looping);
}

void scene_c::SetMap(scene_map_e _slot, map_c* _map) {
  // Setting the map already in the slot must do nothing: the delete below would otherwise destroy
  // the map being kept.
  if (maps[_slot] == _map) return;
  delete maps[_slot];
  maps[_slot] = _map;
}

void scene_c::SetStillMap(scene_map_e _slot, const char* _file, bool _mipmaps, bool _switches_off) {
  if (!_file || !*_file) {
    SetMap(_slot, nullptr);
    return;
  }
  still_map_c* map = new still_map_c(texture_def_c(_file, unspecified, _mipmaps), renderer);
  SetMap(_slot, map);
  // The slot owns the map by now and keeps it alive, so the local pointer can still be used.
  if (_switches_off) {
    map->SetWrap(false);
    map->SetMipMapped(false);
  }
}

void scene_c::SetBackgroundMap(const char* _file) { SetStillMap(k_scene_background_map, _file, false, true); }
void scene_c::SetForegroundMap(const char* _file) { SetStillMap(k_scene_foreground_map, _file, false, true); }
void scene_c::SetGlobalIlluminationMap(const char* _file) { SetStillMap(k_scene_illumination_map, _file, true, false); }
void scene_c::SetGlobalReflectionMap(const char* _file) { SetStillMap(k_scene_reflection_map, _file, true, false); }

void scene_c::SetCurrentCamera(camera_c* _camera) {
  if (_camera == current_camera) return;
  // Only a camera of this scene's own list: one of a nested aggregate would be drawn without its owner's updates.
  if (!_camera || _camera->GetAggregate() == this) current_camera = _camera;
}

void scene_c::SetRenderer(renderer_c* _renderer) {
  aggregate_c::SetRenderer(_renderer);
  for (map_c* map : maps)
    if (map) map->SetRenderer(_renderer);
  for (process_c* process : processes) process->SetRenderer(_renderer);
  renderer = _renderer;
}

// Processes.

process_c* scene_c::AddProcess(process_c* _process) {
  // A process belongs to one scene at a time, which also keeps it from being listed twice. A
  // refused process stays with the caller, who must still delete it.
  if (!_process || _process->GetScene()) return nullptr;
  processes.push_back(_process);
  _process->SetScene(this);
  return _process;
}

process_c* scene_c::RemoveProcess(process_c* _process) {
  if (!_process || _process->GetScene() != this) return nullptr;
  // Searches from the back. A reverse iterator's base is one element further on, so the step by
  // next corrects it: for B in A, B, C, found.base() is C and next(found).base() is B.
  auto found = std::find(processes.rbegin(), processes.rend(), _process);
  if (found != processes.rend()) processes.erase(std::next(found).base());
  _process->SetScene(nullptr);
  return _process;
}

// Children.

camera_c* scene_c::AddCamera(camera_c* _camera) {
  camera_c* added = aggregate_c::AddCamera(_camera);
  // If the aggregate returns null, the current camera simply stays null.
  if (!current_camera) current_camera = added;
  return added;
}

camera_c* scene_c::RemoveCamera(camera_c* _camera) {
  // No other camera takes over. Prepare builds empty lists until one is set or the next one is
  // added.
  if (_camera && _camera == current_camera) current_camera = nullptr;
  return aggregate_c::RemoveCamera(_camera);
}

light_c* scene_c::RemoveLight(light_c* _light) {
  // The whole list goes, whichever light is named, so no pointer to a light the caller may now
  // delete is left for Render.
  frame_lights.clear();
  return aggregate_c::RemoveLight(_light);
}

null_object_c* scene_c::RemoveObject(null_object_c* _object) {
  // The visible list loses just this object, so picking still works on the rest, while the render
  // lists stay empty until the next Prepare.
  if (_object)
    visible_objects.erase(std::remove(visible_objects.begin(), visible_objects.end(), _object), visible_objects.end());
  for (object_list_t& list : render_lists) list.clear();
  // The aggregate's removal passes it on to enclosing scenes, which hold the same objects in their lists.
  return aggregate_c::RemoveObject(_object);
}

// Frame operations.

float scene_c::Process(float _time, bool _animate_all) {
  const float s = time_start;
  const float e = time_end;
  const float offset = GetTimeOffset();
  float scene_time;
  // An empty or reversed range is settled here, which also keeps a zero length out of the fmod
  // below.
  if (e <= s) {
    scene_time = s;
  } else {
    // With offset 5, range 10 to 20 and time 27, u is 32: looping gives 10 + fmod(22, 10) = 12,
    // otherwise it stops at 20. A u equal to the end is not wrapped.
    const float u = _time - offset + s;
    if (u > e)
      scene_time = IsLooping() ? s + std::fmod(u - s, e - s) : e;
    else if (u < s)
      scene_time = s;
    else
      scene_time = u;
  }
  // Animate gets the time with the offset added back, 17 in that example, while the processes get
  // the scene time 12.
  Animate(offset + scene_time);
  if (_animate_all) AnimateAll();
  // Runs over a copy, so a process may add or remove processes during its call without upsetting
  // the loop. It must not delete one that is still to come, as the copy keeps that pointer.
  for (process_c* process : std::vector<process_c*>(processes)) process->Process(scene_time);
  return scene_time;
}

void scene_c::ClearFrameLists() {
  frame_lights.clear();
  visible_objects.clear();
  for (object_list_t& list : render_lists) list.clear();
}

void scene_c::SetViewportOnRenderer() {
  renderer->SetViewportFraction(viewport_x, viewport_y, viewport_width, viewport_height, aspect);
}

void scene_c::Prepare() {
  if (GetAggregate()) {
    // Nested: prepared down the tree like any aggregate; the frame belongs to the root scene.
    aggregate_c::Prepare();
    return;
  }
  // Comes before the renderer and camera checks, so processes are prepared even in a frame that
  // collects nothing.
  for (process_c* process : std::vector<process_c*>(processes)) process->Prepare();
  if (!renderer) {
    ClearFrameLists();
    return;
  }
  // Must precede SetProjection, which takes its width, height and aspect back from the renderer.
  SetViewportOnRenderer();
  if (!current_camera) {
    // Drops the previous frame's entries, so Render and RayTestVisible do not go on using them.
    ClearFrameLists();
    return;
  }
  // The collecting steps below work from the tree as updated here, so this has to stay ahead of
  // them.
  UpdateAll();
  current_camera->SetProjection(renderer->GetViewportWidth(), renderer->GetViewportHeight(),
                                renderer->GetViewportAspect() * renderer->GetDisplayAspect(), near_clip, far_clip);
  CollectLights();
  CollectObjects();
  // Has to come after CollectObjects, which clears all the render lists, including the one filled
  // here.
  CollectShadowCasters();
}

void scene_c::CollectLights() {
  frame_lights.clear();
  if (!current_camera) return;
  for (light_c* light : lights) {
    if (!light->GetFlags(k_light_diffuse | k_light_specular)) continue;
    const vector3_c color = light->GetColor();
    const float luminance = 0.3f * color.x + 0.59f * color.y + 0.11f * color.z;
    // Black lights add nothing and are skipped, while pure blue (0, 0, 1) weighs 0.11 and stays.
    // The negated test also drops a colour that is not a number.
    if (!(luminance > 0.0f)) continue;
    light->UpdateViewMatrix(current_camera);
    frame_lights.push_back(light);
  }
}

void scene_c::CollectObjects() {
  visible_objects.clear();
  for (object_list_t& list : render_lists) list.clear();
  if (!current_camera) return;
  // Objects are allocated apart: each is asked for ahead, the lines its collection reads first, then its chain.
  constexpr size_t k_objects_per_link = 2;
  for (size_t i = 0; i < objects.size(); ++i) {
    PrefetchDrawingAhead(objects, i, k_objects_per_link, geom_object_c::PrefetchCollectedLines);
    // Collect puts entries into the render lists itself; its result decides only whether the
    // object joins the visible list.
    if (objects[i]->Collect(render_lists, this, 0)) visible_objects.push_back(objects[i]);
  }
}

void scene_c::CollectShadowCasters() {
  // List 1 is rebuilt from nothing, so anything CollectObjects left in it is dropped.
  render_lists[1].clear();
  if (!current_camera || !GetFlags(k_render_shadow)) return;
  // Asks every object of the scene, not just the visible ones, since something outside the view
  // can still cast a shadow into it.
  for (null_object_c* object : objects) object->CollectShadowCaster(render_lists[1], current_camera);
}

void scene_c::Render() {
  if (GetAggregate() || !renderer) return;
  // Set again because the renderer may have been given another scene's viewport since Prepare.
  SetViewportOnRenderer();
  if (map_c* back = maps[k_scene_background_map]) renderer->DrawMap(back, 0.0f, 0, 0);
  renderer->RenderScene(this, frame_lights, render_lists, visible_objects);
  if (map_c* fore = maps[k_scene_foreground_map]) renderer->DrawMap(fore, foreground_dissolve, 0, 0);
}

void scene_c::ClearBackground() {
  if (GetAggregate() || !renderer) return;
  SetViewportOnRenderer();
  const bool depth = GetFlags(k_render_depth_test) != 0;
  // Render draws the background map before anything else, so the colour clear is left out when
  // there is one.
  const bool color = GetFlags(k_scene_clear_color) != 0 && !maps[k_scene_background_map];
  // The second argument is a transparency: 0 clears to an opaque colour.
  renderer->Clear(background_color, 0.0f, color, depth, depth);
}

// Picking.

null_object_c* scene_c::RayTestList(const object_list_t& _list, hit_t* _out, const ray_t& _ray, bool _want_normal,
                                    bool _exact, float _max_distance) {
  // The search relies on a fresh hit_t having a distance larger than that of a real hit. The
  // comparison is strict, so of two equal distances the earlier object in the list wins.
  hit_t best;
  null_object_c* best_object = nullptr;
  for (null_object_c* object : _list) {
    hit_t hit;
    if (object->RayTest(hit, _ray, _want_normal, _exact, _max_distance) && hit.distance < best.distance) {
      best = hit;
      best_object = object;
    }
  }
  if (_out) *_out = best;
  return best_object;
}

null_object_c* scene_c::RayTest(hit_t* _out, const ray_t& _ray, bool _want_normal, bool _exact, float _max_distance) {
  // A nested scene returns before _out is touched, so the caller's record keeps its old contents.
  if (GetAggregate()) return nullptr;
  return RayTestList(objects, _out, _ray, _want_normal, _exact, _max_distance);
}

null_object_c* scene_c::RayTestVisible(hit_t* _out, const ray_t& _ray, bool _want_normal, bool _exact,
                                       float _max_distance) {
  if (GetAggregate()) return nullptr;
  return RayTestList(visible_objects, _out, _ray, _want_normal, _exact, _max_distance);
}

null_object_c* scene_c::PickAt(hit_t* _out, float _x, float _y, bool _want_normal, bool _exact, float _max_distance) {
  if (GetAggregate()) return nullptr;
  if (!current_camera) {
    // Without a camera there is no ray to cast; the reset keeps an older hit from being taken for
    // a new one.
    if (_out) *_out = hit_t();
    return nullptr;
  }
  return RayTestVisible(_out, current_camera->GetRay(_x, _y), _want_normal, _exact, _max_distance);
}

// Sweeps the world boxes of the group along x, y and z in turn, and runs the costlier Collide only
// for pairs whose intervals overlap on all three axes.
uint32_t scene_c::CollideGroup(std::vector<geom_contact_t>& _contacts, uint32_t _group, bool _all) {
  _contacts.clear();
  if (GetAggregate()) return 0;
  group_candidates.clear();
  for (null_object_c* object : objects) object->CollectByGroup(group_candidates, _group);
  const size_t n = group_candidates.size();
  if (n < 2) return 0;

  for (std::vector<end_point_t>& axis : group_end_points) axis.clear();
  for (size_t i = 0; i < n; ++i) {
    const bounding_box_c& own = group_candidates[i]->GetBoundingBox();
    // One candidate without a valid box ends the call with no contacts for the whole group.
    if (!own.IsValid()) return 0;
    // Transformed as a copy, because the object's own box has to stay in its local space.
    bounding_box_c box = own;
    box.Transform(group_candidates[i]->GetMatrix());
    for (int axis = 0; axis < 3; ++axis) {
      // The index refers to group_candidates, which must therefore not change until the sweep is
      // over.
      group_end_points[axis].push_back({Component(box.GetMin(), axis), true, static_cast<uint32_t>(i)});
      group_end_points[axis].push_back({Component(box.GetMax(), axis), false, static_cast<uint32_t>(i)});
    }
  }

  // Per pair, the number of axes on which the two intervals overlap. Starts sort before ends at one value, so
  // touching boxes count as overlapping whatever their order in the list.
  std::unordered_map<uint64_t, uint8_t> overlaps;
  std::vector<uint32_t> open;
  for (std::vector<end_point_t>& axis : group_end_points) {
    // If one box ends at 2 and another starts at 2, the start comes first, finds the other box
    // still open and the pair is counted.
    std::stable_sort(axis.begin(), axis.end(), [](const end_point_t& _a, const end_point_t& _b) {
      if (_a.value != _b.value) return _a.value < _b.value;
      return _a.start && !_b.start;
    });
    open.clear();
    for (const end_point_t& point : axis) {
      if (!point.start) {
        // The find cannot miss: an interval's start never lies above its end and sorts first when
        // they are equal, so the index is already open.
        open.erase(std::find(open.begin(), open.end(), point.index));
        continue;
      }
      for (uint32_t other : open) {
        // Ordering the indices gives a pair the same key on each axis: 5 and 2 become 2 in the
        // upper half and 5 in the lower, whichever starts first.
        const uint32_t lo = std::min(point.index, other);
        const uint32_t hi = std::max(point.index, other);
        uint8_t& count = overlaps[(static_cast<uint64_t>(lo) << 32) | hi];
        // A new entry starts at 0 and a pair is met at most once per axis, when the later of its
        // two starts is reached. The count can thus reach 3 only on the last axis, and Collide
        // runs once per pair.
        if (++count == 3) group_candidates[lo]->Collide(_contacts, group_candidates[hi], _all);
      }
      open.push_back(point.index);
    }
  }
  return static_cast<uint32_t>(_contacts.size());
}

// Files.

void scene_c::Save(ofs_file_c& _file) const {
  // The fields are gathered in memory first, then written out as one record. Their order must
  // match ReadBody, which reads them without tags.
  ofs_file_c body;
  WriteBody(body);
  body << ambient_color.x << ambient_color.y << ambient_color.z << ambient_intensity;
  fog_t::Write(body, fog);
  body << background_color.x << background_color.y << background_color.z;
  body << foreground_dissolve << viewport_x << viewport_y << viewport_width << viewport_height << aspect << near_clip
       << far_clip << time_start << time_end;
  for (int i = 0; i < k_scene_map_count; ++i) {
    // An empty slot writes nothing; the tags let the reader tell which maps are there.
    if (!maps[i]) continue;
    ofs_file_c block;
    maps[i]->Save(block);
    body << k_map_tags[i] << block;
  }
  // Without a current camera the reader would make the first camera current: name none explicitly.
  if (current_camera || !cameras.empty()) {
    ofs_file_c block;
    block << (current_camera ? GetLinkId(current_camera) : static_cast<uint32_t>(k_link_none));
    body << k_tag_camera << block;
  }
  for (process_c* process : processes) process->Save(body);
  WriteRecord(_file, k_tag, k_version, body);
}

void scene_c::DeleteOwnParts() {
  std::vector<process_c*> list;
  list.swap(processes);
  // All processes are detached before the first is deleted, so a destructor finds no scene on its
  // own process or on another.
  for (process_c* process : list) process->SetScene(nullptr);
  for (process_c* process : list) delete process;
  for (map_c*& map : maps) {
    delete map;
    map = nullptr;
  }
  // The camera is forgotten, not deleted: it belongs to the aggregate's list.
  current_camera = nullptr;
  ClearFrameLists();
}

void scene_c::ReadBody(ifs_file_c& _file, scene_c& _scene) {
  _scene.DeleteOwnParts();
  ifs_file_c body;
  // The record is read into a stream of its own, so the tag loop below ends with this scene's data
  // and cannot run into what follows in _file.
  ReadRecordBody(_file, k_tag, body);
  aggregate_c::ReadBody(body, _scene);
  body >> _scene.ambient_color.x >> _scene.ambient_color.y >> _scene.ambient_color.z >> _scene.ambient_intensity;
  fog_t::Read(body, _scene.fog);
  body >> _scene.background_color.x >> _scene.background_color.y >> _scene.background_color.z;
  body >> _scene.foreground_dissolve >> _scene.viewport_x >> _scene.viewport_y >> _scene.viewport_width >>
      _scene.viewport_height >> _scene.aspect >> _scene.near_clip >> _scene.far_clip >> _scene.time_start >>
      _scene.time_end;

  uint32_t tag = 0;
  while (body.PeekDwordAligned(&tag)) {
    // Processes carry their own records and are tried first. When this gives null, the loop relies
    // on the position being unchanged, as the tag is then read from the same place.
    if (process_c* process = LoadProcess(body)) {
      // A refused process has no owner, so it is deleted here.
      if (!_scene.AddProcess(process)) delete process;
      continue;
    }
    const uint32_t before = body.GetPosition();
    body >> tag;
    ifs_file_c block;
    body >> block;
    // A read that makes no progress ends the loop, which would otherwise spin forever on a damaged
    // tail.
    if (body.GetPosition() == before) break;
    // The position in k_map_tags is used as the slot, so the table must keep the order of
    // scene_map_e: the background tag is found at 2, which is k_scene_background_map. A block with
    // an unknown tag has already been read and is passed over.
    const uint32_t* found = std::find(std::begin(k_map_tags), std::end(k_map_tags), tag);
    if (found != std::end(k_map_tags)) {
      _scene.SetMap(static_cast<scene_map_e>(found - std::begin(k_map_tags)), LoadMap(block, _scene.renderer));
    } else if (tag == k_tag_camera) {
      uint32_t link_id = k_link_none;
      block >> link_id;
      // The aggregate's body has been read by now, so its cameras can be looked up. An id that
      // names no camera clears the one made current during loading.
      _scene.current_camera = CameraOfLinkId(_scene, link_id);
    }
  }
}

scene_c* scene_c::Load(ifs_file_c& _file, renderer_c* _renderer) {
  uint32_t next = 0;
  if (!_file.PeekDwordAligned(&next)) return nullptr;
  switch (ReadRecordHead(_file, k_tag, k_version)) {
    case record_head_read: {
      scene_c* scene = new scene_c("(Unnamed)", _renderer);
      ReadBody(_file, *scene);
      return scene;
    }
    // Ends in null without trying the import hook, which is kept for input that is not a scene
    // record.
    case record_head_skipped:
      return nullptr;
    case record_head_other:
      break;
  }
  const import_hooks_t& hooks = GetImportHooks();
  return hooks.load_scene ? hooks.load_scene(_file, _renderer) : nullptr;
}

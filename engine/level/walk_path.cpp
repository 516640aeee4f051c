/*
 * Keeps a path as three curves with matching keys, and edits, measures, saves and draws it. Key
 * times come in two forms: while editing they count 1, 2, 3, and for saving ComputeLength turns
 * them into fractions of the path's length, after which OnSaved brings the counting times back.
 * Edits go to the curves. The visible markers are built from them by BuildMarkers, one child per
 * key in key order, and PickKey relies on that order to turn a hit into a key index.
 */
#include "level/walk_path.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/chunk_saver.h"
#include "core/file_error.h"
#include "core/ifs_file.h"
#include "level/chunk_fields.h"
#include "level/marker_lines.h"
#include "z3k/aggregate.h"
#include "z3k/envelope.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/renderer.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"

namespace {

constexpr float k_float_max = 3.4028235e38f;
// The closing null marks the end, as no count is passed along with the list.
const char* const k_interpolation_names[] = {"TCB Spline",    "Hermit Spline",  "Bezier Spline",
                                             "Linear Spline", "Stepped Spline", nullptr};
const char* const k_key_sphere_file = "kulka.z3k";

// Counts up with each path made and does not go down when one is deleted, so a number is not
// handed out again while others still carry it.
uint32_t g_walk_path_instances = 0;

}  // namespace

walk_path_c::walk_path_c() : instance_(g_walk_path_instances++) {
  for (int i = 0; i < 3; ++i) path[i] = new envelope_c(string_c("path%d", i));
}

walk_path_c::~walk_path_c() {
  for (envelope_c* envelope : path) delete envelope;
}

// The x curve answers for all three, so whatever adds or removes keys must do it on x, y and z
// alike.
uint32_t walk_path_c::GetKeyCount() const { return path[0]->GetKeyCount(); }

vector3_c walk_path_c::KeyPoint(uint32_t _index) const {
  return vector3_c(path[0]->GetKey(_index).value, path[1]->GetKey(_index).value, path[2]->GetKey(_index).value);
}

parameter_object_c* walk_path_c::Clone() const {
  walk_path_c* clone = new walk_path_c();
  clone->name = name;
  clone->position = entity ? entity->GetPosition() : position;
  clone->rotation = entity ? entity->GetRotation() : rotation;
  for (int i = 0; i < 3; ++i) {
    // The constructor already made three empty envelopes; they are freed before the copies take
    // their places.
    delete clone->path[i];
    clone->path[i] = new envelope_c(*path[i]);
  }
  // Needs the copied keys, because the markers are placed from them.
  if (entity) clone->BuildMarkers(marker_parent, marker_renderer);
  CopyParametersTo(*clone);
  return clone;
}

void walk_path_c::Serialize(CChunkSaver& _file, renderer_c* _renderer) {
  renderer = _renderer;
  const bool writing = IsWriting(_file);
  // Must run before the fields are written: it sets the path_length stored below and gives the
  // keys the arc-length times that go into the envelope chunks.
  if (writing) ComputeLength();
  SerializeField(_file, "name", name);
  SerializeField(_file, "posi", position);
  SerializeField(_file, "rota", rotation);
  SerializeField(_file, "scal", scale);
  SerializeField(_file, "vksL", key_scale);
  SerializeField(_file, "vkss", step_scale);
  SerializeField(_file, "paLe", path_length);
  SerializeField(_file, "sktg", snap_to_ground);
  SerializeField(_file, "keIn", key_interpolation);
  uint32_t last = 0;
  // The three chunks share one tag, so only their order tells x from y from z.
  for (envelope_c* envelope : path) {
    if (OpenNextChunk(_file, "enve", last)) SerializeEnvelopePayload(_file, *envelope);
    _file.CloseChunk();
  }
  if (writing) OnSaved();
  // A file whose coordinates disagree on the key count keeps the keys all three have.
  const uint32_t keys = std::min({path[0]->GetKeyCount(), path[1]->GetKeyCount(), path[2]->GetKeyCount()});
  // Curves of 5, 4 and 5 keys are all cut to 4, which lets the rest of the class index them
  // together.
  if (path[0]->GetKeyCount() != keys || path[1]->GetKeyCount() != keys || path[2]->GetKeyCount() != keys) {
    std::printf("[%s] Walk path \"%s\": coordinates of %u, %u and %u keys cut to %u\n", ChunkFileName(_file),
                name.GetData(), path[0]->GetKeyCount(), path[1]->GetKeyCount(), path[2]->GetKeyCount(), keys);
    for (envelope_c* envelope : path) envelope->SetKeyCount(keys);
  }
  // Beyond the last key a follower keeps moving along the last segment.
  for (envelope_c* envelope : path) envelope->SetPostBehavior(envelope_behavior_linear);
}

void walk_path_c::CreateParameters(parameter_list_t& _list, bool _apply) {
  // Filling starts from an emptied list, so filling it twice does not double the entries; applying
  // keeps the list, since the values come from it.
  if (!_apply) ClearParameterList(_list);
  BindFloatParameter(_list, "Vis Key Scale", key_scale, _apply, -k_float_max, k_float_max);
  BindFloatParameter(_list, "Vis Key Step Scale", step_scale, _apply, -k_float_max, k_float_max);
  BindBoolParameter(_list, "Snap keys to ground", snap_to_ground, _apply);
  BindEnumParameter(_list, "Key interpolation", key_interpolation, _apply, k_interpolation_names);
  if (_apply) OnParametersApplied();
}

void walk_path_c::OnParametersApplied() {
  for (envelope_c* envelope : path)
    for (uint32_t i = 0; i < envelope->GetKeyCount(); ++i) envelope->GetKey(i).shape = key_interpolation;
  // Comes after the shapes are set, since the step markers and lines are sampled from the curve. A
  // path without an entity gets no markers here.
  if (entity) BuildMarkers(marker_parent, marker_renderer);
}

// Puts neighbouring keys one time unit apart, the spacing from which AddKey works out an insert
// position.
void walk_path_c::Renumber() {
  for (envelope_c* envelope : path)
    for (uint32_t i = 0; i < envelope->GetKeyCount(); ++i) envelope->GetKey(i).time = float(i + 1);
}

void walk_path_c::OnSaved() { Renumber(); }

void walk_path_c::GetPosition(vector3_c& _out, float _t) const {
  _out = vector3_c(path[0]->Evaluate(_t), path[1]->Evaluate(_t), path[2]->Evaluate(_t));
}

float walk_path_c::GetEndTime() const {
  // Starting at 0 makes an empty path end at 0 and leaves negative times out.
  float end = 0.0f;
  for (uint32_t i = 0; i < path[0]->GetKeyCount(); ++i) end = std::max(end, path[0]->GetKey(i).time);
  return end > 0.0f ? end : 0.0f;
}

void walk_path_c::ComputeLength() {
  path_length = 0.0f;
  const uint32_t count = GetKeyCount();
  // One key or none has no length; path_length stays 0 and the times are not touched.
  if (count < 2) return;
  std::vector<float> cumulative(count, 0.0f);
  vector3_c previous = KeyPoint(0);
  // The samples go forward along the keys: each search starts at the segment of the one before.
  envelope_cursor_t cursors[3];
  for (uint32_t i = 0; i + 1 < count; ++i) {
    const float start = path[0]->GetKey(i).time;
    const float dt = path[0]->GetKey(i + 1).time - start;
    float segment = 0.0f;
    for (int j = 0; j < 100; ++j) {
      const float t = start + float(j) * 0.01f * dt;
      const vector3_c point(path[0]->Evaluate(t, cursors[0]), path[1]->Evaluate(t, cursors[1]),
                            path[2]->Evaluate(t, cursors[2]));
      segment += (point - previous).Length();
      previous = point;
    }
    path_length += segment;
    cumulative[i + 1] = path_length;
  }
  // A path that does not move has no fractions to give.
  if (!(path_length > 0.0f) || std::isinf(path_length)) return;
  // The times are changed only after all sampling is done, because Evaluate looks the curve up by
  // them.
  for (envelope_c* envelope : path)
    for (uint32_t i = 0; i < count; ++i) envelope->GetKey(i).time = cumulative[i] / path_length;
}

void walk_path_c::SnapToGround(scene_c* _scene) {
  if (!snap_to_ground || !_scene) return;
  for (uint32_t i = 0; i < GetKeyCount(); ++i) {
    // The ray starts at the key and goes straight down for up to 1000 units. Only the height
    // changes, and a key with no hit below it stays where it is.
    const ray_t ray(KeyPoint(i), vector3_c(0.0f, -1.0f, 0.0f));
    hit_t hit;
    if (_scene->RayTest(&hit, ray, true, true, 1000.0f))
      path[1]->GetKey(i).value = (ray.origin + ray.direction * hit.distance).y;
  }
}

void walk_path_c::InsertKey(uint32_t _index, const vector3_c& _point, float _time) {
  const float values[3] = {_point.x, _point.y, _point.z};
  for (int c = 0; c < 3; ++c) {
    envelope_c& envelope = *path[c];
    const uint32_t count = envelope.GetKeyCount();
    // An index past the end is cut to the key count, which makes the insert an append.
    const uint32_t at = std::min(_index, count);
    envelope.SetKeyCount(count + 1);
    // Shifts from the back so that no key is overwritten before it has been copied. Inserting at 1
    // into A, B, C moves C to 3 and B to 2, then the new key takes slot 1.
    for (uint32_t i = count; i > at; --i) envelope.GetKey(i) = envelope.GetKey(i - 1);
    envelope_key_t key;
    key.value = values[c];
    key.time = _time;
    key.shape = key_interpolation;
    envelope.GetKey(at) = key;
  }
}

// Appending puts the key one unit after the last time, so the first key of an empty path gets time
// 1. Inserting looks for the curve sample nearest to the point and lets its time decide between
// which keys the new one goes.
void walk_path_c::AddKey(const vector3_c& _point, bool _insert) {
  const vector3_c point = entity ? _point * entity->GetMatrix() : _point;
  const float end = GetEndTime();
  // Inserting into an empty path appends.
  if (!_insert || GetKeyCount() == 0) {
    InsertKey(GetKeyCount(), point, end + 1.0f);
    return;
  }
  float best_t = end + 1.0f, best = k_float_max;
  for (float t = 0.0f; t < end; t += 0.01f) {
    vector3_c at;
    GetPosition(at, t);
    const float distance = (at - point).Length();
    if (distance < best) {
      best = distance;
      best_t = t;
    }
    // Steps too small for the float to move on end the search.
    if (t + 0.01f == t) break;
  }
  // With key times 1, 2, 3 and the nearest sample at 2.4, trunc(1.4) + 1 gives 2, so the key goes
  // between the second and the third. This holds only for keys one unit apart.
  const double index = std::trunc(double(best_t) - double(path[0]->GetKey(0).time)) + 1.0;
  // The range is checked while the value is still a double, since converting a negative or too
  // large one to uint32_t is undefined.
  const uint32_t at = index <= 0.0 ? 0u : index >= double(GetKeyCount()) ? GetKeyCount() : uint32_t(index);
  InsertKey(at, point, best_t);
  // The new key came in with a fractional time such as 2.4; counting again restores the even
  // spacing.
  Renumber();
}

int walk_path_c::PickKey(const ray_t& _ray) const {
  aggregate_c* markers = dynamic_cast<aggregate_c*>(entity);
  if (!markers) return -1;
  int picked = -1;
  float nearest = k_float_max;
  // The line object comes after the key markers, so four keys can mean five children; the smaller
  // count leaves it out, and also stops at the last marker if keys were added since the build.
  const uint32_t tested = std::min(markers->GetObjectCount(), GetKeyCount());
  for (uint32_t i = 0; i < tested; ++i) {
    hit_t hit;
    if (markers->GetObject(i)->RayTest(hit, _ray, true, false, k_float_max) && hit.distance < nearest) {
      nearest = hit.distance;
      picked = int(i);
    }
  }
  return picked;
}

void walk_path_c::MoveKey(int _index, const vector3_c& _offset) {
  // The sign is tested before the cast, so the -1 that PickKey gives for a miss can be passed
  // straight in.
  if (_index < 0 || uint32_t(_index) >= GetKeyCount()) return;
  path[0]->GetKey(uint32_t(_index)).value += _offset.x;
  path[1]->GetKey(uint32_t(_index)).value += _offset.y;
  path[2]->GetKey(uint32_t(_index)).value += _offset.z;
  if (entity) BuildMarkers(marker_parent, marker_renderer);
}

void walk_path_c::DeleteKey(int _index) {
  if (_index < 0 || uint32_t(_index) >= GetKeyCount()) return;
  for (envelope_c* envelope : path) {
    const uint32_t count = envelope->GetKeyCount();
    // Moves the later keys down one slot and then drops the last, which is by then a duplicate.
    // Taking the middle one of times 1, 2, 3 leaves 1, 3, and Renumber makes that 1, 2.
    for (uint32_t i = uint32_t(_index); i + 1 < count; ++i) envelope->GetKey(i) = envelope->GetKey(i + 1);
    envelope->SetKeyCount(count - 1);
  }
  Renumber();
}

// Rebuilds everything from the current keys: an aggregate per key with a sphere for the key and
// ten for the steps to the next, plus one line object for the whole curve. The parent and renderer
// are remembered so that later edits can call this again.
void walk_path_c::BuildMarkers(aggregate_c* _parent, renderer_c* _renderer) {
  marker_parent = _parent;
  marker_renderer = _renderer;
  const char* base = name.GetData();
  geometry_def_c geometry(string_c("%s_key_lines_%x", base, instance_).GetData());
  SetLineFormat(geometry);
  std::unique_ptr<mesh_data_c> lines(new mesh_data_c(k_line_list));

  aggregate_c* markers = dynamic_cast<aggregate_c*>(entity);
  // The loop ends only because deleting a child also takes it out of the aggregate. The renderer
  // is purged after that, when the old markers are gone.
  if (markers) {
    while (markers->GetObjectCount() > 0) delete markers->GetObject(markers->GetObjectCount() - 1);
    if (_renderer) {
      _renderer->PurgeFonts(0);
      _renderer->PurgeGeometries(0);
      _renderer->PurgeTextures(0);
    }
  } else if (!entity) {
    markers = new aggregate_c(name, _renderer);
    if (_parent) _parent->AddObject(markers);
    entity = markers;
  } else {
    return;  // an entity of another kind is not a marker aggregate
  }

  // Loaded once as a pattern, cloned for each marker and freed on return. If the file cannot be
  // read, the lines are still drawn and the key aggregates still added, so child i goes on meaning
  // key i.
  std::unique_ptr<null_object_c> sphere;
  try {
    ifs_file_c file(k_key_sphere_file);
    sphere.reset(LoadObject(file, _renderer));
  } catch (const file_error_c& _error) {
    std::printf("[%s] Key sphere not loaded: %s\n", k_key_sphere_file, _error.what());
  }

  const uint32_t count = GetKeyCount();
  for (uint32_t i = 0; i < count; ++i) {
    aggregate_c* key = new aggregate_c(string_c("%s_key_aggregate_%d_%x", base, int(i), instance_), _renderer);
    const vector3_c at = KeyPoint(i);
    if (sphere) {
      null_object_c* marker = sphere->Clone();
      marker->SetName(string_c("%s_key_%d_%x", base, int(i), instance_));
      marker->SetPosition(at);
      marker->SetScale(vector3_c(key_scale, key_scale, key_scale));
      key->AddObject(marker);
    }
    if (count > 1 && i + 1 < count) {
      const float start = path[0]->GetKey(i).time;
      const float dt = path[0]->GetKey(i + 1).time - start;
      vector3_c previous = at;
      // Samples at tenths of the segment: between times 2 and 3 these are 2.1, 2.2 and so on to
      // 3.0. The tenth falls on the next key, so the lines of neighbouring segments meet.
      for (int j = 1; j <= 10; ++j) {
        vector3_c point;
        GetPosition(point, start + float(j) * 0.1f * dt);
        if (sphere) {
          null_object_c* step = sphere->Clone();
          step->SetName(string_c("%s_key_step_%d_%x", base, j, instance_));
          step->SetPosition(point);
          step->SetScale(vector3_c(step_scale, step_scale, step_scale));
          key->AddObject(step);
        }
        AddLine(*lines, previous, point);
        previous = point;
      }
    }
    markers->AddObject(key);
  }

  // Fewer than two keys give no lines, and the unique_ptr then frees the unused mesh. Otherwise
  // the mesh passes to the geometry, and the line object is added last to keep the key markers at
  // the front.
  if (!lines->points.empty()) {
    geometry.parts.push_back(linked_ptr_c<mesh_data_c>(lines.release()));
    markers->AddObject(MakeLineObject(name, geometry, string_c("%s_key_lines_msh_%x", base, instance_),
                                      string_c("%s_key_lines_mat_%x", base, instance_), vector3_c(1.0f, 0.0f, 0.0f),
                                      _renderer));
  }
}

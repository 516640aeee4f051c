/*
 * Records the path of a moving object as two triangle strips set across each other and hands them
 * to the renderer. Animate advances the trail's own clock; Collect then builds missing meshes,
 * tests the view, computes the current edges and records a point if the object has moved far
 * enough; Render passes on the meshes, edges and clock. Both strips share one head index, the last
 * point in use, with -1 for an empty recording. Changes that affect mesh size only mark the
 * meshes, and BuildMeshes makes them later.
 */
#include "z3k/trail.h"

#include <algorithm>
#include <cmath>

#include "core/euler.h"
#include "core/ifs_file.h"
#include "core/matrix.h"
#include "core/ofs_file.h"
#include "z3k/box_corners.h"
#include "z3k/camera.h"
#include "z3k/geometry_def.h"
#include "z3k/map.h"
#include "z3k/mesh.h"
#include "z3k/record.h"
#include "z3k/renderer.h"
#include "z3k/scene.h"
#include "z3k/still_map.h"

namespace {

// Normal markers: a fixed point, then the head point's two vertices, which the renderer draws at the current edges.
constexpr float k_marker_fixed = 0.0f;
constexpr float k_marker_head_first = 1.0f;
constexpr float k_marker_head_second = 2.0f;

// Null when the geometry has no parts; RecordPoint then gives up before it changes any vertex.
mesh_data_c* RibbonData(mesh_c& _mesh) {
  geometry_def_c& geometry = _mesh.EditGeometry();
  return geometry.parts.empty() ? nullptr : geometry.parts[0].Get();
}

// The three arrays are indexed by the same vertex number, so they must always change length
// together.
void ResizeRibbon(mesh_data_c& _data, size_t _vertices) {
  _data.points.resize(_vertices);
  _data.normals.resize(_vertices);
  _data.uv_sets[0].resize(_vertices);
}

// Point _to takes every vertex list entry of point _from (two vertices each).
void MovePoint(mesh_data_c& _data, size_t _from, size_t _to) {
  for (size_t i = 0; i < 2; ++i) {
    _data.points[2 * _to + i] = _data.points[2 * _from + i];
    _data.normals[2 * _to + i] = _data.normals[2 * _from + i];
    _data.uv_sets[0][2 * _to + i] = _data.uv_sets[0][2 * _from + i];
  }
}

}  // namespace

trail_c::trail_c(const string_c& _name, renderer_c* _renderer) : null_object_c(_name), renderer(_renderer) {
  SetFlags(k_trail_default_flags);
}

trail_c::trail_c(const trail_c& _other)
    : null_object_c(_other),
      bounding_box(_other.bounding_box),
      segment_count(ReduceSegmentCount(_other.segment_count)),
      segment_size(_other.segment_size),
      lifetime(_other.lifetime),
      measurement(ReduceMeasurement(_other.measurement)),
      color_map(_other.color_map ? _other.color_map->Clone() : nullptr),
      renderer(_other.renderer),
      time(_other.time),
      last_time(_other.time) {
  // The copy gets meshes of its own, built at once only when the source already had both.
  InvalidateMeshes();
  if (_other.meshes[0] && _other.meshes[1]) BuildMeshes();
}

trail_c::~trail_c() {
  delete color_map;
  DeleteMeshes();
}

// Fewer segments go with a longer measurement, so the trail keeps about the same length: at detail
// level 0, 100 segments of 2 become 20 of 10. The result is at least 2 whatever is passed in.
int32_t trail_c::ReduceSegmentCount(int64_t _count) {
  switch (GetDetailLevel()) {
    case 0:
      _count /= 5;
      break;
    case 1:
      _count /= 3;
      break;
    default:
      break;
  }
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(_count, 2), k_max_segment_count));
}

float trail_c::ReduceMeasurement(float _measurement) {
  switch (GetDetailLevel()) {
    case 0:
      return _measurement * 5.0f;
    case 1:
      return _measurement * 3.0f;
    default:
      return _measurement;
  }
}

float trail_c::Animate(float _time) {
  const float t = null_object_c::Animate(_time);
  const float d = t - last_time;
  last_time = t;
  // Only forward steps are added, so the trail's clock never runs back: after local time 1, the
  // times 3, 2, 4 add 2, nothing and 2.
  if (d >= 0.0f) {
    time += d;
  } else {
    // Time ran backwards (or is not a number): the recording starts over at the next update.
    last_point_time = -FLT_MAX;
    restart = true;
  }
  return time;
}

trail_c* trail_c::Clone() const { return new trail_c(*this); }

void trail_c::Save(ofs_file_c& _file) const {
  // The order of the fields here must match the order in which ReadBody takes them.
  ofs_file_c body;
  SaveNullBody(body);
  body << bounding_box << static_cast<uint32_t>(segment_count) << segment_size << lifetime << measurement;
  WriteColorMapChunk(body, color_map);
  WriteRecord(_file, k_tag, k_version, body);
}

void trail_c::Prepare() {
  BuildMeshes();
  for (mesh_c* mesh : meshes)
    if (mesh) mesh->UpdateGeometry();
}

void trail_c::SetRenderer(renderer_c* _renderer) {
  for (mesh_c* mesh : meshes)
    if (mesh) mesh->SetRenderer(_renderer);
  if (color_map) color_map->SetRenderer(_renderer);
  // Kept for the meshes and colour map created later, which take their renderer from this field.
  renderer = _renderer;
}

bool trail_c::Collect(object_list_t _lists[4], scene_c* _scene, uint32_t _clip_mask) {
  clip_mask = 0;
  if (!(render_flags & k_render_drawn) || dissolve >= 1.0f) return false;
  BuildMeshes();
  if (!meshes[0] || !meshes[1]) return false;
  const camera_c* camera = _scene ? _scene->GetCurrentCamera() : nullptr;
  // Without a camera there is no view to test against or to draw into.
  if (!camera) return false;
  const uint32_t mask = TestView(camera, _clip_mask, bounding_box);
  if (mask == 0) return false;
  // The edges must be computed before the point is recorded: UpdateEdges takes its direction from
  // last_point, which RecordPoint overwrites, and RecordPoint copies the edges into the strips. A
  // trail that fails the view test gets neither step.
  UpdateEdges();
  RecordPoint();
  _lists[2].push_back(this);
  clip_mask = mask;
  return true;
}

void trail_c::Render(int) {
  // Only listed trails have both meshes; a direct call before the first build draws nothing.
  if (!renderer || !meshes[0] || !meshes[1]) return;
  renderer->DrawTrail(this, meshes[0], &edges[0], meshes[1], &edges[2], time);
}

void trail_c::SetSegmentCount(int _count) {
  if (_count == segment_count) return;
  segment_count = ReduceSegmentCount(_count);
  UpdateBoundingBox();
  InvalidateMeshes();
}

void trail_c::SetSegmentSize(float _size) {
  // Negative sizes and values that are not a number both fail the comparison and become 0. The
  // meshes need no rebuild, since the size reaches them only through the edges.
  segment_size = _size > 0.0f ? _size : 0.0f;
  UpdateBoundingBox();
}

void trail_c::SetLifetime(float _lifetime) { lifetime = _lifetime > FLT_EPSILON ? _lifetime : FLT_EPSILON; }

void trail_c::SetMeasurement(float _measurement) {
  measurement = ReduceMeasurement(_measurement > FLT_EPSILON ? _measurement : FLT_EPSILON);
  UpdateBoundingBox();
}

void trail_c::SetColorMap(const char* _file_name) {
  delete color_map;
  color_map = nullptr;
  if (!_file_name || !*_file_name) return;
  color_map = new still_map_c(texture_def_c(_file_name, unspecified, true), renderer);
  color_map->SetWrap(false);
}

void trail_c::DeleteMeshes() {
  for (mesh_c*& mesh : meshes) {
    delete mesh;
    mesh = nullptr;
  }
}

void trail_c::InvalidateMeshes() {
  DeleteMeshes();
  SetFlags(k_trail_rebuild);
}

void trail_c::UpdateBoundingBox() {
  // Half the side of a cube around the origin: 20 segments of 0.5 with a segment size of 2 give 10
  // + 1 = 11.
  const float e = static_cast<float>(segment_count) * measurement + 0.5f * segment_size;
  bounding_box.Set(vector3_c(-e, -e, -e), vector3_c(e, e, e));
}

mesh_c* trail_c::MakeRibbonMesh() const {
  const string_c name("[Trail] s:%d", segment_count);
  geometry_def_c geometry(name.GetData());
  geometry.vertex_format = vertex_format_t(1, 0, 0, 1, 0, 1);
  mesh_data_c* data = new mesh_data_c(k_triangle_strip);
  // A strip of n segments has n + 1 points of two vertices each, so 20 segments take 42 vertices.
  ResizeRibbon(*data, 2 * static_cast<size_t>(segment_count) + 2);
  geometry.parts.emplace_back(data);
  return new mesh_c(name.GetData(), geometry, renderer, true, true);
}

void trail_c::BuildMeshes() {
  if (!(render_flags & k_trail_rebuild)) return;
  DeleteMeshes();
  if (segment_count > 0)
    for (mesh_c*& mesh : meshes) mesh = MakeRibbonMesh();
  ClearFlags(k_trail_rebuild);
}

void trail_c::UpdateEdges() {
  const matrix4x3_c& m = GetMatrix();
  // Without movement since the last recorded point there is no direction to derive, so the
  // previous edges stand.
  if (m.GetTranslation() == last_point) return;
  // The last recorded point is taken into the object's own space; its negation is the direction of
  // travel there. One pair of edges is turned by the heading, the other by the pitch, and the
  // matrix takes both back to world space.
  const vector3_c p = last_point * GetInverseMatrix();
  const euler_c direction(p.Negated());
  vector3_c h(0.5f * segment_size, 0.0f, 0.0f);
  h.Rotate(1, direction.heading);
  vector3_c w(0.0f, 0.5f * segment_size, 0.0f);
  w.Rotate(0, direction.pitch);
  edges[0] = h * m;
  edges[1] = h.Negated() * m;
  edges[2] = w * m;
  edges[3] = w.Negated() * m;
}

uint32_t trail_c::CountExpiredPoints(const mesh_c& _mesh) const {
  const geometry_def_c& geometry = _mesh.GetGeometryDef();
  if (geometry.parts.empty()) return 0;
  const std::vector<vector3_c>& normals = geometry.parts[0]->normals;
  const size_t points = std::min(normals.size() / 2, static_cast<size_t>(segment_count) + 1);
  uint32_t k = 0;
  while (k < points) {
    const vector3_c& n = normals[2 * k];
    // A point's normal holds its time in x and its marker in y. Counting stops at the first young
    // point or at the head, whose marker is not the fixed one. With lifetime 2 and clock 10,
    // points stamped 7, 8 and 9 give 2.
    if (n.y != k_marker_fixed || !(time - n.x >= lifetime)) break;
    ++k;
  }
  return k;
}

void trail_c::RecordPoint() {
  BuildMeshes();
  if (!meshes[0] || !meshes[1]) return;
  const vector3_c position = GetMatrix().GetTranslation();
  // After a restart the distance measured below is zero, so no segment is drawn across the jump;
  // recording resumes once the object has moved on.
  if (restart) {
    last_point = position;
    restart = false;
  }
  // Nothing was recorded for a whole lifetime, so the next point begins a new strip. The -FLT_MAX
  // set on a restart leads here too.
  if (time - last_point_time >= lifetime) head = -1;
  if (Distance(position, last_point) < measurement) return;
  last_point = position;

  mesh_data_c* data[k_ribbon_count];
  const size_t full = 2 * static_cast<size_t>(segment_count) + 2;
  for (int r = 0; r < k_ribbon_count; ++r) {
    data[r] = RibbonData(*meshes[r]);
    if (!data[r]) return;
    // The previous recording cut the arrays down to the points in use; full length is restored so
    // that the indices below are valid.
    ResizeRibbon(*data[r], full);
  }

  if (head >= segment_count) {
    // The strip is full: drop the expired points at its start, else the oldest one.
    const uint32_t expired = CountExpiredPoints(*meshes[0]);
    // With 4 segments, head 4 and 2 expired points, points 2 to 4 move to 0 to 2 and head becomes
    // 2. Moving in ascending order reads each point before it is overwritten.
    const size_t shift = expired > 0 ? expired : 1;
    for (mesh_data_c* d : data)
      for (size_t j = shift; j < full / 2; ++j) MovePoint(*d, j, j - shift);
    head -= static_cast<int32_t>(shift);
  }
  if (head >= segment_count) return;

  for (int r = 0; r < k_ribbon_count; ++r) {
    mesh_data_c& d = *data[r];
    const vector3_c& first = edges[2 * r];
    const vector3_c& second = edges[2 * r + 1];
    // The former head is pinned at the current edges and marked fixed, keeping its time stamp. An
    // empty strip gets its first fixed point instead.
    if (head >= 0) {
      const size_t v = 2 * static_cast<size_t>(head);
      d.points[v] = first;
      d.points[v + 1] = second;
      d.normals[v].y = k_marker_fixed;
      d.normals[v + 1].y = k_marker_fixed;
    } else {
      d.points[0] = first;
      d.points[1] = second;
      d.uv_sets[0][0] = vector2_c(0.0f, 0.0f);
      d.uv_sets[0][1] = vector2_c(1.0f, 0.0f);
      d.normals[0] = vector3_c(time, k_marker_fixed, 0.0f);
      d.normals[1] = vector3_c(time, k_marker_fixed, 0.0f);
    }
  }
  if (head < 0) head = 0;

  ++head;
  const float v = (head & 1) ? 1.0f : 0.0f;
  const size_t h = 2 * static_cast<size_t>(head);
  for (int r = 0; r < k_ribbon_count; ++r) {
    mesh_data_c& d = *data[r];
    // The new head starts at the same place as the point just fixed, and the segment between them
    // opens as the renderer moves the head.
    d.points[h] = edges[2 * r];
    d.points[h + 1] = edges[2 * r + 1];
    d.uv_sets[0][h] = vector2_c(0.0f, v);
    d.uv_sets[0][h + 1] = vector2_c(1.0f, v);
    d.normals[h] = vector3_c(time, k_marker_head_first, 1.0f);
    d.normals[h + 1] = vector3_c(time, k_marker_head_second, 1.0f);
    // Cuts the strip off after the head, so stale vertices beyond it are not part of the geometry;
    // a first recording leaves 4 vertices.
    ResizeRibbon(d, h + 2);
    meshes[r]->UpdateGeometry();
  }
  last_point_time = time;
}

void trail_c::ReadBody(ifs_file_c& _body) {
  delete color_map;
  color_map = nullptr;
  DeleteMeshes();
  // The recording is state of the running scene and is not in the file, so it starts empty.
  time = 0.0f;
  last_time = 0.0f;
  last_point_time = -FLT_MAX;
  head = -1;
  last_point = vector3_c();
  for (vector3_c& edge : edges) edge = vector3_c();
  restart = true;
  ClearFlags(k_trail_rebuild);

  LoadNullBody(_body);
  uint32_t count = static_cast<uint32_t>(segment_count);
  _body >> bounding_box >> count >> segment_size >> lifetime >> measurement;
  // The count is passed on in 64 bits, so a file value above the signed 32-bit range is limited
  // instead of turning negative.
  segment_count = ReduceSegmentCount(count);
  measurement = ReduceMeasurement(measurement);

  ReadColorMapChunks(_body, color_map, renderer);
  InvalidateMeshes();
}

trail_c* trail_c::Load(ifs_file_c& _file, renderer_c* _renderer) {
  return LoadRecord<trail_c>(_file, &trail_c::ReadBody, _renderer);
}

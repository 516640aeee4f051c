/*
 * Implements a scene object that draws nothing itself but holds the view matrices, dissolve
 * values, flags and group mask. Its collection, collision, ray and render methods do nothing and
 * report no result. For culling, the world matrix times the camera's inverse gives the view
 * matrix, the projection is multiplied on, and the box is clipped against the product. The Kept
 * methods split that path into three steps, called in the order view matrix, projection, clip,
 * each reusing its stored result while its inputs match.
 */
#include "z3k/null_object.h"

#include <cfloat>
#include <cmath>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/aggregate.h"
#include "z3k/box_corners.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/prefetch.h"
#include "z3k/record.h"
#include "z3k/same_bytes.h"
#include "z3k/scene_file.h"

float* null_object_c::ChannelFieldOf(channel_animation_c& _object, uint32_t) {
  null_object_c* object = dynamic_cast<null_object_c*>(&_object);
  return object ? object->DissolveAddress() : nullptr;
}

// The equal start and end form an empty range, so GetDistanceDissolve gives 0 until a real one is
// set.
null_object_c::null_object_c(const string_c& _name) : entity_c(_name), dissolve_start(FLT_MAX), dissolve_end(FLT_MAX) {
  view_matrix.SetIdentity();
  view_projection.SetIdentity();
}

// The keys and results of the Kept methods are left out, so a copy does not take over the
// source's.
null_object_c::null_object_c(const null_object_c& _other)
    : entity_c(_other),
      render_flags(_other.render_flags),
      clip_mask(_other.clip_mask),
      dissolve(_other.dissolve),
      dissolve_start(_other.dissolve_start),
      dissolve_end(_other.dissolve_end),
      group_mask(_other.group_mask),
      view_matrix(_other.view_matrix),
      view_projection(_other.view_projection) {}

null_object_c::~null_object_c() {
  if (aggregate_c* aggregate = dynamic_cast<aggregate_c*>(owner)) aggregate->RemoveObject(this);
}

null_object_c* null_object_c::Clone() const { return new null_object_c(*this); }

void null_object_c::Save(ofs_file_c& _file) const {
  ofs_file_c body;
  WriteNullFields(body);
  WriteRecord(_file, k_tag, k_version, body);
}

const bounding_box_c& null_object_c::GetBoundingBox() const {
  static const bounding_box_c empty;
  return empty;
}

// Without a camera the scene itself is the view.
void null_object_c::UpdateViewMatrix(const entity_c* _camera) {
  DropViewKey();
  view_matrix = _camera ? GetMatrix() * _camera->GetInverseMatrix() : GetMatrix();
}

// The reach of a geometry object covers the smaller kinds too.
void PrefetchWholeDrawable(const null_object_c* _object) { PrefetchLines(_object, sizeof(geom_object_c)); }

// Spreads the fetches for one object over successive calls. With spacing 2 at index 0, the head of
// entry 10 is fetched, then step 1 for entry 8, down to step 4 for entry 2; entries past the end
// are skipped.
void PrefetchDrawingAhead(const object_list_t& _list, size_t _index, size_t _spacing,
                          void (*_head)(const null_object_c*)) {
  // The object, its mesh, the mesh's surface list, the surfaces, their maps.
  constexpr size_t k_steps = 5;
  const size_t count = _list.size();
  if (_index + k_steps * _spacing < count) _head(_list[_index + k_steps * _spacing]);
  for (size_t step = 1; step < k_steps; ++step) {
    const size_t at = _index + (k_steps - step) * _spacing;
    if (at < count) _list[at]->PrefetchDrawing(unsigned(step));
  }
}

bool null_object_c::Collect(object_list_t*, scene_c*, uint32_t) { return false; }

bool null_object_c::CollectShadowCaster(object_list_t&, const camera_c*) { return false; }

bool null_object_c::CollectByGroup(object_list_t&, uint32_t) { return false; }

uint32_t null_object_c::Collide(std::vector<geom_contact_t>&, null_object_c*, bool) { return 0; }

bool null_object_c::RayTest(hit_t&, const ray_t&, bool, bool, float) { return false; }

void null_object_c::Render(int) {}

void null_object_c::SetFlag(uint32_t _mask, bool _on) {
  if (_on)
    SetFlags(_mask);
  else
    ClearFlags(_mask);
}

void null_object_c::SetVisible(bool _drawn, bool _ray_testable) {
  SetFlag(k_render_drawn, _drawn);
  SetFlag(k_render_ray_test, _ray_testable);
}

// Negative and NaN inputs become 0, since the comparison fails for both.
void null_object_c::SetDistanceDissolve(float _start, float _end) {
  dissolve_start = _start > 0.0f ? _start : 0.0f;
  dissolve_end = _end > 0.0f ? _end : 0.0f;
}

float null_object_c::GetDistanceDissolve() const {
  // The range test also keeps the divisor below positive. With start 10 and end 20, a distance of
  // 15 gives 0.5.
  if (!(render_flags & k_render_distance_dissolve) || !(dissolve_start < dissolve_end)) return 0.0f;
  const float d = GetViewPosition().Length();
  const float f = (d - dissolve_start) / (dissolve_end - dissolve_start);
  if (f <= 0.0f) return 0.0f;
  if (f >= 1.0f) return 1.0f;
  return f;
}

vector3_c null_object_c::GetViewPosition() const { return view_matrix.GetTranslation(); }

void null_object_c::UpdateViewProjection(const camera_c* _camera) {
  // The view matrix it builds on stays as it was, and with it its key.
  projection_keyed_ = clip_keyed_ = false;
  if (_camera)
    MultiplyWidened(view_projection, view_matrix, _camera->GetProjection());
  else
    view_projection = Matrix4x3To4x4(view_matrix);
}

uint32_t null_object_c::TestView(const camera_c* _camera, uint32_t _clip_mask, const bounding_box_c& _box) {
  UpdateViewMatrix(_camera);
  // Full dissolve returns before the projection is rebuilt, so view_projection keeps its earlier
  // value.
  if (GetDissolve() >= 1.0f) return 0;
  UpdateViewProjection(_camera);
  if (_clip_mask == k_clip_inside) return k_clip_inside;
  return ClipBox(_box, view_projection, _clip_mask);
}

// Returns true when the world matrix bytes and the camera's view stamp match the last keyed
// update; the two later steps take that answer as _kept. The camera must not be null here, unlike
// in UpdateViewMatrix.
bool null_object_c::UpdateViewMatrixKept(const camera_c* _camera) {
  const matrix4x3_c& world = GetMatrix();
  const uint64_t stamp = _camera->GetViewStamp();
  if (view_keyed_ && view_camera_ == stamp && SameBytes<sizeof(matrix4x3_c)>(&world, &view_world_)) return true;
  null_object_c::UpdateViewMatrix(_camera);
  view_world_ = world;
  view_camera_ = stamp;
  view_keyed_ = true;
  return false;
}

void null_object_c::UpdateViewProjectionKept(const camera_c* _camera, bool _kept) {
  if (_kept && projection_keyed_) return;
  UpdateViewProjection(_camera);
  // Must follow the rebuild, which clears this mark.
  projection_keyed_ = view_keyed_;
}

// An unchanged view is not enough for reuse: the box and incoming mask must match too, and
// rebuilding the projection clears clip_keyed_.
uint32_t null_object_c::ClipBoxKept(const bounding_box_c& _box, uint32_t _clip_mask, bool _kept) {
  if (_kept && clip_keyed_ && clip_in_ == _clip_mask && SameBytes<sizeof(bounding_box_c)>(&_box, &clip_box_))
    return clip_out_;
  clip_out_ = ClipBox(_box, view_projection, _clip_mask);
  clip_in_ = _clip_mask;
  clip_box_ = _box;
  clip_keyed_ = projection_keyed_;
  return clip_out_;
}

void null_object_c::WriteNullFields(ofs_file_c& _file) const {
  SaveEntityBody(_file, *this);
  _file << dissolve << dissolve_start << dissolve_end << group_mask << render_flags;
}

// The clip mask and matrices are not stored, so they are reset; the read order must mirror
// WriteNullFields.
void null_object_c::ReadNullFields(ifs_file_c& _file) {
  DropViewKey();
  clip_mask = 0;
  view_matrix.SetIdentity();
  view_projection.SetIdentity();
  LoadEntityBody(_file, *this);
  _file >> dissolve >> dissolve_start >> dissolve_end >> group_mask >> render_flags;
}

// Nests the fields in a block of their own, which LoadNullBody extracts before parsing them.
void null_object_c::SaveNullBody(ofs_file_c& _file) const {
  ofs_file_c block;
  WriteNullFields(block);
  _file << block;
}

void null_object_c::LoadNullBody(ifs_file_c& _file) {
  ifs_file_c block;
  _file >> block;
  ReadNullFields(block);
}

null_object_c* null_object_c::Load(ifs_file_c& _file, renderer_c*) {
  return LoadRecord<null_object_c>(_file, &null_object_c::ReadNullFields);
}

/*
 * Keeps a light's type and fall-off bits consistent, clamps its distances and angles, and reads
 * and writes its record. The setters do the clamping and the fall-off queries check the type
 * again, so code should go through them and not test raw bits. The view matrix is derived state:
 * it is not saved, and UpdateViewMatrix has to run after the light or the camera has moved.
 */
#include "z3k/light.h"

#include <cfloat>
#include <cmath>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/aggregate.h"
#include "z3k/record.h"
#include "z3k/scene_file.h"

namespace {

constexpr float k_pi = 3.14159265358979f;

}  // namespace

// Relies on the three colour floats lying next to each other: index 28 gives red, 30 gives blue
// and 31 the intensity. The caller keeps _index within that range.
float* light_c::ChannelFieldOf(channel_animation_c& _object, uint32_t _index) {
  light_c* light = dynamic_cast<light_c*>(&_object);
  if (!light) return nullptr;
  if (_index == k_channel_light_intensity) return light->IntensityAddress();
  return light->ColorAddress() + (_index - k_channel_light_red);
}

light_c::light_c(const string_c& _name) : entity_c(_name) { view_matrix.SetIdentity(); }

light_c::light_c(const light_c& _other)
    : entity_c(_other),
      color(_other.color),
      intensity(_other.intensity),
      falloff_distance(_other.falloff_distance),
      inner_cone(_other.inner_cone),
      outer_cone(_other.outer_cone),
      shadow_color(_other.shadow_color),
      shadow_intensity(_other.shadow_intensity),
      view_matrix(_other.view_matrix),
      light_flags(_other.light_flags) {}

// Without this the aggregate's light list would keep a pointer to a destroyed light.
light_c::~light_c() {
  if (aggregate_c* aggregate = dynamic_cast<aggregate_c*>(owner)) aggregate->RemoveLight(this);
}

// The tests run on the merged bits, so distant beats point and point beats spot, whichever was
// there before: 0x19 with 0x02 added ends as 0x19 again. SetType is the way to switch.
void light_c::AddFlags(uint32_t _mask) {
  light_flags |= _mask;
  if (light_flags & k_light_distant) light_flags &= ~(k_light_point | k_light_spot);
  if (light_flags & k_light_point) light_flags &= ~(k_light_distant | k_light_spot);
  if (light_flags & k_light_linear_falloff) light_flags &= ~k_light_squared_falloff;
}

void light_c::ClearFlags(uint32_t _mask) {
  light_flags &= ~_mask;
  // Clearing the type falls back to distant: 0x1A without 0x02 is 0x18, stored as 0x19.
  if (!(light_flags & k_light_type_mask)) light_flags |= k_light_distant;
}

void light_c::SetFlag(uint32_t _mask, bool _on) {
  if (_on)
    AddFlags(_mask);
  else
    ClearFlags(_mask);
}

void light_c::SetType(uint32_t _type) {
  uint32_t type = _type & k_light_type_mask;
  if (type & k_light_distant)
    type = k_light_distant;
  else if (type & k_light_point)
    type = k_light_point;
  else if (type & k_light_spot)
    type = k_light_spot;
  else
    type = k_light_distant;
  light_flags = (light_flags & ~k_light_type_mask) | type;
}

void light_c::SetFalloff(bool _falloff, bool _squared) {
  light_flags &= ~(k_light_linear_falloff | k_light_squared_falloff);
  if (!(light_flags & k_light_distant) && _falloff)
    light_flags |= _squared ? k_light_squared_falloff : k_light_linear_falloff;
}

bool light_c::HasFalloff() const {
  // AddFlags can leave a fall-off bit on a distant light, so the type is tested as well.
  return !(light_flags & k_light_distant) && (light_flags & (k_light_linear_falloff | k_light_squared_falloff));
}

bool light_c::HasLinearFalloff() const {
  return !(light_flags & k_light_distant) && (light_flags & k_light_linear_falloff);
}

bool light_c::HasSquaredFalloff() const {
  return !(light_flags & k_light_distant) && (light_flags & k_light_squared_falloff);
}

float light_c::GetRange() const {
  // A distance of 2 reaches 50 with linear fall-off and 10 with squared. The unbounded value is a
  // root so that its square still fits in a float.
  if (HasLinearFalloff()) return falloff_distance * 25.0f;
  if (HasSquaredFalloff()) return falloff_distance * 5.0f;
  return std::sqrt(FLT_MAX);
}

void light_c::SetFalloffDistance(float _distance) { falloff_distance = _distance <= 0.0f ? 0.0f : _distance; }

void light_c::SetConeAngles(float _inner, float _outer) {
  if (_outer <= 0.0f)
    _outer = 0.0f;
  else if (_outer >= k_pi)
    _outer = k_pi;
  // The outer angle is settled first because the inner one is limited by it: (2, 1) is stored as 1
  // and 1.
  outer_cone = _outer;
  if (_inner <= 0.0f)
    _inner = 0.0f;
  else if (_inner >= outer_cone)
    _inner = outer_cone;
  inner_cone = _inner;
}

void light_c::UpdateViewMatrix(const entity_c* _camera) {
  if (_camera)
    view_matrix = GetMatrix() * _camera->GetInverseMatrix();
  else
    view_matrix = GetMatrix();
}

void light_c::Save(ofs_file_c& _file) const {
  // The body is built separately and then wrapped with tag and version. ReadBody must read the
  // fields in this same order.
  ofs_file_c body;
  SaveEntityBody(body, *this);
  body << color.x << color.y << color.z << intensity << falloff_distance << inner_cone << outer_cone;
  body << shadow_color.x << shadow_color.y << shadow_color.z << shadow_intensity << light_flags;
  WriteRecord(_file, k_tag, k_version, body);
}

void light_c::ReadBody(ifs_file_c& _body) {
  LoadEntityBody(_body, *this);
  _body >> color.x >> color.y >> color.z >> intensity >> falloff_distance >> inner_cone >> outer_cone;
  _body >> shadow_color.x >> shadow_color.y >> shadow_color.z >> shadow_intensity >> light_flags;
}

light_c* light_c::Load(ifs_file_c& _file) { return LoadRecord<light_c>(_file, &light_c::ReadBody); }

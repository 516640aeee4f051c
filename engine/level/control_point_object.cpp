/*
 * Keeps a control point's settings, tests whether an object is inside its region and draws that
 * region as marker lines. Serialize and CreateParameters move the settings between the fields and
 * a chunk file or a parameter list. BuildMarkers creates the line object once and remembers its
 * parent and renderer; OnParametersApplied relies on these to redraw the lines after an edit.
 * IsInside works from the fields alone and needs no markers.
 */
#include "level/control_point_object.h"

#include <cmath>
#include <memory>

#include "core/chunk_saver.h"
#include "core/matrix.h"
#include "level/chunk_fields.h"
#include "level/marker_lines.h"
#include "z3k/aggregate.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"

namespace {

// The largest finite float, used below as a range that leaves finite values unrestricted.
constexpr float k_float_max = 3.4028235e38f;
constexpr float k_two_pi = 6.2831855f;
// Listed in the order of control_point_shape_e, so "Passing Ring" at index 2 is
// k_control_point_ring. No count is passed along with the array; the closing nullptr marks its
// end.
const char* const k_shape_names[] = {"Sphere", "Cylinder", "Passing Ring", nullptr};

// The marker lines of a shape of size _s in the control point's own frame.
void ShapeLines(mesh_data_c& _lines, uint32_t _shape, float _s) {
  const vector3_c centre(0.0f, 0.0f, 0.0f);
  switch (_shape) {
    case k_control_point_sphere: {
      AddLine(_lines, centre, vector3_c(0.0f, 0.0f, _s));
      // Sixteen steps of 22.5 degrees draw three circles, one in each coordinate plane; with the
      // forward line above that makes 1 + 16 * 3 = 49 lines.
      const float step = k_two_pi / 16.0f;
      for (int k = 0; k < 16; ++k) {
        const float a = float(k) * step, b = a + step;
        AddLine(_lines, vector3_c(_s * std::sin(a), _s * std::cos(a), 0.0f),
                vector3_c(_s * std::sin(b), _s * std::cos(b), 0.0f));
        AddLine(_lines, vector3_c(0.0f, _s * std::cos(a), _s * std::sin(a)),
                vector3_c(0.0f, _s * std::cos(b), _s * std::sin(b)));
        AddLine(_lines, vector3_c(_s * std::sin(a), 0.0f, _s * std::cos(a)),
                vector3_c(_s * std::sin(b), 0.0f, _s * std::cos(b)));
      }
      break;
    }
    case k_control_point_cylinder: {
      const float step = k_two_pi / 10.0f;
      for (int k = 0; k < 10; ++k) {
        const float a = float(k) * step, b = a + step;
        // The two rims lie at fixed heights that do not scale with _s. They are just a drawing
        // limit, as IsInside tests no height for a cylinder.
        for (float height : {1000.0f, -100.0f})
          AddLine(_lines, vector3_c(_s * std::sin(a), height, _s * std::cos(a)),
                  vector3_c(_s * std::sin(b), height, _s * std::cos(b)));
        // Uprights stand at every second corner: k = 0, 2, 4, 6 and 8 give five of them for ten
        // sides.
        if (k % 2 == 0)
          AddLine(_lines, vector3_c(_s * std::sin(a), 1000.0f, _s * std::cos(a)),
                  vector3_c(_s * std::sin(a), -100.0f, _s * std::cos(a)));
      }
      break;
    }
    case k_control_point_ring: {
      const float step = k_two_pi / 20.0f;
      for (int k = 0; k < 20; ++k) {
        const float a = float(k) * step, b = a + step;
        for (float radius : {_s, _s / 2.0f})
          AddLine(_lines, vector3_c(radius * std::sin(a), radius * std::cos(a), 0.0f),
                  vector3_c(radius * std::sin(b), radius * std::cos(b), 0.0f));
      }
      // 45 and 135 degrees: two diameters that cross in the middle of the ring.
      for (float angle : {0.7853982f, 2.3561945f}) {
        const vector3_c edge(_s * std::cos(angle), _s * std::sin(angle), 0.0f);
        AddLine(_lines, edge * -1.0f, edge);
      }
      // The line along +z shows the side an object's leading point must come out on; the one along
      // +y shows which way is up.
      AddLine(_lines, centre, vector3_c(0.0f, 0.0f, _s));
      AddLine(_lines, centre, vector3_c(0.0f, _s, 0.0f));
      break;
    }
    default:
      break;
  }
}

}  // namespace

parameter_object_c* control_point_object_c::Clone() const {
  control_point_object_c* clone = new control_point_object_c();
  clone->name = name;
  // Once there is an entity, its transform is the one copied, not the position and rotation
  // fields.
  clone->position = entity ? entity->GetPosition() : position;
  clone->rotation = entity ? entity->GetRotation() : rotation;
  // The clone still has its default shape here, a sphere of size 1, so these first lines do not
  // show the copied settings. They do give it the entity and the marker pointers that
  // OnParametersApplied needs in order to redraw.
  if (entity) clone->BuildMarkers(marker_parent, marker_renderer);
  CopyParametersTo(*clone);
  return clone;
}

void control_point_object_c::Serialize(CChunkSaver& _file, renderer_c* _renderer) {
  renderer = _renderer;
  SerializeTransform(_file);
  SerializeField(_file, "acOr", activation_order);
  SerializeField(_file, "acTy", shape_type);
  SerializeField(_file, "acSz", size);
  SerializeField(_file, "acCo", activation_counter);
  SerializeField(_file, "acSp", activation_speed);
  SerializeField(_file, "acAT", activation_angle_tolerance);
  SerializeField(_file, "iden", id);
  SerializeField(_file, "scrp", script);
  if (_file.OpenChunk("prms")) SerializeParameterList(parameters, _file);
  // Stands outside the if because a chunk is closed after any open, including one that found
  // nothing.
  _file.CloseChunk();
}

void control_point_object_c::CreateParameters(parameter_list_t& _list, bool _apply) {
  if (!_apply) ClearParameterList(_list);
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the minimum cannot
  // be formed by negating it.
  constexpr int32_t k_int_min = -2147483647 - 1, k_int_max = 2147483647;
  BindEnumParameter(_list, "Type", shape_type, _apply, k_shape_names);
  BindFloatParameter(_list, "Size", size, _apply, -k_float_max, k_float_max);
  BindFloatParameter(_list, "Activation speed", activation_speed, _apply, -k_float_max, k_float_max);
  BindIntParameter(_list, "Activation order", activation_order, _apply, k_int_min, k_int_max);
  BindIntParameter(_list, "Activation counter", activation_counter, _apply, k_int_min, k_int_max);
  BindFloatParameter(_list, "Activation angle tolerance", activation_angle_tolerance, _apply, -k_float_max,
                     k_float_max);
  BindIntParameter(_list, "ID", id, _apply, k_int_min, k_int_max);
  BindFileParameter(_list, "Script", script, _apply);
  if (_apply) OnParametersApplied();
}

void control_point_object_c::OnParametersApplied() {
  // Before the first BuildMarkers there is nothing to redraw, and the new values simply wait in
  // the fields.
  if (entity && marker_parent && marker_renderer) BuildMarkers(marker_parent, marker_renderer);
}

bool control_point_object_c::IsInside(const vector3_c& _first, const vector3_c& _second) const {
  switch (shape_type) {
    case k_control_point_sphere:
      // The comparison is strict, so a point exactly at distance size is outside, and a size of
      // zero or less contains nothing.
      return (_first - position).Length() < size;
    case k_control_point_cylinder: {
      const float dx = _first.x - position.x, dz = _first.z - position.z;
      return std::sqrt(dx * dx + dz * dz) < size;
    }
    case k_control_point_ring: {
      // The inverse rotation brings both points into the ring's own frame, where the ring lies in
      // the plane z = 0 around the origin.
      matrix3x3_c inverse(rotation);
      inverse.Invert();
      const vector3_c lp = (_first - position) * inverse;
      const vector3_c lq = (_second - position) * inverse;
      // Counts a passage in one direction: the leading point is past the plane on +z while the
      // trailing one is still on -z. A point exactly on the plane does not count.
      if (!(lp.z > 0.0f && lq.z < 0.0f)) return false;
      // Finds where the segment meets the plane. With lp.z = 3 and lq.z = -1 the factor is 3 / 4,
      // and 3 + (-4) * 0.75 = 0. The signs checked above keep the divisor above zero.
      const vector3_c crossing = lp + (lq - lp) * (lp.z / (lp.z - lq.z));
      return crossing.Length() < size;
    }
    default:
      return false;
  }
}

void control_point_object_c::BuildMarkers(aggregate_c* _parent, renderer_c* _renderer) {
  marker_parent = _parent;
  marker_renderer = _renderer;
  // A later call refills the existing mesh in place, so the entity pointer stays valid and the
  // object is not added to a parent a second time. An entity without a mesh is left as it is.
  if (entity) {
    geom_object_c* object = dynamic_cast<geom_object_c*>(entity);
    mesh_c* mesh = object ? object->GetMeshByIndex(0) : nullptr;
    if (!mesh) return;
    geometry_def_c& geometry = mesh->EditGeometry();
    if (geometry.parts.empty()) geometry.parts.push_back(linked_ptr_c<mesh_data_c>(new mesh_data_c(k_line_list)));
    mesh_data_c& lines = *geometry.parts[0];
    // Without this the lines of the previous shape or size would remain beside the new ones.
    lines.Clear();
    lines.primitive_type = k_line_list;
    ShapeLines(lines, shape_type, size);
    mesh->UpdateGeometry();
    return;
  }
  geometry_def_c geometry((string_c(name) + "_geom").GetData());
  SetLineFormat(geometry);
  mesh_data_c* lines = new mesh_data_c(k_line_list);
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(lines));
  ShapeLines(*lines, shape_type, size);
  geom_object_c* object = MakeLineObject(name, geometry, string_c(name) + "_msh", string_c(name) + "_mat",
                                         vector3_c(1.0f, 1.0f, 1.0f), _renderer);
  // The lines are built around the origin, so the object's transform is what puts them in the
  // level.
  object->SetPosition(position);
  object->SetRotation(rotation);
  if (_parent) _parent->AddObject(object);
  entity = object;
}

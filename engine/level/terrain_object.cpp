/*
 * Keeps a height-field terrain's scene file data, parameter list and live entity in step. Reading
 * a file creates a fresh terrain entity and pushes the fields into it through OnParametersApplied,
 * and applying a parameter list ends in the same push. Position and size reach the terrain as the
 * box from GetBox, handed over together with the height map. The entity's own transform therefore
 * carries the object's values only while Serialize writes, and goes back to identity right after.
 */
#include "level/terrain_object.h"

#include <cfloat>
#include <vector>

#include "core/chunk_saver.h"
#include "core/file_error.h"
#include "image/image.h"
#include "level/chunk_fields.h"
#include "z3k/renderer.h"
#include "z3k/terrain.h"

namespace {

// The lower limit is -FLT_MAX, since FLT_MIN is the smallest positive normal float and would shut
// out zero and negative values.
void BindUnbounded(parameter_list_t& _list, const char* _name, float& _field, bool _apply) {
  BindFloatParameter(_list, _name, _field, _apply, -FLT_MAX, FLT_MAX);
}

void SetIdentity(null_object_c& _entity) {
  _entity.SetPosition(vector3_c(0.0f, 0.0f, 0.0f));
  _entity.SetRotation(euler_c(0.0f, 0.0f, 0.0f));
  _entity.SetScale(vector3_c(1.0f, 1.0f, 1.0f));
}

}  // namespace

parameter_object_c* terrain_object_c::Clone() const {
  terrain_object_c* clone = new terrain_object_c();
  clone->name = name;
  // The fields too, or a saved clone would hold the defaults; no renderer yet, so the copy builds nothing.
  CopyParametersTo(*clone);
  clone->renderer = renderer;
  // The entity is copied as it stands, and nothing pushes the fields into the copy afterwards. An
  // object without an entity gives a clone without one.
  if (entity) clone->entity = entity->Clone();
  return clone;
}

// With position (10, 5, 20) and size (100, 100, 100) the box runs from (-40, 5, -30) to (60, 105,
// 70).
bounding_box_c terrain_object_c::GetBox() const {
  return bounding_box_c(position + vector3_c(-0.5f * size.x, 0.0f, -0.5f * size.z),
                        position + vector3_c(0.5f * size.x, size.y, 0.5f * size.z));
}

void terrain_object_c::Serialize(CChunkSaver& _file, renderer_c* _renderer) {
  const bool writing = IsWriting(_file);
  // The base writes the entity's transform: the object's own must be there, not the identity.
  if (writing && entity) {
    entity->SetPosition(position);
    entity->SetRotation(rotation);
    entity->SetScale(scale);
  }
  parameter_object_c::Serialize(_file, _renderer);
  // The box already holds position and size, so a transform left on the entity would count them
  // twice.
  if (writing && entity) SetIdentity(*entity);
  SerializeField(_file, "exte", size);
  SerializeField(_file, "heiM", height_map);
  SerializeField(_file, "accu", accuracy);
  SerializeField(_file, "deSX", detail_strength.x);
  SerializeField(_file, "deSY", detail_strength.y);
  SerializeField(_file, "deSZ", detail_strength.z);
  SerializeField(_file, "coTe", texture);
  SerializeField(_file, "deTX", detail_texture_x);
  SerializeField(_file, "deTY", detail_texture_y);
  SerializeField(_file, "deTZ", detail_texture_z);
  SerializeField(_file, "dSiX", detail_size.x);
  SerializeField(_file, "dSiY", detail_size.y);
  SerializeField(_file, "dSiZ", detail_size.z);
  if (!IsReading(_file)) return;
  // The new terrain is built after the fields are read, so the push below uses the file's values
  // and not the defaults.
  delete entity;
  entity = new terrain_c(name, _renderer);
  OnParametersApplied();
  entity->SetVisible(true, true);
}

// With _apply false the list is emptied and filled from the fields. With _apply true the list is
// the input and must not be cleared.
void terrain_object_c::CreateParameters(parameter_list_t& _list, bool _apply) {
  if (!_apply) ClearParameterList(_list);
  BindFileParameter(_list, "Height map", height_map, _apply);
  BindFileParameter(_list, "Texture#multi", texture, _apply);
  BindUnbounded(_list, "Accuracy", accuracy, _apply);
  BindUnbounded(_list, "Detail Strength X", detail_strength.x, _apply);
  BindUnbounded(_list, "Detail Strength Y", detail_strength.y, _apply);
  BindUnbounded(_list, "Detail Strength Z", detail_strength.z, _apply);
  BindUnbounded(_list, "Detail Size X", detail_size.x, _apply);
  BindUnbounded(_list, "Detail Size Y", detail_size.y, _apply);
  BindUnbounded(_list, "Detail Size Z", detail_size.z, _apply);
  BindFileParameter(_list, "Detail Texture X", detail_texture_x, _apply);
  BindFileParameter(_list, "Detail Texture Y", detail_texture_y, _apply);
  BindFileParameter(_list, "Detail Texture Z", detail_texture_z, _apply);
  // The vector passes through a plain array and is copied back, or an applied value would stay in
  // the array.
  float s[3] = {size.x, size.y, size.z};
  BindVectorParameter(_list, "Size", s, _apply);
  size = vector3_c(s[0], s[1], s[2]);
  float p[3] = {position.x, position.y, position.z};
  BindVectorParameter(_list, "Position", p, _apply);
  position = vector3_c(p[0], p[1], p[2]);
  // The terrain's envelopes keep their first keys: its transform lives in the height field.
  if (_apply) OnParametersApplied();
}

void terrain_object_c::OnParametersApplied() {
  terrain_c* terrain = dynamic_cast<terrain_c*>(entity);
  if (!renderer || !terrain) return;
  terrain->SetDetailStrength(detail_strength);
  // Only file errors are swallowed; another exception leaves the method before the maps are set.
  try {
    const image_c image(height_map.GetData());
    terrain->SetHeightMap(image, GetBox());
  } catch (const file_error_c&) {
    // A missing height map leaves the height field as it was; the maps still apply.
  }
  // An empty texture, or a count of names other than one or four, sets no colour map here.
  // "a|b|c|d" gives quads 0 to 3 the names a, c, b and d.
  if (texture.GetLength()) {
    std::vector<string_c> names;
    SplitNames(texture.GetData(), names);
    if (names.size() == 1) {
      terrain->SetColorMap(0, names[0].GetData(), size.x);
    } else if (names.size() == 4) {
      // Quads 1 and 2 take the second and third names crossed over.
      static const int k_name_of_quad[4] = {0, 2, 1, 3};
      for (int quad = 0; quad < 4; ++quad)
        if (terrain_c* node = terrain->GetChild(quad))
          node->SetColorMap(0, names[size_t(k_name_of_quad[quad])].GetData(), size.x);
    }
  }
  // Slot order differs from axis order: 1 is y, 2 is x and 3 is z.
  terrain->SetColorMap(2, detail_texture_x.GetData(), detail_size.x);
  terrain->SetColorMap(1, detail_texture_y.GetData(), detail_size.y);
  terrain->SetColorMap(3, detail_texture_z.GetData(), detail_size.z);
  terrain->SetAccuracy(accuracy);
  // The old height field's geometry is referenced by nothing now.
  renderer->PurgeGeometries(0);
  terrain->Prepare();
}

/*
 * Stands for a scene file placed in the level: only the file's name and a flag are stored, and a
 * read turns them into a live entity whose name and transform then replace the object's own.
 */
#include "level/vob_object.h"

#include "core/chunk_saver.h"
#include "core/ifs_file.h"
#include "level/chunk_fields.h"
#include "z3k/null_object.h"
#include "z3k/scene_file.h"

parameter_object_c* vob_object_c::Clone() const {
  vob_object_c* clone = new vob_object_c();
  clone->name = name;
  clone->file_name = file_name;
  clone->visible_to_rays = visible_to_rays;
  clone->position = entity ? entity->GetPosition() : position;
  clone->rotation = entity ? entity->GetRotation() : rotation;
  // The copied entity takes the transform worked out above, so the clone's fields and its entity
  // agree from the start.
  if (entity) {
    clone->entity = entity->Clone();
    if (clone->entity) {
      clone->entity->SetPosition(clone->position);
      clone->entity->SetRotation(clone->rotation);
    }
  }
  CopyParameterList(parameters, clone->parameters);
  return clone;
}

void vob_object_c::Serialize(CChunkSaver& _file, renderer_c* _renderer) {
  parameter_object_c::Serialize(_file, _renderer);
  SerializeField(_file, "fnam", file_name);
  SerializeField(_file, "viRa", visible_to_rays);
  if (!IsReading(_file)) return;
  null_object_c* loaded = nullptr;
  {
    // The block ends the file object's life before the old entity is deleted.
    ifs_file_c file(file_name.GetData());
    loaded = LoadObject(file, _renderer);
  }
  // A load that gives nothing leaves the old entity and the fields as read.
  if (!loaded) return;
  delete entity;
  entity = loaded;
  name = loaded->GetName();
  position = loaded->GetPosition();
  rotation = loaded->GetRotation();
  scale = loaded->GetScale();
  loaded->SetVisible(true, visible_to_rays);
  OnParametersApplied();
}

void vob_object_c::CreateParameters(parameter_list_t& _list, bool _apply) {
  if (!_apply) ClearParameterList(_list);
  BindFileParameter(_list, "Filename", file_name, _apply);
  BindBoolParameter(_list, "Visible to rays", visible_to_rays, _apply);
}

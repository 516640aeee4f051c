#include "units/object_ref.h"

#include "world/basic_game_object.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/world_level.h"

object_ref_t::object_ref_t(game_object_c* _object) {
  if (!_object) return;
  // Generated objects are known by their generator record.
  const int32_t id =
      _object->GetObjectId() != 0 ? _object->GetObjectId() : -int32_t(_object->GetGeneratorId() & 0x7FFFFFFFu);
  if (id == 0) return;
  object_ = _object;
  id_ = id;
  serial_ = _object->GetSerialNumber();
}

game_object_c* object_ref_t::Get() const {
  if (!object_) return nullptr;
  world_level_c* level = GetWorldLevel();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  if (!manager) return nullptr;
  // The generator's lookup would bring a pooled object back; only the one it holds now counts.
  const basic_game_object_c* found =
      id_ < 0 ? manager->GetGenerator().FindGenerated(uint32_t(-int64_t(id_))) : manager->GetGameObject(id_);
  // The address is only compared: a reference never reads through a stale pointer.
  if (found != object_ || object_->IsDead() || object_->GetSerialNumber() != serial_) return nullptr;
  return object_;
}

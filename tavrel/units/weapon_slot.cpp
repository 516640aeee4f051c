/*
 * Turns nodes of a carrier's model into weapon slots, appending to the caller's list without
 * clearing it.
 */
#include "units/weapon_slot.h"

#include <strings.h>

#include <cstring>

#include "z3k/aggregate.h"
#include "z3k/geom_object.h"

void CollectWeaponSlots(null_object_c* _model, uint32_t _type, const char* _prefix, std::vector<weapon_slot_c>& _out) {
  if (!_model) return;
  if (auto* aggregate = dynamic_cast<aggregate_c*>(_model)) {
    // A null prefix becomes an empty one, which matches every object of the aggregate.
    const char* prefix = _prefix ? _prefix : "";
    const size_t length = std::strlen(prefix);
    for (null_object_c* object : aggregate->GetObjects())
      if (object && strncasecmp(object->GetName().GetData(), prefix, length) == 0) _out.emplace_back(_type, object);
  } else if (dynamic_cast<geom_object_c*>(_model)) {
    _out.emplace_back(_type, _model);
  }
}

void CollectWeaponSlotsFromList(null_object_c* _model, const std::vector<weapon_slot_desc_t>& _list,
                                std::vector<weapon_slot_c>& _out) {
  // Slots follow the list's order, and a node matched by two entries appears twice.
  for (const weapon_slot_desc_t& entry : _list) CollectWeaponSlots(_model, entry.type, entry.name.GetData(), _out);
}

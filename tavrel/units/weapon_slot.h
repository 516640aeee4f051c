// The mounting points of a carrier's weapons: nodes of its model with a slot type, and the rule of which weapon
// fits which slot.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string.h"

class null_object_c;

class weapon_slot_c {
 public:
  weapon_slot_c(uint32_t _type, null_object_c* _node) : type_(_type), node_(_node) {}

  // The low three bits of a type are a variant, the rest a class: a weapon fits its own type and every slot of a
  // lower class.
  bool IsCompatible(uint32_t _weapon_type) const {
    return _weapon_type == type_ || (_weapon_type & ~7u) > (type_ & ~7u);
  }

  uint32_t GetType() const { return type_; }
  // Belongs to the carrier's model.
  null_object_c* GetNode() const { return node_; }

 private:
  uint32_t type_;
  null_object_c* node_;
};

struct weapon_slot_desc_t {
  uint32_t type = 0;
  string_c name;
};

// An aggregate gives a slot for each of its objects whose name begins with _prefix (letter case ignored), in its
// object order; a geometry object gives one slot of itself; anything else gives none.
void CollectWeaponSlots(null_object_c* _model, uint32_t _type, const char* _prefix, std::vector<weapon_slot_c>& _out);
void CollectWeaponSlotsFromList(null_object_c* _model, const std::vector<weapon_slot_desc_t>& _list,
                                std::vector<weapon_slot_c>& _out);

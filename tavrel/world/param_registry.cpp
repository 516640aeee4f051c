/*
 * Builds typed parameter sets and finds them by type and set id. Each Add method refuses an id
 * already in its set, then appends a tagged value to a deque and puts its address in the map that
 * lookups read. Sets are stored the same way, made at the first request for their pair of ids.
 */
#include "world/param_registry.h"

#include <stdexcept>
#include <string>

void param_set_c::Register(class_id_t _id) const {
  if (values_.Find(_id))
    throw std::runtime_error(std::string("Can't register parameter. ID is not unique: ") + class_id_text_t(_id).text);
}

void param_set_c::Missing(class_id_t _id) {
  throw std::runtime_error(std::string("Can't find parameter or parameter type imcompatible, ID: ") +
                           class_id_text_t(_id).text);
}

param_value_t& param_set_c::Add(class_id_t _id, param_type_e _type) {
  Register(_id);
  param_value_t& value = storage_.emplace_back();
  value.type = _type;
  values_.Insert(_id, &value);
  return value;
}

void param_set_c::AddString(class_id_t _id, const char* _text) {
  // Checked before the text is copied, or a duplicate id would leave an unused copy in strings_;
  // Add checks again.
  Register(_id);
  const char* text = strings_.emplace_back(_text).GetData();
  Add(_id, param_string).value.string = text;
}

void param_set_c::AddInt(class_id_t _id, int32_t _value) { Add(_id, param_int).value.integer = _value; }

void param_set_c::AddFloat(class_id_t _id, float _value) { Add(_id, param_float).value.real = _value; }

void param_set_c::AddVector(class_id_t _id, const vector3_c& _value) {
  // The union starts out holding its integer, so the vector is constructed in place rather than
  // assigned.
  new (&Add(_id, param_vector).value.vector) vector3_c(_value);
}

void param_set_c::AddEuler(class_id_t _id, const euler_c& _value) {
  new (&Add(_id, param_euler).value.euler) euler_c(_value);
}

void param_set_c::AddColor(class_id_t _id, const vector3_c& _value) {
  // Shares the vector member; the tag alone keeps GetVector from returning a colour.
  new (&Add(_id, param_color).value.vector) vector3_c(_value);
}

param_registry_c::~param_registry_c() { Clear(); }

param_set_c* param_registry_c::MakeSet(class_id_t _type, class_id_t _set) {
  param_set_c* set = &storage_.emplace_back();
  // Type 2 with set 3 gives the key 0x200000003.
  sets_.Insert(uint64_t(_type) << 32 | _set, set);
  return set;
}

void param_registry_c::ZeroIds() { throw std::runtime_error("Proba dostepu do typu 0 lub parametru 0"); }

param_set_c* param_registry_c::GetDefaults(class_id_t _type) {
  if (_type == 0) throw std::runtime_error("Proba dostepu do typu 0");
  return GetSet(_type, 0);
}

param_registry_c& GetParamRegistry() {
  static param_registry_c registry;
  return registry;
}

// Typed parameters of every kind of game object: sets keyed by type id and parameter-set id, values keyed by
// parameter id, all ids made by MakeClassId; no lookup depends on an order of the ids. Values and texts keep their
// addresses until the registry is cleared.
#pragma once

#include <cstdint>
#include <deque>
#include <new>
#include <vector>

#include "core/euler.h"
#include "core/string.h"
#include "core/vector.h"
#include "world/class_id.h"

enum param_type_e : uint32_t {
  param_string = 0,
  param_int = 1,
  param_float = 2,
  param_vector = 3,
  param_euler = 4,
  param_color = 5,
};

struct param_value_t {
  param_type_e type = param_int;
  union value_u {
    value_u() : integer(0) {}
    // The characters of the set's own copy of the text.
    const char* string;
    int32_t integer;
    float real;
    // Also the colour (red, green, blue).
    vector3_c vector;
    euler_c euler;
  } value;
};

// A map from an id to a non-null pointer: open addressing with linear probing in a power-of-two table kept at most
// half full, so that a lookup is a multiply, a shift and, most often, one compare. Order is not kept.
template <class K, class V>
class id_map_t {
 public:
  V* Find(K _key) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = Home(_key);; i = (i + 1) & mask_) {
      const slot_t& slot = slots_[i];
      if (!slot.value || slot.key == _key) return slot.value;
    }
  }
  // False, and nothing changed, when _key is present already.
  bool Insert(K _key, V* _value) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    for (size_t i = Home(_key);; i = (i + 1) & mask_) {
      slot_t& slot = slots_[i];
      if (slot.value && slot.key == _key) return false;
      if (!slot.value) {
        slot = {_key, _value};
        ++count_;
        return true;
      }
    }
  }
  void Clear() {
    slots_.clear();
    mask_ = 0;
    count_ = 0;
    bits_ = 0;
  }
  size_t Size() const { return count_; }

 private:
  struct slot_t {
    K key;
    V* value;
  };
  size_t Home(K _key) const { return size_t((uint64_t(_key) * 0x9E3779B97F4A7C15ull) >> (64 - bits_)); }
  void Grow() {
    std::vector<slot_t> old;
    old.swap(slots_);
    bits_ = bits_ ? bits_ + 1 : 4;
    slots_.assign(size_t(1) << bits_, slot_t{K(), nullptr});
    mask_ = slots_.size() - 1;
    count_ = 0;
    for (const slot_t& slot : old)
      if (slot.value) Insert(slot.key, slot.value);
  }

  std::vector<slot_t> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
  uint32_t bits_ = 0;
};

class param_set_c {
 public:
  param_set_c() = default;
  param_set_c(const param_set_c&) = delete;
  param_set_c& operator=(const param_set_c&) = delete;

  // Throws "Can't register parameter. ID is not unique: xxxx" when the id is in the set, whatever its type.
  void Register(class_id_t _id) const;
  void AddString(class_id_t _id, const char* _text);
  void AddInt(class_id_t _id, int32_t _value);
  void AddFloat(class_id_t _id, float _value);
  void AddVector(class_id_t _id, const vector3_c& _value);
  void AddEuler(class_id_t _id, const euler_c& _value);
  void AddColor(class_id_t _id, const vector3_c& _value);

  // The value of _id when it has type _type; otherwise (absent or another type) throws
  // "Can't find parameter or parameter type imcompatible, ID: xxxx".
  const param_value_t* Find(class_id_t _id, uint32_t _type) const {
    const param_value_t* value = values_.Find(_id);
    if (!value || value->type != _type) Missing(_id);
    return value;
  }
  const char* GetString(class_id_t _id) const { return Find(_id, param_string)->value.string; }
  int32_t GetInt(class_id_t _id) const { return Find(_id, param_int)->value.integer; }
  float GetFloat(class_id_t _id) const { return Find(_id, param_float)->value.real; }
  const vector3_c* GetVector(class_id_t _id) const { return &Find(_id, param_vector)->value.vector; }
  const euler_c* GetEuler(class_id_t _id) const { return &Find(_id, param_euler)->value.euler; }
  const vector3_c* GetColor(class_id_t _id) const { return &Find(_id, param_color)->value.vector; }

  size_t GetCount() const { return values_.Size(); }
  // Each text value of the set, in no particular order.
  template <class F>
  void ForEachString(F&& _f) const {
    for (const param_value_t& value : storage_)
      if (value.type == param_string) _f(value.value.string);
  }

 private:
  [[noreturn]] static void Missing(class_id_t _id);
  param_value_t& Add(class_id_t _id, param_type_e _type);

  // Deques keep their elements in place as they grow: the texts and values never move.
  std::deque<string_c> strings_;
  std::deque<param_value_t> storage_;
  id_map_t<class_id_t, param_value_t> values_;
};

class param_registry_c {
 public:
  param_registry_c() = default;
  ~param_registry_c();
  param_registry_c(const param_registry_c&) = delete;
  param_registry_c& operator=(const param_registry_c&) = delete;

  // The set of the pair, made empty when missing. Either id 0 throws "Proba dostepu do typu 0 lub parametru 0".
  param_set_c* GetParams(class_id_t _type, class_id_t _set) {
    if (_type == 0 || _set == 0) ZeroIds();
    return GetSet(_type, _set);
  }
  // The type's defaults set (set id 0), made when missing. Type 0 throws "Proba dostepu do typu 0".
  param_set_c* GetDefaults(class_id_t _type);
  // Reads a parameter type file into the registry; everything read before a failure stays.
  void Load(const char* _file_name);
  // Deletes every set and type.
  void Clear() {
    sets_.Clear();
    storage_.clear();
  }

  size_t GetSetCount() const { return sets_.Size(); }
  // Each text value of every set, in no particular order.
  template <class F>
  void ForEachString(F&& _f) const {
    for (const param_set_c& set : storage_) set.ForEachString(_f);
  }

 private:
  [[noreturn]] static void ZeroIds();
  param_set_c* GetSet(class_id_t _type, class_id_t _set) {
    param_set_c* set = sets_.Find(uint64_t(_type) << 32 | _set);
    return set ? set : MakeSet(_type, _set);
  }
  param_set_c* MakeSet(class_id_t _type, class_id_t _set);

  // Keyed by type id and parameter-set id together; the sets live in the deque, which never moves them.
  id_map_t<uint64_t, param_set_c> sets_;
  std::deque<param_set_c> storage_;
};

// The one registry, made on first use.
param_registry_c& GetParamRegistry();

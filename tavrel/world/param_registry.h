// Typed parameters of every kind of game object: sets keyed by type id and parameter-set id, values keyed by
// parameter id, all ids made by MakeClassId. Values and texts keep their addresses until the registry is cleared.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <utility>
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

// A map from a 32-bit id to T kept as one sorted vector: lookups are a binary search over contiguous keys.
template <class T>
class id_table_t {
 public:
  T* Find(uint32_t _id) {
    const auto it = LowerBound(_id);
    return it != entries_.end() && it->first == _id ? &it->second : nullptr;
  }
  const T* Find(uint32_t _id) const { return const_cast<id_table_t*>(this)->Find(_id); }
  // The entry of _id, default-made when missing.
  T& Get(uint32_t _id) {
    auto it = LowerBound(_id);
    if (it == entries_.end() || it->first != _id) it = entries_.emplace(it, _id, T());
    return it->second;
  }
  // False when _id is present already.
  bool Insert(uint32_t _id, T _value) {
    auto it = LowerBound(_id);
    if (it != entries_.end() && it->first == _id) return false;
    entries_.emplace(it, _id, std::move(_value));
    return true;
  }
  void Clear() { entries_.clear(); }
  size_t Size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  typename std::vector<std::pair<uint32_t, T>>::iterator LowerBound(uint32_t _id) {
    return std::lower_bound(entries_.begin(), entries_.end(), _id,
                            [](const std::pair<uint32_t, T>& _entry, uint32_t _key) { return _entry.first < _key; });
  }
  std::vector<std::pair<uint32_t, T>> entries_;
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
    const param_value_t* const* value = values_.Find(_id);
    if (!value || (*value)->type != _type) Missing(_id);
    return *value;
  }
  const char* GetString(class_id_t _id) const { return Find(_id, param_string)->value.string; }
  int32_t GetInt(class_id_t _id) const { return Find(_id, param_int)->value.integer; }
  float GetFloat(class_id_t _id) const { return Find(_id, param_float)->value.real; }
  const vector3_c* GetVector(class_id_t _id) const { return &Find(_id, param_vector)->value.vector; }
  const euler_c* GetEuler(class_id_t _id) const { return &Find(_id, param_euler)->value.euler; }
  const vector3_c* GetColor(class_id_t _id) const { return &Find(_id, param_color)->value.vector; }

  size_t GetCount() const { return values_.Size(); }

 private:
  [[noreturn]] static void Missing(class_id_t _id);
  param_value_t& Add(class_id_t _id, param_type_e _type);

  // Deques keep their elements in place as they grow: the texts and values never move.
  std::deque<string_c> strings_;
  std::deque<param_value_t> storage_;
  id_table_t<param_value_t*> values_;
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
  void Clear() { types_.Clear(); }

  size_t GetTypeCount() const { return types_.Size(); }

 private:
  [[noreturn]] static void ZeroIds();
  param_set_c* GetSet(class_id_t _type, class_id_t _set) {
    std::unique_ptr<param_set_c>& set = types_.Get(_type).Get(_set);
    if (!set) set = std::make_unique<param_set_c>();
    return set.get();
  }

  id_table_t<id_table_t<std::unique_ptr<param_set_c>>> types_;
};

// The one registry, made on first use.
param_registry_c& GetParamRegistry();

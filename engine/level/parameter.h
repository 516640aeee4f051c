// Named, typed settings of placed objects: what a tool lists, shows as text, range-checks and stores without
// knowing the object's class. An object builds a list from its fields, or takes the list's values back, through
// the bind functions; the list travels in level scene files as a "prms" chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/string.h"

class CChunkSaver;

enum parameter_type_e : uint32_t {
  k_parameter_float = 1,
  k_parameter_bool = 2,
  k_parameter_int = 3,
  k_parameter_string = 4,
  k_parameter_color = 5,
  k_parameter_file = 6,
  k_parameter_vector = 7,
  k_parameter_enum = 8,
};

class parameter_c {
 public:
  virtual ~parameter_c() = default;
  // Copies the name and the value (and range) into a parameter of the same type; another type takes the name only.
  virtual void CopyTo(parameter_c& _target) const;
  virtual void SetRange(double, double) {}
  virtual uint32_t GetTypeId() const = 0;
  // The value as text, cut to fit _size bytes (terminator included).
  virtual void ToText(char* _buffer, size_t _size) const = 0;
  // "name", then the value chunks of the type.
  virtual void Serialize(CChunkSaver& _file);

  std::string name;
};

class parameter_float_c : public parameter_c {
 public:
  void CopyTo(parameter_c& _target) const override;
  void SetRange(double _min, double _max) override;
  uint32_t GetTypeId() const override { return k_parameter_float; }
  void ToText(char* _buffer, size_t _size) const override;
  void Serialize(CChunkSaver& _file) override;

  float value = 0.0f;
  float minimum = -2147483648.0f;
  float maximum = 2147483648.0f;
};

class parameter_bool_c : public parameter_c {
 public:
  void CopyTo(parameter_c& _target) const override;
  uint32_t GetTypeId() const override { return k_parameter_bool; }
  void ToText(char* _buffer, size_t _size) const override;
  void Serialize(CChunkSaver& _file) override;

  bool value = false;
};

class parameter_int_c : public parameter_c {
 public:
  void CopyTo(parameter_c& _target) const override;
  // Truncated toward zero; values beyond the int range (and NaN) give -2147483648, as the x86 conversion does.
  void SetRange(double _min, double _max) override;
  uint32_t GetTypeId() const override { return k_parameter_int; }
  void ToText(char* _buffer, size_t _size) const override;
  void Serialize(CChunkSaver& _file) override;

  int32_t value = 0;
  int32_t minimum = -2147483647 - 1;
  int32_t maximum = 2147483647;
};

class parameter_string_c : public parameter_c {
 public:
  void CopyTo(parameter_c& _target) const override;
  uint32_t GetTypeId() const override { return k_parameter_string; }
  void ToText(char* _buffer, size_t _size) const override;
  void Serialize(CChunkSaver& _file) override;

  std::string value;
};

class parameter_color_c : public parameter_c {
 public:
  void CopyTo(parameter_c& _target) const override;
  uint32_t GetTypeId() const override { return k_parameter_color; }
  // Each component x 255, truncated toward zero, in three characters.
  void ToText(char* _buffer, size_t _size) const override;
  void Serialize(CChunkSaver& _file) override;

  float red = 0.0f, green = 0.0f, blue = 0.0f;
};

class parameter_file_c : public parameter_string_c {
 public:
  uint32_t GetTypeId() const override { return k_parameter_file; }
};

class parameter_vector_c : public parameter_c {
 public:
  void CopyTo(parameter_c& _target) const override;
  uint32_t GetTypeId() const override { return k_parameter_vector; }
  void ToText(char* _buffer, size_t _size) const override;
  void Serialize(CChunkSaver& _file) override;

  float x = 0.0f, y = 0.0f, z = 0.0f;
};

// An index into the names of its values; the names are not stored nor copied.
class parameter_enum_c : public parameter_int_c {
 public:
  uint32_t GetTypeId() const override { return k_parameter_enum; }
  void ToText(char* _buffer, size_t _size) const override;

  std::vector<string_c> names;
};

using parameter_list_t = std::vector<parameter_c*>;

// Null for an id outside 1 to 8.
parameter_c* CreateParameter(uint32_t _type_id);
parameter_c* CloneParameter(const parameter_c& _parameter);
// The first parameter at or after _start whose name equals _name ignoring case, or null.
parameter_c* FindParameter(const parameter_list_t& _list, const char* _name, size_t _start = 0);
void ClearParameterList(parameter_list_t& _list);
// Appends a clone of every source parameter to the target.
void CopyParameterList(const parameter_list_t& _source, parameter_list_t& _target);
// The target gains clones of what it lacks by name and loses what the source lacks; common names keep the
// target's values.
void MergeParameterList(const parameter_list_t& _source, parameter_list_t& _target);
// The "prms" contents: "nuop", then one "parm" ("ptyp" and the value chunks) per parameter. Reading replaces the
// list with the stored parameters in file order; an entry of an unknown type is skipped (logged).
void SerializeParameterList(parameter_list_t& _list, CChunkSaver& _file);
// Appends the pieces of _text between '|' characters, empty pieces included.
void SplitNames(const char* _text, std::vector<string_c>& _names);

// Without _apply: the parameter of _name takes the field's value (created with the field's value and the range
// when the list has none). With _apply: the field takes the parameter's value; a missing parameter, or one of
// another type, leaves the field alone. Ranges are carried, never applied to the value.
void BindFloatParameter(parameter_list_t& _list, const char* _name, float& _field, bool _apply, float _min, float _max);
void BindIntParameter(parameter_list_t& _list, const char* _name, int32_t& _field, bool _apply, int32_t _min,
                      int32_t _max);
// _names ends with a null entry.
void BindEnumParameter(parameter_list_t& _list, const char* _name, int32_t& _field, bool _apply,
                       const char* const* _names);
void BindEnumParameter(parameter_list_t& _list, const char* _name, uint32_t& _field, bool _apply,
                       const char* const* _names);
void BindBoolParameter(parameter_list_t& _list, const char* _name, bool& _field, bool _apply);
void BindStringParameter(parameter_list_t& _list, const char* _name, string_c& _field, bool _apply);
void BindFileParameter(parameter_list_t& _list, const char* _name, string_c& _field, bool _apply);
void BindColorParameter(parameter_list_t& _list, const char* _name, float* _rgb, bool _apply);
void BindVectorParameter(parameter_list_t& _list, const char* _name, float* _xyz, bool _apply);
// Three angles in radians, shown in degrees.
void BindAnglesParameter(parameter_list_t& _list, const char* _name, float* _angles, bool _apply);

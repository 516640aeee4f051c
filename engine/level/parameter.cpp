/*
 * Keeps lists of named, typed values and moves them between object fields, text and chunk files.
 * An object calls a bind function per field: without _apply the list is filled from the fields,
 * with _apply the fields are filled from the list, and both directions meet in the Bind template.
 * CreateParameter turns a type id into a class, which cloning and reading rely on. Lists hold
 * owning raw pointers, so a list has to go through ClearParameterList before it is dropped. Lookup
 * ignores case and the first match wins.
 */
#include "level/parameter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "level/chunk_fields.h"

namespace {

constexpr float k_to_degrees = 57.295776f;
constexpr float k_to_radians = 0.017453292f;

// Truncation toward zero; what does not fit an int32 (NaN included) gives the x86 "integer indefinite" value.
int32_t TruncateToInt(double _value) {
  // The lower limit is one below the smallest int32 because truncation drops the fraction:
  // -2147483648.9 becomes -2147483648 and still fits. The range test is negated so that NaN, which
  // fails both comparisons, takes the early return too.
  if (!(_value > -2147483649.0 && _value < 2147483648.0)) return -2147483647 - 1;
  return int32_t(_value);
}

template <class T>
T* FindTyped(parameter_list_t& _list, const char* _name) {
  return dynamic_cast<T*>(FindParameter(_list, _name));
}

// The common steps of the bind functions. _make builds a new parameter holding the field; _to_field and
// _from_field copy between a found parameter and the field.
template <class T, class Make, class ToField, class FromField>
void Bind(parameter_list_t& _list, const char* _name, bool _apply, Make _make, ToField _to_field,
          FromField _from_field) {
  // Only the first parameter of the name is looked at; if its type does not fit, no second one is
  // added. The cast accepts derived classes, so an integer bind also works on an enum parameter
  // and a string bind on a file parameter.
  if (parameter_c* found = FindParameter(_list, _name)) {
    // A stored parameter of another type under this name is not this setting.
    if (T* typed = dynamic_cast<T*>(found)) {
      if (_apply)
        _to_field(*typed);
      else
        _from_field(*typed);
    }
    return;
  }
  if (_apply) return;
  T* created = _make();
  // _make supplies the class and the range; name and value are filled in here, before the list
  // takes over the pointer.
  created->name = _name;
  _from_field(*created);
  _list.push_back(created);
}

}  // namespace

void parameter_c::CopyTo(parameter_c& _target) const { _target.name = name; }

void parameter_c::Serialize(CChunkSaver& _file) { SerializeField(_file, "name", name); }

// A target of another class fails the cast and keeps its own value and range. CloneParameter
// passes a target made from the same type id, so there the cast succeeds.
void parameter_float_c::CopyTo(parameter_c& _target) const {
  parameter_c::CopyTo(_target);
  if (parameter_float_c* target = dynamic_cast<parameter_float_c*>(&_target)) {
    target->value = value;
    target->minimum = minimum;
    target->maximum = maximum;
  }
}

void parameter_float_c::SetRange(double _min, double _max) {
  minimum = float(_min);
  maximum = float(_max);
}

void parameter_float_c::ToText(char* _buffer, size_t _size) const { std::snprintf(_buffer, _size, "%f", value); }

// Serves both directions, since SerializeField reads or writes by the file's mode. The tags are
// part of the stored format, so a changed spelling would no longer match files already written.
void parameter_float_c::Serialize(CChunkSaver& _file) {
  parameter_c::Serialize(_file);
  SerializeField(_file, "vale", value);
  SerializeField(_file, "rMin", minimum);
  SerializeField(_file, "rMax", maximum);
}

void parameter_bool_c::CopyTo(parameter_c& _target) const {
  parameter_c::CopyTo(_target);
  if (parameter_bool_c* target = dynamic_cast<parameter_bool_c*>(&_target)) target->value = value;
}

void parameter_bool_c::ToText(char* _buffer, size_t _size) const {
  std::snprintf(_buffer, _size, "%s", value ? "True" : "False");
}

void parameter_bool_c::Serialize(CChunkSaver& _file) {
  parameter_c::Serialize(_file);
  SerializeField(_file, "vale", value);
}

void parameter_int_c::CopyTo(parameter_c& _target) const {
  parameter_c::CopyTo(_target);
  if (parameter_int_c* target = dynamic_cast<parameter_int_c*>(&_target)) {
    target->value = value;
    target->minimum = minimum;
    target->maximum = maximum;
  }
}

// Both ends move toward zero: a range of -2.9 to 2.9 becomes -2 to 2.
void parameter_int_c::SetRange(double _min, double _max) {
  minimum = TruncateToInt(_min);
  maximum = TruncateToInt(_max);
}

void parameter_int_c::ToText(char* _buffer, size_t _size) const { std::snprintf(_buffer, _size, "%d", value); }

void parameter_int_c::Serialize(CChunkSaver& _file) {
  parameter_c::Serialize(_file);
  SerializeField(_file, "vale", value);
  SerializeField(_file, "rMin", minimum);
  SerializeField(_file, "rMax", maximum);
}

// parameter_file_c inherits this, and the cast lets a value pass between the string and file
// classes in either direction.
void parameter_string_c::CopyTo(parameter_c& _target) const {
  parameter_c::CopyTo(_target);
  if (parameter_string_c* target = dynamic_cast<parameter_string_c*>(&_target)) target->value = value;
}

void parameter_string_c::ToText(char* _buffer, size_t _size) const {
  std::snprintf(_buffer, _size, "%s", value.c_str());
}

void parameter_string_c::Serialize(CChunkSaver& _file) {
  parameter_c::Serialize(_file);
  SerializeField(_file, "vale", value);
}

void parameter_color_c::CopyTo(parameter_c& _target) const {
  parameter_c::CopyTo(_target);
  if (parameter_color_c* target = dynamic_cast<parameter_color_c*>(&_target)) {
    target->red = red;
    target->green = green;
    target->blue = blue;
  }
}

// Components 1.0, 0.5 and 0.0 print as "255, 127,   0", as 127.5 loses its fraction. Nothing is
// clamped: 2.0 prints 510.
void parameter_color_c::ToText(char* _buffer, size_t _size) const {
  std::snprintf(_buffer, _size, "%3d, %3d, %3d", TruncateToInt(red * 255.0f), TruncateToInt(green * 255.0f),
                TruncateToInt(blue * 255.0f));
}

void parameter_color_c::Serialize(CChunkSaver& _file) {
  parameter_c::Serialize(_file);
  // The three members travel as one chunk, so they pass through an array; the copy back below is
  // what delivers the values when reading.
  float rgb[3] = {red, green, blue};
  SerializeFloats(_file, "vale", rgb, 3);
  red = rgb[0];
  green = rgb[1];
  blue = rgb[2];
}

void parameter_vector_c::CopyTo(parameter_c& _target) const {
  parameter_c::CopyTo(_target);
  if (parameter_vector_c* target = dynamic_cast<parameter_vector_c*>(&_target)) {
    target->x = x;
    target->y = y;
    target->z = z;
  }
}

void parameter_vector_c::ToText(char* _buffer, size_t _size) const {
  std::snprintf(_buffer, _size, "%f, %f, %f", x, y, z);
}

void parameter_vector_c::Serialize(CChunkSaver& _file) {
  parameter_c::Serialize(_file);
  float xyz[3] = {x, y, z};
  SerializeFloats(_file, "vale", xyz, 3);
  x = xyz[0];
  y = xyz[1];
  z = xyz[2];
}

// With three names, 0 to 2 print a name, while 3 or -1 print the placeholder. A clone or a
// parameter read from a file starts without names, so it prints the placeholder until they are
// filled in.
void parameter_enum_c::ToText(char* _buffer, size_t _size) const {
  if (value < 0 || size_t(value) >= names.size())
    std::snprintf(_buffer, _size, "%s", "<bad_enum_definition>");
  else
    std::snprintf(_buffer, _size, "%s", names[size_t(value)].GetData());
}

// The caller owns the result. Ids come from "ptyp" chunks and from GetTypeId, so a new class
// without a case here can be neither cloned nor read back.
parameter_c* CreateParameter(uint32_t _type_id) {
  switch (_type_id) {
    case k_parameter_float:
      return new parameter_float_c();
    case k_parameter_bool:
      return new parameter_bool_c();
    case k_parameter_int:
      return new parameter_int_c();
    case k_parameter_string:
      return new parameter_string_c();
    case k_parameter_color:
      return new parameter_color_c();
    case k_parameter_file:
      return new parameter_file_c();
    case k_parameter_vector:
      return new parameter_vector_c();
    case k_parameter_enum:
      return new parameter_enum_c();
    default:
      return nullptr;
  }
}

parameter_c* CloneParameter(const parameter_c& _parameter) {
  parameter_c* clone = CreateParameter(_parameter.GetTypeId());
  if (clone) _parameter.CopyTo(*clone);
  return clone;
}

// To go on past a duplicate, pass the index of the last match plus 1; a _start at or beyond the
// end gives null.
parameter_c* FindParameter(const parameter_list_t& _list, const char* _name, size_t _start) {
  for (size_t i = _start; i < _list.size(); ++i)
    if (CompareNoCase(_list[i]->name.c_str(), _name) == 0) return _list[i];
  return nullptr;
}

void ClearParameterList(parameter_list_t& _list) {
  for (parameter_c* parameter : _list) delete parameter;
  _list.clear();
}

// Names are not compared: one the target already has ends up there twice, and a search from the
// start then returns the older entry.
void CopyParameterList(const parameter_list_t& _source, parameter_list_t& _target) {
  for (const parameter_c* parameter : _source)
    if (parameter_c* clone = CloneParameter(*parameter)) _target.push_back(clone);
}

// With source {A, B} and target {B, C}, a clone of A is appended, giving {B, C, A}, then C is
// deleted, leaving {B, A}. The target's own order is kept and new names follow it.
void MergeParameterList(const parameter_list_t& _source, parameter_list_t& _target) {
  for (const parameter_c* parameter : _source)
    if (!FindParameter(_target, parameter->name.c_str()))
      if (parameter_c* clone = CloneParameter(*parameter)) _target.push_back(clone);
  // Compacts in place: kept never passes the element being read, so no pointer is overwritten
  // before it was looked at. The slots beyond kept hold pointers already moved or deleted, which
  // resize drops without a second delete.
  size_t kept = 0;
  for (parameter_c* parameter : _target) {
    if (FindParameter(_source, parameter->name.c_str()))
      _target[kept++] = parameter;
    else
      delete parameter;
  }
  _target.resize(kept);
}

void SerializeParameterList(parameter_list_t& _list, CChunkSaver& _file) {
  const bool reading = IsReading(_file);
  if (reading) ClearParameterList(_list);
  uint32_t count = uint32_t(_list.size());
  SerializeField(_file, "nuop", count);
  if (!reading) {
    for (parameter_c* parameter : _list) {
      _file.OpenChunk("parm");
      // The type id goes ahead of the parameter's own chunks because reading needs it to choose
      // the class that reads the rest.
      uint32_t type = parameter->GetTypeId();
      SerializeField(_file, "ptyp", type);
      parameter->Serialize(_file);
      _file.CloseChunk();
    }
    return;
  }
  const uint32_t found = ReadChunkList(_file, "parm", count, [&](uint32_t) {
    uint32_t type = 0;
    SerializeField(_file, "ptyp", type);
    if (parameter_c* parameter = CreateParameter(type)) {
      parameter->Serialize(_file);
      _list.push_back(parameter);
    } else {
      std::printf("[%s] Parameter of unknown type %u skipped\n", ChunkFileName(_file), type);
    }
  });
  if (found != count) std::printf("[%s] \"nuop\" gives %u parameters, %u found\n", ChunkFileName(_file), count, found);
}

// "a||b" gives "a", "" and "b"; "a|" gives "a" and "". Null is treated as empty text, which gives
// one empty piece.
void SplitNames(const char* _text, std::vector<string_c>& _names) {
  const char* start = _text ? _text : "";
  for (;;) {
    const char* bar = std::strchr(start, '|');
    if (!bar) {
      _names.push_back(string_c(start));
      return;
    }
    string_c piece;
    piece.Assign(start, uint32_t(bar - start));
    _names.push_back(piece);
    start = bar + 1;
  }
}

void BindFloatParameter(parameter_list_t& _list, const char* _name, float& _field, bool _apply, float _min,
                        float _max) {
  // The limits reach only a newly created parameter; one already in the list keeps its own range.
  Bind<parameter_float_c>(
      _list, _name, _apply,
      [&] {
        parameter_float_c* p = new parameter_float_c();
        p->SetRange(_min, _max);
        return p;
      },
      [&](parameter_float_c& _p) { _field = _p.value; }, [&](parameter_float_c& _p) { _p.value = _field; });
}

void BindIntParameter(parameter_list_t& _list, const char* _name, int32_t& _field, bool _apply, int32_t _min,
                      int32_t _max) {
  Bind<parameter_int_c>(
      _list, _name, _apply,
      [&] {
        parameter_int_c* p = new parameter_int_c();
        p->minimum = _min;
        p->maximum = _max;
        return p;
      },
      [&](parameter_int_c& _p) { _field = _p.value; }, [&](parameter_int_c& _p) { _p.value = _field; });
}

void BindEnumParameter(parameter_list_t& _list, const char* _name, int32_t& _field, bool _apply,
                       const char* const* _names) {
  Bind<parameter_enum_c>(
      _list, _name, _apply,
      [&] {
        parameter_enum_c* p = new parameter_enum_c();
        // The range does not follow the number of names; ToText is where the index is checked
        // against them.
        p->minimum = 0;
        p->maximum = 2147483647;
        for (const char* const* n = _names; n && *n; ++n) p->names.push_back(string_c(*n));
        return p;
      },
      [&](parameter_enum_c& _p) { _field = _p.value; }, [&](parameter_enum_c& _p) { _p.value = _field; });
}

void BindEnumParameter(parameter_list_t& _list, const char* _name, uint32_t& _field, bool _apply,
                       const char* const* _names) {
  // Parameters hold int32, so the field passes through a signed copy. If nothing is applied, the
  // copy returns the same bits: 4294967295 becomes -1 and then 4294967295 again.
  int32_t value = int32_t(_field);
  BindEnumParameter(_list, _name, value, _apply, _names);
  _field = uint32_t(value);
}

void BindBoolParameter(parameter_list_t& _list, const char* _name, bool& _field, bool _apply) {
  Bind<parameter_bool_c>(
      _list, _name, _apply, [] { return new parameter_bool_c(); }, [&](parameter_bool_c& _p) { _field = _p.value; },
      [&](parameter_bool_c& _p) { _p.value = _field; });
}

void BindStringParameter(parameter_list_t& _list, const char* _name, string_c& _field, bool _apply) {
  Bind<parameter_string_c>(
      _list, _name, _apply, [] { return new parameter_string_c(); },
      [&](parameter_string_c& _p) { _field = _p.value.c_str(); },
      [&](parameter_string_c& _p) { _p.value = _field.GetData(); });
}

void BindFileParameter(parameter_list_t& _list, const char* _name, string_c& _field, bool _apply) {
  // Bound as the string class but created as the file class: a plain string parameter already
  // listed under the name is used and keeps its type id.
  Bind<parameter_string_c>(
      _list, _name, _apply, [] { return new parameter_file_c(); },
      [&](parameter_string_c& _p) { _field = _p.value.c_str(); },
      [&](parameter_string_c& _p) { _p.value = _field.GetData(); });
}

void BindColorParameter(parameter_list_t& _list, const char* _name, float* _rgb, bool _apply) {
  Bind<parameter_color_c>(
      _list, _name, _apply, [] { return new parameter_color_c(); },
      [&](parameter_color_c& _p) {
        _rgb[0] = _p.red;
        _rgb[1] = _p.green;
        _rgb[2] = _p.blue;
      },
      [&](parameter_color_c& _p) {
        _p.red = _rgb[0];
        _p.green = _rgb[1];
        _p.blue = _rgb[2];
      });
}

void BindVectorParameter(parameter_list_t& _list, const char* _name, float* _xyz, bool _apply) {
  Bind<parameter_vector_c>(
      _list, _name, _apply, [] { return new parameter_vector_c(); },
      [&](parameter_vector_c& _p) {
        _xyz[0] = _p.x;
        _xyz[1] = _p.y;
        _xyz[2] = _p.z;
      },
      [&](parameter_vector_c& _p) {
        _p.x = _xyz[0];
        _p.y = _xyz[1];
        _p.z = _xyz[2];
      });
}

void BindAnglesParameter(parameter_list_t& _list, const char* _name, float* _angles, bool _apply) {
  float degrees[3] = {_angles[0] * k_to_degrees, _angles[1] * k_to_degrees, _angles[2] * k_to_degrees};
  // Tested before binding so that the angles are written back only when the degrees came from the
  // list. Otherwise, applying without such a parameter would still send 1.5707963 to about 90 and
  // back, and rounding could change the angles.
  const bool bound = _apply && FindTyped<parameter_vector_c>(_list, _name);
  BindVectorParameter(_list, _name, degrees, _apply);
  if (bound)
    for (int i = 0; i < 3; ++i) _angles[i] = degrees[i] * k_to_radians;
}

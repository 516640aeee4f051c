// Reads the text of an effect: its parameters (types, semantics, annotations, defaults), samplers with their states,
// techniques and passes. The program text it hands on is the source with the effect-only syntax blanked out (so
// lines and columns stay where they were) and global integers and booleans declared as floats, since they live in
// the float registers the programs read.
#pragma once

#include <string>
#include <vector>

namespace d3dx9 {

enum effect_type_e {
  k_type_void,
  k_type_bool,
  k_type_int,
  k_type_float,
  k_type_string,
  k_type_texture,
  k_type_texture1d,
  k_type_texture2d,
  k_type_texture3d,
  k_type_texturecube,
  k_type_sampler,
  k_type_sampler1d,
  k_type_sampler2d,
  k_type_sampler3d,
  k_type_samplercube,
};
enum effect_class_e { k_class_scalar, k_class_vector, k_class_matrix_rows, k_class_matrix_columns, k_class_object };

// An annotation, a default value or a state's value: a string, numbers or a name.
struct effect_value_t {
  std::string text;  // string literal, or the name of an identifier value
  std::vector<float> numbers;
  bool is_string = false;
  bool is_name = false;
};

struct effect_annotation_t {
  std::string name;
  effect_type_e type = k_type_float;
  effect_value_t value;
};

// "Name = value" or "Name[index] = value"; programs as "compile profile function(arguments)".
struct effect_state_t {
  std::string name;
  int index = 0;
  effect_value_t value;
  std::string profile, function;  // a compiled program when the profile is set
  bool has_arguments = false;
  int line = 0, column = 0;
};

struct effect_parameter_t {
  std::string name, semantic;
  effect_type_e type = k_type_float;
  effect_class_e klass = k_class_scalar;
  int rows = 1, columns = 1, elements = 0;
  std::vector<effect_annotation_t> annotations;
  effect_value_t value;                // default
  std::vector<effect_state_t> states;  // of a sampler_state
};

struct effect_pass_t {
  std::string name;
  std::vector<effect_annotation_t> annotations;
  std::vector<effect_state_t> states;
};

struct effect_technique_t {
  std::string name;
  std::vector<effect_annotation_t> annotations;
  std::vector<effect_pass_t> passes;
};

struct effect_text_t {
  std::vector<effect_parameter_t> parameters;
  std::vector<effect_technique_t> techniques;
  std::vector<std::string> functions;
  std::string program_text;
};

// Braces, brackets, parentheses and angle brackets open at once beyond this are a syntax error.
constexpr int k_effect_nesting_limit = 256;

// False with "(line,column): error: ..." in *_error.
bool ParseEffect(const char* _text, size_t _length, effect_text_t* _effect, std::string* _error);

}  // namespace d3dx9

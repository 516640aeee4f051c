/*
 * Drives the compile as a chain of passes over one program: reflection and renaming work on the
 * SPIRV-Cross compiler, and a last text edit works on the GLSL it emits. Names are the link
 * between the two. CompileProgram gives the stage variables, the samplers and the uniform block
 * fixed names, and Reshape later recognises their declarations by those names alone. All renaming
 * and flattening therefore has to come before spvc_compiler_compile, and a change to a name
 * pattern has to be made with Reshape in mind. Errors go back as text in *_messages beside a false
 * result.
 */
#include "d3d9/effect_compiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <sstream>

namespace d3dx9 {

namespace {

// SPIR-V's decoration for the semantic strings of the HLSL front end.
constexpr SpvDecoration k_user_semantic = SpvDecoration(5635);

// glslang needs its process-wide setup before the first TShader. The once flag also makes
// concurrent first callers wait until that setup is done.
void InitializeOnce() {
  static std::once_flag once;
  std::call_once(once, [] { glslang::InitializeProcess(); });
}

// "TEXCOORD3" -> ("TEXCOORD", 3); letter case ignored.
void SplitSemantic(const char* _semantic, std::string* _base, int* _index) {
  std::string s;
  // A null semantic reads as an empty one. The cast matters because toupper and isdigit are
  // undefined for negative char values.
  for (const char* c = _semantic ? _semantic : ""; *c; ++c) s += char(std::toupper(static_cast<unsigned char>(*c)));
  // Scans back over trailing digits only, so "SV_TARGET0" gives "SV_TARGET" and 0, and "COLOR"
  // without digits also gets index 0.
  size_t digits = s.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) --digits;
  *_index = digits < s.size() ? std::atoi(s.c_str() + digits) : 0;
  *_base = s.substr(0, digits);
}

// Indexed by component count, 1 to 4. A full vector needs no swizzle, hence the empty last entry.
const char* const k_swizzles[] = {"", ".x", ".xy", ".xyz", ""};

// The device name standing for a stage input or output of that semantic, or empty when the device has none;
// *_drop for outputs the device does not read.
std::string DeviceName(bool _vertex, bool _input, const std::string& _base, int _index, bool* _drop) {
  *_drop = false;
  if (_vertex && _input) {
    if (_base == "POSITION" || _base == "POSITIONT") return "a_position";
    if (_base == "NORMAL") return "a_normal";
    if (_base == "COLOR" && _index < 2) return _index ? "a_specular" : "a_diffuse";
    if (_base == "TEXCOORD" && _index < 8) return "a_tex" + std::to_string(_index);
    if (_base == "BLENDWEIGHT") return "a_weights";
    if (_base == "BLENDINDICES") return "a_indices";
    return {};
  }
  // Vertex outputs and pixel inputs land here together, since vertex inputs have already returned.
  // Both get the same v_ names, which is what joins the two stages.
  if (_vertex || _input) {
    if (_vertex && (_base == "POSITION" || _base == "SV_POSITION")) return "gl_Position";
    if (_base == "COLOR" && _index < 2) return _index ? "v_specular" : "v_diffuse";
    if (_base == "TEXCOORD" && _index < 8) return "v_coord" + std::to_string(_index);
    // Texture functions: the texel's centre and size.
    if (!_vertex && _base == "POSITION") return "v_coord0";
    if (!_vertex && _base == "PSIZE") return "v_coord1";
    // The name returned is still empty for a dropped output, so a caller has to test *_drop before
    // it takes an empty name for an error.
    if (_vertex && (_base == "PSIZE" || _base == "FOG")) *_drop = true;
    return {};
  }
  // What remains is pixel outputs: one colour target. COLOR1 or a depth output gets an empty name,
  // which CompileProgram reports as unsupported.
  if ((_base == "COLOR" || _base == "SV_TARGET") && _index == 0) return "o_colour";
  return {};
}

// The GLSL type of a stage variable, for converting the device's float vectors.
std::string TypeName(spvc_basetype _base, unsigned _size) {
  // Base types other than the two 32-bit integers come out as float. Three unsigned components
  // give "uvec3", one gives plain "uint".
  const char* scalar = _base == SPVC_BASETYPE_INT32 ? "int" : _base == SPVC_BASETYPE_UINT32 ? "uint" : "float";
  if (_size <= 1) return scalar;
  const char* prefix = _base == SPVC_BASETYPE_INT32 ? "ivec" : _base == SPVC_BASETYPE_UINT32 ? "uvec" : "vec";
  return prefix + std::to_string(_size);
}

// Destroying the context also frees what was allocated from it: the compiler, the resource lists
// and the GLSL string. Nothing of these may be kept past CompileProgram.
struct context_deleter_t {
  void operator()(spvc_context _context) const { spvc_context_destroy(_context); }
};

// Appends, so that several errors of one run all reach the caller, one to a line.
void CrossError(void* _messages, const char* _error) {
  *static_cast<std::string*>(_messages) += std::string(_error) + "\n";
}

// Line-based reshaping of SPIRV-Cross's output: declarations of renamed variables become defines or plain globals.
std::string Reshape(const std::string& _glsl, const std::vector<std::pair<std::string, std::string>>& _defines,
                    const std::vector<std::string>& _plain, const std::string& _registers) {
  std::istringstream in(_glsl);
  std::string out, line;
  // The defines come first so that each later use expands, for instance z_in0 to (v_coord0.xy).
  for (const auto& d : _defines) out += "#define " + d.first + " " + d.second + "\n";
  while (std::getline(in, line)) {
    // The code that wraps the body supplies its own #version, which GLSL wants ahead of everything
    // but comments and blanks.
    if (line.compare(0, 8, "#version") == 0 || line.compare(0, 10, "#extension") == 0) continue;
    bool taken = false;
    const size_t semicolon = line.rfind(';');
    const size_t space = line.rfind(' ', semicolon);
    // Picks lines that end in ';' and hold at most one '(', as a declaration with a layout
    // qualifier does. An empty line passes the semicolon test because both sides are npos; the
    // space test turns it away.
    if (semicolon == line.size() - 1 && space != std::string::npos && line.find('(') == line.rfind('(')) {
      const std::string name = line.substr(space + 1, semicolon - space - 1);
      // Drops the flattened block's own array, such as "uniform vec4 pc[5];", because the wrapping
      // program declares the register file at its full size.
      if (line.compare(0, 13 + _registers.size() + 1, "uniform vec4 " + _registers + "[") == 0) taken = true;
      // The name alone is not enough: a statement like "return z_in0;" ends in it too. Asking for
      // an in or out qualifier keeps such statements in the body.
      for (const auto& d : _defines)
        if (name == d.first && (line.find(" in ") != std::string::npos || line.find(" out ") != std::string::npos ||
                                line.compare(0, 3, "in ") == 0 || line.compare(0, 4, "out ") == 0))
          taken = true;
      for (const std::string& p : _plain)
        if (name == p) {
          // Cuts through the qualifier, so "layout(location = 1) out float z_out1;" becomes "float
          // z_out1;", a global that the body can go on writing.
          const size_t at = line.find("out ");
          if (at != std::string::npos) line = line.substr(at + 4);
          if (line.compare(0, 7, "layout(") == 0) line = line.substr(line.find(')') + 2);
        }
    }
    if (!taken) out += line + "\n";
  }
  return out;
}

}  // namespace

// Both outputs are written only after the whole name has passed, so a false result leaves them as
// they were.
bool ReadProfile(const std::string& _profile, bool* _vertex, uint32_t* _version) {
  if (_profile.size() != 6 || _profile[2] != '_' || _profile[4] != '_') return false;
  const std::string stage = _profile.substr(0, 2);
  if (stage != "vs" && stage != "ps" && stage != "tx") return false;
  const char major = _profile[3], minor = _profile[5];
  if (major < '1' || major > '3') return false;
  uint32_t m = 0;
  // As an example, "ps_2_b" takes the letter branch and yields 2 * 256 + 1 = 0x201, while "ps_2_0"
  // yields 0x200.
  if (minor >= '0' && minor <= '4')
    m = uint32_t(minor - '0');
  else if (minor == 'a' || minor == 'b')
    m = 1;  // the extended 2.0 profiles count above 2.0
  else
    return false;
  *_vertex = stage == "vs";
  *_version = uint32_t(major - '0') * 256 + m;
  return true;
}

// Clears *_program first and then fills it step by step, so after a false result it may hold part
// of a program and should not be used.
bool CompileProgram(const std::string& _text, const std::vector<std::string>& _functions, const std::string& _function,
                    const std::string& _profile, compiled_program_t* _program, std::string* _messages) {
  *_program = {};
  _messages->clear();
  // glslang makes an empty program of a missing entry point.
  if (std::find(_functions.begin(), _functions.end(), _function) == _functions.end()) {
    *_messages = "error: entry point '" + _function + "' not found\n";
    return false;
  }
  if (!ReadProfile(_profile, &_program->vertex, &_program->version)) {
    *_messages = "error: unknown profile '" + _profile + "'\n";
    return false;
  }
  InitializeOnce();
  // The ps and tx profiles both compile as fragment programs; ReadProfile leaves vertex false for
  // either.
  const EShLanguage stage = _program->vertex ? EShLangVertex : EShLangFragment;
  glslang::TShader shader(stage);
  // glslang keeps pointers to the text, length and name instead of copies, so these locals have to
  // live until parse is done.
  const char* text = _text.c_str();
  const int length = int(_text.size());
  const char* name = "effect";
  shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
  shader.setEntryPoint(_function.c_str());
  shader.setSourceEntryPoint(_function.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientOpenGL, 100);
  shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  // Makes glslang write the HLSL semantics into the SPIR-V as decorations. The lookup by
  // k_user_semantic further down depends on it.
  shader.setEnvTargetHlslFunctionality1();
  shader.setHlslIoMapping(true);
  // HLSL of this kind gives no explicit locations or bindings, yet SPIR-V requires them, so
  // glslang assigns them. The device names are chosen by semantic and not by these numbers.
  shader.setAutoMapLocations(true);
  shader.setAutoMapBindings(true);
  const EShMessages messages =
      EShMessages(EShMsgSpvRules | EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgHlslLegalization);
  if (!shader.parse(GetDefaultResources(), 110, false, messages)) {
    *_messages = shader.getInfoLog();
    return false;
  }
  // Declared after the shader so that it is destroyed first; glslang requires a program to go
  // before the shaders linked into it.
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages)) {
    *_messages = program.getInfoLog();
    return false;
  }
  std::vector<unsigned> spirv;
  glslang::GlslangToSpv(*program.getIntermediate(stage), spirv);

  spvc_context raw = nullptr;
  if (spvc_context_create(&raw) != SPVC_SUCCESS) return false;
  std::unique_ptr<spvc_context_s, context_deleter_t> context(raw);
  // Set as soon as the context exists: the later failures that simply return false rely on this
  // callback for their message.
  spvc_context_set_error_callback(raw, CrossError, _messages);
  spvc_parsed_ir ir = nullptr;
  spvc_compiler compiler = nullptr;
  spvc_compiler_options options = nullptr;
  // With ownership taken, the compiler consumes the parsed IR, so ir must not be used again after
  // this.
  if (spvc_context_parse_spirv(raw, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
      spvc_context_create_compiler(raw, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) !=
          SPVC_SUCCESS ||
      spvc_compiler_create_compiler_options(compiler, &options) != SPVC_SUCCESS)
    return false;
  spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
  // Keeps binding qualifiers out of the output. They would need an #extension line at GLSL 330,
  // and Reshape strips those.
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
  spvc_compiler_install_compiler_options(compiler, options);
  spvc_resources resources = nullptr;
  if (spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS) return false;

  const std::string registers = _program->vertex ? "vc" : "pc";
  const uint32_t register_limit = _program->vertex ? 256 : 32;
  const spvc_reflected_resource* list = nullptr;
  size_t count = 0;
  spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
  for (size_t i = 0; i < count; ++i) {
    const spvc_type block = spvc_compiler_get_type_handle(compiler, list[i].base_type_id);
    size_t size = 0;
    spvc_compiler_get_declared_struct_size(compiler, block, &size);
    // Rounds bytes up to whole 16-byte registers: 20 bytes give (20 + 15) / 16 = 2.
    _program->registers = uint32_t((size + 15) / 16);
    if (_program->registers > register_limit) {
      *_messages = "error: the globals take " + std::to_string(_program->registers) + " registers, more than " +
                   std::to_string(register_limit) + "\n";
      return false;
    }
    // Member m of this block becomes globals[first + m]; the marking of read globals below counts
    // on that order.
    const size_t first = _program->globals.size();
    for (unsigned m = 0; m < spvc_type_get_num_member_types(block); ++m) {
      program_global_t g;
      g.name = spvc_compiler_get_member_name(compiler, list[i].base_type_id, m);
      spvc_compiler_type_struct_member_offset(compiler, block, m, &g.offset);
      const spvc_type member = spvc_compiler_get_type_handle(compiler, spvc_type_get_member_type(block, m));
      g.columns = spvc_type_get_columns(member);
      g.vector_size = spvc_type_get_vector_size(member);
      // Strides are asked for matrices and arrays alone, since other members carry no such
      // decoration and the query would report an error.
      if (g.columns > 1) spvc_compiler_type_struct_member_matrix_stride(compiler, block, m, &g.matrix_stride);
      g.row_major = spvc_compiler_has_member_decoration(compiler, list[i].base_type_id, m, SpvDecorationRowMajor);
      if (spvc_type_get_num_array_dimensions(member) > 0) {
        g.elements = spvc_type_get_array_dimension(member, 0);
        spvc_compiler_type_struct_member_array_stride(compiler, block, m, &g.array_stride);
      }
      _program->globals.push_back(g);
    }
    // The block holds every global of the text; the program reads only some.
    const spvc_buffer_range* ranges = nullptr;
    size_t range_count = 0;
    if (spvc_compiler_get_active_buffer_ranges(compiler, list[i].id, &ranges, &range_count) != SPVC_SUCCESS)
      return false;
    // A range names its member by index within the block, so first turns it into a position in
    // globals.
    for (size_t r = 0; r < range_count; ++r)
      if (first + ranges[r].index < _program->globals.size()) _program->globals[first + ranges[r].index].read = true;
    // The flattened block takes the name of its type.
    spvc_compiler_set_name(compiler, list[i].id, registers.c_str());
    spvc_compiler_set_name(compiler, list[i].base_type_id, registers.c_str());
    // Turns the block into an array of vec4, where a global at byte 32 is read from element 2.
    // SPIRV-Cross does this only when the members share one basic type, which is why the effect
    // parser respells integer and boolean globals as float.
    if (spvc_compiler_flatten_buffer_block(compiler, list[i].id) != SPVC_SUCCESS) return false;
  }

  std::vector<std::pair<std::string, std::string>> defines;
  std::vector<std::string> plain;
  for (const bool input : {true, false}) {
    spvc_resources_get_resource_list_for_type(
        resources, input ? SPVC_RESOURCE_TYPE_STAGE_INPUT : SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &count);
    for (size_t i = 0; i < count; ++i) {
      const char* semantic = spvc_compiler_get_decoration_string(compiler, list[i].id, k_user_semantic);
      std::string base;
      int index = 0;
      SplitSemantic(semantic, &base, &index);
      bool drop = false;
      std::string device = DeviceName(_program->vertex, input, base, index, &drop);
      const spvc_type type = spvc_compiler_get_type_handle(compiler, list[i].type_id);
      const unsigned size = spvc_type_get_vector_size(type);
      // Generated names such as z_in0 and z_out1 are unique within the program, so Reshape can
      // compare whole names.
      const std::string own = std::string(input ? "z_in" : "z_out") + std::to_string(i);
      spvc_compiler_set_name(compiler, list[i].id, own.c_str());
      // The program may still write this output, so the variable has to survive, but as a plain
      // global and without a device name.
      if (drop) {
        plain.push_back(own);
        continue;
      }
      // An array has no single device vector to stand for it. Position and colour must be whole:
      // with three components the define would write .xyz and leave w unset.
      if (device.empty() || size > 4 || spvc_type_get_num_array_dimensions(type) > 0 ||
          (device == "gl_Position" && size != 4) || (device == "o_colour" && size != 4)) {
        *_messages = "error: " + std::string(input ? "input" : "output") + " semantic '" + (semantic ? semantic : "") +
                     "' is not supported\n";
        return false;
      }
      const spvc_basetype basetype = spvc_type_get_basetype(type);
      std::string expression = device;
      // a_normal has three components, so a four-component input is built with w = 1 where a
      // swizzle could not supply it.
      if (device == "a_normal")
        expression = size == 4 ? "vec4(a_normal, 1.0)" : "a_normal" + std::string(k_swizzles[size]);
      else
        expression += k_swizzles[size];
      // The device feeds floats, so an int4 BLENDINDICES input becomes ivec4(a_indices).
      if (input && basetype != SPVC_BASETYPE_FP32) expression = TypeName(basetype, size) + "(" + expression + ")";
      // An output's define is the target of an assignment, and a conversion cannot stand there, so
      // integer outputs are refused.
      if (!input && basetype != SPVC_BASETYPE_FP32) {
        *_messages = "error: output '" + std::string(semantic ? semantic : "") + "' is not a float\n";
        return false;
      }
      // The parentheses make a swizzle or operator that follows in the body apply to the whole
      // input expression. Outputs stay bare because they are assigned to.
      defines.push_back({own, input ? "(" + expression + ")" : expression});
    }
  }
  spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
  if (count > 8) {
    *_messages = "error: more than eight samplers\n";
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    // The original name has to be read before the rename replaces it. Entry i of samplers thus
    // names the parameter behind s0, s1 and so on.
    _program->samplers.push_back(spvc_compiler_get_name(compiler, list[i].id));
    spvc_compiler_set_name(compiler, list[i].id, ("s" + std::to_string(i)).c_str());
  }
  const char* glsl = nullptr;
  if (spvc_compiler_compile(compiler, &glsl) != SPVC_SUCCESS) return false;
  // The GLSL text belongs to the context; Reshape builds a separate string from it before the
  // context is destroyed on return.
  _program->body = Reshape(glsl, defines, plain, registers);
  return true;
}

}  // namespace d3dx9

// GLSL for the fixed-function path of pre-transformed vertices: the texture-stage cascade, specular, vertex fog and
// the alpha test, generated from the state key the device builds.
#include <string>

#include "d3d9/d3d9_local.h"

namespace d3d9_detail {

namespace {

const char* k_vertex_source = R"(#version 330 core
layout(location = 0) in vec4 a_position;
layout(location = 1) in vec4 a_diffuse;
layout(location = 2) in vec4 a_specular;
)";

// One argument of a stage as a vec4 expression.
std::string Argument(DWORD _code, int _stage) {
  std::string base;
  switch (_code & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
      base = "v_diffuse";
      break;
    case D3DTA_CURRENT:
      base = "current";
      break;
    case D3DTA_TEXTURE:
      base = "t" + std::to_string(_stage);
      break;
    case D3DTA_TFACTOR:
      base = "u_texture_factor";
      break;
    case D3DTA_SPECULAR:
      base = "v_specular";
      break;
    default:
      base = "current";
      break;
  }
  if (_code & 0x20) base = "(" + base + ").aaaa";         // alpha replicate
  if (_code & 0x10) base = "(vec4(1.0) - " + base + ")";  // complement
  return base;
}

// The result of an operation on arguments a0, a1, a2 (vec4 names).
std::string Operation(DWORD _op, int _stage) {
  const std::string t = "t" + std::to_string(_stage);
  switch (_op) {
    case D3DTOP_SELECTARG1:
      return "a1";
    case D3DTOP_SELECTARG2:
      return "a2";
    case D3DTOP_MODULATE:
      return "a1 * a2";
    case D3DTOP_MODULATE2X:
      return "a1 * a2 * 2.0";
    case D3DTOP_MODULATE4X:
      return "a1 * a2 * 4.0";
    case D3DTOP_ADD:
      return "a1 + a2";
    case 8:
      return "a1 + a2 - 0.5";
    case 9:
      return "(a1 + a2 - 0.5) * 2.0";
    case 10:
      return "a1 - a2";
    case 11:
      return "a1 + a2 - a1 * a2";
    case 12:
      return "mix(a2, a1, v_diffuse.a)";
    case 13:
      return "mix(a2, a1, " + t + ".a)";
    case 14:
      return "mix(a2, a1, u_texture_factor.a)";
    case 15:
      return "a1 + a2 * (1.0 - " + t + ".a)";
    case 16:
      return "mix(a2, a1, current.a)";
    case 18:
      return "vec4(a1.rgb + a1.a * a2.rgb, a1.a)";
    case 19:
      return "vec4(a1.rgb * a2.rgb + a1.a, a1.a)";
    case 20:
      return "vec4((1.0 - a1.a) * a2.rgb + a1.rgb, a1.a)";
    case 21:
      return "vec4((vec3(1.0) - a1.rgb) * a2.rgb + a1.a, a1.a)";
    case 24:
      return "vec4(clamp(dot((a1.rgb - 0.5) * 2.0, (a2.rgb - 0.5) * 2.0), 0.0, 1.0))";
    case D3DTOP_MULTIPLYADD:
      return "a0 + a1 * a2";
    case D3DTOP_LERP:
      return "mix(a2, a1, a0)";
    default:
      return "current";  // the bump-mapping operations belong to the generated shaders to come
  }
}

bool Compile(GLenum _type, const std::string& _source, GLuint* _shader, std::string* _error) {
  *_shader = glCreateShader(_type);
  const char* text = _source.c_str();
  glShaderSource(*_shader, 1, &text, nullptr);
  glCompileShader(*_shader);
  GLint ok = 0;
  glGetShaderiv(*_shader, GL_COMPILE_STATUS, &ok);
  if (ok) return true;
  char log[2048] = {};
  glGetShaderInfoLog(*_shader, sizeof(log), nullptr, log);
  *_error = log;
  glDeleteShader(*_shader);
  return false;
}

}  // namespace

bool BuildFfProgram(const ff_key_t& _key, ff_program_t* _program, std::string* _error) {
  const DWORD fvf = _key.words[0];
  const DWORD flags = _key.words[19];
  const UINT stages = (flags >> 8) & 15;
  const bool flat = (flags >> 5) & 1;
  const UINT sets = std::min<UINT>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
  const std::string interpolation = flat ? "flat " : "";

  std::string vs = k_vertex_source;
  for (UINT i = 0; i < sets; ++i)
    vs += "layout(location = " + std::to_string(3 + i) + ") in vec4 a_tex" + std::to_string(i) + ";\n";
  vs +=
      "uniform vec4 u_viewport;\n" + interpolation + "out vec4 v_diffuse;\n" + interpolation + "out vec4 v_specular;\n";
  for (UINT i = 0; i < sets; ++i) vs += "out vec4 v_tex" + std::to_string(i) + ";\n";
  vs += "void main() {\n";
  // Direct3D's pixel centres lie on integers, GL's half a pixel further.
  vs +=
      "  float w = a_position.w != 0.0 ? 1.0 / a_position.w : 1.0;\n"
      "  vec2 ndc = vec2((a_position.x + 0.5 - u_viewport.x) / u_viewport.z * 2.0 - 1.0,\n"
      "                  1.0 - (a_position.y + 0.5 - u_viewport.y) / u_viewport.w * 2.0);\n"
      "  gl_Position = vec4(ndc * w, a_position.z * w, w);\n";
  vs += std::string("  v_diffuse = ") + ((fvf & D3DFVF_DIFFUSE) ? "a_diffuse" : "vec4(1.0)") + ";\n";
  vs += std::string("  v_specular = ") + ((fvf & D3DFVF_SPECULAR) ? "a_specular" : "vec4(0.0)") + ";\n";
  for (UINT i = 0; i < sets; ++i) vs += "  v_tex" + std::to_string(i) + " = a_tex" + std::to_string(i) + ";\n";
  vs += "}\n";

  std::string fs =
      "#version 330 core\n" + interpolation + "in vec4 v_diffuse;\n" + interpolation + "in vec4 v_specular;\n";
  for (UINT i = 0; i < sets; ++i) fs += "in vec4 v_tex" + std::to_string(i) + ";\n";
  fs += "uniform vec4 u_texture_factor;\nuniform vec3 u_fog_colour;\nuniform float u_alpha_reference;\n";
  for (UINT i = 0; i < stages; ++i) {
    const DWORD kind = (_key.words[18] >> (i * 2)) & 3;
    fs +=
        std::string("uniform ") + (kind == 2 ? "samplerCube" : "sampler2D") + " u_texture" + std::to_string(i) + ";\n";
  }
  fs += "out vec4 o_colour;\nvoid main() {\n  vec4 current = v_diffuse;\n  vec4 a0, a1, a2, r;\n";
  for (UINT i = 0; i < stages; ++i) {
    const std::string n = std::to_string(i);
    const DWORD kind = (_key.words[18] >> (i * 2)) & 3;
    const UINT set = (_key.words[17] >> (i * 3)) & 7;
    std::string coords = set < sets ? "v_tex" + std::to_string(set) : "vec4(0.0)";
    if (kind == 0) {
      fs += "  vec4 t" + n + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    } else {
      fs += "  vec4 t" + n + " = texture(u_texture" + n + ", " + coords + (kind == 2 ? ".xyz" : ".xy") + ");\n";
    }
    for (int half = 0; half < 2; ++half) {
      const DWORD w = _key.words[1 + i * 2 + half];
      const DWORD op = w & 31;
      if (half == 1 && op == D3DTOP_DISABLE) {
        fs += "  r.a = current.a;\n";
        continue;
      }
      fs += "  a0 = " + Argument((w >> 5) & 63, int(i)) + "; a1 = " + Argument((w >> 11) & 63, int(i)) +
            "; a2 = " + Argument((w >> 17) & 63, int(i)) + ";\n";
      fs += std::string("  r.") + (half == 0 ? "rgb" : "a") + " = clamp(" + Operation(op, int(i)) + ", 0.0, 1.0)." +
            (half == 0 ? "rgb" : "a") + ";\n";
    }
    fs += "  current = r;\n";
  }
  if ((flags >> 6) & 1) fs += "  current.rgb = clamp(current.rgb + v_specular.rgb, 0.0, 1.0);\n";
  // Pre-transformed vertices carry their fog factor in the specular alpha.
  if ((flags >> 7) & 1) fs += "  current.rgb = mix(u_fog_colour, current.rgb, v_specular.a);\n";
  if (flags & 1) {
    static const char* k_tests[] = {"false",   "false",    "a < ref",  "a == ref", "a <= ref",
                                    "a > ref", "a != ref", "a >= ref", "true"};
    const DWORD func = (flags >> 1) & 15;
    fs += "  float a = floor(current.a * 255.0 + 0.5), ref = u_alpha_reference;\n";
    fs += std::string("  if (!(") + (func <= 8 ? k_tests[func] : "true") + ")) discard;\n";
  }
  fs += "  o_colour = current;\n}\n";

  GLuint vertex = 0, fragment = 0;
  if (!Compile(GL_VERTEX_SHADER, vs, &vertex, _error)) return false;
  if (!Compile(GL_FRAGMENT_SHADER, fs, &fragment, _error)) {
    glDeleteShader(vertex);
    return false;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(program, sizeof(log), nullptr, log);
    *_error = log;
    glDeleteProgram(program);
    return false;
  }
  _program->program = program;
  _program->viewport = glGetUniformLocation(program, "u_viewport");
  _program->texture_factor = glGetUniformLocation(program, "u_texture_factor");
  _program->fog_colour = glGetUniformLocation(program, "u_fog_colour");
  _program->alpha_reference = glGetUniformLocation(program, "u_alpha_reference");
  glUseProgram(program);
  for (UINT i = 0; i < stages; ++i)
    glUniform1i(glGetUniformLocation(program, ("u_texture" + std::to_string(i)).c_str()), GLint(i));
  return true;
}

}  // namespace d3d9_detail

// GLSL for the fixed-function path, generated from the state key the device builds: the vertex stage (pre-transformed
// vertices, or the transforms, lighting, vertex fog and texture coordinates of untransformed ones), the texture-stage
// cascade, specular, fog and the alpha test.
#include <string>
#include <vector>

#include "d3d9/d3d9_local.h"

namespace d3d9_detail {

namespace {

// Floats of texture-coordinate set i of an FVF code.
UINT SetSize(DWORD _fvf, UINT _set) {
  static const UINT k[] = {2, 3, 4, 1};
  return k[(_fvf >> (16 + _set * 2)) & 3];
}

std::string Index(const char* _name, UINT _i) { return std::string(_name) + "[" + std::to_string(_i) + "]"; }

// Whether a material colour's source is the material: 0 material, 1 vertex diffuse, 2 vertex specular.
bool FromMaterial(DWORD _source) { return _source != D3DMCS_COLOR1 && _source != D3DMCS_COLOR2; }

// One material colour from its source.
std::string MaterialColour(DWORD _source, UINT _slot) {
  if (FromMaterial(_source)) return Index("u_material", _slot);
  return _source == D3DMCS_COLOR1 ? "a_diffuse" : "a_specular";
}

// The lit colours of untransformed vertices: emissive + ambient, then per light ambient, Lambert diffuse and
// Blinn specular, each scaled by attenuation and spot factor; all in camera space. When every colour is grey (ff_grey)
// the three channels would repeat the same operations on the same values: the red one is lit and spread to all three.
std::string Lighting(const ff_key_t& _key, bool _specular) {
  const DWORD vf = _key.words[20];
  const bool grey = vf & ff_grey;
  const std::string rgb = grey ? ".r" : ".rgb";
  auto code = [&](UINT _slot) { return (vf >> (ff_sources_shift + _slot * 2)) & 3; };
  auto source = [&](UINT _slot) { return MaterialColour(code(_slot), _slot); };
  // Terms of material colours alone come made: the same products and sums, in the same order.
  auto material = [&](UINT _slot) { return FromMaterial(code(_slot)); };
  std::string s =
      "  vec4 md = " + source(0) + ", ms = " + source(1) + ", ma = " + source(2) + ", me = " + source(3) + ";\n  " +
      (grey ? "float" : "vec3") + " lit = " +
      (material(2) && material(3) ? "u_lit_base" + rgb : "me" + rgb + " + ma" + rgb + " * u_ambient" + rgb) +
      ", shine = " + (grey ? "0.0" : "vec3(0.0)") + ";\n";
  s += std::string("  vec3 eye = ") + ((vf & ff_local_viewer) ? "normalize(-p.xyz)" : "vec3(0.0, 0.0, 1.0)") + ";\n";
  for (UINT i = 0; i < 8; ++i) {
    const DWORD type = (_key.words[21] >> (i * 2)) & 3;
    if (type == 0) continue;
    s += "  {\n    vec3 l; float att = 1.0;\n";
    if (type == D3DLIGHT_DIRECTIONAL) {
      s += "    l = -" + Index("u_light_direction", i) + ";\n";
    } else {
      s += "    vec3 d = " + Index("u_light_position", i) +
           " - p.xyz; float dist = length(d);\n"
           "    l = dist > 0.0 ? d / dist : vec3(0.0);\n"
           "    vec3 k = " +
           Index("u_light_attenuation", i) + ";\n    att = dist > " + Index("u_light_range", i) +
           " ? 0.0 : 1.0 / max(k.x + k.y * dist + k.z * dist * dist, 1e-30);\n";
      if (type == D3DLIGHT_SPOT) {
        s += "    vec3 sp = " + Index("u_light_spot", i) + ";\n    float rho = dot(-l, " +
             Index("u_light_direction", i) +
             ");\n"
             "    att *= rho > sp.x ? 1.0 : rho <= sp.y ? 0.0 : pow((rho - sp.y) / (sp.x - sp.y), sp.z);\n";
      }
    }
    const std::string ambient =
        material(2) ? Index("u_ambient_products", i) : "ma" + rgb + " * " + Index("u_light_ambient", i);
    const std::string diffuse =
        material(0) ? Index("u_diffuse_products", i) : "md" + rgb + " * " + Index("u_light_diffuse", i);
    s += "    float ndl = max(dot(n, l), 0.0);\n    lit += att * (" + ambient + rgb + " + " + diffuse + rgb +
         " * ndl);\n";
    // A distant light's factor is the constant 1, which the compiler drops: the product goes first.
    const std::string shine = material(1) && type == D3DLIGHT_DIRECTIONAL
                                  ? Index("u_specular_products", i)
                                  : "att * ms" + rgb + " * " + Index("u_light_specular", i);
    if (_specular)
      s += "    if (ndl > 0.0) shine += " + shine + rgb + " * pow(max(dot(n, normalize(l + eye)), 0.0), u_power);\n";
    s += "  }\n";
  }
  const auto spread = [&](const std::string& _channels) { return grey ? "vec3(" + _channels + ")" : _channels; };
  s += "  v_diffuse = vec4(" + spread("clamp(lit, 0.0, 1.0)") + ", md.a);\n  v_specular = vec4(" +
       spread("clamp(shine, 0.0, 1.0)") + ", 1.0);\n";
  return s;
}

// The fog factor of a mode at distance or depth fd, with u_fog (start, end, density): GLSL statements setting fog.
std::string FogFactor(DWORD _mode) {
  if (_mode == D3DFOG_LINEAR) return "  float fog = u_fog.y != u_fog.x ? (u_fog.y - fd) / (u_fog.y - u_fog.x) : 1.0;\n";
  if (_mode == D3DFOG_EXP) return "  float fog = exp(-fd * u_fog.z);\n";
  return "  float fog = exp(-(fd * u_fog.z) * (fd * u_fog.z));\n";
}

// The vertex fog factor of the key's fog mode from the distance _distance, into the specular alpha.
std::string VertexFog(DWORD _vertex_flags, const std::string& _distance) {
  const DWORD fog = (_vertex_flags >> ff_fog_shift) & 3;
  if (fog == D3DFOG_NONE) return {};
  return "  float fd = " + _distance + ";\n" + FogFactor(fog) + "  v_specular.a = clamp(fog, 0.0, 1.0);\n";
}

// Fog blending of _colour when fog is on: pixel fog from the depth (or from w, the eye distance, under a w-friendly
// projection); vertex fog, and the fog of pre-transformed vertices, from the specular alpha.
std::string FogBlend(DWORD _flags, const std::string& _colour) {
  if (!((_flags >> 7) & 1)) return {};
  const DWORD pixel_fog = (_flags >> ff_pixel_fog_shift) & 3;
  if (pixel_fog == D3DFOG_NONE)
    return "  " + _colour + ".rgb = mix(u_fog_colour, " + _colour + ".rgb, v_specular.a);\n";
  return std::string("  float fd = ") + ((_flags & ff_w_fog) ? "1.0 / gl_FragCoord.w" : "gl_FragCoord.z") + ";\n" +
         FogFactor(pixel_fog) + "  " + _colour + ".rgb = mix(u_fog_colour, " + _colour +
         ".rgb, clamp(fog, 0.0, 1.0));\n";
}

std::string VertexSource(const ff_key_t& _key, UINT _stages, bool _specular, const std::string& _interpolation) {
  const DWORD fvf = _key.words[0];
  const bool transformed = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
  const UINT sets = std::min<UINT>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
  const DWORD vf = _key.words[20];
  std::string vs =
      "#version 330 core\n"
      "layout(location = 0) in vec4 a_position;\n"
      "layout(location = 1) in vec4 a_diffuse;\n"
      "layout(location = 2) in vec4 a_specular;\n"
      "layout(location = 11) in vec3 a_normal;\n";
  for (UINT i = 0; i < sets; ++i)
    vs += "layout(location = " + std::to_string(3 + i) + ") in vec4 a_tex" + std::to_string(i) + ";\n";
  vs += _interpolation + "out vec4 v_diffuse;\n" + _interpolation + "out vec4 v_specular;\n";
  for (UINT i = 0; i < _stages; ++i) vs += "out vec4 v_coord" + std::to_string(i) + ";\n";
  // Attributes a vertex lacks read as GL's (0, 0, 0, 1); the colours' defaults are Direct3D's.
  const std::string diffuse = (fvf & D3DFVF_DIFFUSE) ? "a_diffuse" : "vec4(1.0)";
  const std::string specular = (fvf & D3DFVF_SPECULAR) ? "a_specular" : "vec4(0.0)";
  if (transformed) {
    vs +=
        "uniform vec4 u_viewport;\nvoid main() {\n"
        // Direct3D's pixel centres lie on integers, GL's half a pixel further.
        "  float w = a_position.w != 0.0 ? 1.0 / a_position.w : 1.0;\n"
        "  vec2 s = a_position.xy + (0.5 - " +
        std::to_string(k_fill_bias) +
        ");\n"
        "  vec2 ndc = vec2((s.x - u_viewport.x) / u_viewport.z * 2.0 - 1.0,\n"
        "                  1.0 - (s.y - u_viewport.y) / u_viewport.w * 2.0);\n"
        "  gl_Position = vec4(ndc * w, a_position.z * w, w);\n";
    vs += "  v_diffuse = " + diffuse + ";\n  v_specular = " + specular + ";\n";
    for (UINT i = 0; i < _stages; ++i) {
      const UINT set = (_key.words[17] >> (i * 3)) & 7;
      vs +=
          "  v_coord" + std::to_string(i) + " = " + (set < sets ? "a_tex" + std::to_string(set) : "vec4(0.0)") + ";\n";
    }
    return vs + "}\n";
  }
  vs +=
      // The world-view matrix's columns, then the normals' matrix's: one upload a draw.
      "uniform vec4 u_world[7];\nuniform mat4 u_projection;\n"
      "uniform vec4 u_clip_scale, u_clip_offset;\n"
      "uniform vec4 u_material[4];\nuniform float u_power;\nuniform vec4 u_ambient;\nuniform vec3 u_fog;\n"
      "uniform vec4 u_light_diffuse[8], u_light_specular[8], u_light_ambient[8];\n"
      "uniform vec3 u_light_position[8], u_light_direction[8], u_light_attenuation[8], u_light_spot[8];\n"
      "uniform float u_light_range[8];\nuniform mat4 u_texture_matrix[8];\n"
      "uniform vec4 u_lit_base, u_ambient_products[8], u_diffuse_products[8], u_specular_products[8];\n"
      "layout(location = 12) in vec4 a_weights;\nlayout(location = 13) in vec4 a_indices;\n";
  const std::string normal = (fvf & D3DFVF_NORMAL) ? "a_normal" : "vec3(0.0)";
  // Row vectors: the matrices arrive as Direct3D stores them, so M * v here is v * M there.
  if (vf & ff_blend) {
    vs += "layout(std140) uniform ff_blend {\n  mat4 u_blend[" + std::to_string(k_palette_size) +
          "];\n};\nvoid main() {\n  vec4 p = vec4(0.0);\n  vec3 n = vec3(0.0);\n  float rest = 1.0;\n  mat4 m;\n";
    const UINT weights = (vf >> ff_weights_shift) & 3;
    for (UINT k = 0; k <= weights; ++k) {
      const std::string slot = "a_indices[" + std::to_string(k) + "]";
      const std::string index = !(vf & ff_indexed)                 ? std::to_string(k)
                                : (fvf & D3DFVF_LASTBETA_D3DCOLOR) ? "int(" + slot + " * 255.0 + 0.5)"
                                                                   : "int(" + slot + ")";
      const std::string weight = k < weights ? "a_weights[" + std::to_string(k) + "]" : "rest";
      vs += "  m = u_blend[" + index + "];\n";
      vs += "  p += " + weight + " * (m * vec4(a_position.xyz, 1.0));\n";
      vs += "  n += " + weight + " * (transpose(inverse(mat3(m))) * " + normal + ");\n";
      if (k < weights) vs += "  rest -= " + weight + ";\n";
    }
  } else {
    vs +=
        "void main() {\n  vec4 p = mat4(u_world[0], u_world[1], u_world[2], u_world[3]) * vec4(a_position.xyz, 1.0);\n"
        "  vec3 n = mat3(u_world[4].xyz, u_world[5].xyz, u_world[6].xyz) * " +
        normal + ";\n";
  }
  vs += "  vec4 c = u_projection * p;\n  gl_Position = c * u_clip_scale + c.w * u_clip_offset;\n";
  if (vf & ff_normalize) vs += "  n = dot(n, n) > 0.0 ? normalize(n) : n;\n";
  if (vf & ff_lighting) {
    vs += Lighting(_key, _specular);
  } else {
    vs += "  v_diffuse = " + diffuse + ";\n  v_specular = " + specular + ";\n";
  }
  vs += VertexFog(vf, (vf & ff_range_fog) ? "length(p.xyz)" : "abs(p.z)");
  for (UINT i = 0; i < _stages; ++i) {
    const std::string out = "v_coord" + std::to_string(i);
    const UINT set = (_key.words[17] >> (i * 3)) & 7;
    const DWORD gen = (_key.words[22] >> (i * 2)) & 3;
    const DWORD count = (_key.words[23] >> (i * 3)) & 7;
    // The vector a texture matrix multiplies: generated (x, y, z, 1); a set of n floats, 1 after its last.
    std::string coords = "vec4(0.0)";
    if (gen == 1) {
      coords = "vec4(n, 1.0)";
    } else if (gen == 2) {
      coords = "vec4(p.xyz, 1.0)";
    } else if (gen == 3) {
      coords = "vec4(reflect(normalize(p.xyz), n), 1.0)";
    } else if (set < sets) {
      const std::string a = "a_tex" + std::to_string(set);
      static const char* k_pad[] = {"", "vec4(%.x, 1.0, 0.0, 0.0)", "vec4(%.xy, 1.0, 0.0)", "vec4(%.xyz, 1.0)", "%"};
      coords = k_pad[SetSize(fvf, set)];
      coords.replace(coords.find('%'), 1, a);
    }
    if (count != 0) coords = Index("u_texture_matrix", i) + " * " + coords;
    vs += "  " + out + " = " + coords + ";\n";
  }
  return vs + "}\n";
}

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

}  // namespace

DWORD StageArgumentsRead(DWORD _op) {
  switch (_op) {
    case D3DTOP_SELECTARG1:
      return 2;
    case D3DTOP_SELECTARG2:
      return 4;
    case D3DTOP_MULTIPLYADD:
    case D3DTOP_LERP:
      return 7;
    default:
      return (_op >= D3DTOP_MODULATE && _op <= 16) || (_op >= 18 && _op <= 21) || _op == 24 ? 6 : 0;
  }
}

namespace {

// The result of an operation on arguments a0, a1, a2 (vec4 names), those StageArgumentsRead names.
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
      return "current";  // the bump operations act on the next stage's coordinates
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

// A shader's vertex body between the declarations it relies on and the step from Direct3D's clip space to GL's.
// Outputs it leaves alone read as Direct3D's defaults. The programs write no fog factor: with vertex fog it comes from
// the clip w, the camera depth under the projections the renderer sets (range fog needs the camera space, which a
// shader does not reveal); without, the specular alpha that carries it reads 1.
std::string ShaderVertexSource(const std::string& _body, const std::string& _interpolation, DWORD _vertex_flags) {
  std::string vs =
      "#version 330 core\n"
      "layout(location = 0) in vec4 a_position;\n"
      "layout(location = 1) in vec4 a_diffuse;\n"
      "layout(location = 2) in vec4 a_specular;\n"
      "layout(location = 11) in vec3 a_normal;\n"
      "layout(location = 12) in vec4 a_weights;\n"
      "layout(location = 13) in vec4 a_indices;\n";
  for (UINT i = 0; i < 8; ++i)
    vs += "layout(location = " + std::to_string(3 + i) + ") in vec4 a_tex" + std::to_string(i) + ";\n";
  vs += _interpolation + "out vec4 v_diffuse;\n" + _interpolation + "out vec4 v_specular;\n";
  for (UINT i = 0; i < 8; ++i) vs += "out vec4 v_coord" + std::to_string(i) + ";\n";
  vs +=
      "uniform vec4 vc[256];\nuniform vec4 u_clip_scale, u_clip_offset;\nuniform vec3 u_fog;\n"
      "#define main shader_main\n";
  vs += _body;
  vs += "\n#undef main\nvoid main() {\n  v_diffuse = vec4(1.0);\n  v_specular = vec4(0.0, 0.0, 0.0, 1.0);\n";
  for (UINT i = 0; i < 8; ++i) vs += "  v_coord" + std::to_string(i) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
  vs += "  shader_main();\n" + VertexFog(_vertex_flags, "abs(gl_Position.w)") +
        "  gl_Position = gl_Position * u_clip_scale + gl_Position.w * u_clip_offset;\n}\n";
  return vs;
}

// Discards the pixel when the alpha test fails on _colour.
std::string AlphaTest(DWORD _flags, const std::string& _colour) {
  if (!(_flags & 1)) return {};
  static const char* k_tests[] = {"false",   "false",    "a < ref",  "a == ref", "a <= ref",
                                  "a > ref", "a != ref", "a >= ref", "true"};
  const DWORD func = (_flags >> 1) & 15;
  return "  float a = floor(" + _colour + ".a * 255.0 + 0.5), ref = u_alpha_reference;\n" + "  if (!(" +
         (func <= 8 ? k_tests[func] : "true") + ")) discard;\n";
}

// A shader's pixel body with the inputs of the vertex stage, and the fog blending and alpha test after it.
std::string ShaderPixelSource(const std::string& _body, const std::string& _interpolation, DWORD _flags) {
  std::string fs =
      "#version 330 core\n" + _interpolation + "in vec4 v_diffuse;\n" + _interpolation + "in vec4 v_specular;\n";
  for (UINT i = 0; i < 8; ++i) fs += "in vec4 v_coord" + std::to_string(i) + ";\n";
  fs +=
      "uniform vec4 pc[32];\nuniform vec3 u_fog_colour, u_fog;\nuniform float u_alpha_reference;\nout vec4 o_colour;\n"
      "#define main shader_main\n";
  fs += _body;
  fs += "\n#undef main\nvoid main() {\n  shader_main();\n" + FogBlend(_flags, "o_colour") +
        AlphaTest(_flags, "o_colour") + "}\n";
  return fs;
}

}  // namespace

std::map<ff_key_t, ff_program_t>& ProgramPool() {
  static std::map<ff_key_t, ff_program_t> pool;
  return pool;
}

uint64_t& ProgramsBuilt() {
  static uint64_t built = 0;
  return built;
}

bool BuildFfProgram(const ff_key_t& _key, ff_program_t* _program, std::string* _error, const std::string& _vertex_body,
                    const std::string& _pixel_body) {
  const DWORD flags = _key.words[19];
  const UINT stages = (flags >> 8) & 15;
  const bool flat = (flags >> 5) & 1;
  const std::string interpolation = flat ? "flat " : "";
  const std::string vs = _vertex_body.empty() ? VertexSource(_key, stages, (flags >> 6) & 1, interpolation)
                                              : ShaderVertexSource(_vertex_body, interpolation, _key.words[20]);
  // A shader's vertex stage writes all eight coordinate sets.
  const UINT captured = _vertex_body.empty() ? stages : 8;

  std::string fs =
      "#version 330 core\n" + interpolation + "in vec4 v_diffuse;\n" + interpolation + "in vec4 v_specular;\n";
  for (UINT i = 0; i < stages; ++i) fs += "in vec4 v_coord" + std::to_string(i) + ";\n";
  fs +=
      "uniform vec4 u_texture_factor;\nuniform vec3 u_fog_colour, u_fog;\nuniform float u_alpha_reference;\n"
      "uniform vec4 u_bump[8];\nuniform vec2 u_luminance[8];\n";
  for (UINT i = 0; i < stages; ++i) {
    const DWORD kind = (_key.words[18] >> (i * 2)) & 3;
    static const char* k_samplers[] = {"sampler2D", "sampler2D", "samplerCube", "sampler3D"};
    fs += std::string("uniform ") + k_samplers[kind] + " u_texture" + std::to_string(i) + ";\n";
  }
  fs += "out vec4 o_colour;\nvoid main() {\n  vec4 current = v_diffuse;\n  vec4 a0, a1, a2, r;\n";
  for (UINT i = 0; i < stages; ++i) {
    const std::string n = std::to_string(i);
    const DWORD kind = (_key.words[18] >> (i * 2)) & 3;
    // After a bump stage, its texel (du, dv) through the bump matrix moves this stage's coordinates.
    const DWORD before = i > 0 ? _key.words[1 + (i - 1) * 2] & 31 : 0;
    const bool bumped = before == D3DTOP_BUMPENVMAP || before == D3DTOP_BUMPENVMAPLUMINANCE;
    const std::string b = std::to_string(i - 1);
    // Projected coordinates are divided by their last one per pixel, before any bump moves them.
    std::string own = "v_coord" + n;
    if ((_key.words[23] >> (24 + i)) & 1) {
      const DWORD count = (_key.words[23] >> (i * 3)) & 7;
      own = "(" + own + " / " + own + "." + "xyzw"[count - 1] + ")";
    }
    const std::string coords =
        bumped ? "vec4(" + own + ".xy + mat2(u_bump[" + b + "]) * t" + b + ".rg, " + own + ".zw)" : own;
    if (kind == 0) {
      fs += "  vec4 t" + n + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    } else {
      fs += "  vec4 t" + n + " = texture(u_texture" + n + ", " + coords + (kind >= 2 ? ".xyz" : ".xy") + ");\n";
    }
    if (before == D3DTOP_BUMPENVMAPLUMINANCE)
      fs +=
          "  t" + n + ".rgb *= clamp(t" + b + ".b * u_luminance[" + b + "].x + u_luminance[" + b + "].y, 0.0, 1.0);\n";
    // Colour targets are fixed-point, and GL clamps what a draw blends and writes to [0, 1]: the last stage's clamp
    // is the write's own, unless the specular sum, fog or the alpha test read its result first.
    const bool clamped_by_write = i + 1 == stages && !(flags & 1) && !((flags >> 6) & 1) && !((flags >> 7) & 1);
    for (int half = 0; half < 2; ++half) {
      const DWORD w = _key.words[1 + i * 2 + half];
      const DWORD op = w & 31;
      if (half == 1 && op == D3DTOP_DISABLE) {
        fs += "  r.a = current.a;\n";
        continue;
      }
      const DWORD read = StageArgumentsRead(op);
      for (int a = 0; a < 3; ++a)
        if ((read >> a) & 1)
          fs += "  a" + std::to_string(a) + " = " + Argument((w >> (5 + 6 * a)) & 63, int(i)) + ";\n";
      const std::string result = Operation(op, int(i));
      fs += std::string("  r.") + (half == 0 ? "rgb" : "a") + " = " +
            (clamped_by_write ? "(" + result + ")" : "clamp(" + result + ", 0.0, 1.0)") + "." + (half == 0 ? "rgb" : "a") +
            ";\n";
    }
    fs += "  current = r;\n";
  }
  if ((flags >> 6) & 1) fs += "  current.rgb = clamp(current.rgb + v_specular.rgb, 0.0, 1.0);\n";
  fs += FogBlend(flags, "current");
  fs += AlphaTest(flags, "current");
  fs += "  o_colour = current;\n}\n";
  if (!_pixel_body.empty()) fs = ShaderPixelSource(_pixel_body, interpolation, flags);

  GLuint vertex = 0, fragment = 0;
  if (!Compile(GL_VERTEX_SHADER, vs, &vertex, _error)) return false;
  if (!Compile(GL_FRAGMENT_SHADER, fs, &fragment, _error)) {
    glDeleteShader(vertex);
    return false;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  // The vertex stage's outputs, for the seam that runs it alone.
  if (_key.capture) {
    std::vector<std::string> names_of_sets = {"gl_Position", "v_diffuse", "v_specular"};
    for (UINT i = 0; i < captured; ++i) names_of_sets.push_back("v_coord" + std::to_string(i));
    std::vector<const char*> names;
    for (const std::string& c : names_of_sets) names.push_back(c.c_str());
    glTransformFeedbackVaryings(program, GLsizei(names.size()), names.data(), GL_INTERLEAVED_ATTRIBS);
  }
  glLinkProgram(program);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok) {
    const GLuint block = glGetUniformBlockIndex(program, "ff_blend");
    if (block != GL_INVALID_INDEX) glUniformBlockBinding(program, block, 0);
  }
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(program, sizeof(log), nullptr, log);
    *_error = log;
    glDeleteProgram(program);
    return false;
  }
  _program->program = program;
  _program->stages = stages;
  _program->captured = captured;
  _program->vertex_registers = glGetUniformLocation(program, "vc");
  _program->pixel_registers = glGetUniformLocation(program, "pc");
  // The linker keeps the registers up to the last one read: GL ignores values sent beyond them.
  auto registers = [program](const char* _name) {
    GLuint index = GL_INVALID_INDEX;
    glGetUniformIndices(program, 1, &_name, &index);
    GLint size = 0;
    if (index != GL_INVALID_INDEX) glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_SIZE, &size);
    return GLsizei(size);
  };
  _program->vertex_register_count = registers("vc");
  _program->pixel_register_count = registers("pc");
  _program->viewport = glGetUniformLocation(program, "u_viewport");
  _program->texture_factor = glGetUniformLocation(program, "u_texture_factor");
  _program->fog_colour = glGetUniformLocation(program, "u_fog_colour");
  _program->alpha_reference = glGetUniformLocation(program, "u_alpha_reference");
  _program->bump = glGetUniformLocation(program, "u_bump");
  _program->luminance = glGetUniformLocation(program, "u_luminance");
  struct {
    GLint* location;
    const char* name;
  } const k_uniforms[] = {{&_program->world, "u_world"},
                          {&_program->projection, "u_projection"},
                          {&_program->clip_scale, "u_clip_scale"},
                          {&_program->clip_offset, "u_clip_offset"},
                          {&_program->material, "u_material"},
                          {&_program->power, "u_power"},
                          {&_program->ambient, "u_ambient"},
                          {&_program->fog, "u_fog"},
                          {&_program->texture_matrix, "u_texture_matrix"},
                          {&_program->light_diffuse, "u_light_diffuse"},
                          {&_program->light_specular, "u_light_specular"},
                          {&_program->light_ambient, "u_light_ambient"},
                          {&_program->light_position, "u_light_position"},
                          {&_program->light_direction, "u_light_direction"},
                          {&_program->light_range, "u_light_range"},
                          {&_program->light_attenuation, "u_light_attenuation"},
                          {&_program->light_spot, "u_light_spot"},
                          {&_program->lit_base, "u_lit_base"},
                          {&_program->ambient_products, "u_ambient_products"},
                          {&_program->diffuse_products, "u_diffuse_products"},
                          {&_program->specular_products, "u_specular_products"}};
  for (const auto& u : k_uniforms) *u.location = glGetUniformLocation(program, u.name);
  glUseProgram(program);
  for (UINT i = 0; i < stages; ++i)
    glUniform1i(glGetUniformLocation(program, ("u_texture" + std::to_string(i)).c_str()), GLint(i));
  for (UINT i = 0; i < 8 && !_pixel_body.empty(); ++i)
    glUniform1i(glGetUniformLocation(program, ("s" + std::to_string(i)).c_str()), GLint(i));
  return true;
}

}  // namespace d3d9_detail

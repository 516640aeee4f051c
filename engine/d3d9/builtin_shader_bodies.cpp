#include "d3d9/builtin_shader_bodies.h"

namespace {

// Names for the registers of a constant table: a single register by its name, an array or matrix as name(i).
std::string Registers(const char* _file, const std::vector<d3dx9::program_constant_t>& _constants) {
  std::string out;
  for (const d3dx9::program_constant_t& c : _constants) {
    const std::string at = std::to_string(c.register_index);
    if (c.register_count == 1)
      out += "#define " + c.name + " " + _file + "[" + at + "]\n";
    else
      out += "#define " + c.name + "(i) " + _file + "[" + at + " + (i)]\n";
  }
  return out;
}

// A row vector times a matrix whose columns arrive in four registers.
const char* const k_m4x4 = "#define M4X4(v, m) vec4(dot(v, m(0)), dot(v, m(1)), dot(v, m(2)), dot(v, m(3)))\n";

enum particle_e { k_rotated = 1, k_spinning = 2, k_facing = 4, k_aligned = 8 };

// Particles: position = emission point, normal = start velocity, uv0 = corner, uv1 = (birth, life), uv2 = (repeat,
// spin x), uv3 = (spin y, spin z).
std::string ParticleBody(int _kind) {
  std::string s =
      "void main() {\n"
      "  float age = cur_time.x - a_tex1.x, life = a_tex1.y, repeat = a_tex2.x;\n"
      "  if (repeat > 0.0 && age > 0.0) age -= repeat * floor(age / repeat);\n"
      // Particles before birth or past their life are cut by the alpha test.
      "  bool alive = age >= 0.0 && age <= life && life > 0.0;\n"
      "  float t = life > 0.0 ? clamp(age / life, 0.0, 1.0) : 1.0;\n"
      "  vec3 centre = a_position.xyz + a_normal * age + half_gravity.xyz * (age * age);\n"
      "  vec3 offset = vec3((a_tex0.xy * 2.0 - 1.0) * mix(start_scale.xy, end_scale.xy, t), 0.0);\n";
  if (_kind & k_spinning)
    s += "  vec3 angle = vec3(a_tex2.y, a_tex3.x, a_tex3.y) * age;\n"
         "  vec3 c = cos(angle), n = sin(angle);\n"
         "  offset = vec3(offset.x, c.x * offset.y - n.x * offset.z, n.x * offset.y + c.x * offset.z);\n"
         "  offset = vec3(c.y * offset.x + n.y * offset.z, offset.y, c.y * offset.z - n.y * offset.x);\n"
         "  offset = vec3(c.z * offset.x - n.z * offset.y, n.z * offset.x + c.z * offset.y, offset.z);\n";
  if (_kind & k_aligned)
    s += "  vec2 motion = a_normal.xy + 2.0 * half_gravity.xy * age;\n"
         "  float speed = length(motion);\n"
         "  vec2 d = speed > 0.0 ? motion / speed : vec2(1.0, 0.0);\n"
         "  offset.xy = vec2(d.x * offset.x - d.y * offset.y, d.y * offset.x + d.x * offset.y);\n";
  if (_kind & k_rotated) s += "  offset = M4X4(vec4(offset, 0.0), rotation).xyz;\n";
  if (_kind & k_facing)
    s += "  gl_Position = M4X4(vec4(centre, 1.0), projection) + vec4(offset.xy, 0.0, 0.0);\n";
  else
    s += "  gl_Position = M4X4(vec4(centre + offset, 1.0), projection);\n";
  s += "  v_diffuse = clamp(mix(start_color, end_color, t), 0.0, 1.0);\n"
       "  if (!alive) v_diffuse.a = 0.0;\n"
       "  v_coord0 = vec4(a_tex0.xy, 0.0, 1.0);\n"
       "}\n";
  return s;
}

// Trails: normal = (recording time, marker, head flag); markers 1 and 2 follow the object's current edge points.
const char* const k_trail_body =
    "void main() {\n"
    "  float marker = floor(a_normal.y + 0.5);\n"
    "  vec3 p = marker == 1.0 ? last_position(0).xyz : marker == 2.0 ? last_position(1).xyz : a_position.xyz;\n"
    "  gl_Position = M4X4(vec4(p, 1.0), projection);\n"
    "  float age = cur_time.x - a_normal.x;\n"
    "  v_diffuse = vec4(1.0, 1.0, 1.0, clamp(opacity.x * (1.0 - age * inv_lifetime.x), 0.0, 1.0));\n"
    "  v_coord0 = vec4(a_tex0.xy, 0.0, 1.0);\n"
    "}\n";

// Terrain lit by up to two point lights: the detail weights go to the diffuse colour as the unlit tiles store them
// (red x, green y, blue z, the squares of the normalised strength-weighted normal), the lights to the specular.
const char* const k_terrain_body =
    "vec3 PointLight(vec3 p, vec3 n, vec4 position, vec4 colour, vec4 range, vec4 attenuation) {\n"
    "  vec3 d = position.xyz - p;\n"
    "  float dist = length(d);\n"
    "  if (dist > range.x) return vec3(0.0);\n"
    "  float ndl = dist > 0.0 ? max(dot(n, d / dist), 0.0) : 0.0;\n"
    "  float k = attenuation.x + attenuation.y * dist + attenuation.z * dist * dist;\n"
    "  return k > 0.0 ? colour.rgb * (ndl / k) : vec3(0.0);\n"
    "}\n"
    "void main() {\n"
    "  vec4 p = vec4(a_position.xyz, 1.0);\n"
    "  gl_Position = M4X4(p, projection);\n"
    "  v_coord0 = M4X4(p, coord_matrix);\n"
    "  v_coord1 = M4X4(p, coord_matrix_y);\n"
    "  v_coord2 = M4X4(p, coord_matrix_x);\n"
    "  v_coord3 = M4X4(p, coord_matrix_z);\n"
    "  vec3 w = a_normal * detail_strength.xyz;\n"
    "  float length2 = dot(w, w);\n"
    "  v_diffuse = vec4(length2 > 0.0 ? w * w / length2 : vec3(0.0), 1.0);\n"
    "  vec3 lit = PointLight(p.xyz, a_normal, light_pos_1, light_color_1, light_range_1, light_atten_1) +\n"
    "             PointLight(p.xyz, a_normal, light_pos_2, light_color_2, light_range_2, light_atten_2);\n"
    "  v_specular = vec4(clamp(lit, 0.0, 1.0), 1.0);\n"
    "}\n";

// Shadow volumes: vertices whose face normal points away from the light move away from it.
std::string ShadowBody(bool _point, bool _infinite) {
  std::string s = "void main() {\n  vec3 p = a_position.xyz;\n";
  s += _point ? "  vec3 away = p - lt_pos.xyz;\n" : "  vec3 away = lt_dir.xyz;\n";
  s += "  vec4 q = vec4(p, 1.0);\n  if (dot(a_normal, away) > 0.0) ";
  s += _infinite ? "q = vec4(away, 0.0);\n"
       : _point  ? "q.xyz += normalize(away) * depth.x;\n"
                 : "q.xyz += away * depth.x;\n";
  s += "  gl_Position = M4X4(q, transform);\n}\n";
  return s;
}

// Glow: the weighted centre tap and six symmetric pairs. A weight's three channels are equal (the renderer feeds
// (w, w, w)), so one scalar weighs all four: a vector weight costs the rasteriser an eighth more per pixel.
const char* const k_glow_body =
    "uniform sampler2D s0;\n"
    "void main() {\n"
    "  vec2 uv = v_coord0.xy;\n"
    "  vec4 sum = weight(0).x * texture(s0, uv);\n"
    "  for (int k = 1; k <= 6; ++k)\n"
    "    sum += weight(k).x * (texture(s0, uv + delta(k - 1).xy) + texture(s0, uv - delta(k - 1).xy));\n"
    "  o_colour = sum;\n"
    "}\n";

const char* const k_blur_body =
    "uniform sampler2D s0;\n"
    "void main() {\n"
    "  o_colour = (texture(s0, v_coord0.xy) + texture(s0, v_coord1.xy) + texture(s0, v_coord2.xy) +\n"
    "              texture(s0, v_coord3.xy) + texture(s0, v_coord4.xy) + texture(s0, v_coord5.xy) +\n"
    "              texture(s0, v_coord6.xy) + texture(s0, v_coord7.xy)) * 0.125;\n"
    "}\n";

// Terrain: the colour map times the three detail maps weighted by the vertex colour, doubled as MODULATE2X does;
// the lit variant adds colour map times the specular as the fixed-function light stage does. Samplers: image,
// image_y, image_x, image_z.
std::string TerrainPixelBody(bool _lit) {
  std::string s =
      "uniform sampler2D s0, s1, s2, s3;\n"
      "void main() {\n"
      "  vec4 colour = texture(s0, v_coord0.xy);\n"
      "  vec4 detail = texture(s1, v_coord1.xy) * v_diffuse.g + texture(s2, v_coord2.xy) * v_diffuse.r +\n"
      "                texture(s3, v_coord3.xy) * v_diffuse.b;\n"
      "  o_colour = clamp(colour * detail * 2.0, 0.0, 1.0);\n";
  if (_lit) s += "  o_colour.rgb = clamp(o_colour.rgb + colour.rgb * v_specular.rgb, 0.0, 1.0);\n";
  return s + "}\n";
}

}  // namespace

std::string BuiltinVertexBody(int _shader, const std::vector<d3dx9::program_constant_t>& _constants) {
  std::string body;
  if (_shader >= 1 && _shader <= 10) {
    // Odd numbers unrotated, the next even one rotated; pairs: plain, spinning, facing, facing spinning, aligned.
    static const int k_kinds[] = {0, k_spinning, k_facing, k_facing | k_spinning, k_aligned};
    body = ParticleBody(k_kinds[(_shader - 1) / 2] | ((_shader % 2) == 0 ? k_rotated : 0));
  } else if (_shader == 11) {
    body = k_trail_body;
  } else if (_shader == 12) {
    body = k_terrain_body;
  } else if (_shader >= 13 && _shader <= 16) {
    body = ShadowBody(_shader == 14 || _shader == 16, _shader >= 15);
  } else {
    return {};
  }
  return Registers("vc", _constants) + k_m4x4 + body;
}

std::string BuiltinPixelBody(int _shader, const std::vector<d3dx9::program_constant_t>& _constants) {
  std::string body;
  switch (_shader) {
    case 1:
      body = k_glow_body;
      break;
    case 2:
      body = k_blur_body;
      break;
    case 3:
    case 4:
      body = TerrainPixelBody(_shader == 4);
      break;
    default:
      return {};
  }
  return Registers("pc", _constants) + body;
}

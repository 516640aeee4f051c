// The programs' containers: version, constant table and sampler names are what the drawing code relies on; the
// GLSL bodies come from builtin_shader_bodies.cpp.
#include "d3d9/builtin_shaders.h"

#include <string>
#include <vector>

#include "d3d9/builtin_shader_bodies.h"
#include "d3d9/d3dx9.h"

namespace {

using constants_t = std::vector<d3dx9::program_constant_t>;

// Consecutive registers: matrices take four, arrays their element count.
constants_t Registers(const std::vector<std::pair<const char*, UINT>>& _names) {
  // Each entry starts at the running total of the sizes before it, so reordering or resizing one
  // moves all that follow. {"transform", 4}, {"lt_dir", 1}, {"depth", 1} gives registers 0, 4 and
  // 5.
  constants_t out;
  UINT next = 0;
  for (const auto& n : _names) {
    out.push_back({n.first, next, n.second});
    next += n.second;
  }
  return out;
}

// The table is both stored in the container and handed to the body, so both agree on the layout:
// projection at 0 to 3, cur_time at 4, and one register each up to half_gravity at 9.
const constants_t k_particles = Registers({{"projection", 4},
                                           {"cur_time", 1},
                                           {"start_color", 1},
                                           {"end_color", 1},
                                           {"start_scale", 1},
                                           {"end_scale", 1},
                                           {"half_gravity", 1}});
// The first seven entries match k_particles, so they keep the same registers; rotation is appended
// last and takes 10 to 13.
const constants_t k_particles_rotated = Registers({{"projection", 4},
                                                   {"cur_time", 1},
                                                   {"start_color", 1},
                                                   {"end_color", 1},
                                                   {"start_scale", 1},
                                                   {"end_scale", 1},
                                                   {"half_gravity", 1},
                                                   {"rotation", 4}});
// last_position is a two-element array at 6 and 7, which puts lifetime at 8 and opacity at 9.
const constants_t k_trails = Registers(
    {{"projection", 4}, {"cur_time", 1}, {"inv_lifetime", 1}, {"last_position", 2}, {"lifetime", 1}, {"opacity", 1}});
// Five matrices fill registers 0 to 19, detail_strength is 20, and the light values follow in
// pairs from 21 to 28, 29 registers in all.
const constants_t k_terrain = Registers({{"projection", 4},
                                         {"coord_matrix", 4},
                                         {"coord_matrix_x", 4},
                                         {"coord_matrix_y", 4},
                                         {"coord_matrix_z", 4},
                                         {"detail_strength", 1},
                                         {"light_pos_1", 1},
                                         {"light_pos_2", 1},
                                         {"light_color_1", 1},
                                         {"light_color_2", 1},
                                         {"light_range_1", 1},
                                         {"light_range_2", 1},
                                         {"light_atten_1", 1},
                                         {"light_atten_2", 1}});

// The number picks the body and the version goes only into the container's version token, so two
// versions of one number share the same body and constants.
std::vector<DWORD> Vertex(int _n, DWORD _major, DWORD _minor, const constants_t& _constants) {
  return d3dx9::BuildProgram(D3DVS_VERSION(_major, _minor), _constants, {}, BuiltinVertexBody(_n, _constants));
}

// Works as Vertex does, with the sampler names added to the container.
std::vector<DWORD> Pixel(int _n, DWORD _major, DWORD _minor, const constants_t& _constants,
                         const std::vector<std::string>& _samplers) {
  return d3dx9::BuildProgram(D3DPS_VERSION(_major, _minor), _constants, _samplers, BuiltinPixelBody(_n, _constants));
}

// In the order of the terrain's stages: colour, detail_y, detail_x, detail_z.
const std::vector<std::string> k_terrain_samplers = {"image", "image_y", "image_x", "image_z"};

// The first index is the shader number, the second is 0 for version 1.1 and 1 for version 2.0; an
// empty vector marks a version that does not exist. The rows must stay in number order, because
// the position alone ties a program to its number. The tables above must be defined before this
// one, since initialisation within a file runs from top to bottom.
const std::vector<DWORD> k_vertex[k_builtin_vertex_shader_count][2] = {
    {{}, {}},
    {Vertex(1, 1, 1, k_particles), {}},
    {Vertex(2, 1, 1, k_particles_rotated), {}},
    {Vertex(3, 1, 1, k_particles), Vertex(3, 2, 0, k_particles)},
    {Vertex(4, 1, 1, k_particles_rotated), Vertex(4, 2, 0, k_particles_rotated)},
    {Vertex(5, 1, 1, k_particles), {}},
    {Vertex(6, 1, 1, k_particles_rotated), {}},
    {Vertex(7, 1, 1, k_particles), Vertex(7, 2, 0, k_particles)},
    {Vertex(8, 1, 1, k_particles_rotated), Vertex(8, 2, 0, k_particles_rotated)},
    {Vertex(9, 1, 1, k_particles), Vertex(9, 2, 0, k_particles)},
    {Vertex(10, 1, 1, k_particles_rotated), Vertex(10, 2, 0, k_particles_rotated)},
    {Vertex(11, 1, 1, k_trails), {}},
    {Vertex(12, 1, 1, k_terrain), {}},
    {Vertex(13, 1, 1, Registers({{"transform", 4}, {"lt_dir", 1}, {"depth", 1}})), {}},
    {Vertex(14, 1, 1, Registers({{"transform", 4}, {"lt_pos", 1}, {"depth", 1}})), {}},
    {Vertex(15, 1, 1, Registers({{"transform", 4}, {"lt_dir", 1}})), {}},
    {Vertex(16, 1, 1, Registers({{"transform", 4}, {"lt_pos", 1}})), {}},
};

// Indexed by shader number, with one version each. In number 1 delta takes registers 0 to 5 and
// weight 6 to 12; the others have no constants.
const std::vector<DWORD> k_pixel[k_builtin_pixel_shader_count] = {
    {},
    Pixel(1, 2, 0, Registers({{"delta", 6}, {"weight", 7}}), {"image"}),
    Pixel(2, 2, 0, {}, {"image"}),
    Pixel(3, 1, 1, {}, k_terrain_samplers),
    Pixel(4, 1, 4, {}, k_terrain_samplers),
};

// Turns an empty program into null, so that users of the public tables can test the pointer. The
// pointer stays valid because the vectors are const and live as long as the program.
const DWORD* Data(const std::vector<DWORD>& _program) { return _program.empty() ? nullptr : _program.data(); }

}  // namespace

// Only points into k_vertex, so it must be initialised after it. An initialiser in another source
// file cannot count on these entries being filled yet.
const DWORD* const builtin_vertex_shaders[k_builtin_vertex_shader_count][2] = {
    {Data(k_vertex[0][0]), Data(k_vertex[0][1])},   {Data(k_vertex[1][0]), Data(k_vertex[1][1])},
    {Data(k_vertex[2][0]), Data(k_vertex[2][1])},   {Data(k_vertex[3][0]), Data(k_vertex[3][1])},
    {Data(k_vertex[4][0]), Data(k_vertex[4][1])},   {Data(k_vertex[5][0]), Data(k_vertex[5][1])},
    {Data(k_vertex[6][0]), Data(k_vertex[6][1])},   {Data(k_vertex[7][0]), Data(k_vertex[7][1])},
    {Data(k_vertex[8][0]), Data(k_vertex[8][1])},   {Data(k_vertex[9][0]), Data(k_vertex[9][1])},
    {Data(k_vertex[10][0]), Data(k_vertex[10][1])}, {Data(k_vertex[11][0]), Data(k_vertex[11][1])},
    {Data(k_vertex[12][0]), Data(k_vertex[12][1])}, {Data(k_vertex[13][0]), Data(k_vertex[13][1])},
    {Data(k_vertex[14][0]), Data(k_vertex[14][1])}, {Data(k_vertex[15][0]), Data(k_vertex[15][1])},
    {Data(k_vertex[16][0]), Data(k_vertex[16][1])},
};

const DWORD* const builtin_pixel_shaders[k_builtin_pixel_shader_count] = {
    Data(k_pixel[0]), Data(k_pixel[1]), Data(k_pixel[2]), Data(k_pixel[3]), Data(k_pixel[4]),
};

// A null program gives 0.0, so an empty table entry can be passed straight in.
void ProgramVersion(const DWORD* _program, uint32_t* _major, uint32_t* _minor) {
  // The version sits in the low 16 bits of the first word: 0xFFFE0101, vertex shader 1.1, gives
  // major 1 and minor 1.
  const DWORD token = _program ? _program[0] : 0;
  *_major = (token >> 8) & 0xFF;
  const uint32_t minor = token & 0xFF;
  *_minor = minor == 0xFF ? 0 : minor;
}

// Compiles one function of an effect's program text: HLSL through glslang's front end (in its Direct3D 9 mode) to
// SPIR-V, then SPIRV-Cross to GLSL 330, reshaped into the device's program body: inputs and outputs matched by their
// semantics to the device's attributes and varyings, the globals flattened into the register file (vc or pc, byte
// offsets as the std140 block had them) and the samplers renamed s0, s1, ... in the order the program declares them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace d3dx9 {

// Where a global of the program lives in its register file, as the SPIR-V block laid it out.
struct program_global_t {
  std::string name;
  uint32_t offset = 0;                    // bytes
  uint32_t columns = 1, vector_size = 1;  // of the SPIR-V type: a matrix has columns of vectors
  uint32_t matrix_stride = 0;
  bool row_major = false;
  uint32_t elements = 0, array_stride = 0;
  bool read = false;  // whether the program reads it at all
};

struct compiled_program_t {
  bool vertex = false;
  uint32_t version = 0;  // the profile's major * 256 + minor
  std::string body;
  uint32_t registers = 0;  // four-float registers the globals take
  std::vector<program_global_t> globals;
  std::vector<std::string> samplers;  // parameter names, by sampler stage
};

// The profile's stage and version: "vs_2_0" vertex 0x200, "ps_1_4" pixel 0x104, "tx_1_0" pixel 0x100 (texture
// functions run as pixel programs). False for other names.
bool ReadProfile(const std::string& _profile, bool* _vertex, uint32_t* _version);

// False with the compiler's messages in *_messages; _functions are those the text defines.
bool CompileProgram(const std::string& _text, const std::vector<std::string>& _functions, const std::string& _function,
                    const std::string& _profile, compiled_program_t* _program, std::string* _messages);

}  // namespace d3dx9

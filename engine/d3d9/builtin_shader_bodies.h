// The GLSL bodies of the built-in programs. Each body reads its constants at the registers its own constant table
// gives (a matrix arrives transposed in four registers) and its inputs by declaration usage.
#pragma once

#include <string>
#include <vector>

#include "d3d9/d3dx9.h"

// Vertex shader n (1 to 16) and pixel shader n (1 to 4); empty for numbers without a program.
std::string BuiltinVertexBody(int _shader, const std::vector<d3dx9::program_constant_t>& _constants);
std::string BuiltinPixelBody(int _shader, const std::vector<d3dx9::program_constant_t>& _constants);

// The built-in vertex and pixel programs the renderer carries: 17 vertex shaders with a version-1.1 program and,
// for six of them, a version-2.0 program, and 5 pixel shaders; entry 0 stands for none.
#pragma once

#include "d3d9/d3d9.h"

constexpr int k_builtin_vertex_shader_count = 17;
constexpr int k_builtin_pixel_shader_count = 5;

extern const DWORD* const builtin_vertex_shaders[k_builtin_vertex_shader_count][2];
extern const DWORD* const builtin_pixel_shaders[k_builtin_pixel_shader_count];

// Major and minor version of a program's version token (a minor of 0xFF, the software marker, counts as 0).
void ProgramVersion(const DWORD* _program, uint32_t* _major, uint32_t* _minor);

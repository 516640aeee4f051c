// The processor-dispatched table of the hot matrix operations. Every entry starts at a first-call selector that
// stores the SSE or the scalar implementation and forwards the call; later calls go straight to the choice.
// Entries take (target, first operand, second operand); the in-place entries accept a target that is the first
// operand, none accepts a target that is the second. Slot 12 takes (target, source) and the source may be the target;
// slot 13 takes (targets, sources, count, matrix).
#pragma once

#include <cstddef>
#include <cstdint>

class vector3_c;
class vector4_c;
class matrix3x3_c;
class matrix4x3_c;
class matrix4x4_c;

struct matrix_dispatch_t {
  void (*vector3_by_3x3)(vector3_c*, const vector3_c*, const matrix3x3_c*);            // slot 0
  void (*vector3_by_3x3_in_place)(vector3_c*, const vector3_c*, const matrix3x3_c*);   // slot 1
  void (*vector3_by_4x3)(vector3_c*, const vector3_c*, const matrix4x3_c*);            // slot 2
  void (*vector3_by_4x3_in_place)(vector3_c*, const vector3_c*, const matrix4x3_c*);   // slot 3
  void (*product_3x3)(matrix3x3_c*, const matrix3x3_c*, const matrix3x3_c*);           // slot 4
  void (*product_3x3_in_place)(matrix3x3_c*, const matrix3x3_c*, const matrix3x3_c*);  // slot 5
  void (*product_4x3)(matrix4x3_c*, const matrix4x3_c*, const matrix4x3_c*);           // slot 6
  void (*product_4x3_in_place)(matrix4x3_c*, const matrix4x3_c*, const matrix4x3_c*);  // slot 7
  void (*vector4_by_4x4)(vector4_c*, const vector4_c*, const matrix4x4_c*);            // slot 8
  void (*vector4_by_4x4_in_place)(vector4_c*, const vector4_c*, const matrix4x4_c*);   // slot 9
  void (*product_4x4)(matrix4x4_c*, const matrix4x4_c*, const matrix4x4_c*);           // slot 10
  void (*product_4x4_in_place)(matrix4x4_c*, const matrix4x4_c*, const matrix4x4_c*);  // slot 11
  void (*inverse_4x4)(matrix4x4_c*, const matrix4x4_c*);                               // slot 12
  // Points [0, count) through a matrix, each giving slot 2's bytes; the targets are the sources or lie apart.
  void (*points_by_4x3)(vector3_c*, const vector3_c*, size_t, const matrix4x3_c*);  // slot 13
};

extern matrix_dispatch_t g_matrix_dispatch;
// Set once a selector has chosen the SSE code (every selector chooses alike): the inline products of matrix.h then
// run the SSE body in the caller's loop instead of calling through the table.
extern bool g_matrix_sse_chosen;

// True where the target's baseline does single-precision arithmetic in SSE registers, each operation rounded to
// float (x86-64): there the processor test cannot fail, so the inline products of matrix.h take the SSE code
// without reading the flag, and the compiler may keep the matrix in registers and vectorise a caller's loop. The
// table, its selectors and the forced paths stay as they are.
#if defined(__SSE_MATH__) && defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 0
constexpr bool k_sse_in_baseline = true;
#else
constexpr bool k_sse_in_baseline = false;
#endif

// Whether the inline products may run the SSE body.
inline bool IsSseKnownChosen() { return k_sse_in_baseline || g_matrix_sse_chosen; }

// The cached test (run once) of whether the SSE code may run.
bool IsSseUsable();
// True when CPUID leaf 1 reports every bit of _edx_mask in EDX.
bool HasCpuFeatures(uint32_t _edx_mask);

// Test hook: puts every entry back to its selector; the next calls choose by the processor test (automatic) or
// take the forced path.
enum class math_path_e { automatic, sse, scalar };
void ForceMathPath(math_path_e _path);

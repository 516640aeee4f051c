// Counts the GL calls of one frame by entry, for comparing the call streams of the two sides of a drawing benchmark.
// libepoxy calls GL through one pointer per entry, which its resolver rewrites on first use: while counting, each
// pointer leads to a counting wrapper, which puts itself back after a rewrite.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

namespace d3d9_bench {

template <auto* Pointer, class F = std::remove_pointer_t<decltype(Pointer)>>
struct counted_call_t;

template <auto* Pointer, class R, class... A>
struct counted_call_t<Pointer, R (*)(A...)> {
  static inline R (*real)(A...) = nullptr;
  static inline uint64_t count = 0;

  static R Call(A... _arguments) {
    ++count;
    R (*const to)(A...) = real;
    if constexpr (std::is_void_v<R>) {
      to(_arguments...);
      Keep();
    } else {
      R result = to(_arguments...);
      Keep();
      return result;
    }
  }
  static void Keep() {
    if (*Pointer == &Call) return;
    real = *Pointer;
    *Pointer = &Call;
  }
  static void Start() {
    count = 0;
    Keep();
  }
  static void Stop() {
    if (*Pointer == &Call) *Pointer = real;
  }
};

#define D3D9_BENCH_GL_ENTRIES(X)                                                                                      \
  X(glActiveTexture)                                                                                                  \
  X(glBindBuffer) X(glBindBufferBase) X(glBindFramebuffer) X(glBindSampler) X(glBindTexture) X(glBindVertexArray)     \
      X(glBlendEquation) X(glBlendFunc) X(glBufferData) X(glBufferSubData) X(glClear) X(glClearColor) X(glClearDepth) \
          X(glClearStencil) X(glColorMask) X(glCullFace) X(glDepthFunc) X(glDepthMask) X(glDepthRange) X(glDisable)   \
              X(glDisableVertexAttribArray) X(glDrawArrays) X(glDrawElements) X(glDrawElementsBaseVertex) X(glEnable) \
                  X(glEnableVertexAttribArray) X(glFinish) X(glGetError) X(glGetIntegerv) X(glGetUniformLocation)     \
                      X(glPolygonMode) X(glSamplerParameterfv) X(glSamplerParameteri) X(glScissor)                    \
                          X(glStencilFuncSeparate) X(glStencilMask) X(glStencilOpSeparate) X(glUniform1fv)            \
                              X(glUniform1i) X(glUniform2fv) X(glUniform3f) X(glUniform3fv) X(glUniform4fv)           \
                                  X(glUniformMatrix4fv) X(glUseProgram) X(glVertexAttribPointer) X(glViewport)

// Runs _frame with every listed entry counted and prints the entries it called, one line each, under _title.
template <class Frame>
void PrintGlCalls(const std::string& _title, Frame&& _frame) {
#define D3D9_BENCH_START(name) counted_call_t<&epoxy_##name>::Start();
#define D3D9_BENCH_STOP(name) counted_call_t<&epoxy_##name>::Stop();
#define D3D9_BENCH_PRINT(name)                                             \
  if (const uint64_t n = counted_call_t<&epoxy_##name>::count) {           \
    std::fprintf(stderr, "  %-28s %8llu\n", #name, (unsigned long long)n); \
    total += n;                                                            \
  }
  D3D9_BENCH_GL_ENTRIES(D3D9_BENCH_START)
  _frame();
  D3D9_BENCH_GL_ENTRIES(D3D9_BENCH_STOP)
  uint64_t total = 0;
  std::fprintf(stderr, "%s: GL calls of one frame\n", _title.c_str());
  D3D9_BENCH_GL_ENTRIES(D3D9_BENCH_PRINT)
  std::fprintf(stderr, "  %-28s %8llu\n", "all", (unsigned long long)total);
#undef D3D9_BENCH_START
#undef D3D9_BENCH_STOP
#undef D3D9_BENCH_PRINT
}

}  // namespace d3d9_bench

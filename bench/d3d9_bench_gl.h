// Shared by the Direct3D 9 benchmarks: the stand-in device, and the frame buffer, texture and shaders of the side
// issued directly in GL.
#pragma once

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "d3d9/d3d9.h"
#include "d3d9/d3d9_test.h"

namespace d3d9_bench {

// A write-only vertex buffer holding _bytes bytes of _data.
inline IDirect3DVertexBuffer9* FilledVertexBuffer(IDirect3DDevice9* _device, const void* _data, size_t _bytes,
                                                  D3DPOOL _pool) {
  IDirect3DVertexBuffer9* buffer = nullptr;
  void* at = nullptr;
  if (_device->CreateVertexBuffer(UINT(_bytes), D3DUSAGE_WRITEONLY, 0, _pool, &buffer, nullptr) != S_OK) return nullptr;
  if (buffer->Lock(0, 0, &at, 0) == S_OK) {
    std::memcpy(at, _data, _bytes);
    buffer->Unlock();
  }
  return buffer;
}

// A write-only index buffer of _format holding _bytes bytes of _data.
inline IDirect3DIndexBuffer9* FilledIndexBuffer(IDirect3DDevice9* _device, const void* _data, size_t _bytes,
                                                D3DFORMAT _format, D3DPOOL _pool) {
  IDirect3DIndexBuffer9* buffer = nullptr;
  void* at = nullptr;
  if (_device->CreateIndexBuffer(UINT(_bytes), D3DUSAGE_WRITEONLY, _format, _pool, &buffer, nullptr) != S_OK)
    return nullptr;
  if (buffer->Lock(0, 0, &at, 0) == S_OK) {
    std::memcpy(at, _data, _bytes);
    buffer->Unlock();
  }
  return buffer;
}

// The 64x64 texture both sides sample.
inline uint32_t Texel(int _i) { return 0xFF000000u | uint32_t(_i * 977); }

// The share of pixels a frame drew into (not black), so that both sides are seen to draw the same.
inline double Drawn(const uint8_t* _bgra, size_t _pitch, UINT _width, UINT _height) {
  size_t drawn = 0;
  for (UINT y = 0; y < _height; ++y)
    for (UINT x = 0; x < _width; ++x) {
      const uint8_t* p = _bgra + y * _pitch + x * 4;
      drawn += (p[0] | p[1] | p[2]) != 0;
    }
  return double(drawn) / double(_width * _height);
}

// The share of the bound draw frame buffer's pixels a frame drew into.
inline double DrawnShareOfBound(UINT _width, UINT _height) {
  GLint framebuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(framebuffer));
  std::vector<uint8_t> pixels(size_t(_width) * _height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, GLsizei(_width), GLsizei(_height), GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  return Drawn(pixels.data(), size_t(_width) * 4, _width, _height);
}

// The share a memory surface (a grab) holds.
inline double DrawnShareOf(IDirect3DSurface9* _surface, UINT _width, UINT _height) {
  D3DLOCKED_RECT locked;
  if (_surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) != S_OK) return -1.0;
  const double share = Drawn(static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch), _width, _height);
  _surface->UnlockRect();
  return share;
}

// Both sides of a row draw the same frame; they may differ by the pixel-centre shift on the edges of very small
// shapes (Direct3D's centres lie half a pixel from GL's), never by more than this share.
constexpr double k_drawn_tolerance = 0.005;

// The direct side is measured twice: in the scene's creation order, and in the order the renderer draws.
enum side_e { side_ours = 0, side_direct = 1, side_direct_reordered = 2, k_side_count = 3 };

// The last drawn share of each side of each row.
inline std::map<std::string, std::array<double, k_side_count>>& DrawnShares() {
  static std::map<std::string, std::array<double, k_side_count>> shares;
  return shares;
}

// Reports a side's drawn share as the "drawn" counter and keeps it for the check at the end of the run.
inline void ReportDrawn(benchmark::State& _state, const std::string& _row, side_e _side, double _share) {
  _state.counters["drawn"] = _share;
  DrawnShares().emplace(_row, std::array<double, k_side_count>{NAN, NAN, NAN}).first->second[_side] = _share;
}

// False, with a line for each, when two sides of some row (of those that ran) drew shares further apart than the
// tolerance.
inline bool DrawnSharesAgree() {
  static const char* const k_names[k_side_count] = {"ours", "direct", "direct reordered"};
  bool agree = true;
  for (const auto& [row, share] : DrawnShares())
    for (int a = 0; a < k_side_count; ++a)
      for (int b = a + 1; b < k_side_count; ++b) {
        if (std::isnan(share[a]) || std::isnan(share[b])) continue;
        if (std::fabs(share[a] - share[b]) <= k_drawn_tolerance) continue;
        std::fprintf(stderr, "%s: the sides %s and %s drew %.4f and %.4f of the frame\n", row.c_str(), k_names[a],
                     k_names[b], share[a], share[b]);
        agree = false;
      }
  return agree;
}

// The benchmark main of the drawing benchmarks: the run fails when the sides drew different frames.
inline int RunDrawingBenchmarks(int _argc, char** _argv) {
  benchmark::Initialize(&_argc, _argv);
  if (benchmark::ReportUnrecognizedArguments(_argc, _argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return DrawnSharesAgree() ? 0 : 1;
}

inline GLuint Shader(GLenum _type, const char* _source) {
  GLuint s = glCreateShader(_type);
  glShaderSource(s, 1, &_source, nullptr);
  glCompileShader(s);
  return s;
}

// A colour and depth-stencil frame buffer of the frame's size, and the texture, point-sampled.
struct direct_frame_t {
  GLuint colour = 0, depth = 0, framebuffer = 0, texture = 0;

  direct_frame_t(GLsizei _width, GLsizei _height) {
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, _width, _height);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, _width, _height);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    std::vector<uint32_t> texels(64 * 64);
    for (int i = 0; i < 64 * 64; ++i) texels[i] = Texel(i);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  ~direct_frame_t() {
    glDeleteTextures(1, &texture);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &colour);
    glDeleteRenderbuffers(1, &depth);
  }
  direct_frame_t(const direct_frame_t&) = delete;
  direct_frame_t& operator=(const direct_frame_t&) = delete;
};

// Starts a frame of screen quads on the frame buffer: cleared to black, no depth test or culling, alpha blending.
inline void BeginBlendedFrame(GLuint _framebuffer, GLsizei _width, GLsizei _height) {
  glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
  glViewport(0, 0, _width, _height);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// A device on the headless context with the texture and a surface for the grab.
struct stand_in_t {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DTexture9* texture = nullptr;
  IDirect3DSurface9* grab = nullptr;

  stand_in_t(UINT _width, UINT _height) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = d3d9_test::WindowedParameters(_width, _height);
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
    device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    for (int i = 0; i < 64 * 64; ++i) static_cast<uint32_t*>(locked.pBits)[i] = Texel(i);
    texture->UnlockRect(0);
    device->CreateOffscreenPlainSurface(_width, _height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &grab, nullptr);
  }
  ~stand_in_t() {
    for (DWORD i = 0; i < 8; ++i) device->SetTexture(i, nullptr);
    grab->Release();
    texture->Release();
    device->Release();
    d3d->Release();
  }
  stand_in_t(const stand_in_t&) = delete;
  stand_in_t& operator=(const stand_in_t&) = delete;
};

}  // namespace d3d9_bench

// Shared by the renderer's benchmarks: one windowed renderer on the headless device, made on first use.
#pragma once

#include <cstdlib>

#include "d3d9/d3d_renderer.h"

namespace d3d9_bench {

// The size is that of the first call.
inline d3d_renderer_c& BenchRenderer(int _width, int _height) {
  static d3d_renderer_c* renderer = [&] {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    d3d_renderer_c* made = new d3d_renderer_c(d3d_render_config_c());
    made->SetResolution(_width, _height, _width, _height);
    made->SetViewport(0, 0, _width, _height, 1.0f);
    if (!made->CreateDevice(nullptr, true)) std::abort();
    return made;
  }();
  return *renderer;
}

}  // namespace d3d9_bench

/*
 * Builds a renderer, sized before its device is created, which the caller owns.
 */
#include <gtest/gtest.h>

#include "d3d9/d3d_renderer.h"

namespace hud_test {

renderer_c* MakeDevice(int _width, int _height) {
  auto* device = new d3d_renderer_c(d3d_render_config_c());
  device->SetResolution(_width, _height, _width, _height);
  device->SetViewport(0, 0, _width, _height, 1.0f);
  // Non-fatal: the test is marked failed, yet the renderer is still returned.
  if (!device->CreateDevice(nullptr, true)) ADD_FAILURE() << "no headless device";
  return device;
}

}  // namespace hud_test

// The renderer the game makes: it switches the display into the chosen mode for its lifetime (or keeps the desktop
// mode when the mode is not complete) and makes the device at the screen's size.
#pragma once

#include "d3d9/d3d_display_config.h"
#include "d3d9/d3d_renderer.h"

class fullscreen_d3d_renderer_c : public d3d_renderer_c, private d3d_display_config_c {
 public:
  // Throws d3d_error_c cause 3 when the mode cannot be had, cause 1 when no device can be made.
  fullscreen_d3d_renderer_c(HWND _window, const ::d3d_render_config_c& _options, const d3d_display_config_c& _mode);
  ~fullscreen_d3d_renderer_c() override;

  static bool ChangeDisplayMode(const d3d_display_config_c& _mode);

 private:
  bool SwitchesMode() const { return width != 0 && height != 0 && color_bits != 0; }
};

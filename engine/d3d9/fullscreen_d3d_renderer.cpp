/*
 * Runs the renderer in full screen: the display mode is switched first, then the device is made at
 * the resulting screen size. Destruction goes the opposite way, device first and desktop mode
 * second. An incomplete mode skips both switches.
 */
#include "d3d9/fullscreen_d3d_renderer.h"

#include <cstring>

#include "d3d9/d3d_error.h"

fullscreen_d3d_renderer_c::fullscreen_d3d_renderer_c(HWND _window, const ::d3d_render_config_c& _options,
                                                     const d3d_display_config_c& _mode)
    : d3d_renderer_c(_options), d3d_display_config_c(_mode) {
  if (SwitchesMode() && !ChangeDisplayMode(*this)) throw d3d_error_c(d3d_error_c::k_change_display_mode);
  // Read after the switch, so these are the new mode's dimensions.
  const int screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int screen_height = GetSystemMetrics(SM_CYSCREEN);
  SetResolution(screen_width, screen_height, screen_width, screen_height);
  // The switch was made for full screen only, so the desktop comes back when the program ends at the latest.
  if (!CreateDevice(_window, false)) throw d3d_error_c(d3d_error_c::k_create_device);
}

fullscreen_d3d_renderer_c::~fullscreen_d3d_renderer_c() {
  DestroyDevice();
  if (SwitchesMode()) ChangeDisplaySettingsA(nullptr, 0);
}

bool fullscreen_d3d_renderer_c::ChangeDisplayMode(const d3d_display_config_c& _mode) {
  DEVMODEA mode;
  std::memset(&mode, 0, sizeof(mode));
  mode.dmSize = sizeof(DEVMODEA);
  // dmFields tells Windows which members count; a frequency of 0 leaves its flag out, so the
  // refresh rate is not requested.
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | (_mode.frequency != 0 ? DM_DISPLAYFREQUENCY : 0);
  mode.dmBitsPerPel = _mode.color_bits;
  mode.dmPelsWidth = _mode.width;
  mode.dmPelsHeight = _mode.height;
  mode.dmDisplayFrequency = _mode.frequency;
  return ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL;
}

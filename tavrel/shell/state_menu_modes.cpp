// The display modes the Options page offers. Apart from the page logic: the renderer's header and the input
// library's each declare their own COM base.
#include <algorithm>

#include "d3d9/d3d_renderer.h"
#include "shell/game_systems.h"
#include "shell/state_menu.h"

namespace {
state_menu_seam::mode_lister_f g_mode_lister = nullptr;
}  // namespace

namespace state_menu_seam {
void SetModeLister(mode_lister_f _lister) { g_mode_lister = _lister; }
}  // namespace state_menu_seam

std::vector<d3d_display_config_c> state_menu_c::FilterDisplayModes(const std::vector<d3d_display_config_c>& _modes) {
  std::vector<d3d_display_config_c> out;
  for (const d3d_display_config_c& mode : _modes) {
    if (mode.width < 640 || mode.height < 480 || mode.color_bits != 32) continue;
    const float ratio = float(mode.width) / float(mode.height);
    if (!(ratio > 4.0f / 3.0f - 0.01f && ratio < 4.0f / 3.0f + 0.01f)) continue;
    const bool known = std::any_of(out.begin(), out.end(), [&](const d3d_display_config_c& _kept) {
      return _kept.width == mode.width && _kept.height == mode.height;
    });
    if (!known) out.push_back(mode);
  }
  return out;
}

std::vector<d3d_display_config_c> state_menu_c::ListDisplayModes() {
  std::vector<d3d_display_config_c> modes;
  if (g_mode_lister) {
    modes = g_mode_lister();
  } else if (auto* renderer = dynamic_cast<d3d_renderer_c*>(Renderer())) {
    renderer->GetDisplayModes(modes);
  }
  return FilterDisplayModes(modes);
}

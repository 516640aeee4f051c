// The renderer, apart from the controllers and the sound back ends: the declarations of their stand-ins and the
// renderer's do not mix.
#include "shell/game_systems.h"

#include "d3d9/fullscreen_d3d_renderer.h"

renderer_c* game_systems_c::MakeFullScreenRenderer(HWND _window, const d3d_render_config_c& _options,
                                                   const d3d_display_config_c& _mode) {
  return new fullscreen_d3d_renderer_c(_window, _options, _mode);
}

#include "d3d9/d3d_renderer.h"

void d3d_renderer_c::DrawShadowVolume(geom_object_c*) {}
void d3d_renderer_c::DrawShadowDarkening() {}

#include "d3d9/d3d_renderer.h"

void d3d_renderer_c::DrawTerrain(terrain_c*, mesh_c*, unsigned, unsigned) {}

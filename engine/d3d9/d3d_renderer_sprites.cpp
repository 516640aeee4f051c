#include "d3d9/d3d_renderer.h"

void d3d_renderer_c::DrawTrail(trail_c*, mesh_c*, const vector3_c[2], mesh_c*, const vector3_c[2], float) {}
void d3d_renderer_c::DrawEmitter(emitter_c*, mesh_c*, float) {}
void d3d_renderer_c::DrawAnimSprite(anim_sprite_c*, float) {}
void d3d_renderer_c::DrawSprite(sprite_c*) {}

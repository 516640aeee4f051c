// A textured square, the smallest model that draws a map.
#pragma once

#include "z3k/geom_object.h"

class renderer_c;

// A double-sided square of half size _half about the object's origin at depth _z, facing -z, with the colour map
// _map (none when null).
geom_object_c* MapSquare(const char* _name, float _half, float _z, const char* _map, renderer_c* _renderer);

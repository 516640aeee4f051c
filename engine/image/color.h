// Colours given as float triples, as scripts and scene files write them, turned into the four-byte colour.
#pragma once

#include "core/vector.h"
#include "image/image.h"

// Red, green and blue from the components x, y, z: each times 255, cut toward zero, then clamped to 0..255.
// Alpha is always 0.
bgra_c ColorToBgra(const vector3_c& _colour);

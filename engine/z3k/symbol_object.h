// The marker shapes that editing tools draw at entities: a small LightWave object of our own whose layers 0 to 3
// are the axes of an object, a camera, a distant light and a point light, each about one unit across.
#pragma once

#include <cstdint>
#include <vector>

const std::vector<uint8_t>& SymbolObjectBytes();

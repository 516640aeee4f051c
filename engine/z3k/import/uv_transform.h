// The texture transform of imported maps: about the centre of the texture, in the exporters' v direction.
#pragma once

#include "core/vector.h"

class map_c;

// Sets on _map the product for row vectors (u, v, 1): v turned over, the centre moved to the origin, the offset
// taken off, the rotation (none for an angle of exactly 0), the tiling, the centre moved back and v turned over
// again; the last row of the map's transform is 0.
void SetCentredUvTransform(map_c& _map, const vector2_c& _tiling, const vector2_c& _offset, float _angle);

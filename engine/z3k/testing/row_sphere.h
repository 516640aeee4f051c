// A sphere for ray tests and benchmarks, built the way simple modellers build one.
#pragma once

#include "z3k/mesh_data.h"

// A sphere of radius 10 about the origin in latitude rows, as an indexed list of 2 * _stacks * _slices triangles
// facing outward: the first row's triangles collapse onto the pole, the last row's are slivers whose pole corners
// differ in the last bits.
mesh_data_c* RowSphere(int _stacks, int _slices);

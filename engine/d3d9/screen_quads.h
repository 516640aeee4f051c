// Screen-space quads of pre-transformed vertices drawn from memory, and the Gaussian weights of the blur kernels.
#pragma once

#include <cstdint>

#include "d3d9/d3d9.h"

// One strip, corners top-left, top-right, bottom-left, bottom-right, one uv pair each: (a, b), (c, b), (a, d),
// (c, d) from the top-left pair (a, b) and the bottom-right pair (c, d).
void DrawScreenRectUV(IDirect3DDevice9* _device, const float _uv_top_left[2], const float _uv_bottom_right[2],
                      int _left, int _top, int _right, int _bottom);
// One strip with _count uv pairs per corner; nothing above 8.
void DrawScreenRectMultiUV(IDirect3DDevice9* _device, int _left, int _top, int _right, int _bottom,
                           const float _top_left[][2], const float _top_right[][2], const float _bottom_left[][2],
                           const float _bottom_right[][2], unsigned _count);
// w_i = e^(-i^2 / (2 sigma^2)) from i = 0, stopping after the first weight below 0.01 or at the capacity; the index
// of the last weight of at least 0.01 (-1 for a capacity below 1).
int GaussianWeights(float* _out, int _capacity, float _sigma);

/*
 * Draws screen rectangles as four-vertex strips built on the stack, and computes one side of a
 * Gaussian kernel. The single-uv call expands two uv corners to four and passes them to the
 * multi-uv call, which does the drawing. The caller sets the vertex format and other device state
 * beforehand.
 */
#include "d3d9/screen_quads.h"

#include <cmath>

namespace {

// Direct3D 9 pixel centres lie on integers, so a quad that covers whole pixels starts half a pixel before them.
constexpr float k_rhw = 1.0f / 8388608.0f;

struct corner_t {
  float x, y;
};

void Corners(int _left, int _top, int _right, int _bottom, corner_t _out[4]) {
  // Right and bottom are exclusive: 0 to 64 becomes -0.5 to 63.5 and covers pixels 0 to 63.
  const float l = float(_left) - 0.5f, t = float(_top) - 0.5f, r = float(_right) - 0.5f, b = float(_bottom) - 0.5f;
  _out[0] = {l, t};
  _out[1] = {r, t};
  _out[2] = {l, b};
  _out[3] = {r, b};
}

}  // namespace

void DrawScreenRectUV(IDirect3DDevice9* _device, const float _uv_top_left[2], const float _uv_bottom_right[2],
                      int _left, int _top, int _right, int _bottom) {
  const float tl[2] = {_uv_top_left[0], _uv_top_left[1]}, tr[2] = {_uv_bottom_right[0], _uv_top_left[1]},
              bl[2] = {_uv_top_left[0], _uv_bottom_right[1]}, br[2] = {_uv_bottom_right[0], _uv_bottom_right[1]};
  DrawScreenRectMultiUV(_device, _left, _top, _right, _bottom, &tl, &tr, &bl, &br, 1);
}

void DrawScreenRectMultiUV(IDirect3DDevice9* _device, int _left, int _top, int _right, int _bottom,
                           const float _top_left[][2], const float _top_right[][2], const float _bottom_left[][2],
                           const float _bottom_right[][2], unsigned _count) {
  // The vertex buffer below has room for 8 uv pairs per corner.
  if (!_device || _count > 8) return;
  corner_t corners[4];
  Corners(_left, _top, _right, _bottom, corners);
  const float(*uvs[4])[2] = {_top_left, _top_right, _bottom_left, _bottom_right};
  // Vertices are packed without gaps, so the stride follows the count: one pair gives 6 floats, 24
  // bytes.
  const unsigned floats = 4 + 2 * _count;
  float vertices[4 * (4 + 2 * 8)];
  for (int v = 0; v < 4; ++v) {
    float* out = vertices + v * floats;
    out[0] = corners[v].x;
    out[1] = corners[v].y;
    out[2] = 1.0f;
    out[3] = k_rhw;
    for (unsigned i = 0; i < _count; ++i) {
      out[4 + 2 * i] = uvs[v][i][0];
      out[5 + 2 * i] = uvs[v][i][1];
    }
  }
  _device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, floats * sizeof(float));
}

int GaussianWeights(float* _out, int _capacity, float _sigma) {
  for (int i = 0; i < _capacity; ++i) {
    _out[i] = std::exp(-float(i * i) / (2.0f * _sigma * _sigma));
    // The small weight is already written. For sigma 1, w_3 = 0.011 passes and w_4 = 0.0003 stops,
    // returning 3.
    if (_out[i] < 0.01f) return i - 1;
  }
  return _capacity - 1;
}

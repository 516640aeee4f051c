#include "z3k/renderer.h"

#include <cfloat>
#include <cmath>

namespace {

// 0x3F7FFFFE: the largest contrast short of 1, where tan((c + 1) pi / 4) would be infinite.
constexpr float k_contrast_limit = 0.99999988f;

double Clamp01(double _v) {
  if (_v <= 0.0) return 0.0;
  if (_v >= 1.0) return 1.0;
  return _v;
}

}  // namespace

void ComputeGammaRamp(float _brightness, float _contrast, float _gamma, float _levels, bool _inverted,
                      uint16_t _ramp[256]) {
  // Worked in double: near the contrast limits the float sum loses the small offsets that the ramp is made of.
  const double b = _brightness, c = _contrast, g = _gamma, l = _levels;
  // Fewer colour levels quantise the ramp into k * 255 steps; all levels (and anything at or above one step per
  // input) leave it alone.
  const double denominator = 1.0 - (l * 0.7 + 0.3);
  double k = denominator > 0.0 ? 0.01 / denominator - 0.01 : 1.0;
  if (!(k < 1.0)) k = 1.0;
  const double slope = std::tan((c + 1.0) * M_PI / 4.0);
  for (int i = 0; i < 256; ++i) {
    double v = l == 1.0 ? i / 255.0 : std::trunc(i * k + 0.5) / (255.0 * k);
    if (_inverted) v = 1.0 - v;
    if (c != 0.0) v = Clamp01((v - 0.5) * slope + 0.5);
    if (b != 0.0) v = Clamp01(v + b);
    if (g != 1.0) v = std::pow(v, 1.0 / g);
    // A NaN (a slightly negative level raised to a fractional power) counts as black, as the device did.
    const double w = v * 65535.0;
    if (!(w > 0.0))
      _ramp[i] = 0;
    else if (w >= 65535.0)
      _ramp[i] = 65535;
    else
      _ramp[i] = static_cast<uint16_t>(w);
  }
}

renderer_c::~renderer_c() {
  // The resources belong to the implementation; only the lists go.
  shaders.clear();
  geometries.clear();
  textures.clear();
  fonts.clear();
}

void renderer_c::SetResolution(int _width, int _height, int _display_width, int _display_height) {
  target_width = _width > 0 ? _width : 0;
  target_height = _height > 0 ? _height : 0;
  if (_display_width > 0 && _display_height > 0)
    display_aspect = (static_cast<float>(_display_height) * 4.0f) / (static_cast<float>(_display_width) * 3.0f);
  else
    display_aspect = 1.0f;
}

void renderer_c::SetViewport(int _x, int _y, int _width, int _height, float _aspect) {
  // 64-bit sums so that extreme arguments cannot overflow.
  int64_t x = _x, y = _y, w = _width, h = _height;
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  if (x > target_width) x = target_width;
  if (y > target_height) y = target_height;
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  if (x + w > target_width) w = target_width - x;
  if (y + h > target_height) h = target_height - y;
  viewport_x = static_cast<int32_t>(x);
  viewport_y = static_cast<int32_t>(y);
  viewport_width = static_cast<int32_t>(w);
  viewport_height = static_cast<int32_t>(h);
  viewport_aspect = _aspect;
}

namespace {

// Truncation towards zero, saturated to the int range (a NaN gives 0).
int TruncToInt(float _value) {
  if (!(_value == _value)) return 0;
  if (_value >= 2147483647.0f) return INT32_MAX;
  if (_value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int>(_value);
}

}  // namespace

void renderer_c::SetViewportFraction(float _x, float _y, float _width, float _height, float _aspect) {
  const float w = static_cast<float>(target_width);
  const float h = static_cast<float>(target_height);
  SetViewport(TruncToInt(_x * w), TruncToInt(_y * h), TruncToInt(_width * w), TruncToInt(_height * h), _aspect);
}

void renderer_c::SetBrightness(float _value, bool _apply) {
  if (_value <= -1.0f)
    _value = -1.0f;
  else if (_value >= 1.0f)
    _value = 1.0f;
  if (_value == brightness) return;
  brightness = _value;
  if (_apply) SetGamma();
}

void renderer_c::SetContrast(float _value, bool _apply) {
  if (_value <= -k_contrast_limit)
    _value = -k_contrast_limit;
  else if (_value >= k_contrast_limit)
    _value = k_contrast_limit;
  if (_value == contrast) return;
  contrast = _value;
  if (_apply) SetGamma();
}

void renderer_c::SetGammaLevel(float _value, bool _apply) {
  if (_value <= FLT_EPSILON) _value = FLT_EPSILON;
  if (_value == gamma) return;
  gamma = _value;
  if (_apply) SetGamma();
}

void renderer_c::SetColorLevels(float _value, bool _apply) {
  if (_value <= 0.0f)
    _value = 0.0f;
  else if (_value >= 1.0f)
    _value = 1.0f;
  if (_value == color_levels) return;
  color_levels = _value;
  if (_apply) SetGamma();
}

void renderer_c::SetInverted(bool _value, bool _apply) {
  if (_value == inverted) return;
  inverted = _value;
  if (_apply) SetGamma();
}

void renderer_c::GetGammaRamp(uint16_t _ramp[256]) const {
  ComputeGammaRamp(brightness, contrast, gamma, color_levels, inverted, _ramp);
}

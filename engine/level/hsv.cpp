/*
 * Converts colours between RGB and hue, saturation and value, through separate floats or in place
 * on a vector. Grey has no hue and is carried as -1, which the way back accepts, so a grey
 * survives the round trip.
 */
#include "level/hsv.h"

#include <algorithm>

void RgbToHsv(float _r, float _g, float _b, float& _h, float& _s, float& _v) {
  const float high = std::max(_r, std::max(_g, _b)), low = std::min(_r, std::min(_g, _b));
  _v = high;
  _s = high == 0.0f ? 0.0f : (high - low) / high;
  if (_s == 0.0f) {
    _h = -1.0f;
    return;
  }
  const float delta = high - low;
  // The largest channel picks a 120 degree span and the other two the offset in it: (1, 0, 0.5)
  // gives 60 * -0.5 = -30, wrapped below to 330.
  if (_r == high)
    _h = 60.0f * ((_g - _b) / delta);
  else if (_g == high)
    _h = 60.0f * (2.0f + (_b - _r) / delta);
  else
    _h = 60.0f * (4.0f + (_r - _g) / delta);
  if (_h < 0.0f) _h += 360.0f;
}

void HsvToRgb(float _h, float _s, float _v, float& _r, float& _g, float& _b) {
  if (_s == 0.0f || _h < 0.0f) {
    _r = _g = _b = _v;
    return;
  }
  if (_h == 360.0f) _h = 0.0f;
  const float sector = _h / 60.0f;
  // Also refuses NaN: the comparison fails.
  if (!(sector < 6.0f)) return;
  const int i = int(sector);
  const float f = sector - float(i);
  // Hue 90 at full saturation and value gives sector 1.5, so i = 1, f = 0.5, q = 0.5 and the
  // colour (0.5, 1, 0).
  const float p = _v * (1.0f - _s), q = _v * (1.0f - _s * f), t = _v * (1.0f - _s * (1.0f - f));
  switch (i) {
    case 0:
      _r = _v, _g = t, _b = p;
      break;
    case 1:
      _r = q, _g = _v, _b = p;
      break;
    case 2:
      _r = p, _g = _v, _b = t;
      break;
    case 3:
      _r = p, _g = q, _b = _v;
      break;
    case 4:
      _r = t, _g = p, _b = _v;
      break;
    default:
      _r = _v, _g = p, _b = q;
      break;
  }
}

void RgbToHsv(vector3_c& _color) {
  const vector3_c rgb = _color;
  RgbToHsv(rgb.x, rgb.y, rgb.z, _color.x, _color.y, _color.z);
}

void HsvToRgb(vector3_c& _color) {
  const vector3_c hsv = _color;
  HsvToRgb(hsv.x, hsv.y, hsv.z, _color.x, _color.y, _color.z);
}

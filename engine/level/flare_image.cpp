// The lens-flare painter of image_c. It lives with the level library because the definition does; the image
// library only declares it.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "image/image.h"
#include "level/flare_def.h"
#include "level/flare_image_local.h"
#include "level/hsv.h"

namespace {

constexpr double k_pi = 3.14159265358979323846;
constexpr float k_half_pi = float(k_pi / 2.0);
constexpr uint16_t k_streak_seed = 0x4A51;

// Used on the window thread only.
uint16_t g_streak_state = k_streak_seed;

float NextStreakAngle() {
  g_streak_state = uint16_t(uint32_t(g_streak_state) * 20021u + 1u);
  return float(double(g_streak_state) * (2.0 * k_pi) / 65536.0);
}

bool NotBlack(const float* _rgb) {
  return std::fabs(_rgb[0]) >= FLT_EPSILON || std::fabs(_rgb[1]) >= FLT_EPSILON || std::fabs(_rgb[2]) >= FLT_EPSILON;
}

// Written so that NaN also counts as not positive.
bool Positive(float _value) { return _value > 0.0f; }

// Adds the value truncated toward zero and saturates. Values of a broken definition (huge, negative, NaN) must not
// reach the integer conversion unbounded.
inline void AddChannel(uint8_t& _byte, float _value) {
  int add;
  if (_value >= 255.0f)
    add = 255;
  else if (_value > -255.0f)
    add = int(_value);
  else if (_value <= -255.0f)
    add = -255;
  else
    return;
  const int sum = int(_byte) + add;
  _byte = uint8_t(sum < 0 ? 0 : sum > 255 ? 255 : sum);
}

// The image seen as a plane around its centre, with the radius unit every size is measured in.
class flare_canvas_c {
 public:
  explicit flare_canvas_c(image_c& _image)
      : unit(float(std::min(_image.Width() / 2, _image.Height() / 2) - 1)),
        data_(_image.Data()),
        pitch_(_image.Pitch()),
        width_(_image.Width()),
        height_(_image.Height()),
        step_(_image.Format() == grayscale ? 1 : 4),
        hw_(_image.Width() / 2),
        hh_(_image.Height() / 2) {}

  // Half the smaller side, less one pixel.
  const float unit;
  int HalfWidth() const { return hw_; }

  // _shade(x, y, rgb) gives the weighted colour of one pixel, or false for nothing. Rays count rows from the top
  // with y growing upward; the round elements count them the other way. _columns(y, first, last) may narrow a
  // row's columns to those that can be lit.
  template <class C, class S>
  void Paint(bool _ray_rows, C _columns, S _shade) const {
    for (int r = 0; r < height_; ++r) {
      const float y = float(_ray_rows ? hh_ - 1 - r : r - hh_);
      uint8_t* row = data_ + pitch_ * size_t(r);
      int first = 0, last = width_;
      _columns(y, first, last);
      for (int c = first; c < last; ++c) {
        float rgb[3];
        if (!_shade(float(c - hw_), y, rgb)) continue;
        uint8_t* pixel = row + size_t(c) * size_t(step_);
        // Grayscale takes the blue share.
        AddChannel(pixel[0], rgb[2]);
        if (step_ == 1) continue;
        AddChannel(pixel[1], rgb[1]);
        AddChannel(pixel[2], rgb[0]);
        pixel[3] = 0;
      }
    }
  }

 private:
  uint8_t* data_;
  size_t pitch_;
  int width_, height_, step_, hw_, hh_;
};

// Every column of a row.
void WholeRow(float, int&, int&) {}

inline bool Weighted(float _weight, const float* _color, float* _rgb) {
  _rgb[0] = _weight * _color[0], _rgb[1] = _weight * _color[1], _rgb[2] = _weight * _color[2];
  return true;
}

inline float Rho(float _x, float _y) { return std::sqrt(_x * _x + _y * _y); }

void PaintGlow(const flare_canvas_c& _canvas, const flare_def_c& _def, float _b) {
  const float scale = _canvas.unit * (_def.size * _def.glow_size);
  const float p = _def.glow_power > 1.0f ? _def.glow_power : 1.0f;
  const float* glow = _def.glow_color;
  if (!NotBlack(_def.color)) {
    _canvas.Paint(false, WholeRow, [&](float _x, float _y, float* _rgb) {
      const float d = Rho(_x, _y) / scale;
      if (!(d < 1.0f)) return false;
      return Weighted(_b * std::pow(1.0f - d, p), glow, _rgb);
    });
    return;
  }
  // Only the hues of the two colours and the main colour's saturation take part.
  float main_hue, main_saturation, value, glow_hue, glow_saturation;
  RgbToHsv(_def.color[0], _def.color[1], _def.color[2], main_hue, main_saturation, value);
  RgbToHsv(glow[0], glow[1], glow[2], glow_hue, glow_saturation, value);
  _canvas.Paint(false, WholeRow, [&](float _x, float _y, float* _rgb) {
    const float d = Rho(_x, _y) / scale;
    if (!(d < 1.0f)) return false;
    const float f = std::pow(1.0f - d, p);
    const float s = (1.0f - f) * main_saturation;
    float inner[3] = {0.0f, 0.0f, 0.0f}, outer[3] = {0.0f, 0.0f, 0.0f};
    HsvToRgb(main_hue, s, f, inner[0], inner[1], inner[2]);
    HsvToRgb(glow_hue, s, f, outer[0], outer[1], outer[2]);
    for (int i = 0; i < 3; ++i) _rgb[i] = _b * ((1.0f - d) * inner[i] + d * outer[i]);
    return true;
  });
}

void PaintDot(const flare_canvas_c& _canvas, const flare_def_c& _def, float _b) {
  const float scale = _canvas.unit * (_def.size * _def.dot_size);
  const float p = _def.dot_power > 1.0f ? _def.dot_power : 1.0f;
  _canvas.Paint(false, WholeRow, [&](float _x, float _y, float* _rgb) {
    const float d = Rho(_x, _y) / scale;
    if (!(d < 1.0f)) return false;
    return Weighted(_b * std::pow(std::cos(d * k_half_pi), p), _def.dot_color, _rgb);
  });
}

void PaintDisc(const flare_canvas_c& _canvas, const flare_def_c& _def, float _b) {
  const float q = _def.size * _def.disc_size;
  const float w = _def.disc_rim > 0.0f ? _def.disc_rim : 0.0f;
  const float edge = (q - w / 2.0f) * _canvas.unit, rim = _canvas.unit * w;
  _canvas.Paint(false, WholeRow, [&](float _x, float _y, float* _rgb) {
    const float inside = Rho(_x, _y) - edge;
    // Without a rim the edge is hard, and a pixel exactly on it gets nothing.
    if (!(rim > 0.0f)) return inside < 0.0f && Weighted(_b, _def.disc_color, _rgb);
    const float t = inside / rim;
    if (t <= 0.0f) return Weighted(_b, _def.disc_color, _rgb);
    if (!(t < 1.0f)) return false;
    const float c = std::cos(t * k_half_pi);
    return Weighted(_b * (c * c), _def.disc_color, _rgb);
  });
}

void PaintRing(const flare_canvas_c& _canvas, const flare_def_c& _def, float _b) {
  const float radius = (_def.size * _def.ring_size) * _canvas.unit, width = _canvas.unit * _def.ring_thickness;
  _canvas.Paint(false, WholeRow, [&](float _x, float _y, float* _rgb) {
    const float t = std::fabs(Rho(_x, _y) - radius) * 2.0f / width;
    if (!(t < 1.0f)) return false;
    const float c = std::cos(t * k_half_pi);
    return Weighted(_b * (c * c), _def.ring_color, _rgb);
  });
}

struct ray_set_t {
  float length;
  float thickness;
  float brightness;
};

void PaintRay(const flare_canvas_c& _canvas, const float* _color, float _angle, const ray_set_t& _set) {
  const float ca = std::cos(_angle), sa = std::sin(_angle);
  const float reach = _set.length * _canvas.unit, width = _canvas.unit * _set.thickness;
  const float b = 255.0f * _set.brightness;
  // Only a strip along the ray's line can be lit: |y cos a - x sin a| under half the width. Widened by two pixels
  // so that rounding never drops a pixel the exact test would light; near-horizontal rays test whole rows.
  const float slope = std::fabs(sa);
  const float hw = float(_canvas.HalfWidth());
  auto columns = [&](float _y, int& _first, int& _last) {
    if (slope < 1.0e-3f) return;
    const float centre = _y * ca / sa, half = width / 2.0f / slope + 2.0f;
    const float from = std::max(centre - half + hw, 0.0f), to = std::min(centre + half + hw + 1.0f, float(_last));
    if (!(from < to)) {
      _last = _first;
      return;
    }
    _first = int(from);
    _last = int(to);
  };
  _canvas.Paint(true, columns, [&](float _x, float _y, float* _rgb) {
    if (!(_x * ca + _y * sa >= 0.0f)) return false;
    const float u = std::fabs(_y * ca - _x * sa) * 2.0f / width;
    if (!(u < 1.0f)) return false;
    const float d = Rho(_x, _y) / reach;
    if (!(d < 1.0f)) return false;
    const float c = std::cos(u * k_half_pi);
    return Weighted(b * (1.0f - d) * (c * c), _color, _rgb);
  });
}

// A set is drawn when it has rays and a positive length, width and brightness.
bool Drawn(int32_t _count, float _size, float _thickness, float _brightness) {
  return _count != 0 && Positive(_size) && Positive(_thickness) && Positive(_brightness);
}

}  // namespace

void ResetFlareStreaks() { g_streak_state = k_streak_seed; }

uint16_t FlareStreakState() { return g_streak_state; }

void image_c::MakeFlare(const flare_def_c& _flare_def) {
  if (!IsValid()) return;
  // Cleared first, even in a format that is then refused.
  if (Compressed())
    std::memset(data, 0, Size());
  else if (format == uv || format == uvw)
    for (int r = 0; r < height; ++r) std::memset(data + Pitch() * size_t(r), 0, size_t(width) * size_t(Bpp()) / 8);
  else
    Fill(bgra_c(0, 0, 0, 0));
  const flare_def_c& def = _flare_def;
  if (!Positive(def.size) || !Positive(def.brightness)) return;
  if (format != grayscale && format != bgr && format != bgra)
    throw std::invalid_argument("void image_c::MakeFlare(const flare_def_c& _flare_def)");
  const flare_canvas_c canvas(*this);
  // Under 4 pixels on the smaller side there is no radius unit to draw with: the image stays black.
  if (!(canvas.unit > 0.0f)) return;

  const float b = 255.0f * def.brightness;
  if (NotBlack(def.glow_color) && Positive(def.glow_size)) PaintGlow(canvas, def, b);
  if (NotBlack(def.dot_color) && Positive(def.dot_size)) PaintDot(canvas, def, b);
  if (NotBlack(def.disc_color) && Positive(def.disc_size)) PaintDisc(canvas, def, b);
  if (NotBlack(def.ring_color) && Positive(def.ring_size) && Positive(def.ring_thickness)) PaintRing(canvas, def, b);
  if (!NotBlack(def.color)) return;

  // Evenly spaced sets: the angle is a float the step is added to.
  auto even_rays = [&](int32_t _count, float _first, float _size, float _thickness, float _brightness) {
    if (!Drawn(_count, _size, _thickness, _brightness)) return;
    const ray_set_t set = {def.size * _size, _thickness, def.brightness * _brightness};
    const float step = float(2.0 * k_pi / _count);
    float angle = _first;
    for (int32_t i = 0; i < _count; ++i, angle += step) PaintRay(canvas, def.color, angle, set);
  };
  even_rays(def.primary_rays, def.rotation, def.primary_ray_size, def.primary_ray_thickness,
            def.primary_ray_brightness);
  // Turned by half their spacing.
  const float secondary_first = def.secondary_rays ? def.rotation + float(k_pi / def.secondary_rays) : def.rotation;
  even_rays(def.secondary_rays, secondary_first, def.secondary_ray_size, def.secondary_ray_thickness,
            def.secondary_ray_brightness);
  if (Drawn(def.streaks, def.streak_size, def.streak_thickness, def.streak_brightness)) {
    const ray_set_t set = {def.size * def.streak_size, def.streak_thickness, def.brightness * def.streak_brightness};
    for (int32_t i = 0; i < def.streaks; ++i) PaintRay(canvas, def.color, NextStreakAngle(), set);
  }
}

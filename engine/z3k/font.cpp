/*
 * Keeps a shared font resource in step with its renderer, and measures and draws text through the
 * two. SetRenderer is where the resource is taken and given back; the constructors and the
 * destructor go through it. Measuring and drawing both set the viewport to the whole target first,
 * since sizes and positions are fractions of it. The 8-bit calls convert their text and continue
 * in the UTF-16 ones.
 */
#include "z3k/font.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "core/scalar.h"
#include "core/vector.h"
#include "core/wstring.h"
#include "z3k/renderer.h"

namespace {

std::u16string FromAnsi(const char* _text) { return _text ? std::u16string(wstring_c(_text)) : std::u16string(); }

// Positions far outside the target stay at the int limits instead of wrapping.
int ClampToInt(int64_t _value) {
  // The clamp is done in 64 bits, so the cast cannot lose any: 3000000000 comes out as 2147483647.
  return static_cast<int>(
      std::clamp<int64_t>(_value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

// renderer is already set here but resource is still null from its member initializer, so
// SetRenderer has nothing to release.
font_c::font_c(const font_def_c& _font, renderer_c* _renderer) : font_def_c(_font), renderer(_renderer) {
  SetRenderer(_renderer);
}

font_c::font_c(const font_c& _other) : font_def_c(_other), renderer(_other.renderer) { SetRenderer(renderer); }

font_c::~font_c() { SetRenderer(nullptr); }

void font_c::SetRenderer(renderer_c* _renderer) {
  // The release comes first, even when _renderer is the current one. With null the resource stays
  // null, which measuring and drawing test for.
  if (renderer && resource) {
    ReleaseFontResource(resource);
    resource = nullptr;
  }
  if (_renderer) resource = _renderer->DefineFont(*this, true);
  renderer = _renderer;
}

void font_c::GetTextExtent(float& _width, float& _height, const char16_t* _text) {
  _width = 0.0f;
  _height = 0.0f;
  if (!renderer || !resource || !_text || !*_text) return;
  renderer->SetViewportFraction(0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
  int width = 0, height = 0;
  resource->GetTextExtent(width, height, _text);
  const int viewport_width = renderer->GetViewportWidth();
  const int viewport_height = renderer->GetViewportHeight();
  if (viewport_width) _width = static_cast<float>(width) / static_cast<float>(viewport_width);
  if (viewport_height) _height = static_cast<float>(height) / static_cast<float>(viewport_height);
}

float font_c::GetTextWidth(const char16_t* _text) {
  float width, height;
  GetTextExtent(width, height, _text);
  return width;
}

float font_c::GetTextHeight(const char16_t* _text) {
  float width, height;
  GetTextExtent(width, height, _text);
  return height;
}

void font_c::GetTextExtentA(float& _width, float& _height, const char* _text) {
  // The converted string is a temporary that lives until the call returns. Null text becomes an
  // empty one and measures 0.
  GetTextExtent(_width, _height, FromAnsi(_text).c_str());
}

float font_c::GetTextWidthA(const char* _text) { return GetTextWidth(FromAnsi(_text).c_str()); }

float font_c::GetTextHeightA(const char* _text) { return GetTextHeight(FromAnsi(_text).c_str()); }

float font_c::GetLineHeight() { return GetTextHeight(u" "); }

void font_c::DrawText(float _x, float _y, const char16_t* _text, const vector3_c& _color, float _transparency,
                      int _align) {
  if (!renderer || !resource || !_text || !*_text || _transparency >= 1.0f) return;
  renderer->SetViewportFraction(0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
  const int viewport_width = renderer->GetViewportWidth();
  const int viewport_height = renderer->GetViewportHeight();
  if (!viewport_width || !viewport_height) return;
  // Adding 0.5 before truncating rounds to the nearest pixel: 0.25 of 1023 is 255.75, which
  // becomes 256. The 64-bit values leave room for subtracting the extent below.
  int64_t x = TruncToInt(static_cast<float>(viewport_width) * _x + 0.5f);
  int64_t y = TruncToInt(static_cast<float>(viewport_height) * _y + 0.5f);
  int width = 0, height = 0;
  resource->GetTextExtent(width, height, _text);
  if (_align & 1) x -= width;
  if (_align & 2) y -= height;
  renderer->DrawText(this, ClampToInt(x), ClampToInt(y), width, height, _text, _color, _transparency);
}

void font_c::DrawTextA(float _x, float _y, const char* _text, const vector3_c& _color, float _transparency,
                       int _align) {
  DrawText(_x, _y, FromAnsi(_text).c_str(), _color, _transparency, _align);
}

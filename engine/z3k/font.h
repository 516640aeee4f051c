// The font handle of game code: a description with the renderer and the shared font resource it gave for it.
// Text is measured and placed in fractions of the renderer's viewport.
#pragma once

#include "z3k/font_def.h"

class font_res_c;
class renderer_c;
class vector3_c;

class font_c : public font_def_c {
 public:
  // Takes the shared resource of the description when a renderer is given.
  font_c(const font_def_c& _font, renderer_c* _renderer);
  // Takes its own reference to the shared resource.
  font_c(const font_c& _other);
  font_c& operator=(const font_c&) = delete;
  ~font_c();

  // Releases the resource of the current renderer, then defines one with _renderer (none for null).
  void SetRenderer(renderer_c* _renderer);

  // Both results are 0 without a renderer, a resource or a text. Measuring sets the viewport to the whole target
  // and leaves it so.
  void GetTextExtent(float& _width, float& _height, const char16_t* _text);
  float GetTextWidth(const char16_t* _text);
  float GetTextHeight(const char16_t* _text);
  // 8-bit text in the ANSI code page.
  void GetTextExtentA(float& _width, float& _height, const char* _text);
  float GetTextWidthA(const char* _text);
  float GetTextHeightA(const char* _text);
  // The height of one blank.
  float GetLineHeight();

  // Draws the text with its top left corner at (_x, _y); bit 0 of _align makes the text end at _x, bit 1 at _y.
  // Nothing is drawn at transparency 1 or more. Sets the viewport to the whole target and leaves it so.
  void DrawText(float _x, float _y, const char16_t* _text, const vector3_c& _color, float _transparency, int _align);
  void DrawTextA(float _x, float _y, const char* _text, const vector3_c& _color, float _transparency, int _align);

  font_res_c* GetResource() const { return resource; }
  renderer_c* GetRenderer() const { return renderer; }

 protected:
  font_res_c* resource = nullptr;
  renderer_c* renderer = nullptr;
};

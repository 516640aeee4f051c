// Small helpers the menu controls share for their scenes and texts.
#pragma once

#include <string>

class font_c;
class scene_c;

// Viewport (x, y, width, height) and aspect height / width of a control's scene, when there is one.
void PlaceScene(scene_c* _scene, float _x, float _y, float _width, float _height);
// One frame of a control's scene, when there is one: every animation to _time, then the per-frame lists.
void AdvanceScene(scene_c* _scene, float _time);
// _text when it fits into _width in _font; else the longest shorter prefix followed by "." that fits, else empty.
std::u16string FitText(font_c& _font, const std::u16string& _text, float _width);

// Small helpers the menu controls share for their scenes and texts.
#pragma once

#include <memory>
#include <string>

class font_c;
class renderer_c;
class scene_c;

// The scene of _file for _renderer with the clip planes the file has; _clear_flag_4 clears its render flag 4.
std::unique_ptr<scene_c> LoadSceneFile(const char* _file, renderer_c* _renderer, bool _clear_flag_4);

// Viewport (x, y, width, height) and aspect height / width of a control's scene, when there is one.
void PlaceScene(scene_c* _scene, float _x, float _y, float _width, float _height);
// One frame of a control's scene, when there is one: every animation to _time, then the per-frame lists.
void AdvanceScene(scene_c* _scene, float _time);
// _text when it fits into _width in _font; else the longest shorter prefix followed by "." that fits, else empty.
std::u16string FitText(font_c& _font, const std::u16string& _text, float _width);

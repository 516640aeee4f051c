#include "menu/menu_scene.h"

#include "core/ifs_file.h"
#include "z3k/font.h"
#include "z3k/scene.h"

std::unique_ptr<scene_c> LoadSceneFile(const char* _file, renderer_c* _renderer, bool _clear_flag_4) {
  ifs_file_c file(_file);
  std::unique_ptr<scene_c> scene(scene_c::Load(file, _renderer));
  if (scene && _clear_flag_4) scene->SetFlag(4, false);
  return scene;
}

void PlaceScene(scene_c* _scene, float _x, float _y, float _width, float _height) {
  if (!_scene) return;
  _scene->SetViewport(_x, _y, _width, _height);
  // SetAspect raises it to FLT_EPSILON; a zero width would give no number at all.
  _scene->SetAspect(_width != 0.0f ? _height / _width : 0.0f);
}

void AdvanceScene(scene_c* _scene, float _time) {
  if (!_scene) return;
  _scene->Process(_time, true);
  _scene->Prepare();
}

std::u16string FitText(font_c& _font, const std::u16string& _text, float _width) {
  if (_font.GetTextWidth(_text.c_str()) <= _width) return _text;
  // Cutting a character off a text that already ends in "." would give the same text again, so each try is a
  // shorter prefix of the original.
  for (size_t n = _text.size(); n-- > 0;) {
    const std::u16string cut = _text.substr(0, n) + u'.';
    if (_font.GetTextWidth(cut.c_str()) <= _width) return cut;
  }
  return std::u16string();
}

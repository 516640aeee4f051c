// The renderer's font resource. Glyph atlases are not drawn on this device yet: every load fails with a line that
// says so, and the font registry reports the font as not defined.
#pragma once

#include "d3d9/d3d9.h"
#include "win32/display_api.h"
#include "z3k/font_def.h"
#include "z3k/renderer_res.h"

class d3d_font_c : public font_res_c {
 public:
  explicit d3d_font_c(const string_c& _key) : font_res_c(_key) {}

  const font_def_c& GetFontDef() const override { return font_def; }
  void GetTextExtent(int& _width, int& _height, const char16_t*) override { _width = _height = 0; }

  bool Load(IDirect3DDevice9* _device, HDC _dc, const font_def_c& _font, int _target_height);
  // A new target height rebuilds the glyphs; nothing to rebuild while nothing was made.
  bool SetTargetHeight(int) { return true; }
  void OnLostDevice() {}
  bool OnResetDevice() { return true; }

  font_def_c font_def;
};

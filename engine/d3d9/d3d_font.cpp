#include "d3d9/d3d_font.h"

#include <iostream>

bool d3d_font_c::Load(IDirect3DDevice9*, HDC, const font_def_c& _font, int) {
  font_def = _font;
  std::cout << string_c("[%s] Fonts are not supported by this renderer yet\n", GetName().GetData());
  return false;
}

#include "d3d9/d3d_effect.h"

#include <iostream>

bool d3d_effect_c::Load(IDirect3DDevice9*, const effect_ref_c& _effect, bool, string_c& _errors) {
  effect_ref = _effect;
  _errors = "Effects are not supported by this renderer yet";
  std::cout << string_c("[%s] Effects are not supported by this renderer yet\n", GetName().GetData());
  return false;
}

// The hexcone colour model the flare glow mixes its hues in: hue in degrees (-1 for no hue), saturation and value.
#pragma once

#include "core/vector.h"

void RgbToHsv(float _r, float _g, float _b, float& _h, float& _s, float& _v);
// A hue above 360 leaves the outputs as they were.
void HsvToRgb(float _h, float _s, float _v, float& _r, float& _g, float& _b);
// In place: x, y, z are red, green, blue on one side and hue, saturation, value on the other.
void RgbToHsv(vector3_c& _color);
void HsvToRgb(vector3_c& _color);

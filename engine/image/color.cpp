#include "image/color.h"

namespace {

// Clamps before converting, so that large values and NaN never reach the float-to-int cast.
uint8_t ChannelByte(float _component) {
  const float scaled = _component * 255.0f;
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return uint8_t(int(scaled));
}

}  // namespace

bgra_c ColorToBgra(const vector3_c& _colour) {
  return bgra_c(ChannelByte(_colour.z), ChannelByte(_colour.y), ChannelByte(_colour.x), 0);
}

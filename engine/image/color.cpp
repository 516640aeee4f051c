/*
 * Reorders a red, green, blue triple into blue-first byte channels.
 */
#include "image/color.h"

#include "core/vector_functions.h"

bgra_c ColorToBgra(const vector3_c& _colour) {
  return bgra_c(ColorChannelByte(_colour.z), ColorChannelByte(_colour.y), ColorChannelByte(_colour.x), 0);
}

// Small helpers shared by the pixel kernels of the image library (not part of its interface).
#pragma once

#include "image/image.h"

// Bytes per pixel of the formats that blur, filter and the resamplers take; 0 for the others.
inline int KernelBytes(format_e _format) {
  switch (_format) {
    case grayscale:
    case alpha:
      return 1;
    case bgr:
    case bgra:
      return 4;
    default:
      return 0;
  }
}

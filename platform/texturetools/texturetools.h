// Stand-in for the texture tools library: S3TC compression of 32-bit blue-first pixels.
#pragma once

#include <cstddef>
#include <functional>

namespace texturetools {

enum dxt_format_e {
  dxt_format_dxt1 = 1,
  dxt_format_dxt3 = 3,
  dxt_format_dxt5 = 5,
};

// Receives the compressed level: the blocks in row order.
using write_callback_t = std::function<void(const void* _data, size_t _size)>;

// Bytes of the S3TC blocks for a level of that size (one block for every started 4x4 square).
size_t CompressedSize(int _width, int _height, dxt_format_e _format);

// Compresses one level of width x height pixels (4 bytes each: blue, green, red, alpha; rows _pitch bytes apart).
// Without _has_alpha the fourth byte is ignored and every pixel is opaque. Sides must be powers of two.
// Returns false, without calling the callback, when the input is refused or the encoder's output is not what the
// format needs.
bool CompressDxt(const void* _source, int _width, int _height, size_t _pitch, dxt_format_e _format, bool _has_alpha,
                 const write_callback_t& _write);

}  // namespace texturetools

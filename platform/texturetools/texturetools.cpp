#include "texturetools/texturetools.h"

#include <squish.h>

#include <cstdint>
#include <vector>

namespace texturetools {

namespace {

bool IsPowerOfTwo(int _n) { return _n >= 1 && (_n & (_n - 1)) == 0; }

int SquishFlags(dxt_format_e _format) {
  switch (_format) {
    case dxt_format_dxt1:
      return squish::kDxt1;
    case dxt_format_dxt3:
      return squish::kDxt3;
    case dxt_format_dxt5:
      return squish::kDxt5;
  }
  return 0;
}

size_t BlockBytes(dxt_format_e _format) { return _format == dxt_format_dxt1 ? 8 : 16; }

}  // namespace

size_t CompressedSize(int _width, int _height, dxt_format_e _format) {
  if (_width < 1 || _height < 1 || SquishFlags(_format) == 0) return 0;
  return size_t((uint64_t(_width) + 3) / 4) * size_t((uint64_t(_height) + 3) / 4) * BlockBytes(_format);
}

bool CompressDxt(const void* _source, int _width, int _height, size_t _pitch, dxt_format_e _format, bool _has_alpha,
                 const write_callback_t& _write) {
  int flags = SquishFlags(_format);
  if (_source == nullptr || flags == 0 || !IsPowerOfTwo(_width) || !IsPowerOfTwo(_height)) return false;
  if (_pitch < size_t(_width) * 4) return false;
  size_t size = CompressedSize(_width, _height, _format);
  // The encoder sizes its output by its own rule; both must agree before it writes into our buffer.
  if (size_t(squish::GetStorageRequirements(_width, _height, flags)) != size) return false;

  // The encoder takes red-first pixels. A source without alpha is made opaque, so that DXT1 does not mark pixels
  // transparent and DXT3/DXT5 store full alpha.
  const uint8_t* pixels = static_cast<const uint8_t*>(_source);
  const size_t row_bytes = size_t(_width) * 4;
  std::vector<uint8_t> rgba(row_bytes * size_t(_height));
  for (int y = 0; y < _height; ++y) {
    const uint8_t* in = pixels + size_t(y) * _pitch;
    uint8_t* out = rgba.data() + size_t(y) * row_bytes;
    for (int x = 0; x < _width; ++x, in += 4, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = _has_alpha ? in[3] : 255;
    }
  }

  // Guard bytes past the blocks catch an encoder that writes more than the format's size.
  const size_t guard = 16;
  std::vector<uint8_t> blocks(size + guard, 0xA5);
  squish::CompressImage(rgba.data(), _width, _height, blocks.data(), flags);
  for (size_t i = size; i < size + guard; ++i)
    if (blocks[i] != 0xA5) return false;
  _write(blocks.data(), size);
  return true;
}

}  // namespace texturetools

#include "texturetools/texturetools.h"

#include <squish.h>

#include <cstdint>
#include <cstring>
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
  if (_pitch < size_t(_width) * 4 || _pitch > size_t(INT32_MAX)) return false;
  size_t size = CompressedSize(_width, _height, _format);
  // The encoder sizes its output by its own rule; both must agree before it writes into our buffer.
  if (size_t(squish::GetStorageRequirements(_width, _height, flags)) != size) return false;

  // The encoder reads blue-first pixels itself; a source without alpha needs an opaque copy so that DXT1 does
  // not mark pixels transparent and DXT3/DXT5 store full alpha.
  const uint8_t* pixels = static_cast<const uint8_t*>(_source);
  std::vector<uint8_t> opaque;
  size_t pitch = _pitch;
  if (!_has_alpha) {
    opaque.resize(size_t(_width) * size_t(_height) * 4);
    for (int y = 0; y < _height; ++y) {
      const uint8_t* row = pixels + size_t(y) * _pitch;
      uint8_t* out = opaque.data() + size_t(y) * size_t(_width) * 4;
      for (int x = 0; x < _width; ++x) {
        std::memcpy(out + 4 * x, row + 4 * x, 3);
        out[4 * x + 3] = 255;
      }
    }
    pixels = opaque.data();
    pitch = size_t(_width) * 4;
  }

  // Guard bytes past the blocks catch an encoder that writes more than the format's size.
  const size_t guard = 16;
  std::vector<uint8_t> blocks(size + guard, 0xA5);
  squish::CompressImage(pixels, _width, _height, int(pitch), blocks.data(), flags | squish::kSourceBGRA);
  for (size_t i = size; i < size + guard; ++i)
    if (blocks[i] != 0xA5) return false;
  _write(blocks.data(), size);
  return true;
}

}  // namespace texturetools

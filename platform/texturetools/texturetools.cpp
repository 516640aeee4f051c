#include "texturetools/texturetools.h"

#include <squish.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "win32/work_account.h"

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

namespace {

// Below this many blocks the threads cost more than they save.
constexpr size_t k_parallel_blocks = 256;
constexpr unsigned k_max_workers = 8;
constexpr uint8_t k_guard = 0xA5;

struct level_t {
  const uint8_t* pixels;
  int width;
  int height;
  size_t pitch;
  int flags;
  bool has_alpha;
  size_t block_bytes;
  uint8_t* blocks;
};

// Compresses the blocks of one block row into their places in the level. Each block gathers its pixels red first
// (opaque without alpha: DXT1 then marks nothing transparent, DXT3/DXT5 store full alpha) and masks out those past
// the level's edge, as a whole-image call does, so every block's bytes do not depend on which thread made them.
bool CompressBlockRow(const level_t& _level, int _block_y) {
  const int rows = std::min(4, _level.height - _block_y * 4);
  uint8_t* out = _level.blocks + size_t(_block_y) * size_t((_level.width + 3) / 4) * _level.block_bytes;
  for (int bx = 0; bx * 4 < _level.width; ++bx, out += _level.block_bytes) {
    const int columns = std::min(4, _level.width - bx * 4);
    uint8_t rgba[64] = {};
    int mask = 0;
    for (int py = 0; py < rows; ++py) {
      const uint8_t* in = _level.pixels + size_t(_block_y * 4 + py) * _level.pitch + size_t(bx) * 16;
      for (int px = 0; px < columns; ++px, in += 4) {
        uint8_t* pixel = rgba + (py * 4 + px) * 4;
        pixel[0] = in[2];
        pixel[1] = in[1];
        pixel[2] = in[0];
        pixel[3] = _level.has_alpha ? in[3] : 255;
        mask |= 1 << (py * 4 + px);
      }
    }
    // Guard bytes past the block catch an encoder that writes more than the format's block.
    uint8_t block[32];
    memset(block, k_guard, sizeof(block));
    squish::CompressMasked(rgba, mask, block, _level.flags);
    for (size_t i = _level.block_bytes; i < sizeof(block); ++i)
      if (block[i] != k_guard) return false;
    memcpy(out, block, _level.block_bytes);
  }
  return true;
}

}  // namespace

bool CompressDxt(const void* _source, int _width, int _height, size_t _pitch, dxt_format_e _format, bool _has_alpha,
                 const write_callback_t& _write) {
  int flags = SquishFlags(_format);
  if (_source == nullptr || flags == 0 || !IsPowerOfTwo(_width) || !IsPowerOfTwo(_height)) return false;
  if (_pitch < size_t(_width) * 4) return false;
  size_t size = CompressedSize(_width, _height, _format);
  std::vector<uint8_t> blocks(size);
  const level_t level{static_cast<const uint8_t*>(_source),
                      _width,
                      _height,
                      _pitch,
                      flags,
                      _has_alpha,
                      BlockBytes(_format),
                      blocks.data()};

  // Block rows go to whichever worker asks next; the calling thread is one of them.
  const int block_rows = (_height + 3) / 4;
  std::atomic<int> next_row{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (int row = next_row++; row < block_rows && !failed; row = next_row++)
      if (!CompressBlockRow(level, row)) failed = true;
  };
  // The helpers' time is the caller's: a script's command that loads a texture is billed for all of it.
  work_account_c* account = work_account_c::Current();
  auto help = [&] {
    work_account_c::helper_c joined(account);
    work();
  };
  const size_t block_count = size / level.block_bytes;
  const unsigned workers =
      block_count < k_parallel_blocks
          ? 1
          : std::min({std::max(1u, std::thread::hardware_concurrency()), k_max_workers, unsigned(block_rows)});
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < workers; ++i) {
    try {
      helpers.emplace_back(help);
    } catch (const std::system_error&) {
      break;  // fewer threads only make it slower
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failed) return false;
  _write(blocks.data(), size);
  return true;
}

}  // namespace texturetools

// Fill, normal maps from height maps, Gaussian blur and 3 x 3 filters.
#include "core/byte_order.h"
#include "image/image.h"
#include "image/pixel_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Source index of every position from -_radius to _size - 1 + _radius: tiled with wrap, else the nearest edge.
std::vector<int> EdgeIndex(int _size, int _radius, bool _wrap) {
  // Entry i stands for position i - _radius, so callers add the radius when looking up. Size 4
  // with radius 1 gives 3 0 1 2 3 0 with wrap and 0 0 1 2 3 3 without.
  std::vector<int> index(size_t(_size) + 2 * size_t(_radius));
  for (int i = 0; i < int(index.size()); ++i) {
    const int p = i - _radius;
    // % keeps the sign of a negative p, hence the added _size and the second %: for size 4, -1
    // becomes 3. This also holds when the radius is larger than the image.
    index[size_t(i)] = _wrap ? ((p % _size) + _size) % _size : std::min(std::max(p, 0), _size - 1);
  }
  return index;
}

}  // namespace

// Encodes the colour once in the image's format, then stamps those bytes over each row. The
// packing must match the codecs of the converter, so that filling gives the same pixels as
// converting a filled bgra image.
void image_c::Fill(bgra_c _bgra) {
  if (!IsValid()) return;
  const unsigned r = _bgra.red, g = _bgra.green, b = _bgra.blue, a = _bgra.alpha;
  uint8_t pixel[4] = {0, 0, 0, 0};
  // Two bytes suit the packed 16-bit formats; the other cases set their own size.
  int bytes = 2;
  switch (format) {
    case grayscale:
      pixel[0] = uint8_t((r * 19661 + g * 38666 + b * 7209) >> 16);
      bytes = 1;
      break;
    case alpha:
      pixel[0] = uint8_t(a);
      bytes = 1;
      break;
    case bgr:
      // The fourth byte stays 0, the padding value that the converter writes for bgr as well.
      pixel[0] = uint8_t(b), pixel[1] = uint8_t(g), pixel[2] = uint8_t(r);
      bytes = 4;
      break;
    case bgra:
      pixel[0] = uint8_t(b), pixel[1] = uint8_t(g), pixel[2] = uint8_t(r), pixel[3] = uint8_t(a);
      bytes = 4;
      break;
    case bgr_565:
      PutLe16(pixel, (r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
      break;
    case bgr_555:
      PutLe16(pixel, (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
      break;
    case bgra_5551:
      PutLe16(pixel, (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
      break;
    case bgr_444:
      PutLe16(pixel, (r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
      break;
    case bgra_4444:
      PutLe16(pixel, (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
      break;
    // The DXT formats, uv and uvw have no fill. The throw comes before any pixel is written.
    default:
      throw std::invalid_argument("void image_c::Fill(bgra_c _bgra)");
  }
  const size_t pitch = Pitch();
  // Rows step by the pitch but just width pixels are written, so bytes between the rows of an
  // image with a modulo are kept.
  for (int y = 0; y < height; ++y) {
    uint8_t* row = data + pitch * size_t(y);
    if (bytes == 1) {
      std::memset(row, pixel[0], size_t(width));
      continue;
    }
    for (int x = 0; x < width; ++x) std::memcpy(row + size_t(x) * bytes, pixel, size_t(bytes));
  }
}

// Treats gray values as heights, takes the slopes with a 3 x 3 Sobel kernel and stores the unit
// vector of (slope x, slope y, 1). The result goes into a new buffer, since each pixel needs its
// unmodified neighbours.
void image_c::MakeNormalMap(format_e _format, bool _wrap) {
  const char* const message = "void image_c::MakeNormalMap(format_e _format, bool _wrap)";
  if (!IsValid()) return;
  if (format != grayscale) throw std::invalid_argument(message);
  if (_format != bgr && _format != bgra && _format != uv && _format != uvw) throw std::invalid_argument(message);
  std::unique_ptr<uint8_t[]> buffer(Allocate(width, height, _format));
  const std::vector<int> columns = EdgeIndex(width, 1, _wrap);
  const std::vector<int> rows = EdgeIndex(height, 1, _wrap);
  const size_t pitch = Pitch();
  const size_t bytes = size_t(Bpp(_format) / 8);
  for (int y = 0; y < height; ++y) {
    // The index tables are shifted by the radius of 1: entry y is the row above and entry y + 2
    // the row below. The same goes for l and r in the columns.
    const uint8_t* above = data + pitch * size_t(rows[size_t(y)]);
    const uint8_t* here = data + pitch * size_t(y);
    const uint8_t* below = data + pitch * size_t(rows[size_t(y) + 2]);
    uint8_t* out = buffer.get() + size_t(width) * bytes * size_t(y);
    for (int x = 0; x < width; ++x, out += bytes) {
      const int l = columns[size_t(x)], r = columns[size_t(x) + 2];
      // Right minus left and below minus above, weighted 1 2 1, so each lies between -1020 and
      // 1020.
      const int dx = (above[r] + 2 * here[r] + below[r]) - (above[l] + 2 * here[l] + below[l]);
      const int dy = (below[l] + 2 * below[x] + below[r]) - (above[l] + 2 * above[x] + above[r]);
      // Multiplying by about 1 / 255 brings the slopes to -4..4, against a fixed z of 1.
      const float fx = float(dx) * 0.003921569f;
      const float fy = float(dy) * 0.003921569f;
      // Scales the vector to length 1; the + 1 under the root keeps the divisor from reaching 0. A
      // full step from 0 to 255 along x gives fx = 4, s = 0.2425, nx = 123 and nz = 30.
      const float s = 1.0f / std::sqrt(fx * fx + fy * fy + 1.0f);
      const int nx = int(127.0f * (fx * s));
      const int ny = int(127.0f * (fy * s));
      const int nz = int(127.0f * s);
      // Colours store the components offset by 128, with z in blue and x in red. Flat ground
      // becomes blue 255, green 128, red 128.
      if (_format == bgr || _format == bgra) {
        out[0] = uint8_t(128 + nz);
        out[1] = uint8_t(128 + ny);
        out[2] = uint8_t(128 + nx);
        out[3] = 255;
      } else {
        // Signed bytes in two's complement.
        out[0] = uint8_t(int8_t(nx));
        out[1] = uint8_t(int8_t(ny));
        if (_format == uvw) {
          out[2] = uint8_t(int8_t(nz));
          out[3] = 127;
        }
      }
    }
  }
  // The image changes only here, once the map is complete. The buffer is packed, so modulo goes to
  // 0.
  delete[] data;
  data = buffer.release();
  format = _format;
  modulo = 0;
}

void image_c::GaussianBlur(float _sigma, bool _wrap) {
  // Written as a negation so that a NaN sigma returns here too.
  if (!IsValid() || !(_sigma > 0.0f)) return;
  const int bytes = KernelBytes(format);
  if (bytes == 0) throw std::invalid_argument("void image_c::GaussianBlur(float _sigma, bool _wrap)");
  // Weights until the first below 0.01; the integer weights need not add up to 256.
  const float a = 0.5f / (_sigma * _sigma);
  float w[64];
  w[0] = 1.0f;
  int radius = 0;
  // The weights are exp(-k * k / (2 * sigma * sigma)). For sigma 1, k = 3 gives 0.011 and is kept,
  // while k = 4 gives 0.0003 and ends the loop: radius 3. The limit of 63 keeps a large sigma
  // inside w and weights.
  while (radius < 63) {
    const float next = std::exp(-float((radius + 1) * (radius + 1)) * a);
    if (next < 0.01f) break;
    w[++radius] = next;
  }
  float sum = 0.0f;
  for (int i = 1; i <= radius; ++i) sum += w[i];
  sum = w[0] + 2.0f * sum;
  int weights[64];
  // Fixed point with 256 as one, rounded down. Sigma 1 gives 102, 61, 13, 1, which add up to 252
  // over both sides, so a flat 255 leaves the first pass as 251.
  for (int i = 0; i <= radius; ++i) weights[i] = int(256.0f * w[i] / sum);

  const int channels = bytes == 4 ? 4 : 1;
  const bool zero_fourth = format == bgr;
  // Row length of the packed work image; the image itself steps by its pitch, which may be larger.
  const size_t row_bytes = size_t(width) * bytes;
  std::unique_ptr<uint8_t[]> work(Allocate(width, height, format));
  std::vector<int> accumulator(row_bytes);

  // Horizontal pass into the work image, through a row widened by the radius on both sides.
  const std::vector<int> columns = EdgeIndex(width, radius, _wrap);
  // With the edge pixels laid out around the row, the inner loop needs no border test and can add
  // one whole weighted row at a time.
  std::vector<uint8_t> wide(columns.size() * bytes);
  const size_t pitch = Pitch();
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = data + pitch * size_t(y);
    for (size_t i = 0; i < columns.size(); ++i) std::memcpy(&wide[i * bytes], in + size_t(columns[i]) * bytes, bytes);
    std::fill(accumulator.begin(), accumulator.end(), 0);
    for (int k = -radius; k <= radius; ++k) {
      const int weight = weights[std::abs(k)];
      const uint8_t* src = &wide[size_t(k + radius) * bytes];
      for (size_t i = 0; i < row_bytes; ++i) accumulator[i] += weight * src[i];
    }
    uint8_t* out = work.get() + row_bytes * size_t(y);
    for (size_t i = 0; i < row_bytes; ++i) out[i] = uint8_t(accumulator[i] >> 8);
    // The padding byte of bgr was blurred along with the colours; set it back to 0.
    if (zero_fourth)
      for (int x = 0; x < width; ++x) out[size_t(x) * channels + 3] = 0;
  }

  // Vertical pass back into the image, honouring its modulo.
  const std::vector<int> rows = EdgeIndex(height, radius, _wrap);
  for (int y = 0; y < height; ++y) {
    std::fill(accumulator.begin(), accumulator.end(), 0);
    for (int k = -radius; k <= radius; ++k) {
      const int weight = weights[std::abs(k)];
      // Source rows come from the work image, so writing the result into data cannot disturb rows
      // still to be read. For y = 0 and k = -radius the lookup starts at entry 0.
      const uint8_t* src = work.get() + row_bytes * size_t(rows[size_t(y + k + radius)]);
      for (size_t i = 0; i < row_bytes; ++i) accumulator[i] += weight * src[i];
    }
    uint8_t* out = data + pitch * size_t(y);
    for (size_t i = 0; i < row_bytes; ++i) out[i] = uint8_t(accumulator[i] >> 8);
    if (zero_fourth)
      for (int x = 0; x < width; ++x) out[size_t(x) * channels + 3] = 0;
  }
}

void image_c::Filter(int _mask[3][3], bool _wrap) {
  const char* const message = "void image_c::Filter(int _mask[3][3], bool _wrap)";
  if (!IsValid()) return;
  // 64-bit sums: any int mask is accepted without overflow.
  int64_t divisor = 0;
  // The sum of the mask doubles as the divisor, so a smoothing mask keeps the brightness: nine
  // ones divide by 9.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) divisor += _mask[i][j];
  if (divisor < 0) throw std::invalid_argument(message);
  const int bytes = KernelBytes(format);
  if (bytes == 0) throw std::invalid_argument(message);
  std::unique_ptr<uint8_t[]> buffer(Allocate(width, height, format));
  // The padding byte of bgr is left out and set to 0 below; the alpha of bgra is filtered like a
  // colour.
  const int channels = format == bgr ? 3 : bytes;
  const std::vector<int> columns = EdgeIndex(width, 1, _wrap);
  const std::vector<int> rows = EdgeIndex(height, 1, _wrap);
  const size_t pitch = Pitch();
  for (int y = 0; y < height; ++y) {
    const uint8_t* line[3];
    // The rows above, at and below y; _mask[0][0] weighs the upper left neighbour.
    for (int i = 0; i < 3; ++i) line[i] = data + pitch * size_t(rows[size_t(y + i)]);
    uint8_t* out = buffer.get() + size_t(width) * bytes * size_t(y);
    for (int x = 0; x < width; ++x, out += bytes) {
      // Byte offsets of the left, middle and right pixel, shared by the three rows.
      const size_t at[3] = {size_t(columns[size_t(x)]) * bytes, size_t(x) * bytes,
                            size_t(columns[size_t(x) + 2]) * bytes};
      for (int c = 0; c < channels; ++c) {
        int64_t s = 0;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) s += int64_t(_mask[i][j]) * line[i][at[j] + c];
        // A sum of 0 or 1 leaves the result undivided. An edge mask with 8 in the middle and -1
        // around it sums to 0 and turns flat areas to 0.
        if (divisor > 1) s /= divisor;
        // Negative weights can push the sum below 0 or above 255; without the clamp the cast would
        // wrap around.
        out[c] = uint8_t(std::min<int64_t>(std::max<int64_t>(s, 0), 255));
      }
      if (format == bgr) out[3] = 0;
    }
  }
  // The old pixels are the source for all rows, so they are freed only after the last one is done.
  delete[] data;
  data = buffer.release();
  modulo = 0;
}

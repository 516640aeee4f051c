// Resampling (point, bilinear, bicubic), the image's Scale, error diffusion and the shared row copier.
#include "image/image.h"
#include "image/pixel_kernel.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Texts of the std::invalid_argument exceptions. Scale throws the filters' own texts for an
// unsupported format, so the error reads the same whichever of them finds it.
const char* const point_message = "void image_c::PointScale(...)";
const char* const bilinear_message = "void image_c::BilinearScale(...)";
const char* const bicubic_message = "void image_c::BicubicScale(...)";
const char* const scale_message = "void image_c::Scale(int _width, int _height, resample_e _resample)";
const char* const diffuse_message = "void image_c::DiffuseError(format_e _format)";

// One side of a resampling: the buffer and its layout.
struct plane_t {
  // Not const even for a source, so that one type serves both sides. Prepare casts the const away
  // and the filters only read through a source plane.
  uint8_t* pixels;
  int width;
  int height;
  // Bytes from the start of one row to the start of the next.
  size_t pitch;
};

// Checks both sides as the filters do: false when there is nothing to do, an exception for an unsupported format.
bool Prepare(plane_t& _destination, plane_t& _source, void* _destination_pixels, int _destination_width,
             int _destination_height, int _destination_modulo, const void* _source_pixels, int _source_width,
             int _source_height, int _source_modulo, format_e _format, const char* _message) {
  if (!image_c::IsValid(_destination_width, _destination_height, _destination_modulo, _format, _destination_pixels) ||
      !image_c::IsValid(_source_width, _source_height, _source_modulo, _format, _source_pixels))
    return false;
  // Equal sizes write nothing at all, not even a plain copy, and return before the format is
  // looked at.
  if (_destination_width == _source_width && _destination_height == _source_height) return false;
  // KernelBytes gives the bytes per pixel that the filters step by, and 0 marks a format they
  // cannot work on.
  if (KernelBytes(_format) == 0) throw std::invalid_argument(_message);
  _destination = {static_cast<uint8_t*>(_destination_pixels), _destination_width, _destination_height,
                  image_c::Pitch(_destination_width, _destination_modulo, _format)};
  _source = {const_cast<uint8_t*>(static_cast<const uint8_t*>(_source_pixels)), _source_width, _source_height,
             image_c::Pitch(_source_width, _source_modulo, _format)};
  return true;
}

// 16.16 step from a source length to a destination length, truncated.
int64_t FixedStep(int _source, int _destination) { return int64_t(double(_source) * 65536.0 / _destination); }

// Saturates where a plain cast would wrap: 300 becomes 255 and -3 becomes 0.
uint8_t ClampByte(int _value) { return uint8_t(std::min(std::max(_value, 0), 255)); }

// Bicubic rows are filtered horizontally once and kept while the next destination rows still need them.
class bicubic_rows_c {
 public:
  // Keeps references to the taps and weights, not copies, so both vectors must outlive this
  // object.
  bicubic_rows_c(const plane_t& _source, int _channels, const std::vector<int>& _taps,
                 const std::vector<double>& _weights, int _destination_width)
      : source(_source), channels(_channels), taps(_taps), weights(_weights), width(_destination_width) {
    for (int i = 0; i < 4; ++i) {
      rows[i].assign(size_t(width) * channels, 0.0);
      // Taps are clamped to 0 or more, so -1 matches no row and marks the slot as empty.
      tags[i] = -1;
    }
    line.resize(size_t(source.width) * channels);
  }

  // The horizontally filtered source row, computing it into a slot that the other wanted rows do not use.
  const double* Row(int _row, const int _wanted[4]) {
    // Destination rows close together share most of their taps. Going from rows 0, 1, 2, 3 to 1,
    // 2, 3, 4 finds three of them here and filters just row 4.
    for (int i = 0; i < 4; ++i)
      if (tags[i] == _row) return rows[i].data();
    // The search for a slot ends only if _row is itself one of the four wanted rows. It is in no
    // slot at this point, so the other wanted rows fill at most three slots and one is free to be
    // overwritten.
    int slot = 0;
    while (std::find(_wanted, _wanted + 4, tags[slot]) != _wanted + 4) ++slot;
    tags[slot] = _row;
    Filter(_row, rows[slot].data());
    return rows[slot].data();
  }

 private:
  void Filter(int _row, double* _out) {
    const uint8_t* in = source.pixels + source.pitch * size_t(_row);
    // The row is turned into doubles once, since each source pixel may feed several destination
    // pixels.
    for (size_t i = 0; i < line.size(); ++i) line[i] = double(in[i]);
    // The code after this branch has a step of 4 built in, so a format that passes Prepare must
    // have 1 or 4 kernel bytes.
    if (channels == 1) {
      for (int x = 0; x < width; ++x) {
        const int* t = &taps[size_t(x) * 4];
        const double* w = &weights[size_t(x) * 4];
        _out[x] = w[0] * line[t[0]] + w[1] * line[t[1]] + w[2] * line[t[2]] + w[3] * line[t[3]];
      }
      return;
    }
    for (int x = 0; x < width; ++x) {
      const int* t = &taps[size_t(x) * 4];
      const double* w = &weights[size_t(x) * 4];
      const double* p0 = &line[size_t(t[0]) * 4];
      const double* p1 = &line[size_t(t[1]) * 4];
      const double* p2 = &line[size_t(t[2]) * 4];
      const double* p3 = &line[size_t(t[3]) * 4];
      double* o = _out + size_t(x) * 4;
      for (int c = 0; c < 4; ++c) o[c] = w[0] * p0[c] + w[1] * p1[c] + w[2] * p2[c] + w[3] * p3[c];
    }
  }

  plane_t source;
  int channels;
  const std::vector<int>& taps;
  const std::vector<double>& weights;
  int width;
  std::vector<double> rows[4];
  // The source row each slot holds. No row is in two slots, because Row computes one only when no
  // tag matches.
  int tags[4];
  std::vector<double> line;
};

// Taps and weights of the cubic convolution (a = -0.5) for every destination position along one axis.
void BicubicAxis(int _source, int _destination, std::vector<int>& _taps, std::vector<double>& _weights) {
  const float a = -0.5f;
  // Source pixels per destination pixel: 0.5 when 4 pixels become 8.
  const float s = float(_source) / float(_destination);
  _taps.resize(size_t(_destination) * 4);
  _weights.resize(size_t(_destination) * 4);
  // Positions advance by addition, as the resampler always has.
  float p = (s + 1.0f) * 0.5f;
  // p is the sample's place in the source plus 1, which keeps it positive so that the cast to int
  // rounds down. For 4 pixels to 8 it starts at 0.75, giving i = 0 and t = 0.75: the sample lies
  // three quarters of the way from pixel i - 1 to pixel i.
  for (int j = 0; j < _destination; ++j, p += s) {
    const int i = int(p);
    const float t = p - float(i);
    const float t2 = t * t;
    const float t3 = t2 * t;
    double* w = &_weights[size_t(j) * 4];
    // The four weights sum to 1 for any t, so flat areas keep their value. At t = 0 they are 0, 1,
    // 0, 0, and at t = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625; the negative outer ones
    // sharpen edges and can overshoot.
    w[0] = a * (t3 - 2.0f * t2 + t);
    w[1] = (a + 2.0f) * t3 - (a + 3.0f) * t2 + 1.0f;
    w[2] = (2.0f * a + 3.0f) * t2 - (a + 2.0f) * t3 - a * t;
    w[3] = a * (t2 - t3);
    // Taps beyond either end repeat the edge pixel: i = 0 asks for -2, -1, 0, 1 and gets 0, 0, 0,
    // 1.
    for (int k = 0; k < 4; ++k) _taps[size_t(j) * 4 + k] = std::min(std::max(i - 2 + k, 0), _source - 1);
  }
}

}  // namespace

// Takes the one source pixel under the centre of each destination pixel, with no blending. The
// source is read while the destination is written, so the two buffers must not overlap.
void image_c::PointScale(void* _destination, int _destination_width, int _destination_height, int _destination_modulo,
                         const void* _source, int _source_width, int _source_height, int _source_modulo,
                         format_e _format) {
  plane_t out, in;
  if (!Prepare(out, in, _destination, _destination_width, _destination_height, _destination_modulo, _source,
               _source_width, _source_height, _source_modulo, _format, point_message))
    return;
  const int bytes = KernelBytes(_format);
  // Going from 4 pixels to 8, the step is 32768, half a source pixel.
  const int64_t step_x = FixedStep(in.width, out.width);
  const int64_t step_y = FixedStep(in.height, out.height);
  std::vector<size_t> columns(size_t(out.width));
  // Starting half a step in samples the centres: for 4 pixels to 8 the positions 16384, 49152,
  // 81920 pick pixels 0, 0, 1. As the step is rounded down, the last position stays inside the
  // source. The byte offsets are kept because every row uses the same ones.
  for (int64_t i = 0, p = step_x / 2; i < out.width; ++i, p += step_x) columns[size_t(i)] = size_t(p >> 16) * bytes;
  for (int64_t j = 0, p = step_y / 2; j < out.height; ++j, p += step_y) {
    const uint8_t* row = in.pixels + in.pitch * size_t(p >> 16);
    uint8_t* dst = out.pixels + out.pitch * size_t(j);
    // One-byte formats copy a byte per pixel; the rest move whole four-byte pixels, so a bgr
    // pixel's fourth byte is carried over as it is.
    if (bytes == 1) {
      for (int i = 0; i < out.width; ++i) dst[i] = row[columns[size_t(i)]];
    } else {
      for (int i = 0; i < out.width; ++i) std::memcpy(dst + size_t(i) * 4, row + columns[size_t(i)], 4);
    }
  }
}

void image_c::BilinearScale(void* _destination, int _destination_width, int _destination_height,
                            int _destination_modulo, const void* _source, int _source_width, int _source_height,
                            int _source_modulo, format_e _format) {
  plane_t out, in;
  if (!Prepare(out, in, _destination, _destination_width, _destination_height, _destination_modulo, _source,
               _source_width, _source_height, _source_modulo, _format, bilinear_message))
    return;
  const int bytes = KernelBytes(_format);
  // The fourth byte of a bgr pixel is not blended; it is written as 0 after the channels.
  const int channels = _format == bgr ? 3 : bytes;
  // Positions sit half a pixel in, so sample centres line up and the edge pixels repeat.
  const auto position = [](int64_t _p, int _size, size_t& _low, size_t& _high, int& _fraction) {
    // The start positions add 32768, so n is the right or lower neighbour and n - 1 the left or
    // upper one. For 4 pixels to 8, the first position 49152 gives n = 0, and both neighbours
    // clamp to pixel 0. The second, 81920, gives pixels 0 and 1 with a fraction of 64, a quarter
    // of the way.
    const int64_t n = _p >> 16;
    _high = size_t(std::min<int64_t>(n, _size - 1));
    _low = size_t(std::max<int64_t>(n - 1, 0));
    _fraction = int((_p >> 8) & 255);
  };
  const int64_t step_x = FixedStep(in.width, out.width);
  const int64_t step_y = FixedStep(in.height, out.height);
  // Column offsets and fractions are the same for every row, so they are worked out once, already
  // multiplied into bytes.
  std::vector<size_t> c0(size_t(out.width)), c1(size_t(out.width));
  std::vector<int> fx(size_t(out.width));
  for (int64_t i = 0, p = step_x / 2 + 32768; i < out.width; ++i, p += step_x) {
    position(p, in.width, c0[size_t(i)], c1[size_t(i)], fx[size_t(i)]);
    c0[size_t(i)] *= bytes;
    c1[size_t(i)] *= bytes;
  }
  for (int64_t j = 0, p = step_y / 2 + 32768; j < out.height; ++j, p += step_y) {
    size_t r0, r1;
    int fy;
    position(p, in.height, r0, r1, fy);
    const uint8_t* upper = in.pixels + in.pitch * r0;
    const uint8_t* lower = in.pixels + in.pitch * r1;
    uint8_t* dst = out.pixels + out.pitch * size_t(j);
    for (int i = 0; i < out.width; ++i) {
      // The four neighbours: a and b on the upper row, c and d on the lower, with a and c to the
      // left.
      const uint8_t* a = upper + c0[size_t(i)];
      const uint8_t* b = upper + c1[size_t(i)];
      const uint8_t* c = lower + c0[size_t(i)];
      const uint8_t* d = lower + c1[size_t(i)];
      const int f = fx[size_t(i)];
      uint8_t* o = dst + size_t(i) * bytes;
      for (int k = 0; k < channels; ++k) {
        // Each blend scales by 256, so the final shift by 16 removes both factors. With 0 on the
        // left, 100 on the right and a fraction of 64, top is 6400; if the lower row is the same,
        // the result is 25. The largest value, 255 * 65536, fits in an int.
        const int top = a[k] * 256 + (b[k] - a[k]) * f;
        const int bottom = c[k] * 256 + (d[k] - c[k]) * f;
        o[k] = uint8_t((top * 256 + (bottom - top) * fy) >> 16);
      }
      if (_format == bgr) o[3] = 0;
    }
  }
}

void image_c::BicubicScale(void* _destination, int _destination_width, int _destination_height, int _destination_modulo,
                           const void* _source, int _source_width, int _source_height, int _source_modulo,
                           format_e _format) {
  plane_t out, in;
  if (!Prepare(out, in, _destination, _destination_width, _destination_height, _destination_modulo, _source,
               _source_width, _source_height, _source_modulo, _format, bicubic_message))
    return;
  // Unlike the bilinear filter, this one runs a bgr pixel's fourth byte through the sums too, and
  // clears it once the row is done.
  const int channels = KernelBytes(_format);
  std::vector<int> column_taps, row_taps;
  std::vector<double> column_weights, row_weights;
  // The axes are independent, so each gets its own table of four taps and four weights per
  // destination position.
  BicubicAxis(in.width, out.width, column_taps, column_weights);
  BicubicAxis(in.height, out.height, row_taps, row_weights);
  // The 4 x 4 sum is taken as four horizontally filtered rows weighted by the row weights, summed in double so
  // that truncation does not take a unit off results that are whole numbers.
  bicubic_rows_c rows(in, channels, column_taps, column_weights, out.width);
  const size_t count = size_t(out.width) * channels;
  for (int j = 0; j < out.height; ++j) {
    const int* t = &row_taps[size_t(j) * 4];
    const double* w = &row_weights[size_t(j) * 4];
    // All four calls pass the same wanted rows, so none of them overwrites a row that an earlier
    // call returned. At the top and bottom edges taps repeat, and several of these pointers are
    // then equal.
    const double* h0 = rows.Row(t[0], t);
    const double* h1 = rows.Row(t[1], t);
    const double* h2 = rows.Row(t[2], t);
    const double* h3 = rows.Row(t[3], t);
    uint8_t* dst = out.pixels + out.pitch * size_t(j);
    for (size_t i = 0; i < count; ++i) {
      // The sum can leave the byte range beside a hard edge: weights -0.0625, 0.5625, 0.5625,
      // -0.0625 on 0, 255, 255, 0 give 286.875, which is stored as 255.
      const double v = w[0] * h0[i] + w[1] * h1[i] + w[2] * h2[i] + w[3] * h3[i];
      // Truncation toward zero, then the overshoot of the kernel is clamped away.
      dst[i] = ClampByte(int(std::min(std::max(v, -1.0), 256.0)));
    }
    if (_format == bgr)
      for (int i = 0; i < out.width; ++i) dst[size_t(i) * 4 + 3] = 0;
  }
}

void ScalePixels(void* _destination, int _destination_width, int _destination_height, int _destination_modulo,
                 const void* _source, int _source_width, int _source_height, int _source_modulo, format_e _format,
                 resample_e _resample) {
  // A value outside the three cases writes nothing and raises no error, so a caller has to check
  // it first, as Scale does.
  switch (_resample) {
    case resample_point:
      image_c::PointScale(_destination, _destination_width, _destination_height, _destination_modulo, _source,
                          _source_width, _source_height, _source_modulo, _format);
      break;
    case resample_bilinear:
      image_c::BilinearScale(_destination, _destination_width, _destination_height, _destination_modulo, _source,
                             _source_width, _source_height, _source_modulo, _format);
      break;
    case resample_bicubic:
      image_c::BicubicScale(_destination, _destination_width, _destination_height, _destination_modulo, _source,
                            _source_width, _source_height, _source_modulo, _format);
      break;
  }
}

void image_c::Scale(int _width, int _height, resample_e _resample) {
  // An invalid image or a side below 1 is ignored silently, while an unsupported filter or format
  // throws.
  if (!IsValid() || _width < 1 || _height < 1) return;
  if (_width == width && _height == height) return;
  // Refuse up front whatever the filter would skip, so that no unwritten buffer is ever installed.
  if (_resample != resample_point && _resample != resample_bilinear && _resample != resample_bicubic)
    throw std::invalid_argument(scale_message);
  if (KernelBytes(format) == 0)
    throw std::invalid_argument(_resample == resample_point      ? point_message
                                : _resample == resample_bilinear ? bilinear_message
                                                                 : bicubic_message);
  // The new buffer is filled before the old one is freed, so if the allocation or the filter
  // throws, the image keeps its pixels and size.
  std::unique_ptr<uint8_t[]> buffer(Allocate(_width, _height, format));
  ScalePixels(buffer.get(), _width, _height, 0, data, width, height, modulo, format, _resample);
  delete[] data;
  // Ownership passes from the unique_ptr to the image, which holds its pixels as a plain array.
  data = buffer.release();
  width = _width;
  height = _height;
  // The new rows were written with a modulo of 0, so the old value no longer describes the buffer.
  modulo = 0;
}

// Rounds each channel down to the precision of the target format and spreads what was lost over
// neighbours not yet visited, in the 7, 3, 5, 1 sixteenths of Floyd-Steinberg. The image keeps its
// own format; just the values change, ready for a conversion.
void image_c::DiffuseError(format_e _format) {
  // Alpha, red, green, blue bytes of the precision each target keeps; 0 for targets without one.
  static const uint32_t masks[] = {
      0,          0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFF8FCF8, 0xFFF8F8F8, 0x80F8F8F8,
      0xFFF0F0F0, 0xF0F0F0F0, 0x80F8FCF8, 0xF0F8FCF8, 0xFFF8FCF8, 0,          0,
  };
  if (!IsValid()) return;
  // The table is indexed by format_e, and a value beyond its end counts as a target without a
  // mask.
  const uint32_t mask = unsigned(_format) < sizeof(masks) / sizeof(masks[0]) ? masks[_format] : 0;
  if (mask == 0 || (format != bgr && format != bgra)) throw std::invalid_argument(diffuse_message);
  const int channels = format == bgr ? 3 : 4;
  // A bgr image has no alpha to round, so that part of the mask is dropped and its fourth byte
  // ends up as 0.
  const uint32_t used = format == bgr ? mask & 0x00FFFFFF : mask;
  // The target keeps all the bits the image has, so there is no error to spread.
  if (used == (format == bgr ? 0x00FFFFFFu : 0xFFFFFFFFu)) return;
  uint8_t keep[4];
  // Byte 0 is blue, matching the order in memory: 0xFFF8FCF8 gives keep values of F8, FC, F8 and
  // FF.
  for (int c = 0; c < 4; ++c) keep[c] = uint8_t(used >> (8 * c));
  const size_t pitch = Pitch();
  // Adds a share of the errors to one neighbour; a bgr neighbour's fourth byte is written as 0.
  const auto spread = [&](uint8_t* _pixel, const int _error[4], int _weight) {
    // Masking can only lower a value, so errors are 0 or more and shares are rounded down. A
    // channel of 103 kept to F8 becomes 96 with an error of 7, which adds 3 to the right, 1 below
    // left, 2 below and 0 below right.
    for (int c = 0; c < channels; ++c) _pixel[c] = ClampByte(_pixel[c] + ((_error[c] * _weight) >> 4));
    if (channels == 3) _pixel[3] = 0;
  };
  // The order matters: shares go to the right and to the row below, so each pixel has received all
  // of its shares before it is rounded.
  for (int y = 0; y < height; ++y) {
    uint8_t* row = data + pitch * size_t(y);
    uint8_t* below = y + 1 < height ? row + pitch : nullptr;
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = row + size_t(x) * 4;
      int error[4];
      for (int c = 0; c < 4; ++c) {
        const uint8_t q = pixel[c] & keep[c];
        error[c] = pixel[c] - q;
        pixel[c] = q;
      }
      const bool right = x + 1 < width;
      // Shares that would fall outside the image are dropped, not moved to another neighbour.
      if (right) spread(pixel + 4, error, 7);
      if (below) {
        if (x > 0) spread(below + size_t(x - 1) * 4, error, 3);
        spread(below + size_t(x) * 4, error, 5);
        if (right) spread(below + size_t(x + 1) * 4, error, 1);
      }
    }
  }
}

// Copies a rectangle of pixels between two buffers of the same format whose rows may be spaced
// differently. Invalid arguments, or the same pointer on both sides, do nothing.
void CopyPixels(void* _destination, int _destination_modulo, const void* _source, int _source_modulo, int _width,
                int _height, format_e _format) {
  if (!image_c::IsValid(_width, _height, _destination_modulo, _format, _destination) ||
      !image_c::IsValid(_width, _height, _source_modulo, _format, _source) || _destination == _source)
    return;
  uint8_t* out = static_cast<uint8_t*>(_destination);
  const uint8_t* in = static_cast<const uint8_t*>(_source);
  // Without a modulo on either side the rows follow each other directly, so one move covers the
  // whole block.
  if (_destination_modulo == 0 && _source_modulo == 0) {
    std::memmove(out, in, image_c::Size(_width, _height, _format));
    return;
  }
  const size_t out_pitch = image_c::Pitch(_width, _destination_modulo, _format);
  const size_t in_pitch = image_c::Pitch(_width, _source_modulo, _format);
  // Just the pixels of a row are copied, which leaves the destination's bytes between rows
  // untouched.
  const size_t bytes = size_t(_width) * size_t(image_c::Bpp(_format)) / 8;
  // Two windows onto one parent may overlap: copy the rows in the order that reads each before it is written.
  if (out > in) {
    // If the destination starts one row below the source, writing its row 0 covers source row 1,
    // so row 1 has to be copied first. The move within a row copes with windows that are shifted
    // sideways.
    for (int y = _height - 1; y >= 0; --y) std::memmove(out + out_pitch * size_t(y), in + in_pitch * size_t(y), bytes);
  } else {
    for (int y = 0; y < _height; ++y) std::memmove(out + out_pitch * size_t(y), in + in_pitch * size_t(y), bytes);
  }
}

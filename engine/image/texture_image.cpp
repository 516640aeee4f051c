/*
 * Keeps a texture as one face, or six for a cube, each a vector of images with the largest level
 * first. The members width, height and format describe level 0, and IsValid() checks the levels
 * against them, so an operation that changes the levels must bring these members up to date.
 * Create() allocates the levels, CreateMipmaps() fills in a chain by averaging, and Scale()
 * resizes or rebuilds one. The remaining operations check validity first and then apply the
 * image_c method of the same name to each level.
 */
#include "image/texture_image.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// The 2x2 average of a level into the next: columns 2x, 2x + 1 and rows 2y, 2y + 1 of the source; a side of one
// pixel repeats its only column or row.
template <typename F>
void Average(const image_c& _source, image_c& _destination, F _pixel) {
  const int sw = _source.Width(), sh = _source.Height();
  // Pixels are stepped over in whole bytes, so this suits formats whose pixels and channels fill
  // whole bytes.
  const size_t bytes = size_t(image_c::Bpp(_source.Format()) / 8);
  const size_t source_pitch = _source.Pitch(), destination_pitch = _destination.Pitch();
  for (int y = 0; y < _destination.Height(); ++y) {
    // The clamp handles a source of one row: for y = 0 both 0 and 1 become row 0. With four rows,
    // y = 1 reads rows 2 and 3.
    const uint8_t* row0 = _source.Data() + size_t(std::min(2 * y, sh - 1)) * source_pitch;
    const uint8_t* row1 = _source.Data() + size_t(std::min(2 * y + 1, sh - 1)) * source_pitch;
    uint8_t* d = _destination.Data() + size_t(y) * destination_pitch;
    for (int x = 0; x < _destination.Width(); ++x, d += bytes) {
      size_t x0 = size_t(std::min(2 * x, sw - 1)) * bytes, x1 = size_t(std::min(2 * x + 1, sw - 1)) * bytes;
      _pixel(d, row0 + x0, row0 + x1, row1 + x0, row1 + x1);
    }
  }
}

// Fills the destination, which must already have the halved size and the same format. Other
// formats than those listed leave it untouched, so CreateMipmaps() rejects them beforehand.
void AverageLevel(const image_c& _source, image_c& _destination) {
  // With one side of 1 the repeated samples make (a + a + b + b) >> 2, which equals (a + b) >> 1.
  auto mean = [](uint32_t _a, uint32_t _b, uint32_t _c, uint32_t _d) { return uint8_t((_a + _b + _c + _d) >> 2); };
  switch (_source.Format()) {
    case grayscale:
    case alpha:
      Average(_source, _destination,
              [&](uint8_t* _o, const uint8_t* _a, const uint8_t* _b, const uint8_t* _c, const uint8_t* _d) {
                // The shift rounds down: 1, 2, 3 and 4 give 10 >> 2 = 2.
                _o[0] = mean(*_a, *_b, *_c, *_d);
              });
      break;
    case bgr:
    case bgra: {
      const int channels = _source.Format() == bgra ? 4 : 3;
      Average(_source, _destination,
              [&](uint8_t* _o, const uint8_t* _a, const uint8_t* _b, const uint8_t* _c, const uint8_t* _d) {
                for (int i = 0; i < channels; ++i) _o[i] = mean(_a[i], _b[i], _c[i], _d[i]);
                // Three-channel pixels still take four bytes here, and the spare one gets a
                // defined value.
                if (channels == 3) _o[3] = 0;
              });
      break;
    }
    case uvw:
      Average(_source, _destination,
              [](uint8_t* _o, const uint8_t* _a, const uint8_t* _b, const uint8_t* _c, const uint8_t* _d) {
                const int8_t* samples[4] = {reinterpret_cast<const int8_t*>(_a), reinterpret_cast<const int8_t*>(_b),
                                            reinterpret_cast<const int8_t*>(_c), reinterpret_cast<const int8_t*>(_d)};
                int sum[3] = {0, 0, 0};
                // Each normal is weighted by its fourth component, the agreement stored by an
                // earlier pass, so samples that were already blurred count for less.
                for (const int8_t* s : samples)
                  for (int i = 0; i < 3; ++i) sum[i] += int(s[i]) * int(s[3]);
                const float scale = 1.550003e-5f;  // 1 / (4 * 127 * 127)
                float v[3] = {float(sum[0]) * scale, float(sum[1]) * scale, float(sum[2]) * scale};
                // Four equal unit normals with full weight give a length of about 1, and the more
                // they differ the shorter it gets. Two perpendicular directions in equal parts
                // give 0.707.
                float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                int8_t* out = reinterpret_cast<int8_t*>(_o);
                if (!(length > 0.0f)) {
                  // Normals that cancel out: point straight up and record that they did not agree at all.
                  out[0] = 0;
                  out[1] = 0;
                  out[2] = 127;
                  out[3] = 0;
                  return;
                }
                for (int i = 0; i < 3; ++i) out[i] = int8_t(int(127.0f * v[i] / length));
                // The limit keeps the cast in range. Samples longer than a unit normal, such as
                // (127, 127, 127) with weight 127, have length 1.73 and would give 219.
                out[3] = int8_t(std::min(127, int(127.0f * length)));
              });
      break;
    default:
      break;
  }
}

const char* const create_message =
    "void texture_image_c::Create(int _width, int _height, format_e _format, bool _mipmaps, bool _cubic)";
const char* const create_mipmaps_message = "void texture_image_c::CreateMipmaps()";

}  // namespace

// Starts with one empty level, so the texture is not valid yet but Image(0) has an element to
// refer to. After Release() there is none.
texture_image_c::texture_image_c() { faces[0].resize(1); }

texture_image_c::texture_image_c(int _width, int _height, format_e _format, bool _mipmaps, bool _cubic) {
  Create(_width, _height, _format, _mipmaps, _cubic);
}

size_t texture_image_c::Size() const {
  size_t size = 0;
  for (int f = 0; f < Faces(); ++f)
    for (const image_c& level : faces[f]) size += level.Size();
  return size;
}

bool texture_image_c::IsValid() const {
  // Covers a texture that was released or created with a size of zero.
  if (faces[0].empty()) return false;
  const bool cubic = IsCubic();
  if (cubic && width != height) return false;
  if ((HasMipmaps() || Compressed()) && (!IsPowerOfTwo(width) || !IsPowerOfTwo(height))) return false;
  for (int f = 0; f < Faces(); ++f) {
    const std::vector<image_c>& levels = faces[f];
    // Every face of a cube has the chain of face 0; readers and writers index them alike.
    if (levels.size() != faces[0].size()) return false;
    // The size expected of the current level, halved on each round and held at 1 once a side gets
    // there.
    int w = width, h = height;
    for (size_t l = 0; l < levels.size(); ++l) {
      const image_c& level = levels[l];
      if (!level.IsValid() || level.Width() != w || level.Height() != h || level.Modulo() != 0 ||
          level.Format() != format)
        return false;
      // Halving 1 x 1 gives 1 x 1 again, so without this check surplus levels of that size would
      // pass.
      if (w == 1 && h == 1 && l + 1 != levels.size()) return false;
      w = std::max(1, w / 2);
      h = std::max(1, h / 2);
    }
    if (levels.size() > 1 && (w != 1 || h != 1)) return false;
  }
  return true;
}

void texture_image_c::Release() {
  width = height = 0;
  format = unspecified;
  for (std::vector<image_c>& levels : faces) levels.clear();
}

void texture_image_c::Create(int _width, int _height, format_e _format, bool _mipmaps, bool _cubic) {
  // The same request keeps the existing pixels and does not clear them. The texture's properties
  // are compared, not the contents of the levels.
  if (width == _width && height == _height && format == _format && HasMipmaps() == _mipmaps && IsCubic() == _cubic)
    return;
  // Comes before the checks, so a refused or empty request also loses the old contents.
  Release();
  if (_width < 1 || _height < 1 || _format == unspecified) return;
  if (((_mipmaps || image_c::Compressed(_format)) && (!IsPowerOfTwo(_width) || !IsPowerOfTwo(_height))) ||
      (_cubic && _width != _height))
    throw std::invalid_argument(create_message);
  try {
    for (int f = 0; f < (_cubic ? 6 : 1); ++f) {
      std::vector<image_c>& levels = faces[f];
      int w = _width, h = _height;
      levels.emplace_back(w, h, _format);
      // 8 x 2 is followed by 4 x 1, 2 x 1 and 1 x 1; the loop ends when both sides are 1.
      while (_mipmaps && (w > 1 || h > 1)) {
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
        levels.emplace_back(w, h, _format);
      }
    }
  } catch (...) {
    // An allocation may fail when some faces are already filled. Dropping them leaves an empty
    // texture instead of a partial one.
    Release();
    throw;
  }
  // Set last, so they keep the empty state from Release() until all levels exist.
  width = _width;
  height = _height;
  format = _format;
}

void texture_image_c::CreateMipmaps() {
  // An invalid texture or one with a chain is left alone without an exception.
  if (!IsValid() || HasMipmaps()) return;
  if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height) ||
      !(format == grayscale || format == alpha || format == bgr || format == bgra || format == uvw))
    throw std::invalid_argument(create_mipmaps_message);
  for (int f = 0; f < Faces(); ++f) {
    std::vector<image_c>& levels = faces[f];
    // A 1 x 1 texture does not enter the loop and stays at one level.
    while (levels.back().Width() > 1 || levels.back().Height() > 1) {
      // This reference is used up before push_back, which may move the vector's elements and leave
      // it dangling.
      const image_c& last = levels.back();
      image_c next(std::max(1, last.Width() / 2), std::max(1, last.Height() / 2), format);
      AverageLevel(last, next);
      levels.push_back(std::move(next));
    }
  }
}

void texture_image_c::Fill(bgra_c _bgra) {
  if (!IsValid()) return;
  for (int f = 0; f < Faces(); ++f)
    for (image_c& level : faces[f]) level.Fill(_bgra);
}

// Reduces the pixels to what _format can show but leaves them stored as before, so the format
// member is not changed, unlike in ChangeFormat().
void texture_image_c::DiffuseError(format_e _format) {
  if (!IsValid() || _format == format) return;
  for (int f = 0; f < Faces(); ++f)
    for (image_c& level : faces[f]) level.DiffuseError(_format);
}

void texture_image_c::ChangeFormat(format_e _format) {
  if (!IsValid() || _format == format) return;
  for (int f = 0; f < Faces(); ++f)
    for (image_c& level : faces[f]) level.ChangeFormat(_format);
  // Assigned after the loop. The levels share one format, so an unsupported conversion throws at
  // the first of them and the old value stays.
  format = _format;
}

void texture_image_c::MakeNormalMap(format_e _format, bool _wrap) {
  if (!IsValid() || _format == format) return;
  // Each level makes its normals from its own heights; they are not averaged from the level above.
  for (int f = 0; f < Faces(); ++f)
    for (image_c& level : faces[f]) level.MakeNormalMap(_format, _wrap);
  format = _format;
}

void texture_image_c::Scale(int _width, int _height, resample_e _resample) {
  if (!IsValid() || (_width == width && _height == height)) return;
  for (int f = 0; f < Faces(); ++f) {
    std::vector<image_c>& levels = faces[f];
    levels[0].Scale(_width, _height, _resample);
    // Index of the last level the new size needs. It stays 0 for a texture without mipmaps, which
    // then keeps its single level.
    size_t i = 0;
    if (levels.size() > 1) {
      int w = _width, h = _height;
      while (w >= 2 || h >= 2) {
        ++i;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
        // Existing levels are resampled from their own pixels. Going from 16 x 16 to 32 x 32 needs
        // index 5 while the old chain ends at 4, so one level is appended.
        if (i < levels.size()) {
          levels[i].Scale(w, h, _resample);
        } else {
          image_c next(w, h, format);
          // The level before has already been scaled in this loop, so it has twice the size of the
          // new one, apart from sides held at 1.
          const image_c& previous = levels[i - 1];
          ScalePixels(next.Data(), w, h, 0, previous.Data(), previous.Width(), previous.Height(), previous.Modulo(),
                      format, _resample);
          levels.push_back(std::move(next));
        }
      }
    }
    // Cuts off levels a smaller chain no longer needs: 16 x 16 to 4 x 2 stops at i = 2 and keeps
    // three of five.
    levels.resize(std::min(levels.size(), i + 1));
  }
  width = _width;
  height = _height;
}

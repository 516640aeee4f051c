// Conversion between pixel formats, DXT decoding, and DXT compression through the texture tools.
#include "core/byte_order.h"
#include "image/image.h"

#include <cstring>
#include <stdexcept>

#include "texturetools/texturetools.h"

namespace {

// The text of all four exceptions thrown here: a failed compression, a DXT destination of
// unsuitable size, and a pair without a routine, which is refused in both ChangeFormat methods.
// Callers tell a refusal by std::invalid_argument, not by this text.
const char* const change_format_message = "void image_c::ChangeFormat(...)";

// One pixel with 8-bit channels; a = 0 for sources without alpha.
struct pixel_t {
  // Wide fields let the Expand and Luminance products and the shifts in Write run without casts.
  // The values stay within 0 to 255.
  uint32_t b, g, r, a;
};

inline uint32_t Expand1(uint32_t _c) { return _c ? 255 : 0; }
// 17 copies the four bits into both halves of the byte: 15 gives 255, 8 gives 136.
inline uint32_t Expand4(uint32_t _c) { return _c * 17; }
// Multiplying by 2106 / 256 stretches 0..31 over 0..255 without a division: 31 * 2106 = 65286, and
// >> 8 gives 255; 16 gives 131. Write's >> 3 returns the original five bits, so expanding and
// reducing loses nothing.
inline uint32_t Expand5(uint32_t _c) { return (_c * 2106) >> 8; }
// The same for six bits: 63 * 1037 = 65331, and >> 8 gives 255. Shifting right by 2 returns the
// original value.
inline uint32_t Expand6(uint32_t _c) { return (_c * 1037) >> 8; }
// The weights add up to 65536, so a grey pixel keeps its exact value and white stays 255.
// image_c::Fill repeats these weights; change both together, or a filled image and a converted one
// will differ.
inline uint32_t Luminance(uint32_t _r, uint32_t _g, uint32_t _b) { return (_r * 19661 + _g * 38666 + _b * 7209) >> 16; }

// Declared without a body: Recode for a format that has no specialization below fails to compile
// instead of going wrong at run time.
template <format_e F>
struct codec_t;

// Reading spreads the one byte over blue, green and red; writing folds the three into luminance
// and drops alpha.
template <>
struct codec_t<grayscale> {
  static constexpr size_t bytes = 1;
  static pixel_t Read(const uint8_t* _p) { return {_p[0], _p[0], _p[0], 0}; }
  static void Write(uint8_t* _p, const pixel_t& _c) { _p[0] = uint8_t(Luminance(_c.r, _c.g, _c.b)); }
};

// The fourth byte is padding. It is ignored on reading and cleared on writing, so a converted
// image holds no leftover bytes there.
template <>
struct codec_t<bgr> {
  static constexpr size_t bytes = 4;
  static pixel_t Read(const uint8_t* _p) { return {_p[0], _p[1], _p[2], 0}; }
  static void Write(uint8_t* _p, const pixel_t& _c) {
    _p[0] = uint8_t(_c.b);
    _p[1] = uint8_t(_c.g);
    _p[2] = uint8_t(_c.r);
    _p[3] = 0;
  }
};

template <>
struct codec_t<bgra> {
  static constexpr size_t bytes = 4;
  static pixel_t Read(const uint8_t* _p) { return {_p[0], _p[1], _p[2], _p[3]}; }
  static void Write(uint8_t* _p, const pixel_t& _c) {
    _p[0] = uint8_t(_c.b);
    _p[1] = uint8_t(_c.g);
    _p[2] = uint8_t(_c.r);
    _p[3] = uint8_t(_c.a);
  }
};

// Red sits in the top five bits, green in the middle six, blue in the low five. Reducing cuts off
// the low bits without rounding: red 255, green 128, blue 0 become 31, 32, 0, stored as 0xFC00.
template <>
struct codec_t<bgr_565> {
  static constexpr size_t bytes = 2;
  static pixel_t Read(const uint8_t* _p) {
    uint32_t v = GetLe16(_p);
    return {Expand5(v & 31), Expand6((v >> 5) & 63), Expand5(v >> 11), 0};
  }
  static void Write(uint8_t* _p, const pixel_t& _c) { PutLe16(_p, (_c.r >> 3) << 11 | (_c.g >> 2) << 5 | _c.b >> 3); }
};

// Bit 15 is unused: Read skips it and Write leaves it 0.
template <>
struct codec_t<bgr_555> {
  static constexpr size_t bytes = 2;
  static pixel_t Read(const uint8_t* _p) {
    uint32_t v = GetLe16(_p);
    return {Expand5(v & 31), Expand5((v >> 5) & 31), Expand5((v >> 10) & 31), 0};
  }
  static void Write(uint8_t* _p, const pixel_t& _c) { PutLe16(_p, (_c.r >> 3) << 10 | (_c.g >> 3) << 5 | _c.b >> 3); }
};

// Alpha is bit 15. Write keeps just the top bit, so 127 becomes 0 and 128 becomes 1, which reads
// back as 255.
template <>
struct codec_t<bgra_5551> {
  static constexpr size_t bytes = 2;
  static pixel_t Read(const uint8_t* _p) {
    uint32_t v = GetLe16(_p);
    return {Expand5(v & 31), Expand5((v >> 5) & 31), Expand5((v >> 10) & 31), Expand1(v >> 15)};
  }
  static void Write(uint8_t* _p, const pixel_t& _c) {
    PutLe16(_p, (_c.a >> 7) << 15 | (_c.r >> 3) << 10 | (_c.g >> 3) << 5 | _c.b >> 3);
  }
};

template <>
struct codec_t<bgr_444> {
  static constexpr size_t bytes = 2;
  static pixel_t Read(const uint8_t* _p) {
    uint32_t v = GetLe16(_p);
    return {Expand4(v & 15), Expand4((v >> 4) & 15), Expand4((v >> 8) & 15), 0};
  }
  static void Write(uint8_t* _p, const pixel_t& _c) { PutLe16(_p, (_c.r >> 4) << 8 | (_c.g >> 4) << 4 | _c.b >> 4); }
};

template <>
struct codec_t<bgra_4444> {
  static constexpr size_t bytes = 2;
  static pixel_t Read(const uint8_t* _p) {
    uint32_t v = GetLe16(_p);
    return {Expand4(v & 15), Expand4((v >> 4) & 15), Expand4((v >> 8) & 15), Expand4(v >> 12)};
  }
  static void Write(uint8_t* _p, const pixel_t& _c) {
    PutLe16(_p, (_c.a >> 4) << 12 | (_c.r >> 4) << 8 | (_c.g >> 4) << 4 | _c.b >> 4);
  }
};

// A routine converts width x height pixels; each side steps by its own pitch.
struct job_t {
  uint8_t* destination;
  size_t destination_pitch;
  format_e destination_format;
  const uint8_t* source;
  size_t source_pitch;
  format_e source_format;
  int width;
  int height;
};

using routine_t = void (*)(const job_t&);

// Expand the source's channels to 8 bits, then reduce them into the destination's fields.
template <format_e S, format_e D>
void Recode(const job_t& _job) {
  // Each pixel is read completely into a pixel_t before its destination is written. That lets
  // image_c::ChangeFormat run this in place when both formats have the same number of bytes per
  // pixel.
  for (int y = 0; y < _job.height; ++y) {
    const uint8_t* s = _job.source + size_t(y) * _job.source_pitch;
    uint8_t* d = _job.destination + size_t(y) * _job.destination_pitch;
    for (int x = 0; x < _job.width; ++x, s += codec_t<S>::bytes, d += codec_t<D>::bytes)
      codec_t<D>::Write(d, codec_t<S>::Read(s));
  }
}

// bgr or bgra into uv (u = red, v = green) or uvw (u, v, w = red, green, blue and the fourth byte), as signed bytes.
template <bool W>
void ColorToVector(const job_t& _job) {
  for (int y = 0; y < _job.height; ++y) {
    const uint8_t* s = _job.source + size_t(y) * _job.source_pitch;
    uint8_t* d = _job.destination + size_t(y) * _job.destination_pitch;
    for (int x = 0; x < _job.width; ++x, s += 4) {
      // All four bytes are fetched before the first write, since for uvw source and destination
      // may be the same buffer and red and blue change places. Flipping the top bit subtracts 128
      // in two's complement: 128 becomes 0, 255 becomes 127, 0 becomes -128.
      uint8_t b = s[0], g = s[1], r = s[2], a = s[3];
      *d++ = r ^ 128;
      *d++ = g ^ 128;
      // uv stops after two bytes per pixel, so d advances by 2 or 4 while s steps by 4.
      if (W) {
        *d++ = b ^ 128;
        *d++ = a ^ 128;
      }
    }
  }
}

// The inverse of ColorToVector<true>: the same bit flip, with u going back to red and w to blue.
// The locals are loaded first because this also runs in place.
void VectorToColor(const job_t& _job) {
  for (int y = 0; y < _job.height; ++y) {
    const uint8_t* s = _job.source + size_t(y) * _job.source_pitch;
    uint8_t* d = _job.destination + size_t(y) * _job.destination_pitch;
    for (int x = 0; x < _job.width; ++x, s += 4, d += 4) {
      uint8_t u = s[0], v = s[1], w = s[2], q = s[3];
      d[0] = w ^ 128;
      d[1] = v ^ 128;
      d[2] = u ^ 128;
      d[3] = q ^ 128;
    }
  }
}

// Both formats hold signed bytes, so u and v are copied unchanged and the other two bytes are
// dropped.
void UvwToUv(const job_t& _job) {
  for (int y = 0; y < _job.height; ++y) {
    const uint8_t* s = _job.source + size_t(y) * _job.source_pitch;
    uint8_t* d = _job.destination + size_t(y) * _job.destination_pitch;
    for (int x = 0; x < _job.width; ++x, s += 4, d += 2) {
      d[0] = s[0];
      d[1] = s[1];
    }
  }
}

// The four colours of a colour block (blue, green, red, alpha each).
void ColorPalette(const uint8_t* _block, bool _three_colour_allowed, uint8_t _palette[4][4]) {
  // The block starts with two 5:6:5 end colours, low byte first. They are kept as raw 16-bit
  // values because their order selects the palette mode below.
  uint32_t c0 = GetLe16(_block), c1 = GetLe16(_block + 2);
  uint32_t e[2][3];
  for (int i = 0; i < 2; ++i) {
    uint32_t c = i ? c1 : c0;
    e[i][0] = Expand5(c & 31);
    e[i][1] = Expand6((c >> 5) & 63);
    e[i][2] = Expand5(c >> 11);
  }
  // In dxt1 the order of the end colours is a switch: c0 > c1 gives four opaque colours, otherwise
  // three and a transparent one. dxt3 and dxt5 carry their own alpha and use four colours whatever
  // the order.
  bool four = !_three_colour_allowed || c0 > c1;
  for (int ch = 0; ch < 3; ++ch) {
    _palette[0][ch] = uint8_t(e[0][ch]);
    _palette[1][ch] = uint8_t(e[1][ch]);
    if (four) {
      // The two thirds between the ends, with + 1 to round to nearest: for ends 255 and 0 the
      // entries are 170 and 85.
      _palette[2][ch] = uint8_t((2 * e[0][ch] + e[1][ch] + 1) / 3);
      _palette[3][ch] = uint8_t((e[0][ch] + 2 * e[1][ch] + 1) / 3);
    } else {
      // Three-colour mode: entry 2 is the midpoint, and entry 3 is black with alpha 0, set after
      // the loop.
      _palette[2][ch] = uint8_t((e[0][ch] + e[1][ch]) / 2);
      _palette[3][ch] = 0;
    }
  }
  _palette[0][3] = _palette[1][3] = _palette[2][3] = 255;
  _palette[3][3] = four ? 255 : 0;
}

// Walks the 4x4 blocks in storage order and writes four bytes per pixel, which is why FindRoutine
// offers it for bgr and bgra alone. The blocks are read as one packed run, so source_pitch is not
// used.
template <format_e S>
void DecodeDxt(const job_t& _job) {
  const size_t block_bytes = S == dxt1 ? 8 : 16;
  // Rounded up, so a partial block at the right or bottom edge counts as a whole one: a width of 6
  // takes two blocks.
  const int blocks_x = (_job.width + 3) / 4, blocks_y = (_job.height + 3) / 4;
  const uint8_t* block = _job.source;
  for (int by = 0; by < blocks_y; ++by) {
    for (int bx = 0; bx < blocks_x; ++bx, block += block_bytes) {
      // dxt3 and dxt5 put eight bytes of alpha in front of the eight colour bytes.
      const uint8_t* colour = S == dxt1 ? block : block + 8;
      uint8_t palette[4][4];
      ColorPalette(colour, S == dxt1, palette);
      // Sixteen 2-bit palette indices, the top left pixel in the lowest bits, running row by row.
      uint32_t indices =
          uint32_t(colour[4]) | uint32_t(colour[5]) << 8 | uint32_t(colour[6]) << 16 | uint32_t(colour[7]) << 24;
      uint8_t alphas[16];
      if (S == dxt3) {
        // Four bits per pixel, two pixels to a byte with the left one in the low half; * 17 widens
        // 0..15 to 0..255.
        for (int i = 0; i < 16; ++i) alphas[i] = uint8_t(((block[i / 2] >> (4 * (i & 1))) & 15) * 17);
      } else if (S == dxt5) {
        uint32_t a0 = block[0], a1 = block[1];
        uint8_t table[8] = {uint8_t(a0), uint8_t(a1)};
        // Here too the order of the ends picks the mode. a0 > a1 gives six values between them:
        // for 255 and 0 the first is (6 * 255 + 3) / 7 = 219. Otherwise four values lie between,
        // and the last two entries are fixed at 0 and 255.
        if (a0 > a1) {
          for (uint32_t i = 1; i <= 6; ++i) table[i + 1] = uint8_t(((7 - i) * a0 + i * a1 + 3) / 7);
        } else {
          for (uint32_t i = 1; i <= 4; ++i) table[i + 1] = uint8_t(((5 - i) * a0 + i * a1 + 2) / 5);
          table[6] = 0;
          table[7] = 255;
        }
        // The sixteen 3-bit indices fill 48 bits and cross byte borders, so the six bytes are
        // joined before shifting.
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i) alphas[i] = table[(bits >> (3 * i)) & 7];
      }
      for (int py = 0; py < 4; ++py) {
        int y = by * 4 + py;
        // Pixels of an edge block beyond the image are skipped; writing them would overrun the row
        // or the buffer.
        if (y >= _job.height) break;
        uint8_t* row = _job.destination + size_t(y) * _job.destination_pitch;
        for (int px = 0; px < 4; ++px) {
          int x = bx * 4 + px;
          if (x >= _job.width) break;
          int i = py * 4 + px;
          const uint8_t* c = palette[(indices >> (2 * i)) & 3];
          uint8_t* d = row + size_t(x) * 4;
          d[0] = c[0];
          d[1] = c[1];
          d[2] = c[2];
          // alphas is filled for dxt3 and dxt5 only, so dxt1 must take its alpha from the palette.
          d[3] = S == dxt1 ? c[3] : alphas[i];
        }
      }
    }
  }
}

void EncodeDxt(const job_t& _job) {
  texturetools::dxt_format_e target = _job.destination_format == dxt1   ? texturetools::dxt_format_dxt1
                                      : _job.destination_format == dxt3 ? texturetools::dxt_format_dxt3
                                                                        : texturetools::dxt_format_dxt5;
  size_t size = image_c::Size(_job.width, _job.height, _job.destination_format);
  bool written = false;
  // The compressor hands its output to the callback. The first piece of exactly the expected size
  // is copied and anything else is ignored, so the destination cannot be overrun. The copy assumes
  // packed blocks, which image_c::ChangeFormat ensures by refusing a destination modulo.
  bool ok = texturetools::CompressDxt(_job.source, _job.width, _job.height, _job.source_pitch, target,
                                      _job.source_format == bgra, [&](const void* _data, size_t _size) {
                                        if (_size != size || written) return;
                                        std::memcpy(_job.destination, _data, _size);
                                        written = true;
                                      });
  // Both checks are needed: the compressor may report success without having delivered a piece of
  // the expected size.
  if (!ok || !written) throw std::invalid_argument(change_format_message);
}

// The eight formats that convert among each other by expanding and reducing channels.
const format_e recoded_formats[] = {grayscale, bgr, bgra, bgr_565, bgr_555, bgra_5551, bgr_444, bgra_4444};

template <format_e S, format_e D>
constexpr routine_t RecodeOrNull() {
  // Equal and relabelled pairs have no routine, so the static ChangeFormat throws for them; the
  // member deals with them before it looks for one. The list must agree with image_c::IsRelabel.
  return (S == D || (S == bgr && D == bgra) || (S == bgra && D == bgr) || (S == bgr_555 && D == bgra_5551) ||
          (S == bgra_5551 && D == bgr_555) || (S == bgr_444 && D == bgra_4444) || (S == bgra_4444 && D == bgr_444))
             ? nullptr
             : &Recode<S, D>;
}

// Turns the run-time destination into a template argument. FindRoutine does the same for the
// source, so together they reach the Recode instance of the pair.
template <format_e S>
constexpr routine_t RecodeFrom(format_e _d) {
  switch (_d) {
    case grayscale:
      return RecodeOrNull<S, grayscale>();
    case bgr:
      return RecodeOrNull<S, bgr>();
    case bgra:
      return RecodeOrNull<S, bgra>();
    case bgr_565:
      return RecodeOrNull<S, bgr_565>();
    case bgr_555:
      return RecodeOrNull<S, bgr_555>();
    case bgra_5551:
      return RecodeOrNull<S, bgra_5551>();
    case bgr_444:
      return RecodeOrNull<S, bgr_444>();
    case bgra_4444:
      return RecodeOrNull<S, bgra_4444>();
    default:
      return nullptr;
  }
}

// The special pairs come first, then the recoded ones. Null means there is no direct way, and
// there is no detour through a third format: bgr_565 to dxt1, for example, has to be converted to
// bgr by the caller first. alpha and uv have no routine as a source.
routine_t FindRoutine(format_e _s, format_e _d) {
  bool colour_source = _s == bgr || _s == bgra;
  bool colour_destination = _d == bgr || _d == bgra;
  if (colour_source && (_d == dxt1 || _d == dxt3 || _d == dxt5)) return &EncodeDxt;
  if (colour_destination && _s == dxt1) return &DecodeDxt<dxt1>;
  if (colour_destination && _s == dxt3) return &DecodeDxt<dxt3>;
  if (colour_destination && _s == dxt5) return &DecodeDxt<dxt5>;
  if (colour_source && _d == uv) return &ColorToVector<false>;
  if (colour_source && _d == uvw) return &ColorToVector<true>;
  if (_s == uvw && colour_destination) return &VectorToColor;
  if (_s == uvw && _d == uv) return &UvwToUv;
  switch (_s) {
    case grayscale:
      return RecodeFrom<grayscale>(_d);
    case bgr:
      return RecodeFrom<bgr>(_d);
    case bgra:
      return RecodeFrom<bgra>(_d);
    case bgr_565:
      return RecodeFrom<bgr_565>(_d);
    case bgr_555:
      return RecodeFrom<bgr_555>(_d);
    case bgra_5551:
      return RecodeFrom<bgra_5551>(_d);
    case bgr_444:
      return RecodeFrom<bgr_444>(_d);
    case bgra_4444:
      return RecodeFrom<bgra_4444>(_d);
    default:
      return nullptr;
  }
}

}  // namespace

void image_c::ChangeFormat(void* _destination, int _destination_modulo, format_e _destination_format,
                           const void* _source, int _source_modulo, format_e _source_format, int _width, int _height) {
  // An invalid source returns silently, even where the pair itself would be refused with an
  // exception.
  if (!IsValid(_width, _height, _source_modulo, _source_format, _source)) return;
  // A DXT destination whose sides are not powers of two would be left unwritten: refuse it like an unsupported pair.
  if (Compressed(_destination_format) && (!IsPowerOfTwo(_width) || !IsPowerOfTwo(_height) || _destination_modulo != 0))
    throw std::invalid_argument(change_format_message);
  if (!IsValid(_width, _height, _destination_modulo, _destination_format, _destination)) return;
  routine_t routine = FindRoutine(_source_format, _destination_format);
  if (!routine) throw std::invalid_argument(change_format_message);
  routine({static_cast<uint8_t*>(_destination), Pitch(_width, _destination_modulo, _destination_format),
           _destination_format, static_cast<const uint8_t*>(_source), Pitch(_width, _source_modulo, _source_format),
           _source_format, _width, _height});
}

void image_c::ChangeFormat(format_e _format) {
  // An image without valid pixels is left as it is, without an exception and without taking on the
  // new format.
  if (!IsValid() || format == _format) return;
  // The bytes stay untouched, so a bgr image turned into bgra takes whatever its fourth bytes hold
  // as alpha.
  if (IsRelabel(format, _format)) {
    format = _format;
    return;
  }
  // Refuse before anything changes, also for targets the converter would skip as invalid (format 0).
  if (!FindRoutine(format, _format)) throw std::invalid_argument(change_format_message);
  // Equal pixel sizes convert in place and keep buffer and modulo, as with bgr_565 to bgra_4444.
  // Compressed formats are excluded because their blocks do not match single pixels.
  if (Bpp(format) == Bpp(_format) && !Compressed(format) && !Compressed(_format)) {
    ChangeFormat(data, modulo, _format, data, modulo, format, width, height);
    format = _format;
    return;
  }
  // The conversion can still throw here, for instance for a DXT target with sides that are not
  // powers of two. The new buffer is then freed and the image keeps its old pixels and format.
  uint8_t* buffer = Allocate(width, height, _format);
  try {
    ChangeFormat(buffer, 0, _format, data, modulo, format, width, height);
  } catch (...) {
    delete[] buffer;
    throw;
  }
  // The old pixels go only after the conversion has succeeded. The new buffer is packed, so modulo
  // must become 0 with it.
  delete[] data;
  data = buffer;
  format = _format;
  modulo = 0;
}

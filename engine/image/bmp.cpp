// Windows bitmap reader and writer. Every header field is read and written by offset, little-endian.
#include "image/bmp.h"

#include "core/byte_order.h"
#include "core/file_error.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint16_t k_bmp_type = 0x4D42;  // "BM"
constexpr uint32_t k_file_header_size = 14;
// Upper limit on the header bytes ReadBmp copies; the four masks at offsets 40 to 55 lie within
// it.
constexpr uint32_t k_info_record_size = 108;

[[noreturn]] void Fail(const ifs_file_c& _file, int _cause, const char* _message = nullptr) {
  throw file_error_c(_file.GetName().GetData(), _cause, _message);
}

// Bytes per stored row: rows are padded to a multiple of 4 bytes.
uint64_t Stride(uint32_t _bits, int64_t _width) { return (uint64_t(_bits) * uint64_t(_width) + 31) / 32 * 4; }

// One channel of a bit-field pixel.
struct bit_field_t {
  // Zero means the channel is absent, and it then decodes to 0.
  uint32_t mask = 0;
  uint32_t shift = 0;
  // Largest value left after the shift, at most 255: 31 for a five-bit mask.
  uint32_t maximum = 0;

  // 0x7E0 gives shift 5 and maximum 63; the ten-bit mask 0x3FF gives shift 2 and maximum 255. A
  // zero mask returns early because the loop would never find an odd value.
  explicit bit_field_t(uint32_t _mask) : mask(_mask) {
    if (mask == 0) return;
    // Shift until the mask is odd and fits a byte, so a wide mask keeps its top 8 bits.
    while (((mask >> shift) & 1) == 0 || (mask >> shift) > 255) ++shift;
    maximum = mask >> shift;
  }
  uint8_t Decode(uint32_t _pixel) const {
    uint32_t value = (_pixel & mask) >> shift;
    // Scales the field to the full byte range, rounding down: 16 of 31 becomes 131 and 31 becomes
    // 255. The zero test prevents a division by zero for absent channels.
    if (maximum != 0 && maximum != 255) value = value * 255 / maximum;
    return uint8_t(value);
  }
};

// Decoded header facts the pixel stages need.
struct bmp_info_t {
  int32_t width = 0;
  int32_t height = 0;  // negative: rows stored top-down
  uint32_t bits = 0;
  uint32_t compression = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  std::vector<uint32_t> table;       // colour entries as little-endian B, G, R, reserved
  // Set when the table's colours are all grey, which lets ChooseFormat pick one byte per pixel.
  bool grey = false;
};

// Picks the image format from depth, compression (0 raw, 1 RLE8, 2 RLE4, 3 bit fields), masks and
// greyness. Combinations that cannot be decoded give unspecified, which ReadBmp turns into an
// error.
format_e ChooseFormat(const bmp_info_t& _info) {
  const uint32_t bits = _info.bits;
  const uint32_t* m = _info.masks;
  switch (_info.compression) {
    case 0:
      if (bits == 1 || bits == 4 || bits == 8) return _info.grey ? grayscale : bgr;
      if (bits == 16) return bgr_555;
      if (bits == 24 || bits == 32) return bgr;
      break;
    case 1:
      if (bits == 8) return _info.grey ? grayscale : bgr;
      break;
    case 2:
      if (bits == 4) return _info.grey ? grayscale : bgr;
      break;
    case 3:
      if (bits == 16) {
        // Sixteen-bit masks that match a packed format keep that format, so rows can be copied.
        // Other masks are widened to 32 bits through bit_field_t.
        if (m[0] == 0xF800 && m[1] == 0x7E0 && m[2] == 0x1F && m[3] == 0) return bgr_565;
        if (m[0] == 0x7C00 && m[1] == 0x3E0 && m[2] == 0x1F && m[3] == 0) return bgr_555;
        if (m[0] == 0x7C00 && m[1] == 0x3E0 && m[2] == 0x1F && m[3] == 0x8000) return bgra_5551;
        if (m[0] == 0xF00 && m[1] == 0xF0 && m[2] == 0xF && m[3] == 0) return bgr_444;
        if (m[0] == 0xF00 && m[1] == 0xF0 && m[2] == 0xF && m[3] == 0xF000) return bgra_4444;
        return m[3] ? bgra : bgr;
      }
      if (bits == 32) return m[3] ? bgra : bgr;
      break;
    default:
      break;
  }
  return unspecified;
}

// Writes colour-table entry _index as one pixel of the target format.
inline void PutEntry(uint8_t* _pixel, format_e _format, const std::vector<uint32_t>& _table, uint32_t _index) {
  // An index beyond the table reads as black.
  const uint32_t entry = _index < _table.size() ? _table[_index] : 0;
  if (_format == grayscale) {
    _pixel[0] = uint8_t(entry);
  } else {
    // Writes all four bytes, so the entry's reserved byte lands in the unused byte of the bgr
    // pixel.
    PutLe32(_pixel, entry);
  }
}

// Expects _stride times the height in readable bytes, which ReadBmp checks before calling.
void DecodeRows(image_c& _image, const bmp_info_t& _info, const uint8_t* _pixels, uint64_t _stride) {
  const format_e format = _image.Format();
  const int width = _image.Width();
  const int height = _image.Height();
  const size_t pitch = _image.Pitch();
  const size_t out_bytes = size_t(image_c::Bpp(format) / 8);
  // True when stored pixels already have the image's byte layout. The 16-bit test relies on the
  // packed formats being adjacent in format_e.
  const bool copy = (_info.bits == 16 && format >= bgr_565 && format <= bgra_4444) ||
                    (_info.bits == 32 && _info.masks[0] == 0xFF0000 && _info.masks[1] == 0xFF00 &&
                     _info.masks[2] == 0xFF && (_info.masks[3] == 0 || _info.masks[3] == 0xFF000000));
  const bit_field_t red(_info.masks[0]), green(_info.masks[1]), blue(_info.masks[2]), alpha(_info.masks[3]);
  for (int r = 0; r < height; ++r) {
    const uint8_t* in = _pixels + _stride * uint64_t(r);
    // A positive height means the bottom row is stored first: with 3 rows, stored row 0 goes to
    // image row 2.
    const int y = _info.height < 0 ? r : height - 1 - r;
    uint8_t* out = _image.Data() + pitch * size_t(y);
    if (copy) {
      // Copies the pixels only, leaving out the padding at the end of the stored row.
      std::memcpy(out, in, size_t(width) * out_bytes);
      continue;
    }
    switch (_info.bits) {
      case 1:
      case 4:
      case 8: {
        const uint32_t bits = _info.bits;
        const uint32_t per_byte = 8 / bits;
        const uint32_t index_mask = (1u << bits) - 1;
        for (int x = 0; x < width; ++x) {
          const uint32_t byte = in[uint32_t(x) / per_byte];
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 reads byte 1 with shift
          // 4 and x = 3 reads the same byte with shift 0.
          const uint32_t shift = 8 - bits * (uint32_t(x) % per_byte + 1);
          PutEntry(out + size_t(x) * out_bytes, format, _info.table, (byte >> shift) & index_mask);
        }
        break;
      }
      case 24:
        for (int x = 0; x < width; ++x) {
          // A bgr pixel takes four bytes in memory but three in the file.
          uint8_t* pixel = out + size_t(x) * 4;
          std::memcpy(pixel, in + size_t(x) * 3, 3);
          pixel[3] = 0;
        }
        break;
      default:  // 16 or 32 bits through the masks
        for (int x = 0; x < width; ++x) {
          const uint32_t value = _info.bits == 16 ? GetLe16(in + size_t(x) * 2) : GetLe32(in + size_t(x) * 4);
          uint8_t* pixel = out + size_t(x) * 4;
          pixel[0] = blue.Decode(value);
          pixel[1] = green.Decode(value);
          pixel[2] = red.Decode(value);
          pixel[3] = format == bgra ? alpha.Decode(value) : 0;
        }
        break;
    }
  }
}

// RLE8 and RLE4 over the pixel area; runs that do not fit are dropped, and decoding stops at the end of the data.
void DecodeRle(image_c& _image, const bmp_info_t& _info, const uint8_t* _data, uint64_t _size) {
  const format_e format = _image.Format();
  const int64_t width = _image.Width();
  const int64_t height = _image.Height();
  const size_t pitch = _image.Pitch();
  const size_t out_bytes = size_t(image_c::Bpp(format) / 8);
  const bool rle4 = _info.compression == 2;
  int64_t x = 0, y = 0;
  uint64_t at = 0;
  // Here y counts from the bottom row, as the file does. It must be below the height when this is
  // called, or the address falls before the image.
  auto pixel = [&](int64_t _x) { return _image.Data() + pitch * size_t(height - 1 - y) + size_t(_x) * out_bytes; };
  // The subtraction is unsigned, so at must never pass _size; the checks and the clamp in the loop
  // keep it so.
  while (_size - at >= 2) {
    const uint32_t n = _data[at], v = _data[at + 1];
    at += 2;
    if (n > 0) {
      // A run that would cross the right edge is dropped whole and leaves x where it was.
      if (x + n <= width && y < height) {
        for (uint32_t i = 0; i < n; ++i) {
          // An RLE4 run alternates the two halves of its byte, high half first: n = 3 with 0x5A
          // gives 5, 10, 5.
          const uint32_t index = rle4 ? (i % 2 == 0 ? v >> 4 : v & 15) : v;
          PutEntry(pixel(x + i), format, _info.table, index);
        }
        x += n;
      }
    } else if (v == 0) {
      ++y;
      x = 0;
    } else if (v == 1) {
      return;
    } else if (v == 2) {
      if (_size - at < 2) return;
      // A delta moves right and up without drawing; the pixels it passes over keep the colour
      // ReadBmp filled in.
      x += _data[at];
      y += _data[at + 1];
      at += 2;
    } else {
      // Two RLE4 pixels share a byte, so five pixels take 3 bytes, and the padding below makes
      // that 4.
      const uint64_t bytes = rle4 ? (v + 1) / 2 : v;
      if (x + v <= width && y < height) {
        for (uint32_t i = 0; i < v; ++i) {
          const uint64_t source = at + (rle4 ? i / 2 : i);
          // A literal run cut off by the end of the data is completed with index 0.
          uint32_t index = source < _size ? _data[source] : 0;
          if (rle4) index = i % 2 == 0 ? index >> 4 : index & 15;
          PutEntry(pixel(x + i), format, _info.table, index);
        }
        x += v;
      }
      // The run's data is skipped even when the run is dropped, so decoding stays in step with the stream.
      at += bytes;
      // Literal runs are padded to an even length in the file.
      if (bytes % 2 == 1) ++at;
      if (at > _size) at = _size;
    }
  }
}

}  // namespace

bool IsBmpFile(const ifs_file_c& _file) {
  // Asks for a whole file header although only the type is compared. A match does not promise that
  // ReadBmp will accept the file.
  if (_file.GetSize() - _file.GetPosition() < k_file_header_size) return false;
  const uint8_t* type = _file.Peek(2);
  return type && GetLe16(type) == k_bmp_type;
}

// Reads a bitmap that starts at the file's current position. The image is released first, so a
// file rejected by the checks leaves it empty instead of holding the old picture.
void ReadBmp(image_c& _image, ifs_file_c& _file) {
  _image.Release();
  const uint64_t remaining = _file.GetSize() - _file.GetPosition();
  if (remaining < k_file_header_size) Fail(_file, file_error_c::unexpected_end);
  const uint8_t* file = _file.GetPointer();
  if (GetLe16(file) != k_bmp_type) Fail(_file, file_error_c::unknown_format);
  const uint64_t file_size = GetLe32(file + 2);
  const uint64_t pixel_offset = GetLe32(file + 10);
  if (file_size > remaining) Fail(_file, file_error_c::unexpected_end);
  if (pixel_offset < k_file_header_size) Fail(_file, file_error_c::invalid_data);
  if (pixel_offset > remaining) Fail(_file, file_error_c::unexpected_end);

  // The info area between file header and pixels holds the info header, any masks and the colour
  // table. Later reads of these are checked against its size.
  const uint64_t info_size = pixel_offset - k_file_header_size;
  if (info_size < 40) Fail(_file, file_error_c::unexpected_end);
  const uint8_t* info_area = file + k_file_header_size;
  const uint64_t header_size = GetLe32(info_area);
  if (info_size < header_size) Fail(_file, file_error_c::unexpected_end);
  // Zeroed so that fields beyond a short header read as 0; a 40-byte header, for example, yields
  // four zero masks here.
  uint8_t header[k_info_record_size] = {};
  std::memcpy(header, info_area, size_t(header_size < k_info_record_size ? header_size : k_info_record_size));

  bmp_info_t info;
  info.width = int32_t(GetLe32(header + 4));
  info.height = int32_t(GetLe32(header + 8));
  info.bits = GetLe16(header + 14);
  info.compression = GetLe32(header + 16);
  const uint32_t colours_used = GetLe32(header + 32);
  // A non-positive width or INT_MIN height would leave the image empty or overflow its absolute value.
  if (info.width <= 0 || info.height == 0 || info.height == INT_MIN) Fail(_file, file_error_c::invalid_data);
  const int64_t rows = info.height < 0 ? -int64_t(info.height) : int64_t(info.height);
  if (!IsImageSizeAllowed(info.width, rows)) Fail(_file, file_error_c::invalid_data);

  uint64_t used = header_size;  // of the info area
  for (int i = 0; i < 4; ++i) info.masks[i] = GetLe32(header + 40 + 4 * i);
  // A 40-byte header has no room for masks, so bit-field files store red, green and blue right
  // after it. Alpha stays 0.
  if (header_size <= 40 && info.compression == 3 && (info.bits == 16 || info.bits == 32)) {
    if (info_size - used < 12) Fail(_file, file_error_c::unexpected_end);
    for (int i = 0; i < 3; ++i) info.masks[i] = GetLe32(info_area + used + 4 * i);
    used += 12;
  }

  // Deeper pixels have no table to index. Depths such as 2 get a table here but are turned down by
  // ChooseFormat.
  if (info.bits >= 1 && info.bits <= 15) {
    const uint64_t entries = uint64_t(1) << info.bits;
    // A count of 0 stands for the full table, 256 entries at 8 bits.
    const uint64_t count = colours_used ? colours_used : entries;
    info.table.assign(size_t(entries), 0);
    if (count * 4 <= info_size - used) {
      // Surplus entries are ignored and absent ones stay black: 3 colours at 4 bits leave 13 zero
      // entries.
      const uint64_t copied = count < entries ? count : entries;
      info.grey = true;
      for (uint64_t i = 0; i < copied; ++i) {
        const uint8_t* entry = info_area + used + 4 * i;
        info.table[size_t(i)] = GetLe32(entry);
        if (entry[0] != entry[1] || entry[0] != entry[2]) info.grey = false;
      }
    } else {
      for (uint64_t i = 0; i < entries; ++i) {
        // Without a complete table in the info area, indices map to an even grey ramp: at 4 bits,
        // index 5 becomes 255 * 5 / 15 = 85.
        const uint32_t value = uint32_t(255 * i / (entries - 1));
        info.table[size_t(i)] = value | value << 8 | value << 16;
      }
      info.grey = true;
    }
  }

  // Uncompressed files have fixed layouts, so any masks read from the header are replaced.
  // DecodeRows compares these values to decide whether rows can be copied.
  if (info.compression == 0) {
    if (info.bits == 16) {
      info.masks[0] = 0x7C00, info.masks[1] = 0x3E0, info.masks[2] = 0x1F, info.masks[3] = 0;
    } else if (info.bits == 24 || info.bits == 32) {
      info.masks[0] = 0xFF0000, info.masks[1] = 0xFF00, info.masks[2] = 0xFF, info.masks[3] = 0;
    }
  }
  const format_e format = ChooseFormat(info);
  if (format == unspecified) Fail(_file, file_error_c::invalid_data, "Unsupported color format");

  // A file size below the pixel offset says nothing useful: the pixel area then runs to the end of the input.
  const uint64_t total = file_size >= pixel_offset ? file_size : remaining;
  const uint8_t* pixels = file + pixel_offset;
  const uint64_t pixel_bytes = total - pixel_offset;

  if (info.compression == 1 || info.compression == 2) {
    // DecodeRle places rows from the bottom up only, so top-down compressed files are refused.
    if (info.height < 0) Fail(_file, file_error_c::invalid_data);
    // The qualified name calls image_c's own Create even if a derived class overrides it.
    _image.image_c::Create(info.width, int(rows), format);
    // Deltas, dropped runs and an early end leave pixels unwritten, so they get colour 0
    // beforehand. The table is never empty here, since the accepted RLE depths are 4 and 8.
    _image.Fill(bgra_c(info.table[0]));
    DecodeRle(_image, info, pixels, pixel_bytes);
  } else {
    const uint64_t stride = Stride(info.bits, info.width);
    // Padding counts too: 3 pixels at 24 bits are 9 bytes of data in a 12-byte row. Checking
    // before Create avoids allocating an image for truncated data.
    if (stride * uint64_t(rows) > pixel_bytes) Fail(_file, file_error_c::unexpected_end);
    _image.image_c::Create(info.width, int(rows), format);
    DecodeRows(_image, info, pixels, stride);
  }
  // Seek takes a signed offset, so very large files move in two steps.
  for (uint64_t left = total; left > 0;) {
    // The steps add up to total, which moves the position past the bitmap to whatever follows it.
    const uint64_t step = left < uint64_t(INT32_MAX) ? left : uint64_t(INT32_MAX);
    _file.Seek(int32_t(step), 1);
    left -= step;
  }
}

// Builds the complete file in memory and writes it with one call. An invalid image writes nothing
// and raises no error.
void WriteBmp(const image_c& _image, ofs_file_c& _file) {
  if (!_image.IsValid()) return;
  const format_e format = _image.Format();
  // Depends on the order of format_e: the formats from bgr to bgra_4444 are the ones the switch
  // below can store.
  const bool direct = format == grayscale || (format >= bgr && format <= bgra_4444);
  // Other formats go through a temporary 32-bit copy.
  std::unique_ptr<image_c> converted;
  if (format == alpha) {
    // The converter has no alpha-to-colour pair: black pixels carry the alpha.
    converted.reset(new image_c(_image.Width(), _image.Height(), bgra));
    for (int y = 0; y < _image.Height(); ++y) {
      const uint8_t* in = _image.Data() + _image.Pitch() * size_t(y);
      uint8_t* out = converted->Data() + converted->Pitch() * size_t(y);
      // Alpha goes into the top byte, so 128 becomes 0x80000000.
      for (int x = 0; x < _image.Width(); ++x) PutLe32(out + 4 * size_t(x), uint32_t(in[x]) << 24);
    }
  } else if (!direct) {
    converted.reset(new image_c(_image, _image.AlphaChannel() ? bgra : bgr));
  }
  const image_c& image = direct ? _image : *converted;

  const format_e out_format = image.Format();
  // These defaults suit the masked 16-bit formats: a 56-byte header with the masks inside, then
  // three more words. The other cases override what differs.
  uint32_t bits = 16, compression = 3, header_size = 56, words = 3, colours_used = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  switch (out_format) {
    case grayscale:
      bits = 8, compression = 0, header_size = 40, words = 256, colours_used = 256;
      break;
    case bgr:
      bits = 24, compression = 0, header_size = 40, words = 0;
      break;
    case bgra:
      bits = 32;
      masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = 0xFF000000;
      break;
    case bgr_565:
      masks[0] = 0xF800, masks[1] = 0x7E0, masks[2] = 0x1F;
      break;
    case bgr_555:
      // Uncompressed 16-bit pixels are 5-5-5 by definition, so no masks are needed.
      compression = 0, header_size = 40, words = 0;
      break;
    case bgra_5551:
      masks[0] = 0x7C00, masks[1] = 0x3E0, masks[2] = 0x1F, masks[3] = 0x8000;
      break;
    case bgr_444:
      masks[0] = 0xF00, masks[1] = 0xF0, masks[2] = 0xF;
      break;
    default:  // bgra_4444
      masks[0] = 0xF00, masks[1] = 0xF0, masks[2] = 0xF, masks[3] = 0xF000;
      break;
  }
  const int width = image.Width();
  const int height = image.Height();
  const uint64_t stride = Stride(bits, width);
  const uint64_t image_size = stride * uint64_t(height);
  // Gives 14 + 40 + 1024 = 1078 for grayscale, 54 for bgr and bgr_555, and 82 for the masked
  // formats.
  const uint64_t pixel_offset = k_file_header_size + header_size + 4 * words;
  const uint64_t file_size = pixel_offset + image_size;
  // Keeps the end of the bitmap within 32 bits, counting what the file already holds before it;
  // the size fields and the Write length are 32-bit.
  if (file_size > UINT32_MAX - uint64_t(_file.GetPosition()))
    throw file_error_c(_file.GetName().GetData(), file_error_c::invalid_data);

  // Zero filling covers the row padding and the header fields that are not set below.
  std::vector<uint8_t> out(size_t(file_size), 0);
  uint8_t* p = out.data();
  PutLe16(p, k_bmp_type);
  PutLe32(p + 2, uint32_t(file_size));
  PutLe32(p + 10, uint32_t(pixel_offset));
  uint8_t* h = p + k_file_header_size;
  PutLe32(h, header_size);
  PutLe32(h + 4, uint32_t(width));
  // The height is positive, which declares bottom-up rows and matches the flip in the copy loop.
  PutLe32(h + 8, uint32_t(height));
  PutLe16(h + 12, 1);
  PutLe16(h + 14, bits);
  PutLe32(h + 16, compression);
  PutLe32(h + 20, uint32_t(image_size));
  PutLe32(h + 32, colours_used);
  uint8_t* extra = h + header_size;
  if (out_format == grayscale) {
    for (uint32_t i = 0; i < 256; ++i) PutLe32(extra + 4 * i, i | i << 8 | i << 16);
  } else if (header_size == 56) {
    for (int i = 0; i < 4; ++i) PutLe32(h + 40 + 4 * i, masks[i]);
    // Repeats the colour masks after the header. ReadBmp takes them from the header at this size
    // and skips the copy by way of the pixel offset.
    for (int i = 0; i < 3; ++i) PutLe32(extra + 4 * i, masks[i]);
  }

  const size_t pitch = image.Pitch();
  const size_t row_bytes = size_t(width) * size_t(image.Bpp() / 8);
  for (int r = 0; r < height; ++r) {
    const uint8_t* in = image.Data() + pitch * size_t(height - 1 - r);
    uint8_t* row = p + pixel_offset + stride * uint64_t(r);
    if (out_format == bgr) {
      // Drops the unused fourth byte of each pixel in memory.
      for (int x = 0; x < width; ++x) std::memcpy(row + size_t(x) * 3, in + size_t(x) * 4, 3);
    } else {
      std::memcpy(row, in, row_bytes);
    }
  }
  _file.Write(out.data(), uint32_t(file_size));
}

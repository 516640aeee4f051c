/*
 * Reads and writes DDS images and textures, and lets a texture load other image files too. ReadDds
 * and ReadDdsTexture work in a fixed order: the header is checked, the wanted levels are measured
 * against the bytes left, and only then are pixels allocated and copied. One table of pixel
 * formats serves both directions: the reader searches it by header fields, the writer by the
 * image's format. The read position is shared state, since each level starts where the previous
 * one ended. These loaders release their target first and again on failure, so no half-read
 * picture stays behind.
 */
#include "image/dds.h"

#include "core/byte_order.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/file_error.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/texture_image.h"

namespace {

const uint32_t k_magic = 0x20534444;  // "DDS "
const uint32_t k_header_size = 124;
const uint32_t k_pixel_format_size = 32;

const uint32_t k_flags_required = 0x1007;  // caps, height, width, pixel format
const uint32_t k_flags_pitch = 0x8;
const uint32_t k_flags_mipmap_count = 0x20000;
const uint32_t k_flags_linear_size = 0x80000;

const uint32_t k_caps_complex = 0x8;
const uint32_t k_caps_texture = 0x1000;
const uint32_t k_caps_mipmap = 0x400000;
const uint32_t k_caps2_cube = 0x200;
// Six bits, 0x400 to 0x8000, one for each face of a cube.
const uint32_t k_caps2_all_faces = 0xFC00;

const uint32_t k_pixel_four_cc = 0x4;

// Header fields by offset from the start of the 124-byte header.
enum : uint32_t {
  k_size = 0,
  k_flags = 4,
  k_height = 8,
  k_width = 12,
  k_pitch = 16,
  k_mipmap_count = 24,
  // The pixel format is a 32-byte block inside the header, from offset 72 up to the capabilities
  // at 104, and its first field holds its own size.
  k_pixel_size = 72,
  k_pixel_flags = 76,
  k_four_cc = 80,
  k_bit_count = 84,
  k_red_mask = 88,
  k_green_mask = 92,
  k_blue_mask = 96,
  k_alpha_mask = 100,
  k_caps1 = 104,
  k_caps2 = 108,
};

uint32_t Get32(const uint8_t* _header, uint32_t _offset) { return GetLe32(_header + _offset); }

void Put32(uint8_t* _header, uint32_t _offset, uint32_t _value) { PutLe32(_header + _offset, _value); }

// Subtracting one and masking clears the lowest set bit: 8 & 7 is 0, but 12 & 11 leaves 8. Zero
// would pass that test, so it is excluded first.
bool IsPowerOfTwo32(uint32_t _n) { return _n != 0 && (_n & (_n - 1)) == 0; }

// How each format is stored: pixel-format flags, bit count, masks R, G, B, A (or the four-character code), and how many
// of the masks (from red on, alpha last) the reader compares.
struct pixel_format_t {
  format_e format;
  uint32_t flags;
  uint32_t bit_count;
  uint32_t masks[4];
  // With 3 the alpha mask is ignored. The alpha entry has 0, so its flags and bit count decide
  // alone.
  int checked_masks;
  // Null for uncompressed formats. When set, this code decides the match and the bit count and
  // masks are not looked at.
  const char* fourcc;
};

// Several entries share flags and bit count, such as the 16-bit ones with 0x40, and only their
// masks tell them apart. There is no entry for uvw, so neither search can yield it.
const pixel_format_t k_pixel_formats[] = {
    {grayscale, 0x20000, 8, {0xFF, 0, 0, 0}, 1, nullptr},
    {alpha, 0x2, 8, {0, 0, 0, 0xFF}, 0, nullptr},
    {bgr, 0x40, 32, {0xFF0000, 0xFF00, 0xFF, 0}, 3, nullptr},
    {bgra, 0x41, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 4, nullptr},
    {bgr_565, 0x40, 16, {0xF800, 0x7E0, 0x1F, 0}, 3, nullptr},
    {bgr_555, 0x40, 16, {0x7C00, 0x3E0, 0x1F, 0}, 3, nullptr},
    {bgra_5551, 0x41, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}, 4, nullptr},
    {bgr_444, 0x40, 16, {0xF00, 0xF0, 0xF, 0}, 3, nullptr},
    {bgra_4444, 0x41, 16, {0xF00, 0xF0, 0xF, 0xF000}, 4, nullptr},
    {dxt1, 0x4, 0, {0, 0, 0, 0}, 0, "DXT1"},
    {dxt3, 0x4, 0, {0, 0, 0, 0}, 0, "DXT3"},
    {dxt5, 0x4, 0, {0, 0, 0, 0}, 0, "DXT5"},
    {uv, 0x80000, 16, {0xFF, 0xFF00, 0, 0}, 2, nullptr},
};

// Same channel order as the masks in the table, so one index serves both when matching and when
// writing.
const uint32_t k_mask_offsets[4] = {k_red_mask, k_green_mask, k_blue_mask, k_alpha_mask};

const pixel_format_t* FindPixelFormat(format_e _format) {
  for (const pixel_format_t& entry : k_pixel_formats)
    if (entry.format == _format) return &entry;
  return nullptr;
}

// The bit count pixels of a format may be stored with: its own, or 24 for bgr (widened on reading).
bool StoredBitCount(format_e _format, uint32_t _bit_count) {
  return _bit_count == uint32_t(image_c::Bpp(_format)) || (_format == bgr && _bit_count == 24);
}

// The stored format of a header, or null. The flags must match exactly. The bit count must be one the pixels can
// be read with, so that a level never holds more bytes per row than its image.
const pixel_format_t* MatchPixelFormat(const uint8_t* _header) {
  const uint32_t flags = Get32(_header, k_pixel_flags);
  for (const pixel_format_t& entry : k_pixel_formats) {
    if (entry.flags != flags) continue;
    if (entry.fourcc) {
      // Both sides go through GetLe32, so the four characters are compared in the order they have
      // in the file.
      if (Get32(_header, k_four_cc) == GetLe32(reinterpret_cast<const uint8_t*>(entry.fourcc))) return &entry;
      continue;
    }
    if (!StoredBitCount(entry.format, Get32(_header, k_bit_count))) continue;
    bool masks = true;
    for (int i = 0; i < entry.checked_masks; ++i)
      if (Get32(_header, k_mask_offsets[i]) != entry.masks[i]) masks = false;
    if (masks) return &entry;
  }
  return nullptr;
}

// Being noreturn, it lets CheckLevels end in a call to it without returning a value.
[[noreturn]] void Fail(const ifs_file_c& _file, int _cause, const char* _message = nullptr) {
  throw file_error_c(_file.GetName().GetData(), _cause, _message);
}

// The subtraction is unsigned, so it relies on the position not lying beyond the end of the file.
uint32_t Remaining(const ifs_file_c& _file) { return _file.GetSize() - _file.GetPosition(); }

// Bytes of one stored uncompressed row, and of the row padded to 4 bytes.
uint64_t RowBytes(int _width, int _bit_count) { return uint64_t(_width) * uint64_t(_bit_count) / 8; }
uint64_t Stride(uint64_t _row_bytes) { return (_row_bytes + 3) / 4 * 4; }

// Bytes a level needs to be present, and the bytes the file advances by when they are. Packed rows have no
// padding.
void LevelExtent(int _width, int _height, format_e _format, int _bit_count, bool _packed, uint32_t _remaining,
                 uint64_t* _needed, uint64_t* _advance) {
  if (image_c::Compressed(_format)) {
    *_needed = *_advance = image_c::Size(_width, _height, _format);
    return;
  }
  // The last row may lack its padding. Three 24-bit pixels by two rows give a row of 9 and a
  // stride of 12: 21 bytes are needed, and the advance is 24 if that many remain, otherwise 21.
  const uint64_t row = RowBytes(_width, _bit_count), stride = _packed ? row : Stride(row);
  *_needed = uint64_t(_height - 1) * stride + row;
  const uint64_t whole = uint64_t(_height) * stride;
  *_advance = _remaining >= whole ? whole : *_needed;
}

// Walks the levels a read would take; false when the file ends first.
bool LevelsFit(const ifs_file_c& _file, int _width, int _height, format_e _format, int _bit_count, bool _packed,
               int _faces, bool _mipmapped) {
  // Takes levels in the order ReadDdsTexture does, each face from its largest level down. The
  // advance never exceeds what remains once the needed bytes are there, so the subtraction cannot
  // wrap.
  uint32_t remaining = Remaining(_file);
  for (int f = 0; f < _faces; ++f) {
    int w = _width, h = _height;
    for (;;) {
      uint64_t needed, advance;
      LevelExtent(w, h, _format, _bit_count, _packed, remaining, &needed, &advance);
      if (needed > remaining) return false;
      remaining -= uint32_t(advance);
      if (!_mipmapped || (w == 1 && h == 1)) break;
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
  }
  return true;
}

// Checks the file holds every level before anything is allocated (cause 10 otherwise), and tells whether the rows
// are packed. Rows are padded to 4 bytes unless the file is too short for that but holds the levels with rows
// unpadded, as other writers store them (ImageMagick, and the pitch rule of the published format).
bool CheckLevels(const ifs_file_c& _file, int _width, int _height, format_e _format, int _bit_count, int _faces,
                 bool _mipmapped) {
  // The padded layout is tried first and wins whenever it fits. Compressed levels have no row
  // padding, so a second try would give the same answer and is skipped.
  if (LevelsFit(_file, _width, _height, _format, _bit_count, false, _faces, _mipmapped)) return false;
  if (!image_c::Compressed(_format) && LevelsFit(_file, _width, _height, _format, _bit_count, true, _faces, _mipmapped))
    return true;
  Fail(_file, file_error_c::unexpected_end);
}

// uvw has no entry in the format table, so its header would carry an empty pixel format. Both
// stream savers call this before writing the first byte.
void SaveUvwCheck(format_e _format, const char* _signature) {
  if (_format == uvw) throw std::invalid_argument(_signature);
}

}  // namespace

bool IsDdsFile(const ifs_file_c& _file) {
  uint32_t magic = 0;
  return Remaining(_file) >= 4 + k_header_size && _file.PeekDwordAligned(&magic) && magic == k_magic;
}

// The results are assigned only after every check has passed, so a throw leaves the caller's
// variables untouched, though the read position may have moved.
void ReadDdsHeader(ifs_file_c& _file, int& _width, int& _height, format_e& _format, int& _bit_count, bool& _mipmapped,
                   bool& _cubic) {
  if (Remaining(_file) < 4 + k_header_size) Fail(_file, file_error_c::unexpected_end);
  if (_file.ReadDword() != k_magic) Fail(_file, file_error_c::unknown_format);
  uint8_t header[k_header_size];
  _file.Read(header, k_header_size);
  const uint32_t flags = Get32(header, k_flags), caps1 = Get32(header, k_caps1), caps2 = Get32(header, k_caps2);
  const uint32_t width = Get32(header, k_width), height = Get32(header, k_height);
  if (Get32(header, k_size) != k_header_size) Fail(_file, file_error_c::invalid_data);
  if ((flags & k_flags_required) != k_flags_required) Fail(_file, file_error_c::invalid_data);
  if (Get32(header, k_pixel_size) != k_pixel_format_size) Fail(_file, file_error_c::invalid_data);
  if (!(caps1 & k_caps_texture)) Fail(_file, file_error_c::invalid_data);
  // Sides come in as unsigned 32 bits: refuse what an int or the allocator cannot hold.
  if (width == 0 || height == 0 || !IsImageSizeAllowed(width, height)) Fail(_file, file_error_c::invalid_data);
  const bool powers = IsPowerOfTwo32(width) && IsPowerOfTwo32(height);
  // image_c::Create refuses compressed sides that are not powers of two with
  // std::invalid_argument. Testing here reports such a file as a file error instead.
  if ((Get32(header, k_pixel_flags) & k_pixel_four_cc) && !powers) Fail(_file, file_error_c::invalid_data);
  const bool mipmapped = (caps1 & k_caps_mipmap) != 0;
  if (mipmapped) {
    if (!(caps1 & k_caps_complex) || !powers) Fail(_file, file_error_c::invalid_data);
    // Only a complete chain down to 1x1 is accepted, because LevelsFit walks that far. An 8x2
    // image goes through 4x1 and 2x1 to 1x1, which makes 4 levels; a side that has reached 1 stays
    // there.
    uint32_t levels = 1;
    for (uint32_t w = width, h = height; w > 1 || h > 1; ++levels) {
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
    if (!(flags & k_flags_mipmap_count) || Get32(header, k_mipmap_count) != levels)
      Fail(_file, file_error_c::invalid_data, "Unsupported file structure");
  }
  const bool cubic = (caps2 & k_caps2_cube) != 0;
  // A cube must bring all six faces, since the texture reader always takes six, and its faces must
  // be square.
  if (cubic) {
    if ((caps2 & k_caps2_all_faces) != k_caps2_all_faces)
      Fail(_file, file_error_c::invalid_data, "Unsupported file structure");
    if (width != height) Fail(_file, file_error_c::invalid_data);
  }
  const pixel_format_t* pixel_format = MatchPixelFormat(header);
  if (!pixel_format) Fail(_file, file_error_c::invalid_data, "Unsupported color format");
  _width = int(width);
  _height = int(height);
  _format = pixel_format->format;
  // Taken from the header and not from the table, so that bgr stored in 24 bits is still known as
  // such when rows are read. For compressed formats the value has no effect on the level's extent.
  _bit_count = int(Get32(header, k_bit_count));
  _mipmapped = mipmapped;
  _cubic = cubic;
}

namespace {

// Copies one level from the read position into an image that already has its size and format. The
// checks are repeated here because ReadDdsLevel can be called without CheckLevels, and a bit count
// wider than the image's own would write past its rows.
void ReadLevel(image_c& _image, ifs_file_c& _file, int _bit_count, bool _packed) {
  const uint32_t remaining = Remaining(_file);
  const int width = _image.Width(), height = _image.Height();
  if (!_image.IsValid() || (!_image.Compressed() && !StoredBitCount(_image.Format(), uint32_t(_bit_count))))
    Fail(_file, file_error_c::invalid_data);
  uint64_t needed, advance;
  LevelExtent(width, height, _image.Format(), _bit_count, _packed, remaining, &needed, &advance);
  if (needed > remaining) Fail(_file, file_error_c::unexpected_end);
  const uint8_t* source = _file.GetPointer();
  uint8_t* destination = _image.Data();
  if (_image.Compressed()) {
    std::memcpy(destination, source, size_t(needed));
  } else {
    const size_t row = size_t(RowBytes(width, _bit_count)), stride = _packed ? row : size_t(Stride(row));
    const size_t pitch = _image.Pitch();
    // Widens three stored bytes to the four of a bgr pixel and clears the fourth, which the file
    // does not supply.
    if (_bit_count == 24 && _image.Format() == bgr) {
      for (int y = 0; y < height; ++y) {
        const uint8_t* s = source + size_t(y) * stride;
        uint8_t* d = destination + size_t(y) * pitch;
        for (int x = 0; x < width; ++x, s += 3, d += 4) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
          d[3] = 0;
        }
      }
    } else if (stride == row && pitch == row) {
      // With no gaps between rows on either side, the whole level is one block.
      std::memcpy(destination, source, size_t(height) * stride);
    } else {
      for (int y = 0; y < height; ++y) std::memcpy(destination + size_t(y) * pitch, source + size_t(y) * stride, row);
    }
  }
  // The copy went through a pointer, so the position is moved separately. The advance may include
  // padding after the last row that was not copied.
  _file.Seek(int32_t(uint32_t(advance)), 1);
}

}  // namespace

// Expects rows padded to 4 bytes; the fallback to packed rows exists only in the readers that call
// CheckLevels.
void ReadDdsLevel(image_c& _image, ifs_file_c& _file, int _bit_count) { ReadLevel(_image, _file, _bit_count, false); }

void ReadDds(image_c& _image, ifs_file_c& _file) {
  _image.Release();
  try {
    int width, height, bit_count;
    format_e format;
    bool mipmapped, cubic;
    ReadDdsHeader(_file, width, height, format, bit_count, mipmapped, cubic);
    if (cubic) Fail(_file, file_error_c::invalid_data, "Unsupported texture format");
    // Only level 0 is measured and read, even if the header announces mipmaps, and the position
    // ends up right after it.
    const bool packed = CheckLevels(_file, width, height, format, bit_count, 1, false);
    // Naming the class binds the call to image_c's own Create, whatever the object's derived type.
    _image.image_c::Create(width, height, format);
    ReadLevel(_image, _file, bit_count, packed);
  } catch (...) {
    _image.Release();
    throw;
  }
}

void ReadDdsTexture(texture_image_c& _texture, ifs_file_c& _file) {
  _texture.Release();
  try {
    int width, height, bit_count;
    format_e format;
    bool mipmapped, cubic;
    ReadDdsHeader(_file, width, height, format, bit_count, mipmapped, cubic);
    // All levels of all faces are measured in one go, so the choice between packed and padded rows
    // holds for the whole file.
    const bool packed = CheckLevels(_file, width, height, format, bit_count, cubic ? 6 : 1, mipmapped);
    _texture.Create(width, height, format, mipmapped, cubic);
    // A face's levels are stored together, so the face must be the outer loop; swapping the loops
    // would mix up pixels of different sizes.
    for (int f = 0; f < _texture.Faces(); ++f)
      for (int l = 0; l < _texture.Levels(); ++l) ReadLevel(_texture.Image(l, f), _file, bit_count, packed);
  } catch (...) {
    _texture.Release();
    throw;
  }
}

void WriteDdsHeader(const image_c& _image, ofs_file_c& _file, int _levels, bool _cubic) {
  const pixel_format_t* pixel_format = FindPixelFormat(_image.Format());
  // Starts zeroed, so every field not set below is written as 0.
  uint8_t header[k_header_size] = {};
  const bool compressed = _image.Compressed();
  Put32(header, k_size, k_header_size);
  Put32(
      header, k_flags,
      k_flags_required | (compressed ? k_flags_linear_size : k_flags_pitch) | (_levels > 1 ? k_flags_mipmap_count : 0));
  Put32(header, k_height, uint32_t(_image.Height()));
  Put32(header, k_width, uint32_t(_image.Width()));
  // Compressed images store the size of the whole level here, with at least one block each way:
  // 8x8 dxt1 gives 8 * 2 * 2 = 32, and 2x2 dxt5 gives 16.
  if (compressed) {
    const uint32_t blocks_x = uint32_t(_image.Width() / 4 > 1 ? _image.Width() / 4 : 1);
    const uint32_t blocks_y = uint32_t(_image.Height() / 4 > 1 ? _image.Height() / 4 : 1);
    Put32(header, k_pitch, (_image.Format() == dxt1 ? 8 : 16) * blocks_x * blocks_y);
  } else {
    // Uncompressed images store the padded row: three 16-bit pixels take 6 bytes, written as 8.
    Put32(header, k_pitch, uint32_t(Stride(RowBytes(_image.Width(), _image.Bpp()))));
  }
  Put32(header, k_mipmap_count, _levels > 1 ? uint32_t(_levels) : 0);
  Put32(header, k_pixel_size, k_pixel_format_size);
  if (pixel_format) {
    Put32(header, k_pixel_flags, pixel_format->flags);
    if (pixel_format->fourcc) Put32(header, k_four_cc, GetLe32(reinterpret_cast<const uint8_t*>(pixel_format->fourcc)));
    Put32(header, k_bit_count, pixel_format->bit_count);
    for (int i = 0; i < 4; ++i) Put32(header, k_mask_offsets[i], pixel_format->masks[i]);
  }
  uint32_t caps1 = k_caps_texture;
  // ReadDdsHeader accepts mipmaps only with the complex bit, the count flag and a matching count,
  // so these must be set together. A cube with a single level is complex without being mipmapped.
  if (_levels > 1)
    caps1 |= k_caps_mipmap | k_caps_complex;
  else if (_cubic)
    caps1 |= k_caps_complex;
  Put32(header, k_caps1, caps1);
  Put32(header, k_caps2, _cubic ? k_caps2_cube | k_caps2_all_faces : 0);
  _file.WriteDword(k_magic);
  _file.Write(header, k_header_size);
}

void WriteDdsLevel(const image_c& _image, ofs_file_c& _file) {
  const uint8_t* source = _image.Data();
  if (_image.Compressed()) {
    _file.Write(source, uint32_t(_image.Size()));
    return;
  }
  const size_t row = size_t(RowBytes(_image.Width(), _image.Bpp())), stride = size_t(Stride(row));
  const size_t pitch = _image.Pitch(), height = size_t(_image.Height());
  // The rows already lie in memory as the file wants them, so they go out in one write.
  if (pitch == stride) {
    _file.Write(source, uint32_t(height * stride));
    return;
  }
  // Rows are moved to the file's stride in a zeroed buffer, which makes the padding 0. A bgr_565
  // image three pixels wide with no modulo has a pitch of 6 and a stride of 8, so two zero bytes
  // follow each row.
  std::vector<uint8_t> level(height * stride, 0);
  for (size_t y = 0; y < height; ++y) std::memcpy(level.data() + y * stride, source + y * pitch, row);
  _file.Write(level.data(), uint32_t(level.size()));
}

void image_c::SaveDDS(ofs_file_c& _file) const {
  if (!IsValid()) return;
  SaveUvwCheck(format, "void image_c::SaveDDS(ofs_file_c& _file) const");
  WriteDdsHeader(*this, _file, 1, false);
  WriteDdsLevel(*this, _file);
}

void texture_image_c::SaveDDS(ofs_file_c& _file) const {
  if (!IsValid()) return;
  SaveUvwCheck(format, "void texture_image_c::SaveDDS(ofs_file_c& _file) const");
  // The first image supplies size and format for the header. The pixels follow face by face, as
  // ReadDdsTexture expects them.
  WriteDdsHeader(Image(0, 0), _file, Levels(), IsCubic());
  for (int f = 0; f < Faces(); ++f)
    for (int l = 0; l < Levels(); ++l) WriteDdsLevel(Image(l, f), _file);
}

void texture_image_c::SaveDDS(const char* _path) const {
  if (!IsValid()) return;  // the file at the path stays as it is
  ofs_file_c file(_path);
  SaveDDS(file);
  file.Close();
}

texture_image_c::texture_image_c(ifs_file_c& _file) { Load(_file); }

texture_image_c::texture_image_c(const char* _path) { Load(_path); }

// Testing for DDS consumes nothing, so any other file still reaches the image loader from its
// start. Such a file becomes a single image, level 0 of face 0.
image_base_c::type_e texture_image_c::Load(ifs_file_c& _file) {
  if (IsDdsFile(_file)) {
    ReadDdsTexture(*this, _file);
    return image_base_c::dds;
  }
  Release();
  faces[0].resize(1);
  try {
    const image_base_c::type_e type = faces[0][0].Load(_file);
    // The texture keeps its own size and format, which must agree with its level 0 image.
    width = faces[0][0].Width();
    height = faces[0][0].Height();
    format = faces[0][0].Format();
    return type;
  } catch (...) {
    Release();
    throw;
  }
}

image_base_c::type_e texture_image_c::Load(const char* _path) {
  ifs_file_c file(_path);
  return Load(file);
}

#include "z3k/texture_def.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "core/directory_cache.h"
#include "core/file_error.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/texture_image.h"

texture_def_c::texture_def_c(const char* _name, format_e _format, bool _mipmaps)
    : name(_name), format(_format), mipmaps(_mipmaps ? 1 : 0) {}

texture_def_c::~texture_def_c() = default;

namespace {

// Writes the decimal digits of _value at _out (with '-' when negative) and returns the end.
char* PutInt(char* _out, int _value) {
  char digits[12];
  char* p = digits + sizeof digits;
  // In unsigned arithmetic, so that the most negative value has its digits too.
  uint32_t magnitude = _value < 0 ? 0u - static_cast<uint32_t>(_value) : static_cast<uint32_t>(_value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (_value < 0) *--p = '-';
  while (p != digits + sizeof digits) *_out++ = *p++;
  return _out;
}

char* PutText(char* _out, const char* _text) {
  while (*_text) *_out++ = *_text++;
  return _out;
}

}  // namespace

// The text of "\"%s\" %dx%dx%d f:%d m:%d c:%d" written without printf, which was most of the cost of every texture
// request; cut at 1023 characters as string_c's formatting cuts it.
void texture_def_c::GetDescription(string_c& _description) const {
  char tail[96];
  char* end = PutText(tail, "\" ");
  end = PutInt(end, static_cast<int>(width));
  *end++ = 'x';
  end = PutInt(end, static_cast<int>(height));
  *end++ = 'x';
  end = PutInt(end, static_cast<int>(depth));
  end = PutInt(PutText(end, " f:"), static_cast<int>(format));
  end = PutInt(PutText(end, " m:"), static_cast<int>(mipmaps));
  end = PutInt(PutText(end, " c:"), static_cast<int>(cubic));
  const char* shown = name.IsEmpty() ? "(Unnamed)" : name.GetData();
  constexpr size_t k_limit = 1023;
  char text[k_limit];
  text[0] = '"';
  const size_t name_length = std::min(std::strlen(shown), k_limit - 1);
  std::memcpy(text + 1, shown, name_length);
  const size_t tail_length = std::min(static_cast<size_t>(end - tail), k_limit - 1 - name_length);
  std::memcpy(text + 1 + name_length, tail, tail_length);
  _description.Assign(text, static_cast<uint32_t>(1 + name_length + tail_length));
}

string_c texture_def_c::GetDescription() const {
  string_c description;
  GetDescription(description);
  return description;
}

bool texture_def_c::IsLoaded() const { return !name.IsEmpty() && image && image->IsValid(); }

void texture_def_c::SetImage(texture_image_c* _image) { image.Reset(_image); }

int RoundTextureSize(int _size, int _minimum, int _maximum, bool _power_of_two) {
  if (_power_of_two && !IsPowerOfTwo(_size)) {
    int size = 1;
    while (size <= _size && size < (1 << 30)) size <<= 1;
    _size = size;
  }
  if (_size < _minimum) _size = _minimum;
  if (_size > _maximum) _size = _maximum;
  return _size;
}

void FillCheckerboard(image_c& _image) {
  // Both formats are four bytes a pixel; bgr's fourth byte carries nothing and is written opaque all the same.
  const format_e format = _image.Format();
  if (format != bgr && format != bgra) return;
  if (!_image.IsValid()) return;
  const int bytes = image_c::Bpp(format) / 8;
  const size_t pitch = _image.Pitch(), row_bytes = static_cast<size_t>(_image.Width()) * bytes;
  // Every texture whose file is missing is filled here, tens of thousands for a long sequence: the rows 0 and 8
  // are made pixel by pixel and every other row is a copy of one of them (even bands of row 0, odd ones of row 8).
  for (int y = 0; y < _image.Height(); ++y) {
    uint8_t* row = _image.Data() + static_cast<size_t>(y) * pitch;
    if (y != 0 && y != 8) {
      std::memcpy(row, _image.Data() + static_cast<size_t>(y & 8) * pitch, row_bytes);
      continue;
    }
    for (int x = 0; x < _image.Width(); ++x) {
      const uint8_t value = (((x / 8) ^ (y / 8)) & 1) ? 0xFF : 0xCC;
      uint8_t* pixel = row + static_cast<size_t>(x) * bytes;
      pixel[0] = pixel[1] = pixel[2] = value;
      pixel[3] = 0xFF;
    }
  }
}

void texture_def_c::LoadImage() {
  if (name.IsEmpty()) return;
  if (image && image->IsValid()) return;
  // Image names are taken from the content root, never from the folder of the file that named them.
  directory_cache_c root;
  SetImage(new texture_image_c());
  texture_image_c& texture = *image;
  try {
    if (texture.Load(name.GetData()) == image_base_c::dds) return;
    // A file that loads without error but gives no usable image stays unloaded.
    if (!texture.IsValid()) return;

    switch (format) {
      case grayscale:
      case uv:
      case uvw:
        texture.ChangeFormat(grayscale);
        break;
      case alpha:
        texture.ChangeFormat(grayscale);
        texture.ChangeFormat(alpha);
        break;
      default:
        texture.ChangeFormat(texture.AlphaChannel() ? bgra : bgr);
        break;
    }

    const int w = RoundTextureSize(texture.Width(), 1, 2048, true);
    const int h = RoundTextureSize(texture.Height(), 1, 2048, true);
    if (w != texture.Width() || h != texture.Height()) texture.Scale(w, h, resample_bicubic);

    switch (format) {
      case grayscale:
      case alpha:
      case bgr:
      case bgra:
        if (mipmaps) texture.CreateMipmaps();
        break;
      case uv:
      case uvw:
        texture.MakeNormalMap(uvw, true);
        if (mipmaps) texture.CreateMipmaps();
        texture.ChangeFormat(format);
        std::cout << string_c("[%s] converted to %s\n", name.GetData(), format == uv ? "DUDV" : "DUDVDW");
        break;
      default: {
        if (mipmaps) texture.CreateMipmaps();
        const format_e target = texture.AlphaChannel() ? dxt3 : dxt1;
        texture.DiffuseError(target);
        texture.ChangeFormat(target);
        std::cout << string_c("[%s] compressed to %s\n", name.GetData(), target == dxt3 ? "DXT3" : "DXT1");
        break;
      }
    }
  } catch (const file_error_c& _error) {
    std::cerr << _error;
    texture.Create(64, 64, bgr, false, false);
    FillCheckerboard(texture.Image(0));
    if (mipmaps) texture.CreateMipmaps();
  }
}

ofs_file_c& operator<<(ofs_file_c& _file, const texture_def_c& _texture) {
  ofs_file_c block;
  const uint8_t format = static_cast<uint8_t>(_texture.format);
  block << _texture.name << _texture.width << _texture.height << _texture.depth << format << _texture.mipmaps
        << _texture.cubic;
  return _file << block;
}

ifs_file_c& operator>>(ifs_file_c& _file, texture_def_c& _texture) {
  _texture.SetImage(nullptr);
  ifs_file_c block;
  _file >> block;
  uint8_t format = static_cast<uint8_t>(_texture.format);
  block >> _texture.name >> _texture.width >> _texture.height >> _texture.depth >> format >> _texture.mipmaps >>
      _texture.cubic;
  // A byte naming no format keeps the file's own format.
  _texture.format = format <= uvw ? static_cast<format_e>(format) : unspecified;
  return _file;
}

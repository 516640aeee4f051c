#include "z3k/texture_def.h"

#include <iostream>

#include "core/directory_cache.h"
#include "core/file_error.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/texture_image.h"

texture_def_c::texture_def_c(const char* _name, format_e _format, bool _mipmaps)
    : name(_name), format(_format), mipmaps(_mipmaps ? 1 : 0) {}

texture_def_c::~texture_def_c() = default;

void texture_def_c::GetDescription(string_c& _description) const {
  _description = string_c("\"%s\" %dx%dx%d f:%d m:%d c:%d", name.IsEmpty() ? "(Unnamed)" : name.GetData(),
                          static_cast<int>(width), static_cast<int>(height), static_cast<int>(depth),
                          static_cast<int>(format), static_cast<int>(mipmaps), static_cast<int>(cubic));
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
  const size_t pitch = _image.Pitch();
  for (int y = 0; y < _image.Height(); ++y) {
    uint8_t* row = _image.Data() + static_cast<size_t>(y) * pitch;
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

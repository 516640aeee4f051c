#pragma once

#include <cstdint>

#include "core/string.h"
#include "image/image.h"
#include "z3k/linked_ptr.h"

class ifs_file_c;
class ofs_file_c;
class texture_image_c;

// One texture: the image file it comes from (or the size and format of a texture the renderer fills itself) and
// the form the file is to take. Its description is the texture registry's key; copies share one loaded image.
class texture_def_c {
 public:
  texture_def_c(const char* _name = nullptr, format_e _format = unspecified, bool _mipmaps = false);
  texture_def_c(const texture_def_c& _other) = default;
  texture_def_c& operator=(const texture_def_c& _other) = default;
  ~texture_def_c();

  void GetDescription(string_c& _description) const;
  string_c GetDescription() const;

  bool IsLoaded() const;
  bool HasImage() const { return IsLoaded(); }
  // Takes ownership; null drops the image.
  void SetImage(texture_image_c* _image);
  texture_image_c* GetImage() const { return image.Get(); }

  // Prepares the image from the named file: converted, scaled to powers of two and compressed as the format asks.
  // A file that cannot be read becomes a checkerboard.
  void LoadImage();

  string_c name;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  format_e format = unspecified;
  uint8_t mipmaps = 0;
  uint8_t cubic = 0;
  linked_ptr_c<texture_image_c> image;
};

// One length-prefixed block; the format is one byte on file. Reading drops the held image.
ofs_file_c& operator<<(ofs_file_c& _file, const texture_def_c& _texture);
ifs_file_c& operator>>(ifs_file_c& _file, texture_def_c& _texture);

// Rounds up to a power of two when asked (0 becomes 1), then clamps to [minimum, maximum].
int RoundTextureSize(int _size, int _minimum, int _maximum, bool _power_of_two);
// Grey (0xCC) and white squares of 8 x 8 pixels, grey at the top left; alpha, where the image has it, opaque.
void FillCheckerboard(image_c& _image);

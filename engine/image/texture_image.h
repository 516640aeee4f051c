// Texture images: one face, or six for a cube, each a chain of mip levels in one pixel format.
#pragma once

#include <cstddef>
#include <vector>

#include "image/image.h"

class ifs_file_c;
class ofs_file_c;

class texture_image_c {
 public:
  // One empty level on face 0.
  texture_image_c();
  texture_image_c(int _width, int _height, format_e _format, bool _mipmaps, bool _cubic);
  // Empty, then Load.
  explicit texture_image_c(ifs_file_c& _file);
  explicit texture_image_c(const char* _path);

  int Width() const { return width; }
  int Height() const { return height; }
  format_e Format() const { return format; }

  int Levels() const { return int(faces[0].size()); }
  bool HasMipmaps() const { return Levels() > 1; }
  bool IsCubic() const { return !faces[1].empty(); }
  int Faces() const { return IsCubic() ? 6 : 1; }

  int ColorChannels() const { return image_c::ColorChannels(format); }
  bool AlphaChannel() const { return image_c::AlphaChannel(format); }
  bool Compressed() const { return image_c::Compressed(format); }
  int Bpp() const { return image_c::Bpp(format); }

  // Level _level of face _face; the indices are not checked.
  image_c& Image(int _level, int _face = 0) { return faces[_face][size_t(_level)]; }
  const image_c& Image(int _level, int _face = 0) const { return faces[_face][size_t(_level)]; }

  // Bytes of every level of every face in use.
  size_t Size() const;
  bool IsValid() const;

  void Release();
  void Create(int _width, int _height, format_e _format, bool _mipmaps, bool _cubic);
  void CreateMipmaps();

  void Fill(bgra_c _bgra);
  void DiffuseError(format_e _format);
  void ChangeFormat(format_e _format);
  void MakeNormalMap(format_e _format, bool _wrap);
  void Scale(int _width, int _height, resample_e _resample);

  // A DDS file fills every face and level; any other image file becomes the single level of face 0. On failure
  // the texture is empty and the reader's file_error_c passes on.
  image_base_c::type_e Load(ifs_file_c& _file);
  image_base_c::type_e Load(const char* _path);
  // All faces and levels as a DDS file; an invalid texture writes nothing. The path form saves when its output
  // file goes out of scope.
  void SaveDDS(ofs_file_c& _file) const;
  void SaveDDS(const char* _path) const;
  void Save(ofs_file_c& _file) const { SaveDDS(_file); }

 private:
  int width = 0;
  int height = 0;
  format_e format = unspecified;
  std::vector<image_c> faces[6];
};

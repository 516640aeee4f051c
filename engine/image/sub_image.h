// A window onto the pixels of another image, or onto pixels in memory that the caller owns.
#pragma once

#include "image/image.h"

// The window never owns its pixels: the operations that would allocate, free or re-lay-out them refuse with a
// logic error. The parent (or the caller's memory) must outlive the window, and must not replace its buffer while
// the window is in use.
class sub_image_c : public image_c {
 public:
  // An empty window.
  sub_image_c();
  // A second window onto the same pixels.
  sub_image_c(const sub_image_c& _sub_image);
  explicit sub_image_c(const image_c& _image);
  // The rectangle of _image that starts at column _x, row _y; clipped at the right and bottom.
  sub_image_c(const image_c& _image, int _x, int _y, int _width, int _height);
  // Caller memory laid out as an image of that format, size and modulo.
  sub_image_c(void* _data, format_e _format, int _width, int _height, int _modulo);
  ~sub_image_c() override;

  // Both copy the source's pixels into the window; the sizes and formats must match.
  sub_image_c& operator=(const sub_image_c& _sub_image);
  image_c& operator=(const image_c& _image) override;

  void Create(int _width, int _height, format_e _format) override;
  void Release() override;
  void ChangeFormat(format_e _format) override;
  void MakeNormalMap(format_e _format, bool _wrap) override;
  void Scale(int _width, int _height, resample_e _resample) override;
  void Filter(int _mask[3][3], bool _wrap) override;
  type_e Load(const char* _path) override;
  type_e Load(ifs_file_c& _file) override;

 private:
  void CopyFrom(const image_c& _image, const char* _message);
};

/*
 * Builds windows that borrow pixels: the constructors set the base class's size, modulo, format
 * and data pointer directly and allocate nothing. Assignment does not rebind a window; it copies
 * pixels through CopyFrom into the memory the window shows. The overrides that would need a buffer
 * of their own throw a logic error whose text is the refused signature, and the destructor drops
 * the pointer before the base class is destroyed.
 */
#include "image/sub_image.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace {

const char* const rectangle_message =
    "sub_image_c::sub_image_c(const image_c& _image, int _x, int _y, int _width, int _height)";
const char* const memory_message =
    "sub_image_c::sub_image_c(void* _data, format_e _format, int _width, int _height, int _modulo)";

int ClampToInt(int64_t _value) { return int(std::min<int64_t>(std::max<int64_t>(_value, INT_MIN), INT_MAX)); }

}  // namespace

sub_image_c::sub_image_c() = default;

sub_image_c::sub_image_c(const sub_image_c& _sub_image) : sub_image_c(static_cast<const image_c&>(_sub_image)) {}

// The const is cast away, so writing through the window changes the source image even when it was
// passed as const.
sub_image_c::sub_image_c(const image_c& _image) : image_c() {
  width = _image.Width();
  height = _image.Height();
  modulo = _image.Modulo();
  format = _image.Format();
  data = const_cast<uint8_t*>(_image.Data());
}

sub_image_c::sub_image_c(const image_c& _image, int _x, int _y, int _width, int _height) : image_c() {
  if (!_image.IsValid()) return;
  // A start before the image would point in front of the parent's buffer.
  if (_image.Compressed() || _x < 0 || _y < 0) throw std::invalid_argument(rectangle_message);
  const int parent_width = _image.Width();
  const int parent_height = _image.Height();
  // A start past the edge moves to the last column or row. For a parent 100 wide, _x = 90 with
  // _width = 20 gives 10 columns, and _x = 150 gives the single column 99.
  const int x = std::min(_x, parent_width - 1);
  const int y = std::min(_y, parent_height - 1);
  width = int64_t(x) + _width > parent_width ? parent_width - x : _width;
  height = int64_t(y) + _height > parent_height ? parent_height - y : _height;
  // The parent's row length in pixels, including the modulo. A window 30 wide on a row of 100 gets
  // a modulo of 70, which keeps its rows in step; row 2, column 10 at 32 bits starts 210 * 32 / 8
  // = 840 bytes in.
  const int64_t row = int64_t(_image.Modulo()) + parent_width;
  modulo = ClampToInt(row - width);
  format = _image.Format();
  data = const_cast<uint8_t*>(_image.Data()) + size_t((row * y + x) * Bpp(format) / 8);
}

sub_image_c::sub_image_c(void* _data, format_e _format, int _width, int _height, int _modulo) : image_c() {
  // Compressed memory with an unsuitable layout throws, while other invalid arguments leave the
  // window empty.
  if (Compressed(_format) && !(IsPowerOfTwo(_width) && IsPowerOfTwo(_height) && _modulo < 1))
    throw std::invalid_argument(memory_message);
  if (!IsValid(_width, _height, _modulo, _format, _data)) return;
  width = _width;
  height = _height;
  modulo = _modulo;
  format = _format;
  data = static_cast<uint8_t*>(_data);
}

sub_image_c::~sub_image_c() {
  // The pixels belong to the parent.
  data = nullptr;
}

void sub_image_c::CopyFrom(const image_c& _image, const char* _message) {
  // Self-assignment returns before the checks, so an empty window assigned to itself does not
  // throw.
  if (&_image == this) return;
  if (width != _image.Width() || height != _image.Height() || format != _image.Format() || !data)
    throw std::logic_error(_message);
  CopyPixels(data, modulo, _image.Data(), _image.Modulo(), width, height, format);
}

sub_image_c& sub_image_c::operator=(const sub_image_c& _sub_image) {
  CopyFrom(_sub_image, "sub_image_c& sub_image_c::operator=(const sub_image_c& _sub_image)");
  return *this;
}

image_c& sub_image_c::operator=(const image_c& _image) {
  CopyFrom(_image, "image_c& sub_image_c::operator=(const image_c& _image)");
  return *this;
}

void sub_image_c::Create(int, int, format_e) {
  throw std::logic_error("void sub_image_c::Create(int _width, int _height, format_e _format)");
}

void sub_image_c::Release() { throw std::logic_error("void sub_image_c::Release()"); }

void sub_image_c::ChangeFormat(format_e) { throw std::logic_error("void sub_image_c::ChangeFormat(format_e _format)"); }

void sub_image_c::MakeNormalMap(format_e, bool) {
  // The text has no closing parenthesis; callers match it as it is.
  throw std::logic_error("void sub_image_c::MakeNormalMap(format_e _format, bool _wrap");
}

void sub_image_c::Scale(int, int, resample_e) {
  throw std::logic_error("void sub_image_c::Scale(int _width, int _height, resample_e _resample)");
}

void sub_image_c::Filter(int[3][3], bool) {
  throw std::logic_error("void sub_image_c::Filter(int _mask[3][3], bool _wrap)");
}

image_base_c::type_e sub_image_c::Load(const char*) {
  throw std::logic_error("image_base_c::type_e sub_image_c::Load(const char* _path)");
}

image_base_c::type_e sub_image_c::Load(ifs_file_c&) {
  throw std::logic_error("image_base_c::type_e sub_image_c::Load(ifs_file_c& _file)");
}

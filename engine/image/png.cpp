#include "image/png.h"

#include "core/file_error.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/image.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace {

// No chunk the reader needs comes near this; the image data is bounded by libpng from the image's size.
const png_alloc_size_t k_max_chunk_bytes = png_alloc_size_t(8) << 20;

// Everything the libpng callbacks and the jump targets share. libpng's errors jump back into the wrapper that
// made the call; only plain data lives here and in the wrapper frames, so nothing needs destroying on the way.
struct png_state_t {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ifs_file_c* input = nullptr;
  ofs_file_c* output = nullptr;
  bool out_of_memory = false;
  char message[256] = {};
};

void PngError(png_structp _png, png_const_charp _message) {
  png_state_t* state = static_cast<png_state_t*>(png_get_error_ptr(_png));
  std::snprintf(state->message, sizeof(state->message), "%s", _message ? _message : "");
  png_longjmp(_png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngReadData(png_structp _png, png_bytep _buffer, png_size_t _length) {
  if (_length == 0) return;
  png_state_t* state = static_cast<png_state_t*>(png_get_io_ptr(_png));
  uint32_t count = _length > UINT32_MAX ? 0 : state->input->Read(_buffer, uint32_t(_length));
  if (count != _length) png_error(_png, "Unexpected end of file");
}

void PngWriteData(png_structp _png, png_bytep _buffer, png_size_t _length) {
  if (_length == 0) return;
  png_state_t* state = static_cast<png_state_t*>(png_get_io_ptr(_png));
  // A growing output may run out of memory; the exception must not cross libpng's frames.
  bool failed = false;
  try {
    state->output->Write(_buffer, uint32_t(_length));
  } catch (...) {
    failed = true;
  }
  if (failed) {
    state->out_of_memory = true;
    png_error(_png, "bad allocation");
  }
}

void PngFlush(png_structp) {}

// Result of a wrapper: done, a libpng error (message in the state), or an image layout we do not take.
enum png_result_e { png_done, png_failed, png_unsupported, png_too_large };

// Reads the header and sets up the transformations; on success the format and the size are filled in.
png_result_e PngReadHeader(png_state_t* _state, format_e* _format, uint32_t* _width, uint32_t* _height) {
  if (setjmp(png_jmpbuf(_state->png))) return png_failed;
  png_structp png = _state->png;
  png_infop info = _state->info;
  // libpng takes a chunk's declared length at its word: bound every chunk and the sides before anything is
  // allocated, and skip the text and profile chunks the reader has no use for, so that none of them is stored.
  png_set_chunk_malloc_max(png, k_max_chunk_bytes);
  png_set_user_limits(png, k_max_image_side, k_max_image_side);
  static const png_byte k_skipped_chunks[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, k_skipped_chunks, int(sizeof k_skipped_chunks / 5));
  png_set_read_fn(png, _state, PngReadData);
  png_read_info(png, info);
  uint32_t width = png_get_image_width(png, info);
  uint32_t height = png_get_image_height(png, info);
  if (!IsImageSizeAllowed(width, height)) return png_too_large;
  int depth = png_get_bit_depth(png, info);
  format_e format = unspecified;
  switch (png_get_color_type(png, info)) {
    case PNG_COLOR_TYPE_GRAY:
      if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
      format = grayscale;
      break;
    case PNG_COLOR_TYPE_RGB:
      png_set_bgr(png);
      png_set_filler(png, 0, PNG_FILLER_AFTER);
      format = bgr;
      break;
    case PNG_COLOR_TYPE_PALETTE:
      png_set_palette_to_rgb(png);
      png_set_bgr(png);
      png_set_filler(png, 0, PNG_FILLER_AFTER);
      format = bgr;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      png_set_gray_to_rgb(png);
      format = bgra;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      png_set_bgr(png);
      format = bgra;
      break;
  }
  if (depth == 16) png_set_strip_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Rows must fit the image's pitch exactly: a grey file of low depth with transparency, for one, arrives with
  // an alpha byte that the grey image has no room for.
  if (png_get_bit_depth(png, info) != 8 || format == unspecified ||
      png_get_rowbytes(png, info) != size_t(width) * size_t(image_c::Bpp(format) / 8))
    return png_unsupported;
  *_format = format;
  *_width = width;
  *_height = height;
  return png_done;
}

png_result_e PngReadRows(png_state_t* _state, png_bytepp _rows) {
  if (setjmp(png_jmpbuf(_state->png))) return png_failed;
  png_read_image(_state->png, _rows);
  png_read_end(_state->png, nullptr);
  return png_done;
}

png_result_e PngWriteRows(png_state_t* _state, uint32_t _width, uint32_t _height, format_e _format, png_bytepp _rows) {
  if (setjmp(png_jmpbuf(_state->png))) return png_failed;
  png_structp png = _state->png;
  png_set_write_fn(png, _state, PngWriteData, PngFlush);
  int type = _format == grayscale ? PNG_COLOR_TYPE_GRAY : _format == bgr ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
  png_set_IHDR(png, _state->info, _width, _height, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, _state->info);
  if (_format == bgr) {
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  } else if (_format == bgra) {
    png_set_bgr(png);
  }
  png_write_image(png, _rows);
  png_write_end(png, nullptr);
  return png_done;
}

// Owns the libpng structures on the C++ side, so that they are destroyed however the reader or writer leaves.
class png_structs_c {
 public:
  png_structs_c(png_state_t& _state, bool _write) : state_(_state), write_(_write) {
    state_.png = write_ ? png_create_write_struct(PNG_LIBPNG_VER_STRING, &state_, PngError, PngWarning)
                        : png_create_read_struct(PNG_LIBPNG_VER_STRING, &state_, PngError, PngWarning);
    if (state_.png == nullptr) throw std::bad_alloc();
    state_.info = png_create_info_struct(state_.png);
    if (state_.info == nullptr) {
      Destroy();
      throw std::bad_alloc();
    }
  }
  ~png_structs_c() { Destroy(); }
  png_structs_c(const png_structs_c&) = delete;
  png_structs_c& operator=(const png_structs_c&) = delete;

 private:
  void Destroy() {
    if (write_)
      png_destroy_write_struct(&state_.png, state_.info ? &state_.info : nullptr);
    else
      png_destroy_read_struct(&state_.png, state_.info ? &state_.info : nullptr, nullptr);
    state_.png = nullptr;
    state_.info = nullptr;
  }

  png_state_t& state_;
  bool write_;
};

[[noreturn]] void ThrowPngError(const png_state_t& _state, const char* _name) {
  if (_state.out_of_memory) throw std::bad_alloc();
  throw file_error_c(_name, file_error_c::invalid_data, _state.message);
}

std::vector<png_bytep> RowPointers(uint8_t* _data, size_t _pitch, int _height) {
  std::vector<png_bytep> rows(static_cast<size_t>(_height));
  for (int y = 0; y < _height; ++y) rows[size_t(y)] = _data + size_t(y) * _pitch;
  return rows;
}

}  // namespace

bool IsPngFile(ifs_file_c& _file) {
  uint32_t remaining = _file.GetSize() - _file.GetPosition();
  if (remaining == 0) return true;
  return png_sig_cmp(_file.GetPointer(), 0, remaining < 8 ? remaining : 8) == 0;
}

void ReadPng(image_c& _image, ifs_file_c& _file) {
  _image.Release();
  const char* name = _file.GetName().GetData();
  png_state_t state;
  state.input = &_file;
  try {
    png_structs_c structs(state, false);
    format_e format = unspecified;
    uint32_t width = 0;
    uint32_t height = 0;
    switch (PngReadHeader(&state, &format, &width, &height)) {
      case png_done:
        break;
      case png_failed:
        ThrowPngError(state, name);
      case png_unsupported:
        throw file_error_c(name, file_error_c::invalid_data, "Unsupported color depth");
      case png_too_large:
        throw file_error_c(name, file_error_c::invalid_data, "Image too large");
    }
    _image.image_c::Create(int(width), int(height), format);
    std::vector<png_bytep> rows = RowPointers(_image.Data(), _image.Pitch(), _image.Height());
    if (PngReadRows(&state, rows.data()) != png_done) ThrowPngError(state, name);
  } catch (...) {
    _image.Release();
    throw;
  }
}

void WritePng(const image_c& _image, ofs_file_c& _file) {
  if (!_image.IsValid()) return;
  const image_c* source = &_image;
  std::unique_ptr<image_c> converted;
  format_e format = _image.Format();
  if (format != grayscale && format != bgr && format != bgra) {
    converted.reset(new image_c(_image, _image.AlphaChannel() ? bgra : bgr));
    source = converted.get();
    format = converted->Format();
  }
  const char* name = _file.GetName().GetData();
  png_state_t state;
  state.output = &_file;
  png_structs_c structs(state, true);
  // The rows of a window step by the parent's pitch; only the visible width is written.
  std::vector<png_bytep> rows = RowPointers(const_cast<uint8_t*>(source->Data()), source->Pitch(), source->Height());
  if (PngWriteRows(&state, uint32_t(source->Width()), uint32_t(source->Height()), format, rows.data()) != png_done)
    ThrowPngError(state, name);
}

#include "image/jpeg.h"

#include "core/file_error.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/image.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace {

const size_t k_output_buffer_size = 4096;
// A progressive or multi-scan image is decoded through a buffer of every coefficient of the image, which a file
// of a few hundred bytes can make gigabytes large; larger buffers than this are refused.
const uint64_t k_max_coefficient_bytes = uint64_t(512) << 20;

// Bytes of the whole-image coefficient buffer that the library needs (0 for a single-scan image).
uint64_t CoefficientBytes(const jpeg_decompress_struct* _info) {
  if (!jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(_info))) return 0;
  uint64_t bytes = 0;
  for (int c = 0; c < _info->num_components; ++c) {
    const jpeg_component_info& component = _info->comp_info[c];
    // Blocks are allocated in whole groups of the component's sampling factors.
    auto round_up = [](uint64_t _n, int _factor) {
      const uint64_t factor = uint64_t(_factor > 0 ? _factor : 1);
      return (_n + factor - 1) / factor * factor;
    };
    bytes += round_up(component.width_in_blocks, component.h_samp_factor) *
             round_up(component.height_in_blocks, component.v_samp_factor) * sizeof(JBLOCK);
  }
  return bytes;
}

// The standard error manager plus the name of the file and the way back into the wrapper that called the
// library. Only plain data: the library's errors jump over its own frames, never over C++ objects.
struct jpeg_error_t {
  jpeg_error_mgr manager;
  const char* name;
  std::jmp_buf jump;
  bool out_of_memory;
  char message[JMSG_LENGTH_MAX];
};

struct jpeg_source_t {
  jpeg_source_mgr manager;
  ifs_file_c* file;
  size_t size;
};

struct jpeg_destination_t {
  jpeg_destination_mgr manager;
  ofs_file_c* file;
  JOCTET* buffer;
};

void JpegInitSource(j_decompress_ptr) {}

boolean JpegFillInputBuffer(j_decompress_ptr _info) {
  // The whole rest of the file was the buffer: there is never more.
  ERREXIT(_info, JERR_INPUT_EOF);
  return FALSE;
}

void JpegSkipInputData(j_decompress_ptr _info, long _count) {
  if (_count <= 0) return;
  jpeg_source_mgr* source = _info->src;
  size_t count = size_t(_count) < source->bytes_in_buffer ? size_t(_count) : source->bytes_in_buffer;
  source->next_input_byte += count;
  source->bytes_in_buffer -= count;
}

void JpegTermSource(j_decompress_ptr _info) {
  jpeg_source_t* source = reinterpret_cast<jpeg_source_t*>(_info->src);
  size_t consumed = source->size - source->manager.bytes_in_buffer;
  source->file->Seek(int32_t(consumed), 1);
  source->size = source->manager.bytes_in_buffer;
}

void JpegInitDestination(j_compress_ptr _info) {
  jpeg_destination_t* destination = reinterpret_cast<jpeg_destination_t*>(_info->dest);
  if (destination->buffer == nullptr) {
    destination->buffer = static_cast<JOCTET*>(std::malloc(k_output_buffer_size));
    if (destination->buffer == nullptr) ERREXIT1(_info, JERR_OUT_OF_MEMORY, 0);
  }
  destination->manager.next_output_byte = destination->buffer;
  destination->manager.free_in_buffer = k_output_buffer_size;
}

// Writes to the file; a growing output that runs out of memory makes the library stop with an error.
void JpegWrite(j_compress_ptr _info, const JOCTET* _data, size_t _count) {
  jpeg_destination_t* destination = reinterpret_cast<jpeg_destination_t*>(_info->dest);
  bool failed = false;
  try {
    destination->file->Write(_data, uint32_t(_count));
  } catch (...) {
    failed = true;
  }
  if (failed) {
    reinterpret_cast<jpeg_error_t*>(_info->err)->out_of_memory = true;
    ERREXIT1(_info, JERR_OUT_OF_MEMORY, 0);
  }
}

boolean JpegEmptyOutputBuffer(j_compress_ptr _info) {
  jpeg_destination_t* destination = reinterpret_cast<jpeg_destination_t*>(_info->dest);
  if (destination->buffer == nullptr) return FALSE;
  JpegWrite(_info, destination->buffer, k_output_buffer_size);
  destination->manager.next_output_byte = destination->buffer;
  destination->manager.free_in_buffer = k_output_buffer_size;
  return TRUE;
}

void JpegTermDestination(j_compress_ptr _info) {
  jpeg_destination_t* destination = reinterpret_cast<jpeg_destination_t*>(_info->dest);
  size_t filled = k_output_buffer_size - destination->manager.free_in_buffer;
  if (destination->buffer != nullptr && filled > 0) JpegWrite(_info, destination->buffer, filled);
  std::free(destination->buffer);
  destination->buffer = nullptr;
}

// The heap buffer outlives an error inside the library; the C++ side frees it before destroying the compressor.
void JpegFreeDestination(j_compress_ptr _info) {
  if (_info->dest == nullptr) return;
  jpeg_destination_t* destination = reinterpret_cast<jpeg_destination_t*>(_info->dest);
  std::free(destination->buffer);
  destination->buffer = nullptr;
}

// The converters move whole 4-byte words: a byte swap turns R, G, B, x into x, B, G, R, and the shift drops the
// x. Each word read or written stays inside the row; the last pixel goes byte by byte.
uint32_t Load32(const uint8_t* _p) {
  uint32_t v;
  std::memcpy(&v, _p, 4);
  return v;
}

void Store32(uint8_t* _p, uint32_t _v) { std::memcpy(_p, &_v, 4); }

void RgbToBgr0(uint8_t* _destination, const uint8_t* _source, size_t _count) {
  if (_count == 0) return;
  for (size_t i = 0; i + 1 < _count; ++i)
    Store32(_destination + i * 4, __builtin_bswap32(Load32(_source + i * 3)) >> 8);
  const uint8_t* s = _source + (_count - 1) * 3;
  uint8_t* d = _destination + (_count - 1) * 4;
  d[0] = s[2];
  d[1] = s[1];
  d[2] = s[0];
  d[3] = 0;
}

void Bgr0ToRgb(uint8_t* _destination, const uint8_t* _source, size_t _count) {
  if (_count == 0) return;
  for (size_t i = 0; i + 1 < _count; ++i)
    Store32(_destination + i * 3, __builtin_bswap32(Load32(_source + i * 4)) >> 8);
  const uint8_t* s = _source + (_count - 1) * 4;
  uint8_t* d = _destination + (_count - 1) * 3;
  d[0] = s[2];
  d[1] = s[1];
  d[2] = s[0];
}

void SetErrorManager(jpeg_error_t* _error, const char* _name) {
  jpeg_std_error(&_error->manager);
  _error->manager.error_exit = JpegErrorExit;
  _error->name = _name;
  _error->out_of_memory = false;
  _error->message[0] = 0;
}

enum jpeg_result_e { jpeg_done, jpeg_failed, jpeg_unsupported, jpeg_too_large };

// Creates the decompressor, reads the header and starts decompression; fills in the format and size.
jpeg_result_e JpegStartRead(jpeg_decompress_struct* _info, ifs_file_c* _file, format_e* _format) {
  jpeg_error_t* error = reinterpret_cast<jpeg_error_t*>(_info->err);
  if (setjmp(error->jump)) return jpeg_failed;
  jpeg_create_decompress(_info);
  JpegSetSource(_info, *_file);
  jpeg_read_header(_info, TRUE);
  if (!IsImageSizeAllowed(_info->image_width, _info->image_height) || CoefficientBytes(_info) > k_max_coefficient_bytes)
    return jpeg_too_large;
  // The library's own bound on its whole-image buffers, should it ever size them otherwise.
  _info->mem->max_memory_to_use = long(k_max_coefficient_bytes);
#ifdef JCS_EXTENSIONS
  // libjpeg-turbo writes the colour of an RGB decoding straight into B, G, R, x pixels.
  if (_info->out_color_space == JCS_RGB) _info->out_color_space = JCS_EXT_BGRX;
#endif
  jpeg_start_decompress(_info);
  if (_info->out_color_space == JCS_GRAYSCALE && _info->output_components == 1)
    *_format = grayscale;
  else if (_info->out_color_space == JCS_RGB && _info->output_components == 3)
    *_format = bgr;
#ifdef JCS_EXTENSIONS
  else if (_info->out_color_space == JCS_EXT_BGRX && _info->output_components == 4)
    *_format = bgr;
#endif
  else
    return jpeg_unsupported;
  return jpeg_done;
}

// The library leaves its own value in the x byte; the image's fourth byte is 0.
void ClearFourthBytes(uint8_t* _row, size_t _count) {
  for (size_t i = 0; i < _count; ++i) Store32(_row + i * 4, Load32(_row + i * 4) & 0x00FFFFFFu);
}

jpeg_result_e JpegReadRows(jpeg_decompress_struct* _info, uint8_t* _data, size_t _pitch, JSAMPARRAY _rows) {
  jpeg_error_t* error = reinterpret_cast<jpeg_error_t*>(_info->err);
  if (setjmp(error->jump)) return jpeg_failed;
  JDIMENSION height = _info->output_height;
  if (_info->out_color_space != JCS_RGB) {
    // Rows go straight into the image; colour rows lose the library's fourth byte while still in the cache.
    const bool colour = _info->out_color_space != JCS_GRAYSCALE;
    while (_info->output_scanline < height) {
      JDIMENSION first = _info->output_scanline;
      JDIMENSION read = jpeg_read_scanlines(_info, _rows + first, height - first);
      if (colour)
        for (JDIMENSION y = first; y < first + read; ++y) ClearFourthBytes(_rows[y], _info->output_width);
    }
  } else {
    JSAMPARRAY row =
        (*_info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(_info), JPOOL_IMAGE, _info->output_width * 3, 1);
    while (_info->output_scanline < height) {
      JDIMENSION y = _info->output_scanline;
      if (jpeg_read_scanlines(_info, row, 1) == 1) RgbToBgr0(_data + size_t(y) * _pitch, row[0], _info->output_width);
    }
  }
  jpeg_finish_decompress(_info);
  return jpeg_done;
}

jpeg_result_e JpegWriteRows(jpeg_compress_struct* _info, ofs_file_c* _file, const image_c* _image) {
  jpeg_error_t* error = reinterpret_cast<jpeg_error_t*>(_info->err);
  if (setjmp(error->jump)) return jpeg_failed;
  jpeg_create_compress(_info);
  JpegSetDestination(_info, *_file);
  bool grey = _image->Format() == grayscale;
  _info->image_width = JDIMENSION(_image->Width());
  _info->image_height = JDIMENSION(_image->Height());
#ifdef JCS_EXTENSIONS
  // libjpeg-turbo takes B, G, R, x pixels as they are and encodes them exactly as the same pixels in RGB.
  const bool direct = true;
  _info->input_components = grey ? 1 : 4;
  _info->in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
#else
  const bool direct = grey;
  _info->input_components = grey ? 1 : 3;
  _info->in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
#endif
  jpeg_set_defaults(_info);
  jpeg_start_compress(_info, TRUE);
  const uint8_t* data = _image->Data();
  size_t pitch = _image->Pitch();
  JDIMENSION height = _info->image_height;
  JSAMPARRAY row = direct ? nullptr
                          : (*_info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(_info), JPOOL_IMAGE,
                                                        _info->image_width * 3, 1);
  while (_info->next_scanline < height) {
    JSAMPROW line = const_cast<JSAMPLE*>(data + size_t(_info->next_scanline) * pitch);
    if (!direct) {
      Bgr0ToRgb(row[0], line, _info->image_width);
      line = row[0];
    }
    jpeg_write_scanlines(_info, &line, 1);
  }
  jpeg_finish_compress(_info);
  return jpeg_done;
}

[[noreturn]] void ThrowJpegError(const jpeg_error_t& _error) {
  if (_error.out_of_memory) throw std::bad_alloc();
  throw file_error_c(_error.name, file_error_c::invalid_data, _error.message);
}

}  // namespace

void JpegErrorExit(jpeg_common_struct* _info) {
  jpeg_error_t* error = reinterpret_cast<jpeg_error_t*>(_info->err);
  (*_info->err->format_message)(_info, error->message);
  std::longjmp(error->jump, 1);
}

void JpegSetSource(jpeg_decompress_struct* _info, ifs_file_c& _file) {
  if (_info->src == nullptr)
    _info->src = static_cast<jpeg_source_mgr*>(
        (*_info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(_info), JPOOL_PERMANENT, sizeof(jpeg_source_t)));
  jpeg_source_t* source = reinterpret_cast<jpeg_source_t*>(_info->src);
  source->file = &_file;
  source->size = _file.GetSize() - _file.GetPosition();
  source->manager.next_input_byte = source->size ? _file.GetPointer() : nullptr;
  source->manager.bytes_in_buffer = source->size;
  source->manager.init_source = JpegInitSource;
  source->manager.fill_input_buffer = JpegFillInputBuffer;
  source->manager.skip_input_data = JpegSkipInputData;
  source->manager.resync_to_restart = jpeg_resync_to_restart;
  source->manager.term_source = JpegTermSource;
}

void JpegSetDestination(jpeg_compress_struct* _info, ofs_file_c& _file) {
  if (_info->dest == nullptr) {
    _info->dest = static_cast<jpeg_destination_mgr*>(
        (*_info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(_info), JPOOL_PERMANENT, sizeof(jpeg_destination_t)));
    reinterpret_cast<jpeg_destination_t*>(_info->dest)->buffer = nullptr;
  }
  jpeg_destination_t* destination = reinterpret_cast<jpeg_destination_t*>(_info->dest);
  destination->file = &_file;
  destination->manager.init_destination = JpegInitDestination;
  destination->manager.empty_output_buffer = JpegEmptyOutputBuffer;
  destination->manager.term_destination = JpegTermDestination;
}

void ReadJpeg(image_c& _image, ifs_file_c& _file) {
  _image.Release();
  jpeg_decompress_struct info = {};
  jpeg_error_t error;
  SetErrorManager(&error, _file.GetName().GetData());
  info.err = &error.manager;
  try {
    format_e format = unspecified;
    switch (JpegStartRead(&info, &_file, &format)) {
      case jpeg_done:
        break;
      case jpeg_failed:
        ThrowJpegError(error);
      case jpeg_unsupported:
        throw file_error_c(error.name, file_error_c::invalid_data, "Unsupported color depth");
      case jpeg_too_large:
        throw file_error_c(error.name, file_error_c::invalid_data, "Image too large");
    }
    _image.image_c::Create(int(info.output_width), int(info.output_height), format);
    std::vector<JSAMPROW> rows;
    if (info.out_color_space != JCS_RGB) {
      rows.resize(size_t(_image.Height()));
      for (size_t y = 0; y < rows.size(); ++y) rows[y] = _image.Data() + y * _image.Pitch();
    }
    if (JpegReadRows(&info, _image.Data(), _image.Pitch(), rows.data()) != jpeg_done) ThrowJpegError(error);
  } catch (...) {
    jpeg_destroy_decompress(&info);
    _image.Release();
    throw;
  }
  jpeg_destroy_decompress(&info);
}

void WriteJpeg(const image_c& _image, ofs_file_c& _file) {
  if (!_image.IsValid()) return;
  const image_c* source = &_image;
  std::unique_ptr<image_c> converted;
  if (_image.Format() != grayscale && _image.Format() != bgr) {
    converted.reset(new image_c(_image, bgr));
    source = converted.get();
  }
  jpeg_compress_struct info = {};
  jpeg_error_t error;
  SetErrorManager(&error, _file.GetName().GetData());
  info.err = &error.manager;
  jpeg_result_e result = JpegWriteRows(&info, &_file, source);
  JpegFreeDestination(&info);
  jpeg_destroy_compress(&info);
  if (result != jpeg_done) ThrowJpegError(error);
}

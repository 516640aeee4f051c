// PNG and JPEG load and save of a 4096 x 4096 picture through image_c, against libpng and libjpeg called
// directly on the same bytes in the same run.
#include <benchmark/benchmark.h>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/image.h"
#include "image/jpeg.h"
#include "image/png.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace {

// At four bytes a pixel the picture takes 67,108,864 bytes in memory.
const int k_side = 4096;

// A photograph-like picture: smooth gradients, a few hard edges and some grain.
const image_c& Picture() {
  // Made on the first call and shared from then on, so that all codecs work on the same pixels.
  static image_c picture;
  if (!picture.IsValid()) {
    picture.Create(k_side, k_side, bgr);
    uint32_t seed = 1;
    for (int y = 0; y < k_side; ++y)
      for (int x = 0; x < k_side; ++x) {
        // A linear congruential generator on 32 bits, where the overflow wraps as intended. The
        // fixed seed makes the picture the same in every run.
        seed = seed * 214013 + 2531011;
        uint8_t* p = picture.Data() + (size_t(y) * k_side + size_t(x)) * 4;
        // The top three bits give a grain of 0 to 7; the low bits of such a generator repeat after
        // short periods.
        const int grain = int(seed >> 29);
        // Near the right edge the sum can pass 255 and wrap: 255 + 7 = 262 is stored as 6. The
        // gradient down the picture does the same near the bottom.
        p[0] = uint8_t(x / 16 + grain);
        p[1] = uint8_t(y / 16 + grain);
        // Squares of 256 pixels in 16 levels, which make the hard edges. The largest value is 15 *
        // 16 + 7 = 247, so this channel does not wrap.
        p[2] = uint8_t(((x / 256) ^ (y / 256)) * 16 + grain);
        p[3] = 0;
      }
  }
  return picture;
}

// Each format is encoded once through image_c and kept, so the load benchmarks of a format decode
// the same bytes. Everything other than png shares the second slot, so png and jpeg are the only
// types to pass.
const std::vector<uint8_t>& Encoded(image_base_c::type_e _type) {
  static std::vector<uint8_t> files[2];
  std::vector<uint8_t>& bytes = files[_type == image_base_c::png ? 0 : 1];
  if (bytes.empty()) {
    ofs_file_c out;
    Picture().Save(out, _type);
    bytes.assign(out.GetData(), out.GetData() + out.GetSize());
  }
  return bytes;
}

// libpng directly: memory callbacks, the same transformations and row layout as the reader and writer.
struct memory_t {
  // The first three fields serve reading, and position stays at or below size. Writing uses only
  // output; each direction leaves the other's pointers null.
  const uint8_t* data;
  size_t size;
  size_t position;
  std::vector<uint8_t>* output;
};

void DirectPngRead(png_structp _png, png_bytep _buffer, png_size_t _length) {
  memory_t* memory = static_cast<memory_t*>(png_get_io_ptr(_png));
  // The subtraction cannot wrap, as position does not pass size. png_error does not return: it
  // jumps back to the setjmp in DirectPngDecode.
  if (memory->size - memory->position < _length) png_error(_png, "short");
  std::memcpy(_buffer, memory->data + memory->position, _length);
  memory->position += _length;
}

void DirectPngWrite(png_structp _png, png_bytep _buffer, png_size_t _length) {
  memory_t* memory = static_cast<memory_t*>(png_get_io_ptr(_png));
  memory->output->insert(memory->output->end(), _buffer, _buffer + _length);
}

// The bytes are already in the vector, so there is nothing to flush. It is passed all the same
// because libpng would otherwise use its own flush, which takes the io pointer for a FILE.
void DirectPngFlush(png_structp) {}

bool DirectPngDecode(memory_t* _memory, uint8_t* _pixels, png_bytepp _rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng comes back here with a non-zero value on any error. The pixel and row buffers belong to
  // the caller, because the jump would skip destructors of objects in this function.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, _memory, DirectPngRead);
  png_read_info(png, info);
  png_set_bgr(png);
  // Adds a zero fourth byte after B, G and R, giving the same four-byte pixels as image_c.
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  // Must follow the transformations: only then does png_get_rowbytes give the expanded row, 4096 *
  // 4 = 16,384 bytes instead of 12,288.
  png_read_update_info(png, info);
  const uint32_t height = png_get_image_height(png, info);
  for (uint32_t y = 0; y < height; ++y) _rows[y] = _pixels + size_t(y) * png_get_rowbytes(png, info);
  png_read_image(png, _rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool DirectPngEncode(memory_t* _memory, uint8_t* _pixels, png_bytepp _rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, _memory, DirectPngWrite, DirectPngFlush);
  // The file holds three 8-bit channels, although the rows in memory have four bytes a pixel.
  png_set_IHDR(png, info, k_side, k_side, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);
  // When writing, the filler works the other way and drops the fourth byte of each pixel.
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int y = 0; y < k_side; ++y) _rows[y] = _pixels + size_t(y) * k_side * 4;
  png_write_image(png, _rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// libjpeg directly: its memory source and destination, and libjpeg-turbo's own B, G, R, x pixel layout, the
// quickest way to the image library's four-byte pixels.
void DirectJpegDecode(const std::vector<uint8_t>& _bytes, uint8_t* _pixels) {
  jpeg_decompress_struct info;
  jpeg_error_mgr error;
  // The standard error handler ends the process on a fatal error, so there is no failure to
  // return.
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, _bytes.data(), _bytes.size());
  jpeg_read_header(&info, TRUE);
  // Reading the header sets a default output format, so the choice has to come after it and before
  // decompression starts.
  info.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&info);
  const size_t pitch = size_t(info.output_width) * 4;
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[4];
    // The pointers are worked out anew on each pass, since libjpeg may deliver fewer rows than it
    // was offered and output_scanline advances only by those delivered.
    for (int i = 0; i < 4; ++i) rows[i] = _pixels + (info.output_scanline + JDIMENSION(i)) * pitch;
    // With fewer than four rows left, one is asked for at a time, so nothing is written below the
    // picture.
    jpeg_read_scanlines(&info, rows, info.output_height - info.output_scanline < 4 ? 1 : 4);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
}

size_t DirectJpegEncode(const uint8_t* _pixels) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  // A null buffer makes libjpeg allocate and grow the memory itself with malloc, hence the
  // std::free at the end.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = k_side;
  info.image_height = k_side;
  info.input_components = 4;
  info.in_color_space = JCS_EXT_BGRX;
  // The defaults depend on the input colour space, which therefore has to be set first.
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // libjpeg takes rows without const but only reads them when compressing.
    JSAMPROW row = const_cast<JSAMPROW>(_pixels + size_t(info.next_scanline) * k_side * 4);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  // The size is final only after jpeg_finish_compress has written out the rest of the data.
  return size;
}

void BM_PngLoad(benchmark::State& _state) {
  const std::vector<uint8_t>& bytes = Encoded(image_base_c::png);
  for (auto _ : _state) {
    ifs_file_c file(bytes.data(), uint32_t(bytes.size()));
    // A new image in each pass, so allocating and freeing the pixels is timed here as in the
    // libpng loop.
    image_c image;
    image.Load(file);
    benchmark::DoNotOptimize(image.Data());
  }
}

void BM_PngLoadLibpng(benchmark::State& _state) {
  const std::vector<uint8_t>& bytes = Encoded(image_base_c::png);
  for (auto _ : _state) {
    // A plain new[] leaves the bytes uninitialised, where a vector would spend time on clearing 64
    // MB in every pass.
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(k_side) * k_side * 4]);
    std::vector<png_bytep> rows(k_side);
    memory_t memory = {bytes.data(), bytes.size(), 0, nullptr};
    if (!DirectPngDecode(&memory, pixels.get(), rows.data())) _state.SkipWithError("libpng failed");
    benchmark::DoNotOptimize(pixels.get());
  }
}

void BM_PngSave(benchmark::State& _state) {
  // Fetched before the loop, so that building the picture is not timed.
  const image_c& picture = Picture();
  for (auto _ : _state) {
    ofs_file_c out;
    picture.Save(out, image_base_c::png);
    benchmark::DoNotOptimize(out.GetData());
  }
}

void BM_PngSaveLibpng(benchmark::State& _state) {
  const image_c& picture = Picture();
  for (auto _ : _state) {
    std::vector<uint8_t> output;
    std::vector<png_bytep> rows(k_side);
    memory_t memory = {nullptr, 0, 0, &output};
    // libpng wants rows without const, but when writing it copies each row and transforms the
    // copy, so the shared picture stays as it is.
    if (!DirectPngEncode(&memory, const_cast<uint8_t*>(picture.Data()), rows.data()))
      _state.SkipWithError("libpng failed");
    benchmark::DoNotOptimize(output.data());
  }
}

void BM_JpegLoad(benchmark::State& _state) {
  const std::vector<uint8_t>& bytes = Encoded(image_base_c::jpeg);
  for (auto _ : _state) {
    ifs_file_c file(bytes.data(), uint32_t(bytes.size()));
    image_c image;
    image.Load(file);
    benchmark::DoNotOptimize(image.Data());
  }
}

void BM_JpegLoadLibjpeg(benchmark::State& _state) {
  const std::vector<uint8_t>& bytes = Encoded(image_base_c::jpeg);
  for (auto _ : _state) {
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(k_side) * k_side * 4]);
    DirectJpegDecode(bytes, pixels.get());
    benchmark::DoNotOptimize(pixels.get());
  }
}

void BM_JpegSave(benchmark::State& _state) {
  const image_c& picture = Picture();
  for (auto _ : _state) {
    ofs_file_c out;
    picture.Save(out, image_base_c::jpeg);
    benchmark::DoNotOptimize(out.GetData());
  }
}

void BM_JpegSaveLibjpeg(benchmark::State& _state) {
  const image_c& picture = Picture();
  for (auto _ : _state) benchmark::DoNotOptimize(DirectJpegEncode(picture.Data()));
}

}  // namespace

// A single pass over 16 million pixels is slow, so each benchmark is given at least a second to
// gather several of them.
BENCHMARK(BM_PngLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PngLoadLibpng)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PngSave)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PngSaveLibpng)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_JpegLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_JpegLoadLibjpeg)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_JpegSave)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_JpegSaveLibjpeg)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_MAIN();

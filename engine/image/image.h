// Images in memory: the pixel formats, the image class with its row layout, and the four-byte colour.
#pragma once

#include <cstddef>
#include <cstdint>

class flare_def_c;
class ifs_file_c;
class ofs_file_c;

// Pixel formats; the values are stored in files and scripts.
enum format_e {
  unspecified = 0,
  grayscale = 1,
  alpha = 2,
  bgr = 3,
  bgra = 4,
  bgr_565 = 5,
  bgr_555 = 6,
  bgra_5551 = 7,
  bgr_444 = 8,
  bgra_4444 = 9,
  dxt1 = 10,
  dxt3 = 11,
  dxt5 = 12,
  uv = 13,
  uvw = 14,
};

// Filter of image scaling.
enum resample_e {
  resample_point = 0,
  resample_bilinear = 1,
  resample_bicubic = 2,
};

// A colour of four bytes: blue, green, red, alpha (blue in the low byte of the 32-bit value).
struct bgra_c {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t alpha = 0;

  bgra_c() = default;
  bgra_c(uint8_t _blue, uint8_t _green, uint8_t _red, uint8_t _alpha)
      : blue(_blue), green(_green), red(_red), alpha(_alpha) {}
  explicit bgra_c(uint32_t _value)
      : blue(uint8_t(_value)), green(uint8_t(_value >> 8)), red(uint8_t(_value >> 16)), alpha(uint8_t(_value >> 24)) {}

  uint32_t Value() const { return uint32_t(blue) | uint32_t(green) << 8 | uint32_t(red) << 16 | uint32_t(alpha) << 24; }
  bool operator==(const bgra_c& _other) const { return Value() == _other.Value(); }
  bool operator!=(const bgra_c& _other) const { return Value() != _other.Value(); }
};

// The largest images the library makes: sides up to 32768 and at most 2^28 pixels. Readers refuse larger
// files, and scripts larger sizes, before anything is allocated.
constexpr int64_t k_max_image_side = 32768;
constexpr int64_t k_max_image_pixels = int64_t(1) << 28;
inline bool IsImageSizeAllowed(int64_t _width, int64_t _height) {
  return _width <= k_max_image_side && _height <= k_max_image_side && _width * _height <= k_max_image_pixels;
}

// n >= 1 with a single bit set.
bool IsPowerOfTwo(int _n);

class image_base_c {
 public:
  // File types of loading and saving.
  enum type_e {
    none = 0,
    bmp = 1,
    psd = 2,
    png = 3,
    jpeg = 4,
    dds = 5,
  };

  virtual ~image_base_c() = default;
};

class image_c : public image_base_c {
 public:
  image_c();
  image_c(int _width, int _height, format_e _format);
  image_c(const image_c& _image);
  // Format 0 keeps the source's format.
  image_c(const image_c& _image, format_e _format);
  // A width or height below 1 keeps the source's.
  image_c(const image_c& _image, int _width, int _height, resample_e _resample);
  // Takes the pixels of an image that owns them; a window's pixels belong to its parent and are copied.
  image_c(image_c&& _image);
  // Empty, then Load.
  explicit image_c(ifs_file_c& _file);
  explicit image_c(const char* _path);

  virtual ~image_c();
  virtual image_c& operator=(const image_c& _image);
  virtual void Create(int _width, int _height, format_e _format);
  virtual void Release();
  virtual void ChangeFormat(format_e _format);
  virtual void MakeNormalMap(format_e _format, bool _wrap);
  virtual void Scale(int _width, int _height, resample_e _resample);
  virtual void Filter(int _mask[3][3], bool _wrap);
  // Opens the path through the current loader and loads it through the other slot.
  virtual type_e Load(const char* _path);
  // Probes BMP, PSD, PNG and DDS in this order; anything else goes to the JPEG reader. The reader's
  // file_error_c passes on.
  virtual type_e Load(ifs_file_c& _file);

  // Type none chooses by the file name's ending (".bmp", ".psd", ".png", ".jpg", ".jpeg", ".dds", ignoring case;
  // PNG for any other). An unknown type writes nothing.
  void Save(ofs_file_c& _file, type_e _type = none) const;
  // A named output file that the current saver stores. An image that is not valid, or a type without a writer,
  // writes nothing and leaves the file at the path untouched.
  void Save(const char* _path, type_e _type = none) const;
  // A single-level DDS file.
  void SaveDDS(ofs_file_c& _file) const;

  // Format tables.
  static int ColorChannels(format_e _format);
  static bool AlphaChannel(format_e _format);
  static bool Compressed(format_e _format);
  static int Bpp(format_e _format);
  int ColorChannels() const { return ColorChannels(format); }
  bool AlphaChannel() const { return AlphaChannel(format); }
  bool Compressed() const { return Compressed(format); }
  int Bpp() const { return Bpp(format); }

  // Bytes from one row to the next; 0 for a compressed format with a modulo.
  static size_t Pitch(int _width, int _modulo, format_e _format);
  // Bytes of the pixels packed without modulo (whole 4x4 blocks for the compressed formats).
  static size_t Size(int _width, int _height, format_e _format);
  static bool IsValid(int _width, int _height, int _modulo, format_e _format, const void* _data);
  size_t Pitch() const { return Pitch(width, modulo, format); }
  size_t Size() const { return Size(width, height, format); }
  bool IsValid() const { return IsValid(width, height, modulo, format, data); }

  int Width() const { return width; }
  int Height() const { return height; }
  int Modulo() const { return modulo; }
  format_e Format() const { return format; }
  uint8_t* Data() { return data; }
  const uint8_t* Data() const { return data; }

  // The converter: width x height pixels from the source format into the destination format, each side stepping
  // by its own pitch. Same-format and relabelled pairs are the caller's business.
  static void ChangeFormat(void* _destination, int _destination_modulo, format_e _destination_format,
                           const void* _source, int _source_modulo, format_e _source_format, int _width, int _height);

  void Fill(bgra_c _bgra);
  // Paints a lens flare onto black (grayscale, bgr, bgra); the level library, which owns the definition, defines it.
  void MakeFlare(const flare_def_c& _flare_def);
  void GaussianBlur(float _sigma, bool _wrap);
  void DiffuseError(format_e _format);

  static void PointScale(void* _destination, int _destination_width, int _destination_height, int _destination_modulo,
                         const void* _source, int _source_width, int _source_height, int _source_modulo,
                         format_e _format);
  static void BilinearScale(void* _destination, int _destination_width, int _destination_height,
                            int _destination_modulo, const void* _source, int _source_width, int _source_height,
                            int _source_modulo, format_e _format);
  static void BicubicScale(void* _destination, int _destination_width, int _destination_height, int _destination_modulo,
                           const void* _source, int _source_width, int _source_height, int _source_modulo,
                           format_e _format);

  // True for the pairs that share one byte layout (grayscale/alpha, bgr/bgra, bgr_555/bgra_5551,
  // bgr_444/bgra_4444), either way.
  static bool IsRelabel(format_e _from, format_e _to);

 protected:
  // A buffer of Size rounded up to a multiple of 4, not cleared.
  static uint8_t* Allocate(int _width, int _height, format_e _format);

  int width = 0;
  int height = 0;
  int modulo = 0;
  format_e format = unspecified;
  uint8_t* data = nullptr;
};

void ScalePixels(void* _destination, int _destination_width, int _destination_height, int _destination_modulo,
                 const void* _source, int _source_width, int _source_height, int _source_modulo, format_e _format,
                 resample_e _resample);

// Copies a width x height block between two buffers of one format.
void CopyPixels(void* _destination, int _destination_modulo, const void* _source, int _source_modulo, int _width,
                int _height, format_e _format);

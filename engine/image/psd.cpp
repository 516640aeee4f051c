/*
 * Decodes and encodes Photoshop documents. Both read paths start with ReadPsdHeader on a
 * psd_reader_c, which does the byte swapping and bounds checks and moves the file's own position,
 * so sections have to be read in file order. ReadMerged skips the layer section and hands each row
 * to psd_composer_c; ReadLayers reads the layer records first and then the channel data that
 * follows them. Sizes and data lengths are checked before pixels are allocated, and the public
 * readers empty their target and rethrow when decoding fails. WritePsd goes the other way and
 * stores uncompressed planes.
 */
#include "image/psd.h"

#include "core/file_error.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/image_layer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The swap is unconditional, so these helpers suit a little-endian host: 0x1234 becomes 0x3412.
// The cast drops the bits that the promoted int holds above bit 15.
uint16_t ByteSwap16(uint16_t _value) { return uint16_t(_value >> 8 | _value << 8); }
uint32_t ByteSwap32(uint32_t _value) {
  return _value >> 24 | (_value >> 8 & 0xff00u) | (_value << 8 & 0xff0000u) | _value << 24;
}

// Reads big-endian numbers by offset; every read is checked against what remains.
class psd_reader_c {
 public:
  explicit psd_reader_c(ifs_file_c& _file) : file_(_file) {}

  const char* Name() const { return file_.GetName().GetData(); }
  uint64_t Remaining() const { return uint64_t(file_.GetSize()) - file_.GetPosition(); }
  uint32_t Position() const { return file_.GetPosition(); }
  // Points into the file's own data, not at a copy: the row count tables taken below stay in use
  // while later reads move the position.
  const uint8_t* Pointer() const { return file_.GetData() + file_.GetPosition(); }

  [[noreturn]] void Fail(int _cause, const char* _message = nullptr) const {
    throw file_error_c(Name(), _cause, _message);
  }
  void Need(uint64_t _count) const {
    if (_count > Remaining()) Fail(file_error_c::unexpected_end);
  }
  // The caller has checked that the bytes are there.
  uint8_t U8() { return Take(1)[0]; }
  uint16_t U16() {
    uint16_t value;
    std::memcpy(&value, Take(2), 2);
    return ByteSwap16(value);
  }
  uint32_t U32() {
    uint32_t value;
    std::memcpy(&value, Take(4), 4);
    return ByteSwap32(value);
  }
  int16_t S16() { return int16_t(U16()); }
  int32_t S32() { return int32_t(U32()); }
  const uint8_t* Take(uint64_t _count) {
    Need(_count);
    const uint8_t* p = Pointer();
    file_.Seek(int32_t(file_.GetPosition() + _count), 0);
    return p;
  }
  void MoveTo(uint64_t _position) {
    if (_position > file_.GetSize()) Fail(file_error_c::unexpected_end);
    file_.Seek(int32_t(_position), 0);
  }

 private:
  ifs_file_c& file_;
};

struct psd_header_t {
  uint32_t signature = 0;
  uint16_t version = 0;
  uint16_t channels = 0;
  uint32_t height = 0;
  uint32_t width = 0;
  uint16_t depth = 0;
  uint16_t mode = 0;
};

enum : uint16_t { k_mode_bitmap = 0, k_mode_grey = 1, k_mode_indexed = 2, k_mode_rgb = 3 };

void CheckSize(const psd_reader_c& _in, int64_t _width, int64_t _height) {
  if (!IsImageSizeAllowed(_width, _height)) _in.Fail(file_error_c::invalid_data);
}

psd_header_t ReadPsdHeader(psd_reader_c& _in) {
  _in.Need(26);
  psd_header_t header;
  const uint8_t* signature = _in.Take(4);
  header.signature = uint32_t(signature[0]) << 24 | signature[1] << 16 | signature[2] << 8 | signature[3];
  header.version = _in.U16();
  _in.Take(6);
  header.channels = _in.U16();
  header.height = _in.U32();
  header.width = _in.U32();
  header.depth = _in.U16();
  header.mode = _in.U16();
  // The signature is tested before the other fields, so a foreign file is reported as an unknown
  // format and not as a bad depth or mode.
  if (header.signature != 0x38425053u) _in.Fail(file_error_c::unknown_format);  // "8BPS"
  if (header.version != 1) _in.Fail(file_error_c::unknown_format);
  if (header.depth != 1 && header.depth != 8) _in.Fail(file_error_c::invalid_data, "Unsupported color depth");
  if (header.mode > k_mode_rgb) _in.Fail(file_error_c::invalid_data, "Unsupported color mode");
  if (header.width < 1 || header.height < 1) _in.Fail(file_error_c::invalid_data);
  CheckSize(_in, header.width, header.height);
  return header;
}

void SkipPsdSection(psd_reader_c& _in) {
  _in.Need(4);
  _in.Take(_in.U32());
}

// Decodes one PackBits row into every _step-th byte of _destination; true when exactly _width bytes came out.
bool DecodePackBitsRow(const uint8_t* _packed, uint32_t _count, uint8_t* _destination, int _step, int _width) {
  const uint8_t* end = _packed + _count;
  int produced = 0;
  while (_packed < end) {
    // The header byte is signed: 0 to 127 copies the next header + 1 bytes, -1 to -127 repeats the
    // next byte 1 - header times, and -128 does nothing. So 02 is followed by three literal bytes,
    // and FE, which is -2, by one byte that is written three times.
    int header = int8_t(*_packed++);
    if (header >= 0) {
      int n = header + 1;
      // Input and output room are both checked before the run is copied; a run that would
      // overshoot the row fails instead of being cut.
      if (end - _packed < n || _width - produced < n) return false;
      for (int i = 0; i < n; ++i, ++produced) _destination[size_t(produced) * _step] = *_packed++;
    } else if (header != -128) {
      int n = 1 - header;
      if (_packed == end || _width - produced < n) return false;
      uint8_t value = *_packed++;
      for (int i = 0; i < n; ++i, ++produced) _destination[size_t(produced) * _step] = value;
    }
  }
  return produced == _width;
}

// Puts one decoded row of channel _channel into row _y of the merged image.
class psd_composer_c {
 public:
  // The image must already have its final format, since the pixel size is taken from it here. The
  // table is kept as a pointer and must outlive the composer.
  psd_composer_c(image_c& _image, uint16_t _mode, const uint8_t (*_table)[4])
      : image_(_image), mode_(_mode), table_(_table), bpp_(_image.Bpp() / 8) {}

  // Channels have to arrive in ascending order, because the first one past the colours sets the
  // alpha and later ones scale it.
  void Row(int _channel, int _y, const uint8_t* _row) {
    uint8_t* pixel = image_.Data() + image_.Pitch() * size_t(_y);
    const int width = image_.Width();
    if (mode_ == k_mode_bitmap) {
      // One bit per pixel, highest bit first, and a set bit is black: for x = 9 the code takes
      // byte 1, shifted right by 6.
      for (int x = 0; x < width; ++x) pixel[x] = (_row[x >> 3] >> (7 - (x & 7)) & 1) ? 0 : 255;
      return;
    }
    // Colour channels before the alpha: grey and indexed have one, RGB three.
    const int colours = mode_ == k_mode_rgb ? 3 : 1;
    for (int x = 0; x < width; ++x, pixel += bpp_) {
      const uint8_t value = _row[x];
      if (_channel >= colours) {
        // Further alphas combine by multiplication: 200 followed by 128 gives 200 * 128 / 255 =
        // 100.
        if (_channel == colours)
          pixel[3] = value;
        else
          pixel[3] = uint8_t(pixel[3] * value / 255);
      } else if (mode_ == k_mode_rgb) {
        pixel[2 - _channel] = value;
      } else if (mode_ == k_mode_indexed) {
        pixel[0] = table_[value][0];
        pixel[1] = table_[value][1];
        pixel[2] = table_[value][2];
      } else if (bpp_ == 1) {
        pixel[0] = value;
      } else {
        pixel[0] = pixel[1] = pixel[2] = value;
      }
    }
  }

 private:
  image_c& image_;
  uint16_t mode_;
  const uint8_t (*table_)[4];
  int bpp_;
};

// The fewest packed bytes that can produce a row of this width: a repeat run per 128 bytes.
uint64_t MinPackedRow(int64_t _width) { return 2 * ((uint64_t(_width) + 127) / 128); }

// Picks the image format that can hold the document, or unspecified when the combination is not
// supported. A channel beyond the colours makes it bgra: RGB with 5 channels has two alphas, which
// the composer multiplies together. Bitmaps must have depth 1 and one channel, the other modes
// depth 8.
format_e MergedFormat(const psd_header_t& _header) {
  const uint16_t channels = _header.channels;
  if (_header.mode == k_mode_bitmap) return _header.depth == 1 && channels == 1 ? grayscale : unspecified;
  if (_header.depth != 8 || channels < 1) return unspecified;
  switch (_header.mode) {
    case k_mode_grey:
      return channels == 1 ? grayscale : bgra;
    case k_mode_indexed:
      return channels == 1 ? bgr : bgra;
    case k_mode_rgb:
      return channels < 3 ? unspecified : channels == 3 ? bgr : bgra;
  }
  return unspecified;
}

void ReadMerged(image_c& _image, psd_reader_c& _in) {
  const psd_header_t header = ReadPsdHeader(_in);
  const format_e format = MergedFormat(header);
  if (format == unspecified) _in.Fail(file_error_c::invalid_data, "Unsupported color format");

  _in.Need(4);
  const uint32_t mode_length = _in.U32();
  _in.Need(mode_length);
  uint8_t table[256][4] = {};
  if (header.mode == k_mode_indexed) {
    if (mode_length != 768) _in.Fail(file_error_c::invalid_data, "Invalid color mode data length");
    // The palette is three planes of 256 bytes, reds, greens, blues: entry 5 has its red at 5,
    // green at 261 and blue at 517. The table turns this into pixel order.
    const uint8_t* planes = _in.Take(768);
    for (int i = 0; i < 256; ++i) {
      table[i][0] = planes[512 + i];
      table[i][1] = planes[256 + i];
      table[i][2] = planes[i];
    }
  } else {
    _in.Take(mode_length);
  }
  SkipPsdSection(_in);
  SkipPsdSection(_in);

  _in.Need(2);
  const uint16_t compression = _in.U16();
  // 0 is raw and 1 is PackBits. Packed bitmaps are refused: the packed path below decodes width
  // bytes per row, while a bitmap row has one bit per pixel.
  if (compression > 1 || (compression == 1 && header.mode == k_mode_bitmap))
    _in.Fail(file_error_c::invalid_data, "Unsupported compression method");

  const int width = int(header.width);
  const int height = int(header.height);
  const int channels = header.channels;
  // The data must be there before the pixels are allocated.
  const uint64_t row_bytes = header.mode == k_mode_bitmap ? (uint64_t(width) + 7) / 8 : uint64_t(width);
  const uint8_t* counts = nullptr;
  if (compression == 0) {
    _in.Need(row_bytes * height * channels);
  } else {
    const uint64_t rows = uint64_t(height) * channels;
    _in.Need(2 * rows);
    // The byte counts of all rows of all channels come first, two bytes each, followed by the
    // packed rows in the same order.
    counts = _in.Take(2 * rows);
    uint64_t packed = 0;
    for (uint64_t i = 0; i < rows; ++i) {
      const uint32_t count = uint32_t(counts[2 * i] << 8 | counts[2 * i + 1]);
      // A row too short to produce the width would fail anyway: before allocating, not after.
      if (count < MinPackedRow(width)) _in.Fail(file_error_c::unexpected_end);
      packed += count;
    }
    _in.Need(packed);
  }

  // The image's own creation: derived images such as layers refuse the virtual one.
  _image.image_c::Create(width, height, format);
  psd_composer_c composer(_image, header.mode, table);
  std::vector<uint8_t> row(compression == 1 ? size_t(width) : 0);
  for (int c = 0; c < channels; ++c) {
    for (int y = 0; y < height; ++y) {
      if (compression == 0) {
        composer.Row(c, y, _in.Take(row_bytes));
        continue;
      }
      const size_t index = size_t(c) * height + y;
      const uint32_t count = uint32_t(counts[2 * index] << 8 | counts[2 * index + 1]);
      const uint8_t* packed = _in.Take(count);
      if (!DecodePackBitsRow(packed, count, row.data(), 1, width)) _in.Fail(file_error_c::unexpected_end);
      composer.Row(c, y, row.data());
    }
  }
}

// One channel's entry in a layer record. Ids 0, 1 and 2 are red, green and blue, and negative ones
// go into the alpha; the length includes the two-byte compression word before the channel's data.
struct psd_channel_t {
  int16_t id = 0;
  uint32_t length = 0;
};

struct psd_layer_record_t {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::vector<psd_channel_t> channels;
  uint8_t opacity = 0;
  string_c name;
};

psd_layer_record_t ReadPsdLayerRecord(psd_reader_c& _in) {
  psd_layer_record_t record;
  _in.Need(18);
  record.top = _in.S32();
  record.left = _in.S32();
  record.bottom = _in.S32();
  record.right = _in.S32();
  const uint16_t count = _in.U16();
  _in.Need(6 * uint64_t(count));
  record.channels.resize(count);
  for (psd_channel_t& channel : record.channels) {
    channel.id = _in.S16();
    channel.length = _in.U32();
    if (channel.id < -2 || channel.id > 2) _in.Fail(file_error_c::invalid_data, "Invalid channel id");
  }
  _in.Need(16);
  const uint8_t* signature = _in.Take(4);
  if (std::memcmp(signature, "8BIM", 4) != 0) _in.Fail(file_error_c::invalid_data, "Invalid blend mode signature");
  _in.Take(4);  // blend mode key
  record.opacity = _in.U8();
  _in.Take(3);  // clipping, flags, filler
  const uint32_t extra_length = _in.U32();
  _in.Need(extra_length);
  // Bounds the reads below. Each one is checked against it before it is taken, so these unsigned
  // differences do not wrap.
  const uint64_t extra_end = uint64_t(_in.Position()) + extra_length;
  if (extra_length >= 12) {
    // Layer mask data and blending ranges, each a length and bytes, stay inside the extra data.
    for (int i = 0; i < 2; ++i) {
      if (extra_end - _in.Position() < 4) _in.Fail(file_error_c::unexpected_end);
      const uint32_t length = _in.U32();
      if (extra_end - _in.Position() < length) _in.Fail(file_error_c::unexpected_end);
      _in.Take(length);
    }
    if (extra_end - _in.Position() < 1) _in.Fail(file_error_c::unexpected_end);
    const uint8_t length = _in.U8();
    if (extra_end - _in.Position() < length) _in.Fail(file_error_c::unexpected_end);
    // The name has a length byte and no terminator; the temporary std::string supplies one. The
    // name ends at the first zero byte inside it.
    record.name = string_c(std::string(reinterpret_cast<const char*>(_in.Take(length)), length).c_str());
  }
  // Passes over whatever follows the name, or the whole block when it is shorter than 12 bytes and
  // the name stays empty.
  _in.MoveTo(extra_end);
  return record;
}

// Reads one channel of a layer; the bytes it uses must be the record's length for it.
void ReadPsdLayerChannel(psd_reader_c& _in, image_layer_c& _layer, int16_t _id, uint32_t _length) {
  const uint32_t start = _in.Position();
  _in.Need(2);
  const uint16_t compression = _in.U16();
  if (compression > 1) _in.Fail(file_error_c::invalid_data, "Unsupported compression method");
  const int width = _layer.Width();
  const int height = _layer.Height();
  if (!_layer.Data()) {
    // A layer with an empty rectangle has no pixels; its channel data is passed over by its length.
    if (_length < 2) _in.Fail(file_error_c::invalid_data);
    _in.Take(_length - 2);
    return;
  }
  // Negative ids are multiplied into byte 3, the alpha. ReadLayers fills the layer with 255
  // beforehand, so the first leaves its own value (255 * v / 255 = v) and a second scales it.
  const bool multiply = _id < 0;
  const int offset = _id == 0 ? 2 : _id == 1 ? 1 : _id == 2 ? 0 : 3;
  const size_t pitch = _layer.Pitch();
  std::vector<uint8_t> row(size_t(width), 0);
  auto place = [&](int _y, const uint8_t* _row) {
    uint8_t* pixel = _layer.Data() + pitch * size_t(_y) + offset;
    for (int x = 0; x < width; ++x, pixel += 4) *pixel = multiply ? uint8_t(*pixel * _row[x] / 255) : _row[x];
  };
  if (compression == 0) {
    // Rows are padded to an even length; other programs leave them unpadded, which only the recorded length tells.
    const uint64_t padded = (uint64_t(width) + 1) & ~uint64_t(1);
    // For 5 by 3 pixels a length of 17 = 2 + 15 means rows of 5 bytes; any other length means rows
    // of 6, and the final check then accepts only 20.
    const uint64_t row_bytes = uint64_t(_length) == 2 + uint64_t(width) * height ? uint64_t(width) : padded;
    _in.Need(row_bytes * height);
    for (int y = 0; y < height; ++y) place(y, _in.Take(row_bytes));
  } else {
    _in.Need(2 * uint64_t(height));
    const uint8_t* counts = _in.Take(2 * uint64_t(height));
    for (int y = 0; y < height; ++y) {
      const uint32_t count = uint32_t(counts[2 * y] << 8 | counts[2 * y + 1]);
      const uint8_t* packed = _in.Take(count);
      if (!DecodePackBitsRow(packed, count, row.data(), 1, width)) _in.Fail(file_error_c::unexpected_end);
      place(y, row.data());
    }
  }
  // Catches a record whose length disagrees with the data, which would put the next channel at the
  // wrong offset.
  if (_in.Position() - start != _length) _in.Fail(file_error_c::invalid_data);
}

// Sets the size from the header, then adds one layer per record. The records all come before the
// first channel's data, so they are collected first and the pixels are read in a second pass in
// the same order.
void ReadLayers(layered_image_c& _layers, psd_reader_c& _in) {
  const psd_header_t header = ReadPsdHeader(_in);
  SkipPsdSection(_in);
  SkipPsdSection(_in);
  _layers.SetSize(int(header.width), int(header.height));

  _in.Need(4);
  const uint32_t section_length = _in.U32();
  _in.Need(section_length);
  const uint64_t section_end = uint64_t(_in.Position()) + section_length;
  // Too little for any layers: the result keeps the document's size and has none.
  if (section_length < 8) {
    _in.MoveTo(section_end);
    return;
  }
  _in.Need(4);
  const uint32_t info_length = _in.U32();
  if (uint64_t(info_length) > section_end - _in.Position()) _in.Fail(file_error_c::unexpected_end);
  const uint64_t info_end = uint64_t(_in.Position()) + info_length;
  if (info_length >= 4) {
    _in.Need(2);
    // The stored count may be negative; only its magnitude is used, so -3 means three layers.
    // Widening to int first keeps -32768 representable as 32768.
    const int count = std::abs(int(_in.S16()));
    std::vector<psd_layer_record_t> records;
    for (int i = 0; i < count; ++i) records.push_back(ReadPsdLayerRecord(_in));
    for (const psd_layer_record_t& record : records) {
      bool negative = false;
      uint64_t data_length = 0;
      for (const psd_channel_t& channel : record.channels) {
        negative |= channel.id < 0;
        data_length += channel.length;
      }
      // The channels' data must be there before the layer's pixels are allocated.
      _in.Need(data_length);
      const int64_t width = int64_t(record.right) - record.left;
      const int64_t height = int64_t(record.bottom) - record.top;
      const bool empty = width < 1 || height < 1;
      if (!empty) {
        CheckSize(_in, width, height);
        // Before allocating: a layer must bring data for its pixels, each channel at least what its rows take
        // packed as tightly as possible (or unpadded raw, when that is less).
        if (record.channels.empty()) _in.Fail(file_error_c::invalid_data);
        // Ten by four pixels: 2 * 4 count bytes plus 4 * 2 packed bytes is 16, below the raw 40,
        // so each channel must be at least 18 bytes long.
        const uint64_t packed = 2 * uint64_t(height) + uint64_t(height) * MinPackedRow(width);
        const uint64_t raw = uint64_t(width) * uint64_t(height);
        for (const psd_channel_t& channel : record.channels)
          if (channel.length < 2 + std::min(packed, raw)) _in.Fail(file_error_c::invalid_data);
      }
      image_layer_c& layer = _layers.InsertLayer(-1);
      // An empty or inverted rectangle collapses to its left top corner, giving a zero size
      // instead of a negative one.
      layer.SetRect(record.name, record.left, record.top, empty ? record.left : record.right,
                    empty ? record.top : record.bottom, negative ? bgra : bgr);
      layer.SetOpacity(record.opacity);
      // Sets the start value for the alpha multiplication; colours without a channel stay white.
      layer.Fill(bgra_c(255, 255, 255, 255));
      for (const psd_channel_t& channel : record.channels) ReadPsdLayerChannel(_in, layer, channel.id, channel.length);
    }
  }
  _in.MoveTo(info_end);
  _in.MoveTo(section_end);
}

void WriteBig16(ofs_file_c& _file, uint16_t _value) {
  const uint16_t value = ByteSwap16(_value);
  _file.Write(&value, 2);
}

void WriteBig32(ofs_file_c& _file, uint32_t _value) {
  const uint32_t value = ByteSwap32(_value);
  _file.Write(&value, 4);
}

}  // namespace

bool IsPsdFile(const ifs_file_c& _file) {
  const uint8_t* p = _file.Peek(4);
  return p && std::memcmp(p, "8BPS", 4) == 0;
}

void ReadPsd(image_c& _image, ifs_file_c& _file) {
  _image.Release();
  psd_reader_c in(_file);
  try {
    ReadMerged(_image, in);
  } catch (...) {
    // Drops a picture that was already allocated and partly decoded when the error came.
    _image.Release();
    throw;
  }
}

void WritePsd(const image_c& _image, ofs_file_c& _file) {
  if (!_image.IsValid()) return;
  const image_c* image = &_image;
  image_c converted;
  const format_e format = _image.Format();
  // Other formats are not written as planes directly, so a converted copy is used; it is declared
  // outside this block because image keeps pointing at it.
  if (format != grayscale && format != bgr && format != bgra) {
    converted = image_c(_image, _image.AlphaChannel() ? bgra : bgr);
    image = &converted;
  }
  const int channels = image->Format() == grayscale ? 1 : image->Format() == bgr ? 3 : 4;
  _file.Write("8BPS", 4);
  WriteBig16(_file, 1);
  const uint8_t reserved[6] = {};
  _file.Write(reserved, 6);
  WriteBig16(_file, uint16_t(channels));
  WriteBig32(_file, uint32_t(image->Height()));
  WriteBig32(_file, uint32_t(image->Width()));
  WriteBig16(_file, 8);
  WriteBig16(_file, channels == 1 ? k_mode_grey : k_mode_rgb);
  WriteBig32(_file, 0);  // colour mode data
  WriteBig32(_file, 0);  // image resources
  WriteBig32(_file, 8);  // layer and mask section: no layers, no global mask
  WriteBig32(_file, 0);
  WriteBig32(_file, 0);
  WriteBig16(_file, 0);  // raw
  const int bpp = image->Bpp() / 8;
  std::vector<uint8_t> row(size_t(image->Width()));
  for (int c = 0; c < channels; ++c) {
    // Planes red, green, blue, alpha: bytes 2, 1, 0, 3 of the pixels.
    const int offset = channels == 1 ? 0 : c < 3 ? 2 - c : 3;
    for (int y = 0; y < image->Height(); ++y) {
      const uint8_t* pixel = image->Data() + image->Pitch() * size_t(y) + offset;
      for (int x = 0; x < image->Width(); ++x, pixel += bpp) row[size_t(x)] = *pixel;
      _file.Write(row.data(), uint32_t(row.size()));
    }
  }
}

image_base_c::type_e LoadImageLayers(layered_image_c& _layers, ifs_file_c& _file) {
  psd_reader_c in(_file);
  _layers.Release();
  if (!IsPsdFile(_file)) in.Fail(file_error_c::unknown_format);
  try {
    ReadLayers(_layers, in);
  } catch (...) {
    _layers.Release();
    throw;
  }
  return image_base_c::psd;
}

image_base_c::type_e LoadImageLayers(layered_image_c& _layers, const char* _path) {
  // Emptied even when the file cannot be opened.
  _layers.Release();
  ifs_file_c file(_path);
  return LoadImageLayers(_layers, file);
}

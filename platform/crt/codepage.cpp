/*
 * Converts text between 8-bit code pages and UTF-16 one character at a time through iconv, so a
 * character that iconv refuses is replaced alone and the rest still converts. Both conversions
 * check their arguments, resolve CP_ACP, build the whole result in a string and then report its
 * size or copy it out. The ANSI code page is one atomic shared by all threads, while the iconv
 * descriptors are cached per thread.
 */
#include "crt/codepage.h"

#include <iconv.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::atomic<uint32_t> g_ansi_code_page{1252};

struct lead_range_t {
  uint32_t code_page;
  uint8_t first;
  uint8_t last;
};

// Lead-byte ranges of the double-byte code pages; every other code page is single-byte.
constexpr lead_range_t kLeadRanges[] = {
    {932, 0x81, 0x9F}, {932, 0xE0, 0xFC}, {936, 0x81, 0xFE}, {949, 0x81, 0xFE}, {950, 0x81, 0xFE},
};

// The lead-byte table and the converter cache are keyed by real code page numbers, so CP_ACP has
// to be resolved before either is consulted.
uint32_t Resolve(uint32_t _code_page) { return _code_page == CP_ACP ? g_ansi_code_page.load() : _code_page; }

bool IsDoubleByte(uint32_t _code_page) {
  for (const lead_range_t& range : kLeadRanges)
    if (range.code_page == _code_page) return true;
  return false;
}

bool IsLead(uint32_t _code_page, uint8_t _byte) {
  for (const lead_range_t& range : kLeadRanges)
    if (range.code_page == _code_page && _byte >= range.first && _byte <= range.last) return true;
  return false;
}

// The two iconv descriptors of one code page.
class converter_c {
 public:
  explicit converter_c(uint32_t _code_page) : code_page(_code_page) {
    const std::string name = "CP" + std::to_string(_code_page);
    // Naming the byte order keeps iconv from adding a byte-order mark and fixes the low-byte-first
    // layout that Decode and Encode rely on.
    to_utf16 = iconv_open("UTF-16LE", name.c_str());
    from_utf16 = iconv_open(name.c_str(), "UTF-16LE");
  }
  ~converter_c() {
    if (to_utf16 != kNone) iconv_close(to_utf16);
    if (from_utf16 != kNone) iconv_close(from_utf16);
  }
  // A copy would close the same descriptors a second time.
  converter_c(const converter_c&) = delete;
  converter_c& operator=(const converter_c&) = delete;

  bool IsOpen() const { return to_utf16 != kNone && from_utf16 != kNone; }

  // Converts one character whole; false when iconv refuses it.
  static bool Convert(iconv_t _cd, const void* _in, size_t _in_size, char* _out, size_t _out_size, size_t* _written) {
    // Returns the descriptor to its initial state, so a character refused earlier cannot affect
    // this one.
    iconv(_cd, nullptr, nullptr, nullptr, nullptr);
    char* in = static_cast<char*>(const_cast<void*>(_in));
    size_t in_left = _in_size;
    char* out = _out;
    size_t out_left = _out_size;
    if (iconv(_cd, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1) || in_left != 0) return false;
    *_written = _out_size - out_left;
    return true;
  }

  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
  uint32_t code_page;
  iconv_t to_utf16;
  iconv_t from_utf16;
};

// Descriptors are kept per thread, since an iconv descriptor carries conversion state.
converter_c* Converter(uint32_t _code_page) {
  // A converter that failed to open stays cached too, so an unknown code page is tried once per
  // thread. The unique_ptr keeps returned pointers valid when the vector grows.
  thread_local std::vector<std::unique_ptr<converter_c>> cache;
  for (const auto& converter : cache)
    if (converter->code_page == _code_page) return converter->IsOpen() ? converter.get() : nullptr;
  cache.push_back(std::make_unique<converter_c>(_code_page));
  return cache.back()->IsOpen() ? cache.back().get() : nullptr;
}

bool Decode(uint32_t _code_page, const char* _source, size_t _size, std::u16string* _out) {
  converter_c* converter = Converter(_code_page);
  if (!converter) return false;
  const bool double_byte = IsDoubleByte(_code_page);
  for (size_t i = 0; i < _size;) {
    // In code page 932 the bytes 41 88 9F are taken as one byte, then two, because 0x88 lies in
    // the lead range 0x81 to 0x9F.
    const uint8_t byte = static_cast<uint8_t>(_source[i]);
    // A lead byte right before the end or a terminator is a character cut short.
    const size_t length = (double_byte && IsLead(_code_page, byte) && i + 1 < _size && _source[i + 1]) ? 2 : 1;
    char units[8];
    size_t written = 0;
    if (converter_c::Convert(converter->to_utf16, _source + i, length, units, sizeof units, &written)) {
      // Joins each low and high byte: AC 20 becomes 0x20AC. A character outside the basic plane
      // yields two units.
      for (size_t k = 0; k + 1 < written; k += 2)
        _out->push_back(
            static_cast<char16_t>(static_cast<uint8_t>(units[k]) | static_cast<uint8_t>(units[k + 1]) << 8));
    } else {
      // Windows maps the holes of a single-byte code page to the code of the same value.
      _out->push_back(double_byte ? u'\xFFFD' : static_cast<char16_t>(byte));
    }
    // A refused pair is skipped whole and leaves a single U+FFFD.
    i += length;
  }
  return true;
}

bool Encode(uint32_t _code_page, const char16_t* _source, size_t _size, const char* _default, std::string* _out,
            bool* _used_default) {
  converter_c* converter = Converter(_code_page);
  if (!converter) return false;
  for (size_t i = 0; i < _size;) {
    const char16_t unit = _source[i];
    size_t length = 1;
    bool convertible = true;
    // A surrogate pair goes to iconv as one character: D83D DE00 is passed as the bytes 3D D8 00
    // DE. A lone surrogate never reaches iconv and takes the default.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < _size && _source[i + 1] >= 0xDC00 && _source[i + 1] <= 0xDFFF)
      length = 2;
    else if (unit >= 0xD800 && unit <= 0xDFFF)
      convertible = false;
    uint8_t in[4];
    for (size_t k = 0; k < length; ++k) {
      in[2 * k] = static_cast<uint8_t>(_source[i + k]);
      in[2 * k + 1] = static_cast<uint8_t>(_source[i + k] >> 8);
    }
    char bytes[16];
    size_t written = 0;
    if (convertible && converter_c::Convert(converter->from_utf16, in, 2 * length, bytes, sizeof bytes, &written)) {
      _out->append(bytes, written);
    } else {
      // The whole default string is appended once per character, so a refused surrogate pair gives
      // one default, not two.
      _out->append(_default);
      *_used_default = true;
    }
    i += length;
  }
  return true;
}

size_t Length16(const char16_t* _text) {
  size_t n = 0;
  while (_text[n]) ++n;
  return n;
}

// The shared tail of both conversions: report the size, or copy when it fits.
template <typename C>
int Deliver(const std::basic_string<C>& _result, C* _destination, int _destination_size) {
  // The size is returned as an int, so a longer result is reported as failure.
  if (_result.size() > static_cast<size_t>(INT_MAX)) return 0;
  const int size = static_cast<int>(_result.size());
  // For a result of 5 characters, a destination size of 0 returns 5, 4 returns 0 with nothing
  // copied, and 5 copies them all. No terminator is added here.
  if (_destination_size == 0) return size;
  if (size > _destination_size) return 0;
  std::memcpy(_destination, _result.data(), _result.size() * sizeof(C));
  return size;
}

}  // namespace

uint32_t GetACP() { return g_ansi_code_page.load(); }

bool SetACP(uint32_t _code_page) {
  // CP_ACP is refused because Resolve would then return CP_ACP itself.
  if (_code_page == CP_ACP || !Converter(_code_page)) return false;
  g_ansi_code_page.store(_code_page);
  return true;
}

bool IsDBCSLeadByteEx(uint32_t _code_page, uint8_t _byte) { return IsLead(Resolve(_code_page), _byte); }

int MultiByteToWideChar(uint32_t _code_page, uint32_t /*_flags*/, const char* _source, int _source_length,
                        char16_t* _destination, int _destination_size) {
  if (!_source || _source_length == 0 || _source_length < -1 || _destination_size < 0 ||
      (_destination_size > 0 && !_destination))
    return 0;
  // With -1 the terminator is converted like any other character: "ab" gives size 3 and a
  // terminated result.
  const size_t size = _source_length == -1 ? std::strlen(_source) + 1 : static_cast<size_t>(_source_length);
  std::u16string result;
  if (!Decode(Resolve(_code_page), _source, size, &result)) return 0;
  return Deliver(result, _destination, _destination_size);
}

int WideCharToMultiByte(uint32_t _code_page, uint32_t /*_flags*/, const char16_t* _source, int _source_length,
                        char* _destination, int _destination_size, const char* _default_char, int* _used_default) {
  if (!_source || _source_length == 0 || _source_length < -1 || _destination_size < 0 ||
      (_destination_size > 0 && !_destination))
    return 0;
  const size_t size = _source_length == -1 ? Length16(_source) + 1 : static_cast<size_t>(_source_length);
  std::string result;
  bool used_default = false;
  if (!Encode(Resolve(_code_page), _source, size, _default_char ? _default_char : "?", &result, &used_default))
    return 0;
  // Set before the size check, so a size query or a destination that is too small still reports
  // it; the earlier failure returns leave it untouched.
  if (_used_default) *_used_default = used_default;
  return Deliver(result, _destination, _destination_size);
}

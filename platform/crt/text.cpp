/*
 * Implements the Windows run-time's text functions for narrow, UTF-16 and double-byte strings.
 * Formatting runs in one pass: crt_vswprintf parses each conversion into a spec_t, fetches the
 * argument in the type its size modifier calls for, and hands it to PutText, PutNarrowText or
 * PutNumber, which write through one bounded wide_sink_c. Numbers are left to the host's snprintf
 * and widened afterwards. The multibyte functions move by CharSize, which asks the active code
 * page for lead bytes, so their results change with that setting.
 */
#include "crt/text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "crt/codepage.h"

// Bytes are compared unsigned, so those from 0x80 up sort after ASCII. Testing one side for the
// terminator is enough, because both are equal at that point.
int stricmp(const char* _a, const char* _b) {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(_a);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(_b);
  for (;; ++a, ++b) {
    const int ca = crt_tolower(*a);
    const int cb = crt_tolower(*b);
    if (ca != cb || ca == 0) return ca - cb;
  }
}

char* strupr(char* _text) {
  // The cast to unsigned char keeps bytes from 0x80 up from reaching the mapping as negative
  // numbers.
  for (char* p = _text; *p; ++p) *p = static_cast<char>(crt_toupper(static_cast<unsigned char>(*p)));
  return _text;
}

char* strlwr(char* _text) {
  for (char* p = _text; *p; ++p) *p = static_cast<char>(crt_tolower(static_cast<unsigned char>(*p)));
  return _text;
}

// strtoll stops at its own limits instead of overflowing, and the result is then held to the range
// of int: "99999999999" gives 2147483647. Text without a number gives 0.
int crt_atoi(const char* _text) {
  const long long value = std::strtoll(_text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// ------------------------------------------------------------------------------------------------------------------

size_t crt_wcslen(const char16_t* _text) {
  size_t n = 0;
  while (_text[n]) ++n;
  return n;
}

int wcsicmp(const char16_t* _a, const char16_t* _b) {
  for (;; ++_a, ++_b) {
    const int ca = crt_towlower(*_a);
    const int cb = crt_towlower(*_b);
    if (ca != cb || ca == 0) return ca - cb;
  }
}

char16_t* wcsupr(char16_t* _text) {
  for (char16_t* p = _text; *p; ++p) *p = crt_towupper(*p);
  return _text;
}

char16_t* wcslwr(char16_t* _text) {
  for (char16_t* p = _text; *p; ++p) *p = crt_towlower(*p);
  return _text;
}

namespace {

// Numbers are plain ASCII: the 7-bit prefix of a wide text is all the narrow conversions need to see.
std::string AsciiPrefix(const char16_t* _text) {
  std::string ascii;
  for (; *_text && *_text < 0x80; ++_text) ascii.push_back(static_cast<char>(*_text));
  return ascii;
}

}  // namespace

int crt_wtoi(const char16_t* _text) { return crt_atoi(AsciiPrefix(_text).c_str()); }

double crt_wtof(const char16_t* _text) { return std::atof(AsciiPrefix(_text).c_str()); }

// ------------------------------------------------------------------------------------------------------------------

namespace {

// Writes into a fixed buffer and silently drops what doesn't fit. One unit stays reserved for the
// terminator, so a buffer of 4 takes 3 characters.
class wide_sink_c {
 public:
  wide_sink_c(char16_t* _buffer, size_t _count) : m_buffer(_buffer), m_count(_count) {}

  void Put(char16_t _c) {
    // Written as a sum because m_count - 1 would wrap around for a buffer of size 0.
    if (m_written + 1 < m_count) m_buffer[m_written++] = _c;
  }
  void PutAscii(const char* _text, size_t _n) {
    for (size_t i = 0; i < _n; ++i) Put(static_cast<unsigned char>(_text[i]));
  }
  void Pad(size_t _n) {
    while (_n-- && m_written + 1 < m_count) Put(u' ');
  }
  int Finish() {
    // With a size of 0 nothing is written at all, so the buffer may be null then.
    if (m_count) m_buffer[m_written] = 0;
    return static_cast<int>(m_written);
  }
  size_t Count() const { return m_count; }

 private:
  char16_t* m_buffer;
  size_t m_count;
  size_t m_written = 0;
};

// One parsed conversion; -1 means that a width or precision was not given. Justification is kept
// twice: PutText reads left, while numbers pass the '-' in flags on to snprintf.
struct spec_t {
  std::string flags;
  long width = -1;
  long precision = -1;
  bool left = false;
};

// Text argument with width, precision and justification.
void PutText(wide_sink_c& _sink, const char16_t* _text, const spec_t& _spec) {
  static const char16_t kNull[] = u"(null)";
  if (!_text) _text = kNull;
  size_t n = 0;
  while (_text[n] && (_spec.precision < 0 || n < static_cast<size_t>(_spec.precision))) ++n;
  // The width is a minimum: 5 with 3 characters gives 2 spaces, and a longer text is not cut. The
  // comparison comes first so that the unsigned difference can't wrap.
  const size_t pad = _spec.width > 0 && static_cast<size_t>(_spec.width) > n ? _spec.width - n : 0;
  if (!_spec.left) _sink.Pad(pad);
  for (size_t i = 0; i < n; ++i) _sink.Put(_text[i]);
  if (_spec.left) _sink.Pad(pad);
}

// Converts through the active code page before PutText applies width and precision, so both count
// UTF-16 units and not bytes. If the conversion fails, the text counts as empty.
void PutNarrowText(wide_sink_c& _sink, const char* _text, const spec_t& _spec) {
  if (!_text) return PutText(_sink, nullptr, _spec);
  std::u16string wide(1, 0);
  const int size = MultiByteToWideChar(CP_ACP, 0, _text, -1, nullptr, 0);
  if (size > 0) {
    wide.resize(size);
    MultiByteToWideChar(CP_ACP, 0, _text, -1, &wide[0], size);
  }
  PutText(_sink, wide.c_str(), _spec);
}

// Rebuilds the conversion for snprintf with any '*' already replaced by its number: "%*d" with 4
// becomes "%4lld".
std::string NarrowSpec(const spec_t& _spec, const char* _length, char _conversion) {
  std::string spec = "%" + _spec.flags;
  if (_spec.width >= 0) spec += std::to_string(_spec.width);
  if (_spec.precision >= 0) spec += "." + std::to_string(_spec.precision);
  return spec + _length + _conversion;
}

// T has to match the length and conversion in _spec exactly, since snprintf reads the argument by
// them. A result of 64 characters or more is formatted again into a string of the reported length:
// 1e100 with "%f" needs 108.
template <typename T>
void PutNumber(wide_sink_c& _sink, const std::string& _spec, T _value) {
  char small[64];
  const int n = std::snprintf(small, sizeof small, _spec.c_str(), _value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) return _sink.PutAscii(small, n);
  std::string large(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(&large[0], large.size(), _spec.c_str(), _value);
  _sink.PutAscii(large.data(), n);
}

// Reads a width or precision: digits, or '*' from the arguments. Values are capped at the buffer size, since
// nothing beyond it can show.
long ReadCount(const char16_t*& _p, va_list& _args, size_t _cap) {
  long value = 0;
  if (*_p == u'*') {
    ++_p;
    value = va_arg(_args, int);
  } else {
    while (*_p >= u'0' && *_p <= u'9') {
      // Digits past this point are still skipped but no longer counted, so a very long number
      // can't overflow the value.
      if (value < 1000000) value = value * 10 + (*_p - u'0');
      ++_p;
    }
  }
  const long cap = static_cast<long>(_cap < 1000000 ? _cap : 1000000);
  // A negative number from '*' passes through unchanged; the caller gives it its meaning.
  return value > cap ? cap : value;
}

}  // namespace

// Returns the number of units stored, also when the text was cut, and -1 only for a null format.
int crt_vswprintf(char16_t* _buffer, size_t _count, const char16_t* _format, va_list _args) {
  if (!_format) return -1;
  wide_sink_c sink(_buffer, _count);
  va_list args;
  // The copy is needed as well as tidy: where va_list is an array type, the parameter is a pointer
  // and couldn't bind to the reference ReadCount takes.
  va_copy(args, _args);
  for (const char16_t* p = _format; *p;) {
    if (*p != u'%') {
      sink.Put(*p++);
      continue;
    }
    // Kept so that an unknown conversion can be echoed from its percent sign.
    const char16_t* start = p++;
    spec_t spec;
    // A leading '0' is taken here as a flag, so "%05d" has the flag '0' and the width 5.
    for (; *p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0'; ++p) {
      spec.flags.push_back(static_cast<char>(*p));
      if (*p == u'-') spec.left = true;
    }
    if (*p == u'*' || (*p >= u'0' && *p <= u'9')) {
      spec.width = ReadCount(p, args, sink.Count());
      // A negative width from '*' means left justification: -5 acts like "-5" in the format. Both
      // left and flags are set, for text and for numbers.
      if (spec.width < 0) {
        spec.width = -spec.width;
        spec.left = true;
        spec.flags.push_back('-');
      }
    }
    if (*p == u'.') {
      ++p;
      spec.precision = ReadCount(p, args, sink.Count());
      // A negative precision from '*' counts as none given.
      if (spec.precision < 0) spec.precision = -1;
    }
    // Size modifiers; 'n' narrow and 'w' wide apply to %c and %s.
    enum size_e { kNone, kChar, kShort, kLong, kLongLong, kSize, kMax, kDiff, kLongDouble } size = kNone;
    bool narrow = false, wide = false;
    // The conversion letter isn't known yet, so the modifier is recorded both as an integer size
    // and as a text width.
    if (*p == u'h') {
      ++p;
      size = kShort;
      narrow = true;
      if (*p == u'h') ++p, size = kChar;
    } else if (*p == u'l') {
      ++p;
      size = kLong;
      wide = true;
      if (*p == u'l') ++p, size = kLongLong;
    } else if (*p == u'w') {
      ++p;
      wide = true;
    } else if (*p == u'L') {
      ++p;
      size = kLongDouble;
    } else if (*p == u'z') {
      ++p;
      size = kSize;
    } else if (*p == u'j') {
      ++p;
      size = kMax;
    } else if (*p == u't') {
      ++p;
      size = kDiff;
    } else if (*p == u'I') {
      ++p;
      // "I64" is 64 bits wide, "I32" keeps the plain int, and "I" alone has the size of a pointer
      // difference.
      if (p[0] == u'6' && p[1] == u'4') {
        p += 2;
        size = kLongLong;
      } else if (p[0] == u'3' && p[1] == u'2') {
        p += 2;
      } else {
        size = kSize;
      }
    }
    // At the end of the format p stays on the terminator, so the loop ends and a lone "%" is shown
    // as written.
    const char16_t conversion = *p ? *p++ : 0;
    switch (conversion) {
      case u'%':
        sink.Put(u'%');
        break;
      case u'd':
      case u'i': {
        long long value;
        // Types smaller than int arrive promoted to int, so they are fetched as int and then cut
        // to their size. Fetching the wrong type would also misplace the arguments that follow.
        switch (size) {
          case kChar:
            value = static_cast<signed char>(va_arg(args, int));
            break;
          case kShort:
            value = static_cast<short>(va_arg(args, int));
            break;
          case kLong:
            value = va_arg(args, long);
            break;
          case kLongLong:
            value = va_arg(args, long long);
            break;
          case kSize:
          case kDiff:
            value = va_arg(args, ptrdiff_t);
            break;
          case kMax:
            value = va_arg(args, intmax_t);
            break;
          default:
            value = va_arg(args, int);
            break;
        }
        // The value is a long long by now whatever its first size, hence the fixed "ll".
        PutNumber(sink, NarrowSpec(spec, "ll", 'd'), value);
        break;
      }
      case u'u':
      case u'o':
      case u'x':
      case u'X': {
        unsigned long long value;
        switch (size) {
          case kChar:
            value = static_cast<unsigned char>(va_arg(args, unsigned));
            break;
          case kShort:
            value = static_cast<unsigned short>(va_arg(args, unsigned));
            break;
          case kLong:
            value = va_arg(args, unsigned long);
            break;
          case kLongLong:
            value = va_arg(args, unsigned long long);
            break;
          case kSize:
          case kDiff:
            value = va_arg(args, size_t);
            break;
          case kMax:
            value = va_arg(args, uintmax_t);
            break;
          default:
            value = va_arg(args, unsigned);
            break;
        }
        // Widening from an unsigned type fills with zeros, so "%x" of a 32-bit -1 shows eight
        // digits and not sixteen.
        PutNumber(sink, NarrowSpec(spec, "ll", static_cast<char>(conversion)), value);
        break;
      }
      case u'e':
      case u'E':
      case u'f':
      case u'F':
      case u'g':
      case u'G':
      case u'a':
      case u'A':
        if (size == kLongDouble)
          PutNumber(sink, NarrowSpec(spec, "L", static_cast<char>(conversion)), va_arg(args, long double));
        else
          PutNumber(sink, NarrowSpec(spec, "", static_cast<char>(conversion)), va_arg(args, double));
        break;
      case u'p':
        PutNumber(sink, NarrowSpec(spec, "", 'p'), va_arg(args, void*));
        break;
      // The argument is still taken from the list, so that later conversions get their own.
      case u'n':
        va_arg(args, void*);  // never written through
        break;
      case u'c':
      case u'C': {
        const int value = va_arg(args, int);
        // Capital C and S mean narrow text in a wide format unless 'l' or 'w' is given; 'h' makes
        // either case narrow.
        if ((conversion == u'C' && !wide) || narrow) {
          const char text[2] = {static_cast<char>(value), 0};
          PutNarrowText(sink, text, spec);
        } else {
          // A character of value 0 makes an empty text, so only the padding is written.
          const char16_t text[2] = {static_cast<char16_t>(value), 0};
          PutText(sink, text, spec);
        }
        break;
      }
      case u's':
      case u'S':
        if ((conversion == u'S' && !wide) || narrow)
          PutNarrowText(sink, va_arg(args, const char*), spec);
        else
          PutText(sink, va_arg(args, const char16_t*), spec);
        break;
      default:
        // Not a conversion: show it as written.
        for (const char16_t* q = start; q < p; ++q) sink.Put(*q);
        break;
    }
  }
  va_end(args);
  return sink.Finish();
}

// Same result and same cutting as crt_vswprintf, for arguments passed directly.
int crt_swprintf(char16_t* _buffer, size_t _count, const char16_t* _format, ...) {
  va_list args;
  va_start(args, _format);
  const int n = crt_vswprintf(_buffer, _count, _format, args);
  va_end(args);
  return n;
}

// ------------------------------------------------------------------------------------------------------------------

namespace {

// Bytes of the character at _text: 2 for a lead byte with its trail, 1 otherwise, 0 at the terminator.
size_t CharSize(const char* _text) {
  if (!*_text) return 0;
  // A lead byte right before the terminator counts as one byte, so no step can pass the end of the
  // text.
  return IsDBCSLeadByte(static_cast<uint8_t>(*_text)) && _text[1] ? 2 : 1;
}

// Changes the text in place and leaves two-byte characters whole, because a trail byte may have
// the value of an ASCII letter.
template <typename F>
char* MapSingleBytes(char* _text, F _map) {
  for (char* p = _text; *p;) {
    const size_t size = CharSize(p);
    if (size == 1) *p = static_cast<char>(_map(static_cast<unsigned char>(*p)));
    p += size;
  }
  return _text;
}

}  // namespace

size_t mbslen(const char* _text) {
  size_t n = 0;
  for (size_t size; (size = CharSize(_text)) != 0; _text += size) ++n;
  return n;
}

// Stops at the terminator when fewer than _n characters are left.
const char* mbsninc(const char* _text, size_t _n) {
  for (size_t size; _n && (size = CharSize(_text)) != 0; --_n) _text += size;
  return _text;
}

// Puts the lead byte in the high half: 0x82 0xA0 gives 0x82A0. At the end of the text the result
// is 0.
unsigned mbsnextc(const char* _text) {
  const unsigned first = static_cast<unsigned char>(_text[0]);
  return CharSize(_text) == 2 ? first << 8 | static_cast<unsigned char>(_text[1]) : first;
}

// Compares whole characters by their combined code, so a two-byte character sorts after any single
// byte.
int mbsicmp(const char* _a, const char* _b) {
  for (;;) {
    const unsigned ca = mbctolower(mbsnextc(_a));
    const unsigned cb = mbctolower(mbsnextc(_b));
    if (ca != cb) return ca < cb ? -1 : 1;
    // Both texts end here, as the codes are equal. Leaving before the steps below keeps the
    // pointers within the texts.
    if (!ca) return 0;
    _a += CharSize(_a);
    _b += CharSize(_b);
  }
}

char* mbsupr(char* _text) { return MapSingleBytes(_text, crt_toupper); }

char* mbslwr(char* _text) { return MapSingleBytes(_text, crt_tolower); }

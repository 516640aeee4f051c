/*
 * Implements the UTF-16 string's conversions on top of the storage operations of its base class.
 * Every source is first brought to UTF-16 units and a length, then handed to Assign, Append or
 * InsertText: numbers are formatted as ASCII and widened, 8-bit text goes through PutAnsi and the
 * ANSI code page, and wchar_t text through FromWide. Constructors reuse the assignments or
 * PutAnsi, so a change to a conversion there also changes construction. Formatted text is built in
 * a fixed local buffer before the string is modified.
 */
#include "core/wstring.h"

#include <cfloat>
#include <cmath>
#include <iomanip>
#include <istream>
#include <ostream>

#include "core/mbstring.h"
#include "core/string_local.h"
#include "crt/codepage.h"
#include "crt/text.h"

namespace {

using string_detail::k_printf_buffer;

int Widen(char16_t* _buffer, const char* _ascii, int _n) {
  // The bound is inclusive so that the terminator is copied too. The unsigned cast keeps bytes
  // above 127 from being sign-extended.
  for (int i = 0; i <= _n; ++i) _buffer[i] = static_cast<unsigned char>(_ascii[i]);
  return _n;
}

// wchar_t text is UTF-32 here: code points above U+FFFF become surrogate pairs, invalid ones U+FFFD.
std::u16string FromWide(const wchar_t* _text, size_t _n) {
  std::u16string result;
  result.reserve(_n);
  for (size_t i = 0; i < _n; ++i) {
    const uint32_t c = static_cast<uint32_t>(_text[i]);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      // The offset above 0x10000 has 20 bits, ten for each half: U+1F600 leaves 0xF600, giving
      // 0xD83D and then 0xDE00.
      result.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      result.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      // A lone surrogate value fits in one unit and passes through unchanged; only values above
      // 0x10FFFF are replaced, including negative wchar_t values, which the cast makes large.
      result.push_back(c <= 0xFFFF ? static_cast<char16_t>(c) : u'\xFFFD');
    }
  }
  return result;
}

std::wstring ToWide(const char16_t* _text, size_t _n) {
  std::wstring result;
  result.reserve(_n);
  for (size_t i = 0; i < _n; ++i) {
    const char16_t c = _text[i];
    // Combines a high surrogate only with a low one directly after it, checking the bound before
    // reading ahead. 0xD83D 0xDE00 becomes U+1F600; an unpaired half is copied as it is.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < _n && _text[i + 1] >= 0xDC00 && _text[i + 1] <= 0xDFFF) {
      result.push_back(static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (_text[i + 1] - 0xDC00)));
      ++i;
    } else {
      result.push_back(static_cast<wchar_t>(c));
    }
  }
  return result;
}

// Measures from the pointer alone, so an embedded null character ends the text even if the
// std::u16string is longer.
uint32_t Length(const std::u16string& _text) { return string_detail::Length(_text.c_str()); }

}  // namespace

int FormatBoolW(char16_t* _buffer, bool _value) {
  char ascii[k_format_buffer_size];
  // The formatter fills the ASCII buffer and returns its count before Widen's body runs, so the
  // pointer passed beside it already refers to finished text.
  return Widen(_buffer, ascii, FormatBool(ascii, _value));
}

int FormatIntW(char16_t* _buffer, int _value) {
  char ascii[k_format_buffer_size];
  return Widen(_buffer, ascii, FormatInt(ascii, _value));
}

int FormatUIntW(char16_t* _buffer, unsigned _value) {
  char ascii[k_format_buffer_size];
  return Widen(_buffer, ascii, FormatUInt(ascii, _value));
}

int FormatFloatW(char16_t* _buffer, double _value) {
  char ascii[k_format_buffer_size];
  return Widen(_buffer, ascii, FormatFloat(ascii, _value));
}

int CompareNoCase(const char16_t* _a, const char16_t* _b) { return wcsicmp(_a ? _a : u"", _b ? _b : u""); }

// ------------------------------------------------------------------------------------------------------------------

wstring_c::wstring_c(const wstring_c& _other) { Assign(_other.m_data, _other.m_length); }
// Converting constructors run the matching assignment on a string whose base and members are
// already initialised.
wstring_c::wstring_c(const std::u16string& _text) { *this = _text; }
wstring_c::wstring_c(const char16_t* _text) { *this = _text; }
wstring_c::wstring_c(char16_t _c) { *this = _c; }
wstring_c::wstring_c(bool _value) { *this = _value; }
wstring_c::wstring_c(int _value) { *this = _value; }
wstring_c::wstring_c(unsigned _value) { *this = _value; }
wstring_c::wstring_c(float _value) { *this = _value; }
wstring_c::wstring_c(double _value) { *this = _value; }
wstring_c::wstring_c(const char* _text) { PutAnsi(_text, false); }
wstring_c::wstring_c(const string_c& _text) { PutAnsi(_text.GetData(), false); }
wstring_c::wstring_c(const mbstring_c& _text) { PutAnsi(_text.GetData(), false); }
wstring_c::wstring_c(const std::string& _text) { PutAnsi(_text.c_str(), false); }
wstring_c::wstring_c(const wchar_t* _text) { *this = _text; }
wstring_c::wstring_c(const std::wstring& _text) { *this = _text; }

void wstring_c::AssignFormat(const char16_t* _format, ...) {
  // A null or empty format empties the string without reaching the formatter.
  if (!_format || !*_format) {
    Clear();
    return;
  }
  char16_t buffer[k_printf_buffer];
  va_list args;
  va_start(args, _format);
  const int n = crt_vswprintf(buffer, k_printf_buffer, _format, args);
  va_end(args);
  // A negative result means formatting failed and 0 means no text; both leave the string empty.
  if (n <= 0) {
    Clear();
    return;
  }
  // Formatting is finished by now, so arguments pointing into this string's own text were read
  // before it is replaced.
  Assign(buffer, static_cast<uint32_t>(n));
}

void wstring_c::InsertFormat(int _pos, const char16_t* _format, ...) {
  if (!_format || !*_format) return;
  char16_t buffer[k_printf_buffer];
  va_list args;
  va_start(args, _format);
  const int n = crt_vswprintf(buffer, k_printf_buffer, _format, args);
  va_end(args);
  // Unlike AssignFormat, a failed or empty result leaves the existing text as it was.
  if (n > 0) InsertText(_pos, buffer, static_cast<uint32_t>(n));
}

// Converts in two passes: the first asks for the size, the second writes into room supplied by
// PutConverted. Null, empty or unconvertible text empties the string when replacing and changes
// nothing when appending.
void wstring_c::PutAnsi(const char* _text, bool _append) {
  // With a source length of -1 the count includes the terminator, so "abc" reports 4 and leaves 3.
  // A failure reports 0 and becomes -1, which the next test catches.
  const int n = _text && *_text ? MultiByteToWideChar(CP_ACP, 0, _text, -1, nullptr, 0) - 1 : 0;
  if (n < 1) {
    if (!_append) Clear();
    return;
  }
  PutConverted(_append, static_cast<uint32_t>(n), [_text](char16_t* _out, uint32_t _room) {
    // Success means that exactly _room units were written, terminator included; when the room is
    // too small the call returns 0.
    return MultiByteToWideChar(CP_ACP, 0, _text, -1, _out, static_cast<int>(_room)) == static_cast<int>(_room);
  });
}

wstring_c& wstring_c::operator=(const wstring_c& _other) {
  // Self-assignment is skipped so that Assign is not given its own buffer as the source.
  if (this != &_other) Assign(_other.m_data, _other.m_length);
  return *this;
}

wstring_c& wstring_c::operator=(const std::u16string& _text) {
  Assign(_text.c_str(), Length(_text));
  return *this;
}

wstring_c& wstring_c::operator=(const char16_t* _text) {
  // The pointer may be this string's own buffer, as in s = its own data; the text is then already
  // in place.
  if (_text != m_data) Assign(_text, string_detail::Length(_text));
  return *this;
}

wstring_c& wstring_c::operator=(char16_t _c) {
  // A lone character has no terminator, so its length is passed explicitly. The null character
  // gives an empty string.
  Assign(&_c, _c ? 1 : 0);
  return *this;
}

wstring_c& wstring_c::operator=(bool _value) {
  char16_t buffer[k_format_buffer_size];
  // The length argument is what fills the buffer; both arguments are evaluated before Assign
  // starts reading.
  Assign(buffer, FormatBoolW(buffer, _value));
  return *this;
}

wstring_c& wstring_c::operator=(int _value) {
  char16_t buffer[k_format_buffer_size];
  Assign(buffer, FormatIntW(buffer, _value));
  return *this;
}

wstring_c& wstring_c::operator=(unsigned _value) {
  char16_t buffer[k_format_buffer_size];
  Assign(buffer, FormatUIntW(buffer, _value));
  return *this;
}

// Goes through double so that both floating types share one format.
wstring_c& wstring_c::operator=(float _value) { return *this = static_cast<double>(_value); }

wstring_c& wstring_c::operator=(double _value) {
  char16_t buffer[k_format_buffer_size];
  Assign(buffer, FormatFloatW(buffer, _value));
  return *this;
}

wstring_c& wstring_c::operator=(const char* _text) {
  PutAnsi(_text, false);
  return *this;
}

wstring_c& wstring_c::operator=(const string_c& _text) {
  PutAnsi(_text.GetData(), false);
  return *this;
}

wstring_c& wstring_c::operator=(const mbstring_c& _text) {
  PutAnsi(_text.GetData(), false);
  return *this;
}

wstring_c& wstring_c::operator=(const std::string& _text) {
  // Only the pointer is passed on, so text after an embedded null character is dropped.
  PutAnsi(_text.c_str(), false);
  return *this;
}

wstring_c& wstring_c::operator=(const wchar_t* _text) {
  // Checked here because the length function below must not be given null.
  if (!_text) {
    Clear();
    return *this;
  }
  return *this = FromWide(_text, std::char_traits<wchar_t>::length(_text));
}

// Going through c_str() ends the text at the first embedded null character, as for a plain
// pointer.
wstring_c& wstring_c::operator=(const std::wstring& _text) { return *this = _text.c_str(); }

std::wstring wstring_c::ToWString() const { return ToWide(m_data, m_length); }

// Accepts "true" in any letter case and nothing else; "1" and "yes" give false.
bool wstring_c::ToBool() const { return wcsicmp(m_data, u"true") == 0; }

int wstring_c::ToInt() const { return crt_wtoi(m_data); }

float wstring_c::ToFloat() const { return string_detail::NarrowToFloat(crt_wtof(m_data)); }

wstring_c& wstring_c::operator+=(const wstring_c& _other) {
  Append(_other.m_data, _other.m_length);
  return *this;
}

wstring_c& wstring_c::operator+=(const std::u16string& _text) {
  Append(_text.c_str(), Length(_text));
  return *this;
}

wstring_c& wstring_c::operator+=(const char16_t* _text) {
  Append(_text, string_detail::Length(_text));
  return *this;
}

wstring_c& wstring_c::operator+=(char16_t _c) {
  // Appending the null character adds nothing, so it cannot end up inside the text.
  Append(&_c, _c ? 1 : 0);
  return *this;
}

wstring_c& wstring_c::operator+=(bool _value) {
  char16_t buffer[k_format_buffer_size];
  Append(buffer, FormatBoolW(buffer, _value));
  return *this;
}

wstring_c& wstring_c::operator+=(int _value) {
  char16_t buffer[k_format_buffer_size];
  Append(buffer, FormatIntW(buffer, _value));
  return *this;
}

wstring_c& wstring_c::operator+=(unsigned _value) {
  char16_t buffer[k_format_buffer_size];
  Append(buffer, FormatUIntW(buffer, _value));
  return *this;
}

wstring_c& wstring_c::operator+=(float _value) { return *this += static_cast<double>(_value); }

wstring_c& wstring_c::operator+=(double _value) {
  char16_t buffer[k_format_buffer_size];
  Append(buffer, FormatFloatW(buffer, _value));
  return *this;
}

wstring_c& wstring_c::operator+=(const char* _text) {
  PutAnsi(_text, true);
  return *this;
}

wstring_c& wstring_c::operator+=(const string_c& _text) {
  PutAnsi(_text.GetData(), true);
  return *this;
}

wstring_c& wstring_c::operator+=(const mbstring_c& _text) {
  PutAnsi(_text.GetData(), true);
  return *this;
}

wstring_c& wstring_c::operator+=(const std::string& _text) {
  PutAnsi(_text.c_str(), true);
  return *this;
}

wstring_c& wstring_c::operator+=(const wchar_t* _text) {
  // Null leaves the string unchanged here, whereas assigning null empties it.
  if (_text) *this += FromWide(_text, std::char_traits<wchar_t>::length(_text));
  return *this;
}

wstring_c& wstring_c::operator+=(const std::wstring& _text) { return *this += _text.c_str(); }

// The overloads for text, characters and numbers all reach InsertText with an explicit length, so
// positions are interpreted in one place.
void wstring_c::Insert(int _pos, const wstring_c& _other) { InsertText(_pos, _other.m_data, _other.m_length); }

void wstring_c::Insert(int _pos, const char16_t* _text) { InsertText(_pos, _text, string_detail::Length(_text)); }

void wstring_c::Insert(int _pos, char16_t _c) { InsertText(_pos, &_c, _c ? 1 : 0); }

void wstring_c::Insert(int _pos, bool _value) {
  char16_t buffer[k_format_buffer_size];
  InsertText(_pos, buffer, FormatBoolW(buffer, _value));
}

void wstring_c::Insert(int _pos, int _value) {
  char16_t buffer[k_format_buffer_size];
  InsertText(_pos, buffer, FormatIntW(buffer, _value));
}

void wstring_c::Insert(int _pos, unsigned _value) {
  char16_t buffer[k_format_buffer_size];
  InsertText(_pos, buffer, FormatUIntW(buffer, _value));
}

void wstring_c::Insert(int _pos, float _value) { Insert(_pos, static_cast<double>(_value)); }

void wstring_c::Insert(int _pos, double _value) {
  char16_t buffer[k_format_buffer_size];
  InsertText(_pos, buffer, FormatFloatW(buffer, _value));
}

void wstring_c::ToUpper() {
  // An empty string has nothing to convert, so its buffer is not handed to a function that writes
  // in place.
  if (m_length) wcsupr(m_data);
}

void wstring_c::ToLower() {
  if (m_length) wcslwr(m_data);
}

void wstring_c::Crop(int _pos, uint32_t _count) {
  // Held in 64 bits so that adding a large _count below cannot wrap round; a count of 0xFFFFFFFF
  // simply means up to the end.
  const int64_t pos = string_detail::FromEnd(_pos, m_length);
  if (!_count || pos < 0 || pos >= m_length) {
    Clear();
    return;
  }
  // The tail goes first, while the position still refers to the original text. Crop(-4, 2) on
  // "abcdef" has position 2, truncates to "abcd" and then deletes two characters, leaving "cd".
  if (pos + _count < m_length) Truncate(static_cast<int>(pos + _count));
  Delete(0, static_cast<uint32_t>(pos));
}

// ------------------------------------------------------------------------------------------------------------------

std::wostream& operator<<(std::wostream& _stream, const wstring_c& _s) { return _stream << _s.ToWString(); }

std::wistream& operator>>(std::wistream& _stream, wstring_c& _s) {
  wchar_t word[k_printf_buffer];
  // Keeps the array a valid empty text if the stream has already failed and stores nothing; _s
  // then becomes empty.
  word[0] = 0;
  // The width bounds the extraction to the array, leaving one place for the terminator. It applies
  // to one extraction only, so it has to be set on each call.
  _stream >> std::setw(k_printf_buffer) >> word;
  // A character beyond U+FFFF takes two units; the result still holds at most 1023.
  const std::u16string text = FromWide(word, std::char_traits<wchar_t>::length(word));
  // Surrogate pairs can make the text longer than the word that was read, so the limit is applied
  // again in UTF-16 units.
  _s.Assign(text.data(), static_cast<uint32_t>(text.size() < k_printf_buffer ? text.size() : k_printf_buffer - 1));
  return _stream;
}

/*
 * Renders values as text and gives string_c its conversions, operators and stream support on top
 * of basic_text_c. A constructor from a single value forwards to the matching assignment operator.
 * Numbers and booleans are first written into a local buffer by the Format functions. The
 * resulting pointer and count then go to Assign, Append or InsertText in the base class, which own
 * the storage, growth and termination.
 */
#include "core/string.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <istream>
#include <new>
#include <ostream>

#include "core/string_local.h"
#include "crt/text.h"

namespace {

using string_detail::k_printf_buffer;

}  // namespace

// The count leaves out the terminator, because callers pass it on as the text length.
int FormatBool(char* _buffer, bool _value) {
  std::strcpy(_buffer, _value ? "true" : "false");
  return _value ? 4 : 5;
}

// The longest result, "-2147483648", has 11 characters, so the output is never cut and the
// returned count matches the buffer.
int FormatInt(char* _buffer, int _value) { return std::snprintf(_buffer, k_format_buffer_size, "%d", _value); }

int FormatUInt(char* _buffer, unsigned _value) { return std::snprintf(_buffer, k_format_buffer_size, "%u", _value); }

// %g keeps six significant digits: 1234567.0 becomes "1.23457e+06", so reading the text back need
// not give the same value.
int FormatFloat(char* _buffer, double _value) { return std::snprintf(_buffer, k_format_buffer_size, "%g", _value); }

// Unlike StrLen, this needs a non-null text.
char* StrEnd(char* _text) { return _text + std::strlen(_text); }

const char* StrEnd(const char* _text) { return _text + std::strlen(_text); }

char* StrCopyEnd(char* _destination, const char* _source) {
  while ((*_destination = *_source++) != 0) ++_destination;
  // The loop stores the terminator before testing it, so after copying "ab" this is _destination +
  // 2, where the next copy overwrites the terminator.
  return _destination;
}

char* StrCopyN(char* _destination, const char* _source, uint32_t _n) {
  uint32_t i = 0;
  // The bound is tested before the source is read, so a source of at least _n characters needs no
  // terminator. With "hello" and 3 the result is "hel".
  for (; i < _n && _source[i]; ++i) _destination[i] = _source[i];
  _destination[i] = 0;
  return _destination;
}

char* StrAppendN(char* _destination, const char* _source, uint32_t _n) {
  size_t length = std::strlen(_destination);
  // _n limits the total length, not the number added: "abc" plus "defg" with 5 gives "abcde". A
  // destination already that long stays as it is and is not shortened.
  if (length >= _n) return _destination;
  while (length < _n && *_source) _destination[length++] = *_source++;
  _destination[length] = 0;
  return _destination;
}

char* StrDup(const char* _text) {
  if (!_text) return nullptr;
  const size_t size = std::strlen(_text) + 1;
  char* copy = new char[size];
  std::memcpy(copy, _text, size);
  return copy;
}

// Null counts as length 0, which lets the operators below take a null text: assigning it clears
// the string, appending it changes nothing.
uint32_t StrLen(const char* _text) { return _text ? static_cast<uint32_t>(std::strlen(_text)) : 0; }

int CompareNoCase(const char* _a, const char* _b) { return stricmp(_a ? _a : "", _b ? _b : ""); }

// ------------------------------------------------------------------------------------------------------------------

string_c::string_c(const string_c& _other) { Assign(_other.m_data, _other.m_length); }

// The base constructor has already pointed m_data at the shared empty buffer, so the assignment
// starts from a valid string.
string_c::string_c(const std::string& _text) { *this = _text; }

string_c::string_c(const char* _text) { *this = _text; }

string_c::string_c(char _c) { *this = _c; }

string_c::string_c(bool _value) { *this = _value; }

string_c::string_c(int _value) { *this = _value; }

string_c::string_c(unsigned _value) { *this = _value; }

string_c::string_c(float _value) { *this = _value; }

string_c::string_c(double _value) { *this = _value; }

void string_c::AssignFormat(const char* _format, ...) {
  if (!_format || !*_format) {
    Clear();
    return;
  }
  char buffer[k_printf_buffer];
  va_list args;
  va_start(args, _format);
  const int n = std::vsnprintf(buffer, sizeof buffer, _format, args);
  va_end(args);
  // Leave before the unsigned cast below, which would turn an error result of -1 into a length of
  // 4294967295.
  if (n <= 0) {
    Clear();
    return;
  }
  // vsnprintf returns the length the full text would have had. For 2000 characters the buffer
  // holds only 1023, so the length is clamped to match.
  Assign(buffer, static_cast<uint32_t>(n < k_printf_buffer ? n : k_printf_buffer - 1));
}

string_c& string_c::operator=(const string_c& _other) {
  if (this != &_other) Assign(_other.m_data, _other.m_length);
  return *this;
}

string_c& string_c::operator=(const std::string& _text) {
  // The length is measured up to the first zero, so text after an embedded zero is dropped and
  // m_length stays equal to the terminator's position.
  Assign(_text.c_str(), StrLen(_text.c_str()));
  return *this;
}

string_c& string_c::operator=(const char* _text) {
  // A pointer to our own start changes nothing. One further inside is fine too, since Assign moves
  // overlapping text: s = s[2] turns "hello" into "llo".
  if (_text != m_data) Assign(_text, StrLen(_text));
  return *this;
}

string_c& string_c::operator=(char _c) {
  // A zero character gives an empty string, not one of length 1.
  Assign(&_c, _c ? 1 : 0);
  return *this;
}

string_c& string_c::operator=(bool _value) {
  char buffer[k_format_buffer_size];
  // The Format call is an argument, so the buffer is filled before Assign reads it.
  Assign(buffer, FormatBool(buffer, _value));
  return *this;
}

string_c& string_c::operator=(int _value) {
  char buffer[k_format_buffer_size];
  Assign(buffer, FormatInt(buffer, _value));
  return *this;
}

string_c& string_c::operator=(unsigned _value) {
  char buffer[k_format_buffer_size];
  Assign(buffer, FormatUInt(buffer, _value));
  return *this;
}

string_c& string_c::operator=(float _value) { return *this = static_cast<double>(_value); }

string_c& string_c::operator=(double _value) {
  char buffer[k_format_buffer_size];
  Assign(buffer, FormatFloat(buffer, _value));
  return *this;
}

// Only "true", in any case, counts; "1" and "yes" give false.
bool string_c::ToBool() const { return stricmp(m_data, "true") == 0; }

int string_c::ToInt() const { return crt_atoi(m_data); }

float string_c::ToFloat() const { return string_detail::NarrowToFloat(std::atof(m_data)); }

string_c& string_c::operator+=(const string_c& _other) {
  // Appending a string to itself works because InsertText copies a source that lies in its own
  // block.
  Append(_other.m_data, _other.m_length);
  return *this;
}

string_c& string_c::operator+=(const std::string& _text) {
  Append(_text.c_str(), StrLen(_text.c_str()));
  return *this;
}

string_c& string_c::operator+=(const char* _text) {
  Append(_text, StrLen(_text));
  return *this;
}

string_c& string_c::operator+=(char _c) {
  Append(&_c, _c ? 1 : 0);
  return *this;
}

string_c& string_c::operator+=(bool _value) {
  char buffer[k_format_buffer_size];
  Append(buffer, FormatBool(buffer, _value));
  return *this;
}

string_c& string_c::operator+=(int _value) {
  char buffer[k_format_buffer_size];
  Append(buffer, FormatInt(buffer, _value));
  return *this;
}

string_c& string_c::operator+=(unsigned _value) {
  char buffer[k_format_buffer_size];
  Append(buffer, FormatUInt(buffer, _value));
  return *this;
}

string_c& string_c::operator+=(float _value) { return *this += static_cast<double>(_value); }

string_c& string_c::operator+=(double _value) {
  char buffer[k_format_buffer_size];
  Append(buffer, FormatFloat(buffer, _value));
  return *this;
}

// A negative position names the character to insert before: "X" at -1 turns "abc" into "abXc", so
// -1 does not append.
void string_c::Insert(int _pos, const string_c& _other) { InsertText(_pos, _other.m_data, _other.m_length); }

void string_c::Insert(int _pos, const char* _text) { InsertText(_pos, _text, StrLen(_text)); }

void string_c::Insert(int _pos, char _c) { InsertText(_pos, &_c, _c ? 1 : 0); }

void string_c::Insert(int _pos, bool _value) {
  char buffer[k_format_buffer_size];
  InsertText(_pos, buffer, FormatBool(buffer, _value));
}

void string_c::Insert(int _pos, int _value) {
  char buffer[k_format_buffer_size];
  InsertText(_pos, buffer, FormatInt(buffer, _value));
}

void string_c::Insert(int _pos, unsigned _value) {
  char buffer[k_format_buffer_size];
  InsertText(_pos, buffer, FormatUInt(buffer, _value));
}

void string_c::Insert(int _pos, float _value) { Insert(_pos, static_cast<double>(_value)); }

void string_c::Insert(int _pos, double _value) {
  char buffer[k_format_buffer_size];
  InsertText(_pos, buffer, FormatFloat(buffer, _value));
}

void string_c::InsertFormat(int _pos, const char* _format, ...) {
  // An empty format leaves the text unchanged here, whereas AssignFormat clears it.
  if (!_format || !*_format) return;
  char buffer[k_printf_buffer];
  va_list args;
  va_start(args, _format);
  const int n = std::vsnprintf(buffer, sizeof buffer, _format, args);
  va_end(args);
  if (n <= 0) return;
  // The text was formatted into a local buffer, so arguments may point into this string.
  InsertText(_pos, buffer, static_cast<uint32_t>(n < k_printf_buffer ? n : k_printf_buffer - 1));
}

void string_c::ToUpper() {
  // An empty string may still point at the static buffer shared by all strings, so it is not
  // handed to an in-place conversion.
  if (m_length) strupr(m_data);
}

void string_c::ToLower() {
  if (m_length) strlwr(m_data);
}

// ------------------------------------------------------------------------------------------------------------------

std::ostream& operator<<(std::ostream& _stream, const string_c& _s) {
  // write is unformatted output, so a width or fill set on the stream has no effect.
  return _stream.write(_s.GetData(), _s.GetLength());
}

std::istream& operator>>(std::istream& _stream, string_c& _s) {
  char word[k_printf_buffer];
  // If the stream has already failed, nothing is extracted and _s must still receive a terminated,
  // empty word.
  word[0] = 0;
  // The width leaves room for the terminator; the rest of a longer word stays in the stream for
  // the next read.
  _stream >> std::setw(sizeof word) >> word;
  _s = word;
  return _stream;
}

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

#include "crt/text.h"

namespace {

// Every string that never needed storage points here; it is never written or freed.
char s_empty[1] = {0};

constexpr uint32_t kMaxCapacity = 0xFFFFFFFEu;
constexpr int kPrintfBuffer = 1024;

}  // namespace

int FormatBool(char* _buffer, bool _value) {
  std::strcpy(_buffer, _value ? "true" : "false");
  return _value ? 4 : 5;
}

int FormatInt(char* _buffer, int _value) { return std::snprintf(_buffer, kFormatBufferSize, "%d", _value); }

int FormatUInt(char* _buffer, unsigned _value) { return std::snprintf(_buffer, kFormatBufferSize, "%u", _value); }

int FormatFloat(char* _buffer, double _value) { return std::snprintf(_buffer, kFormatBufferSize, "%g", _value); }

char* StrEnd(char* _text) { return _text + std::strlen(_text); }

const char* StrEnd(const char* _text) { return _text + std::strlen(_text); }

char* StrCopyEnd(char* _destination, const char* _source) {
  while ((*_destination = *_source++) != 0) ++_destination;
  return _destination;
}

char* StrCopyN(char* _destination, const char* _source, uint32_t _n) {
  uint32_t i = 0;
  for (; i < _n && _source[i]; ++i) _destination[i] = _source[i];
  _destination[i] = 0;
  return _destination;
}

char* StrAppendN(char* _destination, const char* _source, uint32_t _n) {
  size_t length = std::strlen(_destination);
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

uint32_t StrLen(const char* _text) { return _text ? static_cast<uint32_t>(std::strlen(_text)) : 0; }

int CompareNoCase(const char* _a, const char* _b) { return stricmp(_a ? _a : "", _b ? _b : ""); }

// ---------------------------------------------------------------------------------------------------------------------

string_c::string_c() : m_data(s_empty), m_length(0), m_capacity(0) {}

string_c::string_c(const string_c& _other) : string_c() { Assign(_other.m_data, _other.m_length); }

string_c::string_c(const std::string& _text) : string_c() { *this = _text; }

string_c::string_c(const char* _text) : string_c() { *this = _text; }

string_c::string_c(char _c) : string_c() { *this = _c; }

string_c::string_c(bool _value) : string_c() { *this = _value; }

string_c::string_c(int _value) : string_c() { *this = _value; }

string_c::string_c(unsigned _value) : string_c() { *this = _value; }

string_c::string_c(float _value) : string_c() { *this = _value; }

string_c::string_c(double _value) : string_c() { *this = _value; }

string_c::~string_c() {
  if (m_data != s_empty) delete[] m_data;
}

void string_c::AssignFormat(const char* _format, ...) {
  if (!_format || !*_format) {
    Clear();
    return;
  }
  char buffer[kPrintfBuffer];
  va_list args;
  va_start(args, _format);
  const int n = std::vsnprintf(buffer, sizeof buffer, _format, args);
  va_end(args);
  if (n <= 0) {
    Clear();
    return;
  }
  Assign(buffer, static_cast<uint32_t>(n < kPrintfBuffer ? n : kPrintfBuffer - 1));
}

string_c& string_c::operator=(const string_c& _other) {
  if (this != &_other) Assign(_other.m_data, _other.m_length);
  return *this;
}

string_c& string_c::operator=(const std::string& _text) {
  Assign(_text.c_str(), StrLen(_text.c_str()));
  return *this;
}

string_c& string_c::operator=(const char* _text) {
  if (_text != m_data) Assign(_text, StrLen(_text));
  return *this;
}

string_c& string_c::operator=(char _c) {
  Assign(&_c, _c ? 1 : 0);
  return *this;
}

string_c& string_c::operator=(bool _value) {
  char buffer[kFormatBufferSize];
  Assign(buffer, FormatBool(buffer, _value));
  return *this;
}

string_c& string_c::operator=(int _value) {
  char buffer[kFormatBufferSize];
  Assign(buffer, FormatInt(buffer, _value));
  return *this;
}

string_c& string_c::operator=(unsigned _value) {
  char buffer[kFormatBufferSize];
  Assign(buffer, FormatUInt(buffer, _value));
  return *this;
}

string_c& string_c::operator=(float _value) { return *this = static_cast<double>(_value); }

string_c& string_c::operator=(double _value) {
  char buffer[kFormatBufferSize];
  Assign(buffer, FormatFloat(buffer, _value));
  return *this;
}

const char* string_c::operator[](int _index) const {
  if (_index >= 0)
    return m_data + (static_cast<uint32_t>(_index) < m_length ? static_cast<uint32_t>(_index) : m_length);
  const int64_t from_end = static_cast<int64_t>(m_length) + _index;
  return m_data + (from_end < 0 ? 0 : from_end);
}

char* string_c::operator[](int _index) { return const_cast<char*>(static_cast<const string_c&>(*this)[_index]); }

bool string_c::ToBool() const { return stricmp(m_data, "true") == 0; }

int string_c::ToInt() const {
  // atoi's overflow is undefined; saturate the way the original run-time library did.
  errno = 0;
  const long value = std::strtol(m_data, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

float string_c::ToFloat() const {
  const double value = std::atof(m_data);
  // Narrowing a double beyond the float range is undefined; give the IEEE result (infinity).
  if (value > FLT_MAX) return HUGE_VALF;
  if (value < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(value);
}

bool string_c::IsValid() const {
  return m_data != nullptr && std::strlen(m_data) == m_length && m_capacity >= m_length;
}

void string_c::Clear() {
  if (m_length) {
    m_data[0] = 0;
    m_length = 0;
  }
}

void string_c::Reserve(uint32_t _n) {
  const uint32_t target = _n > m_length ? _n : m_length;
  if (m_capacity >= target) return;
  char* block = new char[static_cast<size_t>(target) + 1];
  std::memcpy(block, m_data, m_length + 1);
  if (m_data != s_empty) delete[] m_data;
  m_data = block;
  m_capacity = target;
}

void string_c::Assign(const char* _text, uint32_t _n) {
  if (!_text || !_n) {
    Clear();
    return;
  }
  if (_n > m_capacity) {
    // The text is replaced, so the old block is dropped without copying. A source inside our own block is never
    // longer than the block, so it cannot land here.
    char* block = new char[static_cast<size_t>(_n) + 1];
    if (m_data != s_empty) delete[] m_data;
    m_data = block;
    m_capacity = _n;
  }
  std::memmove(m_data, _text, _n);
  m_data[_n] = 0;
  m_length = _n;
}

void string_c::Grow(uint64_t _needed) {
  if (_needed <= m_capacity) return;
  if (_needed > kMaxCapacity) throw std::bad_alloc();
  uint64_t target = 2 * static_cast<uint64_t>(m_capacity);
  if (target < _needed) target = _needed;
  if (target > kMaxCapacity) target = kMaxCapacity;
  char* block = new char[target + 1];
  std::memcpy(block, m_data, m_length + 1);
  if (m_data != s_empty) delete[] m_data;
  m_data = block;
  m_capacity = static_cast<uint32_t>(target);
}

void string_c::Append(const char* _text, uint32_t _n) { InsertText(static_cast<int>(m_length), _text, _n); }

void string_c::InsertText(int _pos, const char* _text, uint32_t _n) {
  if (!_text || !_n) return;
  // A source inside our own block would move or be freed while we grow and shift; take a copy first.
  if (_text >= m_data && _text <= m_data + m_length) {
    const string_c copy(*this);
    InsertText(_pos, copy.m_data + (_text - m_data), _n);
    return;
  }
  int64_t pos = _pos;
  if (pos < 0) pos += m_length;
  if (pos < 0) pos = 0;
  if (pos > m_length) pos = m_length;
  Grow(static_cast<uint64_t>(m_length) + _n);
  std::memmove(m_data + pos + _n, m_data + pos, m_length - pos + 1);
  std::memcpy(m_data + pos, _text, _n);
  m_length += _n;
}

string_c& string_c::operator+=(const string_c& _other) {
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
  char buffer[kFormatBufferSize];
  Append(buffer, FormatBool(buffer, _value));
  return *this;
}

string_c& string_c::operator+=(int _value) {
  char buffer[kFormatBufferSize];
  Append(buffer, FormatInt(buffer, _value));
  return *this;
}

string_c& string_c::operator+=(unsigned _value) {
  char buffer[kFormatBufferSize];
  Append(buffer, FormatUInt(buffer, _value));
  return *this;
}

string_c& string_c::operator+=(float _value) { return *this += static_cast<double>(_value); }

string_c& string_c::operator+=(double _value) {
  char buffer[kFormatBufferSize];
  Append(buffer, FormatFloat(buffer, _value));
  return *this;
}

void string_c::Insert(int _pos, const string_c& _other) { InsertText(_pos, _other.m_data, _other.m_length); }

void string_c::Insert(int _pos, const char* _text) { InsertText(_pos, _text, StrLen(_text)); }

void string_c::Insert(int _pos, char _c) { InsertText(_pos, &_c, _c ? 1 : 0); }

void string_c::Insert(int _pos, bool _value) {
  char buffer[kFormatBufferSize];
  InsertText(_pos, buffer, FormatBool(buffer, _value));
}

void string_c::Insert(int _pos, int _value) {
  char buffer[kFormatBufferSize];
  InsertText(_pos, buffer, FormatInt(buffer, _value));
}

void string_c::Insert(int _pos, unsigned _value) {
  char buffer[kFormatBufferSize];
  InsertText(_pos, buffer, FormatUInt(buffer, _value));
}

void string_c::Insert(int _pos, float _value) { Insert(_pos, static_cast<double>(_value)); }

void string_c::Insert(int _pos, double _value) {
  char buffer[kFormatBufferSize];
  InsertText(_pos, buffer, FormatFloat(buffer, _value));
}

void string_c::InsertFormat(int _pos, const char* _format, ...) {
  if (!_format || !*_format) return;
  char buffer[kPrintfBuffer];
  va_list args;
  va_start(args, _format);
  const int n = std::vsnprintf(buffer, sizeof buffer, _format, args);
  va_end(args);
  if (n <= 0) return;
  InsertText(_pos, buffer, static_cast<uint32_t>(n < kPrintfBuffer ? n : kPrintfBuffer - 1));
}

void string_c::Delete(int _pos, uint32_t _count) {
  if (!_count) return;
  int64_t pos = _pos;
  if (pos < 0) pos += m_length;
  if (pos < 0 || pos >= m_length) return;
  const uint32_t p = static_cast<uint32_t>(pos);
  const uint32_t count = _count < m_length - p ? _count : m_length - p;
  std::memmove(m_data + p, m_data + p + count, m_length - p - count + 1);
  m_length -= count;
}

void string_c::Truncate(int _pos) {
  int64_t pos = _pos;
  if (pos < 0) pos += m_length;
  if (pos < 0 || pos >= m_length) return;
  m_data[pos] = 0;
  m_length = static_cast<uint32_t>(pos);
}

void string_c::ToUpper() {
  if (m_length) strupr(m_data);
}

void string_c::ToLower() {
  if (m_length) strlwr(m_data);
}

string_c string_c::Left(uint32_t _n) const {
  string_c result;
  result.Assign(m_data, _n < m_length ? _n : m_length);
  return result;
}

string_c string_c::Right(uint32_t _n) const {
  const uint32_t n = _n < m_length ? _n : m_length;
  string_c result;
  result.Assign(m_data + m_length - n, n);
  return result;
}

string_c string_c::Mid(int _pos, uint32_t _n) const {
  string_c result;
  if (!_n) return result;
  int64_t pos = _pos;
  if (pos < 0) pos += m_length;
  if (pos < 0 || pos >= m_length) return result;
  const uint32_t p = static_cast<uint32_t>(pos);
  result.Assign(m_data + p, _n < m_length - p ? _n : m_length - p);
  return result;
}

namespace {

bool Matches(char _text, char _wanted) {
  const int c = static_cast<unsigned char>(_wanted);
  const int t = static_cast<unsigned char>(_text);
  if (crt_isalpha(c)) return t == crt_toupper(c) || t == crt_tolower(c);
  return t == c;
}

}  // namespace

int string_c::Find(char _c) const { return Find(_c, 0); }

int string_c::Find(char _c, int _start) const {
  if (!_c || !m_length) return -1;
  if (_start >= 0) {
    for (uint32_t i = static_cast<uint32_t>(_start); i < m_length; ++i)
      if (Matches(m_data[i], _c)) return static_cast<int>(i);
    return -1;
  }
  int64_t p = static_cast<int64_t>(m_length) + _start;
  if (p < 0) p = 0;
  for (int64_t i = p; i >= 0; --i)
    if (Matches(m_data[i], _c)) return static_cast<int>(i);
  return -1;
}

int string_c::Find(char _c, int _start, uint32_t _count) const {
  if (!_c || !m_length || !_count) return -1;
  if (_start >= 0) {
    const uint64_t p = static_cast<uint32_t>(_start);
    if (p >= m_length) return -1;
    uint64_t last = p + _count - 1;
    if (last > m_length - 1) last = m_length - 1;
    for (uint64_t i = p; i <= last; ++i)
      if (Matches(m_data[i], _c)) return static_cast<int>(i);
    return -1;
  }
  int64_t p = static_cast<int64_t>(m_length) + _start;
  if (p < 0) p = 0;
  int64_t first = p - static_cast<int64_t>(_count) + 1;
  if (first < 0) first = 0;
  for (int64_t i = p; i >= first; --i)
    if (Matches(m_data[i], _c)) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------------------------------------------------------------

namespace {

string_c Concat(const char* _a, uint32_t _na, const char* _b, uint32_t _nb) {
  string_c result;
  result.Reserve(_na + _nb);
  result.Append(_a, _na);
  result.Append(_b, _nb);
  return result;
}

string_c Concat(const string_c& _a, const string_c& _b) {
  return Concat(_a.GetData(), _a.GetLength(), _b.GetData(), _b.GetLength());
}

}  // namespace

string_c operator+(const string_c& _a, const string_c& _b) { return Concat(_a, _b); }
string_c operator+(const string_c& _a, const std::string& _b) { return Concat(_a, string_c(_b)); }
string_c operator+(const std::string& _a, const string_c& _b) { return Concat(string_c(_a), _b); }
string_c operator+(const string_c& _a, const char* _b) { return Concat(_a.GetData(), _a.GetLength(), _b, StrLen(_b)); }
string_c operator+(const char* _a, const string_c& _b) { return Concat(_a, StrLen(_a), _b.GetData(), _b.GetLength()); }
string_c operator+(const string_c& _a, char _b) { return Concat(_a.GetData(), _a.GetLength(), &_b, _b ? 1 : 0); }
string_c operator+(char _a, const string_c& _b) { return Concat(&_a, _a ? 1 : 0, _b.GetData(), _b.GetLength()); }
string_c operator+(const string_c& _a, bool _b) { return Concat(_a, string_c(_b)); }
string_c operator+(bool _a, const string_c& _b) { return Concat(string_c(_a), _b); }
string_c operator+(const string_c& _a, int _b) { return Concat(_a, string_c(_b)); }
string_c operator+(int _a, const string_c& _b) { return Concat(string_c(_a), _b); }
string_c operator+(const string_c& _a, unsigned _b) { return Concat(_a, string_c(_b)); }
string_c operator+(unsigned _a, const string_c& _b) { return Concat(string_c(_a), _b); }
string_c operator+(const string_c& _a, float _b) { return Concat(_a, string_c(_b)); }
string_c operator+(float _a, const string_c& _b) { return Concat(string_c(_a), _b); }
string_c operator+(const string_c& _a, double _b) { return Concat(_a, string_c(_b)); }
string_c operator+(double _a, const string_c& _b) { return Concat(string_c(_a), _b); }

std::ostream& operator<<(std::ostream& _stream, const string_c& _s) {
  return _stream.write(_s.GetData(), _s.GetLength());
}

std::istream& operator>>(std::istream& _stream, string_c& _s) {
  char word[kPrintfBuffer];
  word[0] = 0;
  _stream >> std::setw(sizeof word) >> word;
  _s = word;
  return _stream;
}

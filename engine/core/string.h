// The engine's 8-bit string: {data, length, capacity} with one shared empty buffer, case-insensitive comparisons and
// printf-style construction; plus a few plain text helpers.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <iosfwd>
#include <new>
#include <string>

// Room a caller buffer needs for any of the Format functions below (terminator included).
constexpr uint32_t k_format_buffer_size = 32;

// Each writes the text and its terminator into _buffer (at least k_format_buffer_size bytes) and returns the count.
int FormatBool(char* _buffer, bool _value);      // "true" / "false"
int FormatInt(char* _buffer, int _value);        // "%d"
int FormatUInt(char* _buffer, unsigned _value);  // "%u"
int FormatFloat(char* _buffer, double _value);   // "%g"

// Plain text helpers.
char* StrEnd(char* _text);
const char* StrEnd(const char* _text);
// Copies _source with its terminator and returns the copied terminator, so copies chain.
char* StrCopyEnd(char* _destination, const char* _source);
// Copies at most _n characters and always terminates (_destination holds _n + 1 bytes).
char* StrCopyN(char* _destination, const char* _source, uint32_t _n);
// Appends from _source until the destination holds _n characters or the source ends.
char* StrAppendN(char* _destination, const char* _source, uint32_t _n);
// A copy in a block from operator new[] (release with delete[]); null for null.
char* StrDup(const char* _text);
uint32_t StrLen(const char* _text);

namespace string_detail {

constexpr uint32_t k_max_capacity = 0xFFFFFFFEu;

inline unsigned CodeOf(char _c) { return static_cast<unsigned char>(_c); }
inline unsigned CodeOf(char16_t _c) { return _c; }
inline unsigned CodeOf(uint16_t _c) { return _c; }

template <typename C>
uint32_t Length(const C* _text) {
  if (!_text) return 0;
  uint32_t n = 0;
  while (_text[n]) ++n;
  return n;
}

// Letters (A-Z, a-z) match either case; every other character only itself.
inline bool Matches(unsigned _text, unsigned _wanted) {
  if ((_wanted | 0x20u) >= 'a' && (_wanted | 0x20u) <= 'z') return (_text | 0x20u) == (_wanted | 0x20u);
  return _text == _wanted;
}

// A position that may count from the end; negative when it still lies before the start.
inline int64_t FromEnd(int _pos, uint32_t _length) { return _pos < 0 ? static_cast<int64_t>(_length) + _pos : _pos; }

// Index of the first match scanned from _from to _to (either direction, both included), else -1.
template <typename C>
int Scan(const C* _data, int64_t _from, int64_t _to, unsigned _wanted) {
  const int64_t step = _from <= _to ? 1 : -1;
  for (int64_t i = _from;; i += step) {
    if (Matches(CodeOf(_data[i]), _wanted)) return static_cast<int>(i);
    if (i == _to) return -1;
  }
}

// The search window of Find: forward from start (start >= 0) or backward from length + start (clamped to 0), over
// at most _count characters.
template <typename C>
int FindIn(const C* _data, uint32_t _length, unsigned _wanted, int _start, uint32_t _count) {
  if (!_length || !_count) return -1;
  if (_start >= 0) {
    if (static_cast<uint32_t>(_start) >= _length) return -1;
    const int64_t last = static_cast<int64_t>(_start) + _count - 1;
    return Scan(_data, _start, last < _length ? last : _length - 1, _wanted);
  }
  int64_t p = FromEnd(_start, _length);
  if (p < 0) p = 0;
  const int64_t first = p - static_cast<int64_t>(_count) + 1;
  return Scan(_data, p, first > 0 ? first : 0, _wanted);
}

}  // namespace string_detail

// The storage and the editing shared by the 8-bit and the wide string: {data, length, capacity}, where data is never
// null and every string that never needed storage points at the class's own static empty buffer.
template <typename C, typename D>
class basic_text_c {
 public:
  const C* GetData() const { return m_data; }
  uint32_t GetLength() const { return m_length; }
  uint32_t GetCapacity() const { return m_capacity; }
  bool IsEmpty() const { return m_length == 0; }
  C FirstChar() const { return m_data[0]; }

  // Pointer into the text: a negative index counts from the end; the result is clamped to [data, data + length].
  const C* operator[](int _index) const {
    int64_t p = string_detail::FromEnd(_index, m_length);
    if (p < 0) p = 0;
    if (p > m_length) p = m_length;
    return m_data + p;
  }
  C* operator[](int _index) { return const_cast<C*>(static_cast<const basic_text_c&>(*this)[_index]); }

  bool IsValid() const { return m_data && string_detail::Length(m_data) == m_length && m_capacity >= m_length; }

  void Clear() {
    if (m_length) {
      m_data[0] = 0;
      m_length = 0;
    }
  }

  // Capacity at least max(length, n), keeping the text; never shrinks.
  void Reserve(uint32_t _n) {
    const uint32_t target = _n > m_length ? _n : m_length;
    if (m_capacity < target) Reallocate(target, true);
  }

  void Assign(const C* _text, uint32_t _n) {
    if (!_text || !_n) {
      Clear();
      return;
    }
    // The text is replaced, so the old block goes without copying. A source inside our own block is never longer
    // than the block, so it never reaches the reallocation.
    if (_n > m_capacity) Reallocate(_n, false);
    std::char_traits<C>::move(m_data, _text, _n);
    m_data[_n] = 0;
    m_length = _n;
  }

  void Append(const C* _text, uint32_t _n) { InsertText(static_cast<int>(m_length), _text, _n); }

  void Delete(int _pos, uint32_t _count) {
    const int64_t pos = string_detail::FromEnd(_pos, m_length);
    if (!_count || pos < 0 || pos >= m_length) return;
    const uint32_t p = static_cast<uint32_t>(pos);
    const uint32_t count = _count < m_length - p ? _count : m_length - p;
    std::char_traits<C>::move(m_data + p, m_data + p + count, m_length - p - count + 1);
    m_length -= count;
  }

  void Truncate(int _pos) {
    const int64_t pos = string_detail::FromEnd(_pos, m_length);
    if (pos < 0 || pos >= m_length) return;
    m_data[pos] = 0;
    m_length = static_cast<uint32_t>(pos);
  }

  D Left(uint32_t _n) const {
    D result;
    result.Assign(m_data, _n < m_length ? _n : m_length);
    return result;
  }

  D Right(uint32_t _n) const {
    const uint32_t n = _n < m_length ? _n : m_length;
    D result;
    result.Assign(m_data + m_length - n, n);
    return result;
  }

  D Mid(int _pos, uint32_t _n) const {
    D result;
    const int64_t pos = string_detail::FromEnd(_pos, m_length);
    if (!_n || pos < 0 || pos >= m_length) return result;
    const uint32_t p = static_cast<uint32_t>(pos);
    result.Assign(m_data + p, _n < m_length - p ? _n : m_length - p);
    return result;
  }

  // Letters match both cases; -1 when not found. A negative start searches backward from length + start.
  int Find(C _c) const { return Find(_c, 0); }
  int Find(C _c, int _start) const { return Find(_c, _start, m_length); }
  int Find(C _c, int _start, uint32_t _count) const {
    return _c ? string_detail::FindIn(m_data, m_length, string_detail::CodeOf(_c), _start, _count) : -1;
  }

 protected:
  basic_text_c() : m_data(s_empty), m_length(0), m_capacity(0) {}
  basic_text_c(const basic_text_c&) = delete;
  basic_text_c& operator=(const basic_text_c&) = delete;
  ~basic_text_c() {
    if (m_data != s_empty) delete[] m_data;
  }

  // Inserts before _pos (negative counts from the end; clamped into the text). Appending is insertion at the end.
  void InsertText(int _pos, const C* _text, uint32_t _n) {
    if (!_text || !_n) return;
    // A source inside our own block would move or be freed while we grow and shift; take a copy first.
    if (_text >= m_data && _text <= m_data + m_length) {
      D copy;
      copy.Assign(_text, _n);
      InsertText(_pos, copy.m_data, _n);
      return;
    }
    int64_t pos = string_detail::FromEnd(_pos, m_length);
    if (pos < 0) pos = 0;
    if (pos > m_length) pos = m_length;
    GrowFor(static_cast<uint64_t>(m_length) + _n);
    std::char_traits<C>::move(m_data + pos + _n, m_data + pos, m_length - pos + 1);
    std::char_traits<C>::copy(m_data + pos, _text, _n);
    m_length += _n;
  }

  // Replaces the text (or, with _append, extends it) by _n characters that _fill writes into room for _n + 1
  // (terminator included); when _fill fails the new part is dropped, so a replacement leaves the string empty.
  template <typename F>
  void PutConverted(bool _append, uint32_t _n, F _fill) {
    if (_append) {
      GrowFor(static_cast<uint64_t>(m_length) + _n);
    } else {
      Clear();  // nothing to keep, so growing copies nothing
      Reserve(_n);
    }
    if (!_fill(m_data + m_length, _n + 1)) {
      m_data[m_length] = 0;
      return;
    }
    m_length += _n;
  }

  // Room for _needed characters, growing at least to twice the capacity.
  void GrowFor(uint64_t _needed) {
    if (_needed <= m_capacity) return;
    if (_needed > string_detail::k_max_capacity) throw std::bad_alloc();
    uint64_t target = 2 * static_cast<uint64_t>(m_capacity);
    if (target < _needed) target = _needed;
    if (target > string_detail::k_max_capacity) target = string_detail::k_max_capacity;
    Reallocate(static_cast<uint32_t>(target), true);
  }

  C* m_data;
  uint32_t m_length;
  uint32_t m_capacity;

 private:
  void Reallocate(uint32_t _capacity, bool _keep) {
    C* block = new C[static_cast<size_t>(_capacity) + 1];
    if (_keep) std::char_traits<C>::copy(block, m_data, m_length + 1);
    if (m_data != s_empty) delete[] m_data;
    m_data = block;
    m_capacity = _capacity;
  }

  friend D;
  static C s_empty[1];
};

template <typename C, typename D>
C basic_text_c<C, D>::s_empty[1] = {0};

class string_c : public basic_text_c<char, string_c> {
 public:
  string_c() = default;
  string_c(const string_c& _other);
  string_c(const std::string& _text);
  string_c(const char* _text);
  string_c(char _c);
  string_c(bool _value);
  string_c(int _value);
  string_c(unsigned _value);
  string_c(float _value);
  string_c(double _value);
  // printf-style (a format and at least one argument); output beyond 1023 characters is cut.
  template <typename T, typename... A>
  string_c(const char* _format, T _first, A... _rest) {
    AssignFormat(_format, _first, _rest...);
  }

  string_c& operator=(const string_c& _other);
  string_c& operator=(const std::string& _text);
  string_c& operator=(const char* _text);
  string_c& operator=(char _c);
  string_c& operator=(bool _value);
  string_c& operator=(int _value);
  string_c& operator=(unsigned _value);
  string_c& operator=(float _value);
  string_c& operator=(double _value);

  operator std::string() const { return std::string(m_data, m_length); }

  bool ToBool() const;
  int ToInt() const;
  float ToFloat() const;

  string_c& operator+=(const string_c& _other);
  string_c& operator+=(const std::string& _text);
  string_c& operator+=(const char* _text);
  string_c& operator+=(char _c);
  string_c& operator+=(bool _value);
  string_c& operator+=(int _value);
  string_c& operator+=(unsigned _value);
  string_c& operator+=(float _value);
  string_c& operator+=(double _value);

  // Inserts before _pos (negative counts from the end; clamped into the text).
  void Insert(int _pos, const string_c& _other);
  void Insert(int _pos, const char* _text);
  void Insert(int _pos, char _c);
  void Insert(int _pos, bool _value);
  void Insert(int _pos, int _value);
  void Insert(int _pos, unsigned _value);
  void Insert(int _pos, float _value);
  void Insert(int _pos, double _value);
  template <typename T, typename... A>
  void Insert(int _pos, const char* _format, T _first, A... _rest) {
    InsertFormat(_pos, _format, _first, _rest...);
  }

  void ToUpper();
  void ToLower();

 private:
  void AssignFormat(const char* _format, ...);
  void InsertFormat(int _pos, const char* _format, ...);
};

// Case-insensitive comparison of two texts, null counting as empty (sign as strcmp).
int CompareNoCase(const char* _a, const char* _b);

// The six relational operators of a string class S against S, zero-terminated text of C, a single C and the standard
// string STD, on either side, all through CompareNoCase.
#define Z_TEXT_COMPARE_OP(op, S, C, STD)                                                                       \
  inline bool operator op(const S& _a, const S& _b) { return CompareNoCase(_a.GetData(), _b.GetData()) op 0; } \
  inline bool operator op(const S& _a, const C* _b) { return CompareNoCase(_a.GetData(), _b) op 0; }           \
  inline bool operator op(const C* _a, const S& _b) { return CompareNoCase(_a, _b.GetData()) op 0; }           \
  inline bool operator op(const S& _a, const STD& _b) { return CompareNoCase(_a.GetData(), _b.c_str()) op 0; } \
  inline bool operator op(const STD& _a, const S& _b) { return CompareNoCase(_a.c_str(), _b.GetData()) op 0; } \
  inline bool operator op(const S& _a, C _b) {                                                                 \
    const C text[2] = {_b, 0};                                                                                 \
    return CompareNoCase(_a.GetData(), text) op 0;                                                             \
  }                                                                                                            \
  inline bool operator op(C _a, const S& _b) {                                                                 \
    const C text[2] = {_a, 0};                                                                                 \
    return CompareNoCase(text, _b.GetData()) op 0;                                                             \
  }
#define Z_TEXT_COMPARE_OPS(S, C, STD) \
  Z_TEXT_COMPARE_OP(==, S, C, STD)    \
  Z_TEXT_COMPARE_OP(!=, S, C, STD)    \
  Z_TEXT_COMPARE_OP(<, S, C, STD)     \
  Z_TEXT_COMPARE_OP(<=, S, C, STD)    \
  Z_TEXT_COMPARE_OP(>, S, C, STD)     \
  Z_TEXT_COMPARE_OP(>=, S, C, STD)

Z_TEXT_COMPARE_OPS(string_c, char, std::string)

namespace string_detail {

// Both texts in one block, sized once.
template <typename S, typename C>
S Concat(const C* _a, uint32_t _na, const C* _b, uint32_t _nb) {
  S result;
  result.Reserve(_na + _nb);
  result.Append(_a, _na);
  result.Append(_b, _nb);
  return result;
}

}  // namespace string_detail

// Concatenation of a string class S with S, zero-terminated text of C, a single C, the standard string STD and the
// numbers, on either side; the other operand is converted as by S's constructors.
#define Z_TEXT_CONCAT_NUMBER(S, T)                             \
  inline S operator+(const S& _a, T _b) { return _a + S(_b); } \
  inline S operator+(T _a, const S& _b) { return S(_a) + _b; }
#define Z_TEXT_CONCAT_OPS(S, C, STD)                                                              \
  inline S operator+(const S& _a, const S& _b) {                                                  \
    return string_detail::Concat<S>(_a.GetData(), _a.GetLength(), _b.GetData(), _b.GetLength());  \
  }                                                                                               \
  inline S operator+(const S& _a, const C* _b) {                                                  \
    return string_detail::Concat<S>(_a.GetData(), _a.GetLength(), _b, string_detail::Length(_b)); \
  }                                                                                               \
  inline S operator+(const C* _a, const S& _b) {                                                  \
    return string_detail::Concat<S>(_a, string_detail::Length(_a), _b.GetData(), _b.GetLength()); \
  }                                                                                               \
  inline S operator+(const S& _a, C _b) {                                                         \
    return string_detail::Concat<S>(_a.GetData(), _a.GetLength(), &_b, _b ? 1 : 0);               \
  }                                                                                               \
  inline S operator+(C _a, const S& _b) {                                                         \
    return string_detail::Concat<S>(&_a, _a ? 1 : 0, _b.GetData(), _b.GetLength());               \
  }                                                                                               \
  inline S operator+(const S& _a, const STD& _b) { return _a + _b.c_str(); }                      \
  inline S operator+(const STD& _a, const S& _b) { return _a.c_str() + _b; }                      \
  Z_TEXT_CONCAT_NUMBER(S, bool)                                                                   \
  Z_TEXT_CONCAT_NUMBER(S, int)                                                                    \
  Z_TEXT_CONCAT_NUMBER(S, unsigned)                                                               \
  Z_TEXT_CONCAT_NUMBER(S, float)                                                                  \
  Z_TEXT_CONCAT_NUMBER(S, double)

Z_TEXT_CONCAT_OPS(string_c, char, std::string)

std::ostream& operator<<(std::ostream& _stream, const string_c& _s);
// One whitespace-delimited word, at most 1023 characters.
std::istream& operator>>(std::istream& _stream, string_c& _s);

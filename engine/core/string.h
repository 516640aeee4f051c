// The engine's 8-bit string: {data, length, capacity} with one shared empty buffer, case-insensitive comparisons and
// printf-style construction; plus a few plain text helpers.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <iosfwd>
#include <string>

// Room a caller buffer needs for any of the Format functions below (terminator included).
constexpr uint32_t kFormatBufferSize = 32;

// Each writes the text and its terminator into _buffer (at least kFormatBufferSize bytes) and returns the count.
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

class string_c {
 public:
  string_c();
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
  string_c(const char* _format, T _first, A... _rest) : string_c() {
    AssignFormat(_format, _first, _rest...);
  }
  ~string_c();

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

  const char* GetData() const { return m_data; }
  uint32_t GetLength() const { return m_length; }
  uint32_t GetCapacity() const { return m_capacity; }
  bool IsEmpty() const { return m_length == 0; }
  char FirstChar() const { return m_data[0]; }

  // Pointer into the text: a negative index counts from the end; the result is clamped to [data, data + length].
  const char* operator[](int _index) const;
  char* operator[](int _index);

  bool ToBool() const;
  int ToInt() const;
  float ToFloat() const;
  bool IsValid() const;

  void Clear();
  void Reserve(uint32_t _n);
  void Assign(const char* _text, uint32_t _n);
  void Append(const char* _text, uint32_t _n);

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

  void Delete(int _pos, uint32_t _count);
  void Truncate(int _pos);
  void ToUpper();
  void ToLower();

  string_c Left(uint32_t _n) const;
  string_c Right(uint32_t _n) const;
  string_c Mid(int _pos, uint32_t _n) const;

  // Letters match both cases; -1 when not found.
  int Find(char _c) const;
  int Find(char _c, int _start) const;
  int Find(char _c, int _start, uint32_t _count) const;

 private:
  void AssignFormat(const char* _format, ...);
  void InsertFormat(int _pos, const char* _format, ...);
  void InsertText(int _pos, const char* _text, uint32_t _n);
  void Grow(uint64_t _needed);

  char* m_data;
  uint32_t m_length;
  uint32_t m_capacity;
};

// Case-insensitive comparison of two texts, null counting as empty (sign as strcmp).
int CompareNoCase(const char* _a, const char* _b);

namespace string_detail {
struct char_text_t {
  explicit char_text_t(char _c) : text{_c, 0} {}
  char text[2];
};
}  // namespace string_detail

#define Z_STRING_COMPARE_OP(op)                                                                                \
  inline bool operator op(const string_c& _a, const string_c& _b) {                                            \
    return CompareNoCase(_a.GetData(), _b.GetData()) op 0;                                                     \
  }                                                                                                            \
  inline bool operator op(const string_c& _a, const char* _b) { return CompareNoCase(_a.GetData(), _b) op 0; } \
  inline bool operator op(const char* _a, const string_c& _b) { return CompareNoCase(_a, _b.GetData()) op 0; } \
  inline bool operator op(const string_c& _a, const std::string& _b) {                                         \
    return CompareNoCase(_a.GetData(), _b.c_str()) op 0;                                                       \
  }                                                                                                            \
  inline bool operator op(const std::string& _a, const string_c& _b) {                                         \
    return CompareNoCase(_a.c_str(), _b.GetData()) op 0;                                                       \
  }                                                                                                            \
  inline bool operator op(const string_c& _a, char _b) {                                                       \
    return CompareNoCase(_a.GetData(), string_detail::char_text_t(_b).text) op 0;                              \
  }                                                                                                            \
  inline bool operator op(char _a, const string_c& _b) {                                                       \
    return CompareNoCase(string_detail::char_text_t(_a).text, _b.GetData()) op 0;                              \
  }
Z_STRING_COMPARE_OP(==)
Z_STRING_COMPARE_OP(!=)
Z_STRING_COMPARE_OP(<)
Z_STRING_COMPARE_OP(<=)
Z_STRING_COMPARE_OP(>)
Z_STRING_COMPARE_OP(>=)
#undef Z_STRING_COMPARE_OP

string_c operator+(const string_c& _a, const string_c& _b);
string_c operator+(const string_c& _a, const std::string& _b);
string_c operator+(const std::string& _a, const string_c& _b);
string_c operator+(const string_c& _a, const char* _b);
string_c operator+(const char* _a, const string_c& _b);
string_c operator+(const string_c& _a, char _b);
string_c operator+(char _a, const string_c& _b);
string_c operator+(const string_c& _a, bool _b);
string_c operator+(bool _a, const string_c& _b);
string_c operator+(const string_c& _a, int _b);
string_c operator+(int _a, const string_c& _b);
string_c operator+(const string_c& _a, unsigned _b);
string_c operator+(unsigned _a, const string_c& _b);
string_c operator+(const string_c& _a, float _b);
string_c operator+(float _a, const string_c& _b);
string_c operator+(const string_c& _a, double _b);
string_c operator+(double _a, const string_c& _b);

std::ostream& operator<<(std::ostream& _stream, const string_c& _s);
// One whitespace-delimited word, at most 1023 characters.
std::istream& operator>>(std::istream& _stream, string_c& _s);

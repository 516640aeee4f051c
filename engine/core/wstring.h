// The engine's UTF-16 string, of the same design as string_c; it also takes 8-bit text, converted from the ANSI code
// page. wchar_t text (32-bit here) is accepted and produced only at the edges, converted to and from UTF-16.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "core/string.h"

class mbstring_c;

// Each writes the text and its terminator into _buffer (at least k_format_buffer_size characters) and returns the
// count.
int FormatBoolW(char16_t* _buffer, bool _value);      // u"true" / u"false"
int FormatIntW(char16_t* _buffer, int _value);        // "%d"
int FormatUIntW(char16_t* _buffer, unsigned _value);  // "%u"
int FormatFloatW(char16_t* _buffer, double _value);   // "%g"

class wstring_c : public basic_text_c<char16_t, wstring_c> {
 public:
  wstring_c() = default;
  wstring_c(const wstring_c& _other);
  wstring_c(const std::u16string& _text);
  wstring_c(const char16_t* _text);
  wstring_c(char16_t _c);
  wstring_c(bool _value);
  wstring_c(int _value);
  wstring_c(unsigned _value);
  wstring_c(float _value);
  wstring_c(double _value);
  // 8-bit text in the ANSI code page.
  wstring_c(const char* _text);
  wstring_c(const string_c& _text);
  wstring_c(const mbstring_c& _text);
  wstring_c(const std::string& _text);
  // wchar_t text (UTF-32 here).
  wstring_c(const wchar_t* _text);
  wstring_c(const std::wstring& _text);
  // Wide printf-style (a format and at least one argument, %s taking char16_t text); at most 1023 characters.
  template <typename T, typename... A>
  wstring_c(const char16_t* _format, T _first, A... _rest) {
    AssignFormat(_format, _first, _rest...);
  }

  wstring_c& operator=(const wstring_c& _other);
  wstring_c& operator=(const std::u16string& _text);
  wstring_c& operator=(const char16_t* _text);
  wstring_c& operator=(char16_t _c);
  wstring_c& operator=(bool _value);
  wstring_c& operator=(int _value);
  wstring_c& operator=(unsigned _value);
  wstring_c& operator=(float _value);
  wstring_c& operator=(double _value);
  wstring_c& operator=(const char* _text);
  wstring_c& operator=(const string_c& _text);
  wstring_c& operator=(const mbstring_c& _text);
  wstring_c& operator=(const std::string& _text);
  wstring_c& operator=(const wchar_t* _text);
  wstring_c& operator=(const std::wstring& _text);

  operator std::u16string() const { return std::u16string(m_data, m_length); }
  std::wstring ToWString() const;

  bool ToBool() const;
  int ToInt() const;
  float ToFloat() const;

  wstring_c& operator+=(const wstring_c& _other);
  wstring_c& operator+=(const std::u16string& _text);
  wstring_c& operator+=(const char16_t* _text);
  wstring_c& operator+=(char16_t _c);
  wstring_c& operator+=(bool _value);
  wstring_c& operator+=(int _value);
  wstring_c& operator+=(unsigned _value);
  wstring_c& operator+=(float _value);
  wstring_c& operator+=(double _value);
  wstring_c& operator+=(const char* _text);
  wstring_c& operator+=(const string_c& _text);
  wstring_c& operator+=(const mbstring_c& _text);
  wstring_c& operator+=(const std::string& _text);
  wstring_c& operator+=(const wchar_t* _text);
  wstring_c& operator+=(const std::wstring& _text);

  // Inserts before _pos (negative counts from the end; clamped into the text).
  void Insert(int _pos, const wstring_c& _other);
  void Insert(int _pos, const char16_t* _text);
  void Insert(int _pos, char16_t _c);
  void Insert(int _pos, bool _value);
  void Insert(int _pos, int _value);
  void Insert(int _pos, unsigned _value);
  void Insert(int _pos, float _value);
  void Insert(int _pos, double _value);
  template <typename T, typename... A>
  void Insert(int _pos, const char16_t* _format, T _first, A... _rest) {
    InsertFormat(_pos, _format, _first, _rest...);
  }

  void ToUpper();
  void ToLower();
  // Keeps the _count characters from _pos (negative counts from the end); a position outside the text or a count of
  // 0 empties the string.
  void Crop(int _pos, uint32_t _count);

 private:
  void AssignFormat(const char16_t* _format, ...);
  void InsertFormat(int _pos, const char16_t* _format, ...);
  // Converts 8-bit text from the ANSI code page into the string, replacing or appending.
  void PutAnsi(const char* _text, bool _append);
};

// Case-insensitive comparison of two wide texts, null counting as empty (sign as strcmp).
int CompareNoCase(const char16_t* _a, const char16_t* _b);

Z_TEXT_COMPARE_OPS(wstring_c, char16_t, std::u16string)

Z_TEXT_CONCAT_OPS(wstring_c, char16_t, std::u16string)

std::wostream& operator<<(std::wostream& _stream, const wstring_c& _s);
// One whitespace-delimited word, at most 1023 characters.
std::wistream& operator>>(std::wistream& _stream, wstring_c& _s);

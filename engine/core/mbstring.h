// An 8-bit string that knows the multibyte character set of the ANSI code page: positions and counts are characters,
// a lead byte with its trail byte counting as one. Converts to and from wide text through the ANSI code page.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "core/string.h"
#include "core/wstring.h"

// A character code: the byte of a single-byte character, lead byte * 256 + trail byte of a double-byte one.
using mbchar_t = uint16_t;

class mbstring_c : private basic_text_c<char, mbstring_c> {
  using base_t = basic_text_c<char, mbstring_c>;
  friend base_t;

 public:
  mbstring_c() = default;
  mbstring_c(const mbstring_c& _other);
  mbstring_c(const string_c& _text);
  mbstring_c(const std::string& _text);
  mbstring_c(const char* _text);
  // UTF-16 text, converted to the ANSI code page.
  mbstring_c(const wstring_c& _text);
  mbstring_c(const std::u16string& _text);
  mbstring_c(const char16_t* _text);
  // The encoded character; code 0 gives the empty string.
  mbstring_c(mbchar_t _code);

  mbstring_c& operator=(const mbstring_c& _other);
  mbstring_c& operator=(const string_c& _text);
  mbstring_c& operator=(const std::string& _text);
  mbstring_c& operator=(const char* _text);
  mbstring_c& operator=(const wstring_c& _text);
  mbstring_c& operator=(const std::u16string& _text);
  mbstring_c& operator=(const char16_t* _text);
  mbstring_c& operator=(mbchar_t _code);

  mbstring_c& operator+=(const mbstring_c& _other);
  mbstring_c& operator+=(const string_c& _text);
  mbstring_c& operator+=(const std::string& _text);
  mbstring_c& operator+=(const char* _text);
  mbstring_c& operator+=(const wstring_c& _text);
  mbstring_c& operator+=(const std::u16string& _text);
  mbstring_c& operator+=(const char16_t* _text);
  mbstring_c& operator+=(mbchar_t _code);

  using base_t::GetCapacity;
  using base_t::GetData;
  using base_t::IsEmpty;
  // Characters (a double-byte character counts once) and bytes before the terminator.
  uint32_t GetLength() const { return m_characters; }
  uint32_t GetByteLength() const { return m_length; }

  // _n bytes of text; the character count follows from them.
  void Assign(const char* _text, uint32_t _n);
  void Append(const char* _text, uint32_t _n);

  // Inserts before the character at _pos (negative counts from the end; clamped into the text).
  void Insert(int _pos, const mbstring_c& _other);
  void Insert(int _pos, const char* _text);
  void Insert(int _pos, mbchar_t _code);

  // As the string_c and wstring_c members, counting characters.
  void Delete(int _pos, uint32_t _count);
  void Truncate(int _pos);
  void Crop(int _pos, uint32_t _count);
  mbstring_c Right(uint32_t _n) const;
  mbstring_c Mid(int _pos, uint32_t _n) const;

  void Clear();
  bool IsValid() const;
  void ToUpper();
  void ToLower();

  mbchar_t FirstChar() const;
  // The code at _index (negative counts from the end; before the start gives the first character, at or beyond the
  // end 0).
  mbchar_t CharAt(int _index) const;

  // As the string_c forms, over characters; single-byte letters match either case.
  int Find(mbchar_t _code) const;
  int Find(mbchar_t _code, int _start) const;
  int Find(mbchar_t _code, int _start, uint32_t _count) const;

 private:
  uint32_t ByteOffset(uint32_t _index) const;
  void Recount();
  void PutWide(const char16_t* _text, bool _append);

  uint32_t m_characters = 0;
};

// Case-insensitive multibyte comparison, null counting as empty (sign as strcmp).
int CompareNoCaseMb(const char* _a, const char* _b);
// The text of one character code (at most two bytes and a terminator); returns the byte count.
uint32_t EncodeMbChar(mbchar_t _code, char* _text);

#define Z_MBSTRING_COMPARE_OP(op)                                                                                  \
  inline bool operator op(const mbstring_c& _a, const mbstring_c& _b) {                                            \
    return CompareNoCaseMb(_a.GetData(), _b.GetData()) op 0;                                                       \
  }                                                                                                                \
  inline bool operator op(const mbstring_c& _a, const char* _b) { return CompareNoCaseMb(_a.GetData(), _b) op 0; } \
  inline bool operator op(const char* _a, const mbstring_c& _b) { return CompareNoCaseMb(_a, _b.GetData()) op 0; } \
  inline bool operator op(const mbstring_c& _a, mbchar_t _b) {                                                     \
    char text[3];                                                                                                  \
    EncodeMbChar(_b, text);                                                                                        \
    return CompareNoCaseMb(_a.GetData(), text) op 0;                                                               \
  }                                                                                                                \
  inline bool operator op(mbchar_t _a, const mbstring_c& _b) {                                                     \
    char text[3];                                                                                                  \
    EncodeMbChar(_a, text);                                                                                        \
    return CompareNoCaseMb(text, _b.GetData()) op 0;                                                               \
  }
Z_MBSTRING_COMPARE_OP(==)
Z_MBSTRING_COMPARE_OP(!=)
Z_MBSTRING_COMPARE_OP(<)
Z_MBSTRING_COMPARE_OP(<=)
Z_MBSTRING_COMPARE_OP(>)
Z_MBSTRING_COMPARE_OP(>=)
#undef Z_MBSTRING_COMPARE_OP

mbstring_c operator+(const mbstring_c& _a, const mbstring_c& _b);
mbstring_c operator+(const mbstring_c& _a, const char* _b);
mbstring_c operator+(const char* _a, const mbstring_c& _b);

// One whitespace-delimited word, at most 1023 bytes.
std::istream& operator>>(std::istream& _stream, mbstring_c& _s);

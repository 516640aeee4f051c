/*
 * Stores text in the ANSI code page while callers count in characters, so the code always works
 * with two measures: m_length in bytes, kept by the base class, and m_characters, kept here. An
 * edit by position turns character positions into byte offsets with ByteOffset, lets the base
 * class move the bytes, then calls Recount. Wide text takes its own path through PutWide, which
 * converts and then recounts. ByteOffset trusts m_characters, so code that changes the bytes has
 * to bring the count up to date before the next positional call.
 */
#include "core/mbstring.h"

#include <istream>
#include <vector>

#include "crt/codepage.h"
#include "crt/text.h"

int CompareNoCaseMb(const char* _a, const char* _b) { return mbsicmp(_a ? _a : "", _b ? _b : ""); }

// The lead byte goes first: code 0x8140 writes 81 40 00 and returns 2, 0x41 writes 41 00 and
// returns 1, and 0 writes only the terminator and returns 0. The caller provides room for three
// bytes.
uint32_t EncodeMbChar(mbchar_t _code, char* _text) {
  uint32_t n = 0;
  if (_code > 0xFF) _text[n++] = static_cast<char>(_code >> 8);
  if (_code) _text[n++] = static_cast<char>(_code & 0xFF);
  _text[n] = 0;
  return n;
}

// The constructors go through the assignments or PutWide, so the character count is set by the
// same code in both cases.
mbstring_c::mbstring_c(const mbstring_c& _other) { *this = _other; }
mbstring_c::mbstring_c(const string_c& _text) { *this = _text; }
mbstring_c::mbstring_c(const std::string& _text) { *this = _text; }
mbstring_c::mbstring_c(const char* _text) { *this = _text; }
mbstring_c::mbstring_c(const wstring_c& _text) { PutWide(_text.GetData(), false); }
mbstring_c::mbstring_c(const std::u16string& _text) { PutWide(_text.c_str(), false); }
mbstring_c::mbstring_c(const char16_t* _text) { PutWide(_text, false); }
mbstring_c::mbstring_c(mbchar_t _code) { *this = _code; }

void mbstring_c::Recount() { m_characters = static_cast<uint32_t>(mbslen(m_data)); }

// Walks from the start of the text, so the cost grows with _index. For one double-byte character
// followed by "A" (2 characters, 3 bytes), indexes 0, 1 and 2 give 0, 2 and 3. An index at or past
// the end gives m_length, which lets callers pass an end position directly.
uint32_t mbstring_c::ByteOffset(uint32_t _index) const {
  if (_index == 0) return 0;
  if (_index >= m_characters) return m_length;
  return static_cast<uint32_t>(mbsninc(m_data, _index) - m_data);
}

void mbstring_c::PutWide(const char16_t* _text, bool _append) {
  // The source length of -1 makes the measured size include the terminator, hence the - 1. A
  // failed conversion returns 0, so n becomes -1 and is handled below like empty text.
  const int n = _text && *_text ? WideCharToMultiByte(CP_ACP, 0, _text, -1, nullptr, 0, nullptr, nullptr) - 1 : 0;
  if (n < 1) {
    // Assigning nothing must empty the string, while appending nothing must leave it alone.
    if (!_append) Clear();
    return;
  }
  // The terminator is converted too, so the result can equal _room only when _room counts it: 4
  // for three bytes of text. Any other result is reported as failure.
  PutConverted(_append, static_cast<uint32_t>(n), [_text](char* _out, uint32_t _room) {
    return WideCharToMultiByte(CP_ACP, 0, _text, -1, _out, static_cast<int>(_room), nullptr, nullptr) ==
           static_cast<int>(_room);
  });
  Recount();
}

void mbstring_c::Assign(const char* _text, uint32_t _n) {
  base_t::Assign(_text, _n);
  Recount();
}

void mbstring_c::Append(const char* _text, uint32_t _n) {
  base_t::Append(_text, _n);
  Recount();
}

mbstring_c& mbstring_c::operator=(const mbstring_c& _other) {
  if (this != &_other) Assign(_other.m_data, _other.m_length);
  return *this;
}

mbstring_c& mbstring_c::operator=(const string_c& _text) {
  Assign(_text.GetData(), _text.GetLength());
  return *this;
}

// Going through c_str() ends the text at the first zero byte, even when the std::string holds
// more.
mbstring_c& mbstring_c::operator=(const std::string& _text) { return *this = _text.c_str(); }

mbstring_c& mbstring_c::operator=(const char* _text) {
  // A pointer to the string's own buffer means the text is already in place.
  if (_text != m_data) Assign(_text, StrLen(_text));
  return *this;
}

mbstring_c& mbstring_c::operator=(const wstring_c& _text) {
  PutWide(_text.GetData(), false);
  return *this;
}

mbstring_c& mbstring_c::operator=(const std::u16string& _text) {
  PutWide(_text.c_str(), false);
  return *this;
}

mbstring_c& mbstring_c::operator=(const char16_t* _text) {
  PutWide(_text, false);
  return *this;
}

mbstring_c& mbstring_c::operator=(mbchar_t _code) {
  char text[3];
  // EncodeMbChar runs while the arguments are evaluated, so text is filled before Assign reads it.
  Assign(text, EncodeMbChar(_code, text));
  return *this;
}

mbstring_c& mbstring_c::operator+=(const mbstring_c& _other) {
  Append(_other.m_data, _other.m_length);
  return *this;
}

mbstring_c& mbstring_c::operator+=(const string_c& _text) {
  Append(_text.GetData(), _text.GetLength());
  return *this;
}

mbstring_c& mbstring_c::operator+=(const std::string& _text) { return *this += _text.c_str(); }

mbstring_c& mbstring_c::operator+=(const char* _text) {
  Append(_text, StrLen(_text));
  return *this;
}

mbstring_c& mbstring_c::operator+=(const wstring_c& _text) {
  PutWide(_text.GetData(), true);
  return *this;
}

mbstring_c& mbstring_c::operator+=(const std::u16string& _text) {
  PutWide(_text.c_str(), true);
  return *this;
}

mbstring_c& mbstring_c::operator+=(const char16_t* _text) {
  PutWide(_text, true);
  return *this;
}

mbstring_c& mbstring_c::operator+=(mbchar_t _code) {
  char text[3];
  Append(text, EncodeMbChar(_code, text));
  return *this;
}

void mbstring_c::Insert(int _pos, const mbstring_c& _other) {
  // The source bytes would otherwise lie in the very buffer that is being shifted to make room.
  if (&_other == this) {
    const mbstring_c copy(_other);
    return Insert(_pos, copy);
  }
  int64_t pos = string_detail::FromEnd(_pos, m_characters);
  // Only the lower bound needs clamping here, because ByteOffset already maps positions past the
  // end to the end.
  if (pos < 0) pos = 0;
  InsertText(static_cast<int>(ByteOffset(static_cast<uint32_t>(pos))), _other.m_data, _other.m_length);
  Recount();
}

void mbstring_c::Insert(int _pos, const char* _text) {
  mbstring_c text;
  // The text is copied before anything moves, so _text may point into this string.
  text.Assign(_text, StrLen(_text));
  Insert(_pos, text);
}

void mbstring_c::Insert(int _pos, mbchar_t _code) { Insert(_pos, mbstring_c(_code)); }

void mbstring_c::Delete(int _pos, uint32_t _count) {
  const int64_t pos = string_detail::FromEnd(_pos, m_characters);
  if (!_count || pos < 0 || pos >= m_characters) return;
  const uint32_t p = static_cast<uint32_t>(pos);
  // Comparing with the remaining count avoids adding p + _count, which could wrap. With 5
  // characters, position 3 and a count of 0xFFFFFFFF, 2 characters go.
  const uint32_t count = _count < m_characters - p ? _count : m_characters - p;
  const uint32_t first = ByteOffset(p);
  // Both offsets are taken before the bytes move; their difference is the byte size of the deleted
  // characters.
  base_t::Delete(static_cast<int>(first), ByteOffset(p + count) - first);
  Recount();
}

void mbstring_c::Truncate(int _pos) {
  const int64_t pos = string_detail::FromEnd(_pos, m_characters);
  if (pos < 0 || pos >= m_characters) return;
  base_t::Truncate(static_cast<int>(ByteOffset(static_cast<uint32_t>(pos))));
  Recount();
}

void mbstring_c::Crop(int _pos, uint32_t _count) {
  const int64_t pos = string_detail::FromEnd(_pos, m_characters);
  // A range that selects nothing empties the string, whereas Delete and Truncate ignore such a
  // position.
  if (!_count || pos < 0 || pos >= m_characters) {
    Clear();
    return;
  }
  // The tail is cut first, while pos still refers to the original text. With 10 characters,
  // position 2 and count 3, this truncates at 5, then deletes 2 from the front and leaves
  // characters 2 to 4. The sum is 64-bit and cannot wrap.
  if (pos + _count < m_characters) Truncate(static_cast<int>(pos + _count));
  Delete(0, static_cast<uint32_t>(pos));
}

mbstring_c mbstring_c::Right(uint32_t _n) const {
  // Asking for more characters than there are gives the whole text.
  const uint32_t n = _n < m_characters ? _n : m_characters;
  const uint32_t first = ByteOffset(m_characters - n);
  mbstring_c result;
  result.Assign(m_data + first, m_length - first);
  return result;
}

mbstring_c mbstring_c::Mid(int _pos, uint32_t _n) const {
  mbstring_c result;
  const int64_t pos = string_detail::FromEnd(_pos, m_characters);
  if (!_n || pos < 0 || pos >= m_characters) return result;
  const uint32_t p = static_cast<uint32_t>(pos);
  const uint32_t first = ByteOffset(p);
  // p + _n is formed only when it stays below m_characters, so a huge _n means "to the end"
  // without overflow.
  result.Assign(m_data + first, ByteOffset(_n < m_characters - p ? p + _n : m_characters) - first);
  return result;
}

void mbstring_c::Clear() {
  base_t::Clear();
  m_characters = 0;
}

bool mbstring_c::IsValid() const {
  // Recomputes both measures from the bytes, so it catches a stale character count as well as a
  // terminator in the wrong place.
  return m_data && mbslen(m_data) == m_characters && StrLen(m_data) == m_length && m_capacity >= m_length;
}

void mbstring_c::ToUpper() {
  if (m_length) mbsupr(m_data);
}

void mbstring_c::ToLower() {
  if (m_length) mbslwr(m_data);
}

mbchar_t mbstring_c::FirstChar() const { return static_cast<mbchar_t>(mbsnextc(m_data)); }

mbchar_t mbstring_c::CharAt(int _index) const {
  int64_t pos = string_detail::FromEnd(_index, m_characters);
  if (pos < 0) pos = 0;
  if (pos >= m_characters) return 0;
  return static_cast<mbchar_t>(mbsnextc(m_data + ByteOffset(static_cast<uint32_t>(pos))));
}

int mbstring_c::Find(mbchar_t _code) const { return Find(_code, 0); }

int mbstring_c::Find(mbchar_t _code, int _start) const { return Find(_code, _start, m_characters); }

int mbstring_c::Find(mbchar_t _code, int _start, uint32_t _count) const {
  if (!_code || !m_characters) return -1;
  // Double-byte text cannot be stepped backward, so the codes are listed once and searched as an array.
  std::vector<mbchar_t> codes;
  codes.reserve(m_characters);
  // Each step covers one whole character, so an index in codes is a character position and the
  // search result can be returned unchanged.
  for (const char* p = m_data; *p; p = mbsninc(p, 1)) codes.push_back(static_cast<mbchar_t>(mbsnextc(p)));
  return string_detail::FindIn(codes.data(), static_cast<uint32_t>(codes.size()), _code, _start, _count);
}

mbstring_c operator+(const mbstring_c& _a, const mbstring_c& _b) {
  mbstring_c result(_a);
  result += _b;
  return result;
}

mbstring_c operator+(const mbstring_c& _a, const char* _b) {
  mbstring_c result(_a);
  result += _b;
  return result;
}

mbstring_c operator+(const char* _a, const mbstring_c& _b) {
  mbstring_c result(_a);
  result += _b;
  return result;
}

std::istream& operator>>(std::istream& _stream, mbstring_c& _s) {
  string_c word;
  _stream >> word;
  // The assignment does not depend on the stream state: after a failed read, _s takes whatever
  // word holds.
  _s = word;
  return _stream;
}

// Text functions of the run-time library as the string classes expect them, always in the "C" locale: letter case
// and classification cover the single-byte letters A-Z and a-z only, so results never depend on the user's locale.
// Wide text is UTF-16; multibyte text follows the lead bytes of the ANSI code page (crt/codepage.h).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Single-byte classification and case mapping (the standard names would pick up a changed locale).
inline bool crt_isalpha(int _c) { return (_c >= 'A' && _c <= 'Z') || (_c >= 'a' && _c <= 'z'); }
inline int crt_toupper(int _c) { return (_c >= 'a' && _c <= 'z') ? _c - ('a' - 'A') : _c; }
inline int crt_tolower(int _c) { return (_c >= 'A' && _c <= 'Z') ? _c + ('a' - 'A') : _c; }

// Compares bytes after mapping A-Z to a-z, so '_' sorts before 'a'; sign as strcmp.
int stricmp(const char* _a, const char* _b);
// In-place case mapping of a zero-terminated text.
char* strupr(char* _text);
char* strlwr(char* _text);
// Decimal conversion that saturates at the int range instead of overflowing.
int crt_atoi(const char* _text);

// Wide counterparts.
inline bool crt_iswalpha(char16_t _c) { return crt_isalpha(_c); }
inline char16_t crt_towupper(char16_t _c) { return static_cast<char16_t>(crt_toupper(_c)); }
inline char16_t crt_towlower(char16_t _c) { return static_cast<char16_t>(crt_tolower(_c)); }
size_t crt_wcslen(const char16_t* _text);
int wcsicmp(const char16_t* _a, const char16_t* _b);
char16_t* wcsupr(char16_t* _text);
char16_t* wcslwr(char16_t* _text);
int crt_wtoi(const char16_t* _text);
double crt_wtof(const char16_t* _text);

// Wide printf with the Windows reading of the conversions: %s and %c take wide (char16_t) arguments, %S, %C, %hs and
// %hc 8-bit ones (converted from the ANSI code page); %ls, %lc, %ws, %wc are wide; I64, I32 and I size modifiers are
// understood and %n writes nothing. Writes at most _count - 1 characters and a terminator; returns the characters
// written, or -1 for a null format.
int crt_vswprintf(char16_t* _buffer, size_t _count, const char16_t* _format, va_list _args);
int crt_swprintf(char16_t* _buffer, size_t _count, const char16_t* _format, ...);

// Multibyte text in the ANSI code page. A character code is the byte, or lead byte * 256 + trail byte.
// A lead byte right before the terminator counts as a character of its own.
size_t mbslen(const char* _text);
// The text _n characters on (never past the terminator).
const char* mbsninc(const char* _text, size_t _n);
// The code of the character at _text (0 at the terminator).
unsigned mbsnextc(const char* _text);
// Compares character codes after mapping single-byte A-Z to a-z.
int mbsicmp(const char* _a, const char* _b);
// In-place case mapping of the single-byte letters; trail bytes are left alone.
char* mbsupr(char* _text);
char* mbslwr(char* _text);
inline bool ismbcalpha(unsigned _code) { return _code < 0x100 && crt_isalpha(static_cast<int>(_code)); }
inline unsigned mbctoupper(unsigned _code) { return _code < 0x100 ? crt_toupper(static_cast<int>(_code)) : _code; }
inline unsigned mbctolower(unsigned _code) { return _code < 0x100 ? crt_tolower(static_cast<int>(_code)) : _code; }

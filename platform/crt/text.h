// Text functions of the run-time library as the string classes expect them, always in the "C" locale: letter case
// and classification cover the single-byte letters A-Z and a-z only, so results never depend on the user's locale.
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

// Code pages of the Windows system interface: the ANSI code page (Windows-1252 unless set otherwise), its lead-byte
// ranges for multibyte stepping, and the two conversions between 8-bit text and UTF-16. The conversions go through
// iconv; nothing here depends on the user's locale.
#pragma once

#include <cstdint>

constexpr uint32_t CP_ACP = 0;

// The code page that CP_ACP stands for.
uint32_t GetACP();
// Makes _code_page the ANSI code page (the multibyte functions follow it); false, and no change, when iconv does not
// know it.
bool SetACP(uint32_t _code_page);

// True when _byte starts a double-byte character in the given code page (CP_ACP for the ANSI one).
bool IsDBCSLeadByteEx(uint32_t _code_page, uint8_t _byte);
inline bool IsDBCSLeadByte(uint8_t _byte) { return IsDBCSLeadByteEx(CP_ACP, _byte); }

// Converts 8-bit text to UTF-16. A source length of -1 takes the text with its terminator. With _destination_size 0
// returns the characters needed; otherwise the characters written, or 0 when they do not fit or the arguments are
// bad. Bytes the code page does not define become U+FFFD (in a single-byte code page the code of the same value).
int MultiByteToWideChar(uint32_t _code_page, uint32_t _flags, const char* _source, int _source_length,
                        char16_t* _destination, int _destination_size);

// Converts UTF-16 to 8-bit text, the same way round. Characters the code page cannot hold become _default_char
// (or '?' when null), and *_used_default (when given) tells whether that happened.
int WideCharToMultiByte(uint32_t _code_page, uint32_t _flags, const char16_t* _source, int _source_length,
                        char* _destination, int _destination_size, const char* _default_char, int* _used_default);

#include "crt/text.h"

int stricmp(const char* _a, const char* _b) {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(_a);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(_b);
  for (;; ++a, ++b) {
    const int ca = crt_tolower(*a);
    const int cb = crt_tolower(*b);
    if (ca != cb || ca == 0) return ca - cb;
  }
}

char* strupr(char* _text) {
  for (char* p = _text; *p; ++p) *p = static_cast<char>(crt_toupper(static_cast<unsigned char>(*p)));
  return _text;
}

char* strlwr(char* _text) {
  for (char* p = _text; *p; ++p) *p = static_cast<char>(crt_tolower(static_cast<unsigned char>(*p)));
  return _text;
}

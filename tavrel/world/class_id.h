// Class ids: four characters of a class, parameter-set or parameter name packed into 32 bits, the first character in
// the lowest byte. Positions without a letter or digit hold a blank.
#pragma once

#include <cstdint>

using class_id_t = uint32_t;

constexpr class_id_t MakeClassId(const char* _text) {
  uint8_t c[4] = {' ', ' ', ' ', ' '};
  for (int i = 0; i < 4 && _text && _text[i]; ++i) {
    const char ch = _text[i];
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) c[i] = uint8_t(ch);
  }
  return class_id_t(c[0]) | class_id_t(c[1]) << 8 | class_id_t(c[2]) << 16 | class_id_t(c[3]) << 24;
}

// Writes the four characters, lowest byte first, and a terminating 0 into _buffer (at least 5 bytes); returns it.
char* ClassIdToString(class_id_t _id, char* _buffer);

// The four characters as a text of its own, for messages.
struct class_id_text_t {
  explicit class_id_text_t(class_id_t _id) { ClassIdToString(_id, text); }
  char text[5];
};

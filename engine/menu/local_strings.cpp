/*
 * Reads pairs of a key and a quoted text from UTF-16 data into a table and looks texts up by key.
 * Load hands the file's bytes to Parse, which throws on malformed data; entries finished before
 * that stay in the table. Find searches the table from the front, and Get adds a visible error
 * text for a miss.
 */
#include "menu/local_strings.h"

#include <cstdio>
#include <stdexcept>

#include "core/ifs_file.h"
#include "crt/codepage.h"
#include "crt/text.h"

namespace {

[[noreturn]] void Fail(const char* _pattern, int _line) {
  char message[64];
  std::snprintf(message, sizeof message, _pattern, _line);
  throw std::runtime_error(message);
}

[[noreturn]] void Bad(int _line) { Fail("Bad local strings in line %d.", _line); }

}  // namespace

void local_strings_c::Load(const char* _path) {
  const ifs_file_c file(_path);
  Parse(file.GetData(), file.GetSize());
}

void local_strings_c::Parse(const uint8_t* _data, size_t _size) {
  if (_size < 2) return;
  // The first two bytes are skipped and an odd last byte is dropped: 9 bytes give 3 units.
  const size_t count = (_size - 2) / 2;
  const uint8_t* bytes = _data + 2;
  auto unit = [&](size_t _i) { return static_cast<char16_t>(bytes[2 * _i] | bytes[2 * _i + 1] << 8); };
  int line = 1;
  size_t i = 0;
  while (i < count) {
    const char16_t first = unit(i);
    if (first == u'\r') {
      ++i;
      continue;
    }
    if (first == u'\n') {
      ++line;
      ++i;
      continue;
    }
    local_string_t entry;
    // The key ends before the first blank or tab after its first unit, so it may begin with one.
    do {
      entry.key += static_cast<char>(unit(i) & 0xFF);
      if (++i >= count || entry.key.size() >= k_max_length) Bad(line);
    } while (unit(i) != u' ' && unit(i) != u'\t');
    while (unit(i) != u'"')
      if (++i >= count) Bad(line);
    for (++i;; ++i) {
      if (i >= count || entry.text.size() >= k_max_length) Bad(line);
      const char16_t c = unit(i);
      if (c == u'"') break;
      if (c != u'\\') {
        entry.text += c;
        continue;
      }
      if (++i >= count) Bad(line);
      // Only \n and \t are known, so a text can't contain a double quote.
      if (unit(i) == u'n')
        entry.text += u'\n';
      else if (unit(i) == u't')
        entry.text += u'\t';
      else
        Fail("Escape code not supported in line %d.", line);
    }
    ++i;
    entries_.push_back(std::move(entry));
  }
}

const char16_t* local_strings_c::Find(const char* _key) const {
  if (!_key) _key = "";
  // The first characters must match in case too: "MENU" finds "Menu" but "menu" doesn't. The
  // returned pointer may not outlive a later Parse, which can move the entries.
  for (const local_string_t& entry : entries_)
    if (entry.key[0] == _key[0] && stricmp(entry.key.c_str(), _key) == 0) return entry.text.c_str();
  return nullptr;
}

const char16_t* local_strings_c::Get(const char* _key) const {
  if (const char16_t* text = Find(_key)) return text;
  if (!_key) _key = "";
  // The key is cut to what the buffer can show before it is converted.
  static char16_t s_miss[k_miss_buffer];
  int length = 0;
  while (_key[length] && length < static_cast<int>(k_miss_buffer)) ++length;
  // The extra zero unit ends the text even when all k_miss_buffer units are filled, since a
  // conversion with a given length adds no terminator.
  char16_t wide[k_miss_buffer + 1] = {};
  if (length) MultiByteToWideChar(CP_ACP, 0, _key, length, wide, static_cast<int>(k_miss_buffer));
  crt_swprintf(s_miss, k_miss_buffer, u"ERR! \"%s\"", wide);
  return s_miss;
}

// The table of localized texts: 8-bit keys paired with UTF-16 texts, read from one UTF-16 file, in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct local_string_t {
  std::string key;
  std::u16string text;
};

class local_strings_c {
 public:
  // Keys and texts of this many characters or more are refused as a damaged file.
  static constexpr size_t k_max_length = 10000;
  // The error text of a miss, terminator included; a longer key is cut.
  static constexpr size_t k_miss_buffer = 1024;

  // Reads the file through the current file loader, appending to the table. A missing file passes on the loader's
  // file_error_c; a malformed one raises std::runtime_error "Bad local strings in line %d." or "Escape code not
  // supported in line %d.".
  void Load(const char* _path);
  // The same over the file's bytes: a byte-order mark (whatever it holds), then UTF-16 little-endian units.
  void Parse(const uint8_t* _data, size_t _size);

  // The first entry whose key has the same first character and equals _key ignoring case; otherwise the text
  // ERR! "<key>", in one buffer that the next miss overwrites.
  const char16_t* Get(const char* _key) const;
  // The same lookup without the error text: null on a miss.
  const char16_t* Find(const char* _key) const;

  const std::vector<local_string_t>& Entries() const { return entries_; }

 private:
  std::vector<local_string_t> entries_;
};

inline const char16_t* GetLocalString(const local_strings_c& _table, const char* _key) { return _table.Get(_key); }

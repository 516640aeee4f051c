// Arbitrary bytes as the localized texts file: a table or the reader's error, never a fault; lookups of every key
// read find their entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "menu/local_strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  local_strings_c table;
  try {
    table.Parse(_data, _size);
  } catch (const std::runtime_error&) {
    return 0;
  }
  for (const local_string_t& entry : table.Entries()) {
    if (entry.key.empty() || entry.key.size() >= local_strings_c::k_max_length) std::abort();
    if (!table.Get(entry.key.c_str())) std::abort();
  }
  table.Get("no such key");
  return 0;
}

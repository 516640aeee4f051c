// The chunk reader over arbitrary bytes: nested opens, raw and text fields, missing chunks and deep nesting.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/byte_order.h"
#include "core/chunk_saver.h"
#include "core/string.h"

namespace {

uint32_t Id(const char* _text) { return GetLe32(reinterpret_cast<const uint8_t*>(_text)); }

const char* const k_ids[] = {"acac", "name", "prms", "nest", "data", "text"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size == 0 || _size > (1u << 20)) return 0;
  CChunkSaver saver;
  if (!saver.Open(1, const_cast<uint8_t*>(_data), uint32_t(_size))) return 0;
  // The calls of a loader that asks for every id at every level, in an order the input does not control.
  uint8_t raw[16];
  string_c text;
  std::string std_text;
  for (const char* outer : k_ids) {
    saver.OpenChunk(outer);
    for (const char* inner : k_ids) {
      saver.Data(Id(inner), raw, sizeof(raw));
      saver.Data(Id(inner), text);
      if (saver.OpenChunk(inner)) saver.Data(Id("text"), std_text);
      saver.CloseChunk();
    }
    saver.CloseChunk();
  }
  // Deeper than the level array.
  for (int i = 0; i < 70; ++i) saver.OpenChunk("nest");
  saver.Data(Id("data"), raw, sizeof(raw));
  for (int i = 0; i < 70; ++i) saver.CloseChunk();
  saver.Data(Id("name"), text);
  return 0;
}

/*
 * Turns typed fields into small chunks and back, with the same call serving both directions.
 * Integers and floats end up as 32-bit words in SerializeWords, floats passing through
 * SerializeFloats first, while bools and strings go straight to the chunk file's Data. The
 * caller's value is loaded into a buffer before Data runs and taken back from it afterwards, so
 * the chunk file's mode decides which way the data flows. The remaining functions walk sibling
 * chunks, measure a chunk and name the file.
 */
#include "level/chunk_fields.h"

#include <cstring>
#include <stdexcept>

#include "core/byte_order.h"

namespace {

// The most words one field holds (a colour with its alpha).
constexpr uint32_t k_max_words = 4;

// The helpers use fixed arrays of k_max_words on the stack, so a larger count has to be stopped
// before one is filled.
void CheckCount(uint32_t _count) {
  if (_count > k_max_words) throw std::logic_error("SerializeFloats(): a field holds at most 4 values");
}

// Writing stores the words little-endian; reading starts from the current words, so a short chunk leaves the
// rest of them as they were.
void SerializeWords(CChunkSaver& _file, const char* _id, uint32_t* _words, uint32_t _count) {
  CheckCount(_count);
  uint8_t bytes[4 * k_max_words];
  for (uint32_t i = 0; i < _count; ++i) PutLe32(bytes + 4 * i, _words[i]);
  // Three words make a chunk of 12 bytes. Reading a 4-byte chunk into them replaces the first
  // word, and the other two come back from the bytes stored in the loop above.
  _file.Data(ChunkId(_id), bytes, 4 * _count);
  if (IsReading(_file))
    for (uint32_t i = 0; i < _count; ++i) _words[i] = GetLe32(bytes + 4 * i);
}

uint32_t FloatBits(float _value) {
  uint32_t bits;
  // Copies the bit pattern without converting the number: 1.0f becomes 0x3F800000.
  std::memcpy(&bits, &_value, 4);
  return bits;
}

float BitsFloat(uint32_t _bits) {
  float value;
  std::memcpy(&value, &_bits, 4);
  return value;
}

}  // namespace

void SerializeField(CChunkSaver& _file, const char* _id, uint32_t& _value) { SerializeWords(_file, _id, &_value, 1); }

void SerializeField(CChunkSaver& _file, const char* _id, int32_t& _value) {
  uint32_t word = uint32_t(_value);
  SerializeWords(_file, _id, &word, 1);
  _value = int32_t(word);
}

void SerializeField(CChunkSaver& _file, const char* _id, float& _value) { SerializeFloats(_file, _id, &_value, 1); }

void SerializeField(CChunkSaver& _file, const char* _id, bool& _value) {
  uint8_t byte = _value ? 1 : 0;
  _file.Data(ChunkId(_id), &byte, 1);
  _value = byte != 0;
}

void SerializeField(CChunkSaver& _file, const char* _id, vector3_c& _value) {
  float v[3] = {_value.x, _value.y, _value.z};
  SerializeFloats(_file, _id, v, 3);
  _value = vector3_c(v[0], v[1], v[2]);
}

void SerializeField(CChunkSaver& _file, const char* _id, euler_c& _value) {
  float v[3] = {_value.heading, _value.pitch, _value.bank};
  SerializeFloats(_file, _id, v, 3);
  _value.heading = v[0];
  _value.pitch = v[1];
  _value.bank = v[2];
}

void SerializeField(CChunkSaver& _file, const char* _id, string_c& _value) { _file.Data(ChunkId(_id), _value); }

void SerializeField(CChunkSaver& _file, const char* _id, std::string& _value) { _file.Data(ChunkId(_id), _value); }

void SerializeFloats(CChunkSaver& _file, const char* _id, float* _values, uint32_t _count) {
  // SerializeWords checks too, but the loop below would already have run past words by then.
  CheckCount(_count);
  uint32_t words[k_max_words];
  for (uint32_t i = 0; i < _count; ++i) words[i] = FloatBits(_values[i]);
  SerializeWords(_file, _id, words, _count);
  for (uint32_t i = 0; i < _count; ++i) _values[i] = BitsFloat(words[i]);
}

bool OpenNextChunk(CChunkSaver& _file, const char* _id, uint32_t& _last) {
  const bool found = _file.OpenChunk(_id);
  if (!IsReading(_file) || !found) return found;
  const uint32_t at = _file.Tell();
  // With payloads at 100 and 140, _last goes 0, 100, 140; the third search starts over, finds 100
  // again and stops because 100 <= 140.
  if (_last != 0 && at <= _last) return false;
  _last = at;
  return true;
}

uint32_t ChunkPayloadSize(CChunkSaver& _file, const char* _id) {
  if (!IsReading(_file)) return 0;
  const uint32_t position = _file.Tell();
  uint32_t size = 0;
  if (_file.OpenChunk(_id)) {
    const uint32_t start = _file.Tell();
    _file.CloseChunk();
    // Closing leaves the position at the chunk's end, so end minus payload start is the size.
    size = _file.Tell() - start;
  } else {
    _file.CloseChunk();
  }
  _file.Seek(int(position), 0);
  return size;
}

const char* ChunkFileName(const CChunkSaver& _file) {
  if (IsReading(_file) && _file.GetInputFile()) return _file.GetInputFile()->GetName().GetData();
  if (_file.GetOutputFile()) return _file.GetOutputFile()->GetName().GetData();
  return "";
}

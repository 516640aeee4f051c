// Typed fields of level scene files inside CChunkSaver chunks: one call reads or writes a field depending on the
// chunk file's mode. Values are stored little-endian at fixed widths; a stored value shorter than its field fills
// only its first bytes, a longer one gives the field its first bytes.
#pragma once

#include <cstdint>
#include <string>

#include "core/chunk_saver.h"
#include "core/euler.h"
#include "core/string.h"
#include "core/vector.h"

// The chunk id of a text: its first four bytes, a short text padded with zero bytes ("obj" is "obj\0").
constexpr uint32_t ChunkId(const char* _text) {
  uint32_t id = 0;
  for (int i = 0; i < 4 && _text[i]; ++i) id |= uint32_t(uint8_t(_text[i])) << (8 * i);
  return id;
}

inline bool IsReading(const CChunkSaver& _file) { return _file.GetMode() == CChunkSaver::k_read; }
inline bool IsWriting(const CChunkSaver& _file) { return _file.GetMode() == CChunkSaver::k_write; }

void SerializeField(CChunkSaver& _file, const char* _id, uint32_t& _value);
void SerializeField(CChunkSaver& _file, const char* _id, int32_t& _value);
void SerializeField(CChunkSaver& _file, const char* _id, float& _value);
// One byte, 0 or 1; any other stored byte reads as true.
void SerializeField(CChunkSaver& _file, const char* _id, bool& _value);
void SerializeField(CChunkSaver& _file, const char* _id, vector3_c& _value);
// Heading, pitch, bank.
void SerializeField(CChunkSaver& _file, const char* _id, euler_c& _value);
// The text and its terminating zero.
void SerializeField(CChunkSaver& _file, const char* _id, string_c& _value);
void SerializeField(CChunkSaver& _file, const char* _id, std::string& _value);
// _count consecutive floats as one chunk, at most 4 (more is a logic error).
void SerializeFloats(CChunkSaver& _file, const char* _id, float* _values, uint32_t _count);

// Opens the next chunk _id of a list of siblings. Reading, the chunk reader looks for a missing chunk again from
// the start of its parent and would find an earlier sibling: a chunk that does not lie after the one before
// (_last, the payload offset of the previous one, 0 before the first) ends the list, and so does a missing one.
// False then; the caller closes the chunk as after any open.
bool OpenNextChunk(CChunkSaver& _file, const char* _id, uint32_t& _last);

// Reading: runs _read (index) inside each of up to _count sibling chunks _id, as OpenNextChunk finds them, and
// returns how many were there.
template <class F>
uint32_t ReadChunkList(CChunkSaver& _file, const char* _id, uint32_t _count, F _read) {
  uint32_t last = 0, found = 0;
  while (found < _count) {
    const bool open = OpenNextChunk(_file, _id, last);
    if (open) _read(found++);
    _file.CloseChunk();
    if (!open) break;
  }
  return found;
}

// The payload size of the chunk _id among the current chunk's children (reading; 0 when it is missing). The
// position is left where it was.
uint32_t ChunkPayloadSize(CChunkSaver& _file, const char* _id);

// The name of the file being read or written, for logged lines.
const char* ChunkFileName(const CChunkSaver& _file);

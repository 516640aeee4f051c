// Nested tagged chunks (a 4-byte id, a u32 little-endian payload size, the payload) over a memory file. One object
// serves saving and loading: both run the same sequence of calls, and the object either writes chunks or finds them
// by id among their siblings, so fields may be missing, extra or out of order in a file.
#pragma once

#include <cstdint>
#include <string>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "core/string.h"

class CChunkSaver {
 public:
  enum { k_write = 0, k_read = 1, k_closed = 2 };
  static constexpr int k_max_levels = 63;

  CChunkSaver();
  ~CChunkSaver() noexcept(false);
  CChunkSaver(const CChunkSaver&) = delete;
  CChunkSaver& operator=(const CChunkSaver&) = delete;

  // Mode 0 writes a named output file (saved at Close), mode 1 reads a named file through the current loader.
  bool Open(int _mode, const char* _name);
  // Mode 0 writes into an unnamed output file (take it with GetOutputFile before Close), mode 1 reads _buffer.
  bool Open(int _mode, void* _buffer, uint32_t _size);
  void Close();

  bool OpenChunk(const char* _id);
  void CloseChunk();
  void Data(uint32_t _id, void* _data, uint32_t _size);
  void Data(uint32_t _id, string_c& _text);
  void Data(uint32_t _id, std::string& _text);

  // op 0 open, 1 close, 2 data; kind 0 raw bytes, 1 standard string, 2 string_c.
  bool DoChunk(int _op, uint32_t _id, uint32_t _size, void* _data, int _kind);
  // Reading: positions the input after the header of the chunk _id at the current level.
  bool FindChunk(uint32_t _id);

  int GetMode() const { return m_mode; }
  ofs_file_c* GetOutputFile() const { return m_output; }
  // The file being read, for typed reads inside a chunk (aligned from the start of the file).
  ifs_file_c* GetInputFile() const { return m_input; }
  int GetDepth() const { return m_depth; }

  // Pass-through to the current file (the input's when reading, the output's otherwise).
  uint32_t Tell() const;
  uint32_t Seek(int _offset, int _origin);
  uint32_t Read(void* _data, uint32_t _size);
  uint32_t Write(const void* _data, uint32_t _size);

 private:
  struct level_t {
    uint32_t start = 0;  // writing: offset of the size field; reading: offset of the payload
    bool missing = false;
    uint32_t size = 0;  // reading: payload size
  };

  bool Push(const level_t& _level);
  bool InsideMissing() const;
  // The bytes the search for a chunk at the current level may look at: [begin, end).
  void LevelBounds(uint64_t& _begin, uint64_t& _end) const;
  bool HeaderAt(uint64_t _pos, uint64_t _end, uint32_t _id);

  int m_mode = k_closed;
  level_t m_levels[k_max_levels];
  int m_depth = -1;
  uint32_t m_found_size = 0;
  ofs_file_c* m_output = nullptr;
  ifs_file_c* m_input = nullptr;
  char m_name[260] = {};
  // Opens beyond the level array: refused, and counted as missing levels so that closes still pair.
  int m_overflow = 0;
};

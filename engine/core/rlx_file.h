// One opened RLX4 content archive: a 16-byte header, a directory of variable-length records, the entries' bytes
// (stored plainly or as zlib streams).
#pragma once

#include <cstdint>
#include <vector>

#include "core/disk_file.h"

// One directory record, decoded from the archive's little-endian bytes.
struct rlx_entry_t {
  uint32_t record_length;
  uint32_t size;         // bytes once loaded
  uint32_t stored_size;  // bytes in the archive; equal to size for a plainly stored entry
  uint32_t offset;       // from the start of the archive file
  const char* name;      // points into the directory; not necessarily terminated, see name_length
  uint32_t name_length;  // characters before the terminator, or up to the directory's end
};

class rlx_file_c {
 public:
  explicit rlx_file_c(const char* _path);
  ~rlx_file_c();
  rlx_file_c(const rlx_file_c&) = delete;
  rlx_file_c& operator=(const rlx_file_c&) = delete;

  // The first record, in directory order, whose name equals _path ignoring letter case, or null.
  const rlx_entry_t* Find(const char* _path) const;
  // Raises the error loading the entry would raise when its sizes cannot be right, so that nothing is allocated
  // for an entry that cannot yield its size.
  void CheckEntry(const rlx_entry_t* _entry) const;
  uint32_t Load(const rlx_entry_t* _entry, void* _buffer, uint32_t _buffer_size);

  const char* GetPath() const { return m_file.GetPath().GetData(); }

 private:
  uint32_t Inflate(const rlx_entry_t* _entry, void* _buffer);
  void BuildIndex();

  disk_file_c m_file;
  uint64_t m_file_length = 0;
  std::vector<uint32_t> m_directory;   // the directory bytes, word-aligned
  std::vector<rlx_entry_t> m_entries;  // the records reachable by walking the record lengths, in order
  // Open-addressed table over the case-folded names: entry number + 1, or 0 for an empty slot. Only the first of
  // equal names is entered, so a lookup gives the answer walking m_entries in order would.
  std::vector<uint32_t> m_index;
};

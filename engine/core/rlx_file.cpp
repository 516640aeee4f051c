#include "core/rlx_file.h"

#include "core/byte_order.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/file_error.h"

namespace {

constexpr uint32_t k_header_size = 16;
constexpr uint32_t k_record_header_size = 16;
constexpr uint32_t k_inflate_chunk = 0x20000;
// No deflate stream yields more than about 1032 bytes for each byte it occupies.
constexpr uint64_t k_max_inflate_ratio = 1032;

char LowerAscii(char _c) { return (_c >= 'A' && _c <= 'Z') ? char(_c - 'A' + 'a') : _c; }

// stricmp equality over a name that may lack its terminator inside the directory. Lengths first, then from the
// end: names in one folder share their beginnings, so a mismatch shows up soonest there.
bool NameEquals(const rlx_entry_t& _entry, const char* _path, size_t _path_length) {
  if (_entry.name_length != _path_length) return false;
  for (size_t i = _path_length; i-- > 0;) {
    if (LowerAscii(_entry.name[i]) != LowerAscii(_path[i])) return false;
  }
  return true;
}

// FNV-1a over the case-folded name, so that names equal under NameEquals land in one chain.
uint32_t NameHash(const char* _name, size_t _length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < _length; ++i) hash = (hash ^ uint8_t(LowerAscii(_name[i]))) * 16777619u;
  return hash;
}

}  // namespace

rlx_file_c::rlx_file_c(const char* _path) : m_file(_path) {
  m_file_length = uint64_t(m_file.Seek(0, 2));
  m_file.Seek(0, 0);
  uint8_t header[k_header_size];
  m_file.Read(header, k_header_size);
  if (memcmp(header, "RLX4", 4) != 0) throw file_error_c(_path, 11);
  const uint32_t total_size = GetLe32(header + 4);
  const uint32_t directory_size = GetLe32(header + 8);
  const uint32_t entry_count = GetLe32(header + 12);
  if (total_size > m_file_length) throw file_error_c(_path, 10);
  if (directory_size == 0 || entry_count == 0) throw file_error_c(_path, 2);
  // The directory read would come up short: refuse before allocating for it.
  if (uint64_t(k_header_size) + directory_size > m_file_length) throw file_error_c(_path, 0);

  m_directory.assign((size_t(directory_size) + 3) / 4, 0);
  m_file.Read(m_directory.data(), directory_size);

  // Walk the records once; a record of length 0, or one reaching beyond the directory, ends the walk.
  const uint8_t* dir = reinterpret_cast<const uint8_t*>(m_directory.data());
  uint64_t pos = 0;
  for (uint32_t i = 0; i < entry_count; ++i) {
    if (pos + k_record_header_size > directory_size) break;
    rlx_entry_t entry;
    entry.record_length = GetLe32(dir + pos);
    if (entry.record_length == 0 || pos + entry.record_length > directory_size) break;
    entry.size = GetLe32(dir + pos + 4);
    entry.stored_size = GetLe32(dir + pos + 8);
    entry.offset = GetLe32(dir + pos + 12);
    entry.name = reinterpret_cast<const char*>(dir + pos + k_record_header_size);
    const size_t room = size_t(directory_size - (pos + k_record_header_size));
    const void* zero = memchr(entry.name, 0, room);
    entry.name_length = uint32_t(zero ? static_cast<const char*>(zero) - entry.name : room);
    m_entries.push_back(entry);
    pos += entry.record_length;
  }
  BuildIndex();
}

void rlx_file_c::BuildIndex() {
  if (m_entries.empty()) return;
  // At most half full, so that chains stay short.
  size_t slots = 2;
  while (slots < m_entries.size() * 2) slots *= 2;
  m_index.assign(slots, 0);
  const size_t mask = slots - 1;
  for (uint32_t i = 0; i < m_entries.size(); ++i) {
    const rlx_entry_t& entry = m_entries[i];
    for (size_t slot = NameHash(entry.name, entry.name_length) & mask;; slot = (slot + 1) & mask) {
      if (m_index[slot] == 0) {
        m_index[slot] = i + 1;
        break;
      }
      if (NameEquals(m_entries[m_index[slot] - 1], entry.name, entry.name_length)) break;
    }
  }
}

rlx_file_c::~rlx_file_c() = default;

const rlx_entry_t* rlx_file_c::Find(const char* _path) const {
  if (!_path || m_index.empty()) return nullptr;
  const size_t length = strlen(_path);
  const size_t mask = m_index.size() - 1;
  for (size_t slot = NameHash(_path, length) & mask; m_index[slot] != 0; slot = (slot + 1) & mask) {
    const rlx_entry_t& entry = m_entries[m_index[slot] - 1];
    if (NameEquals(entry, _path, length)) return &entry;
  }
  return nullptr;
}

void rlx_file_c::CheckEntry(const rlx_entry_t* _entry) const {
  const bool stored = _entry->stored_size == _entry->size;
  if (uint64_t(_entry->offset) + _entry->stored_size > m_file_length) throw file_error_c(GetPath(), stored ? 0 : 12);
  if (!stored && uint64_t(_entry->size) > uint64_t(_entry->stored_size) * k_max_inflate_ratio)
    throw file_error_c(GetPath(), 12);
}

uint32_t rlx_file_c::Load(const rlx_entry_t* _entry, void* _buffer, uint32_t _buffer_size) {
  if (_buffer_size < _entry->size)
    throw std::logic_error(
        "uint32_t rlx_file_c::Load(const rlx_entry_t* _entry, void* _buffer, uint32_t _buffer_size)");
  CheckEntry(_entry);
  m_file.Seek(long(_entry->offset), 0);
  if (_entry->stored_size == _entry->size) {
    m_file.Read(_buffer, _entry->size);
    return _entry->size;
  }
  return Inflate(_entry, _buffer);
}

uint32_t rlx_file_c::Inflate(const rlx_entry_t* _entry, void* _buffer) {
  std::vector<uint8_t> input(std::min(_entry->stored_size, k_inflate_chunk));
  z_stream stream;
  memset(&stream, 0, sizeof(stream));
  if (inflateInit(&stream) != Z_OK) throw std::bad_alloc();

  // zlib refuses a null output even with no room, so an empty entry points at a scratch byte.
  uint8_t scratch = 0;
  stream.next_out = _entry->size ? static_cast<Bytef*>(_buffer) : &scratch;
  stream.avail_out = _entry->size;
  uint32_t remaining = _entry->stored_size;
  try {
    while (remaining > 0) {
      const uint32_t chunk = std::min(remaining, k_inflate_chunk);
      m_file.Read(input.data(), chunk);
      stream.next_in = input.data();
      stream.avail_in = chunk;
      const int result = inflate(&stream, Z_NO_FLUSH);
      if (result == Z_STREAM_END) break;
      if (result == Z_MEM_ERROR) throw std::bad_alloc();
      if (result != Z_OK) throw file_error_c(GetPath(), 12);
      remaining -= chunk;
    }
  } catch (...) {
    inflateEnd(&stream);
    throw;
  }
  const uLong total_in = stream.total_in;
  const uLong total_out = stream.total_out;
  if (inflateEnd(&stream) != Z_OK || total_in != _entry->stored_size || total_out != _entry->size)
    throw file_error_c(GetPath(), 12);
  return uint32_t(total_out);
}

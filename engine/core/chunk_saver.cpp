/*
 * Writes or reads nested chunks through one set of calls. When writing, an open leaves room for
 * the size and the matching close goes back to fill it in. When reading, an open searches the
 * current level for the id and records the payload's bounds, which limit later searches. The stack
 * m_levels ties each close to its open; opens that are refused or find nothing are tracked too, so
 * every open needs its close whatever it returned.
 */
#include "core/chunk_saver.h"

#include "core/byte_order.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/file_error.h"

namespace {

constexpr uint32_t k_header_size = 8;

enum { k_open = 0, k_close_op = 1, k_data_op = 2 };
enum { k_raw = 0, k_std_string = 1, k_string = 2 };

// The first four characters of the id text, first character in the low byte, as they lie in the file.
uint32_t IdFromText(const char* _id) {
  uint32_t id = 0;
  // "MESH" gives 0x4853454D; a shorter text leaves the upper bytes zero, and a null pointer gives
  // 0.
  for (int i = 0; i < 4 && _id && _id[i]; ++i) id |= uint32_t(uint8_t(_id[i])) << (8 * i);
  return id;
}

}  // namespace

CChunkSaver::CChunkSaver() = default;

// Close may save a named file and throw, so the destructor may throw too; call Close beforehand
// where that error has to be handled.
CChunkSaver::~CChunkSaver() noexcept(false) { Close(); }

bool CChunkSaver::Open(int _mode, const char* _name) {
  Close();
  if (_mode != k_write && _mode != k_read) return false;
  const char* name = _name ? _name : "";
  strncpy(m_name, name, sizeof(m_name) - 1);
  m_name[sizeof(m_name) - 1] = 0;
  m_depth = -1;
  m_overflow = 0;
  try {
    if (_mode == k_write)
      m_output = new ofs_file_c(name);
    else
      m_input = new ifs_file_c(name);
  } catch (const file_error_c&) {
    return false;
  }
  m_mode = _mode;
  return true;
}

bool CChunkSaver::Open(int _mode, void* _buffer, uint32_t _size) {
  Close();
  if (_mode != k_write && _mode != k_read) return false;
  m_name[0] = 0;
  m_depth = -1;
  m_overflow = 0;
  if (_mode == k_write) {
    m_output = new ofs_file_c();
  } else {
    if (!_buffer || _size == 0) return false;  // "Invalid buffer."
    m_input = new ifs_file_c(_buffer, _size);
  }
  m_mode = _mode;
  return true;
}

void CChunkSaver::Close() {
  // The members are reset before the save below can throw, so after a failed save the object is
  // closed and the next Close has nothing to do.
  ofs_file_c* output = m_output;
  ifs_file_c* input = m_input;
  m_output = nullptr;
  m_input = nullptr;
  m_mode = k_closed;
  m_depth = -1;
  m_overflow = 0;
  delete input;
  if (output) {
    // A named output file goes to the current saver now; its errors reach the caller.
    std::unique_ptr<ofs_file_c> owner(output);
    owner->Close();
  }
}

bool CChunkSaver::OpenChunk(const char* _id) { return DoChunk(k_open, IdFromText(_id), 0, nullptr, k_raw); }

void CChunkSaver::CloseChunk() { DoChunk(k_close_op, 0, 0, nullptr, k_raw); }

void CChunkSaver::Data(uint32_t _id, void* _data, uint32_t _size) { DoChunk(k_data_op, _id, _size, _data, k_raw); }

void CChunkSaver::Data(uint32_t _id, string_c& _text) { DoChunk(k_data_op, _id, 0, &_text, k_string); }

void CChunkSaver::Data(uint32_t _id, std::string& _text) { DoChunk(k_data_op, _id, 0, &_text, k_std_string); }

bool CChunkSaver::Push(const level_t& _level) {
  // m_depth is the index of the innermost level, -1 at the top. With 63 levels the last index is
  // 62, and an open at that depth is only counted.
  if (m_depth + 1 >= k_max_levels) {
    ++m_overflow;
    return false;
  }
  m_levels[++m_depth] = _level;
  return true;
}

bool CChunkSaver::InsideMissing() const { return m_overflow > 0 || (m_depth >= 0 && m_levels[m_depth].missing); }

void CChunkSaver::LevelBounds(uint64_t& _begin, uint64_t& _end) const {
  if (m_depth < 0) {
    _begin = 0;
    _end = m_input->GetSize();
  } else {
    _begin = m_levels[m_depth].start;
    _end = _begin + m_levels[m_depth].size;
  }
}

bool CChunkSaver::HeaderAt(uint64_t _pos, uint64_t _end, uint32_t _id) {
  // With _end at 100, a header at 80 claiming 50 bytes is cut to 12, and one at 92 just fits with
  // an empty payload. The sums are 64-bit, so they cannot wrap.
  if (_pos + k_header_size > _end || _pos + k_header_size > m_input->GetSize()) return false;
  // Looked at in place: every field read asks here first.
  const uint8_t* header = m_input->GetData() + _pos;
  if (GetLe32(header) != _id) return false;
  m_input->Seek(long(_pos + k_header_size), 0);
  // A payload claimed past the end of its parent is cut to what the parent holds.
  m_found_size = uint32_t(std::min<uint64_t>(GetLe32(header + 4), _end - _pos - k_header_size));
  return true;
}

bool CChunkSaver::FindChunk(uint32_t _id) {
  if (m_mode != k_read || !m_input) return false;
  uint64_t begin = 0, end = 0;
  LevelBounds(begin, end);
  const uint64_t start = m_input->Tell(0);
  // Reading in the written order finds the wanted chunk right here; the look stays inside the current level.
  if (start >= begin && HeaderAt(start, end, _id)) return true;
  uint64_t pos = begin;
  while (pos + k_header_size <= end) {
    if (HeaderAt(pos, end, _id)) return true;
    m_input->Seek(long(pos + 4), 0);
    // A sibling at 20 with a 12-byte payload leads to 40. An empty one still advances by 8, so the
    // loop ends, and a huge size runs past the end instead of wrapping.
    pos += k_header_size + uint64_t(m_input->ReadDword());
  }
  m_input->Seek(long(start), 0);
  return false;
}

bool CChunkSaver::DoChunk(int _op, uint32_t _id, uint32_t _size, void* _data, int _kind) {
  if (m_mode == k_write && m_output) {
    uint8_t header[k_header_size];
    switch (_op) {
      case k_open:
        // Tested before writing, so a refused open leaves no bytes in the file.
        if (m_overflow > 0 || m_depth + 1 >= k_max_levels) {
          ++m_overflow;
          return false;
        }
        PutLe32(header, _id);
        PutLe32(header + 4, 0xFFFFFFFFu);
        // The header is written in two halves so that Tell gives the offset of the size field,
        // which the close fills in.
        m_output->Write(header, 4);
        {
          level_t level;
          level.start = m_output->Tell(0);
          Push(level);
        }
        m_output->Write(header + 4, 4);
        return true;
      case k_close_op: {
        if (m_overflow > 0) {
          --m_overflow;
          return true;
        }
        if (m_depth < 0) return true;
        const uint32_t end = m_output->Tell(0);
        const uint32_t start = m_levels[m_depth--].start;
        // With the size field at 104 and the end at 128, the payload is 128 - 104 - 4 = 20 bytes.
        PutLe32(header, end - start - 4);
        m_output->Seek(long(start), 0);
        m_output->Write(header, 4);
        // Back to the end, or the next chunk would overwrite this payload.
        m_output->Seek(long(end), 0);
        return true;
      }
      case k_data_op: {
        if (m_overflow > 0) return false;
        const void* bytes = _data;
        uint32_t size = _size;
        if (_kind == k_string) {
          const string_c& text = *static_cast<const string_c*>(_data);
          bytes = text.GetData();
          // The terminator is stored too: "abc" takes 4 bytes. Text after an embedded zero is
          // dropped.
          size = uint32_t(strlen(text.GetData())) + 1;
        } else if (_kind == k_std_string) {
          const std::string& text = *static_cast<const std::string*>(_data);
          bytes = text.c_str();
          size = uint32_t(strlen(text.c_str())) + 1;
        }
        PutLe32(header, _id);
        PutLe32(header + 4, size);
        m_output->Write(header, k_header_size);
        if (size) m_output->Write(bytes, size);
        return true;
      }
    }
    return false;
  }

  if (m_mode != k_read || !m_input) return false;
  switch (_op) {
    case k_open: {
      level_t level;
      level.missing = true;
      // Inside a missing chunk no search is made, as that level has no bytes of its own; the level
      // is pushed even so, for its close to pop.
      if (!InsideMissing() && FindChunk(_id)) {
        level.missing = false;
        level.start = m_input->Tell(0);
        level.size = m_found_size;
      }
      return Push(level) && !level.missing;
    }
    case k_close_op:
      if (m_overflow > 0) {
        --m_overflow;
      } else if (m_depth >= 0) {
        const level_t& level = m_levels[m_depth--];
        // Goes to the end of the payload however much of it was read, so the next sibling is tried
        // first.
        if (!level.missing) m_input->Seek(long(uint64_t(level.start) + level.size), 0);
      }
      return true;
    case k_data_op: {
      // The target is untouched when the chunk is not found, so a value set before the call serves
      // as the default.
      if (InsideMissing() || !FindChunk(_id)) return false;
      if (_kind == k_raw) {
        // When the stored payload is shorter than _size, the rest of _data keeps its old contents.
        if (_data) m_input->Read(_data, std::min(m_found_size, _size));
        return true;
      }
      const char* payload = reinterpret_cast<const char*>(m_input->GetPointer());
      // Bounded by the payload, so a string without a terminator does not run into the next chunk.
      const size_t length = payload ? strnlen(payload, m_found_size) : 0;
      if (_kind == k_string)
        static_cast<string_c*>(_data)->Assign(payload, uint32_t(length));
      else
        static_cast<std::string*>(_data)->assign(payload ? payload : "", length);
      m_input->Seek(long(m_found_size), 1);
      return true;
    }
  }
  return false;
}

uint32_t CChunkSaver::Tell() const {
  if (m_mode == k_read && m_input) return m_input->Tell(0);
  return m_output ? m_output->Tell(0) : 0;
}

uint32_t CChunkSaver::Seek(int _offset, int _origin) {
  if (m_mode == k_read && m_input) return uint32_t(m_input->Seek(_offset, _origin));
  return m_output ? uint32_t(m_output->Seek(_offset, _origin)) : 0;
}

uint32_t CChunkSaver::Read(void* _data, uint32_t _size) {
  return (m_mode == k_read && m_input) ? m_input->Read(_data, _size) : 0;
}

uint32_t CChunkSaver::Write(const void* _data, uint32_t _size) { return m_output ? m_output->Write(_data, _size) : 0; }

/*
 * Frames saved data as tagged, versioned records, so that a reader can step over a version it does
 * not know. ReadRecordBody may follow only a record_head_read result, since the body block starts
 * right after the version.
 */
#include "z3k/record.h"

#include <cstdio>

record_head_e ReadRecordHead(ifs_file_c& _file, uint32_t _tag, uint32_t _version) {
  uint32_t tag = 0;
  if (!_file.PeekDwordAligned(&tag) || tag != _tag) return record_head_other;
  uint32_t version = 0;
  _file >> tag >> version;
  if (version == _version) return record_head_read;
  std::printf("[%s] Invalid version\n", _file.GetName().GetData());
  std::fflush(stdout);
  ifs_file_c body;
  // Reading the body moves _file past it, so that the next record can still be read.
  _file >> body;
  return record_head_skipped;
}

void ReadRecordBody(ifs_file_c& _file, uint32_t _tag, ifs_file_c& _body) {
  const bool enclosing_cut = _file.IsCutShort();
  if (_file.ReadBlockOrRest(_body) || enclosing_cut) return;
  char tag[5];
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(_tag >> (8 * i));
    // Low byte first, as RecordTag packs it.
    tag[i] = c >= 0x20 && c < 0x7f ? c : '?';
  }
  tag[4] = 0;
  std::printf("[%s] Record %s cut short\n", _file.GetName().GetData(), tag);
  std::fflush(stdout);
}

void WriteRecord(ofs_file_c& _file, uint32_t _tag, uint32_t _version, const ofs_file_c& _body) {
  _file << _tag << _version << _body;
}

void WriteTaggedPair(ofs_file_c& _file, uint32_t _tag, int32_t _first, int32_t _second) {
  ofs_file_c block;
  block << _first << _second;
  _file << _tag << block;
}

bool ReadTaggedBlock(ifs_file_c& _body, uint32_t& _tag, ifs_file_c& _block) {
  if (!_body.PeekDwordAligned(&_tag)) return false;
  _body >> _tag;
  uint32_t length = 0;
  if (!_body.PeekDwordAligned(&length)) return false;
  // The length sits on a 4-byte boundary: position 5 gives 8. The sums are 64-bit, so a length
  // near 2^32 cannot wrap.
  const uint64_t start = (static_cast<uint64_t>(_body.GetPosition()) + 3u) & ~uint64_t(3);
  if (start + 4u + length > _body.GetSize()) return false;
  _body >> _block;
  return true;
}

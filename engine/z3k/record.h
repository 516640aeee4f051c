// The framing of saved records: a tag, a version and a length-prefixed body block; inside bodies, tagged blocks.
#pragma once

#include <cstdint>

#include "core/ifs_file.h"
#include "core/ofs_file.h"

// A record tag: the four characters in order as one little-endian value, the first in the low byte.
constexpr uint32_t RecordTag(const char (&_tag)[5]) {
  return uint32_t(uint8_t(_tag[0])) | uint32_t(uint8_t(_tag[1])) << 8 | uint32_t(uint8_t(_tag[2])) << 16 |
         uint32_t(uint8_t(_tag[3])) << 24;
}

enum record_head_e {
  record_head_other,    // the next value is not the tag (or there is none): nothing was read
  record_head_skipped,  // another version: logged as "[<input>] Invalid version", the body block skipped
  record_head_read,     // tag and version read; the body block is next
};

// Reads the tag and version of a record of _tag when it is next in _file.
record_head_e ReadRecordHead(ifs_file_c& _file, uint32_t _tag, uint32_t _version);

// Writes the tag, the version and _body as the record's body block.
void WriteRecord(ofs_file_c& _file, uint32_t _tag, uint32_t _version, const ofs_file_c& _body);

// The record of T (its k_tag, k_version and SaveBody), saved whole.
template <class T>
void SaveRecord(const T& _object, ofs_file_c& _file) {
  ofs_file_c body;
  _object.SaveBody(body);
  WriteRecord(_file, T::k_tag, T::k_version, body);
}

// The body block of a record of _tag as a view. A block that runs past the end of the file is taken as what is
// left of it, so that what is whole still loads, and the engine log gets the line "[<file>] Record <tag> cut
// short"; blocks inside it that end with it are not logged again.
void ReadRecordBody(ifs_file_c& _file, uint32_t _tag, ifs_file_c& _body);

// The record of T (its k_tag and k_version) when it is next in _file: a new T("(Unnamed)", _args...) that reads
// the body block through _read; null for another tag (nothing read) or another version (logged, the body skipped).
template <class T, class... A>
T* LoadRecord(ifs_file_c& _file, void (T::*_read)(ifs_file_c&), A... _args) {
  if (ReadRecordHead(_file, T::k_tag, T::k_version) != record_head_read) return nullptr;
  T* object = new T("(Unnamed)", _args...);
  ifs_file_c body;
  ReadRecordBody(_file, T::k_tag, body);
  (object->*_read)(body);
  return object;
}

// The tag, then a block holding the two values.
void WriteTaggedPair(ofs_file_c& _file, uint32_t _tag, int32_t _first, int32_t _second);

// The next tagged block of a body (a u32 tag, then a block): false at the end of the body, or when the block claims
// more than the body holds (the rest of the body is then left unread).
bool ReadTaggedBlock(ifs_file_c& _body, uint32_t& _tag, ifs_file_c& _block);

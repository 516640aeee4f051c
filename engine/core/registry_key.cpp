/*
 * Reads and writes typed values through an owned registry key, and groups writes into batches that
 * are kept or dropped as a whole. Opening or creating a key first closes the one held before, and
 * reads and writes on a closed key fail without calling the registry. A save begins a batch when
 * constructed and ends it once, through Commit, Abandon or its destructor, with open_ guarding
 * against a second end.
 */
#include "core/registry_key.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

void registry_key_c::Close() {
  if (key_) RegCloseKey(key_);
  // Cleared so that a later Close, such as the destructor's, does not close the handle twice.
  key_ = nullptr;
  access_ = 0;
}

void registry_reader_c::Open(HKEY _root, const char* _subkey) {
  Close();
  HKEY key = nullptr;
  if (RegOpenKeyExA(_root, _subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  key_ = key;
  access_ = KEY_READ;
}

bool registry_reader_c::ReadDword(const char* _name, uint32_t* _out) const {
  // size goes in as the buffer's capacity and comes back as the value's length.
  DWORD type = REG_NONE, size = 4;
  BYTE bytes[4];
  if (key_ && RegQueryValueExA(key_, _name, nullptr, &type, bytes, &size) == ERROR_SUCCESS && type == REG_DWORD &&
      size == 4) {
    std::memcpy(_out, bytes, 4);
    return true;
  }
  *_out = 0;
  return false;
}

bool registry_reader_c::ReadBinary(const char* _name, void* _buffer, uint32_t _size) const {
  DWORD type = REG_NONE, size = _size;
  if (key_ && RegQueryValueExA(key_, _name, nullptr, &type, static_cast<BYTE*>(_buffer), &size) == ERROR_SUCCESS &&
      type == REG_BINARY && size == _size)
    return true;
  // A shorter value may already have been copied: 8 stored bytes read with _size 12 succeed but
  // fail the length test, and are wiped here.
  std::memset(_buffer, 0, _size);
  return false;
}

uint32_t registry_reader_c::BinarySize(const char* _name) const {
  // A null data pointer asks for the type and length alone.
  DWORD type = REG_NONE, size = 0;
  if (key_ && RegQueryValueExA(key_, _name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_BINARY)
    return size;
  return 0;
}

void registry_writer_c::Create(HKEY _root, const char* _subkey) {
  Close();
  HKEY key = nullptr;
  if (RegCreateKeyExA(_root, _subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  key_ = key;
  access_ = KEY_WRITE;
}

bool registry_writer_c::WriteDword(const char* _name, uint32_t _value) const {
  BYTE bytes[4];
  std::memcpy(bytes, &_value, 4);
  return key_ && RegSetValueExA(key_, _name, 0, REG_DWORD, bytes, 4) == ERROR_SUCCESS;
}

bool registry_writer_c::WriteBinary(const char* _name, const void* _data, uint32_t _size) const {
  return key_ && RegSetValueExA(key_, _name, 0, REG_BINARY, static_cast<const BYTE*>(_data), _size) == ERROR_SUCCESS;
}

namespace {

void LogNotSaved(const char* _what, const char* _cause) {
  std::printf("[%s] %s were not saved: %s\n", RegistryStoreFile().c_str(), _what, _cause);
}

}  // namespace

// Counting the exceptions already in flight lets a save made during unwinding still commit: it
// starts at 1, ends at 1, and only a further exception abandons it.
registry_save_c::registry_save_c() : exceptions_(std::uncaught_exceptions()) { RegBeginBatch(); }

registry_save_c::~registry_save_c() {
  if (std::uncaught_exceptions() > exceptions_)
    Abandon();
  else
    Commit();
}

bool registry_save_c::Commit() {
  if (!open_) return true;
  // Cleared before the batch ends, so the destructor does not end it again after a failure.
  open_ = false;
  return RegEndBatch(true) == ERROR_SUCCESS;
}

bool registry_save_c::Commit(const char* _what) {
  if (!open_) return true;
  if (Commit()) return true;
  LogNotSaved(_what, RegistrySaveFailure().c_str());
  return false;
}

void registry_save_c::Abandon() {
  if (!open_) return;
  open_ = false;
  RegEndBatch(false);
}

void registry_save_c::Abandon(const char* _what, const char* _cause) {
  // Tested here as well, so that abandoning a save that has already ended logs nothing.
  if (!open_) return;
  Abandon();
  LogNotSaved(_what, _cause);
}

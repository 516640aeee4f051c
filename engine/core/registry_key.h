// Small owners of open registry keys: one to read values, one to create a key and write them. Failures are
// silent; a key that cannot be had simply stays closed.
#pragma once

#include <cstdint>

#include "win32/registry_api.h"

class registry_key_c {
 public:
  registry_key_c(const registry_key_c&) = delete;
  registry_key_c& operator=(const registry_key_c&) = delete;

  bool IsOpen() const { return key_ != nullptr; }
  void Close();

 protected:
  registry_key_c() = default;
  ~registry_key_c() { Close(); }

  HKEY key_ = nullptr;
  REGSAM access_ = 0;
};

class registry_reader_c : public virtual registry_key_c {
 public:
  registry_reader_c() = default;
  registry_reader_c(HKEY _root, const char* _subkey) { Open(_root, _subkey); }

  void Open(HKEY _root, const char* _subkey);
  // True for a REG_DWORD of 4 bytes; otherwise *_out is 0.
  bool ReadDword(const char* _name, uint32_t* _out) const;
  // True for a REG_BINARY of exactly _size bytes; otherwise the buffer is zeroed.
  bool ReadBinary(const char* _name, void* _buffer, uint32_t _size) const;
  // The length of a REG_BINARY value, so a caller can check a stored length before it allocates; 0 otherwise.
  uint32_t BinarySize(const char* _name) const;
};

class registry_writer_c : public virtual registry_key_c {
 public:
  registry_writer_c() = default;
  registry_writer_c(HKEY _root, const char* _subkey) { Create(_root, _subkey); }

  void Create(HKEY _root, const char* _subkey);
  bool WriteDword(const char* _name, uint32_t _value) const;
  bool WriteBinary(const char* _name, const void* _data, uint32_t _size) const;
};

// One save of several values, under one key or several: what any writer writes while it lives is seen at once
// but reaches the store in one replace of its file when it commits (or ends), all of it or, when the store
// cannot be written, none. Saves nest; the outermost one writes. A save that ends while an exception is on its
// way out is abandoned: what it wrote is taken back.
class registry_save_c {
 public:
  registry_save_c();
  ~registry_save_c();
  registry_save_c(const registry_save_c&) = delete;
  registry_save_c& operator=(const registry_save_c&) = delete;

  // Ends the save now; false when the store did not take it.
  bool Commit();
  // As Commit, and a failure is logged as "[<store file>] <_what> were not saved: <cause>".
  bool Commit(const char* _what);
  // Ends the save now with none of its writes, for a caller whose writes failed part way.
  void Abandon();
  // As Abandon, logged as Commit(_what) logs a failure.
  void Abandon(const char* _what, const char* _cause);

 private:
  bool open_ = true;
  int exceptions_;  // in flight when the save began
};

// Output files built in memory as a word stream (see ifs_file.h). A named file hands its bytes to the current
// saver when it is destroyed or assigned over; Close does the same now and reports the saver's error. A file
// whose scope is left by an exception (a writer that failed half way) is abandoned: it saves nothing, so the
// file already at its path keeps its bytes.
#pragma once

#include "core/file_path.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

class mbstring_c;
class string_c;
class wstring_c;

class ofs_file_c {
 public:
  // Unnamed: a scratch buffer that is never saved.
  ofs_file_c();
  // Named: the name is resolved to a full path; the contents are saved at the end of the file's life.
  explicit ofs_file_c(const char* _name);
  ofs_file_c(const ofs_file_c& _other);
  // Saves the current contents when named, then takes a deep copy of the other's bytes and name.
  ofs_file_c& operator=(const ofs_file_c& _other);
  // Saves when named, unless an exception that started in the file's life is passing. A saver's error is
  // thrown only when no other exception is in flight, else it is logged to the standard error stream; call
  // Close to see every error.
  ~ofs_file_c() noexcept(false);

  // Saves the contents now when the file is named, and leaves it unnamed so that nothing is saved again.
  // Throws the saver's file_error_c.
  void Close();

  const full_path_c& GetName() const { return name_; }
  const uint8_t* GetData() const { return data_; }
  uint32_t GetSize() const { return size_; }
  uint32_t GetPosition() const { return position_; }
  uint32_t GetAlignment() const { return alignment_; }
  // Alignment = max(_alignment, 1), then the position moves up to a multiple of it (zero-filling past the end).
  void SetAlignment(uint32_t _alignment);

  // data + position, or null at the end. Any write that grows the file may move its bytes.
  uint8_t* GetPointer();
  // Origins 0 start, 1 position, 2 end (others as 0); a negative result gives 0, one past the end grows the
  // file with zero bytes. Returns the new position.
  uint32_t Seek(int32_t _offset, int _origin);
  // Origin 0: the position; 2: position - size; others: 0.
  int32_t Tell(int _origin) const;
  // Writes n bytes at the position without alignment, growing the file; returns n.
  uint32_t Write(const void* _data, uint32_t _count);
  void WriteByte(uint8_t _value);
  void WriteWord(uint16_t _value);
  void WriteDword(uint32_t _value);

  // The next aligned value of _size bytes (1, 2 or 4) without moving, or null when it would end past the size.
  uint8_t* Peek(uint32_t _size);

  ofs_file_c& operator<<(bool _value);
  ofs_file_c& operator<<(char _value);
  ofs_file_c& operator<<(int8_t _value);
  ofs_file_c& operator<<(uint8_t _value);
  ofs_file_c& operator<<(int16_t _value);
  ofs_file_c& operator<<(uint16_t _value);
  ofs_file_c& operator<<(int32_t _value);
  ofs_file_c& operator<<(uint32_t _value);
  ofs_file_c& operator<<(float _value);

  // The count of characters before the first 0, then, when it is not 0, those characters and a 0.
  ofs_file_c& operator<<(const char* _text);
  ofs_file_c& operator<<(const string_c& _text);
  ofs_file_c& operator<<(const mbstring_c& _text);
  ofs_file_c& operator<<(const std::string& _text);
  ofs_file_c& operator<<(const char16_t* _text);
  ofs_file_c& operator<<(const wstring_c& _text);
  ofs_file_c& operator<<(const std::u16string& _text);

  // The other file's whole contents as a block.
  ofs_file_c& operator<<(const ofs_file_c& _block);

 private:
  template <class T>
  ofs_file_c& WriteValue(T _value);
  // Makes the file at least _size bytes long, the new bytes zero.
  void Grow(uint64_t _size);
  void AlignTo(uint32_t _unit);
  void WriteText8(const char* _text);
  void WriteText16(const char16_t* _text);
  void SaveNow(const full_path_c& _name);
  void CopyFrom(const ofs_file_c& _other);

  full_path_c name_;
  std::vector<uint32_t> words_;
  uint8_t* data_ = nullptr;
  uint32_t position_ = 0;
  uint32_t size_ = 0;
  uint32_t alignment_ = 4;
  // Exceptions in flight when the file was made: more at its end means it is being abandoned.
  int exceptions_at_start_ = std::uncaught_exceptions();
};

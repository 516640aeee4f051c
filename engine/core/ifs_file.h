// Input files held wholly in memory, read as a word stream of aligned little-endian values, strings and blocks.
// Reads past the end never fail: typed reads leave their target and the position alone, raw reads return a
// shorter count, peeks return null.
#pragma once

#include "core/file_path.h"

#include <cstdint>
#include <string>
#include <vector>

namespace memory_file_detail {
// Start of an s-byte value at or after _position: the next multiple of min(alignment, s), in 64 bits.
inline uint64_t AlignedStart(uint32_t _position, uint32_t _alignment, uint32_t _value_size) {
  uint64_t a = _alignment < _value_size ? _alignment : _value_size;
  return (static_cast<uint64_t>(_position) + a - 1) / a * a;
}
}  // namespace memory_file_detail

class mbstring_c;
class string_c;
class wstring_c;

class ifs_file_c {
 public:
  // Empty unnamed file.
  ifs_file_c();
  // Loads the whole file through the current loader; passes on its file_error_c.
  explicit ifs_file_c(const char* _name);
  // A file over a caller's block, which must outlive it; named after the block's address.
  ifs_file_c(const void* _data, uint32_t _size);
  ifs_file_c(const ifs_file_c& _other);
  // _copy true: a deep copy; false: a view that borrows the other file's bytes.
  ifs_file_c(const ifs_file_c& _other, bool _copy);
  ifs_file_c& operator=(const ifs_file_c& _other);
  ~ifs_file_c();

  // Size of a named file through the current loader, without loading it.
  static uint32_t GetFileSize(const char* _path);

  const full_path_c& GetName() const { return name_; }
  const uint8_t* GetData() const { return data_; }
  uint32_t GetSize() const { return size_; }
  uint32_t GetPosition() const { return position_; }
  uint32_t GetAlignment() const { return alignment_; }
  // Alignment = max(_alignment, 1) (a power of two); the position moves up to a multiple of it, at most to the end.
  void SetAlignment(uint32_t _alignment);

  // data + position, or null at the end.
  const uint8_t* GetPointer() const;
  // Origins 0 start, 1 position, 2 end (others as 0); the result is clamped into 0..size.
  uint32_t Seek(int32_t _offset, int _origin);
  // Origin 0: the position; 2: position - size; others: 0.
  int32_t Tell(int _origin) const;
  // Copies min(n, size - position) bytes and advances.
  uint32_t Read(void* _buffer, uint32_t _count);

  // Unaligned reads; 0 with the position unchanged when too few bytes remain.
  uint8_t ReadByte();
  uint16_t ReadWord();
  uint32_t ReadDword();
  uint8_t PeekByte() const;
  uint16_t PeekWord() const;
  uint32_t PeekDword() const;

  // The next aligned value of _size bytes (1, 2 or 4) without moving, or null when it would end past the size.
  // The bytes may be unaligned in memory for borrowed data: copy them out rather than casting.
  const uint8_t* Peek(uint32_t _size) const;
  // The next aligned 4-byte value (how readers look at the next tag); false when none is there.
  bool PeekDwordAligned(uint32_t* _value) const;

  ifs_file_c& operator>>(bool& _value);
  ifs_file_c& operator>>(char& _value);
  ifs_file_c& operator>>(int8_t& _value);
  ifs_file_c& operator>>(uint8_t& _value);
  ifs_file_c& operator>>(int16_t& _value);
  ifs_file_c& operator>>(uint16_t& _value);
  ifs_file_c& operator>>(int32_t& _value);
  ifs_file_c& operator>>(uint32_t& _value);
  ifs_file_c& operator>>(float& _value);

  // A 32-bit count, then the characters and a 0 when the count is not 0. A string that does not fit is left
  // unchanged, and the position stays after the count.
  ifs_file_c& operator>>(string_c& _value);
  ifs_file_c& operator>>(mbstring_c& _value);
  ifs_file_c& operator>>(std::string& _value);
  ifs_file_c& operator>>(wstring_c& _value);
  ifs_file_c& operator>>(std::u16string& _value);

  // A block taken as a sub-file view that borrows this file's bytes.
  ifs_file_c& operator>>(ifs_file_c& _block);
  // A block, as a view (_copy false) or copied into the target's own buffer (_copy true).
  void ReadBlock(ifs_file_c& _block, bool _copy);
  // A block as a view, except that a block claiming more than this file holds (or one whose count is missing)
  // becomes a view of the rest of the file; false then. Such a view is cut short, so that readers of the blocks
  // inside it can tell a block that ends with it from a damaged one.
  bool ReadBlockOrRest(ifs_file_c& _block);
  bool IsCutShort() const { return cut_short_; }

 private:
  // Aligned start of an s-byte value, or false when it would end past the size.
  bool AlignedStart(uint32_t _size, uint32_t* _start) const;
  template <class T>
  ifs_file_c& ReadValue(T& _value);
  // Reads the count and checks that _bytes_per_char * n + terminator fit; see the string operators.
  bool ReadStringStart(uint32_t _char_size, uint32_t* _count, bool* _empty);
  // True when the text was taken (or cleared for a count of 0).
  bool ReadText8(std::string* _text);
  bool ReadText16(std::u16string* _text);
  void TakeBytes(const uint8_t* _data, uint32_t _size);
  void Release();

  full_path_c name_;
  std::vector<uint32_t> words_;
  const uint8_t* data_ = nullptr;
  uint32_t position_ = 0;
  uint32_t size_ = 0;
  uint32_t alignment_ = 4;
  bool cut_short_ = false;  // a view of the rest of a file whose block claimed more
};

/*
 * Reads values, strings and blocks from a file held in memory. data_ points either into words_,
 * when the object owns its bytes, or into memory owned elsewhere, and the reading code does not
 * care which. Typed reads find their place through AlignedStart, while strings and blocks first
 * read a 32-bit count and then check it against the bytes left. Code that moves position_ keeps it
 * at or below size_, and the many size_ - position_ subtractions depend on that because they are
 * unsigned.
 */
#include "core/ifs_file.h"

#include <algorithm>

#include "core/byte_order.h"
#include "core/file_loader.h"
#include "core/string.h"
#include "core/mbstring.h"
#include "core/wstring.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// Words holding _size bytes, counted in 64 bits so that sizes near 4 GiB do not wrap.
size_t WordsFor(uint32_t _size) { return (static_cast<size_t>(_size) + 3) / 4; }

std::string AddressName(const void* _address) {
  // The name needs 21 bytes: "(0x", 16 digits, ")" and the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "(0x%016" PRIxPTR ")", reinterpret_cast<uintptr_t>(_address));
  return text;
}

}  // namespace

ifs_file_c::ifs_file_c() = default;

ifs_file_c::ifs_file_c(const char* _name) : name_(_name) {
  file_loader_c* loader = file_loader_c::GetCurrent();
  uint32_t size = loader->GetSize(name_.GetData());
  // Whole words give the bytes 4-byte alignment. A 5-byte file takes 2 words, with the spare bytes
  // zero.
  words_.assign(WordsFor(size), 0);
  if (size != 0) {
    data_ = reinterpret_cast<const uint8_t*>(words_.data());
    size_ = loader->Load(name_.GetData(), words_.data(), size);
    // The count comes from a replaceable loader, so it is capped at the buffer's size; a smaller
    // count shortens the file.
    if (size_ > size) size_ = size;
  }
}

ifs_file_c::ifs_file_c(const void* _data, uint32_t _size) : name_(AddressName(_data).c_str()) {
  size_ = _data ? _size : 0;
  data_ = size_ != 0 ? static_cast<const uint8_t*>(_data) : nullptr;
}

ifs_file_c::ifs_file_c(const ifs_file_c& _other) : ifs_file_c(_other, true) {}

// Either way the new object starts at position 0 with the other's alignment. A view owns nothing,
// so the bytes of _other must outlive it.
ifs_file_c::ifs_file_c(const ifs_file_c& _other, bool _copy) : name_(_other.name_), alignment_(_other.alignment_) {
  if (_copy) {
    TakeBytes(_other.data_, _other.size_);
  } else {
    data_ = _other.data_;
    size_ = _other.size_;
  }
}

ifs_file_c& ifs_file_c::operator=(const ifs_file_c& _other) {
  if (this == &_other) return *this;
  // The copy is finished before words_ is replaced, because _other may be a view of this file's
  // own bytes. A failed allocation also leaves this file as it was.
  std::vector<uint32_t> words(WordsFor(_other.size_), 0);
  if (_other.size_ != 0) std::memcpy(words.data(), _other.data_, _other.size_);
  words_.swap(words);
  data_ = _other.size_ != 0 ? reinterpret_cast<const uint8_t*>(words_.data()) : nullptr;
  size_ = _other.size_;
  position_ = 0;
  alignment_ = _other.alignment_;
  name_ = _other.name_;
  return *this;
}

ifs_file_c::~ifs_file_c() = default;

uint32_t ifs_file_c::GetFileSize(const char* _path) {
  full_path_c path(_path);
  return file_loader_c::GetCurrent()->GetSize(path.GetData());
}

// _data must not point into words_, which is refilled before the copy.
void ifs_file_c::TakeBytes(const uint8_t* _data, uint32_t _size) {
  words_.assign(WordsFor(_size), 0);
  if (_size != 0) std::memcpy(words_.data(), _data, _size);
  data_ = _size != 0 ? reinterpret_cast<const uint8_t*>(words_.data()) : nullptr;
  size_ = _size;
  position_ = 0;
}

void ifs_file_c::Release() {
  // Swapping with an empty vector gives the memory back, whereas clear() would keep the capacity.
  std::vector<uint32_t>().swap(words_);
  data_ = nullptr;
  size_ = 0;
  position_ = 0;
  alignment_ = 4;
}

void ifs_file_c::SetAlignment(uint32_t _alignment) {
  // The lower limit of 1 keeps the division below from dividing by 0. With alignment 4, position 5
  // moves to 8, or to 6 if the file has only 6 bytes.
  alignment_ = _alignment > 1 ? _alignment : 1;
  uint64_t up = (static_cast<uint64_t>(position_) + alignment_ - 1) / alignment_ * alignment_;
  position_ = static_cast<uint32_t>(up < size_ ? up : size_);
}

const uint8_t* ifs_file_c::GetPointer() const { return position_ < size_ ? data_ + position_ : nullptr; }

uint32_t ifs_file_c::Seek(int32_t _offset, int _origin) {
  int64_t base = _origin == 1 ? position_ : _origin == 2 ? size_ : 0;
  // Signed 64-bit arithmetic lets the sum go below 0 or past the end before it is clamped: in a
  // 10-byte file, offset -4 from the end gives 6, and offset -20 gives 0.
  int64_t at = base + _offset;
  position_ = static_cast<uint32_t>(at < 0 ? 0 : at > size_ ? size_ : at);
  return position_;
}

int32_t ifs_file_c::Tell(int _origin) const {
  if (_origin == 0) return static_cast<int32_t>(position_);
  // Zero or negative, and usable as an offset for Seek with origin 2: position 6 of 10 gives -4.
  if (_origin == 2) return static_cast<int32_t>(static_cast<int64_t>(position_) - size_);
  return 0;
}

uint32_t ifs_file_c::Read(void* _buffer, uint32_t _count) {
  uint32_t left = size_ - position_;
  uint32_t n = _count < left ? _count : left;
  if (n != 0) std::memcpy(_buffer, data_ + position_, n);
  position_ += n;
  return n;
}

// A 0 may be a stored byte or mean that none is left; after ReadByte, the position tells the two
// apart. The word and dword versions work the same way.
uint8_t ifs_file_c::PeekByte() const { return size_ - position_ >= 1 ? data_[position_] : 0; }

uint16_t ifs_file_c::PeekWord() const {
  if (size_ - position_ < 2) return 0;
  const uint8_t* p = data_ + position_;
  return GetLe16(p);
}

uint32_t ifs_file_c::PeekDword() const {
  if (size_ - position_ < 4) return 0;
  const uint8_t* p = data_ + position_;
  return GetLe32(p);
}

uint8_t ifs_file_c::ReadByte() {
  uint8_t v = PeekByte();
  if (size_ - position_ >= 1) position_ += 1;
  return v;
}

uint16_t ifs_file_c::ReadWord() {
  uint16_t v = PeekWord();
  if (size_ - position_ >= 2) position_ += 2;
  return v;
}

uint32_t ifs_file_c::ReadDword() {
  uint32_t v = PeekDword();
  if (size_ - position_ >= 4) position_ += 4;
  return v;
}

// Values are aligned to the smaller of their own size and alignment_. From position 5 with
// alignment 4, a byte starts at 5, a 2-byte value at 6 and a 4-byte value at 8.
bool ifs_file_c::AlignedStart(uint32_t _size, uint32_t* _start) const {
  // Every typed read comes here: power-of-two alignments (all that callers set) round with a mask.
  const uint32_t a = alignment_ < _size ? alignment_ : _size;
  const uint64_t p = (a & (a - 1)) == 0 ? (uint64_t(position_) + a - 1) & ~uint64_t(a - 1)
                                        : memory_file_detail::AlignedStart(position_, alignment_, _size);
  // p is 64 bits wide, so the sum cannot wrap near 4 GiB. On failure _start is not written.
  if (p + _size > size_) return false;
  *_start = static_cast<uint32_t>(p);
  return true;
}

const uint8_t* ifs_file_c::Peek(uint32_t _size) const {
  uint32_t start;
  return AlignedStart(_size, &start) ? data_ + start : nullptr;
}

bool ifs_file_c::PeekDwordAligned(uint32_t* _value) const {
  const uint8_t* p = Peek(4);
  if (!p) return false;
  *_value = GetLe32(p);
  return true;
}

template <class T>
ifs_file_c& ifs_file_c::ReadValue(T& _value) {
  uint32_t start;
  if (!AlignedStart(sizeof(T), &start)) return *this;
  // Little-endian on disk and in memory on the machines we run on; memcpy keeps unaligned borrowed data safe.
  std::memcpy(&_value, data_ + start, sizeof(T));
  // Moves past the padding as well as the value: a 4-byte read from position 5 ends at 12.
  position_ = start + sizeof(T);
  return *this;
}

ifs_file_c& ifs_file_c::operator>>(bool& _value) {
  // Read as a byte first, since a bool may not hold a bit pattern other than true or false.
  uint8_t byte;
  uint32_t before = position_;
  ReadValue(byte);
  // A successful read moves the position by at least 1, so an unmoved position means that byte was
  // never set.
  if (position_ != before) _value = byte != 0;
  return *this;
}
ifs_file_c& ifs_file_c::operator>>(char& _value) { return ReadValue(_value); }
ifs_file_c& ifs_file_c::operator>>(int8_t& _value) { return ReadValue(_value); }
ifs_file_c& ifs_file_c::operator>>(uint8_t& _value) { return ReadValue(_value); }
ifs_file_c& ifs_file_c::operator>>(int16_t& _value) { return ReadValue(_value); }
ifs_file_c& ifs_file_c::operator>>(uint16_t& _value) { return ReadValue(_value); }
ifs_file_c& ifs_file_c::operator>>(int32_t& _value) { return ReadValue(_value); }
ifs_file_c& ifs_file_c::operator>>(uint32_t& _value) { return ReadValue(_value); }
ifs_file_c& ifs_file_c::operator>>(float& _value) { return ReadValue(_value); }

bool ifs_file_c::ReadStringStart(uint32_t _char_size, uint32_t* _count, bool* _empty) {
  uint32_t start;
  // ReadValue does not report failure, so this test is what guarantees that n gets a value.
  if (!AlignedStart(4, &start)) return false;
  uint32_t n;
  ReadValue(n);
  *_empty = n == 0;
  *_count = n;
  if (n == 0) return true;
  // Compared with what remains, in 64 bits, so that a huge count cannot wrap.
  uint64_t need = (static_cast<uint64_t>(n) + 1) * _char_size;
  // position_ is already past the count here. Three 2-byte characters need (3 + 1) * 2 = 8 bytes;
  // since the terminator is included, callers can step over the text without another check.
  return need <= size_ - position_;
}

// The text stops at its first 0 within the counted characters (the terminator in the file is not trusted).
bool ifs_file_c::ReadText8(std::string* _text) {
  uint32_t n;
  bool empty;
  if (!ReadStringStart(1, &n, &empty)) return false;
  if (empty) {
    _text->clear();
    return true;
  }
  const char* p = reinterpret_cast<const char*>(data_ + position_);
  _text->assign(p, strnlen(p, n));
  // Skips the full counted length even when the text ended early. A count of 5 read at position 0
  // ends at 4 + 6 = 10, and a following 4-byte value starts at 12 by default.
  position_ += n + 1;
  return true;
}

bool ifs_file_c::ReadText16(std::u16string* _text) {
  uint32_t n;
  bool empty;
  if (!ReadStringStart(2, &n, &empty)) return false;
  if (empty) {
    _text->clear();
    return true;
  }
  const uint8_t* p = data_ + position_;
  std::u16string text;
  for (uint32_t i = 0; i < n; ++i) {
    // Built from single bytes, since the text may start at an odd address in borrowed data.
    char16_t c = static_cast<char16_t>(GetLe16(p + 2 * i));
    if (c == 0) break;
    text += c;
  }
  _text->swap(text);
  position_ += 2 * n + 2;
  return true;
}

ifs_file_c& ifs_file_c::operator>>(std::string& _value) {
  ReadText8(&_value);
  return *this;
}

ifs_file_c& ifs_file_c::operator>>(string_c& _value) {
  std::string text;
  // The target is assigned only after a successful read, so a string that does not fit leaves the
  // old value.
  if (ReadText8(&text)) _value.Assign(text.data(), static_cast<uint32_t>(text.size()));
  return *this;
}

ifs_file_c& ifs_file_c::operator>>(mbstring_c& _value) {
  std::string text;
  if (ReadText8(&text)) _value.Assign(text.data(), static_cast<uint32_t>(text.size()));
  return *this;
}

ifs_file_c& ifs_file_c::operator>>(std::u16string& _value) {
  ReadText16(&_value);
  return *this;
}

ifs_file_c& ifs_file_c::operator>>(wstring_c& _value) {
  std::u16string text;
  if (ReadText16(&text)) _value.Assign(text.data(), static_cast<uint32_t>(text.size()));
  return *this;
}

// The block borrows bytes, so the storage behind this file must stay alive and unchanged while the
// block is in use.
ifs_file_c& ifs_file_c::operator>>(ifs_file_c& _block) {
  ReadBlock(_block, false);
  return *this;
}

bool ifs_file_c::ReadBlockOrRest(ifs_file_c& _block) {
  if (&_block == this) return false;
  uint32_t start;
  const bool counted = AlignedStart(4, &start);
  // Looks at the count without moving, so that ReadBlock can read it again from the same position.
  // AlignedStart has ensured that start + 4 does not exceed size_.
  if (counted && GetLe32(data_ + start) <= size_ - (start + 4)) {
    ReadBlock(_block, false);
    return true;
  }
  // An excessive count is skipped, so the rest begins after it: a count of 100 at the start of a
  // 20-byte file gives a 16-byte block. With no count, the rest begins at the current position.
  if (counted) position_ = start + 4;
  _block.name_ = name_;
  std::vector<uint32_t>().swap(_block.words_);
  _block.data_ = position_ < size_ ? data_ + position_ : nullptr;
  _block.size_ = size_ - std::min(position_, size_);
  _block.position_ = 0;
  _block.alignment_ = alignment_;
  _block.cut_short_ = true;
  // Must come last, because the block's start and size are taken from the old position.
  position_ = size_;
  return false;
}

void ifs_file_c::ReadBlock(ifs_file_c& _block, bool _copy) {
  uint32_t start;
  // A missing count leaves both the block and the position alone.
  if (!AlignedStart(4, &start)) return;
  uint32_t n = 0;
  ReadValue(n);
  if (&_block == this) return;  // a file cannot become a view of itself
  _block.name_ = name_;
  _block.cut_short_ = false;
  // An empty block ends with alignment 4 from Release, not with this file's alignment.
  if (n == 0) {
    _block.Release();
    return;
  }
  // A count beyond the remaining bytes leaves the block's old bytes in place and the position just
  // after the count.
  if (n > size_ - position_) return;
  if (_copy) {
    _block.TakeBytes(data_ + position_, n);
  } else {
    std::vector<uint32_t>().swap(_block.words_);
    _block.data_ = data_ + position_;
    _block.size_ = n;
    _block.position_ = 0;
  }
  // Reads inside the block round by the same alignment, but counted from the block's own start.
  _block.alignment_ = alignment_;
  position_ += n;
}

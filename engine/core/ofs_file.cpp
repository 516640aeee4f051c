/*
 * Builds a file in memory and passes its bytes to the current saver when it is closed, assigned
 * over or destroyed. Writes first call Grow to make room, then copy at position_ and advance it;
 * the << operators align the position first, while Write and its byte, word and dword forms do
 * not. data_ is a byte view of words_ and has to be set again whenever the vector may have moved.
 * A non-empty name_ is what marks the file as still to be saved, so the saving paths that can be
 * followed by another clear it first.
 */
#include "core/ofs_file.h"

#include "core/file_error.h"
#include "core/file_loader.h"
#include "core/ifs_file.h"
#include "core/string.h"
#include "core/mbstring.h"
#include "core/wstring.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iostream>
#include <stdexcept>

ofs_file_c::ofs_file_c() = default;

ofs_file_c::ofs_file_c(const char* _name) : name_(_name) {}

// The name is copied as well, so a copy of a named file saves itself to the same path when its own
// life ends.
ofs_file_c::ofs_file_c(const ofs_file_c& _other) { CopyFrom(_other); }

ofs_file_c& ofs_file_c::operator=(const ofs_file_c& _other) {
  if (this == &_other) return *this;
  full_path_c name = name_;
  // Cleared before saving, so if SaveNow throws, the destructor does not try again. The old
  // contents then stay, because CopyFrom is not reached.
  name_ = full_path_c();
  if (!name.IsEmpty()) SaveNow(name);
  CopyFrom(_other);
  return *this;
}

ofs_file_c::~ofs_file_c() noexcept(false) {
  // Comparing counts instead of testing for any exception lets a file made during unwinding still
  // be saved: made at count 1 and destroyed at 1 it is saved, destroyed at 2 it is abandoned.
  if (name_.IsEmpty() || std::uncaught_exceptions() > exceptions_at_start_) return;
  try {
    SaveNow(name_);
  } catch (const file_error_c& error) {
    // Inside the handler the caught error no longer counts as uncaught, so 0 means nothing else is
    // in flight. Throwing during unwinding would end the program, so the error is only logged
    // then.
    if (std::uncaught_exceptions() == 0) throw;
    std::cerr << error;
  } catch (const std::exception& error) {
    if (std::uncaught_exceptions() == 0) throw;
    std::cerr << "ofs_file_c: " << name_ << ": " << error.what() << "\n";
  }
}

void ofs_file_c::Close() {
  if (name_.IsEmpty()) return;
  full_path_c name = name_;
  name_ = full_path_c();
  SaveNow(name);
}

void ofs_file_c::SaveNow(const full_path_c& _name) { file_saver_c::GetCurrent()->Save(_name.GetData(), data_, size_); }

void ofs_file_c::CopyFrom(const ofs_file_c& _other) {
  // The copy is completed in a fresh vector before the swap, so a failed allocation leaves this
  // file's bytes as they were. Words past the other's size_ stay zero, as Grow needs.
  std::vector<uint32_t> words(_other.words_.size());
  if (_other.size_ != 0) std::memcpy(words.data(), _other.data_, _other.size_);
  words_.swap(words);
  size_ = _other.size_;
  data_ = size_ != 0 ? reinterpret_cast<uint8_t*>(words_.data()) : nullptr;
  position_ = 0;
  alignment_ = _other.alignment_;
  name_ = _other.name_;
}

// Never shrinks. Bytes of words_ beyond size_ are kept zero, so raising size_ within the existing
// words exposes only zeros. The 64-bit argument lets callers add a position and a count without
// wrapping before the limit check.
void ofs_file_c::Grow(uint64_t _size) {
  if (_size <= size_) return;
  if (_size > UINT32_MAX) throw std::length_error("ofs_file_c: file larger than 4 GiB");
  // Rounds up to whole words: 5 bytes need 2.
  size_t words = static_cast<size_t>((_size + 3) / 4);
  if (words > words_.size()) {
    // Geometric growth keeps a run of small writes linear, and a first room of 64 bytes takes a small block's
    // values in one allocation. The words are zeroed up to 16 ahead within the room, so that a run of small
    // writes does not resize at every word.
    if (words > words_.capacity()) words_.reserve(std::max({words, words_.capacity() * 2, size_t{16}}));
    words_.resize(std::min(words_.capacity(), std::max(words, words_.size() + 16)), 0);
  }
  // The vector may have reallocated, which leaves the old pointer dangling.
  data_ = reinterpret_cast<uint8_t*>(words_.data());
  size_ = static_cast<uint32_t>(_size);
}

void ofs_file_c::AlignTo(uint32_t _unit) {
  // Rounds up to the next multiple: position 5 with unit 4 gives (5 + 3) / 4 * 4 = 8. _unit must
  // not be 0, which SetAlignment ensures, and it need not be a power of two.
  uint64_t p = (static_cast<uint64_t>(position_) + _unit - 1) / _unit * _unit;
  Grow(p);
  position_ = static_cast<uint32_t>(p);
}

void ofs_file_c::SetAlignment(uint32_t _alignment) {
  alignment_ = _alignment > 1 ? _alignment : 1;
  AlignTo(alignment_);
}

uint8_t* ofs_file_c::GetPointer() { return position_ < size_ ? data_ + position_ : nullptr; }

uint32_t ofs_file_c::Seek(int32_t _offset, int _origin) {
  int64_t base = _origin == 1 ? position_ : _origin == 2 ? size_ : 0;
  // Signed 64-bit arithmetic keeps a negative result recognisable, so it can be clamped to 0.
  int64_t at = base + _offset;
  if (at < 0) at = 0;
  Grow(static_cast<uint64_t>(at));
  position_ = static_cast<uint32_t>(at);
  return position_;
}

int32_t ofs_file_c::Tell(int _origin) const {
  if (_origin == 0) return static_cast<int32_t>(position_);
  // Widened before subtracting so the result can be negative: position 4 in a file of 10 bytes
  // gives -6.
  if (_origin == 2) return static_cast<int32_t>(static_cast<int64_t>(position_) - size_);
  return 0;
}

uint32_t ofs_file_c::Write(const void* _data, uint32_t _count) {
  if (_count == 0) return 0;
  // Bytes already in the file are overwritten; the size rises only by the part that reaches past
  // the end.
  Grow(static_cast<uint64_t>(position_) + _count);
  std::memmove(data_ + position_, _data, _count);
  position_ += _count;
  return _count;
}

void ofs_file_c::WriteByte(uint8_t _value) { Write(&_value, 1); }

void ofs_file_c::WriteWord(uint16_t _value) {
  // The low byte is written first whatever the byte order of the machine.
  uint8_t bytes[2] = {static_cast<uint8_t>(_value), static_cast<uint8_t>(_value >> 8)};
  Write(bytes, 2);
}

void ofs_file_c::WriteDword(uint32_t _value) {
  uint8_t bytes[4] = {static_cast<uint8_t>(_value), static_cast<uint8_t>(_value >> 8),
                      static_cast<uint8_t>(_value >> 16), static_cast<uint8_t>(_value >> 24)};
  Write(bytes, 4);
}

uint8_t* ofs_file_c::Peek(uint32_t _size) {
  // Uses the same start as WriteValue, so it looks at the place where the next value of this size
  // would go.
  uint64_t p = memory_file_detail::AlignedStart(position_, alignment_, _size);
  return p + _size <= size_ ? data_ + p : nullptr;
}

template <class T>
ofs_file_c& ofs_file_c::WriteValue(T _value) {
  uint32_t s = sizeof(T);
  uint64_t p = memory_file_detail::AlignedStart(position_, alignment_, s);
  // Padding skipped by the alignment is zero where the file grows, but keeps its old bytes when
  // writing inside existing contents.
  Grow(p + s);
  // memcpy is needed because a small alignment_ can put p at an address unsuited to T.
  std::memcpy(data_ + p, &_value, s);
  position_ = static_cast<uint32_t>(p + s);
  return *this;
}

ofs_file_c& ofs_file_c::operator<<(bool _value) { return WriteValue(static_cast<uint8_t>(_value ? 1 : 0)); }
ofs_file_c& ofs_file_c::operator<<(char _value) { return WriteValue(_value); }
ofs_file_c& ofs_file_c::operator<<(int8_t _value) { return WriteValue(_value); }
ofs_file_c& ofs_file_c::operator<<(uint8_t _value) { return WriteValue(_value); }
ofs_file_c& ofs_file_c::operator<<(int16_t _value) { return WriteValue(_value); }
ofs_file_c& ofs_file_c::operator<<(uint16_t _value) { return WriteValue(_value); }
ofs_file_c& ofs_file_c::operator<<(int32_t _value) { return WriteValue(_value); }
ofs_file_c& ofs_file_c::operator<<(uint32_t _value) { return WriteValue(_value); }
ofs_file_c& ofs_file_c::operator<<(float _value) { return WriteValue(_value); }

void ofs_file_c::WriteText8(const char* _text) {
  uint32_t n = _text ? static_cast<uint32_t>(std::strlen(_text)) : 0;
  WriteValue(n);
  // n + 1 takes the terminator along: "abc" stores the count 3 and then four bytes. Null and empty
  // text both store just the count 0.
  if (n != 0) Write(_text, n + 1);
}

void ofs_file_c::WriteText16(const char16_t* _text) {
  uint32_t n = 0;
  if (_text)
    while (_text[n] != 0) ++n;
  WriteValue(n);
  // i <= n includes the terminator, and the n != 0 test suppresses it for null or empty text.
  for (uint32_t i = 0; i <= n && n != 0; ++i) WriteWord(static_cast<uint16_t>(_text[i]));
}

ofs_file_c& ofs_file_c::operator<<(const char* _text) {
  WriteText8(_text);
  return *this;
}

ofs_file_c& ofs_file_c::operator<<(const string_c& _text) {
  WriteText8(_text.GetData());
  return *this;
}

ofs_file_c& ofs_file_c::operator<<(const mbstring_c& _text) {
  WriteText8(_text.GetData());
  return *this;
}

ofs_file_c& ofs_file_c::operator<<(const std::string& _text) {
  WriteText8(_text.c_str());
  return *this;
}

ofs_file_c& ofs_file_c::operator<<(const char16_t* _text) {
  WriteText16(_text);
  return *this;
}

ofs_file_c& ofs_file_c::operator<<(const wstring_c& _text) {
  WriteText16(_text.GetData());
  return *this;
}

ofs_file_c& ofs_file_c::operator<<(const std::u16string& _text) {
  WriteText16(_text.c_str());
  return *this;
}

ofs_file_c& ofs_file_c::operator<<(const ofs_file_c& _block) {
  // Taken before any write, since for a file written into itself WriteValue already changes size_.
  const uint32_t size = _block.size_;
  if (&_block != this) {
    WriteValue(size);
    if (size != 0) Write(_block.data_, size);
    return *this;
  }
  // Copied out first: writing a file into itself grows it and may move the source bytes.
  std::vector<uint8_t> bytes(_block.data_, _block.data_ + size);
  WriteValue(size);
  if (size != 0) Write(bytes.data(), size);
  return *this;
}

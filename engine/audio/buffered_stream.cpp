/*
 * Puts buffering, typed values, bit access and status flags on top of the Raw hooks that a
 * concrete stream overrides. A random access stream has one position and one buffer, the read
 * buffer, which also takes writes and is then marked dirty; a sequential stream keeps separate
 * buffers and positions for the two directions. read_offset_ is the stream position of the first
 * buffered byte, and read_cursor_ is the index of the next one to use. A stream with an inner one
 * passes calls on to the innermost, whose state is the one that counts.
 */
#include "audio/buffered_stream.h"

#include <algorithm>
#include <cstring>

namespace {

const int32_t k_skip_chunk = 256;

}  // namespace

buffered_stream_c::~buffered_stream_c() {
  // A concrete stream closes itself first; this releases what the base still holds.
  if (read_buffer_ && read_buffer_ != read_inline_) delete[] read_buffer_;
  if (write_buffer_ && write_buffer_ != write_inline_) delete[] write_buffer_;
  if (inner_ && owns_inner_) delete inner_;
}

buffered_stream_c* buffered_stream_c::Innermost() {
  buffered_stream_c* s = this;
  while (s->inner_) s = s->inner_;
  return s;
}

// Overwrites the buffer and inner pointers without freeing anything, so a stream that still holds
// them must release them first. A fill_byte_ of -1 means short reads are not padded.
void buffered_stream_c::Init(int32_t _flags, int32_t _position, int32_t _size) {
  flags_ = _flags | k_open;
  position_ = _position;
  write_position_ = _position;
  size_ = _size;
  read_buffer_ = nullptr;
  read_capacity_ = read_fill_ = read_cursor_ = 0;
  read_offset_ = _position;
  read_dirty_ = false;
  write_buffer_ = nullptr;
  write_capacity_ = write_fill_ = 0;
  read_msb_first_ = write_msb_first_ = false;
  bit_position_ = write_bit_count_ = 0;
  bit_byte_ = write_bit_byte_ = 0;
  pad_mask_ = 0;
  fill_byte_ = -1;
  short_read_ = short_write_ = false;
  inner_ = nullptr;
  owns_inner_ = false;
  tee_ = nullptr;
}

int32_t buffered_stream_c::Close() {
  if (inner_) {
    // The inner stream is detached whatever its Close returns, so a second Close deals with this
    // stream itself.
    const int32_t result = inner_->Close();
    if (owns_inner_) delete inner_;
    inner_ = nullptr;
    owns_inner_ = false;
    return result;
  }
  if (!(flags_ & k_open)) return 0;
  const int32_t result = CloseStream();
  // A negative result leaves the stream open, so Close can be tried again.
  if (result >= 0) {
    flags_ = 0;
    position_ = write_position_ = size_ = 0;
  }
  return result;
}

void buffered_stream_c::Attach(buffered_stream_c* _inner, bool _owned, int32_t _position, int32_t _write_position,
                               int32_t _size, int32_t _clear_flags) {
  inner_ = _inner;
  owns_inner_ = _owned;
  if (!_inner) return;
  if (_position != -1) _inner->position_ = _position;
  if (_write_position != -1) _inner->write_position_ = _write_position;
  if (_size != -1) _inner->size_ = _size;
  _inner->flags_ &= ~_clear_flags;
}

int32_t buffered_stream_c::CloseStream() {
  // Pending bits go first, as they pass through the buffers. Mode 1 drops bytes that cannot be
  // written, since the buffers are about to be freed.
  FlushBits();
  SyncReadBuffer(1);
  if (read_buffer_ && read_buffer_ != read_inline_) delete[] read_buffer_;
  read_buffer_ = nullptr;
  read_capacity_ = read_fill_ = read_cursor_ = 0;
  if (IsRandomAccess()) {
    RawSeek(position_);
  } else {
    FlushWriteBuffer(1);
    if (write_buffer_ && write_buffer_ != write_inline_) delete[] write_buffer_;
    write_buffer_ = nullptr;
    write_capacity_ = write_fill_ = 0;
  }
  return 0;
}

int32_t buffered_stream_c::RawRead(void*, int32_t) { return 0; }
int32_t buffered_stream_c::RawPeek(void*, int32_t) { return 0; }
int32_t buffered_stream_c::RawWrite(const void*, int32_t) { return 0; }
int32_t buffered_stream_c::RawSeek(int32_t) { return 0; }

// ---- reading

int32_t buffered_stream_c::FillReadBuffer() {
  // Buffered writes do not move the raw stream, so with a dirty buffer it may stand elsewhere; new
  // bytes must come from just behind the buffered ones.
  if (read_dirty_) RawSeek(ClampedSum(read_offset_, read_fill_));
  const int32_t got = RawRead(read_buffer_ + read_fill_, read_capacity_ - read_fill_);
  if (got > 0) read_fill_ += got;
  return got;
}

void buffered_stream_c::DropReadBuffer() {
  // The raw stream stands behind the buffered bytes; put it back where reading goes on.
  const int32_t logical = ClampedSum(read_offset_, read_cursor_);
  // With offset 100, 64 bytes held and the cursor at 10, the raw stream stands at 164 and goes
  // back to 110. With the cursor at the end it already stands right, so no seek is made.
  const bool moved = read_cursor_ != read_fill_;
  read_fill_ = read_cursor_ = 0;
  read_offset_ = logical;
  if (moved) RawSeek(logical);
}

int32_t buffered_stream_c::ReadBuffered(uint8_t* _buffer, int32_t _count) {
  int32_t done = 0;
  if (read_buffer_) {
    auto copy = [&] {
      const int32_t n = std::min(read_fill_ - read_cursor_, _count - done);
      if (n > 0) {
        std::memcpy(_buffer + done, read_buffer_ + read_cursor_, size_t(n));
        read_cursor_ += n;
        done += n;
      }
    };
    copy();
    if (done < _count && read_fill_ < read_capacity_) {
      FillReadBuffer();
      copy();
    }
    if (done < _count) {
      SyncReadBuffer(0);
      const int32_t rest = _count - done;
      // A rest smaller than the buffer goes through it, an equal or larger one straight to the
      // caller. With a full buffer of 16 and 6 bytes unread, a read of 10 refills for the last 4,
      // while a read of 40 takes 34 directly.
      if (read_fill_ == read_cursor_ && rest < read_capacity_) {
        read_offset_ = ClampedSum(read_offset_, read_fill_);
        read_fill_ = read_cursor_ = 0;
        FillReadBuffer();
        copy();
      } else if (read_fill_ == read_cursor_) {
        const int32_t got = std::max(0, RawRead(_buffer + done, rest));
        read_offset_ = ClampedSum(read_offset_, read_fill_ + got);
        read_fill_ = read_cursor_ = 0;
        done += got;
      }
    }
  } else {
    done = std::max(0, RawRead(_buffer, _count));
  }
  return done;
}

// Returns the bytes really read and moves position_ by that many. A null buffer skips; the tee
// still receives the skipped bytes.
int32_t buffered_stream_c::Read(void* _buffer, int32_t _count) {
  buffered_stream_c* s = Innermost();
  if (s != this) return s->Read(_buffer, _count);
  if (!(flags_ & k_readable) || _count < 1) return 0;
  int32_t done = 0;
  if (_buffer) {
    done = ReadBuffered(static_cast<uint8_t*>(_buffer), _count);
    if (tee_ && done > 0) tee_->Write(_buffer, done);
  } else {
    uint8_t chunk[k_skip_chunk];
    while (done < _count) {
      const int32_t want = std::min(k_skip_chunk, _count - done);
      const int32_t got = ReadBuffered(chunk, want);
      if (tee_ && got > 0) tee_->Write(chunk, got);
      done += got;
      if (got < want) break;
    }
  }
  if (done < _count) {
    short_read_ = true;
    // Padding is not counted: with 1 byte left of 4 asked for, 3 are filled with fill_byte_ and 1
    // is returned.
    if (fill_byte_ >= 0 && _buffer)
      std::memset(static_cast<uint8_t*>(_buffer) + done, fill_byte_, size_t(_count - done));
  }
  position_ = ClampedSum(position_, done);
  return done;
}

int32_t buffered_stream_c::Peek(void* _buffer, int32_t _count) {
  buffered_stream_c* s = Innermost();
  if (s != this) return s->Peek(_buffer, _count);
  if (!(flags_ & k_readable) || _count < 1) return 0;
  if (IsRandomAccess()) {
    // The tee is detached so that peeked bytes do not reach it now and again when they are read.
    buffered_stream_c* tee = tee_;
    tee_ = nullptr;
    const int32_t start = position_;
    const int32_t got = Read(_buffer, _count);
    tee_ = tee;
    Seek(start);
    return got;
  }
  if (!read_buffer_) return std::max(0, RawPeek(_buffer, _count));
  // Moves the unread bytes to the front to make room: with capacity 8 and the cursor at 6 of 8, 2
  // bytes move and up to 6 more are fetched. A peek through this buffer cannot return more than
  // its capacity.
  if (read_cursor_ > 0) {
    std::memmove(read_buffer_, read_buffer_ + read_cursor_, size_t(read_fill_ - read_cursor_));
    read_offset_ = ClampedSum(read_offset_, read_cursor_);
    read_fill_ -= read_cursor_;
    read_cursor_ = 0;
  }
  if (read_fill_ < read_capacity_) FillReadBuffer();
  const int32_t n = std::min(_count, read_fill_);
  if (_buffer && n > 0) std::memcpy(_buffer, read_buffer_, size_t(n));
  return n;
}

// ---- writing

int32_t buffered_stream_c::WriteBuffered(const uint8_t* _buffer, int32_t _count) {
  int32_t done = 0;
  // Writes go into the read buffer, so later reads see them before they reach the raw stream. With
  // capacity 8 and the cursor at 5, a write of 6 puts in 3, syncs, and buffers the other 3 at the
  // new offset.
  if (IsRandomAccess() && read_buffer_) {
    while (done < _count) {
      if (read_cursor_ == read_capacity_ && !SyncReadBuffer(0)) break;
      if (read_fill_ == 0 && read_cursor_ == 0) {
        // An empty buffer is tied to the place being written; position_ is advanced later by
        // Write, hence the added done.
        read_offset_ = ClampedSum(position_, done);
        if (_count - done >= read_capacity_) {
          RawSeek(read_offset_);
          const int32_t got = std::max(0, RawWrite(_buffer + done, _count - done));
          done += got;
          read_offset_ = ClampedSum(read_offset_, got);
          break;
        }
      }
      const int32_t n = std::min(_count - done, read_capacity_ - read_cursor_);
      std::memcpy(read_buffer_ + read_cursor_, _buffer + done, size_t(n));
      read_cursor_ += n;
      read_fill_ = std::max(read_fill_, read_cursor_);
      read_dirty_ = true;
      done += n;
    }
  } else if (!IsRandomAccess() && write_buffer_) {
    while (done < _count) {
      if (write_fill_ == write_capacity_ && !FlushWriteBuffer(0)) break;
      if (write_fill_ == 0 && _count - done > write_capacity_) {
        done += std::max(0, RawWrite(_buffer + done, _count - done));
        break;
      }
      const int32_t n = std::min(_count - done, write_capacity_ - write_fill_);
      std::memcpy(write_buffer_ + write_fill_, _buffer + done, size_t(n));
      write_fill_ += n;
      done += n;
    }
  } else {
    if (IsRandomAccess()) RawSeek(position_);
    done = std::max(0, RawWrite(_buffer, _count));
  }
  return done;
}

int32_t buffered_stream_c::Write(const void* _buffer, int32_t _count) {
  buffered_stream_c* s = Innermost();
  if (s != this) return s->Write(_buffer, _count);
  if (!(flags_ & k_writable) || _count < 1 || !_buffer) return 0;
  const int32_t done = WriteBuffered(static_cast<const uint8_t*>(_buffer), _count);
  if (done < _count) short_write_ = true;
  if (IsRandomAccess()) {
    position_ = ClampedSum(position_, done);
    size_ = std::max(size_, position_);
  } else {
    write_position_ = ClampedSum(write_position_, done);
    size_ = std::max(size_, write_position_);
  }
  return done;
}

// ---- seeking and buffers

int32_t buffered_stream_c::Seek(int32_t _position) {
  buffered_stream_c* s = Innermost();
  if (s != this) return s->Seek(_position);
  if (!IsRandomAccess()) return position_;
  if (_position < 0) _position = 0;
  // Inside the buffer just the cursor moves and dirty bytes stay. With offset 100 and 50 bytes
  // held, 120 sets the cursor to 20, and 150, the end, still counts as inside.
  if (read_buffer_ && read_fill_ > 0 && _position >= read_offset_ && _position - read_offset_ <= read_fill_) {
    read_cursor_ = _position - read_offset_;
    position_ = _position;
  } else {
    SyncReadBuffer(1);
    read_fill_ = read_cursor_ = 0;
    position_ = RawSeek(std::min(_position, size_));
    read_offset_ = position_;
  }
  // Callers that stand inside a byte must set bit_position_ again after a Seek.
  bit_position_ = 0;
  if (tee_) tee_->Seek(position_);
  return position_;
}

int32_t buffered_stream_c::SeekRelative(int32_t _delta) {
  buffered_stream_c* s = Innermost();
  return s->Seek(ClampedSum(s->position_, _delta));
}

int32_t buffered_stream_c::SeekFromEnd(int32_t _delta) {
  buffered_stream_c* s = Innermost();
  return s->Seek(ClampedSum(s->size_, _delta));
}

int32_t buffered_stream_c::SetBuffer(uint8_t** _buffer, uint8_t* _inline, int32_t* _capacity, int32_t _bytes) {
  if (*_buffer && *_buffer != _inline) delete[] * _buffer;
  *_buffer = nullptr;
  *_capacity = 0;
  // Sizes 1 to 8 use _inline, which must hold 8 bytes. The fields are cleared before new, so a
  // throwing allocation leaves no pointer to freed memory.
  if (_bytes > 8) {
    *_buffer = new uint8_t[size_t(_bytes)];
  } else if (_bytes > 0) {
    *_buffer = _inline;
  }
  if (*_buffer) *_capacity = _bytes;
  return 1;
}

int32_t buffered_stream_c::SetReadBufferSize(int32_t _bytes) {
  buffered_stream_c* s = Innermost();
  if (s != this) return s->SetReadBufferSize(_bytes);
  // Refuses with 0 and keeps the old buffer when dirty bytes cannot be written or a sequential
  // stream still holds unread ones, which would be lost.
  if (!SyncReadBuffer(0) || read_fill_ != read_cursor_) return 0;
  if (read_buffer_ && read_fill_ > 0) DropReadBuffer();
  read_fill_ = read_cursor_ = 0;
  read_offset_ = position_;
  return SetBuffer(&read_buffer_, read_inline_, &read_capacity_, std::max(0, _bytes));
}

int32_t buffered_stream_c::SetWriteBufferSize(int32_t _bytes) {
  buffered_stream_c* s = Innermost();
  if (s != this) return s->SetWriteBufferSize(_bytes);
  if (!FlushWriteBuffer(0) || write_fill_ > 0) return 0;
  return SetBuffer(&write_buffer_, write_inline_, &write_capacity_, std::max(0, _bytes));
}

// Mode 0 keeps unwritten bytes for another try, mode 1 gives them up, and mode 2 also discards the
// unread bytes of a sequential stream. The result is 0 when bytes could not be written or unread
// ones remain.
int32_t buffered_stream_c::SyncReadBuffer(int _mode) {
  buffered_stream_c* s = Innermost();
  if (s != this) return s->SyncReadBuffer(_mode);
  if (!read_buffer_) return 1;
  int32_t result = 1;
  if (read_dirty_) {
    RawSeek(read_offset_);
    const int32_t written = std::max(0, RawWrite(read_buffer_, read_fill_));
    if (written < read_fill_) {
      // 8 dirty bytes at offset 40 with 5 written leave 3 at the front, offset 45 and a cursor of
      // 3 where it was 8.
      if (_mode == 0) {
        std::memmove(read_buffer_, read_buffer_ + written, size_t(read_fill_ - written));
        read_offset_ += written;
        read_fill_ -= written;
        read_cursor_ = std::max(0, read_cursor_ - written);
        return 0;
      }
      short_write_ = true;
      const int32_t end = ClampedSum(read_offset_, written);
      // If the buffer reached the end of the stream, the stream now ends at the last byte written:
      // 5 of 8 from offset 40 with size 48 give 45. A larger size_ stays.
      if (ClampedSum(read_offset_, read_fill_) >= size_) size_ = end;
      position_ = std::min(position_, size_);
      result = 0;
    }
    read_dirty_ = false;
  }
  if (IsRandomAccess()) {
    if (read_fill_ > 0) DropReadBuffer();
    return result;
  }
  if (_mode == 2) {
    read_offset_ = ClampedSum(read_offset_, read_fill_);
    read_fill_ = read_cursor_ = 0;
    return result;
  }
  if (read_cursor_ == read_fill_) {
    read_offset_ = ClampedSum(read_offset_, read_fill_);
    read_fill_ = read_cursor_ = 0;
    return result;
  }
  return 0;
}

// Same modes, with one difference: on a sequential stream mode 2 throws the waiting bytes away
// unwritten, while on random access SyncReadBuffer still writes dirty ones.
int32_t buffered_stream_c::FlushWriteBuffer(int _mode) {
  buffered_stream_c* s = Innermost();
  if (s != this) return s->FlushWriteBuffer(_mode);
  if (IsRandomAccess()) return SyncReadBuffer(_mode);
  if (!write_buffer_ || write_fill_ == 0) return 1;
  if (_mode == 2) {
    write_fill_ = 0;
    return 0;
  }
  const int32_t written = std::max(0, RawWrite(write_buffer_, write_fill_));
  const bool all = written == write_fill_;
  if (!all) short_write_ = true;
  if (_mode == 0 && !all) {
    std::memmove(write_buffer_, write_buffer_ + written, size_t(write_fill_ - written));
    write_fill_ -= written;
  } else {
    write_fill_ = 0;
  }
  return all ? 1 : 0;
}

// ---- typed values and strings

uint64_t buffered_stream_c::Get(int _bytes, bool _big_endian, bool _peek) {
  // Zeroed so that bytes missing at the end read as 0 unless fill_byte_ is set. _bytes must not
  // exceed 8.
  uint8_t b[8] = {};
  if (_peek)
    Peek(b, _bytes);
  else
    Read(b, _bytes);
  uint64_t v = 0;
  for (int i = 0; i < _bytes; ++i) v |= uint64_t(b[i]) << (8 * (_big_endian ? _bytes - 1 - i : i));
  return v;
}

bool buffered_stream_c::Put(uint64_t _value, int _bytes, bool _big_endian) {
  uint8_t b[8];
  for (int i = 0; i < _bytes; ++i) b[i] = uint8_t(_value >> (8 * (_big_endian ? _bytes - 1 - i : i)));
  return WriteAll(b, _bytes);
}

int8_t buffered_stream_c::ReadS8() { return int8_t(Get(1, false, false)); }
uint8_t buffered_stream_c::ReadU8() { return uint8_t(Get(1, false, false)); }
int8_t buffered_stream_c::PeekS8() { return int8_t(Get(1, false, true)); }
uint8_t buffered_stream_c::PeekU8() { return uint8_t(Get(1, false, true)); }
bool buffered_stream_c::WriteU8(uint8_t _value) { return Put(_value, 1, false); }

int32_t buffered_stream_c::ReadUntil(char* _buffer, int32_t _capacity, char _delimiter) {
  if (_capacity < 1) return 0;
  buffered_stream_c* s = Innermost();
  int32_t n = 0;
  _buffer[0] = 0;
  for (;;) {
    // An earlier short read, even by another call, makes this fail at once until Control code 10
    // clears the flag.
    if (s->short_read_) return 0;
    char c = 0;
    if (s->Read(&c, 1) != 1) return 0;
    if (c == _delimiter) return 1;
    // One place is kept for the terminator: capacity 4 takes 3 characters, and a fourth that is
    // not the delimiter makes the call fail.
    if (n < _capacity - 1) {
      _buffer[n++] = c;
      _buffer[n] = 0;
    } else {
      // Full: read on, discarding, to the delimiter or the end.
      while (s->Read(&c, 1) == 1 && c != _delimiter) {
      }
      return 0;
    }
  }
}

// Writes the terminating zero too, so ReadUntil with delimiter 0 can read the text back; WriteText
// leaves it out.
bool buffered_stream_c::WriteString(const char* _text) { return WriteAll(_text, int32_t(std::strlen(_text) + 1)); }

bool buffered_stream_c::WriteText(const char* _text) { return WriteAll(_text, int32_t(std::strlen(_text))); }

// ---- bits

uint32_t buffered_stream_c::TakeBits(int _count, bool _peek) {
  if (_count < 1) return 0;
  // Larger counts are cut, not refused. 25 bits starting at bit 7 still end within 4 bytes.
  if (_count > 25) _count = 25;
  uint8_t bytes[5] = {};
  int have = 0;  // bits of bytes[] that precede the wanted ones
  int32_t fetched = 0;
  const int32_t start = position_;
  if (IsRandomAccess()) {
    // position_ stays on a partly used byte, which is read again: at bit 3, 10 bits need (3 + 10 +
    // 7) / 8 = 2 bytes.
    have = bit_position_;
    fetched = (bit_position_ + _count + 7) / 8;
    Read(bytes, fetched);
  } else {
    // A sequential stream cannot read a byte twice, so the partly used one waits in bit_byte_.
    // With 2 bits left, 10 bits need 1 more byte.
    const int left = bit_position_ ? 8 - bit_position_ : 0;
    if (bit_position_) {
      bytes[0] = bit_byte_;
      have = bit_position_;
    }
    const int32_t more = _count > left ? (_count - left + 7) / 8 : 0;
    if (more > 0) (_peek ? Peek(bytes + (bit_position_ ? 1 : 0), more) : Read(bytes + (bit_position_ ? 1 : 0), more));
    fetched = (bit_position_ ? 1 : 0) + more;
  }
  uint32_t value = 0;
  for (int i = 0; i < _count; ++i) {
    const int bit = have + i;
    const uint8_t byte = bytes[bit / 8];
    // The first 3 bits of 0xA6 give 5 when the high bit comes first (101) and 6 when the low bit
    // does (bits 1 and 2 set).
    const uint32_t b = read_msb_first_ ? (byte >> (7 - bit % 8)) & 1u : (byte >> (bit % 8)) & 1u;
    value = read_msb_first_ ? value << 1 | b : value | b << i;
  }
  if (_peek) {
    if (IsRandomAccess()) Seek(start), bit_position_ = have;
    return value;
  }
  const int end = have + _count;
  if (IsRandomAccess()) {
    bit_position_ = end % 8;
    if (bit_position_) {
      const int keep = bit_position_;
      Seek(position_ - 1);
      bit_position_ = keep;
    }
  } else {
    bit_position_ = end % 8;
    bit_byte_ = bit_position_ ? bytes[fetched - 1] : 0;
  }
  return value;
}

uint32_t buffered_stream_c::ReadBits(int _count) {
  buffered_stream_c* s = Innermost();
  return s->TakeBits(_count, false);
}

uint32_t buffered_stream_c::PeekBits(int _count) {
  buffered_stream_c* s = Innermost();
  return s->TakeBits(_count, true);
}

void buffered_stream_c::SkipBits(int _count) {
  buffered_stream_c* s = Innermost();
  // TakeBits takes at most 25 at a time, so 60 bits go as 25, 25 and 10.
  while (_count > 0) {
    const int n = std::min(_count, 25);
    s->TakeBits(n, false);
    _count -= n;
  }
}

void buffered_stream_c::AlignBits() {
  buffered_stream_c* s = Innermost();
  if (s->bit_position_) s->TakeBits(8 - s->bit_position_, false);
}

int buffered_stream_c::GetBitPosition() { return Innermost()->bit_position_; }

bool buffered_stream_c::WriteBits(uint32_t _value, int _count) {
  buffered_stream_c* s = Innermost();
  if (s != this) return s->WriteBits(_value, _count);
  if (_count < 1) return true;
  if (_count > 25) _count = 25;
  bool ok = true;
  const bool msb = IsRandomAccess() ? read_msb_first_ : write_msb_first_;
  for (int i = 0; i < _count && ok; ++i) {
    const uint32_t bit = msb ? (_value >> (_count - 1 - i)) & 1u : (_value >> i) & 1u;
    if (IsRandomAccess()) {
      // Rewrite the touched byte in place; bytes past the end read as the pad byte.
      const int32_t at = position_;
      const int used = bit_position_;
      const int32_t old_fill = fill_byte_;
      fill_byte_ = pad_mask_;
      uint8_t byte = pad_mask_;
      Read(&byte, 1);
      fill_byte_ = old_fill;
      const int shift = msb ? 7 - used : used;
      byte = uint8_t((byte & ~(1u << shift)) | bit << shift);
      Seek(at);
      ok = Write(&byte, 1) == 1;
      // The byte stays current until its eighth bit; after that, Write has already moved on to the
      // next.
      if (used + 1 < 8) {
        Seek(at);
        bit_position_ = used + 1;
      }
    } else {
      const int shift = msb ? 7 - write_bit_count_ : write_bit_count_;
      write_bit_byte_ = uint8_t(write_bit_byte_ | bit << shift);
      if (++write_bit_count_ == 8) {
        ok = Write(&write_bit_byte_, 1) == 1;
        write_bit_byte_ = 0;
        write_bit_count_ = 0;
      }
    }
  }
  return ok;
}

bool buffered_stream_c::FlushBits() {
  buffered_stream_c* s = Innermost();
  if (s != this) return s->FlushBits();
  if (IsRandomAccess()) {
    // WriteBits has already stored this byte, so it is enough to step over its remaining bits.
    if (bit_position_) {
      bit_position_ = 0;
      Seek(ClampedSum(position_, 1));
    }
    return true;
  }
  if (!write_bit_count_) return true;
  const bool msb = write_msb_first_;
  uint8_t byte = write_bit_byte_;
  // Fills the unused bits from pad_mask_: with 101 pending and the high bit first, 0xFF gives 0xBF
  // and 0 gives 0xA0.
  for (int i = write_bit_count_; i < 8; ++i) byte = uint8_t(byte | (pad_mask_ & (1u << (msb ? 7 - i : i))));
  write_bit_byte_ = 0;
  write_bit_count_ = 0;
  return Write(&byte, 1) == 1;
}

// ---- controls

int32_t buffered_stream_c::Control(int32_t _code, void* _arg1, int32_t _arg2) {
  // Unknown codes return 0, as do many valid answers, so the result does not show whether a code
  // is supported.
  buffered_stream_c* s = Innermost();
  if (s != this) return s->Control(_code, _arg1, _arg2);
  auto swap_flag = [](bool& _flag, bool _value) {
    const int32_t old = _flag;
    _flag = _value;
    return old;
  };
  switch (_code) {
    case 0:
      return position_;
    case 1:
      return IsRandomAccess() ? position_ : write_position_;
    case 2:
      if (!(flags_ & k_readable)) return 1;
      if (read_buffer_ && read_cursor_ < read_fill_) return 0;
      return Control(49, nullptr, 0);
    case 3:
      if (!(flags_ & k_writable)) return 1;
      if (!IsRandomAccess()) return Control(50, nullptr, 0);
      return position_ >= size_ && !(flags_ & k_growable);
    case 4:
      return size_;
    case 9:
      return short_read_;
    case 10:
      return swap_flag(short_read_, false);
    case 11:
      return short_write_;
    case 12:
      return swap_flag(short_write_, false);
    case 13:
    case 14:
      return ClampedSum(size_, -int64_t(position_));
    case 15:
      return SetReadBufferSize(_arg2);
    case 16:
      return read_capacity_;
    case 17:
      return read_fill_ - read_cursor_;
    case 18:
      return IsRandomAccess() ? SetReadBufferSize(_arg2) : SetWriteBufferSize(_arg2);
    case 19:
      return IsRandomAccess() ? read_capacity_ : write_capacity_;
    case 20:
      return read_cursor_;
    case 21: {
      const int32_t old = fill_byte_;
      fill_byte_ = _arg2 < 0 ? -1 : _arg2 & 0xFF;
      return old;
    }
    case 22:
      return fill_byte_;
    case 23:
      return swap_flag(read_msb_first_, _arg2 != 0);
    case 24:
      return read_msb_first_;
    case 25:
      // Random access has one bit order for both directions, so codes 23 and 25 set the same flag
      // there.
      return IsRandomAccess() ? swap_flag(read_msb_first_, _arg2 != 0) : swap_flag(write_msb_first_, _arg2 != 0);
    case 26:
      return IsRandomAccess() ? read_msb_first_ : write_msb_first_;
    case 27: {
      const int32_t old = pad_mask_ ? 1 : 0;
      pad_mask_ = _arg2 ? 0xFF : 0;
      return old;
    }
    case 28:
      return pad_mask_ ? 1 : 0;
    case 29:
    case 30:
    case 31:
      return SyncReadBuffer(_code - 29);
    case 32:
    case 33:
    case 34:
      return FlushWriteBuffer(_code - 32);
    // Ends reading: the rest of a partly read byte and the buffered bytes are dropped. Random
    // access streams stay readable.
    case 42:
      if (!(flags_ & k_readable)) return 1;
      AlignBits();
      if (!SyncReadBuffer(2)) return 0;
      if (!IsRandomAccess()) flags_ &= ~k_readable;
      return 1;
    case 43:
      if (!(flags_ & k_writable)) return 1;
      FlushBits();
      // On failure the unwritten bytes and the writable flag stay, so the call can be repeated.
      if (!FlushWriteBuffer(0)) return 0;
      flags_ &= ~k_writable;
      return 1;
    case 44:
      if (flags_ & k_writable) {
        FlushBits();
        FlushWriteBuffer(1);
      }
      // Returns 1 even if mode 1 had to drop bytes; short_write_ records that.
      return 1;
    case 49:
      return position_ == size_;
    case 51:
      // The tee is borrowed: neither Close nor the destructor deletes it, and null removes it.
      tee_ = static_cast<buffered_stream_c*>(_arg1);
      return 0;
    default:
      return 0;
  }
}

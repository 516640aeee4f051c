// The audio library's byte stream: optional read and write buffers, typed and bit-level reads and writes, and a
// numbered control interface. Concrete streams supply the raw operations.
#pragma once

#include <cstdint>

// Declares a byte stream whose public calls are non-virtual and whose concrete kinds plug in below
// them by overriding the raw operations, the close and Control. The 16-, 32- and 64-bit accessors
// are thin casts around two private routines, Get and Put, which take the byte count, the byte
// order and, for reads, whether to peek. Streams can be chained through an inner pointer, and
// GetFlags answers from the innermost one. Read, write and bit-level state are held in separate
// fields of the same object, next to signed 32-bit positions.
inline uint16_t SwapBytes16(uint16_t _v) { return uint16_t(_v >> 8 | _v << 8); }
inline uint32_t SwapBytes32(uint32_t _v) { return __builtin_bswap32(_v); }
inline uint64_t SwapBytes64(uint64_t _v) { return __builtin_bswap64(_v); }

// A value stored in big-endian byte order (on this little-endian host).
template <typename T, T (*Swap)(T)>
struct be_value_t {
  // Holds the swapped value, not the usable one: after Set(0x1234) on a 16-bit value this is
  // 0x3412, which lies in memory as the bytes 12 34.
  T stored;
  T Get() const { return Swap(stored); }
  // Swapping twice restores the value, so the same function serves both directions.
  void Set(T _value) { stored = Swap(_value); }
};
using be_u16_t = be_value_t<uint16_t, SwapBytes16>;
using be_u32_t = be_value_t<uint32_t, SwapBytes32>;
using be_u64_t = be_value_t<uint64_t, SwapBytes64>;

class buffered_stream_c {
 public:
  // Each flag is its own bit, so they combine with OR and are tested with AND, as IsRandomAccess
  // does.
  enum flags_e : int32_t { k_open = 1, k_readable = 2, k_writable = 4, k_random_access = 8, k_growable = 16 };

  buffered_stream_c() = default;
  // The object holds raw buffer pointers and an inner stream it may own; a memberwise copy would
  // share them between two objects.
  buffered_stream_c(const buffered_stream_c&) = delete;
  buffered_stream_c& operator=(const buffered_stream_c&) = delete;
  // Once this destructor runs the derived part is gone, so a virtual call made from it reaches the
  // base versions. A concrete stream whose close needs its own override has to close in its own
  // destructor.
  virtual ~buffered_stream_c();

  void Init(int32_t _flags, int32_t _position, int32_t _size);
  int32_t Close();
  void Attach(buffered_stream_c* _inner, bool _owned, int32_t _position, int32_t _write_position, int32_t _size,
              int32_t _clear_flags);

  int32_t Read(void* _buffer, int32_t _count);
  int32_t Peek(void* _buffer, int32_t _count);
  int32_t Write(const void* _buffer, int32_t _count);
  // A count of zero or less succeeds without touching the stream; otherwise a partial result
  // counts as failure just like an error.
  bool ReadAll(void* _buffer, int32_t _count) { return _count < 1 || Read(_buffer, _count) == _count; }
  bool WriteAll(const void* _buffer, int32_t _count) { return _count < 1 || Write(_buffer, _count) == _count; }

  int32_t Seek(int32_t _position);
  int32_t SeekRelative(int32_t _delta);
  int32_t SeekFromEnd(int32_t _delta);

  int32_t SetReadBufferSize(int32_t _bytes);
  int32_t SetWriteBufferSize(int32_t _bytes);

  int8_t ReadS8();
  uint8_t ReadU8();
  char ReadChar() { return char(ReadU8()); }
  int8_t PeekS8();
  uint8_t PeekU8();
  char PeekChar() { return char(PeekU8()); }
  bool WriteU8(uint8_t _value);
  bool WriteChar(char _value) { return WriteU8(uint8_t(_value)); }

  // The signed forms reinterpret the unsigned result, so the bytes FE FF read as 0xFFFE give -2.
  int16_t ReadS16LE() { return int16_t(ReadU16LE()); }
  // The arguments of Get are the byte count, big-endian and peek, in that order; swapping the two
  // booleans would still compile.
  uint16_t ReadU16LE() { return uint16_t(Get(2, false, false)); }
  int16_t PeekS16LE() { return int16_t(PeekU16LE()); }
  uint16_t PeekU16LE() { return uint16_t(Get(2, false, true)); }
  // The value is widened to 64 bits on the way in, so Put needs the byte count to know how much of
  // it to store.
  bool WriteU16LE(uint16_t _value) { return Put(_value, 2, false); }
  int16_t ReadS16BE() { return int16_t(ReadU16BE()); }
  uint16_t ReadU16BE() { return uint16_t(Get(2, true, false)); }
  int16_t PeekS16BE() { return int16_t(PeekU16BE()); }
  uint16_t PeekU16BE() { return uint16_t(Get(2, true, true)); }
  bool WriteU16BE(uint16_t _value) { return Put(_value, 2, true); }

  int32_t ReadS32LE() { return int32_t(ReadU32LE()); }
  uint32_t ReadU32LE() { return uint32_t(Get(4, false, false)); }
  int32_t PeekS32LE() { return int32_t(PeekU32LE()); }
  uint32_t PeekU32LE() { return uint32_t(Get(4, false, true)); }
  bool WriteU32LE(uint32_t _value) { return Put(_value, 4, false); }
  int32_t ReadS32BE() { return int32_t(ReadU32BE()); }
  uint32_t ReadU32BE() { return uint32_t(Get(4, true, false)); }
  int32_t PeekS32BE() { return int32_t(PeekU32BE()); }
  uint32_t PeekU32BE() { return uint32_t(Get(4, true, true)); }
  bool WriteU32BE(uint32_t _value) { return Put(_value, 4, true); }

  int64_t ReadS64LE() { return int64_t(ReadU64LE()); }
  uint64_t ReadU64LE() { return Get(8, false, false); }
  int64_t PeekS64LE() { return int64_t(PeekU64LE()); }
  uint64_t PeekU64LE() { return Get(8, false, true); }
  bool WriteU64LE(uint64_t _value) { return Put(_value, 8, false); }
  int64_t ReadS64BE() { return int64_t(ReadU64BE()); }
  uint64_t ReadU64BE() { return Get(8, true, false); }
  int64_t PeekS64BE() { return int64_t(PeekU64BE()); }
  uint64_t PeekU64BE() { return Get(8, true, true); }
  bool WriteU64BE(uint64_t _value) { return Put(_value, 8, true); }

  int32_t ReadUntil(char* _buffer, int32_t _capacity, char _delimiter);
  // The delimiter is the zero byte, which makes this the reader for zero-terminated text.
  int32_t ReadString(char* _buffer, int32_t _capacity) { return ReadUntil(_buffer, _capacity, '\0'); }
  bool WriteString(const char* _text);
  bool WriteText(const char* _text);

  uint32_t ReadBit() { return ReadBits(1); }
  uint32_t ReadBits(int _count);
  uint32_t PeekBit() { return PeekBits(1); }
  uint32_t PeekBits(int _count);
  void SkipBits(int _count);
  void AlignBits();
  int GetBitPosition();
  bool WriteBit(uint32_t _bit) { return WriteBits(_bit, 1); }
  bool WriteBits(uint32_t _value, int _count);
  bool FlushBits();

  int32_t SyncReadBuffer(int _mode);
  int32_t FlushWriteBuffer(int _mode);

  // Control codes of the base stream (0 position, 2 end of input, 4 size, ...); setters return the old value.
  virtual int32_t Control(int32_t _code, void* _arg1, int32_t _arg2);

  // With an inner stream attached this reports that stream's flags, while IsRandomAccess tests the
  // flags of this object; the two can differ.
  int32_t GetFlags() { return Innermost()->flags_; }

 protected:
  // None of these is pure, so a concrete stream overrides just the operations it needs and
  // inherits the base behaviour for the others.
  virtual int32_t CloseStream();
  virtual int32_t RawRead(void* _buffer, int32_t _count);
  virtual int32_t RawPeek(void* _buffer, int32_t _count);
  virtual int32_t RawWrite(const void* _buffer, int32_t _count);
  virtual int32_t RawSeek(int32_t _position);

  // The base stream's close for concrete streams that add their own.
  int32_t BaseCloseStream() { return buffered_stream_c::CloseStream(); }

  // Starts without k_open, so a newly constructed object does not count as open.
  int32_t flags_ = 0;
  // Signed 32-bit, so no offset beyond 2147483647 can be represented; ClampedSum below yields sums
  // within the same range.
  int32_t position_ = 0;
  int32_t write_position_ = 0;
  int32_t size_ = 0;

 private:
  buffered_stream_c* Innermost();
  int32_t ReadBuffered(uint8_t* _buffer, int32_t _count);
  int32_t WriteBuffered(const uint8_t* _buffer, int32_t _count);
  int32_t FillReadBuffer();
  void DropReadBuffer();
  // Takes the buffer pointer and its capacity by address, so one routine can serve both the read
  // and the write side.
  int32_t SetBuffer(uint8_t** _buffer, uint8_t* _inline, int32_t* _capacity, int32_t _bytes);
  uint64_t Get(int _bytes, bool _big_endian, bool _peek);
  bool Put(uint64_t _value, int _bytes, bool _big_endian);
  uint32_t TakeBits(int _count, bool _peek);
  bool IsRandomAccess() const { return (flags_ & k_random_access) != 0; }

  // Eight bytes, as wide as the largest typed access.
  uint8_t read_inline_[8] = {};
  uint8_t* read_buffer_ = nullptr;
  int32_t read_capacity_ = 0;
  int32_t read_fill_ = 0;
  int32_t read_cursor_ = 0;
  int32_t read_offset_ = 0;
  bool read_dirty_ = false;

  uint8_t write_inline_[8] = {};
  uint8_t* write_buffer_ = nullptr;
  int32_t write_capacity_ = 0;
  int32_t write_fill_ = 0;

  bool read_msb_first_ = false;
  int bit_position_ = 0;
  uint8_t bit_byte_ = 0;
  bool write_msb_first_ = false;
  int write_bit_count_ = 0;
  uint8_t write_bit_byte_ = 0;
  uint8_t pad_mask_ = 0;
  // Wider than a byte so that -1 stays distinct from the values 0 to 255.
  int32_t fill_byte_ = -1;
  bool short_read_ = false;
  bool short_write_ = false;

  buffered_stream_c* inner_ = nullptr;
  bool owns_inner_ = false;
  buffered_stream_c* tee_ = nullptr;
};

// Position plus count in 64 bits, held to the signed 32-bit range.
inline int32_t ClampedSum(int64_t _a, int64_t _b) {
  // Two 32-bit operands cannot overflow here: 2147483647 + 10 is formed exactly and then held at
  // 2147483647. The 64-bit addition itself is unchecked, so the operands must stay well inside
  // that range.
  const int64_t sum = _a + _b;
  return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : int32_t(sum);
}

/*
 * Checks the buffered stream and its memory and range variants against byte patterns whose results
 * can be worked out by hand. Most tests open a stream over a local block, move or transfer data,
 * then compare the returned counts, the position and the bytes. State such as the position, bit
 * offset and fill settings carries over from one call to the next, so the order of the lines
 * within a test matters.
 */
#include "audio/buffered_stream.h"
#include "audio/memory_stream.h"
#include "audio/range_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "mpeg_test_support.h"

namespace {

// The values step by 7 modulo 256 (1, 8, 15, and 253 then 4 at indexes 36 and 37). As 7 is odd,
// they repeat only after 256 bytes, so a read at a slightly wrong offset shows.
std::vector<uint8_t> Counting(size_t _n) {
  std::vector<uint8_t> bytes(_n);
  for (size_t i = 0; i < _n; ++i) bytes[i] = uint8_t(i * 7 + 1);
  return bytes;
}

// Counts the raw reads a skip makes.
class chunk_counter_c : public memory_stream_c {
 public:
  std::vector<int32_t> reads;

 protected:
  int32_t RawRead(void* _buffer, int32_t _count) override {
    // Records the size asked for, not the count returned.
    reads.push_back(_count);
    return memory_stream_c::RawRead(_buffer, _count);
  }
};

}  // namespace

TEST(ByteOrder, SwapsAndBigEndianHolders) {
  EXPECT_EQ(SwapBytes16(0x1234), 0x3412);
  EXPECT_EQ(SwapBytes32(0x12345678u), 0x78563412u);
  EXPECT_EQ(SwapBytes64(0x0102030405060708ull), 0x0807060504030201ull);
  be_u32_t v;
  v.Set(0xA1B2C3D4u);
  uint8_t raw[4];
  // Looks at the stored bytes themselves: the most significant, 0xA1, must come first whatever the
  // byte order of the host.
  std::memcpy(raw, &v, 4);
  EXPECT_EQ(raw[0], 0xA1);
  EXPECT_EQ(raw[3], 0xD4);
  EXPECT_EQ(v.Get(), 0xA1B2C3D4u);
}

TEST(MemoryStream, ReadPastTheEndAndTypedValues) {
  std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
  memory_stream_c s;
  ASSERT_EQ(s.Open(bytes.data(), 5, 0), 0);
  uint8_t out[8];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(s.Read(out, 8), 5);
  EXPECT_EQ(s.Control(9, nullptr, 0), 1);
  EXPECT_EQ(out[4], 5);
  EXPECT_EQ(out[5], 0xEE);  // no fill byte: untouched
  EXPECT_EQ(s.Control(10, nullptr, 0), 1);
  // The 1 seen after the short read has gone back to 0 through the call with code 10 before it.
  EXPECT_EQ(s.Control(9, nullptr, 0), 0);
  s.Seek(3);
  EXPECT_EQ(s.ReadU32LE(), 0x0504u);  // missing bytes are zeros
  s.Seek(3);
  // With 0xAA set, the two bytes missing after 4 and 5 read as AA instead of zero, giving
  // 0x0405AAAA.
  s.Control(21, nullptr, 0xAA);
  EXPECT_EQ(s.ReadU32BE(), 0x0405AAAAu);
  s.Seek(0);
  // The peek must not move the position: the next read sees the same bytes 1 and 2, in the other
  // order, and only then is the position 2 with 3 bytes left.
  EXPECT_EQ(s.PeekU16BE(), 0x0102);
  EXPECT_EQ(s.ReadS16LE(), 0x0201);
  EXPECT_EQ(s.Control(0, nullptr, 0), 2);
  EXPECT_EQ(s.Control(13, nullptr, 0), 3);
  EXPECT_EQ(s.Control(2, nullptr, 0), 0);
  s.Seek(5);
  EXPECT_EQ(s.Control(2, nullptr, 0), 1);
}

TEST(MemoryStream, NullBufferSkipReadsChunksOf256) {
  std::vector<uint8_t> bytes = Counting(1000);
  chunk_counter_c s;
  s.Open(bytes.data(), 1000, 0);
  EXPECT_EQ(s.Read(nullptr, 1000), 1000);
  // 1000 bytes are three chunks of 256, 768 in all, and a last one of 232.
  EXPECT_EQ(s.reads, (std::vector<int32_t>{256, 256, 256, 232}));
}

TEST(MemoryStream, SeekLimits) {
  std::vector<uint8_t> bytes = Counting(100);
  memory_stream_c s;
  s.Open(bytes.data(), 100, 0);
  // Targets outside the data are held at 0 or at the size, and Seek returns the position reached,
  // not the one asked for.
  const struct { int32_t to, expect; } cases[] = {{-5, 0}, {40, 40}, {100, 100}, {1000, 100}};
  for (const auto& c : cases) EXPECT_EQ(s.Seek(c.to), c.expect) << c.to;
  s.Seek(10);
  EXPECT_EQ(s.SeekRelative(-20), 0);
  EXPECT_EQ(s.SeekFromEnd(-1), 99);
  EXPECT_EQ(s.ReadU8(), bytes[99]);
}

TEST(MemoryStream, ReadBufferGivesTheSameBytesAcrossSeeksAndPeeks) {
  std::vector<uint8_t> bytes = Counting(3000);
  // Covers no buffer, buffers smaller than the 16-byte peek (4 and 8) and larger ones; the bytes
  // must not depend on the choice.
  for (int32_t buffer : {0, 4, 8, 64, 1000}) {
    memory_stream_c s;
    s.Open(bytes.data(), 3000, 0);
    ASSERT_EQ(s.SetReadBufferSize(buffer), 1);
    std::vector<uint8_t> got(3000);
    int32_t at = 0;
    // The steps add up to 3000, the whole block, and mix reads within a buffer with reads that run
    // past it.
    for (int32_t step : {1, 3, 100, 7, 600, 1, 2288}) {
      uint8_t peek[16] = {};
      s.Peek(peek, 16);
      EXPECT_EQ(0, std::memcmp(peek, bytes.data() + at, size_t(std::min(16, 3000 - at)))) << buffer;
      at += s.Read(got.data() + at, std::min(step, 3000 - at));
    }
    EXPECT_EQ(at, 3000);
    EXPECT_EQ(got, bytes) << buffer;
    // A jump back from the end and a second one further back: data still buffered from the earlier
    // position must not be returned.
    s.Seek(1234);
    EXPECT_EQ(s.ReadU8(), bytes[1234]) << buffer;
    s.Seek(5);
    EXPECT_EQ(s.ReadU8(), bytes[5]) << buffer;
  }
}

TEST(MemoryStream, WritesGrowTheCallersBlockAndTruncateOnClose) {
  uint8_t* block = static_cast<uint8_t*>(std::malloc(4));
  int32_t size = 0;
  {
    // The inner scope ends the stream's life before size and block are checked, as closing cuts
    // the size. The block stays with the caller, who frees it through the pointer the stream may
    // have changed while growing.
    memory_stream_c s;
    s.OpenGrowable(&block, &size, 16);
    EXPECT_TRUE(s.WriteString("hello"));
    EXPECT_TRUE(s.WriteU32BE(0x01020304));
    // "hello" with its terminator takes 6 bytes and the 32-bit value 4.
    EXPECT_EQ(size, 10);
    EXPECT_EQ(s.Control(4, nullptr, 0), 10);
    s.Seek(2);
    EXPECT_TRUE(s.WriteU8('L'));
    EXPECT_EQ(s.Control(36, nullptr, 1), 0);
    EXPECT_EQ(s.Control(37, nullptr, 0), 1);
    s.Seek(0);
    char text[8];
    // Reading through the terminator leaves the position at 6, which becomes the final size.
    EXPECT_EQ(s.ReadString(text, 8), 1);
    EXPECT_STREQ(text, "heLlo");
  }
  EXPECT_EQ(size, 6);  // cut at the position at close
  EXPECT_EQ(0, std::memcmp(block, "heLlo", 6));
  std::free(block);

  // A fixed block keeps its size: writes past it are short.
  uint8_t fixed[4] = {};
  memory_stream_c s;
  s.Open(fixed, 4, memory_stream_c::k_open_writable);
  EXPECT_EQ(s.Write("abcdef", 6), 4);
  EXPECT_EQ(s.Control(11, nullptr, 0), 1);
  memory_stream_c read_only;
  read_only.Open(fixed, 4, 0);
  EXPECT_EQ(read_only.Write("a", 1), 0);
}

TEST(MemoryStream, StringsAndDelimiters) {
  const char text[] = "line one\nsecond line that is long\nx";
  memory_stream_c s;
  // Leaves out the literal's terminator, so the stream ends right after 'x'.
  s.Open(const_cast<char*>(text), int32_t(sizeof text - 1), 0);
  // Room for nine characters and a terminator, so the second line is cut to "second li".
  char buffer[10];
  EXPECT_EQ(s.ReadUntil(buffer, 10, '\n'), 1);
  EXPECT_STREQ(buffer, "line one");
  EXPECT_EQ(s.ReadUntil(buffer, 10, '\n'), 0);  // too long: cut, the rest up to the delimiter skipped
  EXPECT_STREQ(buffer, "second li");
  EXPECT_EQ(s.ReadUntil(buffer, 10, '\n'), 0);  // the end before a delimiter
  EXPECT_STREQ(buffer, "x");
  EXPECT_EQ(s.ReadUntil(buffer, 0, '\n'), 0);
}

TEST(BitReads, BothOrdersOnRandomAccessAndSequentialStreams) {
  const std::vector<uint8_t> bytes = {0xAB, 0xCD, 0xEF};
  for (bool sequential : {false, true}) {
    memory_stream_c memory;
    memory.Open(const_cast<uint8_t*>(bytes.data()), 3, 0);
    sequential_stream_c pipe(bytes.data(), bytes.size());
    // Both kinds go through the same checks; the sequential one must give the peeked bits again
    // without seeking back.
    buffered_stream_c& s = sequential ? static_cast<buffered_stream_c&>(pipe) : memory;
    s.Control(23, nullptr, 1);
    EXPECT_EQ(s.PeekBits(12), 0xABCu) << sequential;
    EXPECT_EQ(s.ReadBits(12), 0xABCu) << sequential;
    EXPECT_EQ(s.ReadBits(4), 0xDu) << sequential;
    EXPECT_EQ(s.ReadBit(), 1u);
    // One bit of 0xEF is used; aligning drops the other seven, which puts the stream at its end.
    s.AlignBits();
    EXPECT_EQ(s.ReadBits(4), 0u);  // past the end
  }
  memory_stream_c s;
  s.Open(const_cast<uint8_t*>(bytes.data()), 3, 0);
  EXPECT_EQ(s.ReadBits(4), 0xBu);  // least significant first by default
  // The high half of 0xAB (A) becomes the low four bits and the low half of 0xCD (D) the high
  // four, hence 0xDA. Twelve bits are then used, 4 of them in the second byte.
  EXPECT_EQ(s.ReadBits(8), 0xDAu);
  EXPECT_EQ(s.GetBitPosition(), 4);
}

TEST(BitWrites, RewriteBytesInPlaceAndPadPastTheEnd) {
  uint8_t block[2] = {0xFF, 0xFF};
  memory_stream_c s;
  s.Open(block, 2, memory_stream_c::k_open_writable);
  s.Control(25, nullptr, 1);
  EXPECT_TRUE(s.WriteBits(0x0, 4));
  EXPECT_TRUE(s.FlushBits());
  // Four zero bits replace the top half and the old low half stays. The flush ends this byte, so
  // the next bits go to block[1].
  EXPECT_EQ(block[0], 0x0F);
  EXPECT_TRUE(s.WriteBits(0x5, 3));
  // 101 goes in the top three bits over 11111 already there: 10111111 is 0xBF. It is in the block
  // without a flush.
  EXPECT_EQ(block[1], 0xBF);

  uint8_t* grown = nullptr;
  int32_t size = 0;
  memory_stream_c g;
  g.OpenGrowable(&grown, &size, 0);
  g.Control(27, nullptr, 1);
  g.Control(25, nullptr, 1);
  EXPECT_TRUE(g.WriteBits(0x2, 3));
  EXPECT_TRUE(g.FlushBits());
  g.Close();
  ASSERT_EQ(size, 1);
  // 010 followed by five padding ones is 01011111, or 0x5F; there was no old byte to keep.
  EXPECT_EQ(grown[0], 0x5F);
  std::free(grown);
}

TEST(RangeStream, OpensOverARangeAndRefusesAMisplacedSequentialStream) {
  std::vector<uint8_t> bytes = Counting(100);
  memory_stream_c memory;
  memory.Open(bytes.data(), 100, 0);
  range_stream_c range;
  ASSERT_EQ(range.Open(&memory, 90, 50), 0);
  // Only 10 bytes lie between offset 90 and the end of the 100, so the range of 50 is shortened to
  // that.
  EXPECT_EQ(range.Control(4, nullptr, 0), 10);
  uint8_t out[20];
  EXPECT_EQ(range.Read(out, 20), 10);
  EXPECT_EQ(out[0], bytes[90]);
  range.Seek(3);
  EXPECT_EQ(range.ReadU8(), bytes[93]);

  sequential_stream_c pipe(bytes.data(), bytes.size());
  range_stream_c over_pipe;
  EXPECT_EQ(over_pipe.Open(&pipe, 0, 10), 0);
  EXPECT_EQ(over_pipe.GetFlags() & buffered_stream_c::k_writable, 0);
  // Takes the pipe to offset 4; it cannot go back to 0, where the next range starts, so that Open
  // must fail.
  pipe.Read(out, 4);
  range_stream_c misplaced;
  EXPECT_EQ(misplaced.Open(&pipe, 0, 10), -1);
  memory_stream_c closed;
  EXPECT_EQ(misplaced.Open(&closed, 0, 10), -1);
}

TEST(BufferedStream, TeeReceivesWhatIsReadAndAttachForwards) {
  std::vector<uint8_t> bytes = Counting(50);
  memory_stream_c source;
  source.Open(bytes.data(), 50, 0);
  uint8_t* copy = nullptr;
  int32_t copy_size = 0;
  memory_stream_c tee;
  tee.OpenGrowable(&copy, &copy_size, 0);
  source.Control(51, &tee, 0);
  uint8_t out[20];
  source.Read(out, 20);
  source.Read(nullptr, 5);
  // 20 bytes read and 5 skipped: a skip with a null buffer reaches the tee as well.
  EXPECT_EQ(copy_size, 25);
  EXPECT_EQ(0, std::memcmp(copy, bytes.data(), 25));
  tee.Close();
  std::free(copy);

  auto* inner = new memory_stream_c;
  inner->Open(bytes.data(), 50, 0);
  buffered_stream_c outer;
  outer.Attach(inner, true, 10, -1, -1, 0);
  EXPECT_EQ(outer.ReadU8(), bytes[0]);  // the inner stream's raw position was left alone
  // The position counts on from the 10 given to Attach, although the byte read was the inner
  // stream's first.
  EXPECT_EQ(outer.Control(0, nullptr, 0), 11);
  EXPECT_EQ(outer.Close(), 0);
}

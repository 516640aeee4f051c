/*
 * Checks that SerializeFloats writes a field as one tagged chunk, reads it back unchanged and
 * refuses a fifth float in both directions.
 */
#include "level/chunk_fields.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace chunk_fields_test {

std::vector<uint8_t> Written(CChunkSaver& _saver) {
  const ofs_file_c* out = _saver.GetOutputFile();
  return out ? std::vector<uint8_t>(out->GetData(), out->GetData() + out->GetSize()) : std::vector<uint8_t>();
}

// Up to four floats go as one chunk and come back; a fifth is refused before anything is written or read.
TEST(ChunkFields, FloatsOfOneFieldAreFourAtMost) {
  for (uint32_t count = 1; count <= 4; ++count) {
    SCOPED_TRACE(count);
    float values[4] = {1.5f, -2.0f, 3.25f, 0.125f};
    CChunkSaver out;
    out.Open(CChunkSaver::k_write, nullptr, 0);
    SerializeFloats(out, "vale", values, count);
    std::vector<uint8_t> bytes = Written(out);
    // Eight header bytes plus four per float, so three floats make 20.
    EXPECT_EQ(bytes.size(), 8 + 4 * count);
    // The nines show that elements past count are left alone by the read.
    float back[4] = {9, 9, 9, 9};
    CChunkSaver in;
    ASSERT_TRUE(in.Open(CChunkSaver::k_read, bytes.data(), uint32_t(bytes.size())));
    SerializeFloats(in, "vale", back, count);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(back[i], i < count ? values[i] : 9.0f) << i;
  }
  float five[5] = {1, 2, 3, 4, 5};
  CChunkSaver out;
  out.Open(CChunkSaver::k_write, nullptr, 0);
  EXPECT_THROW(SerializeFloats(out, "vale", five, 5), std::logic_error);
  EXPECT_TRUE(Written(out).empty());
  // The header announces 20 bytes, low byte first, and they are all there. The refusal is
  // therefore due to the count and not to short data.
  uint8_t chunk[28] = {'v', 'a', 'l', 'e', 20};
  CChunkSaver in;
  ASSERT_TRUE(in.Open(CChunkSaver::k_read, chunk, sizeof chunk));
  EXPECT_THROW(SerializeFloats(in, "vale", five, 5), std::logic_error);
  EXPECT_EQ(five[4], 5.0f);
}

}  // namespace chunk_fields_test

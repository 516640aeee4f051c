// Nested chunk files: the byte layout, finding fields in any order, missing chunks and hostile sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/chunk_saver.h"
#include "core/string.h"
#include "support.h"

namespace {

using bytes_t = std::vector<uint8_t>;

uint32_t Id(const char* _text) {
  return uint32_t(uint8_t(_text[0])) | uint32_t(uint8_t(_text[1])) << 8 | uint32_t(uint8_t(_text[2])) << 16 |
         uint32_t(uint8_t(_text[3])) << 24;
}

bytes_t Taken(CChunkSaver& _saver) {
  const ofs_file_c* out = _saver.GetOutputFile();
  bytes_t bytes(out->GetData(), out->GetData() + out->GetSize());
  _saver.Close();
  return bytes;
}

void Put(bytes_t& _b, const char* _id, uint32_t _size) {
  _b.insert(_b.end(), _id, _id + 4);
  for (int i = 0; i < 4; ++i) _b.push_back(uint8_t(_size >> (8 * i)));
}

bytes_t Example() {
  CChunkSaver saver;
  EXPECT_TRUE(saver.Open(0, nullptr, 0));
  string_c name("ab");
  EXPECT_TRUE(saver.OpenChunk("acac"));
  saver.Data(Id("name"), name);
  saver.CloseChunk();
  return Taken(saver);
}

TEST(ChunkSaverTest, WritesTheNestedLayoutByteExact) {
  const bytes_t expected = {'a', 'c', 'a', 'c', 11, 0, 0, 0, 'n', 'a', 'm', 'e', 3, 0, 0, 0, 'a', 'b', 0};
  EXPECT_EQ(Example(), expected);
}

// A parent with three fields and a nested chunk, written by a "newer" saver with a field the reader skips.
bytes_t Record() {
  CChunkSaver saver;
  saver.Open(0, nullptr, 0);
  string_c name("plane");
  std::string tag("x");
  uint32_t speed = 250;
  uint16_t newer = 7;
  saver.OpenChunk("objt");
  saver.Data(Id("name"), name);
  saver.Data(Id("new_"), &newer, 2);
  saver.OpenChunk("wing");
  saver.Data(Id("tag_"), tag);
  saver.CloseChunk();
  saver.Data(Id("sped"), &speed, 4);
  saver.CloseChunk();
  saver.Data(Id("tail"), &speed, 4);
  return Taken(saver);
}

TEST(ChunkSaverTest, ReadsFieldsInAnyOrderAndKeepsDefaultsOfAbsentOnes) {
  bytes_t file = Record();
  CChunkSaver saver;
  ASSERT_TRUE(saver.Open(1, file.data(), uint32_t(file.size())));
  EXPECT_EQ(saver.GetMode(), 1);
  uint32_t speed = 0, tail = 0, absent = 42;
  string_c name;
  std::string tag = "default";
  ASSERT_TRUE(saver.OpenChunk("objt"));
  saver.Data(Id("sped"), &speed, 4);
  saver.Data(Id("miss"), &absent, 4);  // absent: the default survives, and the next read is not disturbed
  EXPECT_TRUE(saver.OpenChunk("wing"));
  saver.Data(Id("tag_"), tag);
  saver.CloseChunk();
  saver.Data(Id("name"), name);
  saver.CloseChunk();
  saver.Data(Id("tail"), &tail, 4);
  EXPECT_EQ(speed, 250u);
  EXPECT_EQ(absent, 42u);
  EXPECT_EQ(tag, "x");
  EXPECT_STREQ(name.GetData(), "plane");
  EXPECT_EQ(tail, 250u);
  EXPECT_EQ(saver.GetDepth(), -1);
}

TEST(ChunkSaverTest, MissingChunksNestAndPairWithTheirCloses) {
  bytes_t file = Record();
  CChunkSaver saver;
  ASSERT_TRUE(saver.Open(1, file.data(), uint32_t(file.size())));
  uint32_t value = 5;
  EXPECT_FALSE(saver.OpenChunk("gone"));
  EXPECT_FALSE(saver.OpenChunk("objt"));  // present in the file, but not inside a missing chunk
  saver.Data(Id("sped"), &value, 4);
  EXPECT_EQ(value, 5u);
  saver.CloseChunk();
  saver.CloseChunk();
  EXPECT_EQ(saver.GetDepth(), -1);
  EXPECT_TRUE(saver.OpenChunk("objt"));
  saver.Data(Id("sped"), &value, 4);
  EXPECT_EQ(value, 250u);
  // A raw read takes at most what the chunk holds.
  uint8_t four[4] = {9, 9, 9, 9};
  saver.Data(Id("new_"), four, 4);
  EXPECT_EQ(four[0], 7);
  EXPECT_EQ(four[2], 9);
}

TEST(ChunkSaverTest, AFieldOfTheParentsSiblingIsNotFoundInsideTheParent) {
  // "prnt" ends exactly where the top-level "next" begins: the look at the current position must stay inside.
  bytes_t file;
  Put(file, "prnt", 12);
  Put(file, "frst", 4);
  file.insert(file.end(), {1, 0, 0, 0});
  Put(file, "next", 4);
  file.insert(file.end(), {2, 0, 0, 0});
  CChunkSaver saver;
  ASSERT_TRUE(saver.Open(1, file.data(), uint32_t(file.size())));
  uint32_t first = 0, next = 0;
  ASSERT_TRUE(saver.OpenChunk("prnt"));
  saver.Data(Id("frst"), &first, 4);
  saver.Data(Id("next"), &next, 4);
  EXPECT_EQ(next, 0u);
  saver.CloseChunk();
  saver.Data(Id("next"), &next, 4);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(next, 2u);
}

TEST(ChunkSaverTest, HostileSizesNeitherHangNorReachOutside) {
  struct case_t {
    const char* what;
    bytes_t file;
  } cases[3];
  // A size that wraps a 32-bit "size + 8" to 0.
  cases[0].what = "wrapping size";
  Put(cases[0].file, "loop", 0xFFFFFFF8u);
  Put(cases[0].file, "loop", 0);
  // A child that claims more than its parent holds, with a valid chunk after the parent.
  cases[1].what = "child beyond its parent";
  Put(cases[1].file, "prnt", 8);
  Put(cases[1].file, "kid_", 1000);
  Put(cases[1].file, "want", 4);
  cases[1].file.insert(cases[1].file.end(), {3, 0, 0, 0});
  // A header cut short at the end of the file.
  cases[2].what = "cut header";
  Put(cases[2].file, "want", 4);
  cases[2].file.resize(6);
  for (case_t& c : cases) {
    SCOPED_TRACE(c.what);
    CChunkSaver saver;
    ASSERT_TRUE(saver.Open(1, c.file.data(), uint32_t(c.file.size())));
    uint32_t value = 0;
    string_c text("kept");
    saver.OpenChunk("prnt");
    saver.Data(Id("want"), &value, 4);
    EXPECT_EQ(value, 0u);
    saver.Data(Id("kid_"), text);  // cut to the parent's end: an empty payload
    saver.CloseChunk();
    saver.Data(Id("miss"), text);
  }
}

TEST(ChunkSaverTest, NestingBeyondTheLevelArrayIsRefusedAndStillPairs) {
  CChunkSaver writer;
  writer.Open(0, nullptr, 0);
  uint32_t deep = 1;
  int opened = 0;
  for (int i = 0; i < 70; ++i) opened += writer.OpenChunk("nest") ? 1 : 0;
  writer.Data(Id("deep"), &deep, 4);  // inside a refused level: not written
  for (int i = 0; i < 70; ++i) writer.CloseChunk();
  uint32_t after = 9;
  writer.Data(Id("aftr"), &after, 4);
  EXPECT_EQ(opened, CChunkSaver::k_max_levels);
  bytes_t file = Taken(writer);
  EXPECT_EQ(file.size(), 63u * 8 + 12);

  CChunkSaver reader;
  ASSERT_TRUE(reader.Open(1, file.data(), uint32_t(file.size())));
  opened = 0;
  for (int i = 0; i < 70; ++i) opened += reader.OpenChunk("nest") ? 1 : 0;
  EXPECT_EQ(opened, CChunkSaver::k_max_levels);
  for (int i = 0; i < 70; ++i) reader.CloseChunk();
  EXPECT_EQ(reader.GetDepth(), -1);
  after = 0;
  reader.Data(Id("aftr"), &after, 4);
  EXPECT_EQ(after, 9u);
}

TEST(ChunkSaverTest, OpenRefusesEmptyBuffersAndMissingFiles) {
  CChunkSaver saver;
  uint8_t byte = 0;
  EXPECT_FALSE(saver.Open(1, &byte, 0));
  EXPECT_FALSE(saver.Open(1, nullptr, 4));
  EXPECT_EQ(saver.GetMode(), 2);
  EXPECT_FALSE(saver.Open(1, (test_support::ScratchDir() + "/none.bin").c_str()));
  EXPECT_EQ(saver.GetMode(), 2);
}

TEST(ChunkSaverTest, NamedFilesGoThroughTheSaverAndTheLoader) {
  const std::string path = test_support::ScratchDir() + "/saved.chk";
  {
    CChunkSaver saver;
    ASSERT_TRUE(saver.Open(0, path.c_str()));
    string_c name("ab");
    saver.OpenChunk("acac");
    saver.Data(Id("name"), name);
    saver.CloseChunk();
  }
  EXPECT_EQ(test_support::ReadBytes(path), Example());
  CChunkSaver saver;
  ASSERT_TRUE(saver.Open(1, path.c_str()));
  std::string name;
  saver.OpenChunk("acac");
  saver.Data(Id("name"), name);
  EXPECT_EQ(name, "ab");
}

}  // namespace

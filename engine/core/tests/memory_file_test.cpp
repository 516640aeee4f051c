#include "core/file_error.h"
#include "core/file_loader.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "core/mbstring.h"
#include "core/string.h"
#include "core/wstring.h"

#include "support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const ofs_file_c& _file) {
  return std::vector<uint8_t>(_file.GetData(), _file.GetData() + _file.GetSize());
}

std::string Hex(const std::vector<uint8_t>& _bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : _bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// A loader and saver in memory, so that named files need no disk.
class memory_store_c : public file_loader_c, public file_saver_c {
 public:
  uint32_t GetSize(const char* _path) override {
    auto it = files.find(_path);
    if (it == files.end()) throw std::runtime_error("missing");
    return static_cast<uint32_t>(it->second.size());
  }
  uint32_t Load(const char* _path, void* _buffer, uint32_t _buffer_size) override {
    const std::vector<uint8_t>& bytes = files.at(_path);
    std::memcpy(_buffer, bytes.data(), std::min<size_t>(bytes.size(), _buffer_size));
    return static_cast<uint32_t>(bytes.size());
  }
  void Save(const char* _path, const void* _data, uint32_t _size) override {
    ++saves;
    auto* p = static_cast<const uint8_t*>(_data);
    files[_path] = std::vector<uint8_t>(p, p + _size);
  }
  std::map<std::string, std::vector<uint8_t>> files;
  int saves = 0;
};

}  // namespace

// The same writes as memfile_encoding.py, whose bytes come from the format's description.
TEST(MemoryFile, WordStreamMatchesIndependentEncoder) {
  ofs_file_c block;
  const uint8_t five[] = {1, 2, 3, 4, 5};
  block.Write(five, 5);
  ofs_file_c empty_block;

  ofs_file_c out;
  out << uint8_t(0x11) << uint32_t(0xDEADBEEF) << uint16_t(0x1234) << int8_t(-1);
  out << "abc" << uint16_t(7) << string_c("") << std::string("ab\0cd", 5);
  out << u"h\u00e9\u20ac" << 1.5f << std::u16string() << block << int16_t(-2);
  out << uint32_t('G' | 'E' << 8 | 'O' << 16 | 'M' << 24) << false << empty_block << int32_t(-100);
  out.SetAlignment(1);
  out << uint8_t(9) << uint32_t(0x01020304) << uint16_t(0xABCD) << "x" << -0.25f;

  std::string expected;
  ASSERT_EQ(test_support::RunPython(std::string(CORE_TEST_DIR) + "/memfile_encoding.py", {}, &expected), 0);
  while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
  EXPECT_EQ(Hex(Bytes(out)), expected);

  // Reading back gives every value, the string with the 0 cut at it.
  ifs_file_c in(out.GetData(), out.GetSize());
  uint8_t b = 0;
  uint32_t d = 0, tag = 0;
  uint16_t w = 0, w2 = 0;
  int8_t sb = 0;
  string_c s1, s2("keep"), s3;
  std::u16string u1, u2(u"keep");
  float f = 0;
  ifs_file_c sub;
  int16_t h = 0;
  bool flag = true;
  int32_t i = 0;
  in >> b >> d >> w >> sb >> s1 >> w2 >> s2 >> s3 >> u1 >> f >> u2 >> sub >> h >> tag >> flag;
  EXPECT_EQ(b, 0x11);
  EXPECT_EQ(d, 0xDEADBEEF);
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(sb, -1);
  EXPECT_STREQ(s1.GetData(), "abc");
  EXPECT_EQ(w2, 7);
  EXPECT_TRUE(s2.IsEmpty());
  EXPECT_STREQ(s3.GetData(), "ab");
  EXPECT_EQ(u1, u"h\u00e9\u20ac");
  EXPECT_EQ(f, 1.5f);
  EXPECT_TRUE(u2.empty());
  EXPECT_EQ(sub.GetSize(), 5u);
  EXPECT_EQ(sub.GetData()[4], 5);
  EXPECT_EQ(h, -2);
  EXPECT_EQ(tag, uint32_t('G' | 'E' << 8 | 'O' << 16 | 'M' << 24));
  EXPECT_FALSE(flag);
  ifs_file_c empty_sub(five, 5);
  in >> empty_sub >> i;
  EXPECT_EQ(empty_sub.GetSize(), 0u);
  EXPECT_EQ(empty_sub.GetData(), nullptr);
  EXPECT_EQ(i, -100);
}

TEST(MemoryFile, AlignmentOfTypedWrites) {
  ofs_file_c a;
  a << uint8_t(1) << uint32_t(0x04030201);
  EXPECT_EQ(Bytes(a), (std::vector<uint8_t>{1, 0, 0, 0, 1, 2, 3, 4}));
  ofs_file_c b;
  b << uint8_t(1) << uint16_t(0x0302);
  EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{1, 0, 2, 3}));
  ofs_file_c c;
  c.SetAlignment(0);  // taken as 1
  c << uint8_t(1) << uint16_t(0x0302);
  EXPECT_EQ(Bytes(c), (std::vector<uint8_t>{1, 2, 3}));
  ofs_file_c d;
  d << "abc";
  EXPECT_EQ(Bytes(d), (std::vector<uint8_t>{3, 0, 0, 0, 'a', 'b', 'c', 0}));
  ofs_file_c e;
  e << "ab" << uint32_t(5) << static_cast<const char*>(nullptr);
  EXPECT_EQ(e.GetSize(), 16u);
  EXPECT_EQ(e.GetData()[8], 5);
  // Writing inside the file overwrites in place and never shortens it.
  e.Seek(0, 0);
  e << uint8_t(0xFF);
  EXPECT_EQ(e.GetSize(), 16u);
  EXPECT_EQ(e.GetData()[0], 0xFF);
}

TEST(MemoryFile, ReadsPastTheEndLeaveTargetsUnchanged) {
  const uint8_t three[] = {1, 2, 3};
  ifs_file_c in(three, 3);
  uint32_t d = 77;
  in >> d;
  EXPECT_EQ(d, 77u);
  EXPECT_EQ(in.GetPosition(), 0u);
  uint8_t b = 0;
  in >> b;
  EXPECT_EQ(b, 1);
  uint16_t w = 5;
  in >> w;  // aligned to offset 2: one byte left
  EXPECT_EQ(w, 5);
  EXPECT_EQ(in.ReadDword(), 0u);
  EXPECT_EQ(in.GetPosition(), 1u);
  EXPECT_EQ(in.Peek(4), nullptr);
  EXPECT_NE(in.Peek(1), nullptr);

  // Counts that do not fit, including ones that would wrap 32-bit sums.
  const uint32_t counts[] = {10, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u};
  for (uint32_t n : counts) {
    std::vector<uint8_t> bytes = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24), 'h', 'e', 'l', 'l',
                                  'o'};
    ifs_file_c f(bytes.data(), static_cast<uint32_t>(bytes.size()));
    string_c s("old");
    f >> s;
    EXPECT_STREQ(s.GetData(), "old") << n;
    EXPECT_EQ(f.GetPosition(), 4u) << n;
    f.Seek(0, 0);
    std::u16string u(u"old");
    f >> u;
    EXPECT_EQ(u, u"old") << n;
    f.Seek(0, 0);
    ifs_file_c block(three, 3);
    f >> block;
    EXPECT_EQ(block.GetSize(), 3u) << n;
    EXPECT_EQ(f.GetPosition(), 4u) << n;
  }
  // A string whose terminator is missing stops at its count.
  const uint8_t open_text[] = {2, 0, 0, 0, 'a', 'b', 'c'};
  ifs_file_c t(open_text, sizeof open_text);
  std::string s;
  t >> s;
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(t.GetPosition(), 7u);
}

TEST(MemoryFile, SubFileViewsAndCopies) {
  ofs_file_c body;
  for (uint32_t i = 0; i < 3; ++i) body << i;
  ofs_file_c out;
  out << body << uint8_t(42);
  ifs_file_c parent(out.GetData(), out.GetSize());
  parent.Seek(0, 0);
  ifs_file_c view;
  parent >> view;
  EXPECT_EQ(view.GetSize(), 12u);
  EXPECT_EQ(view.GetPosition(), 0u);
  EXPECT_EQ(view.GetAlignment(), parent.GetAlignment());
  EXPECT_EQ(view.GetName(), parent.GetName());
  EXPECT_EQ(view.GetData(), parent.GetData() + 4);
  EXPECT_EQ(parent.GetPosition(), 16u);
  uint32_t v = 0;
  view >> v >> v;
  EXPECT_EQ(v, 1u);

  parent.Seek(0, 0);
  ifs_file_c copy;
  parent.ReadBlock(copy, true);
  EXPECT_EQ(copy.GetSize(), 12u);
  EXPECT_NE(copy.GetData(), parent.GetData() + 4);
  EXPECT_EQ(std::memcmp(copy.GetData(), parent.GetData() + 4, 12), 0);

  ifs_file_c deep(view);
  EXPECT_NE(deep.GetData(), view.GetData());
  EXPECT_EQ(deep.GetPosition(), 0u);
  ifs_file_c borrowed(view, false);
  EXPECT_EQ(borrowed.GetData(), view.GetData());
  // A block is a view only into its parent's bytes: the ownership of a view's memory is never taken.
  ifs_file_c assigned;
  assigned = view;
  EXPECT_NE(assigned.GetData(), view.GetData());
  EXPECT_EQ(assigned.GetSize(), 12u);
}

TEST(MemoryFile, SeekTellAndRawAccess) {
  std::vector<uint8_t> bytes(100, 7);
  ifs_file_c in(bytes.data(), 100);
  EXPECT_EQ(in.Tell(2), -100);
  EXPECT_EQ(in.Seek(-5, 0), 0u);
  EXPECT_EQ(in.Seek(110, 0), 100u);
  EXPECT_EQ(in.Tell(2), 0);
  EXPECT_EQ(in.Tell(1), 0);
  EXPECT_EQ(in.GetPointer(), nullptr);
  EXPECT_EQ(in.Seek(-10, 2), 90u);
  EXPECT_EQ(in.Seek(-100, 1), 0u);
  EXPECT_EQ(in.Seek(3, 7), 3u);
  uint8_t buffer[200];
  EXPECT_EQ(in.Read(buffer, 200), 97u);
  EXPECT_EQ(in.Read(buffer, 1), 0u);

  ifs_file_c none(nullptr, 10);
  EXPECT_EQ(none.GetSize(), 0u);
  ifs_file_c zero(bytes.data(), 0);
  EXPECT_EQ(zero.GetData(), nullptr);
  // The name is made from the whole 64-bit address.
  char expected[40];
  std::snprintf(expected, sizeof expected, "(0x%016llx)",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(bytes.data())));
  EXPECT_STREQ(in.GetName().GetData(), expected);

  ofs_file_c out;
  EXPECT_EQ(out.Seek(10, 0), 10u);
  EXPECT_EQ(Bytes(out), std::vector<uint8_t>(10, 0));
  EXPECT_EQ(out.Seek(-20, 1), 0u);
  out.WriteDword(0x04030201);
  out.WriteWord(0x0605);
  out.WriteByte(7);
  EXPECT_EQ(out.GetPosition(), 7u);
  EXPECT_EQ(out.GetData()[5], 6);
  EXPECT_EQ(out.Tell(2), -3);
  out.Seek(1, 0);
  out.SetAlignment(4);
  EXPECT_EQ(out.GetPosition(), 4u);
  out.Seek(0, 2);
  out.SetAlignment(8);
  EXPECT_EQ(out.GetSize(), 16u);
  // A file written into itself becomes a block of its earlier contents.
  out << out;
  EXPECT_EQ(out.GetSize(), 36u);
  EXPECT_EQ(out.GetData()[20], 1);
}

// A file grows ahead of its writes: what a seek or an alignment skips reads zero at every size, and a block of it in
// another file (written without a copy) and in itself holds the same bytes.
TEST(MemoryFile, SkippedBytesReadZeroAsTheFileGrows) {
  ofs_file_c out;
  std::vector<uint8_t> expected;
  for (int i = 0; i < 300; ++i) {
    out.WriteByte(static_cast<uint8_t>(i | 1));
    expected.push_back(static_cast<uint8_t>(i | 1));
    const int skip = i % 7 * 9;
    out.Seek(skip, 1);
    expected.resize(expected.size() + static_cast<size_t>(skip), 0);
    if (i % 50 == 0) {
      out.SetAlignment(16);
      expected.resize((expected.size() + 15) / 16 * 16, 0);
      out.SetAlignment(4);
    }
  }
  ASSERT_EQ(Bytes(out), expected);

  const uint32_t n = static_cast<uint32_t>(expected.size());
  std::vector<uint8_t> block = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  block.insert(block.end(), expected.begin(), expected.end());
  ofs_file_c other;
  other << out;
  EXPECT_EQ(Bytes(other), block);
  out.Seek(0, 2);
  out << out;
  std::vector<uint8_t> twice = expected;
  twice.resize((twice.size() + 3) / 4 * 4, 0);  // the length word is aligned
  twice.insert(twice.end(), block.begin(), block.end());
  EXPECT_EQ(Bytes(out), twice);
}

TEST(MemoryFile, NamedFilesGoThroughLoaderAndSaver) {
  memory_store_c store;
  {
    ofs_file_c unnamed;
    unnamed << uint32_t(1);
  }
  EXPECT_EQ(store.saves, 0);
  { ofs_file_c empty("data/empty.bin"); }
  ASSERT_EQ(store.files.count("data\\empty.bin"), 1u);
  EXPECT_TRUE(store.files["data\\empty.bin"].empty());
  {
    ofs_file_c named("data\\a.bin");
    named << "abc";
    ofs_file_c other("data\\b.bin");
    other << uint8_t(1);
    // Assignment saves what the file held, then takes the other's bytes and name.
    named = other;
    EXPECT_EQ(store.files["data\\a.bin"].size(), 8u);
    EXPECT_STREQ(named.GetName().GetData(), "data\\b.bin");
  }
  EXPECT_EQ(store.files["data\\b.bin"], std::vector<uint8_t>{1});

  EXPECT_EQ(ifs_file_c::GetFileSize("data/a.bin"), 8u);
  ifs_file_c in("data/a.bin");
  EXPECT_STREQ(in.GetName().GetData(), "data\\a.bin");
  string_c s;
  in >> s;
  EXPECT_STREQ(s.GetData(), "abc");
  // Owned bytes start on a 4-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(in.GetData()) % 4, 0u);
}

namespace {

class failing_saver_c : public file_saver_c {
 public:
  void Save(const char* _path, const void*, uint32_t) override {
    ++calls;
    throw file_error_c(_path, 9);
  }
  int calls = 0;
};

// Saves a file from a destructor, so that the save happens while another exception is passing.
struct saves_when_destroyed_t {
  ~saves_when_destroyed_t() { ofs_file_c late("z.bin"); }
};

}  // namespace

TEST(MemoryFile, SaveErrorsReachTheCaller) {
  failing_saver_c saver;
  ofs_file_c closed("x.bin");
  EXPECT_THROW(closed.Close(), file_error_c);
  EXPECT_TRUE(closed.GetName().IsEmpty());  // saved once: the destructor does not try again

  // With no exception in flight the destructor passes the error on.
  auto* named = new ofs_file_c("y.bin");
  try {
    delete named;
    ADD_FAILURE() << "no error";
  } catch (const file_error_c& error) {
    EXPECT_EQ(error.GetCause(), 9);
  }

  // A file whose scope an exception leaves is abandoned: the saver never sees it.
  saver.calls = 0;
  try {
    ofs_file_c abandoned("z.bin");
    abandoned << uint32_t(1);
    throw std::runtime_error("first");
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "first");
  }
  EXPECT_EQ(saver.calls, 0);

  // One made while an exception is passing is saved, and its error is logged so that the first arrives intact.
  testing::internal::CaptureStderr();
  try {
    saves_when_destroyed_t saves;
    throw std::runtime_error("first");
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "first");
  }
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(saver.calls, 1);
  EXPECT_EQ(log, "file_error_c: path=\"z.bin\" cause=9 message=\"Disk full\"\n");
}

TEST(MemoryFile, StringClassesShareTheEncoding) {
  ofs_file_c out;
  out << wstring_c(u"h\u00e9") << mbstring_c("mb") << wstring_c() << mbstring_c();
  const std::vector<uint8_t> expected = {2, 0, 0,   0,   'h', 0, 0xE9, 0, 0, 0, 0, 0, 2, 0,
                                         0, 0, 'm', 'b', 0,   0, 0,    0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(out), expected);
  ifs_file_c in(out.GetData(), out.GetSize());
  wstring_c w, w_empty(u"x");
  mbstring_c m, m_empty("x");
  in >> w >> m >> w_empty >> m_empty;
  EXPECT_EQ(std::u16string(w.GetData()), u"h\u00e9");
  EXPECT_STREQ(m.GetData(), "mb");
  EXPECT_EQ(w_empty.GetLength(), 0u);
  EXPECT_TRUE(m_empty.IsEmpty());
  // Past the end nothing changes.
  in >> w >> m;
  EXPECT_EQ(std::u16string(w.GetData()), u"h\u00e9");
  EXPECT_STREQ(m.GetData(), "mb");

  // A memory block's name reads as the current directory followed by the address text.
  SetCurrentDirectory("c:\\game");
  ifs_file_c named(expected.data(), 4);
  SetCurrentDirectory("");
  EXPECT_EQ(std::string(named.GetName().GetData()).rfind("c:\\game\\(0x", 0), 0u);
}

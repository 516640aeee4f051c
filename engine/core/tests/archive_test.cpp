// The archive reader against archives made by an independent writer (rlx_write.py).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/archive_access.h"
#include "core/file_error.h"
#include "core/ifs_file.h"
#include "core/rlx_file.h"
#include "support.h"

namespace {

using bytes_t = std::vector<uint8_t>;

struct entry_t {
  std::string name;  // as stored, with '\\'
  std::string mode;
  bytes_t data;
};

bytes_t Text(const std::string& _s) { return bytes_t(_s.begin(), _s.end()); }

// Seven-bit noise: deflate gains little on it, so the stream stays longer than one read chunk.
bytes_t Noise(size_t _size, uint32_t _seed) {
  // The standard fixes this generator's sequence, so a seed gives the same bytes on each platform.
  // With 7 random bits per byte, the 300 * 1024 = 307200 bytes of big.bin cannot shrink much below
  // 7/8 of that, about 268800.
  std::mt19937 random(_seed);
  bytes_t out(_size);
  for (uint8_t& b : out) b = uint8_t(random() & 0x7F);
  return out;
}

// Writes the entries' sources and runs the writer; options go before the entries.
std::string WriteArchive(const std::string& _dir, const std::string& _file, const std::vector<entry_t>& _entries,
                         const std::vector<std::string>& _options = {}) {
  const std::string out = _dir + "/" + _file;
  std::vector<std::string> args = {out};
  args.insert(args.end(), _options.begin(), _options.end());
  int n = 0;
  for (const entry_t& e : _entries) {
    const std::string source = _dir + "/" + _file + ".src" + std::to_string(n++);
    test_support::WriteBytes(source, e.data);
    args.insert(args.end(), {e.name, e.mode, source});
  }
  // EXPECT and not ASSERT, since gtest's fatal checks work only in functions that return void.
  // After a failed run the path is still returned, so later failures in the same test may only
  // follow from this one.
  EXPECT_EQ(test_support::RunPython(std::string(CORE_TEST_DIR) + "/../tools/rlx_write.py", args), 0);
  return out;
}

bytes_t Contents(const ifs_file_c& _file) { return bytes_t(_file.GetData(), _file.GetData() + _file.GetSize()); }

std::string Upper(std::string _s) {
  for (char& c : _s) c = char(toupper(static_cast<unsigned char>(c)));
  return _s;
}

std::string Slashes(std::string _s) {
  for (char& c : _s) c = c == '\\' ? '/' : c;
  return _s;
}

// Runs the action and turns a file_error_c into its cause, with -1 for an action that completes.
// Other exception types pass through and fail the test, so they cannot be mistaken for a cause.
int CauseOf(const std::function<void()>& _action) {
  try {
    _action();
  } catch (const file_error_c& error) {
    return error.GetCause();
  }
  return -1;
}

class ArchiveTest : public ::testing::Test {
 protected:
  // gtest makes a new fixture for each test, so each starts with a newly written main.rlx. The
  // order of the entries matters: tests take entries_[1] and entries_[2] by index, and the
  // cut-directory check counts on readme.txt being the first record.
  void SetUp() override {
    dir_ = test_support::ScratchDir();
    entries_ = {
        {"readme.txt", "stored", Text("plain bytes\r\n")},
        {"data\\common\\x.txt", "deflate", Text(std::string(5000, 'x') + "tail")},
        {"data\\big.bin", "deflate", Noise(300 * 1024, 7)},
        {"data\\empty.dat", "stored", {}},
        {"Data\\Mixed\\Case.BIN", "stored", Noise(1000, 9)},
    };
    primary_ = WriteArchive(dir_, "main.rlx", entries_);
  }

  std::string dir_;
  std::vector<entry_t> entries_;
  std::string primary_;
};

TEST_F(ArchiveTest, EveryEntryLoadsByNameInAnyCaseAndSeparator) {
  archive_access_c archive(primary_.c_str());
  for (const entry_t& e : entries_) {
    for (const std::string& name : {e.name, Upper(e.name), Slashes(e.name)}) {
      SCOPED_TRACE(name);
      ifs_file_c file(name.c_str());
      EXPECT_EQ(Contents(file), e.data);
      EXPECT_EQ(ifs_file_c::GetFileSize(name.c_str()), e.data.size());
    }
  }
  // Cause 2 is a missing file. This check already fails if nothing is thrown, so the try block
  // below needs no failure of its own and looks only at the path in the error.
  EXPECT_EQ(CauseOf([] { ifs_file_c file("data\\missing.txt"); }), 2);
  try {
    ifs_file_c file("data\\missing.txt");
  } catch (const file_error_c& error) {
    EXPECT_STREQ(error.GetPath().GetData(), "data\\missing.txt");
  }
}

TEST_F(ArchiveTest, DuplicateNamesGiveTheFirstInDirectoryOrder) {
  std::vector<entry_t> entries = {
      {"data/dup.txt", "stored", Text("slash")},
      {"DATA\\Dup.txt", "stored", Text("upper")},
      {"data\\dup.txt", "stored", Text("lower")},
      {"data\\DUP.TXT", "deflate", Text("third, long enough to deflate, long enough to deflate")},
  };
  // Enough names to fill long probe chains, each also stored later in another case and with other bytes.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 300; ++i) {
      const std::string name = "folder\\entry" + std::to_string(i) + ".txt";
      entries.push_back({pass ? Upper(name) : name, "stored", Text(std::to_string(pass))});
    }
  }
  const std::string path = WriteArchive(dir_, "dup.rlx", entries);
  rlx_file_c archive(path.c_str());
  auto found = [&](const char* _query) {
    const rlx_entry_t* entry = archive.Find(_query);
    return entry ? std::string(entry->name, entry->name_length) : std::string("(none)");
  };
  // Find ignores case but keeps the two separators apart. The query data\dup.txt passes over
  // data/dup.txt and stops at DATA\Dup.txt, the second entry, although a later entry has exactly
  // the queried spelling.
  const struct {
    const char* query;
    const char* stored;
  } cases[] = {
      {"data\\dup.txt", "DATA\\Dup.txt"}, {"DATA\\DUP.TXT", "DATA\\Dup.txt"}, {"data/dup.txt", "data/dup.txt"},
      {"Data/Dup.TXT", "data/dup.txt"},   {"data\\dup.tx", "(none)"},         {"data/dup.txt/", "(none)"},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.query), c.stored) << c.query;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "folder\\entry" + std::to_string(i) + ".txt";
    // The upper-case query equals the second pass's name letter for letter, yet the first pass's
    // entry has to win: position in the directory decides, not an exact match.
    ASSERT_EQ(found(Upper(name).c_str()), name);
    ASSERT_EQ(found((name + "x").c_str()), "(none)");
  }
  // Through the loader the request is normalised to '\\' first, so it finds the first backslash name.
  archive_access_c loader(path.c_str());
  EXPECT_EQ(Contents(ifs_file_c("data/dup.txt")), Text("upper"));
}

TEST_F(ArchiveTest, SecondaryArchiveIsSearchedFirst) {
  // The patch spells the name in another case and must still hide the primary's entry. A name it
  // lacks, such as data\common\x.txt, falls back to the primary.
  const std::string secondary =
      WriteArchive(dir_, "patch.rlx", {{"README.TXT", "deflate", Text("patched text, long enough to deflate")}});
  archive_access_c archive(primary_.c_str(), secondary.c_str());
  EXPECT_EQ(Contents(ifs_file_c("readme.txt")), Text("patched text, long enough to deflate"));
  EXPECT_EQ(Contents(ifs_file_c("data\\common\\x.txt")), entries_[1].data);
}

TEST_F(ArchiveTest, LoaderAndDirectoryAreRestoredWhenUnmounted) {
  test_support::WriteText(dir_ + "/on_disk.txt", "disk");
  const std::string on_disk = dir_ + "/on_disk.txt";
  {
    archive_access_c archive(primary_.c_str());
    // The file exists on disk, but a mounted archive does not fall back to the disk, so the load
    // reports it missing. The end of the block destroys the mount, and the same path loads again.
    EXPECT_EQ(CauseOf([&] { ifs_file_c file(on_disk.c_str()); }), 2);
  }
  EXPECT_EQ(Contents(ifs_file_c(on_disk.c_str())), Text("disk"));
}

TEST_F(ArchiveTest, BrokenArchivesAndEntriesGiveTheirCauses) {
  const entry_t small{"a.txt", "stored", Text("0123456789")};
  // Damage to an entry shows only when that entry is loaded, not when the archive is opened.
  // Compressed data then reports 12, invalid file data, while stored data reports 0.
  struct case_t {
    const char* what;
    std::vector<std::string> options;
    entry_t entry;
    int open_cause;   // -1: the archive opens
    int entry_cause;  // when opening the entry
  } cases[] = {
      {"wrong magic", {"--magic", "RLX3"}, small, 11, 0},
      {"total size one byte beyond the file", {"--total-extra", "1"}, small, 10, 0},
      {"total size equal to the file", {"--total-extra", "0"}, small, -1, -1},
      {"cut compressed stream", {}, {"a.txt", "deflate-cut", Noise(200000, 3)}, -1, 12},
      {"stored bytes past the end", {}, {"a.txt", "stored-overrun", Noise(5000, 4)}, -1, 0},
      {"compressed bytes past the end", {}, {"a.txt", "deflate-overrun", Noise(5000, 4)}, -1, 12},
      {"compressed size beyond deflate's reach", {}, {"a.txt", "deflate-huge", Noise(5000, 4)}, -1, 12},
      {"stored size beyond the file", {}, {"a.txt", "stored-huge", Noise(5000, 4)}, -1, 0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteArchive(dir_, "case.rlx", {c.entry}, c.options);
    EXPECT_EQ(CauseOf([&] { rlx_file_c archive(path.c_str()); }), c.open_cause);
    // A refused archive cannot be mounted, so the entry_cause of such a row is never looked at.
    if (c.open_cause >= 0) continue;
    archive_access_c archive(path.c_str());
    EXPECT_EQ(CauseOf([] { ifs_file_c file("a.txt"); }), c.entry_cause);
  }
}

TEST_F(ArchiveTest, DirectLoadChecksTheBufferAndTheStream) {
  rlx_file_c archive(primary_.c_str());
  const rlx_entry_t* entry = archive.Find("DATA\\BIG.BIN");
  ASSERT_NE(entry, nullptr);
  std::vector<uint8_t> buffer(entry->size);
  // A buffer one byte short is the caller's mistake and raises std::logic_error instead of a file
  // cause. The load after it shows that the archive stays usable.
  EXPECT_THROW(archive.Load(entry, buffer.data(), entry->size - 1), std::logic_error);
  EXPECT_EQ(archive.Load(entry, buffer.data(), entry->size), entry->size);
  EXPECT_EQ(buffer, entries_[2].data);
  EXPECT_EQ(archive.Find("data\\big.bi"), nullptr);
  EXPECT_EQ(archive.Find("data\\big.bin2"), nullptr);
}

TEST_F(ArchiveTest, HeaderAndDirectoryFaults) {
  // Byte surgery on a writer-made archive: header fields at 4 (total size), 8 (directory size), 12 (count).
  const bytes_t good = test_support::ReadBytes(primary_);
  // Each call starts from the unmodified bytes, so patches do not add up, and stores the value
  // lowest byte first: 1000000 is 0xF4240 and becomes 40 42 0F 00. The file name is reused, so use
  // one result before making the next.
  auto patched = [&](size_t _at, uint32_t _value) {
    bytes_t b = good;
    for (int i = 0; i < 4; ++i) b[_at + i] = uint8_t(_value >> (8 * i));
    test_support::WriteBytes(dir_ + "/patched.rlx", b);
    return dir_ + "/patched.rlx";
  };
  // A directory of no bytes or no entries is refused with the cause of a missing file, not
  // accepted as an empty archive.
  EXPECT_EQ(CauseOf([&] { rlx_file_c a(patched(8, 0).c_str()); }), 2);
  EXPECT_EQ(CauseOf([&] { rlx_file_c a(patched(12, 0).c_str()); }), 2);
  // A directory larger than the file is refused before anything is allocated for it.
  EXPECT_EQ(CauseOf([&] { rlx_file_c a(patched(8, 0xFFFFFFF0u).c_str()); }), 0);
  // A record that is not terminated inside the directory is compared within it, and simply matches nothing.
  {
    bytes_t b = good;
    for (size_t at : {size_t(8), size_t(16)}) {
      b[at] = 16 + 5;  // the first record's header and five characters of its name, then the directory ends
      b[at + 1] = b[at + 2] = b[at + 3] = 0;
    }
    test_support::WriteBytes(dir_ + "/cut.rlx", b);
    rlx_file_c archive((dir_ + "/cut.rlx").c_str());
    // The five characters left are readm: the full name no longer matches, while READM does, still
    // without regard to case.
    EXPECT_EQ(archive.Find("readme.txt"), nullptr);
    EXPECT_NE(archive.Find("READM"), nullptr);
  }
  // More entries claimed than the directory holds: the walk ends at the directory's end.
  {
    rlx_file_c archive(patched(12, 1000000).c_str());
    // The fourth entry is still found despite the inflated count, and an absent name gives null
    // instead of a search that runs on.
    EXPECT_NE(archive.Find("data\\empty.dat"), nullptr);
    EXPECT_EQ(archive.Find("nothing"), nullptr);
  }
}

}  // namespace

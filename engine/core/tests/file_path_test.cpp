/*
 * Checks how paths are cleaned up, resolved against the file layer's current directory, made
 * relative, split and joined, and how directory_cache_c changes that directory for a scope and
 * puts the old one back. The current directory is state shared between tests, so a test that needs
 * one declares a current_directory_c first. Destruction runs in reverse order: the caches restore
 * what they saved, then the directory is emptied for the next test.
 */
#include "core/directory_cache.h"
#include "core/file_path.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Sets the file layer's current directory for one test and empties it afterwards.
class current_directory_c {
 public:
  explicit current_directory_c(const char* _path) { SetCurrentDirectory(_path); }
  // Writes the stored path directly, because SetCurrentDirectory would resolve its argument
  // against the very value being cleared.
  ~current_directory_c() { file_path_detail::CurrentDirectory() = file_path_c(); }
};

struct path_case_t {
  const char* in;
  const char* out;
};

}  // namespace

// Slashes become backslashes and a run of them shrinks to one, except at the very start, where two
// survive so that a network name such as \\server\share stays whole.
TEST(FilePath, Normalize) {
  const path_case_t cases[] = {
      {"data//common///x.txt", "data\\common\\x.txt"}, {"a/b", "a\\b"},   {"///x", "\\\\x"},
      {"\\\\server\\share", "\\\\server\\share"},      {"/x//", "\\x\\"}, {"", ""},
  };
  for (const path_case_t& c : cases) {
    EXPECT_STREQ(file_path_c(c.in).GetData(), c.out) << c.in;
    file_path_c assigned;
    assigned = std::string(c.in);
    EXPECT_STREQ(assigned.GetData(), c.out) << c.in;
  }
}

TEST(FilePath, FullPathAgainstCurrentDirectory) {
  {
    current_directory_c current("c:\\game");
    EXPECT_STREQ(GetCurrentDirectory().GetData(), "c:\\game\\");
    // Leading dots count levels: one dot stays in the directory and each further dot goes up one.
    // The run must end at a separator or at the end of the text, so ".hidden" and "..x" come back
    // unchanged, as do paths that start with a drive or a separator.
    const path_case_t cases[] = {
        {"data\\a.txt", "c:\\game\\data\\a.txt"},
        {"..\\a.txt", "c:\\a.txt"},
        {".\\a.txt", "c:\\game\\a.txt"},
        {"d:\\x", "d:\\x"},
        {"\\x", "\\x"},
        {".hidden", ".hidden"},
        {"", "c:\\game\\"},
        {"...\\a", "a"},                         // ".." and one more dot: two levels up, from c:\ to nothing
        {".\\.\\\\b/./c", "c:\\game\\b\\.\\c"},  // dots after the first name are left alone
        {"..x", "..x"},                          // malformed
        {"..", "c:\\"},
    };
    for (const path_case_t& c : cases) EXPECT_STREQ(GetFullPath(c.in).GetData(), c.out) << c.in;
  }
  // The block above has ended and emptied the current directory, so cleaning up the slashes is all
  // that is left to do.
  EXPECT_STREQ(GetFullPath("data/a.txt").GetData(), "data\\a.txt");
  // Going up from a short result puts "..\" in front.
  file_path_c up("..\\..\\x");
  EXPECT_TRUE(up.Resolve("ab"));
  EXPECT_STREQ(up.GetData(), "..\\x");
  file_path_c same("x");
  EXPECT_FALSE(same.Resolve(""));
  EXPECT_FALSE(same.Resolve(nullptr));
  EXPECT_STREQ(same.GetData(), "x");
}

TEST(FilePath, SetCurrentDirectoryResolvesAndEndsWithSeparator) {
  current_directory_c current("c:\\game");
  SetCurrentDirectory("data/maps");
  EXPECT_STREQ(GetCurrentDirectory().GetData(), "c:\\game\\data\\maps\\");
  SetCurrentDirectory("..");
  EXPECT_STREQ(GetCurrentDirectory().GetData(), "c:\\game\\data\\");
  // A bare drive gets no separator, so a name joins it directly as e:x.txt, which Windows reads as
  // relative to that drive's own directory.
  SetCurrentDirectory("e:");
  EXPECT_STREQ(GetCurrentDirectory().GetData(), "e:");
  full_path_c full("x.txt");
  EXPECT_STREQ(full.GetData(), "e:x.txt");
}

TEST(FilePath, MakeRelative) {
  const char* bases[] = {"c:\\GAME", "c:/game/"};
  for (const char* base : bases) {
    file_path_c p("c:\\game\\data\\x");
    EXPECT_TRUE(p.MakeRelative(base)) << base;
    EXPECT_STREQ(p.GetData(), "data\\x") << base;
  }
  file_path_c q("c:\\game\\data\\x");
  // The base must end where a path component ends: c:\ga is a prefix of the text but not a
  // directory above it. A failed call leaves the path as it was.
  EXPECT_FALSE(q.MakeRelative("c:\\ga"));
  EXPECT_FALSE(q.MakeRelative("c:\\game\\data\\x\\y"));
  EXPECT_STREQ(q.GetData(), "c:\\game\\data\\x");
  file_path_c database("c:\\database");
  EXPECT_FALSE(database.MakeRelative("c:\\data"));
  file_path_c itself("c:\\data");
  EXPECT_TRUE(itself.MakeRelative("c:\\data"));
  EXPECT_TRUE(itself.IsEmpty());
}

TEST(FilePath, SplitKeepAndJoin) {
  string_c drive, dir, name, ext;
  // The name ends at the last dot. The directory keeps both its separators and the extension its
  // dot, so the four parts put together give the input again.
  SplitPath("c:\\game\\data\\a.b.txt", &drive, &dir, &name, &ext);
  EXPECT_STREQ(drive.GetData(), "c:");
  EXPECT_STREQ(dir.GetData(), "\\game\\data\\");
  EXPECT_STREQ(name.GetData(), "a.b");
  EXPECT_STREQ(ext.GetData(), ".txt");
  SplitPath("x", nullptr, nullptr, &name, nullptr);
  EXPECT_STREQ(name.GetData(), "x");

  file_path_c p("c:\\game\\data\\a.txt");
  p.KeepParts(true, true, false, false);
  EXPECT_STREQ(p.GetData(), "c:\\game\\data\\");
  file_path_c q("c:\\game\\data\\a.txt");
  q.KeepParts(false, false, true, true);
  EXPECT_STREQ(q.GetData(), "a.txt");
  file_path_c r("c:\\game\\data\\a.txt");
  r.KeepParts(true, false, true, false);
  EXPECT_STREQ(r.GetData(), "c:a");

  // Joining supplies the separator before the name and the dot before the extension, but nothing
  // between drive and directory.
  EXPECT_STREQ(file_path_c("c:", "game//data", "a", "txt").GetData(), "c:game\\data\\a.txt");
  std::string long_name(300, 'n');
  EXPECT_EQ(file_path_c("", "", long_name.c_str(), "").GetLength(), 259u);
}

TEST(DirectoryCache, NestsAndRestores) {
  current_directory_c current("c:\\game");
  {
    directory_cache_c outer(file_path_c("d:\\models\\ship.lwo"));
    EXPECT_STREQ(GetCurrentDirectory().GetData(), "d:\\models\\");
    EXPECT_STREQ(GetFullPath("tex.png").GetData(), "d:\\models\\tex.png");
    {
      directory_cache_c inner;
      EXPECT_TRUE(GetCurrentDirectory().IsEmpty());
      // The extra parentheses make this an object; without them the line would declare a function.
      directory_cache_c keep((file_path_c()));
      EXPECT_TRUE(GetCurrentDirectory().IsEmpty());
    }
    EXPECT_STREQ(GetCurrentDirectory().GetData(), "d:\\models\\");
  }
  EXPECT_STREQ(GetCurrentDirectory().GetData(), "c:\\game\\");
}

TEST(DirectoryCache, OutOfOrderEndKeepsTheChainSound) {
  current_directory_c current("c:\\a");
  auto* outer = new directory_cache_c(file_path_c("c:\\b\\x"));
  auto* inner = new directory_cache_c(file_path_c("c:\\c\\x"));
  try {
    // The memory is freed even though the destructor throws, so the cache has to leave the chain
    // before it reports the error.
    delete outer;
    ADD_FAILURE() << "no error";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "directory_cache_c::~directory_cache_c()");
  }
  EXPECT_STREQ(GetCurrentDirectory().GetData(), "c:\\c\\");
  // The inner cache now restores what the ended outer one saved, and no cache points at freed memory.
  delete inner;
  EXPECT_STREQ(GetCurrentDirectory().GetData(), "c:\\a\\");
  { directory_cache_c again; }
  EXPECT_STREQ(GetCurrentDirectory().GetData(), "c:\\a\\");

  // During unwinding the out-of-order end is logged, not thrown.
  auto* first = new directory_cache_c;
  testing::internal::CaptureStderr();
  try {
    directory_cache_c second;
    // Declared after second and therefore destroyed before it, so unwinding ends first while
    // second is still active. An exception leaving a destructor at that point would end the
    // process through std::terminate.
    struct ender_t {
      directory_cache_c* cache;
      ~ender_t() { delete cache; }
    } ender{first};
    throw std::runtime_error("first");
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "first");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "directory_cache_c::~directory_cache_c()\n");
  EXPECT_STREQ(GetCurrentDirectory().GetData(), "c:\\a\\");
}

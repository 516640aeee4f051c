#include "crt/file_io.h"

#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace {

struct split_case_t {
  const char* path;
  const char* drive;
  const char* dir;
  const char* name;
  const char* ext;
};

}  // namespace

TEST(CrtFile, SplitPathParts) {
  const split_case_t cases[] = {
      {"c:\\game\\data\\a.txt", "c:", "\\game\\data\\", "a", ".txt"},
      {"data/x.tar.gz", "", "data/", "x.tar", ".gz"},
      {"name", "", "", "name", ""},
      {"dir.d\\name", "", "dir.d\\", "name", ""},
      {".hidden", "", "", "", ".hidden"},
      {"d:", "d:", "", "", ""},
      {"", "", "", "", ""},
  };
  for (const split_case_t& c : cases) {
    std::string drive, dir, name, ext;
    crt_splitpath(c.path, &drive, &dir, &name, &ext);
    EXPECT_EQ(drive, c.drive) << c.path;
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
}

TEST(CrtFile, MakePathJoinsAndLimits) {
  EXPECT_EQ(crt_makepath("c:", "game", "a", "txt"), "c:game\\a.txt");
  EXPECT_EQ(crt_makepath("c", "\\game\\", "a", ".txt"), "c:\\game\\a.txt");
  EXPECT_EQ(crt_makepath(nullptr, "x/", "", nullptr), "x/");
  EXPECT_EQ(crt_makepath("", "", "n", ""), "n");
  std::string long_name(400, 'n');
  EXPECT_EQ(crt_makepath("", "d", long_name.c_str(), "e").size(), 259u);
}

TEST(CrtFile, NamesIgnoreCaseAndBackslashes) {
  std::string dir = test_support::ScratchDir();
  std::filesystem::create_directories(dir + "/Data/Common");
  test_support::WriteText(dir + "/Data/Common/Params.txt", "hello");

  EXPECT_EQ(crt_host_path((dir + "\\data\\COMMON\\params.TXT").c_str()), dir + "/Data/Common/Params.txt");
  // The missing tail is kept as written, so files and folders can be created under existing ones.
  EXPECT_EQ(crt_host_path((dir + "\\DATA\\new\\x.bin").c_str()), dir + "/Data/new/x.bin");

  int fd = crt_open((dir + "\\DATA\\common\\PARAMS.txt").c_str(), CRT_O_RDONLY | CRT_O_BINARY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(crt_lseek(fd, 0, 2), 5);
  EXPECT_EQ(crt_lseek(fd, 0, 0), 0);
  char buffer[8] = {};
  EXPECT_EQ(crt_read(fd, buffer, 8), 5);
  EXPECT_STREQ(buffer, "hello");
  int copy = crt_dup(fd);
  ASSERT_GE(copy, 0);
  EXPECT_EQ(crt_close(fd), 0);
  EXPECT_EQ(crt_lseek(copy, 1, 0), 1);
  EXPECT_EQ(crt_close(copy), 0);
  EXPECT_EQ(crt_close(copy), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(CrtFile, DirectoriesAreRefusedAsFiles) {
  std::string dir = test_support::ScratchDir();
  errno = 0;
  EXPECT_EQ(crt_open(dir.c_str(), CRT_O_RDONLY), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(crt_open(dir.c_str(), CRT_O_WRONLY | CRT_O_CREAT | CRT_O_TRUNC, CRT_S_IREAD | CRT_S_IWRITE), -1);
  EXPECT_EQ(errno, EACCES);
}

TEST(CrtFile, DirectoryCallsReportErrors) {
  std::string dir = test_support::ScratchDir();
  std::string sub = dir + "\\Sub";
  EXPECT_EQ(crt_mkdir(sub.c_str()), 0);
  EXPECT_EQ(crt_mkdir((dir + "\\sub").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  test_support::WriteText(dir + "/Sub/f", "x");
  EXPECT_EQ(crt_rmdir((dir + "\\SUB").c_str()), -1);
  EXPECT_EQ(errno, ENOTEMPTY);
  std::filesystem::remove(dir + "/Sub/f");
  EXPECT_EQ(crt_rmdir((dir + "\\SUB").c_str()), 0);
  EXPECT_EQ(crt_rmdir((dir + "\\SUB").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(crt_chdir((dir + "\\missing").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);

  char small[2];
  EXPECT_EQ(crt_getcwd(small, 2), nullptr);
  char buffer[4096];
  EXPECT_NE(crt_getcwd(buffer, sizeof buffer), nullptr);
}

TEST(CrtFile, InjectedFailureHitsOnlyTheNextCall) {
  std::string dir = test_support::ScratchDir();
  int fd = crt_open((dir + "/f").c_str(), CRT_O_WRONLY | CRT_O_CREAT, CRT_S_IREAD | CRT_S_IWRITE);
  ASSERT_GE(fd, 0);
  crt_fail_next(crt_op_e::write, ENOSPC);
  EXPECT_EQ(crt_write(fd, "ab", 2), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(crt_write(fd, "ab", 2), 2);
  EXPECT_EQ(crt_close(fd), 0);
}

#include "crt/file_io.h"

#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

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

TEST(CrtFile, HostErrorsFoldIntoRunTimeNumbers) {
  const struct {
    int host;
    int run_time;
  } cases[] = {
      {EROFS, EACCES},  {EPERM, EACCES},  {ENOTDIR, ENOENT}, {ENAMETOOLONG, ENOENT}, {ELOOP, ENOENT}, {EFBIG, ENOSPC},
      {EDQUOT, ENOSPC}, {ENFILE, EMFILE}, {EIO, EIO},        {EACCES, EACCES},
  };
  for (const auto& c : cases) {
    crt_fail_next(crt_op_e::open, c.host);
    EXPECT_EQ(crt_open("x", CRT_O_RDONLY), -1);
    EXPECT_EQ(errno, c.run_time) << c.host;
  }
  // The same from the disk: a file in place of a folder, and a name longer than a folder entry may be.
  std::string dir = test_support::ScratchDir();
  test_support::WriteText(dir + "/file", "x");
  const std::string long_name(300, 'n');
  for (const std::string& path : {dir + "/file/x", dir + "/" + long_name}) {
    errno = 0;
    EXPECT_EQ(crt_open(path.c_str(), CRT_O_WRONLY | CRT_O_CREAT, CRT_S_IREAD | CRT_S_IWRITE), -1);
    EXPECT_EQ(errno, ENOENT) << path;
  }
}

TEST(CrtFile, ReplaceFileIsAllOrNothing) {
  std::string dir = test_support::ScratchDir();
  const std::string target = dir + "/Target.bin";
  const std::vector<uint8_t> old_bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  test_support::WriteBytes(target, old_bytes);
  std::filesystem::permissions(target, std::filesystem::perms(0640));
  const std::string fresh = "new bytes, longer than the old ones";

  const struct {
    const char* what;
    crt_op_e op;
    int error;        // injected into the next call of op, or 0
    long long space;  // bytes left on the disk, or -1
    crt_replace_step_e step;
    int reported;
  } failures[] = {
      {"folder refuses the new file", crt_op_e::open, EROFS, -1, crt_replace_step_e::create, EACCES},
      {"write fails", crt_op_e::write, EIO, -1, crt_replace_step_e::write, EIO},
      {"disk full after a part", crt_op_e::write, 0, 4, crt_replace_step_e::write, ENOSPC},
      {"disk already full", crt_op_e::write, 0, 0, crt_replace_step_e::write, ENOSPC},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    if (f.error) crt_fail_next(f.op, f.error);
    crt_limit_disk_space(f.space);
    crt_replace_step_e step = crt_replace_step_e::commit;
    EXPECT_EQ(crt_replace_file((dir + "\\target.BIN").c_str(), fresh.data(), fresh.size(), &step), -1);
    const int error = errno;
    crt_limit_disk_space(-1);
    EXPECT_EQ(error, f.reported);
    EXPECT_EQ(step, f.step);
    EXPECT_EQ(test_support::ReadBytes(target), old_bytes);
    EXPECT_EQ(test_support::FolderEntries(dir), std::vector<std::string>{"Target.bin"});
  }

  // A completed replacement: all the new bytes, the old permission bits, nothing else left in the folder.
  ASSERT_EQ(crt_replace_file((dir + "\\target.BIN").c_str(), fresh.data(), fresh.size()), 0);
  const std::vector<uint8_t> bytes = test_support::ReadBytes(target);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), fresh);
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(test_support::FolderEntries(dir), std::vector<std::string>{"Target.bin"});

  // A link is followed: the file it names gets the bytes and the link stays a link.
  std::filesystem::create_symlink("Target.bin", dir + "/link");
  ASSERT_EQ(crt_replace_file((dir + "/link").c_str(), "L", 1), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link"));
  EXPECT_EQ(test_support::ReadBytes(target), std::vector<uint8_t>{'L'});

  // A new file is read-write less the umask; a folder is refused; missing folders are the caller's business.
  const mode_t mask = umask(022);
  ASSERT_EQ(crt_replace_file((dir + "/new.bin").c_str(), nullptr, 0), 0);
  umask(mask);
  EXPECT_EQ(std::filesystem::status(dir + "/new.bin").permissions(), std::filesystem::perms(0644));
  EXPECT_EQ(std::filesystem::file_size(dir + "/new.bin"), 0u);
  EXPECT_EQ(crt_replace_file(dir.c_str(), "x", 1), -1);
  EXPECT_EQ(errno, EACCES);
  crt_replace_step_e step = crt_replace_step_e::commit;
  EXPECT_EQ(crt_replace_file((dir + "/no/such.bin").c_str(), "x", 1, &step), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(step, crt_replace_step_e::create);
}

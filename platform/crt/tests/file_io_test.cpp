/*
 * Checks the file layer against real files in scratch folders: path splitting and joining, names
 * matched without regard to case or slash direction, error numbers, and replacement of a whole
 * file. Failures are produced in two ways, by real conditions on the disk and by switches such as
 * crt_fail_next and crt_limit_disk_space. Those switches outlive the call that sets them, so a
 * test that sets a lasting one in its own process turns it back before it ends. The replacement
 * tests look at the target, its permissions and the folder's entries together, because a stray
 * temporary counts as a failure just as lost content does.
 */
#include "crt/file_io.h"

#include "stopped_child.h"
#include "support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Reads the whole file as a string, so that a mismatch in a test prints as text and not as a list
// of numbers.
std::string Text(const std::string& _path) {
  const std::vector<uint8_t> bytes = test_support::ReadBytes(_path);
  return std::string(bytes.begin(), bytes.end());
}

// One path and its expected parts. Joined in order the four parts give the path again, so the
// separators stay in dir and the dot stays in ext.
struct split_case_t {
  const char* path;
  const char* drive;
  const char* dir;
  const char* name;
  const char* ext;
};

}  // namespace

// The extension starts at the last dot of the name alone: "x.tar.gz" splits into "x.tar" and
// ".gz", while the dot in "dir.d\name" belongs to the folder. A name that begins with its only dot
// is all extension.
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

// Joining supplies what is lacking and doubles nothing: a colon after the drive letter, a
// backslash after a folder that ends in neither slash, a dot before the extension. Null and empty
// parts add nothing. The result is cut at 259 characters, here from a name of 400.
TEST(CrtFile, MakePathJoinsAndLimits) {
  EXPECT_EQ(crt_makepath("c:", "game", "a", "txt"), "c:game\\a.txt");
  EXPECT_EQ(crt_makepath("c", "\\game\\", "a", ".txt"), "c:\\game\\a.txt");
  EXPECT_EQ(crt_makepath(nullptr, "x/", "", nullptr), "x/");
  EXPECT_EQ(crt_makepath("", "", "n", ""), "n");
  std::string long_name(400, 'n');
  EXPECT_EQ(crt_makepath("", "d", long_name.c_str(), "e").size(), 259u);
}

// The host may tell upper from lower case, so a path in the wrong case has to be matched against
// the entries that exist. The expected result carries the spelling found on the disk.
TEST(CrtFile, NamesIgnoreCaseAndBackslashes) {
  std::string dir = test_support::ScratchDir();
  std::filesystem::create_directories(dir + "/Data/Common");
  test_support::WriteText(dir + "/Data/Common/Params.txt", "hello");

  EXPECT_EQ(crt_host_path((dir + "\\data\\COMMON\\params.TXT").c_str()), dir + "/Data/Common/Params.txt");
  // The missing tail is kept as written, so files and folders can be created under existing ones.
  EXPECT_EQ(crt_host_path((dir + "\\DATA\\new\\x.bin").c_str()), dir + "/Data/new/x.bin");

  int fd = crt_open((dir + "\\DATA\\common\\PARAMS.txt").c_str(), CRT_O_RDONLY | CRT_O_BINARY);
  ASSERT_GE(fd, 0);
  // Origin 2 counts from the end, so the result is the file's size, 5. The next call rewinds, or
  // the read below would return nothing.
  EXPECT_EQ(crt_lseek(fd, 0, 2), 5);
  EXPECT_EQ(crt_lseek(fd, 0, 0), 0);
  char buffer[8] = {};
  // Asking for 8 bytes of a 5-byte file gives a short count and no error. The zeroed buffer
  // supplies the terminator for the string comparison.
  EXPECT_EQ(crt_read(fd, buffer, 8), 5);
  EXPECT_STREQ(buffer, "hello");
  int copy = crt_dup(fd);
  ASSERT_GE(copy, 0);
  EXPECT_EQ(crt_close(fd), 0);
  // The duplicate must keep working after the original descriptor is closed. Closing it twice is
  // then an error with EBADF.
  EXPECT_EQ(crt_lseek(copy, 1, 0), 1);
  EXPECT_EQ(crt_close(copy), 0);
  EXPECT_EQ(crt_close(copy), -1);
  EXPECT_EQ(errno, EBADF);
}

// A POSIX open for reading succeeds on a folder, and one for writing fails with EISDIR. Both must
// come out as EACCES here, so the result can't simply be passed on from the host.
TEST(CrtFile, DirectoriesAreRefusedAsFiles) {
  std::string dir = test_support::ScratchDir();
  // Cleared first so that a value left by an earlier call can't satisfy the check.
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
  // "sub" collides with the existing "Sub" even on a file system that could hold both, since names
  // are resolved without regard to case.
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

  // Two bytes hold no more than "/" and its terminator, so the call fails for a working folder
  // other than the root.
  char small[2];
  EXPECT_EQ(crt_getcwd(small, 2), nullptr);
  char buffer[4096];
  EXPECT_NE(crt_getcwd(buffer, sizeof buffer), nullptr);
}

// An injected error is used up by one call of the chosen operation: the first write fails with
// ENOSPC and the same write right after it stores its two bytes.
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

// Several host errors share one run-time number: EROFS and EPERM both become EACCES, for instance.
// EIO and EACCES pass unchanged.
TEST(CrtFile, HostErrorsFoldIntoRunTimeNumbers) {
  const struct {
    int host;
    int run_time;
  } cases[] = {
      {EROFS, EACCES},  {EPERM, EACCES},  {ENOTDIR, ENOENT}, {ENAMETOOLONG, ENOENT}, {ELOOP, ENOENT}, {EFBIG, ENOSPC},
      {EDQUOT, ENOSPC}, {ENFILE, EMFILE}, {EIO, EIO},        {EACCES, EACCES},
  };
  for (const auto& c : cases) {
    // Set again in each round because the open below uses it up.
    crt_fail_next(crt_op_e::open, c.host);
    EXPECT_EQ(crt_open("x", CRT_O_RDONLY), -1);
    EXPECT_EQ(errno, c.run_time) << c.host;
  }
  // The same from the disk: a file in place of a folder, and a name longer than a folder entry may be.
  std::string dir = test_support::ScratchDir();
  test_support::WriteText(dir + "/file", "x");
  const std::string long_name(300, 'n');
  // The first path makes the host report ENOTDIR and the second ENAMETOOLONG, since 300 characters
  // exceed the usual limit of 255 for one entry. Both must read as ENOENT.
  for (const std::string& path : {dir + "/file/x", dir + "/" + long_name}) {
    errno = 0;
    EXPECT_EQ(crt_open(path.c_str(), CRT_O_WRONLY | CRT_O_CREAT, CRT_S_IREAD | CRT_S_IWRITE), -1);
    EXPECT_EQ(errno, ENOENT) << path;
  }
}

// A replacement that fails at any tried step must leave the old bytes and no second entry in the
// folder. The target is named in another case throughout, so a new file beside the old one would
// show up in the entries as well.
TEST(CrtFile, ReplaceFileIsAllOrNothing) {
  std::string dir = test_support::ScratchDir();
  const std::string target = dir + "/Target.bin";
  const std::vector<uint8_t> old_bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  test_support::WriteBytes(target, old_bytes);
  // Not a mode a new file would normally get, so finding it after the replacement shows that the
  // old bits were carried over.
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
    // The new content is 35 bytes, so room for 4 ends the save partway, and room for 0 at the
    // first byte. -1 lifts the limit.
    crt_limit_disk_space(f.space);
    // Starts as a step that no row expects, so a call that leaves it untouched fails the
    // comparison.
    crt_replace_step_e step = crt_replace_step_e::commit;
    EXPECT_EQ(crt_replace_file((dir + "\\target.BIN").c_str(), fresh.data(), fresh.size(), &step), -1);
    // Saved at once, because the calls that follow may change errno.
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
  // A null pointer is accepted with a size of 0 and gives an empty file. With the mask at 022 the
  // mode is 0666 less 022, which is 0644.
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

// Renaming a new file over a pipe or a device would turn it into a regular file and its reader
// would get nothing. Such targets have to be opened and written directly, also when reached
// through a link.
TEST(CrtFile, ReplaceFileWritesSpecialFilesInPlace) {
  const std::string dir = test_support::ScratchDir();
  const std::string fifo = dir + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("pipe", dir + "/to_pipe");
  for (const char* name : {"pipe", "to_pipe"}) {
    SCOPED_TRACE(name);
    std::string received;
    // Opening a pipe blocks until its other end is opened too, so the reader needs a thread of its
    // own.
    std::thread reader([&] {
      std::ifstream in(fifo, std::ios::binary);
      received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    const std::string bytes = std::string("through the pipe: ") + name;
    EXPECT_EQ(crt_replace_file((dir + "/" + name).c_str(), bytes.data(), bytes.size()), 0);
    // The reader finishes when the writing end is closed. The string may be looked at only after
    // the join, since the thread fills it.
    reader.join();
    EXPECT_EQ(received, bytes);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/to_pipe"));
  }
  EXPECT_EQ(test_support::FolderEntries(dir), (std::vector<std::string>{"pipe", "to_pipe"}));
  // A device stays the device.
  ASSERT_EQ(crt_replace_file("/dev/null", "x", 1), 0);
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

// The folder is open to everyone, so the system would let the user rename a new file over the
// read-only one. Only a check of the target's own permission can refuse, and it has to come before
// anything is created.
TEST(CrtFile, ReplaceFileRefusesAFileTheUserMayNotWrite) {
  // A folder of its own under the system's temporary folder, which every user may pass through.
  char folder[] = "/tmp/crt-locked-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  // mkdtemp makes the folder with mode 0700, which would shut out the user the child turns into.
  chmod(folder, 0777);
  const std::string locked = dir + "/locked.bin";
  test_support::WriteText(locked, "kept");
  chmod(locked.c_str(), 0444);

  // Run as an ordinary user: root may write anything. The child reports what it saw in its exit code.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user id is dropped, the right to change the group is gone.
    // Exit code 10 can't be confused with the failure bits, which add up to 7 at most.
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    int failures = 0;
    crt_replace_step_e step = crt_replace_step_e::commit;
    if (crt_replace_file(locked.c_str(), "new", 3, &step) != -1 || errno != EACCES) failures |= 1;
    if (step != crt_replace_step_e::create) failures |= 2;
    // A file of the user's own, with write permission, is replaced.
    const std::string own = dir + "/own.bin";
    // The first call creates the file and the second replaces it, so the parent must find "bb".
    if (crt_replace_file(own.c_str(), "a", 1) != 0 || crt_replace_file(own.c_str(), "bb", 2) != 0) failures |= 4;
    // Leaves without running the test program's exit handlers, which belong to the parent.
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Text(locked), "kept");
  EXPECT_EQ(std::filesystem::status(locked).permissions(), std::filesystem::perms(0444));
  EXPECT_EQ(Text(dir + "/own.bin"), "bb");
  EXPECT_EQ(test_support::FolderEntries(dir), (std::vector<std::string>{"locked.bin", "own.bin"}));
  std::filesystem::remove_all(dir);
}

// The error is compared with the one crt_open gives for the same name, so the two calls can't
// drift apart. The failure belongs to the name step, before anything is created in the folder.
TEST(CrtFile, ReplaceFileOfANameTooLongFailsAsItsOpen) {
  const std::string dir = test_support::ScratchDir();
  const std::string name = dir + "/" + std::string(300, 'n') + ".bin";
  EXPECT_EQ(crt_open(name.c_str(), CRT_O_RDONLY), -1);
  const int opened = errno;
  crt_replace_step_e step = crt_replace_step_e::commit;
  EXPECT_EQ(crt_replace_file(name.c_str(), "x", 1, &step), -1);
  EXPECT_EQ(errno, opened);
  EXPECT_EQ(step, crt_replace_step_e::name);
  EXPECT_TRUE(test_support::FolderEntries(dir).empty());
}

TEST(CrtFile, AKilledSaveLeavesNoTemporaryBehind) {
  const std::string dir = test_support::ScratchDir();
  const std::string target = dir + "/target.bin";
  test_support::WriteText(target, "old");
  const std::string fresh(4096, 'n');
  // Both rounds use one folder. The first must leave it just as it found it, with the old target
  // alone, or the second would start from a wrong state.
  for (const bool anonymous : {true, false}) {
    SCOPED_TRACE(anonymous ? "anonymous temporary" : "named temporary");
    ASSERT_TRUE(test_support::KillWhenStopped([&] {
      crt_offer_anonymous_files(anonymous);
      // The limit lies below the 4096 bytes of new content, so the save is stopped with its
      // temporary partly written.
      crt_limit_disk_space(1000);
      crt_stop_at_disk_limit(true);
      crt_replace_file(target.c_str(), fresh.data(), fresh.size());
    }));
    EXPECT_EQ(Text(target), "old");
    const std::vector<std::string> left = test_support::FolderEntries(dir);
    if (anonymous) {
      EXPECT_EQ(left, std::vector<std::string>{"target.bin"});
      continue;
    }
    // Without anonymous files the temporary stays until the next save of the same target removes it; a live
    // process's temporary and another target's are kept.
    ASSERT_EQ(left.size(), 2u);
    // The name holds the target, a process id and a counter. The parent's id stands for a process
    // that still runs, so this file must outlast the clean-up.
    test_support::WriteText(dir + "/.target.bin." + std::to_string(getppid()) + "-0.tmp", "live");
    // No Linux process can have so large an id, so this file is kept only because it belongs to
    // another target.
    test_support::WriteText(dir + "/.other.bin.999999999-0.tmp", "other");
    crt_offer_anonymous_files(false);
    ASSERT_EQ(crt_replace_file(target.c_str(), "new", 3), 0);
    // Back to the setting the other tests expect.
    crt_offer_anonymous_files(true);
    EXPECT_EQ(Text(target), "new");
    EXPECT_EQ(test_support::FolderEntries(dir),
              (std::vector<std::string>{".other.bin.999999999-0.tmp",
                                        ".target.bin." + std::to_string(getppid()) + "-0.tmp", "target.bin"}));
  }
}

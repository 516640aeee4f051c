/*
 * Checks the disk layer from single files up to the loader and saver: how failures become numeric
 * causes, what copying and closing do to a handle, how paths in either separator and any case
 * reach files, and how lines are read. Many failures come from crt_fail_next, which makes the next
 * call of one run-time operation fail and so is armed right before the call under test. The
 * working directory and the disk-space limit belong to the whole process; tests that change them
 * put them back before checking results.
 */
#include "core/core_startup.h"
#include "core/disk_file.h"
#include "core/file_error.h"
#include "core/file_loader.h"
#include "core/ifs_file.h"
#include "core/mbstring.h"
#include "core/ofs_file.h"
#include "core/text_istream.h"
#include "crt/file_io.h"

#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sstream>

namespace disk_file_test {

// The cause of the file_error_c that _call raises, or -1 when it raises none.
int CauseOf(const std::function<void()>& _call) {
  try {
    _call();
  } catch (const file_error_c& error) {
    return error.GetCause();
  }
  return -1;
}

TEST(FileError, MessagesAndPrintedForm) {
  file_error_c missing("a/b.txt", 2);
  EXPECT_STREQ(missing.what(), "File does not exist");
  EXPECT_STREQ(missing.GetPath().GetData(), "a\\b.txt");
  EXPECT_STREQ(file_error_c("x", 2, "").what(), "File does not exist");
  EXPECT_STREQ(file_error_c("x", 11, "Unsupported color depth").what(), "Unsupported color depth");
  EXPECT_STREQ(file_error_c("x", 12).what(), "Invalid file data");
  EXPECT_STREQ(file_error_c("x", 0).what(), "Unspecified error");
  file_error_c copy(missing);
  EXPECT_EQ(copy.GetCause(), 2);
  std::ostringstream line;
  line << file_error_c("a.txt", 2);
  EXPECT_EQ(line.str(), "file_error_c: path=\"a.txt\" cause=2 message=\"File does not exist\"\n");
}

TEST(DiskFile, OpenCreateAndCopy) {
  std::string dir = test_support::ScratchDir();
  EXPECT_EQ(CauseOf([&] { disk_file_c f((dir + "/missing.bin").c_str()); }), 2);
  EXPECT_EQ(CauseOf([&] { disk_file_c f(dir.c_str()); }), 4);
  EXPECT_EQ(CauseOf([&] { disk_file_c f(dir.c_str(), disk_file_c::write); }), 4);

  std::filesystem::create_directories(dir + "/out");
  // Only out exists, in lower case: OUT has to resolve to it, and the missing folder new is made
  // by opening for writing. Reading back under the host's spelling shows where the bytes landed.
  std::string name = dir + "\\OUT\\new\\x.bin";
  {
    disk_file_c f(name.c_str(), disk_file_c::write);
    EXPECT_GE(f.GetHandle(), 0);
    EXPECT_EQ(f.Write("hello", 5), 5u);
  }
  EXPECT_EQ(test_support::ReadBytes(dir + "/out/new/x.bin").size(), 5u);

  disk_file_c f(name.c_str());
  EXPECT_EQ(f.Seek(0, 2), 5);
  EXPECT_EQ(f.Seek(1, 0), 1);
  // The copy gets its own handle but shares the offset. f was left at 1, so the copy's 4 bytes are
  // ello and both now stand at 5; the next read finds nothing left and raises cause 0 instead of
  // returning a smaller count.
  disk_file_c copy(f);
  EXPECT_NE(copy.GetHandle(), f.GetHandle());
  EXPECT_EQ(copy.GetPath(), f.GetPath());
  char buffer[4] = {};
  EXPECT_EQ(copy.Read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "ello");
  EXPECT_EQ(CauseOf([&] { copy.Read(buffer, 1); }), 0);  // short read

  disk_file_c assigned(name.c_str());
  assigned = f;
  EXPECT_GE(assigned.GetHandle(), 0);
  EXPECT_NE(assigned.GetHandle(), f.GetHandle());
  EXPECT_EQ(assigned.Seek(0, 1), 5);  // duplicates share one offset, moved by the copy's read
  // Self-assignment must keep an open handle; closing the old one before duplicating would leave
  // nothing to duplicate.
  assigned = assigned;
  EXPECT_GE(assigned.GetHandle(), 0);
  assigned = disk_file_c();
  EXPECT_EQ(assigned.GetHandle(), -1);
  EXPECT_TRUE(assigned.GetPath().IsEmpty());

  // Calls on a file that is not open do nothing and return 0; they raise no error.
  disk_file_c closed;
  EXPECT_EQ(closed.Read(buffer, 4), 0u);
  EXPECT_EQ(closed.Write(buffer, 4), 0u);
  EXPECT_EQ(closed.Seek(3, 0), 0);
  f.Close();
  EXPECT_EQ(f.GetHandle(), -1);
  EXPECT_TRUE(f.GetPath().IsEmpty());
}

TEST(DiskFile, RunTimeErrorsMapToCauses) {
  std::string dir = test_support::ScratchDir();
  std::string name = dir + "/f.bin";
  disk_file_c f(name.c_str(), disk_file_c::write);
  // One injected failure, the call that runs into it and the cause expected. The mapping depends
  // on the operation as well as the error: EIO gives 6 from a read, but 0 from a write, a seek or
  // an open.
  struct case_t {
    crt_op_e op;
    int error;
    int cause;
    std::function<void()> call;
  };
  char byte = 0;
  const case_t cases[] = {
      {crt_op_e::write, ENOSPC, 9, [&] { f.Write("x", 1); }},
      {crt_op_e::write, EBADF, 6, [&] { f.Write("x", 1); }},
      {crt_op_e::write, EIO, 0, [&] { f.Write("x", 1); }},
      {crt_op_e::read, EIO, 6, [&] { f.Read(&byte, 1); }},
      {crt_op_e::lseek, EINVAL, 7, [&] { f.Seek(0, 0); }},
      {crt_op_e::lseek, EBADF, 6, [&] { f.Seek(0, 0); }},
      {crt_op_e::lseek, EIO, 0, [&] { f.Seek(0, 0); }},
      {crt_op_e::dup, EMFILE, 3, [&] { disk_file_c copy(f); }},
      {crt_op_e::dup, EBADF, 6, [&] { disk_file_c copy(f); }},
      {crt_op_e::open, EMFILE, 3, [&] { disk_file_c g(name.c_str()); }},
      {crt_op_e::open, EACCES, 4, [&] { disk_file_c g(name.c_str(), disk_file_c::write); }},
      {crt_op_e::open, EIO, 0, [&] { disk_file_c g(name.c_str()); }},
      {crt_op_e::mkdir, EEXIST, 1, [&] { MakeDirectory((dir + "/d").c_str()); }},
      {crt_op_e::rmdir, EACCES, 4, [&] { RemoveDirectory((dir + "/d").c_str()); }},
  };
  for (const case_t& c : cases) {
    crt_fail_next(c.op, c.error);
    EXPECT_EQ(CauseOf(c.call), c.cause) << static_cast<int>(c.op) << " " << c.error;
  }
  // A failing close is reported, but the object gives up its handle all the same, so the
  // destructor has nothing to close a second time.
  crt_fail_next(crt_op_e::close, EIO);
  EXPECT_EQ(CauseOf([&] { f.Close(); }), 6);
  EXPECT_EQ(f.GetHandle(), -1);

  // A folder that cannot be made: no second try, and the error of the failing creation decides.
  std::string before = std::filesystem::current_path().string();
  // The path below is relative, so the folder a is looked for in the scratch directory. CauseOf
  // catches the error, which lets the old directory come back before the check.
  ChangeDirectory(dir.c_str());
  crt_fail_next(crt_op_e::mkdir, EACCES);
  int cause = CauseOf([&] { disk_file_c g("a\\b.bin", disk_file_c::write); });
  ChangeDirectory(before.c_str());
  EXPECT_EQ(cause, 4);
  // Host errors the run-time library does not know come as its nearest ones: a file in place of a folder and a
  // name too long for a folder entry are invalid paths when creating, missing files when reading.
  const std::string long_name = dir + "/" + std::string(300, 'n');
  // name is an ordinary file, so name\b.bin uses a file as a folder; 300 characters exceed the 255
  // that common file systems allow for one entry.
  const struct {
    std::string path;
    disk_file_c::mode_e mode;
    int cause;
  } host_cases[] = {
      {name + "\\b.bin", disk_file_c::write, 5},
      {name + "\\b.bin", disk_file_c::read, 2},
      {long_name, disk_file_c::write, 5},
      {long_name, disk_file_c::read, 2},
  };
  for (const auto& c : host_cases)
    EXPECT_EQ(CauseOf([&] { disk_file_c g(c.path.c_str(), c.mode); }), c.cause) << c.path << " " << c.mode;
  crt_fail_next(crt_op_e::open, EROFS);
  EXPECT_EQ(CauseOf([&] { disk_file_c g(name.c_str(), disk_file_c::write); }), 4);
}

TEST(DiskFile, DirectoryFunctions) {
  std::string dir = test_support::ScratchDir();
  std::string sub = dir + "\\sub";
  MakeDirectory(sub.c_str());
  EXPECT_EQ(CauseOf([&] { MakeDirectory(sub.c_str()); }), 1);
  // Unlike opening a file for writing, MakeDirectory does not make missing parents: without the
  // folder no, the path is invalid.
  EXPECT_EQ(CauseOf([&] { MakeDirectory((dir + "/no/such").c_str()); }), 5);
  test_support::WriteText(dir + "/sub/f", "x");
  // A folder must be empty to be removed; with f inside, the cause is 8. Once the folder is gone,
  // removing or entering it gives 5, not the 2 of a missing file.
  EXPECT_EQ(CauseOf([&] { RemoveDirectory(sub.c_str()); }), 8);
  std::filesystem::remove(dir + "/sub/f");
  RemoveDirectory(sub.c_str());
  EXPECT_EQ(CauseOf([&] { RemoveDirectory(sub.c_str()); }), 5);
  EXPECT_EQ(CauseOf([&] { ChangeDirectory(sub.c_str()); }), 5);

  std::string before = std::filesystem::current_path().string();
  ChangeDirectory(dir.c_str());
  file_path_c cwd = GetWorkingDirectory();
  ChangeDirectory(before.c_str());
  // The scratch path may run through symbolic links while the system reports the resolved one, so
  // the expected side is made canonical first.
  EXPECT_EQ(cwd, file_path_c(std::filesystem::canonical(dir).string()));
  EXPECT_EQ(cwd.Find('/'), -1);
}

TEST(DiskLoader, LoadsAndSavesPlainFiles) {
  CoreStartup();
  EXPECT_NE(dynamic_cast<ill_access_c*>(file_loader_c::GetCurrent()), nullptr);
  EXPECT_NE(dynamic_cast<disk_saver_c*>(file_saver_c::GetCurrent()), nullptr);

  std::string dir = test_support::ScratchDir();
  std::string name = dir + "/Data/Saved.bin";
  {
    // The block ends before the file is read, so that out is finished by then. Of the 12 bytes the
    // number takes 4, which leaves 8 for the string abc; reading must follow the order of writing.
    ofs_file_c out(name.c_str());
    out << "abc" << uint32_t(9);
  }
  EXPECT_EQ(test_support::ReadBytes(name).size(), 12u);
  std::string other_case = dir + "\\data\\SAVED.BIN";
  EXPECT_EQ(ifs_file_c::GetFileSize(other_case.c_str()), 12u);
  ifs_file_c in(other_case.c_str());
  uint32_t v = 0;
  string_c s;
  in >> s >> v;
  EXPECT_STREQ(s.GetData(), "abc");
  EXPECT_EQ(v, 9u);
  EXPECT_EQ(CauseOf([&] { ifs_file_c missing((dir + "/none").c_str()); }), 2);

  ill_access_c loader;
  // The file has 12 bytes, so 11 are too few. The 0xEE filling shows that the refusal comes before
  // any byte reaches the buffer.
  std::vector<uint8_t> buffer(11, 0xEE);
  try {
    loader.Load(name.c_str(), buffer.data(), 11);
    ADD_FAILURE() << "no error";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "uint ill_access_c::Load(const char* _path, void* _buffer, uint _buffer_size)");
  }
  EXPECT_EQ(buffer, std::vector<uint8_t>(11, 0xEE));
  buffer.resize(12);
  EXPECT_EQ(loader.Load(name.c_str(), buffer.data(), 12), 12u);

  // An empty file loads as an empty memory file.
  test_support::WriteText(dir + "/empty", "");
  ifs_file_c empty((dir + "/empty").c_str());
  EXPECT_EQ(empty.GetSize(), 0u);
  EXPECT_EQ(empty.GetData(), nullptr);
}

TEST(DiskSaver, SavesReplaceTheOldFileOnlyWhenComplete) {
  std::string dir = test_support::ScratchDir();
  const std::string name = dir + "/kept.bin";
  const std::vector<uint8_t> old_bytes = {'o', 'l', 'd'};
  test_support::WriteBytes(name, old_bytes);
  disk_saver_c saver;
  const std::string fresh(64, 'n');
  // An error of 0 means that nothing is injected and the space limit does the failing; a space of
  // -1 means no limit. In the full-disk row there is room for 10 bytes of a 64-byte save.
  const struct {
    const char* what;
    crt_op_e op;
    int error;
    long long space;
    int cause;
  } failures[] = {
      {"full disk", crt_op_e::write, 0, 10, 9},           {"file too large", crt_op_e::write, EFBIG, -1, 9},
      {"read-only folder", crt_op_e::open, EROFS, -1, 4}, {"too many open files", crt_op_e::open, EMFILE, -1, 3},
      {"write error", crt_op_e::write, EIO, -1, 0},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    if (f.error) crt_fail_next(f.op, f.error);
    crt_limit_disk_space(f.space);
    const int cause = CauseOf([&] { saver.Save(name.c_str(), fresh.data(), uint32_t(fresh.size())); });
    crt_limit_disk_space(-1);
    EXPECT_EQ(cause, f.cause);
    // After each failure the old content is intact and the folder holds nothing but kept.bin: a
    // partly written file may neither replace the target nor stay behind.
    EXPECT_EQ(test_support::ReadBytes(name), old_bytes);
    EXPECT_EQ(test_support::FolderEntries(dir), std::vector<std::string>{"kept.bin"});
  }
  saver.Save(name.c_str(), fresh.data(), uint32_t(fresh.size()));
  EXPECT_EQ(test_support::ReadBytes(name), std::vector<uint8_t>(fresh.begin(), fresh.end()));

  // Missing folders are made; a file in place of one is an invalid path.
  saver.Save((dir + "\\a\\b\\c.bin").c_str(), "c", 1);
  EXPECT_EQ(test_support::ReadBytes(dir + "/a/b/c.bin"), std::vector<uint8_t>{'c'});
  EXPECT_EQ(CauseOf([&] { saver.Save((name + "\\x.bin").c_str(), "x", 1); }), 5);
  // A name too long for a folder entry gives a save the cause its load gets.
  const std::string long_name = dir + "/" + std::string(300, 'n') + ".bin";
  // The saver gives 2 here, although disk_file_c opened for writing gives 5 for a name that is too
  // long.
  EXPECT_EQ(CauseOf([&] { saver.Save(long_name.c_str(), "x", 1); }), 2);
  EXPECT_EQ(CauseOf([&] { disk_file_c in(long_name.c_str()); }), 2);
}

TEST(TextStream, DropsReturnsAndZerosAndReadsLines) {
  const char text[] = "a\r\nb\0c\n\nlast";
  // The text holds a zero byte, so its length comes from sizeof, less the terminator: 12 bytes,
  // where strlen would stop at 4.
  ifs_file_c file(text, sizeof text - 1);
  text_istream_c in(file);
  string_c line("x");
  std::string plain;
  EXPECT_TRUE(GetLine(in, line));
  EXPECT_STREQ(line.GetData(), "a");
  EXPECT_TRUE(GetLine(in, plain));
  EXPECT_EQ(plain, "bc");
  // An empty line is still a line and returns true, as does the last one without a newline. At the
  // end of the text GetLine returns false and clears the string, so an old value cannot pass for a
  // line.
  EXPECT_TRUE(GetLine(in, line));
  EXPECT_TRUE(line.IsEmpty());
  EXPECT_TRUE(GetLine(in, line));
  EXPECT_STREQ(line.GetData(), "last");
  line = "x";
  EXPECT_FALSE(GetLine(in, line));
  EXPECT_TRUE(line.IsEmpty());

  std::istringstream mb("mb line\nrest");
  mbstring_c mb_line;
  EXPECT_TRUE(GetLine(mb, mb_line));
  EXPECT_STREQ(mb_line.GetData(), "mb line");

  // The longest line that fits has 1023 characters. One more makes GetLine fail with an empty
  // string, not with the first 1023 characters.
  std::string longest(1023, 'q');
  std::istringstream fits(longest + "\nz");
  EXPECT_TRUE(GetLine(fits, plain));
  EXPECT_EQ(plain.size(), 1023u);
  std::istringstream too_long(longest + "q\nz");
  EXPECT_FALSE(GetLine(too_long, line));
  EXPECT_TRUE(line.IsEmpty());

  std::string dir = test_support::ScratchDir();
  test_support::WriteText(dir + "/t.txt", "one\r\ntwo");
  text_istream_c from_disk((dir + "/t.txt").c_str());
  GetLine(from_disk, plain);
  GetLine(from_disk, line);
  EXPECT_EQ(plain, "one");
  EXPECT_STREQ(line.GetData(), "two");
}

}  // namespace disk_file_test

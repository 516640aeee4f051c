/*
 * Exercises the registry calls against a store kept as one text file, with the stress on what a
 * refused change or a failed save leaves behind. The fixture points the store at a file in the
 * scratch folder; a test makes keys and values through the API, then often points the store at the
 * same file again, so that what it reads next has come from disk and not from memory. Full disks
 * and interrupted writes are staged through the crt_ calls, whose limit holds until it is changed.
 * Handles taken before a reload go on working after it, and several tests lean on that.
 */
#include "win32/registry_api.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "crt/file_io.h"
#include "stopped_child.h"
#include "support.h"

namespace {

// A key of _parts parts of _length letters each, with one value.
std::string RegistryKeyLines(size_t _parts, size_t _length) {
  // The path is _parts * _length letters plus _parts - 1 backslashes: 512 parts of 1 letter give
  // 1023 characters, which is the length the limits test cuts out again. _parts of 0 still gives
  // one part, as the first is written before the loop.
  std::string path(_length, 'a');
  for (size_t i = 1; i < _parts; ++i) path += '\\' + std::string(_length, 'a');
  return "[" + path + "]\n\"v\"=dword:00000001\n\n";
}

// The whole file at once: the stores here are megabytes.
std::string RegistryFileText(const std::string& _path) {
  std::ifstream in(_path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sets up a store file per test and wraps the calls that tests repeat. The two helpers that return
// a result check with EXPECT, because gtest's ASSERT macros can be used only in functions
// returning void; a failed check there is reported and the test runs on.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = test_support::ScratchDir() + "/registry.txt";
    // Has to come before the first registry call of a test, so that its keys land in file_ and not
    // in the store used before.
    win32_registry_seam::UseStoreFile(file_);
  }

  // Opens the key if it is there already and makes it otherwise, so tests also use it to get back
  // to a key after a reload. The caller owns the handle and closes it.
  static HKEY Create(const char* _path, REGSAM _access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, _path, 0, nullptr, REG_OPTION_NON_VOLATILE, _access, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    return key;
  }
  // Hands the status back unchecked, since many callers expect a refusal and compare it with a
  // particular error.
  static LSTATUS SetDword(HKEY _key, const char* _name, DWORD _value) {
    return RegSetValueExA(_key, _name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&_value), 4);
  }
  // Expects the value to be there and to be a REG_DWORD. To test that a value is absent, query it
  // directly, as this helper would report a failure.
  static DWORD GetDword(HKEY _key, const char* _name) {
    DWORD value = 0, type = 0, size = 4;
    EXPECT_EQ(RegQueryValueExA(_key, _name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    return value;
  }

  std::string file_;
};

TEST_F(Registry, ValuesPersistAndNamesIgnoreCase) {
  // The name holds characters that mean something in the file's own syntax: the quote, the
  // bracket, the percent sign of an escape, a newline and a final backslash just before the
  // closing quote. Written as they are, they would break the line or end the name early.
  const std::string odd = "a \"quoted\" %name] with\nnewline\\";
  const BYTE blob[] = {0, 1, 0xfe, 0xff, '\n'};
  // Making the deep key also makes its parents, which is why the next call, with other letter case
  // and two parts fewer in depth of renderer, reports an existing key.
  HKEY key = Create("Software\\Vellorin\\Pelmar\\Z3K Direct3D Renderer");
  DWORD disposition = 0;
  HKEY again = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\vellorin\\PELMAR", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &again, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(SetDword(again, "version", 4), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(key, "Width", 640), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(key, "WIDTH", 800), ERROR_SUCCESS);  // the same value
  EXPECT_EQ(RegSetValueExA(key, odd.c_str(), 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  // A REG_DWORD of two bytes is legal to store. The type and the length are kept apart, so the
  // read below must give back type REG_DWORD with size 2.
  EXPECT_EQ(RegSetValueExA(key, "short", 0, REG_DWORD, blob, 2), ERROR_SUCCESS);
  RegCloseKey(key);
  RegCloseKey(again);

  // Everything reads back from the file alone, and the file is plain text.
  win32_registry_seam::UseStoreFile(file_);
  const std::vector<uint8_t> bytes = test_support::ReadBytes(file_);
  const std::string text(bytes.begin(), bytes.end());
  // The heading keeps the spelling of the first creation, although the value was set through a
  // handle opened as SOFTWARE\vellorin\PELMAR.
  EXPECT_NE(text.find("[Software\\Vellorin\\Pelmar]\n\"version\"=dword:00000004\n"), std::string::npos) << text;
  HKEY read = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\VELLORIN\\pelmar\\z3k direct3d renderer", 0, KEY_READ, &read),
            ERROR_SUCCESS);
  // Width was set to 640 and WIDTH to 800; as names ignore case, the second call replaced the
  // first.
  EXPECT_EQ(GetDword(read, "width"), 800u);
  BYTE back[8] = {};
  DWORD type = 0, size = sizeof back;
  ASSERT_EQ(RegQueryValueExA(read, odd.c_str(), nullptr, &type, back, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  ASSERT_EQ(size, sizeof blob);
  EXPECT_EQ(std::memcmp(back, blob, sizeof blob), 0);
  // The query before wrote the blob's length of 5 into size, so the full capacity is put back
  // before the next one.
  size = sizeof back;
  ASSERT_EQ(RegQueryValueExA(read, "Short", nullptr, &type, back, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 2u);
  RegCloseKey(read);
}

TEST_F(Registry, CallsRefuseWhatWindowsRefuses) {
  HKEY writer = Create("Software\\K", KEY_WRITE);
  ASSERT_EQ(SetDword(writer, "v", 7), ERROR_SUCCESS);
  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\K", 0, KEY_READ, &reader), ERROR_SUCCESS);
  DWORD value = 0, type = 0, size = 0;
  // Starts as a non-null pointer on purpose: the check after the table then shows that a failed
  // open sets the caller's handle to null and does not just leave it alone.
  HKEY missing = reinterpret_cast<HKEY>(&value);
  // The calls run while the table is being filled, in the order written; the loop afterwards only
  // compares statuses. The address of a local variable serves as a handle the registry did not
  // give out.
  struct {
    const char* what;
    LSTATUS got, expected;
  } const cases[] = {
      {"open a missing key", RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\None", 0, KEY_READ, &missing),
       ERROR_FILE_NOT_FOUND},
      {"open an empty part", RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\\\K", 0, KEY_READ, &missing),
       ERROR_FILE_NOT_FOUND},
      {"query a missing value", RegQueryValueExA(reader, "w", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND},
      {"query through a write-only key", RegQueryValueExA(writer, "v", nullptr, &type, nullptr, &size),
       ERROR_ACCESS_DENIED},
      {"set through a read-only key", SetDword(reader, "v", 1), ERROR_ACCESS_DENIED},
      {"a handle never given out", SetDword(reinterpret_cast<HKEY>(&value), "v", 1), ERROR_INVALID_HANDLE},
      {"close a handle never given out", RegCloseKey(reinterpret_cast<HKEY>(&value)), ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  EXPECT_EQ(missing, nullptr);

  // With no buffer the call succeeds and reports the bytes needed, here 4 for a DWORD.
  size = 0;
  EXPECT_EQ(RegQueryValueExA(reader, "v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
  BYTE small[2];
  // A buffer that is too short gets ERROR_MORE_DATA, and size changes from the 2 bytes offered to
  // the 4 required, so a caller can allocate and ask again.
  size = 2;
  EXPECT_EQ(RegQueryValueExA(reader, "v", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  RegCloseKey(reader);
  RegCloseKey(writer);
}

TEST_F(Registry, DeletingAKeyTakesItsSubkeysAndSparesItsNeighbours) {
  // Both neighbours begin with the text of the deleted key, so a bare prefix comparison would take
  // them too; a subkey must continue with a backslash. In byte order '!' also sorts before the
  // backslash, which puts P! between P and the subkey of P.
  for (const char* path : {"Software\\V\\P\\Z3K Direct3D Renderer", "Software\\V\\P!", "Software\\V\\PX"}) {
    HKEY key = Create(path);
    SetDword(key, "x", 1);
    RegCloseKey(key);
  }
  HKEY open = nullptr;
  // This key was not created by name; it exists as the parent of the renderer key.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\V\\P", 0, KEY_READ, &open), ERROR_SUCCESS);
  EXPECT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, "software\\v\\p"), ERROR_SUCCESS);
  EXPECT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\V\\P"), ERROR_FILE_NOT_FOUND);
  DWORD size = 0;
  // A handle that outlives its key reports ERROR_KEY_DELETED, not ERROR_FILE_NOT_FOUND, even
  // though "x" was not set in this key. It is still closed as usual.
  EXPECT_EQ(RegQueryValueExA(open, "x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  RegCloseKey(open);

  win32_registry_seam::UseStoreFile(file_);
  for (const char* path : {"Software\\V\\P", "Software\\V\\P\\Z3K Direct3D Renderer"})
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &open), ERROR_FILE_NOT_FOUND) << path;
  for (const char* path : {"Software\\V\\P!", "Software\\V\\PX"}) {
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &open), ERROR_SUCCESS) << path;
    EXPECT_EQ(GetDword(open, "x"), 1u);
    RegCloseKey(open);
  }
}

TEST_F(Registry, MalformedLinesReadAsMissingAndTheFileStaysAsItWas) {
  // One good value among lines that each break a rule: a value before any heading, a dword without
  // its eight digits, a hex byte of one digit, a type number too large for 32 bits, an escape
  // without hex digits, a name without its closing quote, and a heading with an empty part.
  const std::string text =
      "\"lost\"=dword:00000001\n"
      "[Software\\G]\n"
      "\"good\"=dword:0000002a\n"
      "\"short\"=dword:2a\n"
      "\"odd\"=hex:0,1\n"
      "\"type\"=hex(99999999999):00\n"
      "\"escape\"=hex:%zz\n"
      "\"open\n"
      "[Software\\\\Bad]\n"
      "\"bad\"=dword:00000001\n"
      "\"bin\"=hex:01,02\r\n";
  test_support::WriteText(file_, text);
  win32_registry_seam::UseStoreFile(file_);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\G", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(key, "good"), 42u);
  DWORD size = 0;
  // All names are looked up in Software\G. "bad" and "bin" follow the malformed heading, so
  // finding them here would mean that such a heading leaves the previous key in force.
  for (const char* name : {"lost", "short", "odd", "type", "escape", "bad", "bin"})
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND) << name;
  RegCloseKey(key);
  // Loading and querying must not rewrite the file, or the lines that could not be read would be
  // lost.
  const std::vector<uint8_t> after = test_support::ReadBytes(file_);
  EXPECT_EQ(std::string(after.begin(), after.end()), text);
}

TEST_F(Registry, AChangeTheFileRefusesIsNotKept) {
  // The test does not make this folder itself, yet the first save into it has to succeed.
  const std::filesystem::path folder = std::filesystem::path(file_).parent_path() / "sub";
  win32_registry_seam::UseStoreFile((folder / "registry.txt").string());
  HKEY key = Create("Software\\K");
  ASSERT_EQ(SetDword(key, "v", 1), ERROR_SUCCESS);
  // A file where the store's folder should be: no save can succeed.
  std::filesystem::remove_all(folder);
  test_support::WriteText(folder.string(), "");
  EXPECT_EQ(SetDword(key, "v", 2), ERROR_WRITE_FAULT);
  // Memory must follow the disk: the 2 that could not be saved is taken back, so the value reads 1
  // as it does in the last good save.
  EXPECT_EQ(GetDword(key, "v"), 1u);
  HKEY created = nullptr;
  EXPECT_EQ(RegCreateKeyExA(key, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr), ERROR_WRITE_FAULT);
  // The same holds for a new key: after the failed save it cannot be opened, not even from memory.
  EXPECT_EQ(RegOpenKeyExA(key, "New", 0, KEY_READ, &created), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(Registry, ABatchReachesTheFileInOneReplaceOrNotAtAll) {
  HKEY key = Create("Software\\K");
  ASSERT_EQ(SetDword(key, "kept", 1), ERROR_SUCCESS);
  // The file as it is before the batch. The comparison further down uses it to show that nothing
  // is written while a batch is open.
  const std::vector<uint8_t> before = test_support::ReadBytes(file_);
  DWORD value = 0, type = 0, size = 4;
  // True only for ERROR_FILE_NOT_FOUND. A value that exists gives another status, so a wrong size
  // left from an earlier query cannot make it look missing.
  const auto missing = [&](HKEY _key, const char* _name) {
    return RegQueryValueExA(_key, _name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
           ERROR_FILE_NOT_FOUND;
  };

  // Changes inside are seen at once and written together by the outermost end.
  int replaces = win32_registry_seam::StoreReplaces();
  RegBeginBatch();
  // Batches nest. The inner end below succeeds but writes nothing, and the count of replaces rises
  // by one for both levels together.
  ASSERT_EQ(SetDword(key, "a", 2), ERROR_SUCCESS);
  RegBeginBatch();
  HKEY sub = Create("Software\\K\\Sub");
  ASSERT_EQ(SetDword(sub, "b", 3), ERROR_SUCCESS);
  EXPECT_EQ(RegEndBatch(), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(sub, "b"), 3u);
  EXPECT_EQ(test_support::ReadBytes(file_), before);
  EXPECT_EQ(RegEndBatch(), ERROR_SUCCESS);
  EXPECT_EQ(win32_registry_seam::StoreReplaces(), replaces + 1);
  // Reloading drops what is in memory, so the two values now come from the file. The handles key
  // and sub were taken before and still find their keys.
  win32_registry_seam::UseStoreFile(file_);
  EXPECT_EQ(GetDword(key, "a"), 2u);
  EXPECT_EQ(GetDword(sub, "b"), 3u);
  const std::vector<uint8_t> after = test_support::ReadBytes(file_);

  // A batch the file refuses leaves file and memory as they were; one that is dropped is never written. A change
  // refused on the way (through a handle whose key the batch deleted) takes back only itself.
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "full disk" : "dropped");
    // Both rounds start from the same state, a = 2 and Sub\b = 3, because the first round must
    // undo itself completely before the second can run.
    replaces = win32_registry_seam::StoreReplaces();
    RegBeginBatch();
    ASSERT_EQ(SetDword(key, "a", 20), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "c", 4), ERROR_SUCCESS);
    ASSERT_EQ(SHDeleteKeyA(key, "Sub"), ERROR_SUCCESS);
    // sub's key was deleted inside this batch, so the call is refused. The check that a is still
    // 20 shows that this refusal does not undo the batch's earlier changes.
    EXPECT_EQ(SetDword(sub, "b", 30), ERROR_KEY_DELETED);
    EXPECT_EQ(GetDword(key, "a"), 20u);
    // Ten bytes are too few for the store's text, so the save at the end of the batch fails. The
    // -1 after it takes the limit off again; the saves later in this test need that.
    if (full) crt_limit_disk_space(10);
    // The argument says whether to keep the batch: true tries to save it, false drops it. Dropping
    // is not an error and returns ERROR_SUCCESS.
    EXPECT_EQ(RegEndBatch(full), full ? ERROR_WRITE_FAULT : ERROR_SUCCESS);
    crt_limit_disk_space(-1);
    // The count covers attempts, including one that fails: it rises by 1 for the full disk and by
    // 0 for the dropped batch, which does not try to write.
    EXPECT_EQ(win32_registry_seam::StoreReplaces(), replaces + (full ? 1 : 0));
    EXPECT_EQ(test_support::ReadBytes(file_), after);
    EXPECT_EQ(GetDword(key, "a"), 2u);
    EXPECT_TRUE(missing(key, "c"));
    // Undoing the batch brings the deleted key back, and the old handle, refused a moment ago,
    // works again.
    EXPECT_EQ(GetDword(sub, "b"), 3u);
  }
  // A batch dropped inside another takes back its own changes only.
  RegBeginBatch();
  ASSERT_EQ(SetDword(key, "outer", 1), ERROR_SUCCESS);
  RegBeginBatch();
  ASSERT_EQ(SetDword(key, "inner", 2), ERROR_SUCCESS);
  // Takes back "inner" alone; "outer" belongs to the enclosing batch and is saved when that one
  // ends.
  EXPECT_EQ(RegEndBatch(false), ERROR_SUCCESS);
  EXPECT_TRUE(missing(key, "inner"));
  EXPECT_EQ(RegEndBatch(), ERROR_SUCCESS);
  win32_registry_seam::UseStoreFile(file_);
  EXPECT_EQ(GetDword(key, "outer"), 1u);
  EXPECT_TRUE(missing(key, "inner"));
  // With no batch open, an end has nothing to match and gives ERROR_INVALID_HANDLE.
  EXPECT_EQ(RegEndBatch(), ERROR_INVALID_HANDLE);
  RegCloseKey(sub);
  RegCloseKey(key);
}

TEST_F(Registry, ASaveKilledHalfWayLeavesThePreviousStore) {
  HKEY key = Create("Software\\K");
  // Forty values make a file long enough for a stop at half its size to fall in the middle of the
  // text.
  for (DWORD i = 0; i < 40; ++i) ASSERT_EQ(SetDword(key, ("value " + std::to_string(i)).c_str(), i), ERROR_SUCCESS);
  RegCloseKey(key);
  const std::vector<uint8_t> before = test_support::ReadBytes(file_);

  // No line lifts the limit or the stop afterwards, so the lambda's settings must stay in the
  // process that is killed; otherwise the SetDword near the end of this test would fail. The 1000
  // it tries to store must not turn up below.
  ASSERT_TRUE(test_support::KillWhenStopped([&] {
    // The writer stops itself after half the temporary file.
    crt_limit_disk_space(static_cast<long long>(before.size() / 2));
    crt_stop_at_disk_limit(true);
    HKEY again = nullptr;
    RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\K", 0, KEY_ALL_ACCESS, &again);
    SetDword(again, "value 0", 1000);
  }));
  // The half-written temporary had no name yet, so nothing is left beside the store.
  const std::string folder = std::filesystem::path(file_).parent_path().string();
  EXPECT_EQ(test_support::FolderEntries(folder), std::vector<std::string>{"registry.txt"});

  EXPECT_EQ(test_support::ReadBytes(file_), before);
  win32_registry_seam::UseStoreFile(file_);
  EXPECT_TRUE(RegistryStoreParsed());
  key = Create("Software\\K");
  for (DWORD i = 0; i < 40; ++i) EXPECT_EQ(GetDword(key, ("value " + std::to_string(i)).c_str()), i);
  // After the interrupted save the store must also accept new changes, not just be readable.
  EXPECT_EQ(SetDword(key, "value 0", 7), ERROR_SUCCESS);
  RegCloseKey(key);
  win32_registry_seam::UseStoreFile(file_);
  key = Create("Software\\K");
  EXPECT_EQ(GetDword(key, "value 0"), 7u);
  RegCloseKey(key);
}

TEST_F(Registry, AnUnreadableStoreIsSetAsideBeforeTheFirstSave) {
  const std::string good = "[Software\\K]\n\"kept\"=dword:00000005\n\n";
  // A file too large to read is told by its size; the others are unreadable.
  const struct {
    // A case that gives no third member gets the default reason. The reason is compared with the
    // log line word for word.
    const char* what;
    std::string bytes;
    const char* reason = "Unreadable registry store";
  } k_cases[] = {
      {"truncated", good.substr(0, good.size() - 9)},
      {"garbage", "this is not a registry\n[unclosed\n"},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18)},
      {"a key of 513 parts", RegistryKeyLines(513, 1)},
      {"a key of 20,000 parts", RegistryKeyLines(20000, 1)},
      {"a key whose parents pass 8 MB", RegistryKeyLines(512, 70)},
      {"a file past 8 MB", "[Software\\K]\n\"big\"=hex:" + std::string(3 * 2800000 - 1, '0') + "\n\n",
       "Registry store too large (8400024 bytes, at most 8388608)"},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = test_support::ScratchDir() + "/" + c.what;
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/registry.txt";
    test_support::WriteText(file, c.bytes);
    // With .bad taken, the store has to be set aside as .bad2, and the earlier file must not be
    // overwritten.
    test_support::WriteText(file + ".bad", "an earlier one");
    win32_registry_seam::UseStoreFile(file);
    EXPECT_FALSE(RegistryStoreParsed());
    // Reading changes nothing on disk.
    HKEY read = nullptr;
    // Whether the key is found does not matter here, so the status is ignored; the point is that
    // an open for reading leaves both files alone.
    RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\K", 0, KEY_READ, &read);
    if (read) RegCloseKey(read);
    EXPECT_EQ(test_support::FolderEntries(folder), (std::vector<std::string>{"registry.txt", "registry.txt.bad"}));

    // The capture spans two changes, a create and a set, while exactly one log line is expected:
    // the first save sets the old file aside and the second finds a good store.
    testing::internal::CaptureStdout();
    HKEY key = Create("Software\\Fresh");
    EXPECT_EQ(SetDword(key, "v", 1), ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "[" + file + "] " + c.reason + ", kept as " + file + ".bad2\n");
    const std::vector<uint8_t> aside = test_support::ReadBytes(file + ".bad2");
    EXPECT_EQ(std::string(aside.begin(), aside.end()), c.bytes);
    EXPECT_TRUE(RegistryStoreParsed());
    win32_registry_seam::UseStoreFile(file);
    EXPECT_TRUE(RegistryStoreParsed());
    key = Create("Software\\Fresh");
    EXPECT_EQ(GetDword(key, "v"), 1u);
    RegCloseKey(key);
  }
}

// The store stays within 8 MB and keys within 512 parts, so nothing a caller asks makes it grow past its text.
TEST_F(Registry, ChangesPastTheStoresLimitsAreRefusedAndNotKept) {
  // 512 parts is the largest depth accepted, so this file must load; 513 parts are refused in the
  // test above.
  test_support::WriteText(file_, RegistryKeyLines(512, 1));
  win32_registry_seam::UseStoreFile(file_);
  EXPECT_TRUE(RegistryStoreParsed());
  HKEY key = Create("Software\\K");
  ASSERT_EQ(SetDword(key, "small", 1), ERROR_SUCCESS);
  // Skips the opening bracket and takes the 1023 characters of the path, to show that the API
  // accepts the same depth as the file reader.
  const std::string deepest = RegistryKeyLines(512, 1).substr(1, 1023);
  HKEY made = Create(deepest.c_str());
  RegCloseKey(made);

  // "New" and 512 further parts make 513, one too many even before the parts of the key it is
  // created under are counted.
  std::string too_deep = "New";
  for (int i = 1; i < 513; ++i) too_deep += "\\a";
  // 300 parts stay within the depth limit, so only the size can refuse this one: part i needs a
  // heading of about 201 * i characters, over 9 million in total.
  std::string long_parts(200, 'b');
  for (int i = 1; i < 300; ++i) long_parts += '\\' + std::string(200, 'b');
  // A byte becomes about three characters of hex text. 2 MB of data therefore takes about 6 MB in
  // the file and fits once, while 3 MB takes about 9 MB and does not fit at all.
  const std::vector<BYTE> two_mb(2 << 20, 0x5a), three_mb(3 << 20, 0x5a);
  const auto set = [&](const char* _name, const std::vector<BYTE>& _data) {
    return RegSetValueExA(key, _name, 0, REG_BINARY, _data.data(), static_cast<DWORD>(_data.size()));
  };
  const auto create = [&](const std::string& _path) {
    HKEY created = nullptr;
    const LSTATUS status =
        RegCreateKeyExA(key, _path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr);
    if (created) RegCloseKey(created);
    return status;
  };
  ASSERT_EQ(set("first", two_mb), ERROR_SUCCESS);  // 6 MB of text
  const std::string with_first = RegistryFileText(file_);
  const struct {
    const char* what;
    // The changes are stored as functions and run inside the loop, so that the file and the values
    // can be checked after each one.
    std::function<LSTATUS()> change;
    LSTATUS expected;
  } k_cases[] = {
      {"a key of 513 parts", [&] { return create(too_deep); }, ERROR_INVALID_PARAMETER},
      {"a key whose parts' lines pass 8 MB", [&] { return create(long_parts); }, ERROR_NOT_ENOUGH_QUOTA},
      {"a value past 8 MB of text", [&] { return set("second", three_mb); }, ERROR_NOT_ENOUGH_QUOTA},
      {"a value that takes the store past 8 MB", [&] { return set("second", two_mb); }, ERROR_NOT_ENOUGH_QUOTA},
      {"a batch that takes the store past 8 MB",
       [&] {
         // Cutting "first" to 4 bytes makes room for one value of 2 MB but not for two. The
         // refusal must undo the whole batch, including the cut, so "first" is expected at its
         // full size again.
         RegBeginBatch();
         set("first", std::vector<BYTE>(4));
         set("second", two_mb);
         set("third", two_mb);
         return RegEndBatch();
       },
       ERROR_NOT_ENOUGH_QUOTA},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.change(), c.expected);
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both texts of 6 MB on a mismatch.
    EXPECT_TRUE(RegistryFileText(file_) == with_first);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "first", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, two_mb.size());
    for (const char* name : {"second", "third"})
      EXPECT_EQ(RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND) << name;
    HKEY missing = nullptr;
    // "New" and "b" are the first parts of the two refused paths. Neither may exist, so a refused
    // create leaves no parents behind.
    EXPECT_EQ(RegOpenKeyExA(key, "New", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExA(key, "b", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  }
  EXPECT_NE(RegistrySaveFailure().find("8 MB"), std::string::npos) << RegistrySaveFailure();
  // What was kept reads back from the file.
  win32_registry_seam::UseStoreFile(file_);
  EXPECT_TRUE(RegistryStoreParsed());
  EXPECT_EQ(GetDword(key, "small"), 1u);
  RegCloseKey(key);
}

}  // namespace

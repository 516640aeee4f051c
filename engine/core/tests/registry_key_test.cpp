/*
 * Exercises reading, writing and rolling back registry values against a store kept in a text file.
 * The fixture points the registry seam at that file before each test body runs, so keys must be
 * opened after it. Values go in through registry_writer_c, or the raw Win32 calls where a
 * malformed value is needed, and come back through registry_reader_c. Wrapping writes in
 * registry_save_c shows which of them survive a normal exit, an abandoned save or an exception.
 */
#include "core/registry_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "support.h"

namespace {

class RegistryKey : public ::testing::Test {
 protected:
  void SetUp() override { win32_registry_seam::UseStoreFile(test_support::ScratchDir() + "/registry.txt"); }
};

TEST_F(RegistryKey, ReadsOnlyValuesOfTheAskedTypeAndSize) {
  {
    registry_writer_c writer(HKEY_CURRENT_USER, "Software\\Vellorin\\Pelmar");
    ASSERT_TRUE(writer.IsOpen());
    // This is the bit pattern of the float 0.33333334; the memcpy below turns it back, so the
    // value must survive bit for bit.
    EXPECT_TRUE(writer.WriteDword("gamma", 0x3EAAAAABu));
    const uint8_t blob[4] = {1, 2, 3, 4};
    EXPECT_TRUE(writer.WriteBinary("blob", blob, 4));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Vellorin\\Pelmar", 0, KEY_WRITE, &key), ERROR_SUCCESS);
    // A REG_DWORD of two bytes has the right type but the wrong size, which ReadDword must reject.
    ASSERT_EQ(RegSetValueExA(key, "two bytes", 0, REG_DWORD, blob, 2), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // The key path and the value name are looked up in a different case than they were written.
  registry_reader_c reader(HKEY_CURRENT_USER, "software\\vellorin\\pelmar");
  ASSERT_TRUE(reader.IsOpen());
  uint32_t word = 99;
  ASSERT_TRUE(reader.ReadDword("GAMMA", &word));
  float gamma;
  std::memcpy(&gamma, &word, 4);
  EXPECT_EQ(gamma, 0.33333334f);

  struct {
    const char* name;
    bool dword;
  } const not_dwords[] = {{"missing", false}, {"blob", false}, {"two bytes", false}};
  for (const auto& c : not_dwords) {
    // Reset before each read, so a 0 afterwards proves that the failed call cleared the output.
    word = 99;
    EXPECT_EQ(reader.ReadDword(c.name, &word), c.dword) << c.name;
    EXPECT_EQ(word, 0u) << c.name;
  }

  // The largest request is 5 bytes, which leaves at least one guard byte at buffer[c.size].
  uint8_t buffer[6];
  struct {
    const char* name;
    uint32_t size;
    bool ok;
  } const binaries[] = {{"blob", 4, true}, {"blob", 5, false}, {"blob", 3, false}, {"gamma", 4, false}};
  for (const auto& c : binaries) {
    std::memset(buffer, 0xcc, sizeof buffer);
    EXPECT_EQ(reader.ReadBinary(c.name, buffer, c.size), c.ok) << c.name << " " << c.size;
    // The blob holds 1, 2, 3, 4, hence i + 1. The size must match exactly: asking for 3 or 5 bytes
    // fails and zeroes the requested range, with no partial copy.
    for (uint32_t i = 0; i < c.size; ++i) EXPECT_EQ(buffer[i], c.ok ? i + 1 : 0) << c.name << " " << c.size;
    EXPECT_EQ(buffer[c.size], 0xcc) << "wrote past the buffer";
  }
  EXPECT_EQ(reader.BinarySize("blob"), 4u);
  EXPECT_EQ(reader.BinarySize("gamma"), 0u);
  EXPECT_EQ(reader.BinarySize("missing"), 0u);
}

TEST_F(RegistryKey, ClosedKeysFailQuietly) {
  registry_reader_c reader(HKEY_CURRENT_USER, "Software\\Nobody");
  EXPECT_FALSE(reader.IsOpen());
  uint32_t word = 5;
  EXPECT_FALSE(reader.ReadDword("x", &word));
  EXPECT_EQ(word, 0u);
  registry_writer_c writer;
  EXPECT_FALSE(writer.WriteDword("x", 1));
  // The empty path component makes Create fail and leaves the writer closed.
  writer.Create(HKEY_CURRENT_USER, "Software\\\\Bad");
  EXPECT_FALSE(writer.IsOpen());
  // Reopening closes the key first; a read-only key refuses writes.
  writer.Create(HKEY_CURRENT_USER, "Software\\Nobody");
  ASSERT_TRUE(writer.IsOpen());
  EXPECT_TRUE(writer.WriteDword("x", 3));
  reader.Open(HKEY_CURRENT_USER, "Software\\Nobody");
  ASSERT_TRUE(reader.ReadDword("x", &word));
  EXPECT_EQ(word, 3u);
  // A failed Open must not leave the reader on the key it had open before.
  reader.Open(HKEY_CURRENT_USER, "Software\\Gone");
  EXPECT_FALSE(reader.IsOpen());
}

// A save abandoned, or left by an exception, takes back what it wrote, a nested one as well; the one around it
// keeps its own writes.
TEST_F(RegistryKey, AnAbandonedSaveOrOneLeftByAnExceptionWritesNothing) {
  const char* const key = "Software\\Vellorin\\Pelmar";
  // Opens a new reader per call to see the current state. The 64-bit result keeps -1 for a missing
  // value distinct from every stored one, 0xFFFFFFFF included.
  const auto stored = [&](const char* _name) {
    registry_reader_c reader(HKEY_CURRENT_USER, key);
    uint32_t value = 0;
    return reader.ReadDword(_name, &value) ? int64_t(value) : int64_t(-1);
  };
  {
    // Leaving the scope normally keeps the writes; no explicit commit is needed.
    registry_save_c save;
    registry_writer_c(HKEY_CURRENT_USER, key).WriteDword("kept", 1);
  }
  {
    registry_save_c save;
    registry_writer_c(HKEY_CURRENT_USER, key).WriteDword("kept", 2);
    registry_writer_c(HKEY_CURRENT_USER, key).WriteDword("dropped", 2);
    // The rollback happens at once, while the save is still in scope: an overwritten value returns
    // to 1 and a new one disappears.
    save.Abandon();
    EXPECT_EQ(stored("kept"), 1);
    EXPECT_EQ(stored("dropped"), -1);
  }
  try {
    registry_save_c outer;
    registry_writer_c(HKEY_CURRENT_USER, key).WriteDword("outer", 3);
    try {
      registry_save_c inner;
      registry_writer_c(HKEY_CURRENT_USER, key).WriteDword("inner", 3);
      // Unwinding destroys the inner save before the handler runs, so its write is already gone
      // there while the outer one still stands.
      throw std::runtime_error("write failed");
    } catch (const std::runtime_error&) {
      EXPECT_EQ(stored("inner"), -1);
      EXPECT_EQ(stored("outer"), 3);
    }
    registry_writer_c(HKEY_CURRENT_USER, key).WriteDword("kept", 3);
    throw std::runtime_error("save failed");
  } catch (const std::runtime_error&) {
  }
  win32_registry_seam::UseStoreFile(win32_registry_seam::StoreFile());  // what the next start reads
  EXPECT_EQ(stored("kept"), 1);
  EXPECT_EQ(stored("outer"), -1);
  EXPECT_EQ(stored("inner"), -1);
  EXPECT_EQ(stored("dropped"), -1);
}

}  // namespace

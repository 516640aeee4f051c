/*
 * Exercises the string table parser and its lookups against bytes built in memory and one file
 * converted by an outside tool. Parse and Load fill a table with key and text entries in file
 * order, and a broken text raises a std::runtime_error that names a line. Get and Find then search
 * those entries: Get answers a miss with a message in a buffer it reuses, Find with null. The two
 * helpers at the top turn literals into file bytes and a parse into its error message.
 */
#include "menu/local_strings.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/file_error.h"
#include "support.h"

namespace {

// Writes each unit low byte first, so the default mark becomes FF FE. Another _mark puts an
// ordinary unit in the mark's place.
std::vector<uint8_t> Utf16(const std::u16string& _text, char16_t _mark = 0xFEFF) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(_mark), static_cast<uint8_t>(_mark >> 8)};
  for (char16_t c : _text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

// Parses into a fresh table, so cases can't affect one another. Only std::runtime_error becomes
// text; any other exception ends the calling test as a failure.
std::string Error(const std::vector<uint8_t>& _bytes) {
  local_strings_c table;
  try {
    table.Parse(_bytes.data(), _bytes.size());
  } catch (const std::runtime_error& _error) {
    return _error.what();
  }
  return "no error";
}

TEST(LocalStringsInterop, AFileMadeByIconvGivesTheEntriesWrittenDown) {
  const std::string dir = test_support::ScratchDir();
  // The leading EF BB BF is needed: UTF-16LE output gets no mark of its own, so iconv must convert
  // this one to FF FE. A key takes its first character even if it is blank and ends at the next
  // blank, so "  skipped" gives " ". Whatever follows up to the quote is dropped, line breaks
  // included, which is how "orphan" takes the text of "next". After a closing quote the next key
  // starts at once, hence " b".
  test_support::WriteText(dir + "/strings.utf8",
                          "\xEF\xBB\xBF"
                          "key1 \"One\"\r\n"
                          "key2\t\"Two\"\r\n"
                          "key3 \t  \"Three\"\n"
                          " lead \"Blank first\"\n"
                          "  skipped \"Short key\"\n"
                          "a \"A\" b \"B\"\n"
                          "esc \"Line\\nTab\\tEnd\"\n"
                          "multi \"first\nsecond\"\n"
                          "orphan \nnext \"Swallowed\"\n"
                          "\xC3\xBCn\xC3\xAF \"Wide \xE2\x98\xBA\"\n");
  ASSERT_EQ(test_support::RunCommand("iconv -f UTF-8 -t UTF-16LE " + dir + "/strings.utf8 > " + dir + "/strings.txt"),
            0);
  local_strings_c table;
  table.Load((dir + "/strings.txt").c_str());
  const std::vector<local_string_t> expected = {
      {"key1", u"One"},
      {"key2", u"Two"},
      {"key3", u"Three"},
      {" lead", u"Blank first"},
      {" ", u"Short key"},
      {"a", u"A"},
      {" b", u"B"},
      {"esc", u"Line\nTab\tEnd"},
      {"multi", u"first\nsecond"},
      {"orphan", u"Swallowed"},
      {"\xFCn\xEF", u"Wide \u263A"},
  };
  ASSERT_EQ(table.Entries().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table.Entries()[i].key, expected[i].key) << i;
    EXPECT_TRUE(table.Entries()[i].text == expected[i].text) << i;
  }
}

TEST(LocalStrings, MalformedFilesNameTheirLine) {
  // A key or text of k_max_length units is already too long; the substr(1) cases below are one
  // unit shorter and are the longest accepted.
  const std::u16string long_key(local_strings_c::k_max_length, u'k');
  const std::u16string long_text(local_strings_c::k_max_length, u'x');
  const struct {
    std::u16string text;
    const char* error;
  } k_cases[] = {
      {u"a \"1\"\r\n\r\nthe end", "Bad local strings in line 3."},            // a key runs out
      {u"a \"1\"\nkey \"open", "Bad local strings in line 2."},               // a text runs out
      {u"a \"1\"\nkey ", "Bad local strings in line 2."},                     // no quote
      {u"lost \n\n\nkey \"x\\\"\"", "Escape code not supported in line 1."},  // swallowed lines are not counted
      {u"k \"back\\", "Bad local strings in line 1."},
      {long_key + u" \"x\"", "Bad local strings in line 1."},
      {long_key.substr(1) + u" \"x\"", "no error"},
      {u"k \"" + long_text + u"\"", "Bad local strings in line 1."},
      {u"k \"" + long_text.substr(1) + u"\"", "no error"},
  };
  for (const auto& c : k_cases) EXPECT_EQ(Error(Utf16(c.text)), c.error) << c.text.size();
}

TEST(LocalStrings, EmptyAndMissingFiles) {
  local_strings_c table;
  // Three bytes hold the mark and half a unit, and the half is ignored. With size 1 there isn't
  // even a whole mark. None of these is an error.
  const std::vector<uint8_t> mark_only = Utf16(u""), odd = {0xFF, 0xFE, 'k'};
  table.Parse(mark_only.data(), mark_only.size());
  table.Parse(odd.data(), odd.size());
  table.Parse(odd.data(), 1);
  EXPECT_TRUE(table.Entries().empty());
  // Whatever the first unit holds, it is skipped.
  const std::vector<uint8_t> no_mark = Utf16(u"k \"v\"", u'x');
  table.Parse(no_mark.data(), no_mark.size());
  ASSERT_EQ(table.Entries().size(), 1u);

  const std::string missing = test_support::ScratchDir() + "/game_strings.txt";
  try {
    table.Load(missing.c_str());
    FAIL() << "no error";
  } catch (const file_error_c& _error) {
    EXPECT_EQ(_error.GetCause(), file_error_c::does_not_exist);
    EXPECT_NE(std::string(_error.GetPath().GetData()).find("game_strings.txt"), std::string::npos);
  }
}

TEST(LocalStrings, Lookups) {
  // With a duplicate key the first entry wins, so "player" gives "Pilot". Letter case is ignored
  // only after the first character.
  local_strings_c table;
  const std::vector<uint8_t> file = Utf16(u"player \"Pilot\"\nplayer \"Second\"\nexit \"Quit?\"");
  table.Parse(file.data(), file.size());
  EXPECT_TRUE(std::u16string(table.Get("player")) == u"Pilot");
  EXPECT_TRUE(std::u16string(GetLocalString(table, "pLAYER")) == u"Pilot");
  const char16_t* miss = table.Get("Player");  // the first letter must match exactly
  EXPECT_TRUE(std::u16string(miss) == u"ERR! \"Player\"");
  // Bytes of a missed key are widened one to one, so E9 becomes U+00E9. The earlier pointer now
  // shows this text, so a caller must copy a miss before the next one.
  const char16_t* again = table.Get("caf\xE9");
  EXPECT_EQ(again, miss);  // one buffer, overwritten
  EXPECT_TRUE(std::u16string(miss) == u"ERR! \"caf\u00E9\"");
  const std::string huge(5000, 'z');
  const std::u16string cut = table.Get(huge.c_str());
  // The message is cut to fit, with the last unit of the buffer left for the terminator.
  EXPECT_EQ(cut.size(), local_strings_c::k_miss_buffer - 1);
  EXPECT_EQ(cut.substr(0, 7), u"ERR! \"z");
  EXPECT_TRUE(std::u16string(table.Get("")) == u"ERR! \"\"");
  // Find answers the same hits and null for every miss.
  EXPECT_EQ(table.Find("PLAYER"), nullptr);
  EXPECT_EQ(table.Find("pLAYER"), table.Get("player"));
  EXPECT_EQ(table.Find(nullptr), nullptr);
}

}  // namespace

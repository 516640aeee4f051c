/*
 * Checks that mbstring_c counts, indexes, searches and maps case by character while storing one or
 * two bytes for each. The fixture switches the process to code page 932 for a test and restores
 * the earlier one afterwards; the last test runs without it. Results are mostly compared as raw
 * bytes, because the class's own comparison ignores case.
 */
#include "core/mbstring.h"

#include <gtest/gtest.h>

#include <string>

#include "crt/codepage.h"

namespace {

// The multibyte behaviour is shown with the Japanese double-byte code page.
class MbStringTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SetACP(932)); }
  void TearDown() override { SetACP(m_previous); }

 private:
  // Initialised when the fixture is constructed, before SetUp changes the code page, so it holds
  // the value to restore.
  uint32_t m_previous = GetACP();
};

// Hiragana A (0x82A0), Katakana A (0x8341, whose trail byte is 'A').
const char k_hiragana_a[] = "\x82\xA0";
const char k_katakana_a[] = "\x83\x41";

// Passes the byte length explicitly, since GetLength would count a double-byte character once and
// cut the text short.
std::string Bytes(const mbstring_c& _s) { return std::string(_s.GetData(), _s.GetByteLength()); }

TEST_F(MbStringTest, DoubleByteCharactersCountOnce) {
  mbstring_c s(std::string(k_hiragana_a) + "a");
  EXPECT_EQ(s.GetLength(), 2u);
  EXPECT_EQ(s.GetByteLength(), 3u);
  EXPECT_EQ(s.CharAt(0), 0x82A0);
  EXPECT_EQ(s.CharAt(-1), 'a');
  // An index too far below zero stops at the first character, while one past the end gives 0.
  EXPECT_EQ(s.CharAt(-5), 0x82A0);
  EXPECT_EQ(s.CharAt(2), 0);
  EXPECT_EQ(s.FirstChar(), 0x82A0);
  EXPECT_TRUE(s.IsValid());

  s.Delete(0, 1);
  EXPECT_EQ(Bytes(s), "a");
  EXPECT_EQ(s.GetLength(), 1u);

  s += mbchar_t(0);
  EXPECT_EQ(Bytes(s), "a");
  s += mbchar_t(0x82A0);
  EXPECT_EQ(Bytes(s), std::string("a") + k_hiragana_a);
  s.Insert(1, mbchar_t('b'));
  // Position -1 is that of the last character, so "c" goes in front of the Hiragana and not at the
  // end.
  s.Insert(-1, "c");
  EXPECT_EQ(Bytes(s), std::string("abc") + k_hiragana_a);
  EXPECT_EQ(s.GetLength(), 4u);
  EXPECT_TRUE(s.IsValid());
}

TEST_F(MbStringTest, PositionsAreCharacters) {
  const std::string text = std::string(k_hiragana_a) + "x" + k_katakana_a + "yz";  // 5 characters, 7 bytes
  const mbstring_c s(text);
  EXPECT_EQ(Bytes(s.Right(3)), std::string(k_katakana_a) + "yz");
  EXPECT_EQ(Bytes(s.Mid(1, 2)), std::string("x") + k_katakana_a);
  // Start -2 means 5 - 2 = 3, and the count of 9 is cut to the two characters left.
  EXPECT_EQ(Bytes(s.Mid(-2, 9)), "yz");
  EXPECT_TRUE(s.Mid(5, 1).IsEmpty());

  mbstring_c t(s);
  // Keeps 5 - 3 = 2 characters, which are three bytes.
  t.Truncate(-3);
  EXPECT_EQ(Bytes(t), std::string(k_hiragana_a) + "x");
  t = s;
  t.Crop(2, 2);
  EXPECT_EQ(Bytes(t), std::string(k_katakana_a) + "y");
  EXPECT_EQ(t.GetLength(), 2u);
  t.Crop(9, 1);
  EXPECT_TRUE(t.IsEmpty());

  EXPECT_EQ(s.Find(0x8341), 2);
  EXPECT_EQ(s.Find('Y'), 3);
  EXPECT_EQ(s.Find('A'), -1);  // the trail byte 0x41 is no character of its own
  EXPECT_EQ(s.Find('x', -1), 1);
  EXPECT_EQ(s.Find('x', -1, 3), -1);
  EXPECT_EQ(s.Find('z', 0, 0), -1);
}

TEST_F(MbStringTest, CaseMappingLeavesTrailBytesAlone) {
  mbstring_c s(std::string("a") + k_katakana_a + "B");
  // Lowering byte by byte would turn the trail byte 0x41 into 0x61 and make a different character.
  s.ToLower();
  EXPECT_EQ(Bytes(s), std::string("a") + k_katakana_a + "b");
  s.ToUpper();
  EXPECT_EQ(Bytes(s), std::string("A") + k_katakana_a + "B");

  EXPECT_TRUE(mbstring_c("ABC") == "abc");
  EXPECT_TRUE(mbstring_c(k_hiragana_a) == mbchar_t(0x82A0));
  EXPECT_TRUE(mbstring_c("z") < mbstring_c(k_hiragana_a));  // codes compare as numbers
  // Case is folded to lower for ordering: "_" is 0x5F, below 'a' at 0x61 but above 'A' at 0x41.
  EXPECT_TRUE(mbstring_c("_") < "a");
  EXPECT_TRUE(mbstring_c() == static_cast<const char*>(nullptr));
  EXPECT_TRUE(mbchar_t('b') > mbstring_c("A"));
}

TEST_F(MbStringTest, ConvertsToAndFromWideText) {
  const mbstring_c s(u"\u3042a");
  EXPECT_EQ(Bytes(s), std::string(k_hiragana_a) + "a");
  EXPECT_EQ(s.GetLength(), 2u);
  const wstring_c back(s);
  EXPECT_EQ(std::u16string(back), u"\u3042a");

  mbstring_c t("x");
  t += wstring_c(u"\u30A2");
  EXPECT_EQ(Bytes(t), std::string("x") + k_katakana_a);
  t += u"";
  EXPECT_EQ(t.GetLength(), 2u);
  EXPECT_EQ(Bytes(t + "!" + mbstring_c("?")), std::string("x") + k_katakana_a + "!?");
  t = static_cast<const char16_t*>(nullptr);
  EXPECT_TRUE(t.IsEmpty());
}

TEST(MbStringSingleByteTest, EmptyBufferIsSharedAndDistinct) {
  const mbstring_c a;
  const mbstring_c b(static_cast<const char*>(nullptr));
  EXPECT_EQ(a.GetData(), b.GetData());
  EXPECT_NE(a.GetData(), string_c().GetData());
  EXPECT_EQ(mbstring_c(mbchar_t(0)).GetData(), a.GetData());
  EXPECT_EQ(mbstring_c(u"\u00FC").CharAt(0), 0xFC);  // Windows-1252: one byte per character
}

}  // namespace

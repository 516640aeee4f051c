/*
 * Checks the text functions against the behaviour of the Windows run-time: comparison without
 * case, conversion between code pages and UTF-16, stepping through double-byte text, and wide
 * formatting. Expected lengths count the terminator wherever -1 is passed as the source length.
 * The active code page is shared state, so the test that changes it puts the previous one back.
 */
#include "crt/text.h"

#include <gtest/gtest.h>

#include <string>

#include "crt/codepage.h"

namespace {

// Only the sign of a comparison is promised, not its size, so results are reduced to -1, 0 or 1.
int Sign(int _v) { return (_v > 0) - (_v < 0); }

// The underscore shows which way case is folded: at 0x5F it lies after "A" (0x41) but before "a"
// (0x61), so it sorts below letters only if they are lowered. The last row shows that letters
// beyond ASCII are not folded.
TEST(TextTest, CaseInsensitiveComparisonMapsToLowerCase) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {{"ABC", "abc", 0}, {"a", "B", -1}, {"_", "a", -1},   {"_", "A", -1},      {"Z", "_", 1},
               {"", "a", -1},     {"ab", "a", 1}, {"\xFC", "z", 1}, {"\xDC", "\xFC", -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(stricmp(c.a, c.b)), c.sign) << c.a << " " << c.b;
    EXPECT_EQ(Sign(mbsicmp(c.a, c.b)), c.sign) << c.a << " " << c.b;
    // Widens unit by unit without a code page. Where char is signed, 0xFC becomes 0xFFFC, which
    // still sorts after "z".
    const std::u16string wa(c.a, c.a + std::char_traits<char>::length(c.a));
    const std::u16string wb(c.b, c.b + std::char_traits<char>::length(c.b));
    EXPECT_EQ(Sign(wcsicmp(wa.c_str(), wb.c_str())), c.sign) << c.a << " " << c.b;
  }
}

TEST(TextTest, AnsiConversionUsesWindows1252) {
  ASSERT_EQ(GetACP(), 1252u);
  const char menu[] = "Men\xFC";
  // Four characters and the terminator. A null buffer of size 0 only asks for the length.
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, menu, -1, nullptr, 0), 5);
  char16_t wide[5];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, menu, -1, wide, 5), 5);
  EXPECT_EQ(std::u16string(wide), u"Men\u00FC");
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, menu, -1, wide, 4), 0);  // no room
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, nullptr, 0), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, menu, 0, nullptr, 0), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, menu, 2, nullptr, 0), 2);  // an explicit length takes no terminator

  // 0x80 is the euro sign; the five undefined bytes keep their value, as Windows does.
  char16_t special[3];
  ASSERT_EQ(MultiByteToWideChar(1252, 0, "\x80\x81", -1, special, 3), 3);
  EXPECT_EQ(special[0], 0x20AC);
  EXPECT_EQ(special[1], 0x0081);

  char bytes[8];
  int used_default = 0;
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20AC\u00FC", -1, bytes, 8, nullptr, &used_default), 3);
  EXPECT_EQ(std::string(bytes), "\x80\xFC");
  EXPECT_EQ(used_default, 0);
  // A character outside the code page and a lone surrogate become the default character.
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a\u4E00\xD800", -1, bytes, 8, nullptr, &used_default), 4);
  EXPECT_EQ(std::string(bytes), "a??");
  EXPECT_EQ(used_default, 1);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u4E00", -1, bytes, 8, "#", nullptr), 2);
  EXPECT_EQ(std::string(bytes), "#");
}

TEST(TextTest, CodePage932StepsByLeadBytes) {
  // Kept for the last line, since the tests that follow rely on it.
  const uint32_t previous = GetACP();
  EXPECT_FALSE(SetACP(99999));
  EXPECT_EQ(GetACP(), previous);
  ASSERT_TRUE(SetACP(932));
  EXPECT_TRUE(IsDBCSLeadByte(0x81));
  EXPECT_TRUE(IsDBCSLeadByte(0x9F));
  EXPECT_FALSE(IsDBCSLeadByte(0xA0));
  EXPECT_FALSE(IsDBCSLeadByte(0xB1));  // half-width katakana is single-byte
  EXPECT_TRUE(IsDBCSLeadByte(0xE0));
  EXPECT_FALSE(IsDBCSLeadByte(0xFD));
  EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0x82));

  // Six bytes holding four characters of 2, 1, 1 and 2 bytes. The literal is split because the "a"
  // would otherwise be read as another digit of the hex escape before it.
  const char text[] =
      "\x82\xA0"
      "a\xB1"
      "\x83\x41";
  EXPECT_EQ(mbslen(text), 4u);
  EXPECT_EQ(mbsninc(text, 1), text + 2);
  EXPECT_EQ(mbsninc(text, 3), text + 4);
  EXPECT_EQ(mbsninc(text, 9), text + 6);
  EXPECT_EQ(mbsnextc(text), 0x82A0u);
  EXPECT_EQ(mbsnextc(text + 4), 0x8341u);
  // A lead byte cut short by the terminator is a character of its own.
  EXPECT_EQ(mbslen("a\x82"), 2u);

  char16_t wide[8];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 8), 5);
  EXPECT_EQ(std::u16string(wide), u"\u3042a\uFF71\u30A2");
  char bytes[8];
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, bytes, 8, nullptr, nullptr), 7);
  EXPECT_EQ(std::string(bytes), text);

  // The trail byte 0x61 equals an ASCII "a" and must not be raised.
  char upper[] = "a\x83\x61z";
  EXPECT_EQ(std::string(mbsupr(upper)), "A\x83\x61Z");
  EXPECT_TRUE(SetACP(previous));
}

// Also checks, on each use, that the returned count matches the length of the text written.
std::u16string Format(const char16_t* _format, ...) {
  char16_t buffer[64];
  va_list args;
  va_start(args, _format);
  const int n = crt_vswprintf(buffer, 64, _format, args);
  va_end(args);
  EXPECT_EQ(static_cast<size_t>(n), std::u16string(buffer).size());
  return buffer;
}

TEST(TextTest, WidePrintfFollowsTheWindowsConversions) {
  EXPECT_EQ(Format(u"%s|%ls|%ws", u"a", u"b", u"c"), u"a|b|c");
  EXPECT_EQ(Format(u"%S|%hs", "d\xFC", "e"), u"d\u00FC|e");
  EXPECT_EQ(Format(u"%c%hc%C%lc", u'\u00E9', 'f', 'g', u'h'), u"\u00E9fgh");
  EXPECT_EQ(Format(u"%5d|%-5d|%05d|%+d", 42, 42, 42, 42), u"   42|42   |00042|+42");
  EXPECT_EQ(Format(u"%*d|%.*f|%-*s|", 4, 1, 2, 3.14159, 3, u"x"), u"   1|3.14|x  |");
  // 70000 doesn't fit in 16 bits: less 65536 it leaves 4464.
  EXPECT_EQ(Format(u"%I64u %I32d %Id %lld %hd", 1ULL << 40, 7, static_cast<ptrdiff_t>(-8), -9LL, 70000),
            u"1099511627776 7 -8 -9 4464");
  EXPECT_EQ(Format(u"%g %e %X %o %#x", 0.5, 1.0, 255u, 8u, 16u), u"0.5 1.000000e+00 FF 10 0x10");
  EXPECT_EQ(Format(u"%s %S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
            u"(null) (null)");
  int written = 99;
  // "%%" gives one percent sign and the unknown "%q" is shown as written. "%n" prints nothing and
  // leaves its target at 99.
  EXPECT_EQ(Format(u"a%nb%%%q", &written), u"ab%%q");
  EXPECT_EQ(written, 99);
  EXPECT_EQ(crt_vswprintf(nullptr, 0, nullptr, nullptr), -1);

  char16_t small[4];
  // The result is the number of characters stored, not the number the full text would need.
  EXPECT_EQ(crt_swprintf(small, 4, u"%d", 123456), 3);
  EXPECT_EQ(std::u16string(small), u"123");
  EXPECT_EQ(crt_swprintf(small, 4, u"%s", u"wxyz"), 3);
  EXPECT_EQ(std::u16string(small), u"wxy");
}

TEST(TextTest, WideNumberConversions) {
  EXPECT_EQ(crt_wtoi(u"  -17abc"), -17);
  EXPECT_EQ(crt_wtoi(u"99999999999"), 2147483647);
  EXPECT_DOUBLE_EQ(crt_wtof(u"2.5e1\u00FC"), 25.0);
  EXPECT_EQ(crt_atoi("x"), 0);
}

}  // namespace

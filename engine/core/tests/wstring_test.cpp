/*
 * Checks the 16-bit string where it differs from the 8-bit one: conversion of 8-bit text through
 * the ANSI code page, conversion to and from wchar_t, and the meaning of the printf text
 * specifiers. Growth and most editing rules are only sampled here. Exact text is compared through
 * a std::u16string, since the string's own == ignores case.
 */
#include "core/wstring.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/mbstring.h"

namespace {

std::u16string U(const wstring_c& _s) { return std::u16string(_s); }

TEST(WStringTest, EmptyStringsShareTheirOwnBuffer) {
  const wstring_c a;
  const wstring_c b(static_cast<const char16_t*>(nullptr));
  const wstring_c c(static_cast<const char*>(nullptr));
  const wstring_c d("");
  for (const wstring_c* s : {&b, &c, &d}) {
    EXPECT_EQ(s->GetData(), a.GetData());
    EXPECT_EQ(s->GetCapacity(), 0u);
  }
  // The 16-bit string's empty buffer is distinct from those of string_c and mbstring_c.
  EXPECT_NE(static_cast<const void*>(a.GetData()), static_cast<const void*>(string_c().GetData()));
  EXPECT_NE(static_cast<const void*>(a.GetData()), static_cast<const void*>(mbstring_c().GetData()));
}

TEST(WStringTest, EightBitTextComesThroughTheAnsiCodePage) {
  const wstring_c menu("Men\xFC");  // Windows-1252
  ASSERT_EQ(menu.GetLength(), 4u);
  EXPECT_EQ(menu.GetData()[3], u'\u00FC');  // M, e, n, then the u-umlaut
  // Byte 0x80 is the euro sign in this code page, so widening bytes one to one would fail here.
  EXPECT_EQ(U(wstring_c("\x80")), u"\u20AC");

  wstring_c x(u"x");
  x += "abc";
  EXPECT_EQ(U(x), u"xabc");
  x += "";
  x += static_cast<const char*>(nullptr);
  EXPECT_EQ(U(x), u"xabc");
  x += string_c("!");
  x += std::string("?");
  EXPECT_EQ(U(x), u"xabc!?");
  x = std::string("");
  EXPECT_TRUE(x.IsEmpty());
  x = string_c("gr\xFC\xDF");
  EXPECT_EQ(U(x), u"gr\u00FC\u00DF");
}

TEST(WStringTest, CropKeepsAWindow) {
  // Crop keeps count characters from pos. -2 is index 4 of 6, and the count of 5 is cut to the two
  // left; a start past the end or before the beginning (-7) empties the string.
  const struct {
    int pos;
    uint32_t count;
    const char16_t* expected;
  } cases[] = {{1, 2, u"bc"}, {-2, 5, u"ef"}, {10, 1, u""}, {0, 0, u""}, {-7, 2, u""}, {0, 6, u"abcdef"}};
  for (const auto& c : cases) {
    wstring_c s(u"abcdef");
    s.Crop(c.pos, c.count);
    EXPECT_EQ(U(s), c.expected) << c.pos << "," << c.count;
    EXPECT_TRUE(s.IsValid());
  }
}

TEST(WStringTest, WidePrintfReadsPercentSAsWideText) {
  EXPECT_EQ(U(wstring_c(u"%s=%d", u"n\u00FC", 7)), u"n\u00FC=7");
  // %S and %hs take 8-bit text, and the 0xFC byte goes through the code page as well.
  EXPECT_EQ(U(wstring_c(u"%S|%hs", "a\xFC", "b")), u"a\u00FC|b");
  // %-4s pads on the right, %3s on the left, and %.1s keeps one character.
  EXPECT_EQ(U(wstring_c(u"[%-4s][%3s][%.1s]", u"ab", u"c", u"xyz")), u"[ab  ][  c][x]");
  EXPECT_EQ(U(wstring_c(u"%c%C%5.2f%%", u'\u00E9', 'z', 3.14159)), u"\u00E9z 3.14%");
  // 1 << 40 does not fit in 32 bits, so %I64d must read a 64-bit argument.
  EXPECT_EQ(U(wstring_c(u"%I64d %x %u", 1LL << 40, 255u, 4000000000u)), u"1099511627776 ff 4000000000");

  const std::u16string long_text(2000, u'w');
  const wstring_c cut(u"%s", long_text.c_str());
  EXPECT_EQ(cut.GetLength(), 1023u);
  EXPECT_EQ(U(cut), long_text.substr(0, 1023));

  wstring_c s(u"ac");
  s.Insert(1, u"%d", 5);
  EXPECT_EQ(U(s), u"a5c");
}

TEST(WStringTest, ComparisonsAndConversions) {
  EXPECT_TRUE(wstring_c(u"ABC") == u"abc");
  EXPECT_TRUE(wstring_c(u"_") < wstring_c(u"a"));
  EXPECT_TRUE(u'b' > wstring_c(u"A"));
  EXPECT_TRUE(wstring_c(u"x") == std::u16string(u"X"));
  EXPECT_TRUE(wstring_c(u"TRUE").ToBool());
  EXPECT_FALSE(wstring_c(u"1").ToBool());
  EXPECT_EQ(wstring_c(u" -12").ToInt(), -12);
  EXPECT_FLOAT_EQ(wstring_c(u"0.5").ToFloat(), 0.5f);
  EXPECT_EQ(U(wstring_c(2.5f) + u"|" + 3 + true + 7u), u"2.5|3true7");
  EXPECT_EQ(wstring_c(u"hello").Find(u'L', -1), 3);
  EXPECT_EQ(wstring_c(u"hello").Find(u'l', 0, 0), -1);
  // A zero count examines nothing in either direction.
  EXPECT_EQ(wstring_c(u"hello").Find(u'l', -1, 0), -1);
  EXPECT_EQ(U(wstring_c(u"abcdef").Mid(-3, 2)), u"de");

  wstring_c up(u"ab\u00FCc");
  up.ToUpper();
  EXPECT_EQ(U(up), u"AB\u00FCC");  // only A-Z/a-z change case

  char16_t buffer[k_format_buffer_size];
  EXPECT_EQ(FormatBoolW(buffer, true), 4);
  EXPECT_EQ(std::u16string(buffer), u"true");
  EXPECT_EQ(FormatFloatW(buffer, 0.125), 5);
  EXPECT_EQ(std::u16string(buffer), u"0.125");
}

TEST(WStringTest, WcharTextIsConvertedAtTheEdge) {
  // U+1F600 lies above 0xFFFF and becomes a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose
  // upper bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00. With the 'a' that makes
  // three units.
  const wstring_c smile(L"a\U0001F600");
  ASSERT_EQ(smile.GetLength(), 3u);
  EXPECT_EQ(smile.GetData()[1], 0xD83D);
  EXPECT_EQ(smile.GetData()[2], 0xDE00);
  EXPECT_EQ(smile.ToWString(), L"a\U0001F600");

  std::wostringstream out;
  out << wstring_c(u"w\u00FC");
  EXPECT_EQ(out.str(), L"w\u00FC");
  std::wistringstream in(L" one " + std::wstring(1100, L'z'));
  wstring_c word;
  in >> word;
  EXPECT_EQ(U(word), u"one");
  in >> word;
  EXPECT_EQ(word.GetLength(), 1023u);
}

}  // namespace

/*
 * Checks string_c and the plain character-pointer helpers at their edges: null and empty input,
 * growth, text that overlaps its own source, out-of-range positions and over-long formatted or
 * streamed text. Each case builds its own strings, but the steps within a case often carry on from
 * the text the last edit left, so their order matters. Many checks convert to std::string before
 * comparing, because the string's own == ignores letter case and would accept a result in the
 * wrong case.
 */
#include "core/string.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <sstream>
#include <string>

namespace {

TEST(StringTest, EmptyStringsShareOneBuffer) {
  const string_c a;
  const string_c b(static_cast<const char*>(nullptr));
  // A 0 character counts as no text, so it gives length 0 rather than a one-character string.
  const string_c c('\0');
  const string_c d(a);
  for (const string_c* s : {&a, &b, &c, &d}) {
    EXPECT_EQ(s->GetData(), a.GetData());
    EXPECT_EQ(s->GetLength(), 0u);
    EXPECT_EQ(s->GetCapacity(), 0u);
    EXPECT_STREQ(s->GetData(), "");
  }
  string_c e;
  e = d;
  e += "";
  // The null pointer wins over the count of 3: nothing is read, and the string stays on the shared
  // buffer.
  e.Append(nullptr, 3);
  EXPECT_EQ(e.GetData(), a.GetData());
  EXPECT_TRUE(e.IsValid());
}

// Capacity excludes the terminator. The first block fits exactly (3); one more character doubles
// it to 6; ten more need 14, which is above the doubled 12, so the exact need is taken.
TEST(StringTest, GrowthDoublesAndAssignmentReusesTheBlock) {
  string_c s;
  s += "abc";
  EXPECT_EQ(s.GetCapacity(), 3u);
  s += 'd';
  EXPECT_EQ(s.GetCapacity(), 6u);
  s += "0123456789";
  EXPECT_EQ(s.GetCapacity(), 14u);
  EXPECT_EQ(s, "abcd0123456789");

  // Kept to prove by address that a shorter text is written into the same block.
  const char* block = s.GetData();
  s = "xy";
  EXPECT_EQ(s.GetData(), block);
  EXPECT_EQ(s.GetCapacity(), 14u);
  // A request below the current capacity does not shrink the block.
  s.Reserve(3);
  EXPECT_EQ(s.GetCapacity(), 14u);
  s.Reserve(40);
  EXPECT_EQ(s.GetCapacity(), 40u);
  EXPECT_EQ(s, "xy");
  s.Clear();
  EXPECT_EQ(s.GetLength(), 0u);
  EXPECT_EQ(s.GetCapacity(), 40u);
  EXPECT_TRUE(s.IsValid());
}

TEST(StringTest, SelfAssignmentAndSelfSourcedEdits) {
  string_c s("abc");
  string_c& same = s;
  s = same;
  EXPECT_EQ(s, "abc");
  s = s.GetData();
  EXPECT_EQ(s, "abc");
  s = s[1];  // own text from inside the block
  EXPECT_EQ(std::string(s), "bc");
  s += s;  // grows while reading itself
  EXPECT_EQ(std::string(s), "bcbc");
  // Source and target are the same text: "b" + "bcbc" + "cbc" gives the expected result only if
  // the source is read as it was before the tail moved.
  s.Insert(1, s);
  EXPECT_EQ(std::string(s), "bbcbccbc");
  EXPECT_TRUE(s.IsValid());
}

TEST(StringTest, PrintfFormsKeepAtMost1023Characters) {
  EXPECT_EQ(std::string(string_c("%d", 7)), "7");
  // 0.25 is exactly halfway in binary, and the expected rounding goes to the even digit, 0.2.
  EXPECT_EQ(std::string(string_c("%s-%u-%.1f", "a", 2u, 0.25)), "a-2-0.2");
  const std::string long_text(2000, 'x');
  // The format yields 2001 characters, so the cut drops the '!' together with the last 977 x's.
  const string_c cut("%s!", long_text.c_str());
  EXPECT_EQ(cut.GetLength(), 1023u);
  EXPECT_EQ(std::string(cut), long_text.substr(0, 1023));
  // A text with '%' and no arguments is taken as it is.
  EXPECT_EQ(std::string(string_c("100%d")), "100%d");

  string_c s("ac");
  s.Insert(1, "%c%d", 'b', 5);
  EXPECT_EQ(std::string(s), "ab5c");
  s.Insert(0, "%s", "");
  EXPECT_EQ(std::string(s), "ab5c");
}

TEST(StringTest, ComparisonsIgnoreCaseAndCompareBytes) {
  const string_c hello("Hello");
  EXPECT_TRUE(hello == "HELLO");
  EXPECT_TRUE("hello" == hello);
  EXPECT_TRUE(hello == std::string("hELLo"));
  EXPECT_TRUE(string_c("a") < "B");
  EXPECT_TRUE(string_c("B") > string_c("a"));
  EXPECT_TRUE(string_c("_") < "a");  // '_' (0x5F) sorts before 'a' after mapping A-Z down
  // 'Z' is compared as 'z' (0x7A), above 0x5F; unmapped it would be 0x5A and sort below.
  EXPECT_TRUE(string_c("Z") > "_");
  EXPECT_TRUE(string_c("ab") <= "AB");
  EXPECT_TRUE(string_c("ab") >= "Aa");
  // A null pointer compares as empty text.
  EXPECT_TRUE(string_c() == static_cast<const char*>(nullptr));
  EXPECT_TRUE(string_c("x") != static_cast<const char*>(nullptr));
  EXPECT_TRUE(string_c("A") == 'a');
  EXPECT_TRUE('b' > string_c("A"));
  EXPECT_TRUE(string_c("\xFC") > "z");  // bytes compare unsigned
}

TEST(StringTest, FindMatchesLettersInEitherCase) {
  // A start of 0 or more searches forward; a negative one counts from the end and searches
  // backward. The count limits how many characters are examined, and -1 means not found.
  struct find_case_t {
    const char* text;
    char c;
    int start;
    uint32_t count;
    int expected;
  };
  // For example, 'h' in "hello" from -2 with count 3 looks at indices 3, 2 and 1 and misses index
  // 0, while 'e' is met at index 1. The terminator is not matched by searching for 0.
  const find_case_t cases[] = {
      {"HELLO", 'e', 0, 100, 1}, {"hello", 'l', -1, 100, 3}, {"abc", '.', 0, 100, -1},  {"hello", 'l', 0, 0, -1},
      {"hello", 'l', -1, 0, -1}, {"hello", 'o', 5, 100, -1}, {"hello", 'h', -99, 5, 0}, {"hello", 'l', 0, 2, -1},
      {"hello", 'l', 0, 3, 2},   {"hello", 'h', -2, 3, -1},  {"hello", 'e', -2, 3, 1},  {"", 'a', 0, 5, -1},
      {"a.b", '.', 0, 100, 1},   {"abc", '\0', 0, 100, -1},  {"hello", 'L', 3, 1, 3},
  };
  for (const find_case_t& c : cases) {
    const string_c s(c.text);
    EXPECT_EQ(s.Find(c.c, c.start, c.count), c.expected) << c.text << " " << c.c << " " << c.start;
  }
  EXPECT_EQ(string_c("HELLO").Find('e'), 1);
  EXPECT_EQ(string_c("hello").Find('l', -1), 3);
  EXPECT_EQ(string_c("hello").Find('l', 4), -1);
  EXPECT_EQ(string_c("hello").Find('H', -99), 0);
}

TEST(StringTest, EditsClampOrIgnoreBadPositions) {
  string_c s("abcdef");
  // -2 is index 4 of 6, so only two characters remain and the count of 5 is cut to 2.
  s.Delete(-2, 5);
  EXPECT_EQ(std::string(s), "abcd");
  // Positions before the start or at the length, and a zero count, leave the text alone; a bad
  // position is not clamped here.
  s.Delete(-9, 1);
  s.Delete(4, 1);
  s.Delete(0, 0);
  EXPECT_EQ(std::string(s), "abcd");
  s.Delete(1, 2);
  EXPECT_EQ(std::string(s), "ad");

  string_c t("abc");
  t.Truncate(10);
  // A negative value is taken off the length: -4 on three characters would go below zero and is
  // ignored, while -1 leaves two.
  t.Truncate(-4);
  EXPECT_EQ(std::string(t), "abc");
  t.Truncate(-1);
  EXPECT_EQ(std::string(t), "ab");

  const string_c f("abcdef");
  // -3 is index 3 of 6. A start at the length or before the beginning gives an empty string, and a
  // count past the end is cut.
  EXPECT_EQ(std::string(f.Mid(-3, 2)), "de");
  EXPECT_EQ(std::string(f.Mid(4, 10)), "ef");
  EXPECT_TRUE(f.Mid(6, 1).IsEmpty());
  EXPECT_TRUE(f.Mid(-7, 1).IsEmpty());
  EXPECT_TRUE(f.Mid(0, 0).IsEmpty());
  EXPECT_EQ(std::string(string_c("abc").Right(10)), "abc");
  EXPECT_EQ(std::string(f.Right(2)), "ef");
  EXPECT_EQ(std::string(f.Left(2)), "ab");
  EXPECT_TRUE(f.Left(0).IsEmpty());

  // Insert clamps where Delete ignores: 99 appends and -99 prepends. -1 means before the last
  // character, not after it.
  const struct {
    int pos;
    const char* expected;
  } inserts[] = {{-1, "abXc"}, {99, "abcX"}, {-99, "Xabc"}, {0, "Xabc"}, {3, "abcX"}};
  for (const auto& c : inserts) {
    string_c u("abc");
    u.Insert(c.pos, "X");
    EXPECT_EQ(std::string(u), c.expected) << c.pos;
  }
  string_c v("ab");
  // The text goes "a42b", then "truea42b", then 'Z' lands before the final b.
  v.Insert(1, 42);
  v.Insert(0, true);
  v.Insert(-1, 'Z');
  EXPECT_EQ(std::string(v), "truea42Zb");

  string_c w("MiXed_1");
  w.ToUpper();
  EXPECT_EQ(std::string(w), "MIXED_1");
  w.ToLower();
  EXPECT_EQ(std::string(w), "mixed_1");
}

TEST(StringTest, IndexStaysInsideTheText) {
  const string_c s("abc");
  EXPECT_EQ(*s[-1], 'c');
  // Any index gives a pointer within the text or to its terminator, so an index past the end reads
  // as 0.
  EXPECT_EQ(s[10], s.GetData() + 3);
  EXPECT_EQ(*s[10], '\0');
  EXPECT_EQ(s[-10], s.GetData());
  EXPECT_EQ(*s[1], 'b');
  EXPECT_EQ(s.FirstChar(), 'a');
  EXPECT_EQ(string_c().FirstChar(), '\0');
}

TEST(StringTest, NumberConversions) {
  EXPECT_EQ(std::string(string_c(-3)), "-3");
  EXPECT_EQ(std::string(string_c(4000000000u)), "4000000000");
  EXPECT_EQ(std::string(string_c(1.5f)), "1.5");
  EXPECT_EQ(std::string(string_c(1e20)), "1e+20");
  EXPECT_EQ(std::string(string_c(true)), "true");
  EXPECT_EQ(std::string(string_c('q')), "q");

  for (const char* yes : {"true", "TRUE", "True"}) EXPECT_TRUE(string_c(yes).ToBool()) << yes;
  // Only the word "true" in any letter case converts to true; a trailing space already breaks the
  // match.
  for (const char* no : {"1", "yes", "", "true "}) EXPECT_FALSE(string_c(no).ToBool()) << no;
  EXPECT_EQ(string_c(" 42x").ToInt(), 42);
  EXPECT_EQ(string_c("99999999999").ToInt(), INT_MAX);
  EXPECT_EQ(string_c("-99999999999").ToInt(), INT_MIN);
  EXPECT_FLOAT_EQ(string_c("2.5").ToFloat(), 2.5f);
  // 1e40 is beyond the float range (about 3.4e38), so the result is infinity.
  EXPECT_TRUE(std::isinf(string_c("1e40").ToFloat()));

  char buffer[k_format_buffer_size];
  // The Format functions return the number of characters written, without the terminator:
  // "-1.79769e+308" below is 13.
  EXPECT_EQ(FormatBool(buffer, false), 5);
  EXPECT_STREQ(buffer, "false");
  EXPECT_EQ(FormatInt(buffer, INT_MIN), 11);
  EXPECT_EQ(FormatUInt(buffer, 0xFFFFFFFFu), 10);
  EXPECT_EQ(FormatFloat(buffer, -1.7976931348623157e308), 13);
}

TEST(StringTest, ConcatenationConvertsTheOtherOperand) {
  const string_c s("ab");
  EXPECT_EQ(std::string(s + "c"), "abc");
  EXPECT_EQ(std::string("c" + s), "cab");
  // Evaluated left to right, so each operand is appended as text; 1 + 2u is not summed.
  EXPECT_EQ(std::string(s + 'c' + 1 + 2u + true + 0.5f + 0.25), "abc12true0.50.25");
  EXPECT_EQ(std::string(1 + s), "1ab");
  EXPECT_EQ(std::string(std::string("x") + s), "xab");
  EXPECT_EQ(std::string(s + static_cast<const char*>(nullptr)), "ab");
  const string_c both = s + s;
  EXPECT_EQ(both.GetCapacity(), 4u);  // sized once
}

TEST(StringTest, StreamsWriteTextAndReadWordsOfAtMost1023) {
  std::ostringstream out;
  out << string_c("log line") << '\n';
  EXPECT_EQ(out.str(), "log line\n");

  // The 1500-character word comes out in two reads, 1023 and then the remaining 477; the read
  // after that finds nothing and empties the word.
  std::istringstream in("  first second " + std::string(1500, 'w'));
  string_c word;
  in >> word;
  EXPECT_EQ(std::string(word), "first");
  in >> word;
  EXPECT_EQ(std::string(word), "second");
  in >> word;
  EXPECT_EQ(word.GetLength(), 1023u);
  in >> word;
  EXPECT_EQ(word.GetLength(), 477u);
  in >> word;
  EXPECT_TRUE(word.IsEmpty());
}

TEST(StringTest, PlainTextHelpers) {
  char buffer[16];
  // The return value points at the new terminator, so the next copy can start there without
  // measuring the text again.
  char* end = StrCopyEnd(buffer, "ab");
  end = StrCopyEnd(end, "cd");
  EXPECT_EQ(end, buffer + 4);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(StrEnd(buffer), buffer + 4);
  EXPECT_EQ(StrLen(buffer), 4u);
  EXPECT_EQ(StrLen(nullptr), 0u);

  // Filled without a terminator to show that StrCopyN writes one itself; a count of 3 therefore
  // needs all 4 bytes.
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_STREQ(StrCopyN(small, "abcdef", 3), "abc");
  EXPECT_STREQ(StrCopyN(small, "abcdef", 0), "");
  EXPECT_STREQ(StrCopyN(small, "a", 3), "a");

  char text[8] = "ab";
  // The number limits the total length, not the characters added: "ab" takes two more to reach 4,
  // and the next call with 4 adds none.
  EXPECT_STREQ(StrAppendN(text, "cdef", 4), "abcd");
  EXPECT_STREQ(StrAppendN(text, "xyz", 4), "abcd");
  EXPECT_STREQ(StrAppendN(text, "x", 7), "abcdx");

  char* copy = StrDup("dup");
  EXPECT_STREQ(copy, "dup");
  EXPECT_NE(copy, nullptr);
  // The copy belongs to the caller and is released with delete[].
  delete[] copy;
  EXPECT_EQ(StrDup(nullptr), nullptr);
}

}  // namespace

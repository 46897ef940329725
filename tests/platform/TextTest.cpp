/*
 * Checks the text helpers byte by byte: folding case changes ASCII letters alone, trimming removes
 * just the characters it is given, and the digit and space tests look at a single char.
 */
#include <gtest/gtest.h>

#include "platform/Text.h"

namespace text = platform::text;

TEST(Text, ComparesAsciiLettersWithoutCase) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Content-Length", "content-length", true},
      {"X-ZELK-TOKEN", "x-zelk-token", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"a-b", "a_b", false},
      // Bytes above ASCII are compared as they are.
      {"\xC3\x84", "\xC3\xA4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(text::iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
  EXPECT_TRUE(text::istartsWith("HTTP://host", "http://"));
  // The text is shorter than the prefix, so the answer is false even though its two letters match.
  EXPECT_FALSE(text::istartsWith("ht", "http://"));
  EXPECT_EQ(text::lower("MiXeD 123 \xC3\x84"), "mixed 123 \xC3\x84");
}

TEST(Text, TrimsOnlyTheGivenCharactersAtTheEnds) {
  EXPECT_EQ(text::trim(" \t value a \t", " \t"), "value a");
  // The outermost characters are not in the set, so trimming stops at once and the inner space
  // stays.
  EXPECT_EQ(text::trim("\r\n value\r\n", " \t"), "\r\n value\r\n");
  EXPECT_EQ(text::trim("   ", " "), "");
  EXPECT_EQ(text::trim("", " "), "");
}

TEST(Text, HexDigitsAndSpaces) {
  EXPECT_EQ(text::hexValue('0'), 0);
  EXPECT_EQ(text::hexValue('9'), 9);
  EXPECT_EQ(text::hexValue('a'), 10);
  EXPECT_EQ(text::hexValue('F'), 15);
  // Not a digit gives -1, because 0 is a real value.
  EXPECT_EQ(text::hexValue('g'), -1);
  EXPECT_EQ(text::hexValue('%'), -1);
  for (char c : std::string_view(" \t\n\r\f\v")) EXPECT_TRUE(text::isSpace(c)) << int(c);
  // \x85 is negative where char is signed, and it is still no space.
  for (char c : std::string_view("a0_\x85")) EXPECT_FALSE(text::isSpace(c)) << int(c);
}

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/IndexedCollation.h"

namespace text = platform::text;

namespace {

// Texts that begin with every printable ASCII character, followed by what
// can change a letter: nothing, letters that make contractions in some
// locales ("aa", "ch", "ll"), combining marks, other scripts, U+FFFF.
std::vector<std::string> mixedTexts() {
  const char* tails[] = {"",      "a",          "h",       "l",   "zz",  " x",  "\xCC\x81" /* acute */,
                         "\xC5\x82" /* ł */, "\xD0\x90" /* А */, "\xEF\xBF\xBF" /* U+FFFF */,
                         "\xC3\xA5" /* å */, "9",       "-"};
  std::vector<std::string> out;
  for (char c = ' '; c <= '~'; ++c)
    for (const char* tail : tails) out.push_back(std::string(1, c) + tail);
  for (const char* other : {"\t\tabc", "\xC3\x89t\xC3\xA9", "\xC5\x81\xC3\xB3\x64\xC5\xBA", "\xC3\x85se",
                            "\xC3\x98rsted", "\xC3\x84pfel", "\xC3\x9F", "\xE3\x81\x82", "\xE4\xB8\xAD\xE6\x96\x87"})
    out.push_back(other);
  return out;
}

}  // namespace

// The table of first characters answers what the collator answers, in
// locales whose letters follow contractions (Danish "aa", Czech "ch").
TEST(IndexedCollation, FirstCharacterTableAgreesWithTheCollator) {
  const auto texts = mixedTexts();
  for (const char* locale : {"", "en_US", "en_US_POSIX", "da_DK", "cs_CZ", "sv_SE", "de_DE", "es_ES", "lt_LT", "ja_JP"}) {
    const text::LetterIndex index(locale);
    ASSERT_FALSE(index.titles().empty()) << locale;
    EXPECT_EQ(index.titles().front(), "#") << locale;
    for (const auto& t : texts) {
      const std::string key = text::decomposedLowercase(t);
      EXPECT_EQ(index.letterOf(key), index.collatedLetterOf(key)) << locale << ": " << t;
      EXPECT_EQ(index.letterOfTitle(t), index.collatedLetterOf(key)) << locale << ": " << t;
    }
  }
}

TEST(IndexedCollation, LettersOfLocalesWithContractions) {
  struct Case {
    const char* locale;
    const char* title;
    const char* letter;
  };
  const Case cases[] = {
      {"en_US", "Abba", "A"},
      {"en_US", "aardvark", "A"},
      {"en_US", "Chess", "C"},
      {"da_DK", "Aalborg", "\xC3\x85"},  // aa files under Å
      {"da_DK", "Abba", "A"},
      {"cs_CZ", "Chata", "CH"},
      {"cs_CZ", "Cena", "C"},
      {"en_US", "", "#"},
      {"en_US", "42", "#"},
  };
  for (const auto& c : cases) {
    const text::LetterIndex index(c.locale);
    EXPECT_EQ(index.letterOfTitle(c.title), c.letter) << c.locale << ": " << c.title;
  }
}

TEST(IndexedCollation, DecomposesAndLowersCase) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Hello World 42!", "hello world 42!"},
      {"", ""},
      {"\xC3\x89t\xC3\xA9", "e\xCC\x81te\xCC\x81"},  // Été
      {"\xC5\x81\xC3\xB3\x64\xC5\xBA", "\xC5\x82o\xCC\x81" "dz\xCC\x81"},  // Łódź
      {"ABC\xC3\x84", "abca\xCC\x88"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::decomposedLowercase(c.in), c.out) << c.in;
}

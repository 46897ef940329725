// IndexedCollation: the index letters of the current locale and the letter
// a text files under, through ICU's alphabetic index. "#" stands for every
// text outside the letters (digits, punctuation, other scripts).
//
// Threads: any; the index is built once and is immutable afterwards.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// The letters of one locale's alphabetic index and the letter a text files
// under. A text beginning with an ASCII character whose letter cannot
// depend on what follows it (no contraction of the locale starts there)
// gets its letter from a table made when the index is built; every other
// text asks the collator.
class LetterIndex {
 public:
  // An empty name, or the POSIX locale, indexes as English.
  explicit LetterIndex(const std::string& localeName);
  ~LetterIndex();
  LetterIndex(const LetterIndex&) = delete;
  LetterIndex& operator=(const LetterIndex&) = delete;

  // "#" first, then the locale's letters.
  const std::vector<std::string>& titles() const { return titles_; }
  // The letter of a text already decomposed and lower-cased
  // (decomposedLowercase); "#" for an empty text.
  const std::string& letterOf(std::string_view key) const;
  // The letter of decomposedLowercase(title), without making that text when
  // the title's first character settles it.
  const std::string& letterOfTitle(std::string_view title) const;
  // letterOf() always through the collator (what the table must agree with).
  const std::string& collatedLetterOf(std::string_view key) const;

 private:
  struct Icu;
  std::unique_ptr<Icu> icu_;
  std::vector<std::string> titles_;
  std::vector<std::string> bucketLetters_;  // per bucket of the index: its letter, or "#"
  std::array<int, 128> asciiBucket_{};      // a text's bucket by its first character, -1: ask
};

class IndexedCollation {
 public:
  // "#" first, then the locale's letters (for English: A to Z).
  static const std::vector<std::string>& sectionIndexTitles();
  // The title a text files under ("ł" under "L", "É" under "E"); "#" for
  // an empty text or one that begins outside the letters.
  static std::string sectionTitleForText(std::string_view utf8);
  // The title of a sort title's letter key (decomposedLowercase), cheap
  // for the titles most lists hold.
  static const std::string& sectionTitleForSortTitle(std::string_view title);
  // The current locale's index.
  static const LetterIndex& shared();
};

// Canonical decomposition (NFD) then lower case, as the letter keys use.
std::string decomposedLowercase(std::string_view utf8);

// A key whose byte order is the current locale's order of the texts with
// case ignored (accents still count): "alpha" and "ALPHA" get equal keys,
// "Éclair" sorts between "Eclair" and "Ecru". Compare keys with `<`.
std::string caseInsensitiveSortKey(std::string_view utf8);

}  // namespace platform::text

// IndexedCollation: the index letters of the current locale and the letter
// a text files under, through ICU's alphabetic index. "#" stands for every
// text outside the letters (digits, punctuation, other scripts).
//
// Threads: any; the index is built once and is immutable afterwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

class IndexedCollation {
 public:
  // "#" first, then the locale's letters (for English: A to Z).
  static const std::vector<std::string>& sectionIndexTitles();
  // The title a text files under ("ł" under "L", "É" under "E"); "#" for
  // an empty text or one that begins outside the letters.
  static std::string sectionTitleForText(std::string_view utf8);
};

// Canonical decomposition (NFD) then lower case, as the letter keys use.
std::string decomposedLowercase(std::string_view utf8);

// A key whose byte order is the current locale's order of the texts with
// case ignored (accents still count): "alpha" and "ALPHA" get equal keys,
// "Éclair" sorts between "Eclair" and "Ecru". Compare keys with `<`.
std::string caseInsensitiveSortKey(std::string_view utf8);

}  // namespace platform::text

/*
 * Files texts under index letters and makes sort keys, both through ICU. The constructor of the
 * index turns ICU's buckets into a list of letters and then fills a table for ASCII first
 * characters; lookups try that table first and fall back to the collator. Titles are decomposed
 * and lower-cased before the collator sees them, unless their first character already settles the
 * letter. The sort keys use a separate collator behind a mutex, while the shared index is read
 * without a lock because nothing changes it once built.
 */
#include "platform/text/IndexedCollation.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include <unicode/alphaindex.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/ucol.h>
#include <unicode/unistr.h>
#include <unicode/uset.h>

namespace platform::text {

namespace {

// The POSIX locale collates lower case after upper case, which would file
// every lower-case title under the last letter; it collates as English.
icu::Locale collationLocale(icu::Locale locale) {
  // Catches both the POSIX variant and a locale without a language, such as one made from an empty
  // name.
  if (std::string_view(locale.getVariant()) == "POSIX" || std::string_view(locale.getLanguage()).empty())
    locale = icu::Locale::getEnglish();
  return locale;
}

const std::string& hashLetter() {
  static const std::string hash = "#";
  return hash;
}

// U+FFFF collates above every other character, so "c" and "c\uFFFF" bound
// every text that begins with "c", except one that goes on with U+FFFF.
constexpr std::string_view kTopInUtf8 = "\xEF\xBF\xBF";
constexpr UChar kTop = 0xFFFF;

}  // namespace

struct LetterIndex::Icu {
  std::unique_ptr<icu::AlphabeticIndex::ImmutableIndex> index;

  // An ICU failure becomes -1, which callers must test before using the result as an index into
  // bucketLetters_.
  int bucketOf(const icu::UnicodeString& text) const {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t b = index->getBucketIndex(text, status);
    return U_SUCCESS(status) ? int(b) : -1;
  }
};

// Two lists grow side by side: titles_ has one "#" and then the letters, while bucketLetters_ has
// an entry for every bucket, so a bucket number indexes it directly. Table entries start at -1,
// meaning that the collator must be asked.
LetterIndex::LetterIndex(const std::string& localeName) {
  titles_.push_back("#");
  asciiBucket_.fill(-1);
  const icu::Locale locale = collationLocale(icu::Locale(localeName.c_str()));
  UErrorCode status = U_ZERO_ERROR;
  auto icu = std::make_unique<Icu>();
  icu::AlphabeticIndex builder(locale, status);
  if (U_SUCCESS(status)) icu->index.reset(builder.buildImmutableIndex(status));
  if (U_FAILURE(status) || !icu->index) {
    // Without ICU's index: A to Z, by the first character.
    bucketLetters_.push_back("#");
    // Without an index there is no collator to ask, so no entry may stay -1; bucket 0 is "#".
    std::fill(asciiBucket_.begin(), asciiBucket_.end(), 0);
    for (char c = 'A'; c <= 'Z'; ++c) {
      titles_.emplace_back(1, c);
      bucketLetters_.emplace_back(1, c);
      // Both cases share a bucket: 'A' and 'a' get 1, 'Z' and 'z' get 26.
      asciiBucket_[std::size_t(c)] = asciiBucket_[std::size_t(c - 'A' + 'a')] = int(bucketLetters_.size()) - 1;
    }
    return;
  }
  for (int32_t i = 0; i < icu->index->getBucketCount(); ++i) {
    const auto* bucket = icu->index->getBucket(i);
    if (!bucket || bucket->getLabelType() != U_ALPHAINDEX_NORMAL) {
      // Buckets before, between or after the letters have no normal label. They still need an
      // entry here, or the later bucket numbers would point at the wrong letter.
      bucketLetters_.push_back("#");
      continue;
    }
    std::string label;
    bucket->getLabel().toUTF8String(label);
    titles_.push_back(label);
    bucketLetters_.push_back(std::move(label));
  }
  icu_ = std::move(icu);

  // The table of first characters. A character qualifies when every text
  // that begins with it falls in one bucket: the character alone and the
  // character followed by U+FFFF (the bounds) do, and so does every
  // contraction of the locale that begins with it, with its own bounds.
  status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(locale.getName(), &status);
  USet* contractions = uset_openEmpty();
  if (U_SUCCESS(status)) ucol_getContractionsAndExpansions(collator, contractions, nullptr, true, &status);
  if (U_SUCCESS(status)) {
    std::array<std::vector<icu::UnicodeString>, 128> startingWith;
    std::vector<UChar> item(64);
    bool complete = true;
    for (int32_t i = 0, n = uset_getItemCount(contractions); i < n; ++i) {
      UChar32 start = 0, end = 0;
      UErrorCode itemStatus = U_ZERO_ERROR;
      int32_t length = uset_getItem(contractions, i, &start, &end, item.data(), int32_t(item.size()), &itemStatus);
      // On overflow ICU returns the full length, so the buffer grows to that and the same item is
      // read again.
      if (itemStatus == U_BUFFER_OVERFLOW_ERROR) {
        item.resize(std::size_t(length) + 1);
        itemStatus = U_ZERO_ERROR;
        length = uset_getItem(contractions, i, &start, &end, item.data(), int32_t(item.size()), &itemStatus);
      }
      if (U_FAILURE(itemStatus)) {
        // With a contraction unread no character can be proved settled, so the whole table stays
        // at -1 and lookups go to the collator.
        complete = false;
        break;
      }
      // Length 0 marks a range of single characters, not a string. Only contractions starting with
      // an ASCII character matter to the table.
      if (length > 0 && item[0] < 128) startingWith[item[0]].emplace_back(item.data(), length);
    }
    // In Czech, for example, "ch" files under a letter of its own, apart from "c". The
    // contraction's bucket then differs from b, 'c' keeps -1, and "chata" is left to the collator.
    for (UChar c = 0; complete && c < 128; ++c) {
      const icu::UnicodeString alone(c);
      const int b = icu_->bucketOf(alone);
      if (b < 0 || b >= int(bucketLetters_.size()) || icu_->bucketOf(icu::UnicodeString(alone).append(kTop)) != b)
        continue;
      const bool settled = std::all_of(startingWith[c].begin(), startingWith[c].end(), [&](const auto& k) {
        return icu_->bucketOf(k) == b && icu_->bucketOf(icu::UnicodeString(k).append(kTop)) == b;
      });
      if (settled) asciiBucket_[c] = b;
    }
  }
  uset_close(contractions);
  if (collator) ucol_close(collator);
}

LetterIndex::~LetterIndex() = default;

const std::string& LetterIndex::collatedLetterOf(std::string_view key) const {
  if (key.empty()) return hashLetter();
  if (!icu_) {
    const auto first = static_cast<unsigned char>(key[0]);
    // In this fallback the table covers all of ASCII, and other first bytes file under "#".
    return first < 128 ? bucketLetters_[std::size_t(asciiBucket_[first])] : hashLetter();
  }
  const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(key.data(), int32_t(key.size())));
  const int b = icu_->bucketOf(text);
  if (b < 0 || b >= int(bucketLetters_.size())) return hashLetter();
  return bucketLetters_[std::size_t(b)];
}

const std::string& LetterIndex::letterOf(std::string_view key) const {
  if (key.empty()) return hashLetter();
  const auto first = static_cast<unsigned char>(key[0]);
  // A text containing U+FFFF may lie beyond the upper bound the table was checked with, so it goes
  // to the collator.
  if (first < 128 && asciiBucket_[first] >= 0 && key.find(kTopInUtf8) == std::string_view::npos)
    return bucketLetters_[std::size_t(asciiBucket_[first])];
  return collatedLetterOf(key);
}

const std::string& LetterIndex::letterOfTitle(std::string_view title) const {
  if (title.empty()) return hashLetter();
  // Decomposing and lower-casing keep an ASCII first character first, lower-cased.
  auto first = static_cast<unsigned char>(title[0]);
  // Table entries are looked up by the lower-case letter, as the decomposed key would begin:
  // "Beta" uses the entry of 'b'.
  if (first >= 'A' && first <= 'Z') first = static_cast<unsigned char>(first - 'A' + 'a');
  if (first < 128 && asciiBucket_[first] >= 0 && title.find(kTopInUtf8) == std::string_view::npos)
    return bucketLetters_[std::size_t(asciiBucket_[first])];
  return letterOf(decomposedLowercase(title));
}

const LetterIndex& IndexedCollation::shared() {
  // Built on the first call from the default locale of that moment; a later change of the default
  // has no effect here.
  static const LetterIndex index(icu::Locale::getDefault().getName());
  return index;
}

const std::vector<std::string>& IndexedCollation::sectionIndexTitles() { return shared().titles(); }

std::string IndexedCollation::sectionTitleForText(std::string_view utf8) { return shared().letterOf(utf8); }

const std::string& IndexedCollation::sectionTitleForSortTitle(std::string_view title) {
  return shared().letterOfTitle(title);
}

std::string decomposedLowercase(std::string_view utf8) {
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 128; })) {
    // ASCII decomposes to itself; only A to Z change case.
    std::string out(utf8);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
  // If the normalizer is unavailable the text stays composed but is still lower-cased.
  if (U_SUCCESS(status) && nfd) text = nfd->normalize(text, status);
  // The root locale keeps this in step with the ASCII branch: under Turkish rules "I" would become
  // a dotless i.
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string caseInsensitiveSortKey(std::string_view utf8) {
  struct Shared {
    Shared() {
      UErrorCode status = U_ZERO_ERROR;
      collator.reset(icu::Collator::createInstance(collationLocale(icu::Locale::getDefault()), status));
      if (U_FAILURE(status)) collator.reset();
      // Secondary strength: letters and accents count, case does not.
      if (collator) collator->setStrength(icu::Collator::SECONDARY);
    }
    std::mutex mutex;
    std::unique_ptr<icu::Collator> collator;
  };
  static Shared shared;
  // Without a collator the key is the text with its bytes folded by tolower, which gives byte
  // order and not the locale's order.
  if (!shared.collator) {
    std::string folded(utf8);
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
  }
  const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
  // A first guess of four key bytes per input byte, at least 16: "alpha" gets 20. getSortKey
  // returns the length it needs, so a guess that is too small costs one resize and a second call.
  std::string key(std::max<std::size_t>(16, utf8.size() * 4), '\0');
  std::lock_guard lock(shared.mutex);
  int32_t length = shared.collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
  if (length > int32_t(key.size())) {
    key.resize(std::size_t(length));
    length = shared.collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
  }
  // The key ends in a zero byte, which `<` need not see.
  key.resize(length > 0 ? std::size_t(length - 1) : 0);
  return key;
}

}  // namespace platform::text

#include "platform/text/IndexedCollation.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include <unicode/alphaindex.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace platform::text {

namespace {

// The POSIX locale collates lower case after upper case, which would file
// every lower-case title under the last letter; it indexes as English.
icu::Locale collationLocale() {
  icu::Locale locale = icu::Locale::getDefault();
  if (std::string_view(locale.getVariant()) == "POSIX" || std::string_view(locale.getLanguage()).empty())
    locale = icu::Locale::getEnglish();
  return locale;
}

struct Index {
  std::unique_ptr<icu::AlphabeticIndex::ImmutableIndex> immutable;
  std::vector<std::string> titles;
};

const Index& sharedIndex() {
  static const Index index = [] {
    Index out;
    out.titles.push_back("#");
    UErrorCode status = U_ZERO_ERROR;
    icu::AlphabeticIndex builder(collationLocale(), status);
    if (U_SUCCESS(status)) out.immutable.reset(builder.buildImmutableIndex(status));
    if (U_FAILURE(status) || !out.immutable) {
      out.immutable.reset();
      for (char c = 'A'; c <= 'Z'; ++c) out.titles.emplace_back(1, c);
      return out;
    }
    for (int32_t i = 0; i < out.immutable->getBucketCount(); ++i) {
      const auto* bucket = out.immutable->getBucket(i);
      if (!bucket || bucket->getLabelType() != U_ALPHAINDEX_NORMAL) continue;
      std::string label;
      bucket->getLabel().toUTF8String(label);
      out.titles.push_back(std::move(label));
    }
    return out;
  }();
  return index;
}

}  // namespace

const std::vector<std::string>& IndexedCollation::sectionIndexTitles() { return sharedIndex().titles; }

std::string IndexedCollation::sectionTitleForText(std::string_view utf8) {
  if (utf8.empty()) return "#";
  const auto& index = sharedIndex();
  const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
  if (!index.immutable) {
    const UChar32 first = text.char32At(0);
    if (first < 128 && std::isalpha(int(first))) return std::string(1, char(std::toupper(int(first))));
    return "#";
  }
  UErrorCode status = U_ZERO_ERROR;
  const int32_t b = index.immutable->getBucketIndex(text, status);
  const auto* bucket = U_SUCCESS(status) ? index.immutable->getBucket(b) : nullptr;
  if (!bucket || bucket->getLabelType() != U_ALPHAINDEX_NORMAL) return "#";
  std::string label;
  bucket->getLabel().toUTF8String(label);
  return label;
}

std::string decomposedLowercase(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
  if (U_SUCCESS(status) && nfd) text = nfd->normalize(text, status);
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string caseInsensitiveSortKey(std::string_view utf8) {
  struct Shared {
    Shared() {
      UErrorCode status = U_ZERO_ERROR;
      collator.reset(icu::Collator::createInstance(collationLocale(), status));
      if (U_FAILURE(status)) collator.reset();
      // Secondary strength: letters and accents count, case does not.
      if (collator) collator->setStrength(icu::Collator::SECONDARY);
    }
    std::mutex mutex;
    std::unique_ptr<icu::Collator> collator;
  };
  static Shared shared;
  if (!shared.collator) {
    std::string folded(utf8);
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
  }
  const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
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

// Dictionary helpers (the dictionary category JXCAdditions): a dictionary as
// a URL query or as a block of HTTP header lines. Pure; any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/Value.h"

struct JXCDictionaryAdditions {
  // "key=value" pairs joined by "&" in the dictionary's order. Keys are
  // written as they are; text values strictly percent-encoded, numbers as
  // their decimal text, anything else as its description. nullopt when empty.
  static std::optional<std::string> queryStringValue(const platform::Dictionary& dictionary);
  // "key: value\r\n" per pair, concatenated; empty for an empty dictionary.
  static std::string HTTPHeadersValue(const platform::Dictionary& dictionary);
};

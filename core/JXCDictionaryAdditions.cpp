#include "core/JXCDictionaryAdditions.h"

#include "core/JXCStringAdditions.h"

namespace {

// A value as its plain text: a string as itself, a number as its decimal
// text, anything else through its description.
std::string plainText(const platform::Value& value) {
  if (const std::string* s = value.string()) return *s;
  if (value.isNumber()) return value.toString().value_or(std::string());
  return value.description();
}

}  // namespace

std::optional<std::string> JXCDictionaryAdditions::queryStringValue(const platform::Dictionary& dictionary) {
  if (dictionary.empty()) return std::nullopt;
  std::string out;
  for (const auto& [key, value] : dictionary) {
    if (!out.empty()) out += '&';
    out += key;
    out += '=';
    if (const std::string* s = value.string())
      out += JXCStringAdditions::URLEncodedString(*s);
    else
      out += plainText(value);
  }
  return out;
}

std::string JXCDictionaryAdditions::HTTPHeadersValue(const platform::Dictionary& dictionary) {
  std::string out;
  for (const auto& [key, value] : dictionary) {
    out += key;
    out += ": ";
    out += plainText(value);
    out += "\r\n";
  }
  return out;
}

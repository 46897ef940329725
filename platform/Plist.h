// Property lists in the standard XML format (<plist version="1.0">), read and
// written with libxml2. Every Value kind but `object` round-trips; integers
// and reals stay apart, dates are ISO 8601 in UTC, data is Base64.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/Value.h"

namespace platform {

class Plist {
 public:
  // A document that cannot be parsed is an error (kCocoaErrorDomain,
  // kPropertyListReadCorruptError), never an empty value.
  static std::optional<Value> parse(std::string_view bytes, Error* error = nullptr);
  static std::optional<Value> readFile(const std::string& path, Error* error = nullptr);
  // Fails for values that hold an object (kPropertyListWriteInvalidError).
  static std::optional<std::string> serialize(const Value& value, Error* error = nullptr);
  // Serialises and replaces the file atomically (temporary file + rename), 0600.
  static bool writeFile(const Value& value, const std::string& path, Error* error = nullptr);
};

}  // namespace platform

// A URL or relative reference split into its RFC 3986 parts, with the
// standard resolution of a reference against a base URL. Used where a server
// path given relative to a list or a base URL must become absolute.
//
// parse() accepts only texts made of the characters RFC 3986 allows
// (unreserved, reserved, and "%" with two hex digits); anything else (a
// space, a quote, non-ASCII) is not a URL, as URL parsing on the platform
// would refuse it. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct JXCURLReference {
  std::optional<std::string> scheme;     // without ":"
  std::optional<std::string> authority;  // without "//"
  std::string path;
  std::optional<std::string> query;      // without "?"
  std::optional<std::string> fragment;   // without "#"

  static std::optional<JXCURLReference> parse(std::string_view text);
  // The host of the authority (no user info, no port), lower-cased.
  std::optional<std::string> host() const;
  std::string string() const;
  // The path, then "?" and the query when it has a non-empty one.
  std::string pathAndQuery() const;

  // RFC 3986 5.2: `reference` resolved against the absolute `base`.
  static JXCURLReference resolve(const JXCURLReference& base, const JXCURLReference& reference);
  // The same on texts; nullopt when either does not parse or the base has
  // no scheme.
  static std::optional<std::string> resolve(std::string_view reference, std::string_view base);
};

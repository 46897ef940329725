// Outside text that becomes one segment of a server path (a plug-in or
// channel identifier in "/:/plugins/%@/root"): taken only when it is made
// of [A-Za-z0-9._-] and is not "." or "..", so it can never add a segment,
// a query or a fragment, or climb out of the route it was meant for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct JXCPathSegment {
  // The text itself when it is a safe single segment, else nullopt.
  static std::optional<std::string> checked(std::string_view text) {
    if (text.empty() || text == "." || text == "..") return std::nullopt;
    for (char c : text) {
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
      if (!ok) return std::nullopt;
    }
    return std::string(text);
  }
};

/*
 * Looks up and edits a request's header fields, whose names compare without regard to case, so
 * "accept" finds "Accept".
 */
#include "platform/URLRequest.h"

namespace platform {

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view field) const {
  auto it = headers_.find(field);
  if (it == headers_.end()) return std::nullopt;
  return it->second;
}

void URLRequest::setValue(std::optional<std::string> value, std::string_view field) {
  auto it = headers_.find(field);
  if (!value) {
    if (it != headers_.end()) headers_.erase(it);
    return;
  }
  // Assigning through the iterator keeps the spelling the name was first stored under.
  if (it != headers_.end())
    it->second = std::move(*value);
  else
    headers_.emplace(std::string(field), std::move(*value));
}

void URLRequest::addValue(std::string_view value, std::string_view field) {
  auto it = headers_.find(field);
  if (it == headers_.end()) {
    headers_.emplace(std::string(field), std::string(value));
    return;
  }
  // Adding "b" to a field that holds "a" gives "a,b", without a space.
  it->second += ",";
  it->second += value;
}

std::string URLRequest::description() const { return "<URLRequest> { URL: " + url_ + " }"; }

}  // namespace platform

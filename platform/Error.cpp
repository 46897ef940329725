/*
 * Builds errors that carry their text in the user-info dictionary and reads that text back. The
 * factories store it under the localized-description key, where localizedDescription() looks
 * before it composes a sentence from domain and code.
 */
#include "platform/Error.h"

#include <cerrno>
#include <cstring>

#include "platform/Format.h"

namespace platform {

ErrorPayload::~ErrorPayload() = default;

Error Error::withDescription(std::string domain, std::int64_t code, std::string description) {
  Dictionary info;
  info.emplace(std::string(kLocalizedDescriptionKey), Value(std::move(description)));
  return Error(std::move(domain), code, std::move(info));
}

Error Error::posix(int code, std::string_view context) {
  // On Linux, ENOENT with context "/tmp/x" gives "/tmp/x: No such file or directory"; an empty
  // context leaves the bare system text.
  std::string text = std::strerror(code);
  if (!context.empty()) text = std::string(context) + ": " + text;
  return withDescription(std::string(kPOSIXErrorDomain), code, std::move(text));
}

std::string Error::localizedDescription() const {
  auto it = userInfo_.find(kLocalizedDescriptionKey);
  // A value that is present but not a string counts as absent, so the fallback still applies.
  if (it != userInfo_.end())
    if (auto s = it->second.string()) return *s;
  return format("The operation couldn\u2019t be completed. (%@ error %lld.)", domain_,
                static_cast<long long>(code_));
}

std::string Error::localizedFailureReason() const {
  auto it = userInfo_.find(kLocalizedFailureReasonKey);
  if (it != userInfo_.end())
    if (auto s = it->second.string()) return *s;
  return {};
}

std::string Error::description() const {
  if (payload_) return payload_->description(*this);
  return format("Error Domain=%@ Code=%lld \"%@\"", domain_, static_cast<long long>(code_),
                localizedDescription());
}

}  // namespace platform

// Shared pieces of the play-queue manager's files: the blocking request and
// the localised texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/Ref.h"
#include "platform/Value.h"

class JXCServer;

namespace jxplayqueues {

// The outcome of one blocking request.
struct Answer {
  bool sent = false;       // the server gave a request
  bool transportError = false;
  platform::Error error;   // set with transportError
  int status = 0;          // the HTTP status when an answer came
  platform::Bytes body;

  bool ok() const { return sent && !transportError && status >= 200 && status <= 299; }
};

// Builds the request for `path` on the server's current connection, sets the
// method and sends it, blocking the calling thread (never the main thread).
Answer sendRequest(const Ref<JXCServer>& server, const std::string& path, std::string_view method);

// Whether a request was sent and answered with a 2xx status; a transport
// error is logged with `errorLog` ("%@": the error), another status with
// `statusLog` ("%d": the status).
bool accepted(const Answer& answer, const char* errorLog, const char* statusLog);

// The localised text of an English key, then formatted.
template <class... Args>
std::string localized(std::string_view key, const Args&... args) {
  return platform::format(platform::localizedString(key), args...);
}
inline std::string localized(std::string_view key) { return platform::localizedString(key); }

// The error of the manager with a localised description.
platform::Error managerError(long code, std::optional<std::string> description = std::nullopt);

}  // namespace jxplayqueues

// The protocol of everything that answers server paths: a media server
// (JXServerConfig), the account service (JXMyZelkServerConfig), the online
// lookup node (JXNodeServerConfig) and this device's own server (a JXServer).
// Model objects hold their server through it.
//
// URLs are absolute URL texts. Operations that build something return
// nullopt on failure; dataForPath blocks the calling thread (never call it on
// the main thread). Implementations are called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/URLRequest.h"
#include "platform/Value.h"

class JXCBaseObject;
class JXCObject;

// The user default that prefers synced copies to streaming.
inline constexpr std::string_view JXPreferSyncedContent = "JXPreferSyncedContent";

// Whether offline sync of something is possible; the "Unable to sync" alert
// has a message for every value but `supported`.
enum class JXCSyncSupportResult : long {
  unknownError = 0,
  supported = 1,
  notAllowed = 2,
  noPermission = 3,
  noRootObject = 4,
  noLibraryUUID = 5,
  serverCannotSync = 6,
  notSignedIn = 7,
  notReachable = 8,
  alreadySynced = 9,
};

// The outcome of a server's reachability test: it finished (whether a
// connection was found is told by reachable()), it was cancelled, or a
// connection refused authorization (even when another one was chosen).
enum class JXReachabilityTestResult : int {
  finished = 1,
  cancelled = 2,
  unauthorized = 3,
};

class JXCServer : public platform::Object {
 public:
  ~JXCServer() override;

  // 1. The absolute URL of a server path on the server's base URL; no
  // request fields.
  virtual std::optional<std::string> URLForPath(std::string_view path) = 0;
  // 2. The URL with the request fields this server takes for `connection`.
  virtual std::optional<std::string> URLByAddingFieldsToURL(const std::optional<std::string>& url,
                                                            const platform::Dictionary* connection) = 0;
  // 3.-5. A request for the URL with the fields of `connection` (4, 5: the
  // current connection) and the method (5: "GET").
  virtual std::optional<platform::URLRequest> URLRequestForURL(const std::optional<std::string>& url,
                                                               std::string_view method,
                                                               const platform::Dictionary* connection) = 0;
  virtual std::optional<platform::URLRequest> URLRequestForURL(const std::optional<std::string>& url,
                                                               std::string_view method) = 0;
  virtual std::optional<platform::URLRequest> URLRequestForURL(const std::optional<std::string>& url);
  // 6. A "GET" request for a server path.
  virtual std::optional<platform::URLRequest> URLRequestForPath(std::string_view path) = 0;
  // 7. The request fields of the current connection.
  virtual platform::Dictionary URLParameters() = 0;
  // 8., 9. Blocking request of a server path ("GET" or the method given).
  virtual std::optional<platform::Bytes> dataForPath(std::string_view path, platform::Error* error = nullptr);
  virtual std::optional<platform::Bytes> dataForPath(std::string_view path, std::string_view method,
                                                     platform::Error* error = nullptr) = 0;
  // 10. Whether the item is streamed from the server even if a synced copy
  // exists.
  virtual bool shouldAlwaysStream(const Ref<JXCBaseObject>& item) = 0;
  // 11., 12. Test the connections now and choose the current one; forget the
  // last test and test again.
  virtual JXReachabilityTestResult updateReachability() = 0;
  virtual JXReachabilityTestResult resetReachability() = 0;

  // 13. "scheme://host:port" of the current connection; nullopt without one.
  virtual std::optional<std::string> urlString() const = 0;
  // 14. Display name.
  virtual std::optional<std::string> friendlyName() const = 0;
  // 15. Stable machine identifier.
  virtual std::optional<std::string> identifier() const = 0;
  // 16.-23.
  virtual bool reachable() const = 0;
  virtual bool roaming() const = 0;
  virtual bool owned() const = 0;
  virtual bool supportsAudioTranscoding() const = 0;
  virtual bool supportsVideoTranscoding() const = 0;
  virtual bool supportsSharing() const = 0;
  virtual bool supportsDeletion() const = 0;
  virtual bool supportsMultiUser() const = 0;
  // 24.
  virtual JXCSyncSupportResult supportsSync() const = 0;
  // 25. The connection dictionary in use ("Host", "Port", "Scheme",
  // "AccessToken", "ServerType"); nullopt without one.
  virtual std::optional<platform::Dictionary> currentConnection() const = 0;

  // Lists may name paths that leave the server's API folder ("../..."):
  // only the account service's record.
  virtual bool takesPathsOutsideAPIFolder() const { return false; }
  // The server checks a library item's files and adds its extras when asked
  // ("checkFiles=1"): newer media servers, not secondary ones.
  virtual bool checksFilesOfLibraryItems() const { return false; }
  // Sync is decided per library section (media-server records); the
  // answer for one section, by its UUID.
  virtual bool syncsByLibrarySection() const { return false; }
  virtual JXCSyncSupportResult supportsSyncForLibrarySectionWithUUID(const std::optional<std::string>& uuid) const {
    (void)uuid;
    return supportsSync();
  }
  // The library sections as last read; nullopt when not read or not a
  // media-server record.
  virtual std::optional<std::vector<Ref<JXCObject>>> librarySections() const { return std::nullopt; }

 protected:
  // Sends `request` and blocks until the answer is in. A transport failure
  // gives its own error; an answer of 400 or above is no answer to the
  // request and fails with a JXCHTTPError (code = status, body kept).
  static std::optional<platform::Bytes> performBlockingRequest(const platform::URLRequest& request,
                                                               platform::Error* error);
};

// The online account service (myZelk) as one more server: containers, root
// objects and the account manager build URLs and requests for it through
// the server protocol. Paths map onto the service ("/x" -> "/zms/x",
// "../x" -> "/x" at the host root, "/sync/..." unchanged); the client's
// identity goes out as "X-Zelk-" header fields and the signed-in account's
// token as the query item "auth_token". On top of that it keeps the open
// friend requests, performs the friend actions and carries the device's
// push-notification token into every request.
//
// Endpoint: https on the account-service host and port of
// JXCNetworkEndpoints; while the staging switch is on (pushed by the
// settings store), the staging host takes its place in both the request
// URLs and the current connection.
//
// Threads: callable from any thread. Everything that talks to the service
// blocks the calling thread (never the main thread) and posts its
// notification on that thread. friendRequests is replaced as a whole.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Ref.h"
#include "servers/JXCOnlineService.h"

class JXCUserObject;

// Posted (object null) after refresh tried a load and after every friend action.
inline constexpr std::string_view JXCFriendRequestsDidUpdate = "JXCFriendRequestsDidUpdate";
// Errors of the client itself: a friend action for a user without a usable id (code 1).
inline constexpr std::string_view JXMyZelkServerConfigErrorDomain = "JXMyZelkServerConfig";

class JXMyZelkServerConfig : public JXCOnlineService {
 public:
  using JXCOnlineService::URLRequestForURL;
  using JXCServer::dataForPath;
  using Users = std::vector<Ref<JXCUserObject>>;

  // The one client of the process, created on first use.
  static Ref<JXMyZelkServerConfig> sharedInstance();
  // Friends and sharing are offered.
  static bool socialFeaturesEnabled() { return true; }
  // The settings store pushes its "useMyZelkStagingServer" switch here.
  static void setUseStagingServer(bool on);
  static bool useStagingServer();

  ~JXMyZelkServerConfig() override;

  bool takesPathsOutsideAPIFolder() const override { return true; }

  // ---- State
  // Requests other users sent to the signed-in user that are still open;
  // nullopt when nobody is signed in or the last load failed.
  std::optional<Users> friendRequests() const;
  bool dataLoadFailed() const { return dataLoadFailed_.load(); }
  std::optional<std::string> APNSTokenString() const;
  bool reachabilityChecked() const { return reachabilityChecked_.load(); }
  void setReachabilityChecked(bool checked) { reachabilityChecked_.store(checked); }
  // The device token as two upper-case hex digits per byte; then the
  // account state is refreshed on a background queue so the token reaches
  // the service. nullopt forgets the token and sends nothing.
  void setAPNSToken(const std::optional<platform::Bytes>& token);

  // ---- Paths, URLs and requests
  std::string convertPath(std::string_view path) const;
  std::optional<std::string> URLForPath(std::string_view path) override;
  // {"auth_token": token} while signed in, else empty; the connection is ignored.
  platform::Dictionary URLParametersForConnection(const platform::Dictionary* connection);
  platform::Dictionary URLParameters() override;
  std::optional<std::string> URLByAddingFieldsToURL(const std::optional<std::string>& url,
                                                    const platform::Dictionary* connection) override;
  // Every request to the service: the token as "auth_token" when given, no
  // local cache, 30 s, the "X-Zelk-" header fields, the method.
  std::optional<platform::URLRequest> URLRequestForURL(const std::optional<std::string>& url, std::string_view method,
                                                       const std::optional<std::string>& authToken);
  // With the signed-in account's token (the connection is ignored).
  std::optional<platform::URLRequest> URLRequestForURL(const std::optional<std::string>& url, std::string_view method,
                                                       const platform::Dictionary* connection) override;
  // The body of any answer below 400 (also an empty one); 400 and above fail
  // with a JXCHTTPError, a transport failure with its own error.
  std::optional<platform::Bytes> dataForPath(std::string_view path, std::string_view method,
                                             platform::Error* error = nullptr) override;

  // ---- Friends (blocking)
  // Reloads friendRequests from "/friends/requests". Signed out or offline:
  // clears them without a notification.
  void refresh();
  bool acceptFriendRequestFromUser(const Ref<JXCUserObject>& user, platform::Error* error = nullptr);
  bool rejectFriendRequestFromUser(const Ref<JXCUserObject>& user, platform::Error* error = nullptr);
  // `name`: a user name or an e-mail address.
  bool sendFriendRequestToUserWithName(std::string_view name, platform::Error* error = nullptr);
  bool removeFriendshipWithUser(const Ref<JXCUserObject>& user, platform::Error* error = nullptr);
  bool cancelFriendRequestSentToUser(const Ref<JXCUserObject>& user, platform::Error* error = nullptr);
  bool respondToFriendRequestFromUser(const Ref<JXCUserObject>& user, std::string_view method,
                                      platform::Error* error = nullptr);
  // `action` is a path, or with a user a path format whose one "%@" takes
  // the user's id (percent-encoded as one path segment). Only 2xx is
  // success; a user whose action succeeded leaves friendRequests, a failed
  // action leaves the list as it was. Posts JXCFriendRequestsDidUpdate.
  bool performAction(std::string_view action, std::string_view method, const Ref<JXCUserObject>& user,
                     const std::optional<std::string>& body, platform::Error* error = nullptr);
  bool performAction(std::string_view action, std::string_view method, const Ref<JXCUserObject>& user,
                     platform::Error* error = nullptr);

  // ---- Fixed answers
  // "https://host:port" of the production host, or of the staging host
  // while the switch is on.
  Endpoint endpoint() const override;
  std::optional<std::string> friendlyName() const override;
  std::optional<std::string> identifier() const override;

 private:
  JXMyZelkServerConfig();
  void setFriendRequests(std::optional<Users> requests);

  mutable std::mutex mutex_;  // friendRequests_ and APNSTokenString_
  std::optional<Users> friendRequests_;
  std::optional<std::string> APNSTokenString_;
  std::atomic<bool> dataLoadFailed_{false};
  std::atomic<bool> reachabilityChecked_{false};
};

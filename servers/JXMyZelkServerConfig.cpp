/*
 * Talks to the account service over HTTPS: it turns service paths into URLs, adds the signed-in
 * account's token and the device's headers, and sends the requests. Paths go through convertPath
 * and URLForPath, and URLRequestForURL then builds the request that dataForPath or performAction
 * sends while its caller waits. On top of that it keeps the list of pending friend requests, which
 * refresh replaces and a successful friend action shortens. One mutex guards that list and the
 * notification token, and it is not held while a request runs. The staging switch is a
 * process-wide atomic outside that mutex.
 */
#include "servers/JXMyZelkServerConfig.h"

#include <algorithm>

#include "core/JXCConnectivity.h"
#include "core/JXCContainer.h"
#include "core/JXCDictionaryAdditions.h"
#include "core/JXCDispatch.h"
#include "core/JXCError.h"
#include "core/JXCLog.h"
#include "core/JXCNetworkEndpoints.h"
#include "core/JXCStringAdditions.h"
#include "core/JXCURLReference.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "model/JXCUserObject.h"
#include "platform/DeviceProfile.h"
#include "platform/NotificationCenter.h"
#include "platform/SynchronousRequest.h"
#include "servers/JXAccountManager.h"
#include "servers/ZelkConnection.h"

namespace {

constexpr std::string_view kIdentifier = "79395a025897cfc88ae32a6d6f104aa705b929fd";
constexpr std::string_view kScheme = "https";
constexpr double kRequestTimeout = 30.0;

// Atomic because it is read without the mutex, from whichever thread is building a URL.
std::atomic<bool> gUseStagingServer{false};


// Reads the switch and the endpoints anew at each call, so flipping the switch affects the next
// URL built and leaves requests already made alone.
std::string serviceHost() {
  auto endpoints = JXCNetworkEndpoints::current();
  return gUseStagingServer.load() ? endpoints.accountServiceStagingHost : endpoints.accountServiceHost;
}

// The query goes ahead of any fragment, where the service sees it.
std::string appendingQuery(std::string_view url, std::string_view query) {
  // Cuts at the first '#', adds the query to the front part and puts the fragment back: "/p#top"
  // with "a=1" becomes "/p?a=1#top". Without a '#', find gives npos, substr takes the whole URL
  // and nothing is put back.
  std::size_t hash = url.find('#');
  std::string out = JXCStringAdditions::stringByAppendingQueryString(url.substr(0, hash), query);
  if (hash != std::string_view::npos) out += url.substr(hash);
  return out;
}

void postFriendRequestsDidUpdate() { platform::NotificationCenter::defaultCenter().post(JXCFriendRequestsDidUpdate); }

}  // namespace

JXMyZelkServerConfig::JXMyZelkServerConfig() = default;
JXMyZelkServerConfig::~JXMyZelkServerConfig() = default;

Ref<JXMyZelkServerConfig> JXMyZelkServerConfig::sharedInstance() {
  // The reference lives on the heap and is never deleted, so the object outlasts static
  // destruction and threads still running at exit can use it. The language makes the first
  // initialisation safe against concurrent callers.
  static Ref<JXMyZelkServerConfig>* instance = new Ref<JXMyZelkServerConfig>(new JXMyZelkServerConfig());
  return *instance;
}

void JXMyZelkServerConfig::setUseStagingServer(bool on) { gUseStagingServer.store(on); }
bool JXMyZelkServerConfig::useStagingServer() { return gUseStagingServer.load(); }

// ---- State

std::optional<JXMyZelkServerConfig::Users> JXMyZelkServerConfig::friendRequests() const {
  // Hands out a copy made under the lock, so callers can walk the list while another thread
  // replaces it. Null means no list is known, while an empty list means there are no requests.
  std::lock_guard lock(mutex_);
  return friendRequests_;
}

void JXMyZelkServerConfig::setFriendRequests(std::optional<Users> requests) {
  std::lock_guard lock(mutex_);
  friendRequests_ = std::move(requests);
}

std::optional<std::string> JXMyZelkServerConfig::APNSTokenString() const {
  std::lock_guard lock(mutex_);
  return APNSTokenString_;
}

// Stores the token as uppercase hex text, which later requests carry in a header. Null forgets the
// token and returns without asking for an account update.
void JXMyZelkServerConfig::setAPNSToken(const std::optional<platform::Bytes>& token) {
  if (!token) {
    std::lock_guard lock(mutex_);
    APNSTokenString_.reset();
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(token->size() * 2);
  for (std::uint8_t byte : *token) {
    // High half first, two digits a byte: 0xA3 gives 'A' (10) and then '3'.
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0f];
  }
  {
    std::lock_guard lock(mutex_);
    APNSTokenString_ = std::move(text);
  }
  // Runs after the lock's scope has closed and on a background queue, so the caller does not wait
  // for the account update.
  runInBackgroundAsync([] { JXAccountManager::sharedManager()->updateAccountState(); });
}

// ---- Paths, URLs and requests

std::string JXMyZelkServerConfig::convertPath(std::string_view path) const {
  if (path.starts_with("../")) return std::string(path.substr(2));
  if (path.starts_with("/sync/")) return std::string(path);
  return "/zms" + std::string(path);
}

std::optional<std::string> JXMyZelkServerConfig::URLForPath(std::string_view path) {
  auto base = urlString();
  if (!base) return std::nullopt;
  return JXCURLReference::resolve(convertPath(path), *base);
}

// The connection argument is ignored: the token is always the signed-in account's. Signed out, the
// dictionary is empty.
platform::Dictionary JXMyZelkServerConfig::URLParametersForConnection(const platform::Dictionary*) {
  platform::Dictionary parameters;
  if (auto token = JXAccountManager::sharedManager()->authToken()) parameters.emplace("auth_token", *token);
  return parameters;
}

platform::Dictionary JXMyZelkServerConfig::URLParameters() { return URLParametersForConnection(nullptr); }

std::optional<std::string> JXMyZelkServerConfig::URLByAddingFieldsToURL(const std::optional<std::string>& url,
                                                                        const platform::Dictionary* connection) {
  if (!url) return std::nullopt;
  auto query = JXCDictionaryAdditions::queryStringValue(URLParametersForConnection(connection));
  // With nothing to add, the URL goes back unchanged, without a dangling '?'.
  if (!query) return url;
  return appendingQuery(*url, *query);
}

std::optional<platform::URLRequest> JXMyZelkServerConfig::URLRequestForURL(
    const std::optional<std::string>& url, std::string_view method, const std::optional<std::string>& authToken) {
  if (!url) return std::nullopt;
  std::string full = *url;
  // The token travels in the query string, so the finished URL is itself a secret and must pass
  // through maskTokens before it is logged.
  if (authToken) {
    platform::Dictionary item;
    item.emplace("auth_token", *authToken);
    if (auto query = JXCDictionaryAdditions::queryStringValue(item)) full = appendingQuery(full, *query);
  }
  platform::URLRequest request(std::move(full), platform::URLRequestCachePolicy::reloadIgnoringLocalCacheData,
                               kRequestTimeout);

  auto device = UIDevice::currentDevice();
  const platform::DeviceProfile& profile = device->profile();
  // Leaves out a header whose value is missing or empty instead of sending it blank.
  auto put = [&request](std::string_view field, std::optional<std::string> value) {
    if (value && !value->empty()) request.setValue(std::move(value), field);
  };
  put("X-Zelk-Client-Identifier", device->identifier());
  put("X-Zelk-Device", device->platform());
  put("X-Zelk-Device-Name", device->name());
  put("X-Zelk-Platform", std::string("iOS"));
  put("X-Zelk-Platform-Version", device->systemVersion());
  put("X-Zelk-Product", std::string("Zelk/iOS"));
  put("X-Zelk-Provides", std::string("client,sync-target"));
  put("X-Zelk-Version", UIApplication::sharedApplication().version());
  put("X-Zelk-Model", platform::format("%lu,%lu", device->majorVersion(), device->minorVersion()));
  // Height first, in pixels.
  put("X-Zelk-Device-Screen-Resolution",
      platform::format("%dx%d", static_cast<int>(profile.screenHeight * profile.screenScale),
                       static_cast<int>(profile.screenWidth * profile.screenScale)));
  // Absent until setAPNSToken has stored a token; it is read under the lock at each build, so a
  // new token shows up in the next request.
  put("X-Zelk-Device-Notification-Token", APNSTokenString());

  request.setHTTPMethod(std::string(method));
  return request;
}

std::optional<platform::URLRequest> JXMyZelkServerConfig::URLRequestForURL(const std::optional<std::string>& url,
                                                                           std::string_view method,
                                                                           const platform::Dictionary*) {
  // Takes the token from the account manager at the time of the call and ignores the connection
  // dictionary; a signed-out account yields a request without a token.
  return URLRequestForURL(url, method, JXAccountManager::sharedManager()->authToken());
}

std::optional<platform::Bytes> JXMyZelkServerConfig::dataForPath(std::string_view path, std::string_view method,
                                                                 platform::Error* error) {
  auto request = URLRequestForPath(path);
  if (!request) {
    platform::setError(error, platform::Error(std::string(platform::kURLErrorDomain), platform::kURLErrorBadURL));
    return std::nullopt;
  }
  // Set afterwards because the request was built from the path alone.
  request->setHTTPMethod(std::string(method));
  JXCLOG("Requesting %@ from myZelk (method: %@)", JXCLog::maskTokens(request->url()), std::string(method));

  return performBlockingRequest(*request, error);
}

// ---- Friends

void JXMyZelkServerConfig::refresh() {
  // Signed out or offline there is nothing to ask, so the old list is dropped and the failure flag
  // cleared: this does not count as a failed load.
  if (!JXAccountManager::sharedManager()->authToken() || !JXCConnectivity::current()->online()) {
    setFriendRequests(std::nullopt);
    dataLoadFailed_.store(false);
    return;
  }
  dataLoadFailed_.store(false);
  // With social features off, the list keeps whatever it held and no notification is posted.
  if (!socialFeaturesEnabled()) return;

  auto container = makeRef<JXCContainer>(selfRef<JXMyZelkServerConfig>(), std::string("/friends/requests"));
  container->load();
  // The result is read straight after load(), so refresh relies on load() having finished by the
  // time it returns.
  if (container->loaded()) {
    // Starts as an empty list, so an answer without users is stored as "no requests" and not as
    // null. Children of another type are skipped.
    Users users;
    for (const auto& child : container->children())
      if (auto user = std::dynamic_pointer_cast<JXCUserObject>(child)) users.push_back(std::move(user));
    setFriendRequests(std::move(users));
  } else {
    setFriendRequests(std::nullopt);
    // Tells a failed load apart from the signed-out case above, which leaves the list null as
    // well.
    dataLoadFailed_.store(true);
  }
  postFriendRequestsDidUpdate();
}

bool JXMyZelkServerConfig::respondToFriendRequestFromUser(const Ref<JXCUserObject>& user, std::string_view method,
                                                          platform::Error* error) {
  JXCLOG("Responding to friend request with %@ for user %@ (%@)", std::string(method),
         user ? user->userID() : std::nullopt, user ? user->username() : std::nullopt);
  // The "%@" is filled in by performAction with the encoded user id; the method alone decides
  // between accepting (PUT) and rejecting (DELETE).
  return performAction("/friends/requests/%@", method, user, error);
}

bool JXMyZelkServerConfig::acceptFriendRequestFromUser(const Ref<JXCUserObject>& user, platform::Error* error) {
  return respondToFriendRequestFromUser(user, "PUT", error);
}

bool JXMyZelkServerConfig::rejectFriendRequestFromUser(const Ref<JXCUserObject>& user, platform::Error* error) {
  return respondToFriendRequestFromUser(user, "DELETE", error);
}

bool JXMyZelkServerConfig::sendFriendRequestToUserWithName(std::string_view name, platform::Error* error) {
  JXCLOG("Sending friend request to user %@", std::string(name));
  // Strictly encoded: a name with "&", "=" or "+" must reach the service as typed.
  return performAction("/friends", "POST", nullptr, "user=" + JXCStringAdditions::URLEncodedString(name), error);
}

bool JXMyZelkServerConfig::removeFriendshipWithUser(const Ref<JXCUserObject>& user, platform::Error* error) {
  JXCLOG("Removing friendship with user %@ (%@)", user ? user->userID() : std::nullopt,
         user ? user->username() : std::nullopt);
  return performAction("/friends/%@", "DELETE", user, error);
}

bool JXMyZelkServerConfig::cancelFriendRequestSentToUser(const Ref<JXCUserObject>& user, platform::Error* error) {
  JXCLOG("Cancelling friend request sent to user %@ (%@)", user ? user->userID() : std::nullopt,
         user ? user->username() : std::nullopt);
  return performAction("/friends/requested/%@", "DELETE", user, error);
}

bool JXMyZelkServerConfig::performAction(std::string_view action, std::string_view method,
                                         const Ref<JXCUserObject>& user, platform::Error* error) {
  return performAction(action, method, user, std::nullopt, error);
}

// Common path of the friend actions. With a user, `action` is a format whose "%@" takes the id;
// without one it is used literally. It blocks until the service answers, and returns true only for
// a 2xx status.
bool JXMyZelkServerConfig::performAction(std::string_view action, std::string_view method,
                                         const Ref<JXCUserObject>& user, const std::optional<std::string>& body,
                                         platform::Error* error) {
  bool succeeded = false;
  std::optional<std::string> path;
  if (user) {
    // The id is one path segment: encoded so that it cannot reach another path.
    auto id = user->userID();
    // Encoding leaves dots alone, so "." and ".." are refused here: as a path segment, ".." would
    // resolve to the parent path and aim the action at something else.
    if (id && !id->empty() && *id != "." && *id != "..")
      path = platform::format(action, JXCStringAdditions::URLEncodedString(*id));
  } else {
    path = std::string(action);
  }

  std::optional<platform::URLRequest> request;
  if (path) request = URLRequestForPath(*path);
  // A missing path is tested before a missing request, since both leave `request` empty but each
  // reports its own error.
  if (!path) {
    JXCLOG("Friend action for a user without a usable id");
    platform::setError(error, platform::Error::withDescription(std::string(JXMyZelkServerConfigErrorDomain), 1,
                                                               "The user has no usable identifier."));
  } else if (!request) {
    platform::setError(error, platform::Error(std::string(platform::kURLErrorDomain), platform::kURLErrorBadURL));
  } else {
    request->setHTTPMethod(std::string(method));
    if (body) request->setHTTPBody(platform::Bytes(body->begin(), body->end()));
    platform::HTTPURLResponse response;
    platform::Error failure;
    auto answer = platform::sendSynchronousRequest(*request, &response, &failure);
    // No answer means the exchange itself failed, and the transport error is passed on. An answer
    // with a status outside 200 to 299 is a refusal, and its error is built from the body
    // received.
    if (!answer) {
      JXCLOG("Friend response error: %@", JXCLog::maskTokens(failure.description()));
      platform::setError(error, std::move(failure));
    } else if (response.statusCode() < 200 || response.statusCode() > 299) {
      JXCLOG("Bad friend response: %d", response.statusCode());
      platform::setError(error, JXCError(*answer));
    } else {
      succeeded = true;
    }
  }

  // The request is answered only when the service took the action; a failed
  // one stays in the list so the user can try again.
  if (succeeded && user) {
    // Taken only now, after the network call, so readers of the list are not held up by a slow
    // service.
    std::lock_guard lock(mutex_);
    Users remaining;
    if (friendRequests_)
      for (const auto& request : *friendRequests_)
        if (!request->isEqual(user.get())) remaining.push_back(request);
    // Stores a list even when there was none: null becomes empty after a successful action on a
    // user.
    friendRequests_ = std::move(remaining);
  }
  // Posted after failures too, and outside the lock, so an observer can call friendRequests() from
  // its handler.
  postFriendRequestsDidUpdate();
  return succeeded;
}

// ---- Fixed answers

JXCOnlineService::Endpoint JXMyZelkServerConfig::endpoint() const {
  // Host and port are looked up at each call, so the staging switch takes effect here too; the
  // scheme is always https.
  return {std::string(kScheme), serviceHost(), static_cast<long>(JXCNetworkEndpoints::current().accountServicePort)};
}

std::optional<std::string> JXMyZelkServerConfig::friendlyName() const { return std::string("myZelk"); }

std::optional<std::string> JXMyZelkServerConfig::identifier() const { return std::string(kIdentifier); }

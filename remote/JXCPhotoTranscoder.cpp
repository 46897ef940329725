/*
 * Serves the transcode route: the handler takes the URL and the box from the query, pictureForURL
 * obtains the picture, and the handler turns it upright, shrinks it and answers with PNG bytes.
 * parseAddress first splits the URL, and the choice of source rests on those parts. A URL naming
 * this server is dispatched in-process, one matching a directory connection is downloaded through
 * BoundedFetch, and other URLs yield null. The download reports on its own serial queue while the
 * requesting thread blocks until it ends. A picture that can't be obtained comes back as null, and
 * the handler then leaves the response unfilled.
 */
#include "remote/JXCPhotoTranscoder.h"

#include <condition_variable>
#include <mutex>

#include "core/JXCLog.h"
#include "core/JXCURLReference.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Image.h"
#include "platform/URLConnection.h"
#include "platform/UserDefaults.h"
#include "remote/JXCAsyncAssetResponse.h"
#include "remote/JXCHTTPServer.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "servers/ZelkConnection.h"

namespace {

constexpr std::uint64_t kDefaultMaxBytes = 50ull * 1024 * 1024;

// Holds the normalized parts that get compared: scheme and host in lower case, the port filled in
// even when the URL omits it, and a path that is "/" when the URL has none.
struct Address {
  std::string scheme, host;
  long port = 0;
  std::string pathAndQuery;
};

std::string lower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative char
  // values, which bytes above 127 can be.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Scheme, host and port of an absolute http(s) URL without user information.
std::optional<Address> parseAddress(const std::string& url) {
  auto reference = JXCURLReference::parse(url);
  if (!reference || !reference->scheme || !reference->authority) return std::nullopt;
  Address address;
  address.scheme = lower(*reference->scheme);
  if (address.scheme != "http" && address.scheme != "https") return std::nullopt;
  const std::string& authority = *reference->authority;
  // User information is refused outright, so the text before the port is the host alone and can be
  // compared as a whole.
  if (authority.find('@') != std::string::npos) return std::nullopt;
  std::string host = authority;
  std::string port;
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  // A colon counts as the port separator only after the closing bracket, since a bracketed IPv6
  // host has colons of its own. The brackets stay part of the host.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  address.host = lower(host);
  // "host" and "host:" both end here and get the scheme's default port.
  if (port.empty()) {
    address.port = address.scheme == "https" ? 443 : 80;
  } else {
    // At most five digits keeps std::stol from overflowing and rules out signs and spaces. 99999
    // passes this test and is then refused by the range check.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    address.port = std::stol(port);
    if (address.port <= 0 || address.port > 65535) return std::nullopt;
  }
  address.pathAndQuery = reference->path.empty() ? "/" : reference->path;
  if (reference->query) address.pathAndQuery += "?" + *reference->query;
  return address;
}

// Host, port and scheme must all match one and the same connection; the path plays no part. Hosts
// are compared as text without a name lookup, so a server listed by name doesn't match a URL that
// gives its numeric address.
bool isDirectoryServerAddress(const Address& address) {
  for (const Ref<JXServerConfig>& server : JXConfigSettings::sharedInstance()->servers()) {
    for (const platform::Dictionary& connection : server->connections()) {
      auto host = ZelkConnection::connectionHost(connection);
      if (!host || lower(*host) != address.host) continue;
      if (ZelkConnection::connectionPort(connection) != address.port) continue;
      if (lower(ZelkConnection::connectionScheme(connection)) != address.scheme) continue;
      return true;
    }
  }
  return false;
}

// One GET with no redirect, bounded in size: the body, or nullopt.
class BoundedFetch : public platform::URLConnectionDelegate {
 public:
  // Collects one response body under a byte cap. Callbacks arrive on the connection's queue while
  // another thread sits in wait(); mutex_ guards the body, the error and done_. The first call of
  // end() settles the outcome.
  explicit BoundedFetch(std::uint64_t cap) : cap_(cap) {}

  void didReceiveResponse(platform::URLConnection& connection, const platform::HTTPURLResponse& response) override {
    const auto length = response.expectedContentLength();
    // A declared length over the cap ends the exchange before the body is read. A length that is
    // zero or negative proves nothing, so the running check in didReceiveData still has to hold
    // the limit.
    if (response.statusCode() != 200 || (length > 0 && static_cast<std::uint64_t>(length) > cap_)) {
      finish(connection, platform::Error::withDescription(
                             std::string(platform::kURLErrorDomain), platform::kURLErrorBadServerResponse,
                             platform::format("HTTP status %d, length %lld", response.statusCode(),
                                              static_cast<long long>(length))));
    }
  }
  void didReceiveData(platform::URLConnection& connection, const std::uint8_t* bytes, std::size_t length) override {
    std::unique_lock lock(mutex_);
    // Data that still arrives after the exchange was ended is dropped.
    if (done_) return;
    // Tested before the chunk is appended, so body_ never grows past cap_: with a cap of 100 and
    // 90 bytes held, a chunk of 10 is taken and one of 11 ends the fetch.
    if (body_.size() + length > cap_) {
      // end() locks the same non-recursive mutex, so calling finish() with it held would deadlock.
      lock.unlock();
      finish(connection, platform::Error::withDescription(std::string(platform::kURLErrorDomain),
                                                          platform::kURLErrorCannotWriteToFile,
                                                          "The picture is larger than the size limit."));
      return;
    }
    body_.insert(body_.end(), bytes, bytes + length);
  }
  void didFinishLoading(platform::URLConnection&) override { end(std::nullopt); }
  void didFailWithError(platform::URLConnection&, const platform::Error& error) override { end(error); }

  // Blocks until the exchange ended.
  std::optional<platform::Bytes> wait(platform::Error* error) {
    // Tells the platform that this thread is about to block for the length of the exchange.
    platform::BlockingScope blocking;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_; });
    if (error_) {
      if (error) *error = *error_;
      return std::nullopt;
    }
    // Returns a copy. An empty body from a 200 response is still a value here, not nullopt.
    return body_;
  }

 private:
  void finish(platform::URLConnection& connection, platform::Error error) {
    connection.cancel();
    end(std::move(error));
  }
  void end(std::optional<platform::Error> error) {
    std::lock_guard lock(mutex_);
    // Later calls change nothing, so a callback that follows cancel() can't replace the first
    // error, and a finished body isn't turned into a failure.
    if (done_) return;
    done_ = true;
    error_ = std::move(error);
    changed_.notify_all();
  }

  const std::uint64_t cap_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::optional<platform::Error> error_;
  platform::Bytes body_;
};

// In-process dispatches of this route never nest.
thread_local int transcodeDepth = 0;

}  // namespace

platform::LogLevel& JXCPhotoTranscoder::logLevel() {
  // Allocated once and never deleted, so the reference stays valid even for logging during static
  // destruction.
  static auto* level = new platform::LogLevel(platform::kLogLevelDebug);
  return *level;
}

std::uint64_t JXCPhotoTranscoder::maxBytes() {
  const auto value = platform::UserDefaults::standard().integerForKey("JXCPhotoTranscoderMaxBytes");
  // Zero, negative and unset values all select the default, so the setting can't switch the cap
  // off.
  return value > 0 ? static_cast<std::uint64_t>(value) : kDefaultMaxBytes;
}

std::uint64_t JXCPhotoTranscoder::maxPixels() {
  const auto value = platform::UserDefaults::standard().integerForKey("JXCPhotoTranscoderMaxPixels");
  return value > 0 ? static_cast<std::uint64_t>(value) : platform::Image::kDefaultMaxPixels;
}

Ref<platform::Image> JXCPhotoTranscoder::pictureForURL(JXCHTTPServer& server, const std::string& url,
                                                       platform::ImageSize box) {
  auto address = parseAddress(url);
  if (!address) {
    ZLOG_ERROR(logLevel().load(), "Error requesting %@: %@", JXCLog::maskTokens(url), "not an http URL");
    return nullptr;
  }
  // The port must be this server's own. Another service on the same device goes through the
  // directory check like any other host, and so does an https URL.
  const bool local = address->scheme == "http" && (address->host == "127.0.0.1" || address->host == "localhost") &&
                     address->port == server.listeningPort();
  if (local) {
    // A transcode URL whose picture is itself a transcode URL would dispatch back into this
    // function. The per-thread depth stops that at the second level with a null picture.
    if (transcodeDepth > 0) return nullptr;
    ++transcodeDepth;
    // The guard lowers the depth on each return below and on an exception. Without it one early
    // return would make this thread refuse later local pictures.
    struct Leave {
      ~Leave() { --transcodeDepth; }
    } leave;
    JXCHTTPServerRequest request("GET", address->pathAndQuery, "1.0");
    auto response = server.dispatch("GET", request.path(), JXCHTTPServerRequest::parseQuery(request.query()), request,
                                    nullptr);
    if (!response || !response->innerResponse()) return nullptr;
    const auto& inner = response->innerResponse();
    // The in-process answer is read by its concrete type, since no bytes travel over a connection:
    // data in memory, a file by its path, or a photo library asset. Other kinds give null.
    if (auto data = std::dynamic_pointer_cast<platform::HTTPDataResponse>(inner))
      return platform::Image::withDataScaled(data->data(), box, platform::ImageScaling::fit, nullptr, maxPixels());
    if (auto file = std::dynamic_pointer_cast<platform::HTTPFileResponse>(inner))
      return platform::Image::withContentsOfFileScaled(file->path(), box, platform::ImageScaling::fit, nullptr,
                                                       maxPixels());
    // Only photos qualify, so a video asset gives null. The orientation is taken from the asset
    // and put on the decoded image, for the handler's upright() to apply.
    if (auto asset = std::dynamic_pointer_cast<JXCAsyncAssetResponse>(inner)) {
      if (!asset->asset() || asset->asset()->type() != platform::PhotoAssetType::photo) return nullptr;
      auto representation = asset->asset()->defaultRepresentation();
      if (!representation) return nullptr;
      auto image = representation->imageFittingSize(box, nullptr, maxPixels());
      return image ? image->withOrientation(asset->asset()->orientation()) : nullptr;
    }
    return nullptr;
  }
  if (!isDirectoryServerAddress(*address)) {
    ZLOG_ERROR(logLevel().load(), "Error requesting %@: %@", JXCLog::maskTokens(url),
               "not this device or a server of the directory");
    return nullptr;
  }
  platform::URLRequest request(url);
  // The directory check covered this URL only; a followed redirect could lead to a host that was
  // never checked.
  request.setFollowsRedirects(false);
  request.setHTTPShouldHandleCookies(false);
  auto fetch = std::make_shared<BoundedFetch>(maxBytes());
  // Callbacks get a queue of their own because this thread blocks in wait() and couldn't deliver
  // them.
  auto queue = platform::SerialQueue::create("JXCPhotoTranscoder");
  auto connection = platform::URLConnection::start(request, fetch, *queue);
  if (!connection) {
    ZLOG_ERROR(logLevel().load(), "Error requesting %@: %@", JXCLog::maskTokens(url), "the request cannot be sent");
    return nullptr;
  }
  platform::Error error;
  auto body = fetch->wait(&error);
  if (!body) {
    ZLOG_ERROR(logLevel().load(), "Error requesting %@: %@", JXCLog::maskTokens(url), error);
    return nullptr;
  }
  return platform::Image::withDataScaled(*body, box, platform::ImageScaling::fit, nullptr, maxPixels());
}

void JXCPhotoTranscoder::registerRoutesWithServer(JXCHTTPServer& server) {
  // The route must not keep its server alive.
  WeakRef<JXCHTTPServer> weak = std::static_pointer_cast<JXCHTTPServer>(server.shared_from_this());
  server.get("/photo/:/transcode", [weak](JXCHTTPServerRequest& request, JXCHTTPServerResponse& response) {
    auto self = weak.lock();
    if (!self) return;
    const std::string url = request.param("url").value_or("");
    ZLOG_INFO(logLevel().load(), "Transcode requested for %@", JXCLog::maskTokens(url));
    auto number = [&](std::string_view name) {
      auto text = request.param(name);
      if (!text) return 0.0;
      try {
        // std::stod throws on text without a number and on values out of range; both count as 0,
        // like a missing parameter. Trailing text is ignored, so "320px" gives 320.
        return std::stod(*text);
      } catch (...) {
        return 0.0;
      }
    };
    const double width = number("width"), height = number("height");
    // Decoded into the box (a side <= 0 or not a number: unbounded), so a
    // large photo never sits whole in memory; the last fit only trims rounding.
    auto side = [](double value) { return value >= 1 && value < 1e6 ? static_cast<int>(value) : 0; };
    auto picture = pictureForURL(*self, url, {side(width), side(height)});
    if (!picture) return;
    // Turned before the final fit, because width and height describe the picture as seen: a
    // 400x300 image tagged with a quarter turn has to be fitted as 300x400.
    picture = picture->upright()->resizedToFit(width, height);
    response.respondWithData(picture->PNGRepresentation());
  });
}

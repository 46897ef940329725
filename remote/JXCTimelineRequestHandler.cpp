/*
 * Takes in posted timelines behind two barriers. A gate answers for the path while remote play is
 * off; after it, the route looks up the player by the identifier header, checks the identifier and
 * the poster's host against the subscription registry, and only then parses the body. The
 * resulting container goes to the player's state together with the poster's host.
 */
#include "remote/JXCTimelineRequestHandler.h"

#include "core/JXCConnectivity.h"
#include "core/JXCContainer.h"
#include "core/JXCXMLDocument.h"
#include "core/UIDevice.h"
#include "playback/JXCPlayerManager.h"
#include "remote/JXCHTTPConnection.h"
#include "remote/JXCHTTPServer.h"
#include "remote/JXCSubscribedPlayers.h"

namespace {

constexpr std::string_view kTimelinePath = "/:/timeline";

}  // namespace

JXCTimelineRequestHandler::JXCTimelineRequestHandler(Ref<JXCPlayerManager> playerManager)
    : playerManager_(std::move(playerManager)) {}

JXCTimelineRequestHandler::~JXCTimelineRequestHandler() = default;

platform::LogLevel& JXCTimelineRequestHandler::logLevel() {
  static auto* level = new platform::LogLevel(platform::kLogLevelDebug);
  return *level;
}

void JXCTimelineRequestHandler::registerRoutesWithServer(JXCHTTPServer& server) {
  // Returns true once it has filled in the refusal, and false for other paths or while remote play
  // is allowed.
  server.addGate([](const std::string&, const std::string& path, JXCHTTPServerRequest&,
                    JXCHTTPServerResponse& response) {
    if (path != kTimelinePath || JXCConnectivity::current()->allowRemotePlay()) return false;
    response.omitDefaultHeader("Access-Control-Allow-Origin");
    response.setStatusCode(500);
    return true;
  });

  // The route captures the manager rather than this handler, so it does not depend on how long the
  // handler lives.
  auto manager = playerManager_;
  server.post(std::string(kTimelinePath), [manager](JXCHTTPServerRequest& request, JXCHTTPServerResponse& response) {
    const auto identifier = request.header("X-Zelk-Client-Identifier");
    auto connection = std::dynamic_pointer_cast<JXCHTTPConnection>(response.connection());
    const std::string poster = connection ? connection->connectedHost() : std::string();
    Ref<JXCPlayer> player = manager ? manager->playerWithIdentifier(identifier) : nullptr;
    if (!player) {
      ZLOG_WARN(logLevel().load(), "Unable to find player with identifier %@", identifier.value_or(""));
      response.setStatusCode(500);
      return;
    }
    // The own identifier is tested apart from the registry, so even a subscription noted for it
    // would not let its timeline in.
    if (*identifier == UIDevice::currentDevice()->identifier() ||
        !JXCSubscribedPlayers::shared().isSubscribed(*identifier, poster)) {
      ZLOG_WARN(logLevel().load(), "Refusing timeline for %@ from %@: not a player we subscribed to", *identifier,
                poster);
      response.setStatusCode(500);
      return;
    }
    platform::Error error;
    auto document = JXCXMLDocument::withData(request.body(), &error);
    if (!document || !document->rootElement()) {
      ZLOG_ERROR(logLevel().load(), "Error parsing timeline XML: %@", error);
      response.setStatusCode(500);
      return;
    }
    auto container = JXCContainer::withXMLElement(document->rootElement());
    // A root element that yields no container leaves the state as it was and is still answered
    // with 200.
    if (container) player->state()->updateWithContainer(container, poster);
    response.setStatusCode(200);
  });
}

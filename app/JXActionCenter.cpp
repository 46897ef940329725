/*
 * Carries out user actions on one item and reports their failures. The play, queue and remove
 * calls first move themselves to the main thread, then hand their work to the main navigation
 * controller's progress overlay and return. Work closures therefore own copies of what they use,
 * and a failure found in one goes back to the main queue before an alert is shown. Sharing
 * differs: it builds a POST request, waits for the answer and reports through its return value and
 * error argument, with no alert.
 */
#include "app/JXActionCenter.h"

#include <atomic>
#include <memory>

#include "app/JXNavigationController.h"
#include "app/ZelkMobileAppDelegate.h"
#include "content/JXContentManager.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "core/UIDevice.h"
#include "model/JXCMediaObject.h"
#include "model/JXCSharingServiceObject.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCTranscodeParameters.h"
#include "playback/JXEncodingQuality.h"
#include "servers/JXMyZelkServerConfig.h"
#include "sync/JXCSyncManager.h"
#include "ui/kit/JXAlertView.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/SynchronousRequest.h"

namespace {

// The key is looked up first and its translation then serves as the format, so a translated text
// must keep placeholders that suit the arguments, in type and order.
template <class... Args>
std::string localized(std::string_view key, const Args&... args) {
  return platform::format(platform::localizedString(key), args...);
}

// Shows interface, so it belongs on the main thread; worker closures reach it through
// runOnMainQueueAsync.
void alert(const std::string& title, const std::string& message) {
  JXAlertView::showWithTitle(title, message, localized("OK"));
}

}  // namespace

// The reference is allocated once and never freed, so the center outlives static destruction at
// exit. Initialization of a local static is thread-safe, so the first call may come from any
// thread.
Ref<JXActionCenter> JXActionCenter::defaultCenter() {
  static auto* center = new Ref<JXActionCenter>(makeRef<JXActionCenter>());
  return *center;
}

JXActionCenter::JXActionCenter() = default;
JXActionCenter::~JXActionCenter() = default;

// Checks run from cheap to specific: both arguments present, player able to play the item, then
// sync state if the server can't be reached. The first one that fails ends the call before any
// overlay appears.
void JXActionCenter::play(const Ref<JXCBaseObject>& item, const Ref<JXCPlayer>& player) {
  if (!platform::RunLoop::isMainThread()) {
    Ref<JXActionCenter> self = selfRef<JXActionCenter>();
    // Captured by value, so the center, item and player stay alive until the main queue gets to
    // the call.
    runOnMainQueueAsync([self, item, player] { self->play(item, player); });
    return;
  }
  if (!item || !player) {
    JXCLOG("Nothing to play: item %@ on player %@", item, player);
    return;
  }
  if (!player->canPlay(item)) {
    alert(localized("Unable to play media"),
          localized("%@ is not capable of playing this item.", player->friendlyName().value_or("")));
    return;
  }
  const Ref<JXCServer> server = item->server();
  // An item without a server counts as unreachable. Items that aren't media skip the sync check
  // and go on to the player.
  if (item->isMedia() && (!server || !server->reachable())) {
    auto media = std::dynamic_pointer_cast<JXCMediaObject>(item);
    // Stays empty for the states that don't stop playback; a non-empty text is both the reason
    // shown and the signal to give up.
    std::string_view format;
    switch (JXCSyncManager::sharedManager()->syncStateForMedia(media)) {
      case JXCMediaSyncState::downloading:
      case JXCMediaSyncState::waitingForConversion:
        format = "This item hasn't been synced to your %@ yet.";
        break;
      case JXCMediaSyncState::failed:
        format = "The server was unable to transcode this item for your %@.";
        break;
      case JXCMediaSyncState::notEnoughSpace:
        format = "There wasn't enough space on your %@ to sync this item.";
        break;
      // These states let the play attempt go ahead. They are listed instead of using a default, so
      // the compiler can warn when a new state isn't handled.
      case JXCMediaSyncState::unknown:
      case JXCMediaSyncState::synced:
      case JXCMediaSyncState::serverFetching:
        break;
    }
    if (!format.empty()) {
      alert(localized("Unable to play \"%@\"", item->title().value_or("")),
            localized(format, UIDevice::currentDevice()->model()));
      return;
    }
  }
  const Ref<JXCTranscodeParameters> parameters = JXEncodingQuality::transcodeParametersForServer(server);
  // Shared by the work closure, which fills it, and the completion closure, which reads it. Both
  // can run after play has returned, so a local variable would be gone by then.
  auto errorSlot = std::make_shared<platform::Error>();
  JXNavigationController::mainController()->showHUDWithText(
      localized("Loading"), [item, player, parameters, errorSlot] { player->play(item, parameters, errorSlot.get()); },
      [player, errorSlot] {
        if (!errorSlot->isEmpty()) {
          auto view = makeRef<JXAlertView>(errorSlot->localizedDescription(), errorSlot->localizedFailureReason(),
                                           localized("OK"));
          // Closing it should also close a presented now-playing and queue
          // navigation; nothing is presented until the screens come.
          view->show();
          return;
        }
        Ref<JXCPlayerManager> manager = ZelkMobileAppDelegate::sharedDelegate()->playerManager();
        if (!manager) return;
        Ref<JXCPlayer> local = manager->localPlayer();
        // The now-playing screen opens just for a player that is still the active one, isn't the
        // local player and has a state. The user may have switched players while the item was
        // loading, hence the fresh look at the manager.
        if (player == manager->activePlayer() && player != local && player->state())
          JXNavigationController::mainController()->showNowPlayingViewWithPlayer(nullptr);
      });
}

// Common path of queueURL and queue. The callback does the adding on the worker and returns true
// on success; it is copied into the closure because it runs after this method returns.
void JXActionCenter::addToQueue(const std::function<bool(platform::Error*)>& add) {
  JXNavigationController::mainController()->showHUDWithText(localized("Queueing"), [add] {
    platform::Error error;
    if (add(&error)) return;
    // Queued before the work returns, so the alert comes up before the
    // overlay's completion; the worker never waits for the main thread.
    runOnMainQueueAsync([] {
      alert(localized("Unable to add to queue"),
            localized("A problem occurred while adding this item to your queue. Please try again later."));
    });
  });
}

void JXActionCenter::queueURL(const std::string& url) {
  if (!platform::RunLoop::isMainThread()) {
    Ref<JXActionCenter> self = selfRef<JXActionCenter>();
    runOnMainQueueAsync([self, url] { self->queueURL(url); });
    return;
  }
  addToQueue([url](platform::Error* error) { return JXContentManager::sharedManager()->addURLToQueue(url, error); });
}

void JXActionCenter::queue(const Ref<JXCBaseObject>& item) {
  if (!platform::RunLoop::isMainThread()) {
    Ref<JXActionCenter> self = selfRef<JXActionCenter>();
    runOnMainQueueAsync([self, item] { self->queue(item); });
    return;
  }
  // Uses the same list name that removeFromQueue passes, so adding and removing address one list.
  addToQueue([item](platform::Error* error) {
    return JXContentManager::sharedManager()->addObject(item, "queue", error);
  });
}

// Serves both removals. The playlist name selects the list in the content manager and also the
// wording of the alert.
void JXActionCenter::removeFromPlaylist(const Ref<JXCBaseObject>& item, const std::string& playlist) {
  if (!platform::RunLoop::isMainThread()) {
    Ref<JXActionCenter> self = selfRef<JXActionCenter>();
    runOnMainQueueAsync([self, item, playlist] { self->removeFromPlaylist(item, playlist); });
    return;
  }
  JXNavigationController::mainController()->showHUDWithText(localized("Removing"), [item, playlist] {
    platform::Error error;
    if (JXContentManager::sharedManager()->removeObject(item, playlist, &error)) return;
    // The error is a local of the work closure, so it is copied into the block that outlives it.
    runOnMainQueueAsync([playlist, error] {
      // Any name other than "queue" gets the recommendation wording, so a further list would need
      // a branch of its own here.
      if (playlist == "queue")
        alert(localized("Unable to remove from queue"),
              localized("Something went wrong while attempting to remove this item from your queue. Please try again "
                        "later.\n\nError code: %d",
                        error.code()));
      else
        alert(localized("Unable to remove recommendation"),
              localized("Something went wrong while attempting to remove this recommendation. Please try again "
                        "later.\n\nError: %@",
                        error.localizedDescription()));
    });
  });
}

void JXActionCenter::removeFromQueue(const Ref<JXCBaseObject>& item) { removeFromPlaylist(item, "queue"); }

void JXActionCenter::removeRecommendation(const Ref<JXCBaseObject>& item) {
  removeFromPlaylist(item, "recommendations");
}

// Builds the form text, with values encoded so that an & or = inside one can't split the fields.
// An absent address still yields its field: no address and the message "hi" give
// "url=&message=hi".
std::string JXActionCenter::shareBody(const std::optional<std::string>& url, const std::optional<std::string>& message) {
  const std::string encodedURL = JXCStringAdditions::URLEncodedString(url.value_or(""));
  if (message && !message->empty())
    return platform::format("url=%@&message=%@", encodedURL, JXCStringAdditions::URLEncodedString(*message));
  return platform::format("url=%@", encodedURL);
}

// Blocks until the request ends. A missing argument or a request that can't be built gives code 0,
// a failed transfer passes on its own error, and a refused status becomes the error code.
bool JXActionCenter::share(const Ref<JXCBaseObject>& item, const Ref<JXCSharingServiceObject>& service,
                           const std::optional<std::string>& message, platform::Error* error) {
  if (!item || !service) return platform::setError(error, platform::Error(std::string(JXMyZelkErrorDomain), 0));
  const std::string key = service->key().value_or("");
  JXCLOG("Sharing \"%@\" on service \"%@\"", item->url(), key);
  const std::string body = shareBody(item->url(), message);
  // The key comes from the service's list: one path segment, never more.
  const std::string path =
      platform::format("/social/networks/%@/share", JXCStringAdditions::URLEncodedString(key));
  std::optional<platform::URLRequest> request = JXMyZelkServerConfig::sharedInstance()->URLRequestForPath(path);
  if (!request) return platform::setError(error, platform::Error(std::string(JXMyZelkErrorDomain), 0));
  request->setHTTPMethod("POST");
  request->setHTTPBody(platform::Bytes(body.begin(), body.end()));

  // Written by the sending closure and read by the waiting thread. Shared ownership keeps it alive
  // for whichever of them finishes last.
  struct Outcome {
    std::atomic<bool> done{false};
    std::optional<platform::Bytes> body;
    platform::HTTPURLResponse response;
    platform::Error error;
  };
  auto outcome = std::make_shared<Outcome>();
  auto send = [outcome, request = *request] {
    outcome->body = platform::sendSynchronousRequest(request, &outcome->response, &outcome->error);
    // Must stay the last write: a waiter that sees the atomic flag set is then sure to see the
    // body, response and error too.
    outcome->done = true;
  };
  if (platform::RunLoop::isMainThread()) {
    // Keep the main loop turning while the request runs; the request's own
    // time-out ends it.
    platform::DispatchQueue::global().async(send);
    // Each pass runs the main loop for up to a second and checks the flag. Other main-thread work
    // can run inside this call, so callers must expect state to change, or even another share to
    // start, before it returns.
    while (!platform::RunLoop::main().runUntil([&] { return outcome->done.load(); }, platform::Seconds(1))) {
    }
  } else {
    send();
  }
  if (!outcome->body) {
    JXCLOG("Sharing error: %@", outcome->error);
    return platform::setError(error, outcome->error);
  }
  const int status = outcome->response.statusCode();
  // Just 0 and 200 pass. A 404, or even a 201, is reported as a failure with that number as its
  // code.
  if (status != 0 && status != 200) {
    JXCLOG("Bad sharing response: %d", status);
    return platform::setError(error, platform::Error(std::string(JXMyZelkErrorDomain), status));
  }
  return true;
}

// The delegate's push part: the device token to the account service, the
// three social payload kinds as navigation (inactive) or a status message
// (active), and the badge of pending friend requests.
#include <cassert>

#include "app/JXNavigationController.h"
#include "ui/kit/JXScreenTable.h"
#include "app/ZelkMobileAppDelegate.h"
#include "content/JXContentManager.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/UIDevice.h"
#include "model/JXCBaseObject.h"
#include "model/JXCMediaObject.h"
#include "platform/Localization.h"
#include "platform/PushNotifications.h"
#include "platform/RunLoop.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controller/ViewController.h"
#include "servers/JXMyZelkServerConfig.h"

namespace {

// Gives null both for a missing key and for a value that is not a dictionary, so a caller needs
// one test. The pointer refers into `d` and must not be used after `d` changes or goes away.
const platform::Dictionary* dictionaryAt(const platform::Dictionary& d, std::string_view key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : it->second.dictionary();
}

const std::string* stringAt(const platform::Dictionary& d, std::string_view key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : it->second.string();
}

// Yields false in every case, so a check can record its reason and leave in a single return
// statement. A caller with no interest in the reason passes null.
bool fail(std::string* reason, std::string text) {
  if (reason) *reason = std::move(text);
  return false;
}

// The localized text of `key` used as a format with one string argument.
// A text with any other conversion than one "%@" is not used as a format.
std::string fillMessage(std::string_view key, const std::string& argument) {
  const std::string text = platform::localizedString(key);
  size_t at = text.find('%');
  if (at == std::string::npos) return text;
  // With "New recommendation from %@" and "Ann" the text passes and becomes "New recommendation
  // from Ann". "50%% from %@" fails the first test and "%@ and %@" the second, so both come back
  // unformatted. A lone "%" at the end fails as well, because compare() stops at the end of the
  // text.
  if (text.compare(at, 2, "%@") != 0 || text.find('%', at + 2) != std::string::npos) return text;
  return platform::format(text, argument);
}

}  // namespace

// Accepts a payload as a whole or not at all: the first failed check writes its reason, and the
// half-filled message is thrown away. For example, aps.alert with loc-key "PN_REC" and loc-args
// ["Ann"], plus a top-level url, gives the kind recommendation, the argument "Ann" and that url.
std::optional<ZelkMobileAppDelegate::PushMessage> ZelkMobileAppDelegate::readPushPayload(
    const platform::Dictionary& payload, std::string* reason) {
  PushMessage message;
  auto check = [&]() -> bool {
    const auto* aps = dictionaryAt(payload, "aps");
    if (!aps) return fail(reason, "no \"aps\" dictionary");
    const auto* alert = dictionaryAt(*aps, "alert");
    if (!alert) return fail(reason, "no \"alert\" dictionary");
    const auto* key = stringAt(*alert, "loc-key");
    if (!key) return fail(reason, "no \"loc-key\" text");
    if (*key == "PN_REC")
      message.kind = PushKind::recommendation;
    else if (*key == "PN_FRQ")
      message.kind = PushKind::friendRequest;
    else if (*key == "PN_FRA")
      message.kind = PushKind::friendAccepted;
    else
      return fail(reason, "unknown kind \"" + *key + "\"");
    auto args = alert->find("loc-args");
    const platform::Array* list = args == alert->end() ? nullptr : args->second.array();
    if (!list || list->empty()) return fail(reason, "no \"loc-args\" list");
    // Only the first entry is used below, yet one wrong entry refuses the whole payload: ["Ann",
    // 5] is dropped, while ["Ann", "Bob"] gives "Ann".
    for (const auto& entry : *list)
      if (!entry.string()) return fail(reason, "a \"loc-args\" entry is not a text");
    message.argument = *list->front().string();
    // The url sits beside "aps", not inside it. It is required for this kind alone, so the
    // handlers may dereference message.url only for a recommendation; for the other kinds it stays
    // unset even when the payload has one.
    if (message.kind == PushKind::recommendation) {
      const auto* url = stringAt(payload, "url");
      if (!url || url->empty()) return fail(reason, "a recommendation without a \"url\" text");
      message.url = *url;
    }
    return true;
  };
  if (!check()) return std::nullopt;
  return message;
}

void ZelkMobileAppDelegate::setupPushNotifications() {
  WeakRef<ZelkMobileAppDelegate> weak = weakSelf<ZelkMobileAppDelegate>();
  auto& push = platform::PushNotifications::shared();
  // The handlers go in before the registration below, so a token or an error that arrives early
  // finds them in place. They hold the delegate weakly and do nothing once it is gone.
  push.setHandlers(
      [weak](const platform::Bytes& token) {
        if (auto self = weak.lock()) self->didRegisterForRemoteNotificationsWithDeviceToken(token);
      },
      [weak](const platform::Error& error) {
        if (auto self = weak.lock()) self->didFailToRegisterForRemoteNotificationsWithError(error);
      },
      [weak](const platform::Dictionary& payload, platform::ApplicationState) {
        // The handler follows the delegate's own answer, not the platform's state.
        if (auto self = weak.lock()) self->didReceiveRemoteNotification(payload);
      });
  // Badge, sound and alert; from 8.0 the user-notification settings come first,
  // which this platform folds into the one registration.
  push.registerForRemoteNotifications(platform::pushBadge | platform::pushSound | platform::pushAlert);
}

void ZelkMobileAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const platform::Bytes& token) {
  JXCLOG("Got APNS token.");
  JXMyZelkServerConfig::sharedInstance()->setAPNSToken(token);
}

void ZelkMobileAppDelegate::didFailToRegisterForRemoteNotificationsWithError(const platform::Error& error) {
  JXCLOG("Failed to get APNS token, error: %@", error.description());
}

void ZelkMobileAppDelegate::didReceiveRemoteNotification(const platform::Dictionary& payload) {
  if (!applicationActive())
    handleBackgroundNotification(payload);
  else
    handleForegroundNotification(payload);
}

// Opens the screen that belongs to the payload. A friendAccepted payload is valid but matches
// neither branch, so it opens nothing.
void ZelkMobileAppDelegate::handleBackgroundNotification(const platform::Dictionary& payload) {
  assert(platform::RunLoop::isMainThread() && "notifications are handled on the main thread");
  JXCLOG("Received background notification: %@", platform::Value(payload).description());
  std::string reason;
  auto message = readPushPayload(payload, &reason);
  if (!message) {
    JXCLOG("Dropped notification: %@", reason);
    return;
  }
  auto main = JXNavigationController::mainController();
  if (message->kind == PushKind::recommendation) {
    // Copied out of `message`, which is local to this call, so that the HUD's work can own the
    // text however late it runs. The dereference relies on readPushPayload() refusing a
    // recommendation without a url.
    const std::string url = *message->url;
    // The refresh comes before the search, so that a recommendation newer than the local list can
    // be found. If no entry has the url, the work ends without opening a sheet.
    main->showHUDWithText(platform::localizedString("Loading"), [url] {
      auto content = JXContentManager::sharedManager();
      content->updateQueueAndRecommendations();
      const auto recommendations = content->recommendations().value_or(JXContentManager::Objects{});
      for (const auto& object : recommendations) {
        auto item = std::dynamic_pointer_cast<JXCBaseObject>(object);
        if (!item || item->url() != url) continue;
        // The lookup runs as the HUD's work, while the sheet has to be presented from the main
        // queue. The block holds its own reference to the item.
        runOnMainQueueAsync([item] {
          JXScreenRequest request;
          request.item = item;
          // Null when the item is not a media object; the request then carries the item alone.
          request.object = std::dynamic_pointer_cast<JXCMediaObject>(item);
          if (auto detail = JXScreenTable::make(JXScreenKind::itemDetail, request))
            JXNavigationController::mainController()->presentNavigationSheetForViewController(detail);
        });
        // Stops at the first match, so two entries with the same url do not open two sheets.
        break;
      }
    });
  } else if (message->kind == PushKind::friendRequest) {
    if (auto friends = JXScreenTable::make(JXScreenKind::friends)) main->presentNavigationSheetForViewController(friends);
  }
}

void ZelkMobileAppDelegate::handleForegroundNotification(const platform::Dictionary& payload) {
  JXCLOG("Received foreground notification: %@", platform::Value(payload).description());
  std::string reason;
  auto message = readPushPayload(payload, &reason);
  if (!message) {
    JXCLOG("Dropped notification: %@", reason);
    return;
  }
  // Takes a copy of the message, since this function returns before the work is done. The
  // refreshes run in the background and only the finished text goes to the main queue.
  runInBackgroundAsync([message = *message] {
    std::string text;
    switch (message.kind) {
      case PushKind::recommendation:
        JXContentManager::sharedManager()->updateQueueAndRecommendations();
        text = fillMessage("New recommendation from %@", message.argument);
        break;
      case PushKind::friendRequest:
        // Posts "JXCFriendRequestsDidUpdate", which updates the badge.
        JXMyZelkServerConfig::sharedInstance()->refresh();
        text = fillMessage("PN_FRQ", message.argument);
        break;
      case PushKind::friendAccepted: text = fillMessage("PN_FRA", message.argument); break;
    }
    runOnMainQueueAsync([text] { JXNavigationController::mainController()->showMessage(text); });
  });
}

// A missing list counts as 0, the same as an empty one; three requests give 3. The count is taken
// on the calling thread and only the number travels to the main queue, so this may be called from
// other threads.
void ZelkMobileAppDelegate::updateBadge() {
  auto requests = JXMyZelkServerConfig::sharedInstance()->friendRequests();
  const long count = requests ? static_cast<long>(requests->size()) : 0;
  runOnMainQueueAsync([count] { platform::ui::Application::shared().setApplicationIconBadgeNumber(count); });
}

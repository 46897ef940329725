// Resign, active, foreground and background; the reconnection and the
// current-server handler; background transfers and fetches.
#include <cmath>

#include "app/ZelkMobileAppDelegate.h"
#include "app/JXActionCenter.h"
#include "app/JXNavigationController.h"
#include "cameraupload/JXCameraUploadManager.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/UIApplication.h"
#include "platform/ApplicationLifecycle.h"
#include "playback/JXAudioPlayer.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "remote/JXCHTTPServer.h"
#include "servers/JXAccountManager.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncManager.h"
#include "ui/kit/JXScreenTable.h"
#include "ui/kit/JXActionSheet.h"
#include "ui/kit/JXAlertView.h"
#include "platform/AlertView.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/app/Application.h"
#include "platform/UserDefaults.h"

namespace {

// An absence of exactly 900 seconds still counts as short, because the tests use > and <=. The
// same limit decides both the reconnect and the automatic sync.
constexpr long kReconnectAfter = 900;    // seconds away
constexpr long kNewSessionAfter = 3600;  // seconds away

// The automatic sync's decision on activation, on the console: a sync that
// did not come is told from one that came late or went wrong.
platform::LogLevel gActivationLogLevel{platform::kLogLevelVerbose};

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

long backgroundPriority() { return static_cast<long>(platform::QueuePriority::background); }

// An http or https address with a host (the scheme compared exactly).
bool qualifiesForQueue(const std::string& text) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (text.rfind(scheme, 0) != 0) continue;
    std::string_view rest = std::string_view(text).substr(scheme.size());
    // Without a path, query or fragment this is npos, and substr then takes the whole rest as the
    // authority.
    const auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos && authority.find(']') == std::string_view::npos)
      authority = authority.substr(0, colon);
    return !authority.empty();
  }
  return false;
}

}  // namespace

// The shared lifecycle object gets a weak reference, so the handler does not keep the delegate
// alive, and events after its end are ignored. For the three events that post a notification, the
// delegate's own method runs first, so observers find its state already updated. Resigning active
// posts none.
void ZelkMobileAppDelegate::attachToLifecycle() {
  WeakRef<ZelkMobileAppDelegate> weak = weakSelf<ZelkMobileAppDelegate>();
  platform::ApplicationLifecycle::shared().setHandler([weak](platform::LifecycleEvent event) {
    auto self = weak.lock();
    if (!self) return;
    auto& center = platform::NotificationCenter::defaultCenter();
    switch (event) {
      case platform::LifecycleEvent::willResignActive:
        self->applicationWillResignActive();
        break;
      case platform::LifecycleEvent::didEnterBackground:
        ZLOG_NOTICE("in the background");
        self->applicationDidEnterBackground();
        center.post(UIApplicationDidEnterBackgroundNotification);
        break;
      case platform::LifecycleEvent::willEnterForeground:
        ZLOG_NOTICE("back in the foreground");
        self->applicationWillEnterForeground();
        center.post(UIApplicationWillEnterForegroundNotification);
        break;
      case platform::LifecycleEvent::didBecomeActive:
        self->applicationDidBecomeActive();
        center.post(UIApplicationDidBecomeActiveNotification);
        break;
    }
  });
}

// Opens the inactive period that applicationDidBecomeActive closes. While applicationActive_ is
// false, observeValueForKeyPath drops current-server changes. Wi-Fi changes are ignored until
// activation or the reconnection turns them on again.
void ZelkMobileAppDelegate::applicationWillResignActive() {
  JXCLOG("Application resigned active");
  applicationActive_ = false;
  if (auto store = config()) store->setIgnoreWiFiReachabilityChanges(true);
  {
    // The time away is measured from this moment, not from entering the background, so an
    // interruption that merely takes the focus counts too.
    std::lock_guard lock(mutex_);
    lostFocusAt_ = platform::Date::now();
  }
  defaults().synchronize();
  // The cast yields null when the home screen does not take part in these notifications; nothing
  // is unregistered then.
  if (auto home = std::dynamic_pointer_cast<JXHomeScreenNotifications>(homeViewController())) home->unregisterNotifications();
}

// Measures the time away, then settles in turn the session, the connection, the pasteboard
// question and the background work. The order matters: firstLaunchComplete_ and applicationActive_
// are read before they are set, and the slow account, sync and reachability work is queued so that
// activation does not wait for it.
void ZelkMobileAppDelegate::applicationDidBecomeActive() {
  const auto lost = lostFocusAt();
  // The interval to a past date is negative, hence the minus sign. Truncation drops fractions:
  // 900.9 seconds become 900 and still count as a short absence. With no recorded loss of focus
  // the result is 0.
  const long away = lost ? static_cast<long>(std::trunc(-lost->timeIntervalSinceNow())) : 0;
  JXCLOG("Application became active after %d seconds of inactivity.", static_cast<int>(away));
  const bool first = !firstLaunchComplete_;
  if (!first) {
    // Past an hour a new session starts. At 3600 seconds or less the old one goes on.
    if (away > kNewSessionAfter) {
      sendAnalyticsStartEvent();
    } else {
      JXCLOG("Continuing existing session");
      // The start moves forward by the time away, so the session length does not include it: a
      // start at 10:00:00 with 600 seconds away becomes 10:10:00. Without a stored start nothing
      // is written.
      if (auto start = defaults().dateForKey(JXSessionStartDateKey))
        defaults().setObject(JXSessionStartDateKey, platform::Value(start->byAdding(static_cast<double>(away))));
      defaults().synchronize();
    }
  }
  auto store = config();
  bool newNetwork = false;
  // Only a short absence needs the network check, since a longer one leads to the other branch
  // whatever the network is.
  if (away <= kReconnectAfter && !first && store) newNetwork = store->checkForNewNetwork();

  // The connection is kept when no resign came before, on the first activation, or after a short
  // absence on the same network. 300 seconds away on the same network ends here; 300 seconds with
  // a new network, or 901 on any, goes to the other branch.
  if (applicationActive_ || first || (away <= kReconnectAfter && !newNetwork)) {
    applicationActive_ = true;
  } else {
    // With music playing the reconnection is skipped, so the flag has to be set here. Otherwise
    // reconnectToCurrentServer sets it, once its work finds a current server.
    if (musicPlayerActive()) {
      applicationActive_ = true;
    } else {
      reconnectToCurrentServer();
    }
    if (store) {
      for (const auto& server : store->servers()) {
        // The counter goes up before the work is queued, so it covers the wait in the queue as
        // well as the run. The captured self keeps the delegate alive until the matching
        // decrement.
        ++pendingBackgroundWork_;
        runInBackgroundAsync([this, self = selfRef<ZelkMobileAppDelegate>(), server] {
          server->updateProxiedPlayers();
          --pendingBackgroundWork_;
        });
      }
    }
  }
  // The HTTP server check and the home screen registration are for a return to the application, so
  // the first activation leaves them out.
  if (!first) {
    if (auto server = httpServer()) {
      ++pendingBackgroundWork_;
      runInBackgroundAsync([this, self = selfRef<ZelkMobileAppDelegate>(), server] {
        server->ensureReachable();
        --pendingBackgroundWork_;
      });
    }
    if (auto home = std::dynamic_pointer_cast<JXHomeScreenNotifications>(homeViewController())) home->registerNotifications();
  }
  // Without a current server the reconnection work returns without setting the flag. Were it left
  // false, observeValueForKeyPath would drop the server that is chosen later.
  if (!store || !store->currentServer()) {
    JXCLOG("No server on resume, watch for changes, and mark application as active.");
    applicationActive_ = true;
  }
  if (store) store->setIgnoreWiFiReachabilityChanges(false);

  // The pasteboard question.
  Ref<platform::AlertView> shown;
  std::function<Pasteboard()> readPasteboard;
  std::function<void(const std::string&)> action;
  {
    // The members are copied under the lock and used after it, so neither the reader nor the alert
    // runs while mutex_ is held.
    std::lock_guard lock(mutex_);
    shown = queueAlert_;
    readPasteboard = pasteboardReader_;
    action = queueURLAction_;
  }
  // The question needs the setting, a signed-in account and no earlier question still on screen,
  // so repeated activations do not stack alerts.
  if (defaults().boolForKey(JXPromptForURLFromPasteboardKey) && JXAccountManager::sharedManager()->authToken() &&
      !(shown && shown->isVisible())) {
    Pasteboard pasteboard;
    // A reader that was set replaces the system pasteboard entirely, change count included.
    if (readPasteboard) {
      pasteboard = readPasteboard();
    } else {
      auto& general = platform::ui::Pasteboard::general();
      pasteboard.string = general.string();
      pasteboard.changeCount = general.changeCount();
    }
    // The stored change count keeps the same pasteboard content from being asked about again: if 7
    // was stored and the count is still 7, nothing is shown.
    if (pasteboard.string && qualifiesForQueue(*pasteboard.string) &&
        pasteboard.changeCount != defaults().integerForKey(JXLastPasteboardChangeCountKey)) {
      const std::string address = *pasteboard.string;
      if (!action) action = [](const std::string& url) { JXActionCenter::defaultCenter()->queueURL(url); };
      auto alert = makeRef<JXAlertView>(
          "Add URL to queue?", platform::format("Would you like to add this URL to your queue?\n\n%@", address),
          "No, thanks", std::vector<std::string>{"Add to Queue"});
      // Index 1 is "Add to Queue", the first button after the cancel button. The handler owns
      // copies of the action and the address, so later changes to either do not affect an open
      // question.
      alert->setTapHandler([action, address](platform::AlertView&, long index) {
        if (index == 1 && action) action(address);
      });
      alert->show();
      {
        std::lock_guard lock(mutex_);
        queueAlert_ = alert;
      }
      // Stored once the question is shown, whatever the answer turns out to be, so declining also
      // settles this content.
      defaults().setInteger(JXLastPasteboardChangeCountKey, pasteboard.changeCount);
    }
  }

  // Set after the last test that depends on it; the background work gets the earlier value through
  // the captured first.
  firstLaunchComplete_ = true;
  ++pendingBackgroundWork_;
  runInBackgroundAsync([this, self = selfRef<ZelkMobileAppDelegate>(), away, first] {
    activationBackgroundWork(away, first);
    --pendingBackgroundWork_;
  });
}

// Runs off the main thread, queued by applicationDidBecomeActive with the absence it measured. The
// account and the sync list are refreshed before the sync decision, and the afterActivationWork_
// hook runs last, when that decision has been made.
void ZelkMobileAppDelegate::activationBackgroundWork(long away, bool firstActivation) {
  JXAccountManager::sharedManager()->updateAccountState();
  JXCSyncManager::sharedManager()->refreshSyncList();
  auto store = config();
  // A server whose check is under way is left to finish it. One that is neither being checked nor
  // reachable has its reachability reset.
  if (auto server = store ? store->currentServer() : nullptr;
      server && !server->checkingReachability() && !server->reachable())
    server->resetReachability();
  const bool automatic = defaults().boolForKey(JXSyncAutomaticallyKey);
  const bool isOnline = online();
  // A sync that the system cut short is wanted again even if automatic sync is off or the absence
  // was short. Otherwise, with automatic sync on, 1200 seconds away is enough and 600 is not,
  // except on the first activation. Being offline rules out both.
  const bool wanted = ((automatic && (away > kReconnectAfter || firstActivation)) ||
                       defaults().boolForKey(JXCBackgroundSyncCancelledByOSKey)) &&
                      isOnline;
  if (wanted) {
    defaults().removeObject(JXCBackgroundSyncCancelledByOSKey);
    // Without a configuration there is no Wi-Fi answer, so the cellular setting alone decides.
    if (defaults().boolForKey(JXSyncOverCellularKey) || (store && store->localWiFiReachable())) {
      ZLOG_VERBOSE(gActivationLogLevel.load(), "automatic sync on activation: starting");
      JXCSyncManager::sharedManager()->sync();
    } else {
      JXCLOG("WiFi not available - not syncing.");
      ZLOG_VERBOSE(gActivationLogLevel.load(), "automatic sync on activation: not started, no Wi-Fi");
    }
  } else {
    ZLOG_VERBOSE(gActivationLogLevel.load(), "automatic sync on activation: not wanted (%@)",
                 std::string(!isOnline ? "offline" : !automatic ? "automatic sync is off" : "not away long enough"));
  }
  std::function<void()> after;
  {
    // Copied out so that the hook runs without mutex_ held.
    std::lock_guard lock(mutex_);
    after = afterActivationWork_;
  }
  if (after) after();
}

// The work and the completion go to the HUD, and the counter falls in the completion, so it also
// falls when there was no current server to reconnect to.
void ZelkMobileAppDelegate::reconnectToCurrentServer() {
  ++pendingBackgroundWork_;
  JXNavigationController::mainController()->showHUDWithText(
      "Reconnecting",
      [this, self = selfRef<ZelkMobileAppDelegate>()] {
        auto store = config();
        if (auto current = store ? store->currentServer() : nullptr) {
          ZLOG_NOTICE("reconnecting to %@", current->friendlyName().value_or(current->identifier().value_or("")));
          store->updateWiFiReachability();
          store->resetCurrentServerReachability();
          store->setIgnoreWiFiReachabilityChanges(false);
          // The handler called next ignores changes while this flag is false, so it has to be set
          // first.
          applicationActive_ = true;
          // The server itself has not changed, so the handler is called by hand to compare it and
          // the network with the last known ones. The store is passed because the handler accepts
          // no other object.
          observeValueForKeyPath("currentServer", store);
        }
      },
      [this, self = selfRef<ZelkMobileAppDelegate>()] { --pendingBackgroundWork_; });
}

// The check is put on the main queue and reads the server when it runs, not when the change was
// reported, so several quick changes settle on the latest server. Other objects, other key paths
// and an inactive application are ignored.
void ZelkMobileAppDelegate::observeValueForKeyPath(std::string_view keyPath, const Ref<platform::Object>& object) {
  std::string path(keyPath);
  ++pendingBackgroundWork_;
  runOnMainQueueAsync([this, self = selfRef<ZelkMobileAppDelegate>(), path, object] {
    auto store = config();
    // Lowered at the start of the block, so the early returns below need no decrement of their
    // own.
    --pendingBackgroundWork_;
    if (!store || object != std::static_pointer_cast<platform::Object>(store) || path != "currentServer") return;
    if (!applicationActive_) return;
    auto current = store->currentServer();
    if (!current) {
      JXCLOG("No current server");
      return;
    }
    auto network = store->lastNetworkIdentifier();
    bool changed;
    {
      std::lock_guard lock(mutex_);
      // Servers are compared by identity, not by content. With the same server, losing a network
      // identifier that was known also counts as a change.
      changed = current != lastKnownServer_ || (!network && lastKnownNetworkIdentifier_);
    }
    {
      std::lock_guard lock(mutex_);
      // Recorded even when nothing changed, so that the next report is compared with the latest
      // state.
      lastKnownServer_ = current;
      lastKnownNetworkIdentifier_ = network;
    }
    if (changed) {
      ZLOG_NOTICE("current server: %@", current->friendlyName().value_or(current->identifier().value_or("")));
      // What was on screen belongs to the old server or network.
      JXNavigationController::mainController()->popToRootViewControllerAnimated(true);
      dismissCurrentActionSheet();
    }
  });
}

void ZelkMobileAppDelegate::applicationWillEnterForeground() {
  startServiceAdvertizers();
  updateFeatureAvailability();
}

// Writes the session's end and flushes it at once, since the process may be suspended or ended
// after this. The advertizers stopped here start again in applicationWillEnterForeground.
void ZelkMobileAppDelegate::applicationDidEnterBackground() {
  defaults().setObject(JXSessionEndDateKey, platform::Value(platform::Date::now()));
  defaults().synchronize();
  stopServiceAdvertizers();
}

// The completion is wrapped in an object so that it can travel in the notification's dictionary.
// It is not called here: whoever handles the notification takes it from "completionHandler".
void ZelkMobileAppDelegate::handleEventsForBackgroundURLSession(const std::string& identifier,
                                                                std::function<void()> completion) {
  platform::Dictionary info;
  info["sessionIdentifier"] = platform::Value(identifier);
  info["completionHandler"] = platform::Value(makeRef<JXCBackgroundSessionCompletion>(std::move(completion)));
  platform::NotificationCenter::defaultCenter().post(JXCameraUploadHandleBackgroundSessionEvents, nullptr, info);
}

// Answers at once with noData when uploads are disabled; otherwise the answer comes when the
// upload manager calls its handler.
void ZelkMobileAppDelegate::performFetch(std::function<void(UIBackgroundFetchResult)> completion) {
  auto uploads = JXCameraUploadManager::instance();
  if (uploads->isEnabled()) {
    uploads->startWithBackgroundFetchHandler([completion](int result) {
      // The number is cast unchanged, so the upload manager's results must use the values of
      // UIBackgroundFetchResult.
      if (completion) completion(static_cast<UIBackgroundFetchResult>(result));
    });
    return;
  }
  if (completion) completion(UIBackgroundFetchResult::noData);
}

void ZelkMobileAppDelegate::updateFeatureAvailability() {
  auto manager = playerManager();
  // Once Chromecast is on, later returns to the foreground do no further work.
  if (manager->chromecastEnabled()) return;
  // Through the manager, so that its cast scan starts with the switch.
  runOnMainQueueAsync([manager] {
    manager->setChromecastEnabled(true);
    JXNavigationController::mainController()->resetToolbarItems();
  });
}

void ZelkMobileAppDelegate::connectivityDidChange() {
  // The notice comes on a watcher's queue: online is read once, here; the
  // player manager is only ever driven from the main queue.
  const bool isOnline = online();
  runOnGlobalQueueAsync(backgroundPriority(), [isOnline] {
    auto sync = JXCSyncManager::sharedManager();
    // A sync state of 0 leaves nothing to cancel.
    if (!isOnline && sync->state() != 0) sync->cancelSync();
  });
  runOnMainQueueAsync([this, self = selfRef<ZelkMobileAppDelegate>(), isOnline] {
    auto manager = playerManager();
    if (isOnline) {
      platform::Error error;
      if (!manager->startAutodiscovery(&error))
        ZLOG_ERROR(logLevel().load(), "Error enabling player autodiscovery: %@", error);
    } else {
      Ref<JXCPlayer> local = manager->localPlayer();
      // The local player takes over before discovery stops, so no remote player stays active while
      // offline. The comparison avoids setting the same player again.
      if (manager->activePlayer() != local) manager->setActivePlayer(local);
      manager->stopAutodiscovery();
    }
  });
  // Toolbar items that depend on being online.
  runOnMainQueueAsync([] { JXNavigationController::mainController()->resetToolbarItems(); });
}

std::optional<platform::Date> ZelkMobileAppDelegate::lostFocusAt() const {
  std::lock_guard lock(mutex_);
  return lostFocusAt_;
}

Ref<JXServerConfig> ZelkMobileAppDelegate::lastKnownServer() const {
  std::lock_guard lock(mutex_);
  return lastKnownServer_;
}

std::optional<std::string> ZelkMobileAppDelegate::lastKnownNetworkIdentifier() const {
  std::lock_guard lock(mutex_);
  return lastKnownNetworkIdentifier_;
}

bool ZelkMobileAppDelegate::musicPlayerActive() const { return JXAudioPlayer::sharedInstance()->isActive(); }

// An empty reader brings back the system pasteboard.
void ZelkMobileAppDelegate::setPasteboardReader(std::function<Pasteboard()> reader) {
  std::lock_guard lock(mutex_);
  pasteboardReader_ = std::move(reader);
}

Ref<platform::AlertView> ZelkMobileAppDelegate::queueAlert() const {
  std::lock_guard lock(mutex_);
  return queueAlert_;
}

void ZelkMobileAppDelegate::setCurrentActionSheet(Ref<JXActionSheet> sheet) {
  Ref<JXActionSheet> old;  // released outside the lock
  // Locals are destroyed in reverse order, so the lock is released before old lets go of the
  // previous sheet.
  std::lock_guard lock(mutex_);
  old = std::move(currentActionSheet_);
  currentActionSheet_ = std::move(sheet);
}

Ref<JXActionSheet> ZelkMobileAppDelegate::currentActionSheet() const {
  std::lock_guard lock(mutex_);
  return currentActionSheet_;
}

// Closing through the cancel index makes the dismissal count as a cancel. Nothing happens when no
// sheet is set.
void ZelkMobileAppDelegate::dismissCurrentActionSheet() {
  // The sheet names itself off again as it goes, so it is not held here.
  if (auto sheet = currentActionSheet()) sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), true);
}

// An empty action falls back to JXActionCenter. A question already on screen keeps the action it
// was made with.
void ZelkMobileAppDelegate::setQueueURLAction(std::function<void(const std::string&)> action) {
  std::lock_guard lock(mutex_);
  queueURLAction_ = std::move(action);
}

void ZelkMobileAppDelegate::setAfterActivationWork(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  afterActivationWork_ = std::move(work);
}

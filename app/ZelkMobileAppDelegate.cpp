/*
 * Decides whether the application counts as online and owns the player manager. Two reachability
 * objects, for the local Wi-Fi and for the internet, are combined with the mobile-data setting in
 * online(), and the two narrower reachability questions ask online() first. Network changes and
 * changes of the two settings are announced as notifications. Until setupReachability() has run,
 * both objects are null and online() answers false.
 */
#include "app/ZelkMobileAppDelegate.h"

#include "content/JXContentManager.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "playback/JXCPlayerManager.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"

namespace {

// Posted from a global queue, so a settings setter returns without waiting for the observers.
void postConnectivityChangeInBackground() {
  runOnGlobalQueueAsync(static_cast<long>(platform::QueuePriority::background), [] {
    platform::NotificationCenter::defaultCenter().post(JXCConnectivityDidChange);
  });
}

}  // namespace

ZelkMobileAppDelegate::ZelkMobileAppDelegate() = default;
ZelkMobileAppDelegate::~ZelkMobileAppDelegate() = default;

Ref<ZelkMobileAppDelegate> ZelkMobileAppDelegate::sharedDelegate() {
  // The Ref is allocated and never deleted, so the delegate is still there while other statics are
  // destroyed at exit. The online test looks the delegate up only when asked; asking it during
  // this initialisation would enter the same static again.
  static Ref<ZelkMobileAppDelegate>* delegate = [] {
    auto* made = new Ref<ZelkMobileAppDelegate>(makeRef<ZelkMobileAppDelegate>());
    // The content manager sits below the shell and asks it through this.
    JXContentManager::setOnlineTest([] { return ZelkMobileAppDelegate::sharedDelegate()->online(); });
    return made;
  }();
  return *delegate;
}

void ZelkMobileAppDelegate::setupReachability() {
  Ref<platform::Reachability> local;
  Ref<platform::Reachability> internet;
  {
    // The lock covers only the check and the creation, and a second call returns here. The
    // notifiers start outside it because their blocks reach online(), which takes mutex_ again
    // through the getters.
    std::lock_guard lock(mutex_);
    if (localWiFiReachability_) return;
    localWiFiReachability_ = local = platform::Reachability::reachabilityForLocalWiFi();
    internetReachability_ = internet = platform::Reachability::reachabilityForInternetConnection();
  }
  WeakRef<ZelkMobileAppDelegate> weak = weakSelf<ZelkMobileAppDelegate>();
  auto onLocal = [weak](platform::Reachability&) {
    auto self = weak.lock();
    if (!self) return;
    JXCLOG(">>> LOCAL WIFI REACHABILITY CHANGED: %d", self->isLocalWiFiReachable() ? 1 : 0);
    platform::NotificationCenter::defaultCenter().post(JXCLocalWiFiReachabilityChanged);
    platform::NotificationCenter::defaultCenter().post(JXCConnectivityDidChange);
  };
  local->setReachableOnWWAN(false);
  // One block serves both directions, since it reads the new state itself. Both are set before
  // startNotifier(), so that the first change already finds them.
  local->setReachableBlock(onLocal);
  local->setUnreachableBlock(onLocal);
  local->startNotifier();

  auto onInternet = [weak](platform::Reachability&) {
    auto self = weak.lock();
    if (!self) return;
    JXCLOG(">>> INTERNET REACHABILITY CHANGED: %d", self->isInternetReachable() ? 1 : 0);
    platform::NotificationCenter::defaultCenter().post(JXCInternetReachabilityChanged);
    platform::NotificationCenter::defaultCenter().post(JXCConnectivityDidChange);
  };
  internet->setReachableOnWWAN(true);
  internet->setReachableBlock(onInternet);
  internet->setUnreachableBlock(onInternet);
  internet->startNotifier();
}

Ref<platform::Reachability> ZelkMobileAppDelegate::localWiFiReachability() const {
  std::lock_guard lock(mutex_);
  return localWiFiReachability_;
}

Ref<platform::Reachability> ZelkMobileAppDelegate::internetReachability() const {
  std::lock_guard lock(mutex_);
  return internetReachability_;
}

bool ZelkMobileAppDelegate::online() const {
  auto local = localWiFiReachability();
  auto internet = internetReachability();
  bool wifi = local && local->isReachable();
  // Without mobile data only Wi-Fi counts: an internet connection over the cellular network alone
  // still gives false here. With mobile data on and no Wi-Fi, the internet object decides.
  if (!useMobileData() && !wifi) return false;
  if (internet && internet->isReachable()) return true;
  return wifi;
}

bool ZelkMobileAppDelegate::isLocalWiFiReachable() const {
  if (!online()) return false;
  auto local = localWiFiReachability();
  return local && local->isReachableViaWiFi();
}

bool ZelkMobileAppDelegate::isInternetReachable() const {
  // Can be false while online() is true: with Wi-Fi reachable but no internet, online() answers
  // true for the local network.
  if (!online()) return false;
  auto internet = internetReachability();
  return internet && internet->isReachable();
}

bool ZelkMobileAppDelegate::onlyShowSyncedContent() const {
  return platform::UserDefaults::standard().boolForKey(JXCOnlyShowSyncedContentKey);
}

void ZelkMobileAppDelegate::setOnlyShowSyncedContent(bool on) {
  platform::UserDefaults::standard().setBool(JXCOnlyShowSyncedContentKey, on);
  postConnectivityChangeInBackground();
}

bool ZelkMobileAppDelegate::useMobileData() const {
  return platform::UserDefaults::standard().boolForKey(JXCUseMobileDataKey);
}

void ZelkMobileAppDelegate::setUseMobileData(bool on) {
  platform::UserDefaults::standard().setBool(JXCUseMobileDataKey, on);
  postConnectivityChangeInBackground();
}


Ref<JXCPlayerManager> ZelkMobileAppDelegate::playerManager() const {
  // The players take the profile at creation: it is chosen first.
  chooseClientProfile();
  // A mutex of its own, so reachability questions are not held up while the manager is being made.
  std::lock_guard lock(playerManagerMutex_);
  if (!playerManager_) {
    // Stored before the local player is linked, so a call from inside the
    // linking gets this same manager.
    playerManager_ = makeRef<JXCPlayerManager>(clientProfile());
    // In a const method weak_from_this() gives a pointer to const, which the delegate setters
    // could not take. It locks to null when no Ref owns this object; the local player is then
    // still asked for, but no delegates are linked.
    auto self = std::static_pointer_cast<ZelkMobileAppDelegate>(
        const_cast<ZelkMobileAppDelegate*>(this)->weak_from_this().lock());
    if (self) {
      playerManager_->setDelegate(WeakRef<JXCPlayerManagerDelegate>(self));
      playerManager_->localPlayer()->setLocalPlayerDelegate(WeakRef<JXCLocalPlayerDelegate>(self));
    } else {
      playerManager_->localPlayer();
    }
  }
  return playerManager_;
}

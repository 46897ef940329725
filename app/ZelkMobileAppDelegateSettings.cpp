// The switches with side effects, the analytics session and the account's
// crash-report user and remote log.
#include <cmath>

#include "app/ZelkMobileAppDelegate.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "playback/JXBackgroundMusicPlayer.h"
#include "playback/JXCUsageTracker.h"
#include "servers/JXAccountManager.h"
#include "platform/Analytics.h"
#include "platform/CrashReportLog.h"
#include "platform/KeyValue.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace {

constexpr std::string_view kAppName = "Zelk/iOS";

platform::UserDefaults& settingsDefaults() { return platform::UserDefaults::standard(); }


}  // namespace

bool ZelkMobileAppDelegate::mobileServerEnabled() const { return settingsDefaults().boolForKey(JXCMobileServerEnabledKey); }


bool ZelkMobileAppDelegate::analyticsOptOut() const { return settingsDefaults().boolForKey(JXAnalyticsOptOutKey); }

// Stores the choice for the next launch, where startAnalytics() applies it again, and passes it to
// the tracker for the current run.
void ZelkMobileAppDelegate::setAnalyticsOptOut(bool on) {
  settingsDefaults().setBool(JXAnalyticsOptOutKey, on);
  platform::AnalyticsTracker::setOptOut(on);
}



bool ZelkMobileAppDelegate::backgroundMusicEnabled() const { return settingsDefaults().boolForKey(JXThemeMusicEnabledKey); }

// Turning the switch on only stores it; no theme is started from here.
void ZelkMobileAppDelegate::setBackgroundMusicEnabled(bool on) {
  // Off fades the playing theme out first: once the switch is stored off,
  // the theme player no longer reacts to a change of its container.
  if (!on) backgroundMusicPlayer()->setCurrentContainer(nullptr);
  settingsDefaults().setBool(JXThemeMusicEnabledKey, on);
}





// The table is built on the first call and shared by all delegates, since it holds member pointers
// and no instance. Writing by key goes through the setters, so setting "allowRemotePlay" also
// starts or stops the player responder.
const platform::KeyTable* ZelkMobileAppDelegate::keyTable() const {
  using D = ZelkMobileAppDelegate;
  static const platform::KeyTable table =
      platform::KeyTable::Builder<D>()
          .readWrite("onlyShowSyncedContent", &D::onlyShowSyncedContent, &D::setOnlyShowSyncedContent)
          .readWrite("useMobileData", &D::useMobileData, &D::setUseMobileData)
          .readWrite("mobileServerEnabled", &D::mobileServerEnabled, &D::setMobileServerEnabled)
          .readWrite("allowRemotePlay", &D::allowRemotePlay, &D::setAllowRemotePlay)
          .readWrite("analyticsOptOut", &D::analyticsOptOut, &D::setAnalyticsOptOut)
          .readWrite("backgroundMusicEnabled", &D::backgroundMusicEnabled, &D::setBackgroundMusicEnabled)
          .build();
  return &table;
}

// ---- Analytics

void ZelkMobileAppDelegate::startAnalytics() {
  // Applied before the tracker is fetched, so the opt-out already holds for the start event sent
  // below.
  platform::AnalyticsTracker::setOptOut(analyticsOptOut());
  // The tracking id is a deployment setting (environment), empty by default.
  const char* id = std::getenv("ZELK_ANALYTICS_TRACKING_ID");
  // getenv() returns null for an unset variable, and a null pointer must not reach a string
  // constructor.
  auto& tracker = platform::AnalyticsTracker::trackerWithTrackingId(id ? id : "");
  tracker.setAppName(std::string(kAppName));
  tracker.setAppVersion(UIApplication::sharedApplication().version().value_or(""));
  {
    // The lock ends with this block because sendAnalyticsStartEvent() reads the field through
    // tracker(), which takes mutex_ again. The field must be set by then, or that call returns
    // without sending.
    std::lock_guard lock(mutex_);
    tracker_ = &tracker;
  }
  // Each playback event carries the dimensions and counts in the session.
  WeakRef<ZelkMobileAppDelegate> weak = weakSelf<ZelkMobileAppDelegate>();
  // The hook outlives this call, so it holds the delegate weakly.
  JXCUsageTracker::setBeforeSubmit([weak] {
    if (auto self = weak.lock()) {
      self->setAnalyticsCustomDimensions();
      self->incrementPlaybackCount();
    }
  });
  sendAnalyticsStartEvent();
}

platform::AnalyticsTracker* ZelkMobileAppDelegate::tracker() const {
  std::lock_guard lock(mutex_);
  return tracker_;
}

// Fills slots 1 to 7 afresh before each event, and does nothing until startAnalytics() has set the
// tracker. The values are told apart by slot number alone, so a number must keep its meaning.
void ZelkMobileAppDelegate::setAnalyticsCustomDimensions() {
  auto* tracker = this->tracker();
  if (!tracker) return;
  auto device = UIDevice::currentDevice();
  tracker->setCustomDimension(1, std::string(kAppName));
  tracker->setCustomDimension(2, device->identifier());
  tracker->setCustomDimension(3, "iOS");
  tracker->setCustomDimension(4, device->systemVersion());
  tracker->setCustomDimension(5, JXCStringAdditions::stringWithDeviceType(device->type()).value_or("Unknown"));
  tracker->setCustomDimension(6, UIApplication::sharedApplication().version().value_or(""));
  // A major version of 14 and a minor of 5 give "14,5".
  tracker->setCustomDimension(7, platform::format("%lu,%lu", device->majorVersion(), device->minorVersion()));
}

// Closes the previous session from its stored dates, then opens a new one. Without both dates no
// shutdown event is sent, and the old start date is simply overwritten.
void ZelkMobileAppDelegate::sendAnalyticsStartEvent() {
  auto* tracker = this->tracker();
  if (!tracker) return;
  auto start = settingsDefaults().dateForKey(JXSessionStartDateKey);
  auto end = settingsDefaults().dateForKey(JXSessionEndDateKey);
  if (start && end) {
    const double seconds = end->timeIntervalSince(*start);
    // Whole seconds, with the fraction dropped: 90.7 gives 90.
    const auto duration = static_cast<std::int32_t>(std::trunc(seconds));
    // Removed so that the next start does not report the same session again.
    settingsDefaults().removeObject(JXSessionEndDateKey);
    // Held from reading the count to resetting it, so a playback counted on another thread falls
    // wholly before or after the report. setAnalyticsCustomDimensions() takes mutex_ inside this
    // lock, so code holding mutex_ must not ask for trackerMutex_.
    std::lock_guard lock(trackerMutex_);
    JXCLOG("Sending session end event");
    setAnalyticsCustomDimensions();
    tracker->setCustomMetric(1, static_cast<double>(playbackCount_));
    tracker->sendEvent("App", "Shutdown", std::nullopt, duration);
    playbackCount_ = 0;
  }
  JXCLOG("Generating session start event");
  tracker->setStartsNewSession();
  settingsDefaults().setObject(JXSessionStartDateKey, platform::Value(platform::Date::now()));
  // Writes the new start date out at once, rather than leaving it to a later save that a killed
  // process would miss.
  settingsDefaults().synchronize();
  setAnalyticsCustomDimensions();
  tracker->sendEvent("App", "Start", std::nullopt, 1);
}

void ZelkMobileAppDelegate::incrementPlaybackCount() {
  std::lock_guard lock(trackerMutex_);
  ++playbackCount_;
  JXCLOG("Incremented session playback count (%d)", static_cast<int>(playbackCount_));
}

unsigned long ZelkMobileAppDelegate::playbackCount() const {
  std::lock_guard lock(trackerMutex_);
  return playbackCount_;
}

// ---- The account

void ZelkMobileAppDelegate::accountStateDidUpdate() {
  auto account = JXAccountManager::sharedManager();
  auto& client = platform::CrashReportLog::shared();
  client.setUserName(account->username());
  client.setUserEmail(account->email());
  // Without an account token the remote log is switched off. Signing in again does not switch it
  // back on here.
  if (JXCLog::papertrailEnabled() && !account->authToken()) JXCLog::setPapertrailEnabled(false);
}

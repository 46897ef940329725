// The application delegate: the owner of the connectivity answer (two
// reachability watchers, one for the local Wi-Fi network and one for the
// Internet, and the user's mobile-data switch) and of the user switches
// that subsystems read through it.
//
// Files: ZelkMobileAppDelegate.cpp (connectivity), ...Launch.cpp (class
// set-up, the launch steps, migrations), ...Settings.cpp (the six switches,
// analytics, crash-report user), ...Lifecycle.cpp (resign, active,
// foreground, background), ...HTTPServer.cpp (the device server),
// ...PlayerEvents.cpp (the player manager's and the local player's
// delegate: alerts, theme music, progress and scrobble reports, and the
// remote-control events).
//
// Threads: the answers may be read from any thread; they only read the
// watchers and the user defaults. The watchers report on their own serial
// queues, so "JXCLocalWiFiReachabilityChanged", "JXCInternetReachabilityChanged"
// and "JXCConnectivityDidChange" are posted off the main thread (object
// null, no user info).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cameraupload/JXCameraUploadNames.h"
#include "core/JXCConnectivity.h"
#include "core/JXCEnums.h"
#include "core/UIApplication.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "platform/Logging.h"
#include "platform/Date.h"
#include "platform/Object.h"
#include "platform/ObserverToken.h"
#include "platform/Ref.h"
#include "ui/kit/JXScreenServices.h"
#include "platform/Value.h"

class JXActionSheet;
class JXCClientProfile;
class JXCControllerManager;
class JXCServiceAdvertizer;
class JXCHTTPServer;
class JXBackgroundMusicPlayer;
class JXCContainer;
class JXCKeepAwake;
class JXCPlayerManager;
class JXConfigSettings;
class JXServerConfig;
namespace platform {
class Reachability;
namespace ui {
class AlertView;
class Window;
class ViewController;
}  // namespace ui
using ui::AlertView;
class AnalyticsTracker;
struct Notification;
}

// User-defaults keys the shell owns.
inline constexpr std::string_view JXAnalyticsOptOutKey = "JXAnalyticsOptOut";
inline constexpr std::string_view JXThemeMusicEnabledKey = "JXThemeMusicEnabled";
inline constexpr std::string_view JXSessionStartDateKey = "JXSessionStartDate";
inline constexpr std::string_view JXSessionEndDateKey = "JXSessionEndDate";
inline constexpr std::string_view JXMigrationPlaylistsSectionCheckedKey = "JXMigrationPlaylistsSectionChecked";
inline constexpr std::string_view JXPromptForURLFromPasteboardKey = "JXPromptForURLFromPasteboard";
inline constexpr std::string_view JXLastPasteboardChangeCountKey = "JXLastPasteboardChangeCount";
inline constexpr std::string_view JXSyncAutomaticallyKey = "JXSyncAutomatically";
inline constexpr std::string_view JXCBackgroundSyncCancelledByOSKey = "JXCBackgroundSyncCancelledByOS";
// The interface of the push payloads on the session bus (with ZELK_MPRIS_NAME).
inline constexpr std::string_view kPushBusInterface = "com.zelkapp.mobile.PushNotifications";
// The notice names and user-defaults keys of the connectivity answer and the
// switches are in core/JXCConnectivity.h, where the lower floors read them.

class JXApplicationFrameViewController;

class ZelkMobileAppDelegate : public platform::Object,
                              public JXCPlayerManagerDelegate,
                              public JXCLocalPlayerDelegate {
 public:
  // The delegate of the application, created on first use, never destroyed.
  static Ref<ZelkMobileAppDelegate> sharedDelegate();

  // Creates and starts the two watchers (once; later calls do nothing).
  // Until it ran every connectivity answer is NO.
  void setupReachability();
  Ref<platform::Reachability> localWiFiReachability() const;
  Ref<platform::Reachability> internetReachability() const;

  // The system may use the network: the local Wi-Fi is reachable, or mobile
  // data is allowed and the Internet is reachable.
  bool online() const;
  // Online and on the local Wi-Fi.
  bool isLocalWiFiReachable() const;
  // Online and the Internet is reachable.
  bool isInternetReachable() const;

  // The switches read their user default on every call. The two setters
  // store the value (also an unchanged one) and then post
  // "JXCConnectivityDidChange" from a background queue.
  bool onlyShowSyncedContent() const;
  void setOnlyShowSyncedContent(bool on);
  bool useMobileData() const;
  void setUseMobileData(bool on);
  // This device publishes itself as a media server. The setter starts (on)
  // or stops (off) the server responder, then stores the value, then posts
  // "JXCMobileServerStateDidChange".
  bool mobileServerEnabled() const;
  void setMobileServerEnabled(bool on);
  // Stores the value, then sets the analytics client's opt-out.
  bool analyticsOptOut() const;
  void setAnalyticsOptOut(bool on);
  // Other clients may control this device's player: the routes under
  // "/player/", timeline posts and the player responder. The setter starts
  // (on) or stops (off) the player responder, then stores the value.
  bool allowRemotePlay() const;
  void setAllowRemotePlay(bool on);
  // Off first stops the theme music, then stores the value.
  bool backgroundMusicEnabled() const;
  void setBackgroundMusicEnabled(bool on);
  // The switches above by their property names ("onlyShowSyncedContent",
  // "useMobileData", "mobileServerEnabled", "allowRemotePlay",
  // "analyticsOptOut", "backgroundMusicEnabled"), for the settings screens'
  // cells; a write goes through the setter.
  const platform::KeyTable* keyTable() const override;

  // ---- Class set-up: registers the packaged "DefaultSettings" as the
  // registered defaults and corrects the sync storage limit. Once per
  // process, before the launch; later calls do nothing.
  static void initialize();
  // The limit to store for a stored limit (MB) and the disk's size in bytes:
  // half the disk when the limit is negative or above the disk; else none.
  static std::optional<std::int64_t> correctedSyncStorageLimit(std::int64_t storedMB, std::uint64_t diskBytes);

  // ---- Launch (main thread). The steps run in order; launchSteps() names
  // those that ran.
  bool applicationDidFinishLaunching(const platform::Dictionary& launchOptions = {});
  std::vector<std::string> launchSteps() const;
  void configureLogging();
  void performMigrations();
  void setupCrashReporting();
  void startAnalytics();
  void setupClientProfile();
  // Chooses and logs the client profile once, whichever asks first.
  void chooseClientProfile() const;
  void setupKeepAliveManager();
  void setupPlayerManager();
  void setupControllerManager();
  void setupPushNotifications();
  void setupServiceAdvertizers();
  void setupMisc();
  void setupBackgroundFetch();
  // Observer of "JXCServerLibraryDidUpdate"; on the posting thread.
  void serversUpdated(const platform::Notification& notification);
  // Observer of "JXCConnectivityDidChange".
  void connectivityDidChange();
  Ref<JXConfigSettings> config() const;
  Ref<JXCClientProfile> clientProfile() const;

  // ---- Analytics and the account
  platform::AnalyticsTracker* tracker() const;
  void sendAnalyticsStartEvent();
  void setAnalyticsCustomDimensions();
  void incrementPlaybackCount();
  unsigned long playbackCount() const;
  // Observer of "JXCAccountStateDidUpdate" (also called once at launch).
  void accountStateDidUpdate();

  // ---- Lifecycle (main thread; platform/ApplicationLifecycle.h delivers them)
  // Takes the events of the process's lifecycle: each calls its method
  // here, then posts the platform's notice of the same name (background
  // and foreground ones, which the settings store observes).
  void attachToLifecycle();
  void applicationWillResignActive();
  void applicationDidBecomeActive();
  void applicationWillEnterForeground();
  void applicationDidEnterBackground();
  // Posts "JXCameraUploadHandleBackgroundSessionEvents"; never calls the
  // completion itself.
  void handleEventsForBackgroundURLSession(const std::string& identifier, std::function<void()> completion);
  void performFetch(std::function<void(UIBackgroundFetchResult)> completion);
  // The re-test of the current server behind "Reconnecting".
  void reconnectToCurrentServer();
  // The current-server handler; its only caller is the reconnection.
  void observeValueForKeyPath(std::string_view keyPath, const Ref<platform::Object>& object);
  void updateFeatureAvailability();
  bool applicationActive() const { return applicationActive_.load(); }
  std::optional<platform::Date> lostFocusAt() const;
  Ref<JXServerConfig> lastKnownServer() const;
  std::optional<std::string> lastKnownNetworkIdentifier() const;
  // Whether the background part of an activation is still running (tests).
  bool backgroundWorkPending() const { return pendingBackgroundWork_.load() > 0; }

  // ---- Services the shell hands in
  // The registry of controllers of the local player, made on first use; a
  // change of the active player sends every subscribed controller a
  // disconnect notice.
  Ref<JXCControllerManager> controllerManager() const;
  // The discovery responders as server ("zelk/media-server") and as player
  // ("zelk/media-player"), on the group, ports and bind address of
  // JXCNetworkEndpoints, with their header lines; each started when its
  // switch is on. Null before setupServiceAdvertizers().
  Ref<JXCServiceAdvertizer> serverAdvertizer() const;
  Ref<JXCServiceAdvertizer> playerAdvertizer() const;
  // The lifecycle's part: entering the background stops both responders,
  // returning to the foreground starts each whose switch is on.
  void stopServiceAdvertizers();
  void startServiceAdvertizers();
  // The pasteboard's text and change count. Unless a reader is set, the
  // question reads the general pasteboard (platform/ui/app/Application.h).
  struct Pasteboard {
    std::optional<std::string> string;
    std::int64_t changeCount = 0;
  };
  void setPasteboardReader(std::function<Pasteboard()> reader);
  Ref<platform::AlertView> queueAlert() const;
  // The action sheet on screen, named by the sheet while it shows, so that
  // the shell can take it away.
  void setCurrentActionSheet(Ref<JXActionSheet> sheet);
  Ref<JXActionSheet> currentActionSheet() const;
  // Dismisses the current action sheet with its cancel button, animated.
  void dismissCurrentActionSheet();
  // What the pasteboard question's action does with the address (the
  // action center's queueURL, installed by it).
  void setQueueURLAction(std::function<void(const std::string&)> action);
  // Extra steps of the activation's background part (tests observe it).
  void setAfterActivationWork(std::function<void()> work);

  // The application's one player manager, made on first use with the
  // client profile; the delegate is its delegate and its local player's.
  Ref<JXCPlayerManager> playerManager() const;
  // The theme-music player, made on first use.
  Ref<JXBackgroundMusicPlayer> backgroundMusicPlayer() const;

  // ---- Player events (app/ZelkMobileAppDelegatePlayerEvents.cpp)
  // An alert with the error's description and failure reason, on the main
  // thread.
  void playerManagerActivePlayerDidReceiveError(const Ref<JXCPlayerManager>& manager,
                                                const platform::Error& error) override;
  // Controllers are told to disconnect; a remote player ends theme music.
  void playerManagerDidChangeActivePlayer(const Ref<JXCPlayerManager>& manager) override;
  void playerManagerDidAddPlayer(const Ref<JXCPlayerManager>&, const Ref<JXCPlayer>&) override {}
  void playerManagerDidRemovePlayer(const Ref<JXCPlayerManager>&, const Ref<JXCPlayer>&) override {}
  // Theme music ends; video and music show the now-playing screen, photos
  // the photo viewer.
  void localPlayerWillPlay(const Ref<JXCBaseObject>& item) override;
  // The scrobble and progress rule; reports from several threads run one
  // at a time, so an item is never scrobbled twice by racing reports.
  void localPlayerWantsToSetProgress(const Ref<JXCMediaObject>& item, double time,
                                     JXCTimelineState state) override;
  // What the rule makes of one report (and it remembers), without sending.
  struct ProgressDecision {
    enum class Action { drop, scrobble, progress } action = Action::drop;
    std::int32_t timeMilliseconds = 0;
    JXCProgressState state = JXCProgressState::stopped;
    bool notifyMyZelk = false;
  };
  ProgressDecision decideProgress(const Ref<JXCMediaObject>& item, double time, JXCTimelineState state);
  std::optional<platform::Date> lastProgressEventDate() const;
  std::optional<std::string> lastScrobbledKey() const;
  // Who shows a photo (container, photo); the photo screens install it.
  void setPhotoViewerPresenter(std::function<void(const Ref<JXCContainer>&, const Ref<JXCMediaObject>&)> presenter);
  // The application's remote-control events (subtypes 100-105) go to the
  // active player; the launch starts their delivery.
  void remoteControlReceivedWithEvent(int subtype);
  // A request to play from a position (seconds): the active player seeks.
  void remoteControlReceivedPosition(double seconds);
  // Also starts the desktop's media-player interface when ZELK_MPRIS_NAME
  // names it.
  void setupRemoteControlEvents();

  // ---- Push notifications (app/ZelkMobileAppDelegatePush.cpp; main thread)
  // The kinds of payload the account service sends.
  enum class PushKind { recommendation, friendRequest, friendAccepted };
  struct PushMessage {
    PushKind kind = PushKind::friendAccepted;
    std::string argument;            // the first of "loc-args" (the friend's name)
    std::optional<std::string> url;  // "url", for a recommendation
  };
  // The payload's kind, first argument and URL; none (with the reason) for
  // an unknown kind, a missing field or one of the wrong type.
  static std::optional<PushMessage> readPushPayload(const platform::Dictionary& payload, std::string* reason = nullptr);
  void didRegisterForRemoteNotificationsWithDeviceToken(const platform::Bytes& token);
  void didFailToRegisterForRemoteNotificationsWithError(const platform::Error& error);
  // Inactive (applicationActive NO): the background handler; else the foreground one.
  void didReceiveRemoteNotification(const platform::Dictionary& payload);
  // Navigation: a recommendation's detail screen behind "Loading", the friends sheet.
  void handleBackgroundNotification(const platform::Dictionary& payload);
  // A reload off the main thread, then a status message.
  void handleForegroundNotification(const platform::Dictionary& payload);
  // The application icon's badge becomes the number of pending friend
  // requests; from any thread (applied on the main queue).
  void updateBadge();

  // The counted keep-awake of the HTTP server's connections (and later the
  // sync run), made on first use.
  Ref<JXCKeepAwake> keepAliveManager() const;
  // The device's HTTP server (app/ZelkMobileAppDelegateHTTPServer.cpp):
  // created, started on the device-server port and address of
  // JXCNetworkEndpoints (32400; 127.0.0.1 while confined to loopback), with
  // the root routes "/" and "/resources". A failed start is logged; the
  // routes are registered either way. Main thread, once.
  void setupHTTPServer();
  // Null before setupHTTPServer().
  Ref<JXCHTTPServer> httpServer() const;
  static platform::LogLevel& logLevel();

  // The application window (null until the launch makes it).
  Ref<platform::ui::Window> window() const;
  void setWindow(Ref<platform::ui::Window> window);
  // The window's root view controller (null until the launch makes it).
  Ref<JXApplicationFrameViewController> applicationFrameViewController() const;
  // The first screen of the main navigation controller (null until then).
  Ref<platform::ui::ViewController> homeViewController() const;
  // The dark look with the orange accent, through the appearance proxies
  // (app/ZelkMobileAppDelegateAppearance.cpp): once at launch, after the
  // window exists. Main thread.
  void setupAppearance();
  // The same settings for any window (pictures of screens take the look
  // exactly as the launch gives it); null: the proxies and the application
  // only.
  static void applyAppearance(platform::ui::Window* window);

  ZelkMobileAppDelegate();  // use sharedDelegate()
  ~ZelkMobileAppDelegate() override;

 private:
  Ref<platform::ui::Window> window_;  // main thread
  Ref<JXApplicationFrameViewController> frame_;      // under mutex_
  Ref<platform::ui::ViewController> homeViewController_;  // under mutex_
  mutable std::mutex mutex_;
  Ref<platform::Reachability> localWiFiReachability_;
  Ref<platform::Reachability> internetReachability_;
  // Re-entrant: linking the new manager's local player may post, and an
  // observer may ask for the manager again.
  mutable std::recursive_mutex playerManagerMutex_;
  mutable Ref<JXCPlayerManager> playerManager_;
  mutable Ref<JXCKeepAwake> keepAliveManager_;
  mutable Ref<JXBackgroundMusicPlayer> backgroundMusicPlayer_;
  // The progress rule's memory, under progressMutex_.
  mutable std::mutex progressMutex_;
  std::optional<platform::Date> lastProgressEventDate_;
  std::optional<std::string> lastScrobbledKey_;
  std::function<void(const Ref<JXCContainer>&, const Ref<JXCMediaObject>&)> photoViewerPresenter_;
  Ref<JXCHTTPServer> httpServer_;

  void noteStep(std::string step);
  void announceServers();
  void announceDiscoveryState();
  std::vector<std::string> announcedServers_;  // under mutex_
  void activationBackgroundWork(long away, bool firstActivation);
  bool musicPlayerActive() const;

  std::vector<std::string> launchSteps_;
  Ref<JXConfigSettings> config_;
  mutable Ref<JXCClientProfile> clientProfile_;
  mutable std::once_flag clientProfileOnce_;
  mutable Ref<JXCControllerManager> controllerManager_;
  mutable platform::ObserverToken activePlayerObserver_;
  Ref<JXCServiceAdvertizer> serverAdvertizer_;
  Ref<JXCServiceAdvertizer> playerAdvertizer_;
  platform::AnalyticsTracker* tracker_ = nullptr;
  // Guarded by the tracker's lock (trackerMutex_ stands for it).
  mutable std::mutex trackerMutex_;
  unsigned long playbackCount_ = 0;
  std::vector<platform::ObserverToken> observers_;

  std::atomic<bool> applicationActive_{false};
  bool firstLaunchComplete_ = false;  // main thread
  std::optional<platform::Date> lostFocusAt_;
  Ref<JXServerConfig> lastKnownServer_;  // main queue
  std::optional<std::string> lastKnownNetworkIdentifier_;
  Ref<platform::AlertView> queueAlert_;
  Ref<JXActionSheet> currentActionSheet_;
  std::function<Pasteboard()> pasteboardReader_;
  std::function<void(const std::string&)> queueURLAction_;
  std::function<void()> afterActivationWork_;
  std::atomic<int> pendingBackgroundWork_{0};
};

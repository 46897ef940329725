// The class set-up, the launch steps in their order, the migrations and the
// server-library observer.
#include <cassert>
#include <cstdlib>
#include <algorithm>
#include <filesystem>

#include "app/JXScreens.h"
#include "app/ZelkMobileAppDelegate.h"
#include "app/JXApplicationFrameViewController.h"
#include "app/JXNavigationController.h"
#include "ui/kit/JXScreenTable.h"
#include "cameraupload/JXCameraUploadManager.h"
#include "content/JXContentManager.h"
#include "core/JXCDispatch.h"
#include "core/JXCLegacyPapertrailLogger.h"
#include "core/JXCLog.h"
#include "core/JXCLogFormatter.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "playback/JXCClientProfile.h"
#include "playback/JXCClientProfileManager.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCURLAdditions.h"
#include "servers/JXAccountManager.h"
#include "servers/JXCServiceFinder.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXServerConfig.h"
#include "servers/JXServerManager.h"
#include "sync/JXCCloudSyncManager.h"
#include "sync/JXCSyncManager.h"
#include "platform/AppIdentity.h"
#include "platform/ApplicationLifecycle.h"
#include "platform/CrashReportLog.h"
#include "platform/DeviceProfile.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/Plist.h"
#include "platform/PushNotifications.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controller/ViewController.h"
#include "platform/ui/view/Window.h"

namespace {

// Brings the application up: registers the packaged defaults, then runs the launch steps in a
// fixed order on the main thread and notes their names for launchSteps(). The order carries
// dependencies: loggers come before the startup line, reachability before the managers, the player
// and controller managers before the HTTP server, and the look before the screens. Observers and
// handlers registered on the way bring later events back to the delegate, through weak references
// and sometimes on other threads. For that reason the configuration, client profile, frame and
// step list are shared under mutex_, which is not re-entrant and is held only for short accesses.
constexpr std::string_view kDefaultSettingsName = "DefaultSettings.plist";

// A deployment setting: the environment's <PREFIX>_<name>, else empty.
std::string buildSetting(std::string_view name) {
  const std::string variable = platform::AppIdentity::current().environmentPrefix + "_" + std::string(name);
  const char* value = std::getenv(variable.c_str());
  // getenv gives null for an unset variable, and a std::string must not be built from null.
  // Callers cannot tell an unset variable from an empty one.
  return value ? value : "";
}

}  // namespace


// ---- Class set-up

std::optional<std::int64_t> ZelkMobileAppDelegate::correctedSyncStorageLimit(std::int64_t storedMB,
                                                                             std::uint64_t diskBytes) {
  // Shifting by 20 turns bytes into units of 1,048,576 bytes: 68,719,476,736 bytes become 65,536
  // MB. The result fits 32 bits for disks below 2^51 bytes; a disk under 1 MB gives 0.
  const auto diskMB = static_cast<std::int32_t>(diskBytes >> 20);
  // An unreadable disk size (0) corrects nothing: half of nothing would
  // stop every sync.
  if (diskMB <= 0) return std::nullopt;
  // With a disk of 65,536 MB, a stored 100,000 or -1 becomes 32,768, while 0 and exactly 65,536
  // are kept. A corrected value lies within the accepted range, so the next launch leaves it
  // alone.
  if (storedMB > diskMB || storedMB < 0) return diskMB / 2;
  return std::nullopt;
}

// Concurrent callers wait in call_once until the first has finished, so whoever returns from here
// finds the defaults registered. A settings file that cannot be read is logged and the remaining
// set-up still runs.
void ZelkMobileAppDelegate::initialize() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto& defaults = platform::UserDefaults::standard();
    const std::string path =
        platform::FileManager::appendingPathComponent(platform::Folders::resourceRoot(), kDefaultSettingsName);
    platform::Error error;
    if (!defaults.registerDefaultsFromFile(path, &error))
      ZLOG_ERROR(logLevel().load(), "Could not read the default settings %@: %@", path, error);
    // The texts of the push messages that exist only as translations.
    const std::string strings =
        platform::FileManager::appendingPathComponent(platform::Folders::resourceRoot(), "Localizable.plist");
    // A missing file, or one whose top level is not a dictionary, adds no texts and is not an
    // error.
    if (auto table = platform::Plist::readFile(strings); table && table->dictionary())
      platform::addLocalizationEntries(*table->dictionary());
    // Read after the registration above, so that a limit the user never stored can come from the
    // packaged defaults. Reading it earlier would miss that value.
    const auto stored = defaults.integerForKey(JXCSyncStorageLimitKey);
    if (auto corrected = correctedSyncStorageLimit(stored, UIDevice::currentDevice()->totalDiskSpace()))
      defaults.setInteger(JXCSyncStorageLimitKey, *corrected);
  });
}

// ---- Launch

void ZelkMobileAppDelegate::noteStep(std::string step) {
  // The lock lets another thread read the list while the launch is still adding to it.
  std::lock_guard lock(mutex_);
  launchSteps_.push_back(std::move(step));
}

std::vector<std::string> ZelkMobileAppDelegate::launchSteps() const {
  // The returned copy is made before the lock is released, so the caller holds a snapshot that
  // later steps do not change.
  std::lock_guard lock(mutex_);
  return launchSteps_;
}

// A name is noted after its call has returned, so the last name shows how far the launch came.
// Some calls, such as setupRemoteControlEvents(), leave no name. The result is always true: a
// failed discovery or HTTP server start is logged and the launch goes on.
bool ZelkMobileAppDelegate::applicationDidFinishLaunching(const platform::Dictionary& launchOptions) {
  assert(platform::RunLoop::isMainThread() && "the launch runs on the main thread");
  // Must come first: the steps below read user defaults and expect the registered ones to be
  // there.
  initialize();
  // The window that the platform's main interface file gives the delegate.
  if (!window_) window_ = platform::ui::Window::make();
  configureLogging();
  noteStep("configureLogging");

  auto device = UIDevice::currentDevice();
  auto& application = UIApplication::sharedApplication();
  JXCLog::logMessageFromFile(__FILE__, __LINE__, __func__, "Zelk for iOS %@ (%@), %@ (%d/%d/%d) %@ - %@",
                             application.version(), application.revision(), device->platform(),
                             static_cast<int>(device->type()), static_cast<int>(device->majorVersion()),
                             static_cast<int>(device->minorVersion()), device->identifier(), device->name());
  noteStep("logStartup");

  // Runs ahead of the managers and screens made below, so that they find the home-screen sections
  // already migrated.
  performMigrations();
  noteStep("performMigrations");
  setupCrashReporting();
  noteStep("setupCrashReporting");
  startAnalytics();
  noteStep("startAnalytics");

  // Resuming the remote log asks the current server to log too (a blocking
  // request): not on the main thread.
  runOnGlobalQueueAsync(static_cast<long>(platform::QueuePriority::background),
                        [] { JXCLog::checkPapertrailEnabled(); });
  // Says only that the check was queued; it may not have run yet.
  noteStep("checkPapertrailEnabled");

  // Precedes the managers, because every connectivity answer is NO until the watchers exist.
  setupReachability();
  noteStep("setupReachability");

  // The callbacks below lock this reference first and do nothing once the delegate is gone; a
  // strong one would let its own observers keep it alive.
  WeakRef<ZelkMobileAppDelegate> weak = weakSelf<ZelkMobileAppDelegate>();
  auto& center = platform::NotificationCenter::defaultCenter();
  // Null as the object means any sender. That is needed here, since the connectivity notice is
  // posted without an object.
  observers_.push_back(center.addObserver(JXCConnectivityDidChange, nullptr, [weak](const platform::Notification&) {
    if (auto self = weak.lock()) self->connectivityDidChange();
  }));
  observers_.push_back(center.addObserver(JXCFriendRequestsDidUpdate, nullptr, [weak](const platform::Notification&) {
    if (auto self = weak.lock()) self->updateBadge();
  }));
  observers_.push_back(center.addObserver(JXCServerLibraryDidUpdate, nullptr,
                                          [weak](const platform::Notification& notification) {
                                            if (auto self = weak.lock()) self->serversUpdated(notification);
                                          }));
  noteStep("registerObservers");

  // The results are dropped; the calls serve to make the managers at this point, with the watchers
  // and observers already in place.
  JXContentManager::sharedManager();
  JXServerManager::sharedManager();
  JXCSyncManager::sharedManager();
  // Its observers (connectivity, sign-out) and the content manager's cloud
  // sections come with it.
  JXCCloudSyncManager::sharedManager();
  noteStep("sharedManagers");

  JXCURLAdditions::setTranscoderAccessKey(JXCURLAdditions::transcoderAccessKeySetting(),
                                          JXCURLAdditions::transcoderSecretKeySetting());
  noteStep("transcoderCredentials");

  {
    // Fetched before the lock is taken: if making the store led back to a getter of the delegate,
    // holding mutex_ here would deadlock.
    auto store = JXConfigSettings::sharedInstance();
    std::lock_guard lock(mutex_);
    config_ = store;
  }
  {
    auto store = config();
    observers_.push_back(store->observeValue("servers", [weak](std::string_view) {
      if (auto self = weak.lock()) self->announceServers();
    }));
    // The finder starts on the main queue; its state is known a turn later.
    runOnMainQueueAsync([weak] {
      if (auto self = weak.lock()) self->announceDiscoveryState();
    });
  }
  noteStep("config");
  // Cookies: the shared storage accepts every cookie its rules allow.
  setupRemoteControlEvents();
  // Making the theme-music player also makes the player manager, which asks for the client
  // profile. The profile is therefore usually chosen here, and the next step finds it done.
  backgroundMusicPlayer();
  setupClientProfile();
  noteStep("setupClientProfile");
  setupKeepAliveManager();
  noteStep("setupKeepAliveManager");
  setupPlayerManager();
  noteStep("setupPlayerManager");
  setupControllerManager();
  noteStep("setupControllerManager");
  // Its request handlers are given the controller manager and the player manager, which the steps
  // above have made.
  setupHTTPServer();
  noteStep("setupHTTPServer");
  setupPushNotifications();
  noteStep("setupPushNotifications");
  setupServiceAdvertizers();
  // Reports the two switches, not whether the responders really started.
  ZLOG_NOTICE("discovery of this device: as server %@, as player %@", mobileServerEnabled() ? "on" : "off",
              allowRemotePlay() ? "on" : "off");
  noteStep("setupServiceAdvertizers");
  setupMisc();
  noteStep("setupMisc");
  setupBackgroundFetch();
  noteStep("setupBackgroundFetch");
  // Needs window_, and must precede the frame below, because proxy settings are taken by views
  // made after them.
  setupAppearance();
  noteStep("setupAppearance");
  JXRegisterScreens();
  window_->setFrame(platform::ui::Screen::mainBounds());
  noteStep("windowFrame");
  // The root frame with the main navigation controller; what presents
  // itself from here on goes through it.
  auto frame = JXApplicationFrameViewController::make();
  {
    std::lock_guard lock(mutex_);
    frame_ = frame;
    // front() requires a main controller that already holds at least one screen; on an empty stack
    // it would be undefined.
    homeViewController_ = frame->mainController()->viewControllers().front();
  }
  JXNavigationController::setMainController(frame->mainController());
  // The root is set before the window is shown, so the window never appears empty, and the opt-in
  // pages are presented only after both.
  platform::ui::ViewController::setRootViewController(*window_, frame);
  window_->makeKeyAndVisible();
  ZLOG_NOTICE("window: %@ holding %@", frame->description(), frame->mainController()->description());
  noteStep("rootViewController");
  // The opt-in pages still to be shown to this account (none: null).
  if (auto pages = JXScreenTable::make(JXScreenKind::featureConfirmation))
    frame->mainController()->presentViewController(pages, false);
  noteStep("featureConfirmation");
  if (auto found = launchOptions.find(platform::kLaunchOptionsRemoteNotificationKey);
      found != launchOptions.end() && found->second.dictionary()) {
    // Copied, because launchOptions is a reference that may be gone when the block runs. Queuing
    // it lets the launch finish before the notification starts to navigate. A value that is not a
    // dictionary is ignored, and then no step is noted.
    platform::Dictionary payload = *found->second.dictionary();
    runOnMainQueueAsync([weak, payload] {
      if (auto self = weak.lock()) self->handleBackgroundNotification(payload);
    });
    noteStep("launchNotification");
  }
  updateFeatureAvailability();
  noteStep("updateFeatureAvailability");
  return true;
}

Ref<JXApplicationFrameViewController> ZelkMobileAppDelegate::applicationFrameViewController() const {
  std::lock_guard lock(mutex_);
  return frame_;
}

Ref<platform::ui::ViewController> ZelkMobileAppDelegate::homeViewController() const {
  std::lock_guard lock(mutex_);
  return homeViewController_;
}

void ZelkMobileAppDelegate::configureLogging() {
  // Once per process, since adding the same loggers again could write each line twice. All three
  // loggers share one formatter.
  static std::once_flag once;
  std::call_once(once, [] {
    auto formatter = makeRef<JXCLogFormatter>();
    auto device = platform::DeviceLogger::shared();
    auto console = platform::ConsoleLogger::shared();
    auto remote = makeRef<JXCLegacyPapertrailLogger>(formatter);
    device->setFormatter(formatter);
    console->setFormatter(formatter);
    platform::Log::addLogger(device);
    platform::Log::addLogger(console);
    platform::Log::addLogger(remote);
  });
}

// The token and cache parts run at every launch and find nothing to do once done. Only the
// home-screen part is guarded by a stored flag, so the early return for that flag has to stay
// below the other two.
void ZelkMobileAppDelegate::performMigrations() {
  // The account token of older versions sits in the plain defaults file.
  JXAccountManager::keepTokenInPrivateFile();
  const std::string oldCache = platform::FileManager::appendingPathComponent(platform::Folders::caches(), "URLCache");
  if (platform::FileManager::fileExists(oldCache)) {
    // Deleting a large folder could hold up the launch, so it happens in the background. Errors
    // are ignored because a folder that remains is found and tried again at the next launch.
    runOnGlobalQueueAsync(static_cast<long>(platform::QueuePriority::background), [oldCache] {
      std::error_code ignored;
      std::filesystem::remove_all(oldCache, ignored);
    });
  }
  auto& defaults = platform::UserDefaults::standard();
  if (defaults.boolForKey(JXMigrationPlaylistsSectionCheckedKey)) return;
  for (auto key : {JXHomeScreenEnabledSectionsKey, JXHomeScreenSectionOrderKey}) {
    auto rows = defaults.arrayForKey(key);
    if (!rows) continue;  // nothing to add to
    bool present = false;
    for (const auto& row : *rows)
      if (row.string() && *row.string() == "playlists") present = true;
    if (present) continue;
    // Appended at the end, so the user's order stays: "a", "b" becomes "a", "b", "playlists". A
    // list that already names it is not written at all.
    rows->push_back(platform::Value("playlists"));
    defaults.setObject(key, platform::Value(std::move(*rows)));
  }
  // Set after both lists, so an interrupted run is repeated; the check for an existing entry
  // prevents duplicates then. It is also set when neither list was stored, so this step does not
  // touch a list created later.
  defaults.setBool(JXMigrationPlaylistsSectionCheckedKey, true);
}

void ZelkMobileAppDelegate::setupCrashReporting() {
  auto& client = platform::CrashReportLog::shared();
  // The client's API key is a deployment setting, never written in the code.
  client.start(buildSetting("CRASH_REPORT_API_KEY"));
  client.setUserIdentifier(UIDevice::currentDevice()->identifier());
  WeakRef<ZelkMobileAppDelegate> weak = weakSelf<ZelkMobileAppDelegate>();
  observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
      JXCAccountStateDidUpdate, nullptr, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->accountStateDidUpdate();
      }));
  // Called directly for the account state that already exists at launch. The observer is
  // registered first, so a change between the two is not lost.
  accountStateDidUpdate();
}

void ZelkMobileAppDelegate::setupClientProfile() { chooseClientProfile(); }

// Tries the device's type and version first, then the profile name the device gives; if neither
// finds one, null is stored and "(none)" logged. Nothing inside the call_once body may ask for
// this choice again, as the thread would wait for itself.
void ZelkMobileAppDelegate::chooseClientProfile() const {
  // Once: the player manager asks for it first when something makes the
  // manager before this step (the theme-music player does).
  std::call_once(clientProfileOnce_, [this] {
    const std::string folder =
        platform::FileManager::appendingPathComponent(platform::Folders::resourceRoot(), "ClientProfiles");
    auto manager = makeRef<JXCClientProfileManager>(folder);
    auto device = UIDevice::currentDevice();
    auto profile = manager->bestProfileWithDeviceType(device->type(), static_cast<long>(device->majorVersion()),
                                                      static_cast<long>(device->minorVersion()));
    // A machine whose model numbers name no profile may name its own.
    const std::string& named = device->profile().clientProfileName;
    JXCDeviceType type = JXCDeviceType::unknown;
    long major = 0, minor = 0;
    // The parsed type and version are used only when parsing succeeded, so a malformed name leaves
    // the profile null.
    if (!profile && !named.empty() && JXCClientProfile::parseProfileName(named, &type, &major, &minor))
      profile = manager->profileWithDeviceType(type, major, minor);
    {
      // Only the assignment is locked; finding the profile happens outside, so other getters are
      // not held up by it.
      std::lock_guard lock(mutex_);
      clientProfile_ = profile;
    }
    ZLOG_INFO(logLevel().load(), "Selected client profile %@",
              profile ? profile->description() : std::string("(none)"));
  });
}

void ZelkMobileAppDelegate::setupKeepAliveManager() {
  // Sync runs hold the same counted keep-awake as the HTTP server's connections.
  JXCSyncManager::sharedManager()->setKeepAliveManager(keepAliveManager());
}

void ZelkMobileAppDelegate::setupPlayerManager() {
  platform::Error error;
  // The launch goes on with discovery off; a connectivity change tries again.
  if (!playerManager()->startAutodiscovery(&error))
    ZLOG_ERROR(logLevel().load(), "Error starting player manager: %@", error);
}

// Called for its effect: the getter makes the registry on first use.
void ZelkMobileAppDelegate::setupControllerManager() { controllerManager(); }

void ZelkMobileAppDelegate::setupMisc() {
  // The rating prompt comes with the screens.
}

// Both handlers keep a weak reference and answer the system themselves when the delegate is gone,
// so that its completion is not left waiting. An empty completion is tolerated there.
void ZelkMobileAppDelegate::setupBackgroundFetch() {
  auto& lifecycle = platform::ApplicationLifecycle::shared();
  lifecycle.setMinimumBackgroundFetchInterval(0);  // the platform's minimum
  WeakRef<ZelkMobileAppDelegate> weak = weakSelf<ZelkMobileAppDelegate>();
  lifecycle.setBackgroundFetchHandler([weak](platform::ApplicationLifecycle::FetchCompletion completion) {
    auto self = weak.lock();
    if (!self) {
      if (completion) completion(static_cast<int>(UIBackgroundFetchResult::noData));
      return;
    }
    // The wrapper turns the enum into the plain int that the lifecycle's completion takes.
    self->performFetch([completion](UIBackgroundFetchResult result) {
      if (completion) completion(static_cast<int>(result));
    });
  });
  lifecycle.setBackgroundSessionEventsHandler([weak](const std::string& identifier, std::function<void()> completion) {
    if (auto self = weak.lock()) {
      // The completion is passed on with the event, and this handler no longer calls it.
      self->handleEventsForBackgroundURLSession(identifier, std::move(completion));
    } else if (completion) {
      completion();
    }
  });
  // Made now, so the background session's transfers of an earlier launch
  // are taken over before anything is queued again.
  JXCameraUploadManager::instance();
}

// An object that is null or of another class gives a null server; it is logged as "(null)" and
// still handed to the uploads when they are enabled.
void ZelkMobileAppDelegate::serversUpdated(const platform::Notification& notification) {
  auto server = std::dynamic_pointer_cast<JXServerConfig>(notification.object);
  JXCLOG("Servers updated: %@, %@", notification.name, server ? server->description() : std::string("(null)"));
  auto uploads = JXCameraUploadManager::instance();
  // No system-version gate: here the version is the kernel's release, which
  // says nothing of the background transfers the engine needs.
  if (uploads->isEnabled()) uploads->serverBecameAvailable(server);
}

// Logs each server identifier once, however often the list changes: after A and B, a list of A, B
// and C logs only C. Servers without an identifier count as one.
void ZelkMobileAppDelegate::announceServers() {
  auto store = config();
  if (!store) return;
  std::vector<std::string> found;
  for (const auto& server : store->servers()) {
    const std::string id = server->identifier().value_or("");
    // Lookup and insertion share one lock, so two threads cannot both announce the same server.
    // The lines are logged after the loop, with the lock released.
    std::lock_guard lock(mutex_);
    if (std::find(announcedServers_.begin(), announcedServers_.end(), id) != announcedServers_.end()) continue;
    announcedServers_.push_back(id);
    found.push_back(platform::format("%@ (%@)", server->friendlyName().value_or("?"), id));
  }
  for (const auto& line : found) ZLOG_NOTICE("server found: %@", line);
}

// A running finder decides first, whatever the setting says. The waiting text means that detection
// is switched on but the finder is not running; otherwise the state stays "off".
void ZelkMobileAppDelegate::announceDiscoveryState() {
  auto store = config();
  if (!store) return;
  const char* state = "off";
  if (store->serviceFinder() && store->serviceFinder()->running())
    state = "searching";
  else if (store->autoDetectServers())
    state = "waiting for a local network";
  ZLOG_NOTICE("server discovery: %@", state);
}

// Null until the launch has stored the shared settings.
Ref<JXConfigSettings> ZelkMobileAppDelegate::config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

// Null before the choice was made, and also afterwards when no profile matched, so callers have to
// allow for null.
Ref<JXCClientProfile> ZelkMobileAppDelegate::clientProfile() const {
  std::lock_guard lock(mutex_);
  return clientProfile_;
}

// The launch, the switches and the lifecycle of the application delegate,
// with the program's registered defaults. A program of its own: the
// packaged defaults, once registered, answer for the rest of the process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/JXApplicationFrameViewController.h"
#include "ui/kit/JXLonelyAppView.h"
#include "ui/kit/JXScreenTable.h"
#include "platform/ui/testing/Driver.h"
#include "app/JXNavigationController.h"
#include "app/ZelkMobileAppDelegate.h"
#include "content/JXDeviceServer.h"
#include "core/JXCConnectivity.h"
#include "core/JXCContainer.h"
#include "core/JXCLog.h"
#include "core/JXCNetworkEndpoints.h"
#include "core/UIDevice.h"
#include "model/JXCMediaObject.h"
#include "playback/JXAudioPlayer.h"
#include "playback/JXAudioStreamer.h"
#include "playback/JXBackgroundMusicPlayer.h"
#include "playback/JXCClientProfile.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCMediaDecisionEngine.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerSources.h"
#include "playback/JXCVideoPlayer.h"
#include "remote/JXCHTTPServer.h"
#include "servers/JXAccountManager.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "servers/ZelkConnection.h"
#include "sync/JXCCloudSyncManager.h"
#include "sync/JXCSyncManager.h"
#include "ui/kit/JXActionSheet.h"
#include "platform/AlertView.h"
#include "platform/Analytics.h"
#include "platform/AudioOutput.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/CrashReportLog.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controller/ViewController.h"
#include "platform/ui/view/Window.h"
#include "playqueues/JXCPlayQueue.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/servers/DiscoveryTestSupport.h"
#include "tests/support/AudioFixtures.h"
#include "ui/kit/UIColorAdditions.h"
#include "tests/support/HTTPFetch.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

namespace {

// The store is shared by the whole process, so a value written by one test is still there for the
// next unless TearDown or the test itself removes it.
platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// Log lines gathered for a test, counted by what they contain.
class Lines {
 public:
  // The lock lets a line be added on one thread while the test counts on another.
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  // Counts lines, not occurrences: a line that holds the text twice still counts once, so an
  // expected count of 1 means that one line was written.
  int count(std::string_view text) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& line : lines_)
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }

 private:
  // Mutable so that the const count() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The log lines of the system (JXCLOG).
class LogCapture : public Lines {
 public:
  // The sink holds a pointer to this object, so the capture has to stay where it was made for as
  // long as the sink is registered. The message is copied because the line is read long after the
  // call has returned.
  LogCapture() {
    id_ = JXCLog::addSink([this](const JXCLogLine& line) { add(std::string(line.message)); });
  }
  // Runs before the base class destroys its list, so the sink is gone by the time there is nothing
  // left to add to.
  ~LogCapture() { JXCLog::removeSink(id_); }

 private:
  int id_ = 0;
};

// The lines of the platform's log (errors of the shell).
class PlatformLogCapture : public platform::Logger, public Lines {
 public:
  // Unlike LogCapture this one does not register itself: the test adds and removes it, because
  // launch() takes every logger away and it may have to be added a second time.
  void logMessage(const platform::LogMessage& message) override { add(message.text); }
};

// Gives each test a known phone, a free server port and an empty event list. launch() keeps the
// delegate in delegate_, which the helpers and TearDown work on; a test that makes its own
// delegate leaves delegate_ null, so it must not call those helpers, and TearDown then skips the
// shutdown part.
class ShellTest : public ::testing::Test {
 protected:
  // Everything here has to be in place before launch(), which reads the resources, the device and
  // the endpoints while it runs.
  void SetUp() override {
    // The packaged resources of the source tree.
    platform::Folders::setResourceRoot(zelk::test::fixturePath("../../resources"));
    // A phone on a home Wi-Fi network.
    platform::DeviceProfile phone = platform::DeviceProfile::fromSystem();
    phone.machine = "iPhone5,2";
    phone.model = "iPhone";
    phone.idiom = platform::InterfaceIdiom::phone;
    phone.wifiInterfaces = {"en0"};
    // The address identifies the network. The music test puts other addresses in this entry to act
    // out a move to another network.
    phone.wifiNetworkInfo["en0"] = platform::Dictionary{{"BSSID", platform::Value("00:11:22:33:44:55")},
                                                        {"SSID", platform::Value("Home")}};
    platform::DeviceProfile::setCurrent(std::move(phone));
    // Port 0 lets the system choose a free port, so the device server cannot collide with another
    // program. Tests must ask the server for its listeningPort() instead of assuming a number.
    JXCNetworkEndpoints::update([](JXCNetworkEndpointValues& v) { v.deviceServerPort = 0; });
    // The tracker is shared, so events of an earlier test would otherwise mix with those of this
    // launch.
    platform::AnalyticsTracker::defaultTracker().clearEvents();
  }
  // Pending work is finished first, while the server, the notifiers and the window it may use
  // still exist; only then are they stopped one by one.
  void TearDown() override {
    if (delegate_) {
      // A timeout in here is reported as a failure but only leaves the helper, so the rest of the
      // cleanup still runs.
      waitForBackgroundWork();
      if (auto server = delegate_->httpServer()) server->stop();
      delegate_->localWiFiReachability()->stopNotifier();
      delegate_->internetReachability()->stopNotifier();
      if (auto window = delegate_->window()) window->setHidden(true);
    }
    platform::AlertView::dismissAll();
    platform::DeviceProfile::resetCurrent();
    // Keys that the launch or the tests may have stored. Once they are removed, the registered
    // defaults answer for them again.
    for (auto key : {JXSessionStartDateKey, JXSessionEndDateKey, JXCMyZelkAuthToken, JXLastPasteboardChangeCountKey,
                     JXSyncAutomaticallyKey, JXSyncOverCellularKey, JXCMobileServerEnabledKey, JXAllowRemotePlayKey,
                     JXAnalyticsOptOutKey, JXCUseMobileDataKey})
      defaults().removeObject(key);
    // The flag is also set on the tracker itself, where it would silence the events of the tests
    // that follow.
    platform::AnalyticsTracker::setOptOut(false);
  }

  // The delegate is stored before it is launched, and a failed launch is only noted, so TearDown
  // can clean up in either case.
  Ref<ZelkMobileAppDelegate> launch() {
    delegate_ = makeRef<ZelkMobileAppDelegate>();
    EXPECT_TRUE(delegate_->applicationDidFinishLaunching());
    // The console is not this program's business.
    platform::Log::removeAllLoggers();
    return delegate_;
  }
  // The "Reconnecting" overlay sits in the window now, so it fades on the
  // platform clock: a manual one is moved on while the work finishes.
  void waitForBackgroundWork() {
    // Null when the current clock is not a manual one; the loop below then just waits for the work
    // while real time passes.
    auto* manual = dynamic_cast<platform::ManualClock*>(&platform::Clock::current());
    ASSERT_TRUE(zelk::test::runUntil(
        [&] {
          if (!delegate_->backgroundWorkPending()) return true;
          // Each unsuccessful look moves the clock on by 0.05 s, so a fade of one second would
          // need about 20 rounds. Without this, work that waits for the fade would never finish
          // under a manual clock.
          if (manual) manual->advance(platform::Seconds(0.05));
          return false;
        },
        20));
  }
  // A server of the settings store, made current (null when that failed).
  Ref<JXServerConfig> addCurrentServer(const std::string& identifier, const std::string& name) {
    // Needs launch() to have run, since the store is taken from the delegate.
    auto store = delegate_->config();
    auto server = JXServerConfig::create();
    server->setIdentifier(identifier);
    server->setFriendlyName(name);
    // A record without connections would be dropped by the home screen's
    // first refresh (signed out), as the store drops such records.
    server->setConnections({ZelkConnection::connectionWithHost("127.0.0.1", "1", JXCConnectionType::manual)});
    store->addOrMergeServer(server);
    store->setCurrentServer(server, false);
    // Read back from the store, not taken from the local variable, because adding may merge the
    // new record into one that is already there. Tests compare against this reference.
    return store->currentServer();
  }
  // An activation after `away` seconds in the background.
  void returnAfter(platform::ManualClock& clock, long away) {
    // Follows the order in which the system calls the delegate. The jump lies between entering the
    // background and returning, so the whole of `away` counts as time in the background. The clock
    // passed in must be the current one.
    delegate_->applicationWillResignActive();
    delegate_->applicationDidEnterBackground();
    clock.jump(platform::Seconds(static_cast<double>(away)));
    delegate_->applicationWillEnterForeground();
    delegate_->applicationDidBecomeActive();
    waitForBackgroundWork();
  }

  Ref<ZelkMobileAppDelegate> delegate_;
};

}  // namespace

TEST(ShellStorageLimitTest, CorrectsOnlyNegativeAndTooLargeLimits) {
  struct Case {
    // In megabytes, while the disk size beside it is in bytes.
    std::int64_t stored;
    std::uint64_t diskBytes;
    std::optional<std::int64_t> stored_after;
  };
  // 2 to the power of 20, or 1048576 bytes; the function under test has to make the same
  // conversion before it compares.
  const std::uint64_t mb = 1 << 20;
  // An empty result means that nothing needs to be stored. The limit has to exceed the disk to be
  // corrected: on 1000 MB a limit of 1000 is kept, while 1001 becomes 1000 / 2 = 500.
  const std::vector<Case> cases = {
      {-1, 1001 * mb, 500},         // negative: half the disk, an odd size rounds down
      {0, 1000 * mb, std::nullopt},  // 0 stays
      {1000, 1000 * mb, std::nullopt},  // equal to the disk stays
      {1001, 1000 * mb, 500},       // one MB above
      {200, 1000 * mb, std::nullopt},
      {-1, 0, std::nullopt},         // unreadable disk size: left alone
  };
  for (const auto& c : cases)
    EXPECT_EQ(ZelkMobileAppDelegate::correctedSyncStorageLimit(c.stored, c.diskBytes), c.stored_after)
        << c.stored << " MB on " << (c.diskBytes >> 20) << " MB";
}

TEST_F(ShellTest, LaunchRunsItsStepsInOrderWithTheirEffects) {
  // Made before the launch, because the startup line counted below is written during it.
  LogCapture log;
  auto delegate = launch();
  // The whole list is compared, so a step that is added, dropped, renamed or moved fails here.
  // Anyone who changes the launch on purpose must change this list in step.
  const std::vector<std::string> expected = {
      "configureLogging",    "logStartup",          "performMigrations",      "setupCrashReporting",
      "startAnalytics",      "checkPapertrailEnabled", "setupReachability",   "registerObservers",
      "sharedManagers",      "transcoderCredentials", "config",               "setupClientProfile",
      "setupKeepAliveManager", "setupPlayerManager", "setupControllerManager", "setupHTTPServer",
      "setupPushNotifications", "setupServiceAdvertizers", "setupMisc",        "setupBackgroundFetch",
      "setupAppearance",     "windowFrame",         "rootViewController",     "featureConfirmation",
      "updateFeatureAvailability"};
  EXPECT_EQ(delegate->launchSteps(), expected);

  // The packaged defaults answer, and the limit was corrected to half the disk.
  EXPECT_TRUE(defaults().boolForKey(JXAllowRemotePlayKey));
  EXPECT_TRUE(defaults().boolForKey(JXCUseMobileDataKey));
  EXPECT_FALSE(defaults().boolForKey(JXCOnlyShowSyncedContentKey));
  // Bytes shifted by 20 give whole megabytes: 68719476736 bytes become 65536 MB, for which the
  // expected limit is 32768.
  const auto disk = static_cast<std::int64_t>(UIDevice::currentDevice()->totalDiskSpace() >> 20);
  // With an unreadable disk size the limit is left alone, so there is no half to compare with.
  if (disk > 0) {
    EXPECT_EQ(defaults().integerForKey(JXCSyncStorageLimitKey), disk / 2);
  }

  EXPECT_EQ(log.count("Zelk for iOS"), 1);
  EXPECT_EQ(platform::CrashReportLog::shared().userIdentifier(), UIDevice::currentDevice()->identifier());
  auto events = platform::AnalyticsTracker::defaultTracker().events();
  // Stops the test here, because back() on an empty list is undefined.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().action, "Start");
  EXPECT_TRUE(events.back().startsSession);
  EXPECT_EQ(events.back().customDimensions.at(1), "Zelk/iOS");
  EXPECT_EQ(events.back().customDimensions.at(3), "iOS");
  EXPECT_EQ(delegate->config(), JXConfigSettings::sharedInstance());
  EXPECT_NE(delegate->clientProfile(), nullptr);

  // The device server answers its root routes.
  auto server = delegate->httpServer();
  // The request below needs a real port, so a server that did not start ends the test here.
  ASSERT_TRUE(server && server->isRunning());
  auto root = zelk::test::fetch(platform::format("http://127.0.0.1:%d/", static_cast<int>(server->listeningPort())));
  EXPECT_EQ(root.status, 200);
  EXPECT_NE(root.body.find("serverClass=\"secondary\""), std::string::npos) << root.body;
  // The cast feature is switched on by the launch, on the main queue.
  ASSERT_TRUE(zelk::test::runUntil([] { return defaults().boolForKey("JXCPlayerManagerChromecastEnabled"); }));
}

TEST_F(ShellTest, ThePlayersGetTheProfileChosenAtLaunch) {
  // The choice of the profile is logged during the launch, so the capture must exist before it.
  zelk::test::FrameworkLogCapture log;
  auto delegate = launch();
  ASSERT_TRUE(delegate->backgroundMusicPlayer());  // made before the profile step
  auto profile = delegate->clientProfile();
  ASSERT_TRUE(profile);
  // Follows the path from the delegate down to the engine that uses the profile. References
  // compare by identity, so a second profile with equal contents would fail the check below.
  auto engine = delegate->playerManager()->localPlayer()->videoPlayer()->mediaDecisionEngine();
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->clientProfile(), profile);
  EXPECT_TRUE(log.contains("Selected client profile " + profile->description()));
}

TEST_F(ShellTest, ThisMachineIsGivenTheProfileOfItsOwnMediaEngine) {
  // The machine as it is: a model without numbers that name a profile.
  platform::DeviceProfile::resetCurrent();
  // A precondition of the test: if this machine's model carried a number, another profile could be
  // chosen and the values below would not apply.
  ASSERT_EQ(UIDevice::currentDevice()->majorVersion(), 0u);
  zelk::test::FrameworkLogCapture log;
  auto delegate = launch();
  auto profile = delegate->clientProfile();
  ASSERT_TRUE(profile);
  // Type unknown with version 1 and 0 is what the log prints as "{ Unknown1,0 }" further down.
  EXPECT_EQ(profile->deviceType(), JXCDeviceType::unknown);
  EXPECT_EQ(profile->majorVersion(), 1);
  EXPECT_EQ(profile->minorVersion(), 0);
  ASSERT_TRUE(profile->audioProfiles() && !profile->audioProfiles()->empty());
  EXPECT_TRUE(log.contains("Selected client profile"));
  EXPECT_TRUE(log.contains("{ Unknown1,0 }"));
  // The text looked for two lines up would also match a line that ends in "(none)", so that case
  // is ruled out separately.
  EXPECT_FALSE(log.contains("Selected client profile (none)"));
  EXPECT_EQ(delegate->playerManager()->localPlayer()->videoPlayer()->mediaDecisionEngine()->clientProfile(), profile);
}

TEST_F(ShellTest, LaunchShowsTheWindowWithAScreenInTheAppsLook) {
  // The flat look of system 7.
  platform::DeviceProfile seven = *platform::DeviceProfile::current();
  // Changed on a copy of the current profile and set before the launch, since the look is applied
  // while the launch runs. TearDown puts the device back.
  seven.systemVersion = "7.0";
  platform::DeviceProfile::setCurrent(std::move(seven));
  auto delegate = launch();
  auto window = delegate->window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_FALSE(window->isHidden());
  EXPECT_EQ(window->frame(), platform::ui::Screen::mainBounds());
  EXPECT_EQ(window->backgroundColor(), platform::ui::Color::black());
  EXPECT_EQ(window->tintColor(), UIColor::lightOrangeColor());
  auto root = platform::ui::ViewController::rootViewController(*window);
  ASSERT_TRUE(root);
  // The root frame holds the main navigation controller, whose root is the
  // home screen (its empty state until the home screen is registered).
  auto frame = std::dynamic_pointer_cast<JXApplicationFrameViewController>(root);
  // The cast gives null for any other class of root controller, and everything below goes through
  // the frame.
  ASSERT_TRUE(frame);
  EXPECT_EQ(delegate->applicationFrameViewController(), frame);
  EXPECT_EQ(JXNavigationController::mainController(), frame->mainController());
  // Guards the front() in the next check, which is undefined on an empty list.
  ASSERT_FALSE(frame->mainController()->viewControllers().empty());
  // The home screen is the bottom of the stack, so popping to the root leads back to it.
  EXPECT_EQ(delegate->homeViewController(), frame->mainController()->viewControllers().front());
  // Layout is otherwise put off; without this the frame could still have its old size when it is
  // compared with the window.
  window->layoutIfNeeded();
  EXPECT_EQ(frame->view()->frame(), window->bounds());
  // The empty state is only looked for when no home screen is registered in this program; with one
  // registered, this part is skipped.
  if (!JXScreenTable::has(JXScreenKind::home)) {
    auto lonely = platform::ui::testing::findOfClass<JXLonelyAppView>(*frame->view());
    ASSERT_TRUE(lonely);
    EXPECT_TRUE(lonely->window());
  }
  EXPECT_FALSE(frame->mainController()->isToolbarHidden());
  EXPECT_EQ(platform::ui::Application::shared().statusBarStyle(), platform::ui::StatusBarStyle::lightContent);
}

TEST_F(ShellTest, MigrationAddsPlaylistsOnceAtTheEnd) {
  // The delegate is made directly and not through launch(), which would run the migrations itself
  // before the stored values are in place.
  ZelkMobileAppDelegate::initialize();
  auto delegate = makeRef<ZelkMobileAppDelegate>();
  ZelkMobileAppDelegate::initialize();
  // The two lists cover both cases in one run. The order lacks "playlists" and gets it at the end;
  // the enabled list already has it in front and must come back unchanged, with no second entry
  // and no move.
  defaults().setObject(JXHomeScreenSectionOrderKey, platform::Array{platform::Value("onDeck"), platform::Value("queue")});
  defaults().setObject(JXHomeScreenEnabledSectionsKey,
                       platform::Array{platform::Value("playlists"), platform::Value("onDeck")});
  // A launch in an earlier test of the same process may have set this flag already, and the
  // migration would then do nothing.
  defaults().setBool(JXMigrationPlaylistsSectionCheckedKey, false);
  const std::string oldCache = platform::Folders::caches() + "/URLCache";
  // The inner folder makes sure that the old cache is removed with its contents, and not only when
  // it is empty.
  std::filesystem::create_directories(oldCache + "/inner");

  delegate->performMigrations();
  EXPECT_EQ(*defaults().arrayForKey(JXHomeScreenSectionOrderKey),
            (platform::Array{platform::Value("onDeck"), platform::Value("queue"), platform::Value("playlists")}));
  EXPECT_EQ(*defaults().arrayForKey(JXHomeScreenEnabledSectionsKey),
            (platform::Array{platform::Value("playlists"), platform::Value("onDeck")}));
  EXPECT_TRUE(defaults().boolForKey(JXMigrationPlaylistsSectionCheckedKey));
  // Polled, because the removal may finish after performMigrations() has returned.
  EXPECT_TRUE(zelk::test::runUntil([&] { return !std::filesystem::exists(oldCache); }));

  // The user removes the row; a later launch leaves it removed.
  defaults().setObject(JXHomeScreenSectionOrderKey, platform::Array{platform::Value("onDeck")});
  // The flag checked above is now set, so this second run must not add the row again.
  delegate->performMigrations();
  EXPECT_EQ(*defaults().arrayForKey(JXHomeScreenSectionOrderKey), (platform::Array{platform::Value("onDeck")}));
  // TearDown does not know these keys, so they are removed here to let the registered defaults
  // answer in later tests.
  for (auto key : {JXHomeScreenSectionOrderKey, JXHomeScreenEnabledSectionsKey, JXMigrationPlaylistsSectionCheckedKey})
    defaults().removeObject(key);
}

TEST_F(ShellTest, SwitchesStoreAndAct) {
  auto delegate = makeRef<ZelkMobileAppDelegate>();
  // Atomic so that the count stays correct on whichever thread the notice is delivered.
  std::atomic<int> notices{0};
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCMobileServerStateDidChange, [&](const platform::Notification& n) {
        ++notices;
        EXPECT_EQ(n.object, delegate);
      });
  delegate->setMobileServerEnabled(false);
  EXPECT_FALSE(delegate->mobileServerEnabled());
  delegate->setMobileServerEnabled(false);
  EXPECT_EQ(notices, 2) << "an unchanged value still announces";
  delegate->setAllowRemotePlay(false);
  EXPECT_FALSE(delegate->allowRemotePlay());

  // The switch has to reach both places: the tracker, which acts on it, and the stored value that
  // the delegate reads back.
  delegate->setAnalyticsOptOut(true);
  EXPECT_TRUE(platform::AnalyticsTracker::optOut());
  EXPECT_TRUE(delegate->analyticsOptOut());
  delegate->setAnalyticsOptOut(false);
  EXPECT_FALSE(platform::AnalyticsTracker::optOut());

  delegate->setBackgroundMusicEnabled(false);
  EXPECT_FALSE(delegate->backgroundMusicEnabled());
  delegate->setBackgroundMusicEnabled(true);
  EXPECT_TRUE(delegate->backgroundMusicEnabled());
}

TEST_F(ShellTest, SessionEndsAfterAnHourAwayWithItsPlaybackCount) {
  platform::ManualClock clock;
  // Declared after the clock so that it is destroyed first; the platform is then never left with a
  // clock that no longer exists.
  platform::ScopedClock scoped(clock);
  auto delegate = launch();
  delegate->applicationDidBecomeActive();  // the first activation
  waitForBackgroundWork();
  const auto start = *defaults().dateForKey(JXSessionStartDateKey);
  for (int i = 0; i < 3; ++i) delegate->incrementPlaybackCount();
  EXPECT_EQ(delegate->playbackCount(), 3u);
  // Drops the events of the launch and the first activation, so exactly the two caused by the
  // return remain.
  platform::AnalyticsTracker::defaultTracker().clearEvents();

  delegate->applicationWillResignActive();
  // Gives the session some length, so that the value of the "Shutdown" event is not simply zero.
  clock.jump(platform::Seconds(20));
  delegate->applicationDidEnterBackground();
  // Has to be read now, because the return to the foreground removes the key once the end has been
  // sent.
  const auto end = *defaults().dateForKey(JXSessionEndDateKey);
  // One second more than the hour that still continues a session, as the next test shows.
  clock.jump(platform::Seconds(3601));
  delegate->applicationWillEnterForeground();
  delegate->applicationDidBecomeActive();
  waitForBackgroundWork();

  auto events = platform::AnalyticsTracker::defaultTracker().events();
  // The size is asserted before the list is indexed.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].action, "Shutdown");
  // The length runs to the stored end and not to the moment of the return, so the 3601 seconds
  // away are not part of it.
  EXPECT_EQ(events[0].value, static_cast<std::int64_t>(end.timeIntervalSince(start)));
  EXPECT_EQ(events[0].customMetrics.at(1), 3.0);
  EXPECT_EQ(events[1].action, "Start");
  EXPECT_EQ(events[1].value, 1);
  EXPECT_EQ(delegate->playbackCount(), 0u);
  EXPECT_FALSE(defaults().hasKey(JXSessionEndDateKey)) << "a session end is sent once";
}

TEST_F(ShellTest, AnHourAwayContinuesTheSession) {
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  auto delegate = launch();
  delegate->applicationDidBecomeActive();
  waitForBackgroundWork();
  const auto start = *defaults().dateForKey(JXSessionStartDateKey);
  platform::AnalyticsTracker::defaultTracker().clearEvents();
  // Exactly an hour is not more than an hour, so no session ends and no event is sent.
  returnAfter(clock, 3600);
  EXPECT_TRUE(platform::AnalyticsTracker::defaultTracker().events().empty());
  // The stored start moves on by the time away, 3600 seconds in this case, while the session
  // itself stays the same one.
  EXPECT_EQ(defaults().dateForKey(JXSessionStartDateKey)->timeIntervalSince(start), 3600.0);
}

TEST_F(ShellTest, ReconnectsOnlyAfterMoreThanFifteenMinutes) {
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  LogCapture log;
  auto delegate = launch();
  auto store = delegate->config();
  auto current = addCurrentServer("shell-test-server", "Shell Test");
  ASSERT_NE(current, nullptr);
  store->checkForNewNetwork();  // the network of this test, recorded
  // Both switches are on so that, in the first part, only the time away decides whether a sync is
  // started.
  defaults().setBool(JXSyncAutomaticallyKey, true);
  defaults().setBool(JXSyncOverCellularKey, true);

  delegate->applicationDidBecomeActive();  // first: no reconnection, a sync wanted
  waitForBackgroundWork();
  EXPECT_TRUE(delegate->applicationActive());
  EXPECT_EQ(delegate->lastKnownServer(), nullptr);
  // The store has nothing to sync, so each attempt ends with this line; counting it counts the
  // attempts.
  EXPECT_EQ(log.count("No sync items - aborting"), 1) << "the first activation asks for a sync";

  // 900 seconds are exactly fifteen minutes, and the limit has to be exceeded: nothing may happen
  // here, while 901 below triggers both the reconnection and the sync.
  returnAfter(clock, 900);
  EXPECT_TRUE(delegate->applicationActive());
  EXPECT_EQ(delegate->lastKnownServer(), nullptr) << "no reconnection at 900 s";
  EXPECT_EQ(log.count("No sync items - aborting"), 1) << "no automatic sync at 900 s";

  returnAfter(clock, 901);
  // The reconnection finishes in its own time, and lastKnownServer() is set only when it has, so
  // the test waits for it.
  ASSERT_TRUE(zelk::test::runUntil([&] { return delegate->lastKnownServer() != nullptr; }, 20));
  EXPECT_EQ(delegate->lastKnownServer(), current);
  EXPECT_TRUE(delegate->applicationActive());
  EXPECT_EQ(log.count("No sync items - aborting"), 2) << "an automatic sync after 901 s";

  // Sync wanted without Wi-Fi and without sync over cellular.
  defaults().setBool(JXSyncOverCellularKey, false);
  store->localWiFiReachability()->setNotReachable();
  store->updateWiFiReachability();
  // Long enough for a sync to be due, so it is the missing Wi-Fi that stops it and writes the line
  // checked below.
  returnAfter(clock, 1000);
  EXPECT_EQ(log.count("WiFi not available - not syncing."), 1);
  // The store is the shared instance, so its network state and its server list are put back for
  // the tests that follow.
  store->localWiFiReachability()->setReachableViaWiFi();
  store->updateWiFiReachability();
  platform::AlertView::dismissAll();
  store->setCurrentServer(nullptr, false);
  store->_removeServer(current);
}

TEST_F(ShellTest, PasteboardQuestionOnlyForNewWebAddressesWhileSignedIn) {
  auto delegate = launch();
  delegate->applicationDidBecomeActive();
  // The first activation is finished before the reader below is installed, so it cannot use up one
  // of the prepared contents.
  waitForBackgroundWork();
  ZelkMobileAppDelegate::Pasteboard pasteboard;
  // Captures the variable by reference, so each activation sees whatever activate() has just put
  // there.
  delegate->setPasteboardReader([&] { return pasteboard; });
  std::vector<std::string> queued;
  // Takes the place of the real action: the addresses are only collected and nothing is sent to a
  // queue.
  delegate->setQueueURLAction([&](const std::string& address) { queued.push_back(address); });
  // An alert that was answered may still be returned by the delegate, so being there is not
  // enough; it must also be visible.
  auto asked = [&] {
    auto alert = delegate->queueAlert();
    return alert && alert->isVisible();
  };
  // Resigning and becoming active is enough to have the pasteboard read; no trip to the background
  // is needed.
  auto activate = [&](const std::optional<std::string>& text, std::int64_t change) {
    pasteboard = {text, change};
    delegate->applicationWillResignActive();
    delegate->applicationDidBecomeActive();
    waitForBackgroundWork();
  };

  // The address would be accepted, so the missing token alone explains why nothing is asked.
  activate("http://example.com/movie", 1);
  EXPECT_FALSE(asked()) << "signed out";
  defaults().setString(JXCMyZelkAuthToken, "token");
  struct Case {
    const char* text;
    bool asks;
  };
  // The only address that asks comes last. Its alert stays open for the checks below, and an open
  // alert before a refused case would make asked() true for that one as well.
  const std::vector<Case> cases = {
      {"ftp://example.com/file", false}, {"HTTP://example.com/", false}, {"http://", false},
      {"not an address", false},         {"https://example.com/a", true},
  };
  // Raised before each use, so the five cases run with 11 to 15. Each counts as new contents,
  // which means a case is refused for its text and not for its number.
  std::int64_t change = 10;
  for (const auto& c : cases) {
    activate(std::string(c.text), ++change);
    EXPECT_EQ(asked(), c.asks) << c.text;
  }
  auto alert = delegate->queueAlert();
  EXPECT_EQ(alert->title(), "Add URL to queue?");
  EXPECT_EQ(alert->message(), "Would you like to add this URL to your queue?\n\nhttps://example.com/a");
  // Button 1 is the one that accepts; the address then has to arrive at the action exactly once.
  alert->tapButtonAtIndex(1);
  EXPECT_EQ(queued, (std::vector<std::string>{"https://example.com/a"}));

  // `change` is still 15 from the last case, and contents with a known number are not asked about
  // again.
  activate("https://example.com/a", change);  // the same contents: asked once
  EXPECT_FALSE(asked());
  defaults().removeObject(JXCMyZelkAuthToken);
}

TEST_F(ShellTest, BackgroundFetchAndTransferEvents) {
  auto delegate = makeRef<ZelkMobileAppDelegate>();
  // Stays empty if the callback is not called, which keeps that apart from a result of noData. The
  // check follows at once, so the answer has to come within the call.
  std::optional<UIBackgroundFetchResult> result;
  delegate->performFetch([&](UIBackgroundFetchResult r) { result = r; });
  EXPECT_EQ(result, UIBackgroundFetchResult::noData);

  int completions = 0;
  std::optional<std::string> identifier;
  Ref<platform::Object> handler;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCameraUploadHandleBackgroundSessionEvents, [&](const platform::Notification& n) {
        // Read through the same keys that a real receiver of this notification has to use.
        if (auto* text = n.userInfo.at("sessionIdentifier").string()) identifier = *text;
        handler = n.userInfo.at("completionHandler").object();
      });
  // The delegate only passes the completion on, wrapped in an object that fits into the user info.
  // Whoever receives the notice decides when to call it.
  delegate->handleEventsForBackgroundURLSession("uploads", [&] { ++completions; });
  EXPECT_EQ(identifier, "uploads");
  EXPECT_EQ(completions, 0) << "the delegate does not call it itself";
  auto completion = std::dynamic_pointer_cast<JXCBackgroundSessionCompletion>(handler);
  // Checked before the call through the pointer, since the cast gives null if another kind of
  // object was sent.
  ASSERT_NE(completion, nullptr);
  (*completion)();
  EXPECT_EQ(completions, 1);
}

TEST_F(ShellTest, TheLaunchMakesTheCloudSyncManager) {
  auto delegate = launch();
  // Only a manager that exists hears the change (this program's shared
  // delegate has no watchers, so the shell answers offline).
  ASSERT_FALSE(JXCConnectivity::current()->online());
  // The observer is added only after the launch, so updates sent during the launch are not
  // counted.
  std::atomic<int> updates{0};
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCCloudSyncManagerDidUpdate, [&](const platform::Notification&) { ++updates; });
  platform::NotificationCenter::defaultCenter().post(JXCConnectivityDidChange);
  // Checked straight after the post without running the main queue, so the manager has to answer
  // within the notification.
  EXPECT_EQ(updates, 1);
}

TEST_F(ShellTest, TurningThemeMusicOffStopsThePlayingTheme) {
  // Serves the theme from this process, so the test depends on no outside server.
  zelk::test::LoopbackHTTPServer media;
  const auto tone = zelk::test::encodeTone({.format = zelk::test::ToneFormat::WAV, .seconds = 10});
  const std::string wav(tone.begin(), tone.end());
  media.http().Get("/library/metadata/1/theme", [&](const testhttp::Request&, testhttp::Response& res) {
    res.set_content(wav, "audio/wav");
  });
  ASSERT_TRUE(media.start());
  defaults().setBool(JXThemeMusicEnabledKey, true);
  defaults().setInteger(JXThemeMusicVolumeKey, 100);
  // Emptied so that the theme has to come from this test's server and not from an earlier
  // download.
  JXBackgroundMusicPlayer::clearCache();
  auto delegate = makeRef<ZelkMobileAppDelegate>();
  auto theme = delegate->backgroundMusicPlayer();
  auto container = makeRef<JXCContainer>(zelk::test::mediaServer("127.0.0.1", media.port()),
                                         std::string("/library/metadata/1"));
  container->setTheme(std::string("/library/metadata/1/theme"));
  theme->setCurrentContainer(container);
  // The theme must be fetched before it can sound, so playing is waited for and not expected at
  // once.
  ASSERT_TRUE(zelk::test::runUntil([&] { return theme->player() && theme->player()->isPlaying(); }, 10));
  // The sound is held here because the theme player may let go of it when it is switched off, and
  // the test still has to watch it fade.
  auto sound = theme->player();

  delegate->setBackgroundMusicEnabled(false);
  EXPECT_FALSE(delegate->backgroundMusicEnabled());
  EXPECT_EQ(theme->currentContainer(), nullptr);
  // The fade takes about a second; the tone would play for ten.
  EXPECT_TRUE(zelk::test::runUntil([&] { return !sound->isPlaying(); }, 5)) << "the theme plays on";
  // Ends the tone even when the fade failed, so it does not sound into the next test.
  sound->stop();
  defaults().removeObject(JXThemeMusicEnabledKey);
  defaults().removeObject(JXThemeMusicVolumeKey);
  JXBackgroundMusicPlayer::clearCache();
}

TEST_F(ShellTest, ThePasteboardQuestionReadsTheGeneralPasteboard) {
  auto delegate = launch();
  delegate->applicationDidBecomeActive();
  waitForBackgroundWork();
  // Set after the first activation is over, so the question can only come from the second one.
  defaults().setString(JXCMyZelkAuthToken, "token");
  // No reader is installed in this test, unlike the one with the prepared contents, so the
  // delegate has to go to the real pasteboard.
  auto& pasteboard = platform::ui::Pasteboard::general();
  pasteboard.setString(std::string("https://example.com/copied"));
  delegate->applicationWillResignActive();
  delegate->applicationDidBecomeActive();
  waitForBackgroundWork();
  auto alert = delegate->queueAlert();
  ASSERT_TRUE(alert && alert->isVisible()) << "no question for the copied address";
  EXPECT_EQ(alert->message(), "Would you like to add this URL to your queue?\n\nhttps://example.com/copied");
  // The stored number is what keeps the same contents from being asked about at the next
  // activation.
  EXPECT_EQ(defaults().integerForKey(JXLastPasteboardChangeCountKey), pasteboard.changeCount());
  // The general pasteboard is shared by the process, so it is emptied again.
  pasteboard.setString(std::nullopt);
  defaults().removeObject(JXCMyZelkAuthToken);
}

TEST_F(ShellTest, TheLaunchSwitchesCastingOnThroughThePlayerManager) {
  // The scan asks a port of this test, not the mDNS one.
  int holder = discovery_test::openLoopbackSocket();
  ASSERT_GE(holder, 0);
  // Set before the launch, which starts the scan. The socket stays open until the end so that the
  // port remains this test's own.
  JXCNetworkEndpoints::update([&](JXCNetworkEndpointValues& v) { v.castDiscoveryPort = discovery_test::boundPort(holder); });
  // Stored as off first, so that the value found on afterwards can only have come from the launch.
  defaults().setBool(JXCPlayerManagerChromecastEnabledKey, false);
  auto delegate = launch();
  auto manager = delegate->playerManager();
  ASSERT_FALSE(manager->sources().empty());
  // The feature is switched on from the main queue after the launch has returned, so the sources
  // are polled. One scanning source is enough.
  EXPECT_TRUE(zelk::test::runUntil([&] {
    for (const auto& source : manager->sources())
      if (source->isScanning()) return true;
    return false;
  }));
  EXPECT_TRUE(manager->chromecastEnabled());
  // The scan is ended and the main queue emptied before the socket it talks to is closed.
  manager->setChromecastEnabled(false);
  platform::RunLoop::main().runPending();
  ::close(holder);
}

TEST_F(ShellTest, AFailedPlayerDiscoveryIsLoggedAtLaunchAndOnTheMainQueueLater) {
  // A port held without SO_REUSEADDR cannot be bound again.
  int holder = discovery_test::openLoopbackSocket();
  ASSERT_GE(holder, 0);
  // With 50001 held, for example, the setting becomes 50000: the server finder listens on 50000
  // and the player finder fails on 50001.
  const std::uint16_t taken = discovery_test::boundPort(holder);
  // The player finder listens one above the setting (the server finder at it).
  JXCNetworkEndpoints::update([&](JXCNetworkEndpointValues& v) { v.discoveryListenPort = taken - 1; });
  auto log = std::make_shared<PlatformLogCapture>();
  // Added before the launch to catch the first error, and again after it because launch() removes
  // all loggers.
  platform::Log::addLogger(log);
  auto delegate = launch();  // takes every logger away afterwards
  platform::Log::addLogger(log);
  EXPECT_EQ(log->count("Error starting player manager:"), 1);

  // The change comes on a watcher's queue; the restart waits for the main queue.
  delegate->connectivityDidChange();
  // Still zero right after the call, which shows that the restart was queued and not run on the
  // caller's thread. The wait below then lets the main queue run it.
  EXPECT_EQ(log->count("Error enabling player autodiscovery:"), 0);
  EXPECT_TRUE(zelk::test::runUntil([&] { return log->count("Error enabling player autodiscovery:") >= 1; }));
  platform::Log::removeLogger(log);
  // Clears the override so that later launches do not meet the held port number.
  JXCNetworkEndpoints::update([](JXCNetworkEndpointValues& v) { v.discoveryListenPort.reset(); });
  ::close(holder);
}

TEST_F(ShellTest, TheDeviceServerRecordNamesThePortTheServerListensOn) {
  auto delegate = launch();
  auto server = delegate->httpServer();
  ASSERT_TRUE(server && server->isRunning());
  const int port = static_cast<int>(server->listeningPort());
  // SetUp asked for any free port. Were it the fixed one, the checks below would pass even if the
  // record ignored the running server.
  ASSERT_NE(port, JXDeviceServer::kPort);
  auto device = JXDeviceServer::currentServer();
  EXPECT_EQ(device->urlString(), platform::format("http://127.0.0.1:%d", port));
  EXPECT_EQ(platform::Value(*device->currentConnection())["Port"].toInt(), port);
  // Goes through the record's own address, so a wrong host or port shows up as a failed request.
  auto root = zelk::test::fetch(*device->URLForPath("/"));
  EXPECT_EQ(root.status, 200) << "the record leads to the running server";
}

TEST_F(ShellTest, AReconnectionToAnotherServerPopsToTheRootAndDismissesTheSheet) {
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  auto delegate = launch();
  auto store = delegate->config();
  auto current = addCurrentServer("shell-pop-server", "Shell Pop");
  ASSERT_NE(current, nullptr);
  delegate->applicationDidBecomeActive();
  waitForBackgroundWork();

  auto nav = JXNavigationController::mainController();
  // Two plain controllers put the stack one above its root, so popping to the root has a visible
  // effect: 2 becomes 1.
  nav->setViewControllers({makeRef<platform::ui::ViewController>(), makeRef<platform::ui::ViewController>()}, false);
  auto window = platform::ui::Window::make();
  window->makeKeyAndVisible();
  std::optional<long> dismissedWith;
  auto sheet = JXActionSheet::withTitles(std::nullopt, "Cancel", std::nullopt, {"X"}, nullptr);
  // Set before the sheet is shown; it records with which button the sheet was closed.
  sheet->willDismissWithButtonIndex = [&](platform::ui::ActionSheet&, long index) { dismissedWith = index; };
  sheet->showInView(*window);
  // The delegate can only dismiss a sheet it has been told about.
  delegate->setCurrentActionSheet(sheet);
  ASSERT_TRUE(sheet->isVisible());

  returnAfter(clock, 901);  // the first reconnection: no server remembered yet
  ASSERT_TRUE(zelk::test::runUntil([&] { return delegate->lastKnownServer() == current; }, 20));
  // The stack and the sheet are changed on the main queue, which may still hold that work when the
  // server is already remembered.
  platform::RunLoop::main().runPending();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_FALSE(sheet->isVisible());
  // The sheet closes as if the user had cancelled, so its handler does not take the dismissal for
  // a choice.
  EXPECT_EQ(dismissedWith, sheet->cancelButtonIndex());
  platform::AlertView::dismissAll();
  store->setCurrentServer(nullptr, false);
  store->_removeServer(current);
}

TEST_F(ShellTest, MusicThatPlaysKeepsTheReconnectionAwayOnANewNetwork) {
  // A track whose data never comes: the music player waits for it, which
  // counts as active.
  zelk::test::LoopbackHTTPServer media;
  media.http().Get("/library/parts/1/file.mp3", [&](const testhttp::Request&, testhttp::Response& res) {
    res.set_chunked_content_provider("audio/mpeg", [&](size_t, testhttp::DataSink& sink) {
      // Each call waits up to 20 times 10 ms, or 200 ms, and sends nothing. The short steps let it
      // notice soon that the server stops or the client has gone.
      for (int i = 0; i < 20 && !media.stopping() && sink.is_writable(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // True keeps the response open without data; false ends it, so stopping the server is not
      // held up by this request.
      return !media.stopping() && sink.is_writable();
    });
  });
  ASSERT_TRUE(media.start());
  // Installed before the launch so that the music needs no sound hardware, yet keeps the pace of
  // real playback.
  platform::AudioOutput::install(platform::AudioOutput::makeNull(platform::AudioOutput::Pace::realTime));
  auto delegate = launch();
  auto store = delegate->config();
  auto current = addCurrentServer("shell-music-server", "Shell Music");
  ASSERT_NE(current, nullptr);
  // Records the network from SetUp as the known one, so the later moves count as new.
  store->checkForNewNetwork();
  delegate->applicationDidBecomeActive();
  waitForBackgroundWork();

  auto track = zelk::test::mediaObject(
      R"(<Track key="/library/metadata/1" ratingKey="1" title="Song" duration="60000">)"
      R"(<Media audioCodec="mp3" container="mp3"><Part key="/library/parts/1/file.mp3" duration="60000"/></Media></Track>)",
      zelk::test::mediaServer("127.0.0.1", media.port()));
  auto queue = makeRef<JXCPlayQueue>();
  queue->setMediaType(JXCPlayQueueMediaType::audio);
  queue->setAllObjects({track});
  auto music = JXAudioPlayer::sharedInstance();
  music->setPlayQueue(queue);
  music->play(track);
  ASSERT_TRUE(zelk::test::runUntil([&] { return music->isActive(); }, 10));

  // Another Wi-Fi network a moment later: a reconnection would be due.
  auto moveToNetwork = [](const std::string& bssid) {
    // Only the Wi-Fi entry of the copied profile is replaced; the phone stays the same otherwise.
    platform::DeviceProfile profile = *platform::DeviceProfile::current();
    profile.wifiNetworkInfo["en0"] = platform::Dictionary{{"BSSID", platform::Value(bssid)},
                                                          {"SSID", platform::Value("Elsewhere " + bssid)}};
    platform::DeviceProfile::setCurrent(std::move(profile));
  };
  moveToNetwork("66:77:88:99:aa:bb");
  // No time is spent in the background, so the fifteen minute rule cannot be the cause; the new
  // network alone would bring the reconnection.
  delegate->applicationWillResignActive();
  delegate->applicationDidBecomeActive();
  waitForBackgroundWork();
  EXPECT_TRUE(delegate->applicationActive());
  // Waits half a second for something that must not happen, as a late reconnection would escape a
  // single look.
  EXPECT_FALSE(zelk::test::runUntil([&] { return delegate->lastKnownServer() != nullptr; }, 0.5))
      << "reconnected while the music played";

  // Without music the same move reconnects.
  WeakRef<JXAudioStreamer> last = music->streamer();
  music->setCurrentObject(nullptr);
  ASSERT_TRUE(zelk::test::runUntil([&] { return last.expired() && !music->isActive(); }, 10));
  // A third address, because the store may already have recorded the second one during the
  // activation above.
  moveToNetwork("66:77:88:99:aa:cc");
  delegate->applicationWillResignActive();
  delegate->applicationDidBecomeActive();
  // The same steps as before now reconnect, which shows that the music was what had prevented it.
  EXPECT_TRUE(zelk::test::runUntil([&] { return delegate->lastKnownServer() == current; }, 20));
  waitForBackgroundWork();
  music->setPlayQueue(nullptr);
  platform::AlertView::dismissAll();
  // The server is no longer the current one before its record is taken out of the shared store.
  store->setCurrentServer(nullptr, false);
  store->_removeServer(current);
  platform::AudioOutput::install(nullptr);
}

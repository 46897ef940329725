// The launch, the switches and the lifecycle of the application delegate,
// with the program's registered defaults. A program of its own: the
// packaged defaults, once registered, answer for the rest of the process.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/JXLonelyAppView.h"
#include "app/ZelkMobileAppDelegate.h"
#include "core/JXCLog.h"
#include "core/JXCNetworkEndpoints.h"
#include "core/UIDevice.h"
#include "remote/JXCHTTPServer.h"
#include "servers/JXAccountManager.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncManager.h"
#include "platform/AlertView.h"
#include "platform/Analytics.h"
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
#include "ui/kit/UIColorAdditions.h"
#include "tests/support/HTTPFetch.h"
#include "tests/support/TestSupport.h"

namespace {

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// The log lines of the system (JXCLOG), gathered for a test.
class LogCapture {
 public:
  LogCapture() {
    id_ = JXCLog::addSink([this](const JXCLogLine& line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line.message);
    });
  }
  ~LogCapture() { JXCLog::removeSink(id_); }
  int count(std::string_view text) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& line : lines_)
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }

 private:
  int id_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The packaged resources of the source tree.
    platform::Folders::setResourceRoot(zelk::test::fixturePath("../../resources"));
    // A phone on a home Wi-Fi network.
    platform::DeviceProfile phone = platform::DeviceProfile::fromSystem();
    phone.machine = "iPhone5,2";
    phone.model = "iPhone";
    phone.idiom = platform::InterfaceIdiom::phone;
    phone.wifiInterfaces = {"en0"};
    phone.wifiNetworkInfo["en0"] = platform::Dictionary{{"BSSID", platform::Value("00:11:22:33:44:55")},
                                                        {"SSID", platform::Value("Home")}};
    platform::DeviceProfile::setCurrent(std::move(phone));
    JXCNetworkEndpoints::update([](JXCNetworkEndpointValues& v) { v.deviceServerPort = 0; });
    platform::AnalyticsTracker::defaultTracker().clearEvents();
  }
  void TearDown() override {
    if (delegate_) {
      waitForBackgroundWork();
      if (auto server = delegate_->httpServer()) server->stop();
      delegate_->localWiFiReachability()->stopNotifier();
      delegate_->internetReachability()->stopNotifier();
      if (auto window = delegate_->window()) window->setHidden(true);
    }
    platform::AlertView::dismissAll();
    platform::DeviceProfile::resetCurrent();
    for (auto key : {JXSessionStartDateKey, JXSessionEndDateKey, JXCMyZelkAuthToken, JXLastPasteboardChangeCountKey,
                     JXSyncAutomaticallyKey, JXSyncOverCellularKey, JXCMobileServerEnabledKey, JXAllowRemotePlayKey,
                     JXAnalyticsOptOutKey, JXCUseMobileDataKey})
      defaults().removeObject(key);
    platform::AnalyticsTracker::setOptOut(false);
  }

  Ref<ZelkMobileAppDelegate> launch() {
    delegate_ = makeRef<ZelkMobileAppDelegate>();
    EXPECT_TRUE(delegate_->applicationDidFinishLaunching());
    // The console is not this program's business.
    platform::Log::removeAllLoggers();
    return delegate_;
  }
  void waitForBackgroundWork() {
    ASSERT_TRUE(zelk::test::runUntil([&] { return !delegate_->backgroundWorkPending(); }, 20));
  }
  // An activation after `away` seconds in the background.
  void returnAfter(platform::ManualClock& clock, long away) {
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
    std::int64_t stored;
    std::uint64_t diskBytes;
    std::optional<std::int64_t> stored_after;
  };
  const std::uint64_t mb = 1 << 20;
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
  LogCapture log;
  auto delegate = launch();
  const std::vector<std::string> expected = {
      "configureLogging",    "logStartup",          "performMigrations",      "setupCrashReporting",
      "startAnalytics",      "checkPapertrailEnabled", "setupReachability",   "registerObservers",
      "sharedManagers",      "transcoderCredentials", "config",               "setupClientProfile",
      "setupKeepAliveManager", "setupPlayerManager", "setupControllerManager", "setupHTTPServer",
      "setupPushNotifications", "setupServiceAdvertizers", "setupMisc",        "setupBackgroundFetch",
      "setupAppearance",     "windowFrame",         "rootViewController",     "updateFeatureAvailability"};
  EXPECT_EQ(delegate->launchSteps(), expected);

  // The packaged defaults answer, and the limit was corrected to half the disk.
  EXPECT_TRUE(defaults().boolForKey(JXAllowRemotePlayKey));
  EXPECT_TRUE(defaults().boolForKey(JXCUseMobileDataKey));
  EXPECT_FALSE(defaults().boolForKey(JXCOnlyShowSyncedContentKey));
  const auto disk = static_cast<std::int64_t>(UIDevice::currentDevice()->totalDiskSpace() >> 20);
  if (disk > 0) {
    EXPECT_EQ(defaults().integerForKey(JXCSyncStorageLimitKey), disk / 2);
  }

  EXPECT_EQ(log.count("Zelk for iOS"), 1);
  EXPECT_EQ(platform::CrashReportLog::shared().userIdentifier(), UIDevice::currentDevice()->identifier());
  auto events = platform::AnalyticsTracker::defaultTracker().events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().action, "Start");
  EXPECT_TRUE(events.back().startsSession);
  EXPECT_EQ(events.back().customDimensions.at(1), "Zelk/iOS");
  EXPECT_EQ(events.back().customDimensions.at(3), "iOS");
  EXPECT_EQ(delegate->config(), JXConfigSettings::sharedInstance());
  EXPECT_NE(delegate->clientProfile(), nullptr);

  // The device server answers its root routes.
  auto server = delegate->httpServer();
  ASSERT_TRUE(server && server->isRunning());
  auto root = zelk::test::fetch(platform::format("http://127.0.0.1:%d/", static_cast<int>(server->listeningPort())));
  EXPECT_EQ(root.status, 200);
  EXPECT_NE(root.body.find("serverClass=\"secondary\""), std::string::npos) << root.body;
  // The cast feature is switched on by the launch, on the main queue.
  ASSERT_TRUE(zelk::test::runUntil([] { return defaults().boolForKey("JXCPlayerManagerChromecastEnabled"); }));
}

TEST_F(ShellTest, LaunchShowsTheWindowWithAScreenInTheAppsLook) {
  // The flat look of system 7.
  platform::DeviceProfile seven = *platform::DeviceProfile::current();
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
  // Until the root frame arrives, the home screen's empty state fills it.
  auto* lonely = dynamic_cast<JXLonelyAppView*>(root->view().get());
  ASSERT_TRUE(lonely);
  window->layoutIfNeeded();
  EXPECT_EQ(lonely->frame(), window->bounds());
  EXPECT_EQ(platform::ui::Application::shared().statusBarStyle(), platform::ui::StatusBarStyle::lightContent);
}

TEST_F(ShellTest, MigrationAddsPlaylistsOnceAtTheEnd) {
  ZelkMobileAppDelegate::initialize();
  auto delegate = makeRef<ZelkMobileAppDelegate>();
  ZelkMobileAppDelegate::initialize();
  defaults().setObject(JXHomeScreenSectionOrderKey, platform::Array{platform::Value("onDeck"), platform::Value("queue")});
  defaults().setObject(JXHomeScreenEnabledSectionsKey,
                       platform::Array{platform::Value("playlists"), platform::Value("onDeck")});
  defaults().setBool(JXMigrationPlaylistsSectionCheckedKey, false);
  const std::string oldCache = platform::Folders::caches() + "/URLCache";
  std::filesystem::create_directories(oldCache + "/inner");

  delegate->performMigrations();
  EXPECT_EQ(*defaults().arrayForKey(JXHomeScreenSectionOrderKey),
            (platform::Array{platform::Value("onDeck"), platform::Value("queue"), platform::Value("playlists")}));
  EXPECT_EQ(*defaults().arrayForKey(JXHomeScreenEnabledSectionsKey),
            (platform::Array{platform::Value("playlists"), platform::Value("onDeck")}));
  EXPECT_TRUE(defaults().boolForKey(JXMigrationPlaylistsSectionCheckedKey));
  EXPECT_TRUE(zelk::test::runUntil([&] { return !std::filesystem::exists(oldCache); }));

  // The user removes the row; a later launch leaves it removed.
  defaults().setObject(JXHomeScreenSectionOrderKey, platform::Array{platform::Value("onDeck")});
  delegate->performMigrations();
  EXPECT_EQ(*defaults().arrayForKey(JXHomeScreenSectionOrderKey), (platform::Array{platform::Value("onDeck")}));
  for (auto key : {JXHomeScreenSectionOrderKey, JXHomeScreenEnabledSectionsKey, JXMigrationPlaylistsSectionCheckedKey})
    defaults().removeObject(key);
}

TEST_F(ShellTest, SwitchesStoreAndAct) {
  auto delegate = makeRef<ZelkMobileAppDelegate>();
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
  platform::ScopedClock scoped(clock);
  auto delegate = launch();
  delegate->applicationDidBecomeActive();  // the first activation
  waitForBackgroundWork();
  const auto start = *defaults().dateForKey(JXSessionStartDateKey);
  for (int i = 0; i < 3; ++i) delegate->incrementPlaybackCount();
  EXPECT_EQ(delegate->playbackCount(), 3u);
  platform::AnalyticsTracker::defaultTracker().clearEvents();

  delegate->applicationWillResignActive();
  clock.jump(platform::Seconds(20));
  delegate->applicationDidEnterBackground();
  const auto end = *defaults().dateForKey(JXSessionEndDateKey);
  clock.jump(platform::Seconds(3601));
  delegate->applicationWillEnterForeground();
  delegate->applicationDidBecomeActive();
  waitForBackgroundWork();

  auto events = platform::AnalyticsTracker::defaultTracker().events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].action, "Shutdown");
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
  returnAfter(clock, 3600);
  EXPECT_TRUE(platform::AnalyticsTracker::defaultTracker().events().empty());
  EXPECT_EQ(defaults().dateForKey(JXSessionStartDateKey)->timeIntervalSince(start), 3600.0);
}

TEST_F(ShellTest, ReconnectsOnlyAfterMoreThanFifteenMinutes) {
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  LogCapture log;
  auto delegate = launch();
  auto store = delegate->config();
  auto server = JXServerConfig::create();
  server->setIdentifier("shell-test-server");
  server->setFriendlyName("Shell Test");
  store->addOrMergeServer(server);
  store->setCurrentServer(server, false);
  auto current = store->currentServer();
  ASSERT_NE(current, nullptr);
  store->checkForNewNetwork();  // the network of this test, recorded
  defaults().setBool(JXSyncAutomaticallyKey, true);
  defaults().setBool(JXSyncOverCellularKey, true);

  delegate->applicationDidBecomeActive();  // first: no reconnection, a sync wanted
  waitForBackgroundWork();
  EXPECT_TRUE(delegate->applicationActive());
  EXPECT_EQ(delegate->lastKnownServer(), nullptr);
  EXPECT_EQ(log.count("No sync items - aborting"), 1) << "the first activation asks for a sync";

  returnAfter(clock, 900);
  EXPECT_TRUE(delegate->applicationActive());
  EXPECT_EQ(delegate->lastKnownServer(), nullptr) << "no reconnection at 900 s";
  EXPECT_EQ(log.count("No sync items - aborting"), 1) << "no automatic sync at 900 s";

  returnAfter(clock, 901);
  ASSERT_TRUE(zelk::test::runUntil([&] { return delegate->lastKnownServer() != nullptr; }, 20));
  EXPECT_EQ(delegate->lastKnownServer(), current);
  EXPECT_TRUE(delegate->applicationActive());
  EXPECT_EQ(log.count("No sync items - aborting"), 2) << "an automatic sync after 901 s";

  // Sync wanted without Wi-Fi and without sync over cellular.
  defaults().setBool(JXSyncOverCellularKey, false);
  store->localWiFiReachability()->setNotReachable();
  store->updateWiFiReachability();
  returnAfter(clock, 1000);
  EXPECT_EQ(log.count("WiFi not available - not syncing."), 1);
  store->localWiFiReachability()->setReachableViaWiFi();
  store->updateWiFiReachability();
  platform::AlertView::dismissAll();
  store->setCurrentServer(nullptr, false);
  store->_removeServer(current);
}

TEST_F(ShellTest, PasteboardQuestionOnlyForNewWebAddressesWhileSignedIn) {
  auto delegate = launch();
  delegate->applicationDidBecomeActive();
  waitForBackgroundWork();
  ZelkMobileAppDelegate::Pasteboard pasteboard;
  delegate->setPasteboardReader([&] { return pasteboard; });
  std::vector<std::string> queued;
  delegate->setQueueURLAction([&](const std::string& address) { queued.push_back(address); });
  auto asked = [&] {
    auto alert = delegate->queueAlert();
    return alert && alert->isVisible();
  };
  auto activate = [&](const std::optional<std::string>& text, std::int64_t change) {
    pasteboard = {text, change};
    delegate->applicationWillResignActive();
    delegate->applicationDidBecomeActive();
    waitForBackgroundWork();
  };

  activate("http://example.com/movie", 1);
  EXPECT_FALSE(asked()) << "signed out";
  defaults().setString(JXCMyZelkAuthToken, "token");
  struct Case {
    const char* text;
    bool asks;
  };
  const std::vector<Case> cases = {
      {"ftp://example.com/file", false}, {"HTTP://example.com/", false}, {"http://", false},
      {"not an address", false},         {"https://example.com/a", true},
  };
  std::int64_t change = 10;
  for (const auto& c : cases) {
    activate(std::string(c.text), ++change);
    EXPECT_EQ(asked(), c.asks) << c.text;
  }
  auto alert = delegate->queueAlert();
  EXPECT_EQ(alert->title(), "Add URL to queue?");
  EXPECT_EQ(alert->message(), "Would you like to add this URL to your queue?\n\nhttps://example.com/a");
  alert->tapButtonAtIndex(1);
  EXPECT_EQ(queued, (std::vector<std::string>{"https://example.com/a"}));

  activate("https://example.com/a", change);  // the same contents: asked once
  EXPECT_FALSE(asked());
  defaults().removeObject(JXCMyZelkAuthToken);
}

TEST_F(ShellTest, BackgroundFetchAndTransferEvents) {
  auto delegate = makeRef<ZelkMobileAppDelegate>();
  std::optional<UIBackgroundFetchResult> result;
  delegate->performFetch([&](UIBackgroundFetchResult r) { result = r; });
  EXPECT_EQ(result, UIBackgroundFetchResult::noData);

  int completions = 0;
  std::optional<std::string> identifier;
  Ref<platform::Object> handler;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCameraUploadHandleBackgroundSessionEvents, [&](const platform::Notification& n) {
        if (auto* text = n.userInfo.at("sessionIdentifier").string()) identifier = *text;
        handler = n.userInfo.at("completionHandler").object();
      });
  delegate->handleEventsForBackgroundURLSession("uploads", [&] { ++completions; });
  EXPECT_EQ(identifier, "uploads");
  EXPECT_EQ(completions, 0) << "the delegate does not call it itself";
  auto completion = std::dynamic_pointer_cast<JXCBackgroundSessionCompletion>(handler);
  ASSERT_NE(completion, nullptr);
  (*completion)();
  EXPECT_EQ(completions, 1);
}

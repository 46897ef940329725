/*
 * Checks how the application delegate turns two network watchers and a few stored switches into
 * answers and notices. Tests set a watcher's flags or a switch and then read online() and its
 * relatives, or wait for the notices that follow. The watchers exist only after setupReachability,
 * so tests that touch them call it first. Notices arrive on other threads, so what observers
 * record is guarded by a mutex or atomic. The switches live in the shared user defaults and are
 * removed after each test. The last test covers the alerts shown for play queue groups.
 */
#include "app/ZelkMobileAppDelegate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/AlertView.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "playqueues/JXCPlayQueueGroup.h"
#include "tests/support/TestSupport.h"
#include "ui/kit/JXAlertView.h"

namespace {

struct Network {
  const char* name;
  platform::ReachabilityFlags wifi;      // the local Wi-Fi watcher's route
  platform::ReachabilityFlags internet;  // the Internet watcher's route
};

// Both usable routes set the first flag; the cellular one sets the fourth as well, which is how it
// differs from Wi-Fi.
const platform::ReachabilityFlags kNone{false, false, false, false};
const platform::ReachabilityFlags kWiFi{true, false, false, false};
const platform::ReachabilityFlags kCellular{true, false, false, true};

class ZelkMobileAppDelegateTest : public ::testing::Test {
 protected:
  // Removes the three switches the tests write, since the defaults are shared and a value left
  // there would change the answers in the next test.
  void TearDown() override {
    auto& d = platform::UserDefaults::standard();
    for (auto key : {JXCUseMobileDataKey, JXCOnlyShowSyncedContentKey, JXCMobileServerEnabledKey}) d.removeObject(key);
  }
  // Taken when the fixture is built, on the thread that also runs the test body.
  const std::thread::id mainThread_ = std::this_thread::get_id();
};

}  // namespace

TEST_F(ZelkMobileAppDelegateTest, NothingIsOnlineBeforeTheWatchersExist) {
  // A delegate of its own and not the shared one, so it surely has no watchers yet.
  auto delegate = makeRef<ZelkMobileAppDelegate>();
  EXPECT_FALSE(delegate->online());
  EXPECT_FALSE(delegate->isLocalWiFiReachable());
  EXPECT_FALSE(delegate->isInternetReachable());
  delegate->setupReachability();
  // On this machine the network is the loopback: reachable.
  EXPECT_TRUE(delegate->online());
  EXPECT_TRUE(delegate->isLocalWiFiReachable());
  EXPECT_TRUE(delegate->isInternetReachable());
  auto watcher = delegate->localWiFiReachability();
  delegate->setupReachability();
  EXPECT_EQ(delegate->localWiFiReachability(), watcher) << "set up once";
}

TEST_F(ZelkMobileAppDelegateTest, OnlineAnswers) {
  struct Case {
    Network network;
    bool useMobileData;
    bool online, localWiFi, internet;
  };
  // The two cellular rows show what the switch does: with mobile data off both online and Internet
  // are false, with it on both are true. The last row shows its limit: with local Wi-Fi present,
  // Internet over cellular counts even though the switch is off.
  const std::vector<Case> cases = {
      {{"Wi-Fi with Internet", kWiFi, kWiFi}, false, true, true, true},
      {{"Wi-Fi with Internet", kWiFi, kWiFi}, true, true, true, true},
      {{"Wi-Fi without Internet", kWiFi, kNone}, false, true, true, false},
      {{"cellular only", kNone, kCellular}, false, false, false, false},
      {{"cellular only", kNone, kCellular}, true, true, false, true},
      {{"nothing", kNone, kNone}, true, false, false, false},
      {{"Wi-Fi, Internet over cellular", kWiFi, kCellular}, false, true, true, true},
  };
  // One delegate serves all the rows, so each row sets the switch and both watchers anew and takes
  // nothing over from the row before.
  auto delegate = makeRef<ZelkMobileAppDelegate>();
  delegate->setupReachability();
  for (const auto& c : cases) {
    // Written straight to the defaults, past the delegate's setter, so no connectivity notice is
    // sent for it.
    platform::UserDefaults::standard().setBool(JXCUseMobileDataKey, c.useMobileData);
    delegate->localWiFiReachability()->setFlags(c.network.wifi);
    delegate->internetReachability()->setFlags(c.network.internet);
    std::string label = std::string(c.network.name) + (c.useMobileData ? ", mobile data on" : ", mobile data off");
    EXPECT_EQ(delegate->online(), c.online) << label;
    EXPECT_EQ(delegate->isLocalWiFiReachable(), c.localWiFi) << label;
    EXPECT_EQ(delegate->isInternetReachable(), c.internet) << label;
  }
  // Their announcements are not this test's business; none may reach the next one.
  delegate->localWiFiReachability()->stopNotifier();
  delegate->internetReachability()->stopNotifier();
}

TEST_F(ZelkMobileAppDelegateTest, WatcherChangesAreAnnouncedOffTheMainThread) {
  auto delegate = makeRef<ZelkMobileAppDelegate>();
  delegate->setupReachability();
  std::mutex mutex;
  std::vector<std::string> seen;
  std::atomic<bool> offMain{true};
  // Runs on whichever thread delivers the notice. A single delivery on the main thread turns
  // offMain to false for good; the lock guards the list that the test reads meanwhile.
  auto record = [&](const platform::Notification& n) {
    if (std::this_thread::get_id() == mainThread_) offMain = false;
    std::lock_guard lock(mutex);
    seen.push_back(n.name);
  };
  auto& center = platform::NotificationCenter::defaultCenter();
  auto t1 = center.addObserver(JXCLocalWiFiReachabilityChanged, record);
  auto t2 = center.addObserver(JXCInternetReachabilityChanged, record);
  auto t3 = center.addObserver(JXCConnectivityDidChange, record);
  auto count = [&] {
    std::lock_guard lock(mutex);
    return seen.size();
  };

  delegate->localWiFiReachability()->setFlags(kNone);
  // One change brings two notices, the watcher's own and then the general one. Waiting for both
  // before touching the second watcher keeps the order in the list fixed, so it can be compared as
  // a whole.
  ASSERT_TRUE(zelk::test::runUntil([&] { return count() == 2; }, 5));
  delegate->internetReachability()->setFlags(kNone);
  ASSERT_TRUE(zelk::test::runUntil([&] { return count() == 4; }, 5));
  delegate->internetReachability()->setFlags(kNone);  // no change, nothing to say
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{std::string(JXCLocalWiFiReachabilityChanged),
                                              std::string(JXCConnectivityDidChange),
                                              std::string(JXCInternetReachabilityChanged),
                                              std::string(JXCConnectivityDidChange)}));
  }
  EXPECT_TRUE(offMain);
  EXPECT_FALSE(delegate->online());
}

TEST_F(ZelkMobileAppDelegateTest, Switches) {
  auto delegate = makeRef<ZelkMobileAppDelegate>();
  std::atomic<int> changes{0};
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCConnectivityDidChange, [&](const platform::Notification&) { ++changes; });

  EXPECT_FALSE(delegate->onlyShowSyncedContent());
  delegate->setOnlyShowSyncedContent(true);
  // The key is written out here, not taken from the constant, so a changed spelling that would
  // lose users' stored setting is noticed.
  EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("JXCOnlyShowSyncedContent"));
  EXPECT_TRUE(delegate->onlyShowSyncedContent());
  ASSERT_TRUE(zelk::test::runUntil([&] { return changes == 1; }, 5));

  // Setting the value it already has still announces it.
  delegate->setUseMobileData(false);
  delegate->setUseMobileData(false);
  // One notice from the first switch and two from the repeated setting make 3. The count is waited
  // for because the notices do not arrive within the setter's call.
  ASSERT_TRUE(zelk::test::runUntil([&] { return changes == 3; }, 5));
  EXPECT_FALSE(delegate->useMobileData());

  // Set both ways: a launch earlier in the same process registers the
  // program's defaults, where the switch is on.
  platform::UserDefaults::standard().setBool("JXCMobileServerEnabled", false);
  EXPECT_FALSE(delegate->mobileServerEnabled());
  platform::UserDefaults::standard().setBool("JXCMobileServerEnabled", true);
  EXPECT_TRUE(delegate->mobileServerEnabled());
  EXPECT_EQ(ZelkMobileAppDelegate::sharedDelegate(), ZelkMobileAppDelegate::sharedDelegate());
}

TEST_F(ZelkMobileAppDelegateTest, QueueGroupAlertsAreTheSystemsAlerts) {
  // The test installs nothing: the function that shows alerts must already be in the services when
  // it runs.
  auto show = JXCPlayQueueGroup::services().showAlert;
  ASSERT_TRUE(show);
  show("Server Offline", "Bring your server online to retrieve this play queue.", "OK");
  auto visible = platform::AlertView::visibleAlerts();
  ASSERT_EQ(visible.size(), 1u);
  EXPECT_NE(std::dynamic_pointer_cast<JXAlertView>(visible.front()), nullptr);
  EXPECT_EQ(visible.front()->title(), "Server Offline");
  // The list of visible alerts is shared by the process, so the alert is removed before another
  // test counts them.
  platform::AlertView::dismissAll();
}

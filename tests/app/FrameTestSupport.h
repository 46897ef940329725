// A fixture for the application frame: a window holding a new root frame
// (phone or tablet, a system version), the shared delegate's watchers set
// to online or offline, the account signed in or out, and a clean slate
// afterwards (popovers, sheets, alerts and messages gone, online again).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/JXApplicationFrameViewController.h"
#include "app/JXNavigationController.h"
#include "app/ZelkMobileAppDelegate.h"
#include "ui/sync/JXSyncButton.h"
#include "core/JXCConnectivity.h"
#include "platform/DeviceProfile.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ui/alert/AlertView.h"
#include "platform/ui/alert/StatusBarOverlay.h"
#include "platform/ui/controller/FormSheetPresenter.h"
#include "platform/ui/controller/PopoverController.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/testing/Driver.h"
#include "platform/ui/testing/Input.h"
#include "playback/JXCPlayerManager.h"
#include "servers/JXAccountManager.h"
#include "servers/JXMyZelkServerConfig.h"
#include "playback/JXCLocalPlayer.h"
#include "sync/JXCSyncManager.h"
#include "tests/playback/RecordingConnection.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"

namespace zelk::test {

// The toolbar's sync button as the sync screens make it.
inline JXSyncButton& syncButtonOf(JXNavigationController& nav) { return static_cast<JXSyncButton&>(*nav.syncButton()); }

class FrameTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    // Shared objects that observe for the process: made outside the strict count.
    endStrictModeEarly();
    auto delegate = ZelkMobileAppDelegate::sharedDelegate();
    delegate->setupReachability();
    delegate->playerManager();
    JXCSyncManager::sharedManager();
    JXAccountManager::sharedManager();
    JXMyZelkServerConfig::sharedInstance();
    setOnline(true);
    signOut();
    // The shared services a frame first asks for (sync list, images, the
    // status overlay) stay for the process: a first frame is made here.
    static bool primed = false;
    if (!primed) {
      primed = true;
      auto frame = JXApplicationFrameViewController::make();
      frame->mainController()->updateSyncButtonState();
    }
    platform::RunLoop::main().runPending();
    restartStrictMode();
  }
  void TearDown() override {
    auto manager = ZelkMobileAppDelegate::sharedDelegate()->playerManager();
    if (!connections_.empty()) manager->setActivePlayer(manager->localPlayer());
    for (auto& c : connections_) manager->removeConnection(c);
    connections_.clear();
    for (auto& p : platform::ui::PopoverController::visiblePopovers()) p->dismissPopoverAnimated(false);
    for (auto& s : platform::ui::FormSheetPresenter::visibleFormSheets()) s->dismissAnimated(false);
    platform::AlertView::dismissAll();
    if (window_) {
      platform::ui::ViewController::setRootViewController(*window_, nullptr);
      window_->setHidden(true);
    }
    JXNavigationController::setMainController(nullptr);
    frame_.reset();
    nav_.reset();
    window_.reset();
    platform::ui::StatusBarOverlay::shared().reset();
    platform::RunLoop::main().runPending();
    platform::ui::testing::turn();
    setOnline(true);
    signOut();
    UITest::TearDown();
  }

  // A window holding a new frame on the device given.
  // appLook: the program's look and text metrics (for pictures).
  void makeFrame(const platform::DeviceProfile& profile, bool appLook = false) {
    platform::DeviceProfile::setCurrent(profile);
    window_ = platform::ui::Window::make(platform::ui::Screen::mainBounds());
    if (appLook) useAppLook(window_.get());
    frame_ = JXApplicationFrameViewController::make();
    nav_ = frame_->mainController();
    JXNavigationController::setMainController(nav_);
    platform::ui::ViewController::setRootViewController(*window_, frame_);
    window_->makeKeyAndVisible();
    platform::ui::testing::turn();
  }
  void makePhoneFrame(const std::string& version = "7.0") { makeFrame(platform::ui::phoneProfile(version)); }
  void makeTabletFrame(const std::string& version = "7.0") { makeFrame(platform::ui::tabletProfile(version)); }

  // The watchers report the route and the main queue has heard it.
  // A change is announced on the watchers' queues: this waits for the
  // announcement, then for the main-queue work it started.
  static void setOnline(bool online) {
    auto delegate = ZelkMobileAppDelegate::sharedDelegate();
    if (delegate->online() == online) return;
    std::atomic<int> heard{0};
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        JXCConnectivityDidChange, [&heard](const platform::Notification&) { ++heard; });
    int changes = 0;
    for (const auto& watcher : {delegate->localWiFiReachability(), delegate->internetReachability()}) {
      if (watcher->isReachable() != online) ++changes;
      if (online)
        watcher->setReachableViaWiFi();
      else
        watcher->setNotReachable();
    }
    runUntil([&] { return delegate->online() == online && heard.load() >= changes; }, 5);
    token.reset();
    for (int i = 0; i < 3; ++i) platform::RunLoop::main().runPending();
  }
  static void signIn() { platform::UserDefaults::standard().setString(JXCMyZelkAuthToken, "tok-frame"); }
  // Signed out as the account manager leaves it: the shared account client
  // drops the friend requests it holds, which a later frame's badge shows.
  static void signOut() {
    platform::UserDefaults::standard().removeObject(JXCMyZelkAuthToken);
    JXMyZelkServerConfig::sharedInstance()->refresh();
  }

  // Another player on the network (gone again at the end of the test).
  // The manager's players may observe past their removal: a test that adds
  // one calls endStrictModeEarly() before it makes its frame.
  template <class C = RecordingConnection>
  Ref<JXCPlayer> addPlayer(const std::string& name) {
    auto c = makeRef<C>(name);
    connections_.push_back(c);
    auto player = ZelkMobileAppDelegate::sharedDelegate()->playerManager()->addOrMergeConnection(c);
    for (int i = 0; i < 3; ++i) platform::RunLoop::main().runPending();
    return player;
  }

  // The title of the newest alert, or "" when none is shown.
  static std::string alertTitle() {
    auto alerts = platform::AlertView::visibleAlerts();
    return alerts.empty() ? std::string() : alerts.back()->title().value_or("");
  }
  static std::string alertMessage() {
    auto alerts = platform::AlertView::visibleAlerts();
    return alerts.empty() ? std::string() : alerts.back()->message().value_or("");
  }

  Ref<platform::ui::Window> window_;
  Ref<JXApplicationFrameViewController> frame_;
  Ref<JXNavigationController> nav_;
  std::vector<Ref<RecordingConnection>> connections_;
};

}  // namespace zelk::test

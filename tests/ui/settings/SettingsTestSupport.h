// The settings screens' fixture: a screen on the main navigation
// controller in a window, the device pinned per case, signing in and out
// through the stored account, and a clean slate afterwards (alerts gone,
// the touched user defaults and settings restored, the screen table's
// test factories removed).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/JXNavigationController.h"
#include "ui/kit/JXScreenTable.h"
#include "app/ZelkMobileAppDelegate.h"
#include "content/JXContentManager.h"
#include "platform/AlertView.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"
#include "platform/ui/controller/ViewController.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/testing/Driver.h"
#include "platform/ui/testing/TableDriver.h"
#include "servers/JXAccountManager.h"
#include "servers/JXConfigSettings.h"
#include "sync/JXCSyncManager.h"
#include "tests/support/UITestSupport.h"

namespace zelk::test {

// A phone or tablet on a system version, with or without a cellular
// interface and a camera.
inline platform::DeviceProfile settingsDevice(bool tablet, const char* version, bool cellular, bool camera = true) {
  auto profile = tablet ? platform::ui::tabletProfile(version) : platform::ui::phoneProfile(version);
  if (cellular) profile.interfaceNames.push_back("pdp_ip0");
  if (!camera) profile.machine = "iPad1,1";
  return profile;
}

class SettingsScreenTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    auto& defaults = platform::UserDefaults::standard();
    for (const char* key : kKeys) saved_[key] = defaults.objectForKey(key);
    // The shared stores the screens bind to keep their observers for the
    // process: made outside the strict count.
    endStrictModeEarly();
    JXConfigSettings::sharedInstance();
    JXCSyncManager::sharedManager();
    ZelkMobileAppDelegate::sharedDelegate()->setupReachability();
    ZelkMobileAppDelegate::sharedDelegate()->backgroundMusicPlayer();
    JXContentManager::sharedManager();
    restartStrictMode();
    // A main controller of the test's own: its bars take the look the test
    // asks for when they first enter a window, whatever ran before.
    main_ = makeRef<JXNavigationController>();
    JXNavigationController::setMainController(main_);
  }
  void TearDown() override {
    platform::AlertView::dismissAll();
    auto main = JXNavigationController::mainController();
    if (main->presentedViewController()) main->dismissViewController(false);
    main->setViewControllers({});
    if (window_) platform::ui::ViewController::setRootViewController(*window_, nullptr);
    window_.reset();
    JXNavigationController::setMainController(nullptr);
    main_.reset();
    platform::RunLoop::main().runPending();
    for (JXScreenKind kind : installed_) JXScreenTable::setFactory(kind, nullptr);
    installed_.clear();
    auto& defaults = platform::UserDefaults::standard();
    for (auto& [key, value] : saved_) defaults.setObject(key, value);
    UITest::TearDown();
  }

  // The screen as the root of the main navigation controller, shown.
  template <class T>
  Ref<T> show(Ref<T> screen) {
    window_ = platform::ui::Window::make();
    takeAppLook(*window_);
    auto main = JXNavigationController::mainController();
    main->setViewControllers({screen});
    platform::ui::ViewController::setRootViewController(*window_, main);
    window_->makeKeyAndVisible();
    platform::ui::testing::turn();
    return screen;
  }
  // Scrolls the row into view, then taps it.
  static bool tapRow(platform::ui::TableView& table, const platform::ui::IndexPath& path) {
    table.scrollToRowAtIndexPath(path, platform::ui::TableViewScrollPosition::middle, false);
    platform::ui::testing::turn();
    return platform::ui::testing::tapRow(table, path);
  }
  Ref<platform::ui::ViewController> top() const { return JXNavigationController::mainController()->topViewController(); }

  // A screen of `kind` for the case (removed again at the end).
  void install(JXScreenKind kind, std::function<Ref<platform::ui::ViewController>()> make) {
    JXScreenTable::setFactory(kind, [make](const JXScreenRequest&) { return make(); });
    installed_.push_back(kind);
  }

  static void signIn() { platform::UserDefaults::standard().setString(JXCMyZelkAuthToken, "settings-token"); }
  static void signOut() { platform::UserDefaults::standard().removeObject(JXCMyZelkAuthToken); }

  // Title and message of the newest visible alert.
  static std::optional<std::pair<std::string, std::string>> alert() {
    auto alerts = platform::AlertView::visibleAlerts();
    if (alerts.empty()) return std::nullopt;
    auto& a = alerts.back();
    return std::make_pair(a->title().value_or(""), a->message().value_or(""));
  }

  Ref<platform::ui::Window> window_;
  Ref<JXNavigationController> main_;

 private:
  static constexpr const char* kKeys[] = {
      "JXCMyZelkAuthToken", "JXCOnlyShowSyncedContent", "JXCUseMobileData", "JXCMobileServerEnabled",
      "JXCShareSyncedContent", "JXCShareAssets", "JXDirectPlayMode", "JXExtrasPrefixCount", "JXTVOutEnabled",
      "JXThemeMusicEnabled", "JXThemeMusicVolume", "JXAllowRemotePlay", "JXAnalyticsOptOut",
      "JXCUseUniversalTranscoder", "JXPreferSyncedContent", "JXPromptForURLFromPasteboard",
      "JXHomeScreenSectionOrder", "JXHomeScreenEnabledSections"};
  std::map<std::string, platform::Value> saved_;
  std::vector<JXScreenKind> installed_;
};

}  // namespace zelk::test

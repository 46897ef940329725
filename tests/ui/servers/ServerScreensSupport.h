// The fixture of the server-management screens: the shared settings store
// emptied before and after, signed out, online on Wi-Fi, the account
// service's host moved off 127.0.0.1 (so the fakes' records are not taken
// for account-service records), and the main navigation controller in a
// window with a plain root, on which screens are presented as sheets the
// way the toolbar does. Media servers are table-driven fakes on loopback.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/JXNavigationController.h"
#include "content/JXContentManager.h"
#include "core/JXCNetworkEndpoints.h"
#include "platform/AlertView.h"
#include "platform/ObserverCount.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/testing/Driver.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/TableDriver.h"
#include "servers/JXAccountManager.h"
#include "sync/JXCSyncManager.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXServerConfig.h"
#include "servers/ZelkConnection.h"
#include "tests/servers/FakeAccountService.h"
#include "tests/servers/ReachabilityTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "ui/kit/JXProgressHUD.h"

namespace zelk::test {

// A media server answering from a table ("GET /" and so on); its root
// document names the identifier given.
class FakeMediaService : public FakeHTTPService {
 public:
  explicit FakeMediaService(const std::string& identifier = "machine-1", const std::string& name = "Attic")
      : FakeHTTPService(std::make_unique<testhttp::Server>()) {
    started_ = start();
    set("GET", "/", FakeAnswer(200, rootDocument(identifier, name)));
    set("GET", "/library/sections", FakeAnswer(200, "<MediaContainer size=\"0\"/>"));
  }
  static std::string rootDocument(const std::string& identifier, const std::string& name) {
    return "<?xml version=\"1.0\"?><MediaContainer machineIdentifier=\"" + identifier +
           "\" friendlyName=\"" + name + "\" version=\"1.2.3.4-abc\"/>";
  }
  bool started() const { return started_; }
  platform::Dictionary connection(JXCConnectionType type = JXCConnectionType::manual,
                                  const std::string& host = kPrivateHost) const {
    return ZelkConnection::connectionWithHost(host, std::to_string(port()), type);
  }

 private:
  bool started_ = false;
};

inline Ref<JXServerConfig> serverRecord(const std::string& identifier, const std::string& name,
                                        std::vector<platform::Dictionary> connections, bool owned = true) {
  auto server = JXServerConfig::create();
  server->setIdentifier(identifier);
  server->setFriendlyName(name);
  server->setOwned(owned);
  server->setConnections(std::move(connections));
  return server;
}

// A record whose first connection is in use, tested.
inline Ref<JXServerConfig> reachableRecord(const std::string& identifier, const std::string& name,
                                           std::vector<platform::Dictionary> connections, bool owned = true) {
  auto server = serverRecord(identifier, name, std::move(connections), owned);
  auto list = server->connections();
  if (!list.empty()) server->setCurrentConnection(list.front());
  server->setReachabilityChecked(true);
  return server;
}

inline std::vector<std::string> alertTexts() {
  std::vector<std::string> out;
  for (const auto& alert : platform::AlertView::visibleAlerts())
    out.push_back(alert->title().value_or("") + " | " + alert->message().value_or(""));
  return out;
}

class ServerScreensTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    endStrictModeEarly();
    // The process-wide objects these screens reach keep their observers.
    JXConfigSettings::sharedInstance();
    JXAccountManager::sharedManager();
    JXMyZelkServerConfig::sharedInstance();
    JXContentManager::sharedManager();
    JXCSyncManager::sharedManager();
    // The first reachability test of the process makes shared objects too.
    static bool tested = false;
    if (!tested) {
      tested = true;
      FakeMediaService fake("warm-up", "Warm-up");
      auto record = serverRecord("warm-up", "Warm-up", {fake.connection()});
      std::async(std::launch::async, [record] { record->updateReachability(); }).get();
      platform::ui::testing::wait(0.3);
    }
    setOnline(true);
    setWiFi(true);
    endpoints_ = JXCNetworkEndpoints::current();
    JXCNetworkEndpoints::update([](JXCNetworkEndpointValues& v) {
      v.accountServiceHost = "127.0.0.9";
      v.wideAreaHostSuffix.clear();
    });
    clearStore();
    signOut();
    platform::AlertView::dismissAll();
    window_ = platform::ui::Window::make();
    takeAppLook(*window_);
    auto main = JXNavigationController::mainController();
    main->setViewControllers({makeRef<platform::ui::ViewController>()});
    platform::ui::ViewController::setRootViewController(*window_, main);
    window_->makeKeyAndVisible();
    platform::ui::testing::turn();
    // What the set-up set off (the warm-up's answers, the store's and the
    // account's notices) may still be registering and letting go of
    // observers on other threads: the count starts once it has settled.
    long last = -1;
    auto settledSince = std::chrono::steady_clock::now();
    runUntil(
        [&] {
          const long now = platform::liveObserverRegistrations().load();
          if (now != last) {
            last = now;
            settledSince = std::chrono::steady_clock::now();
          }
          return std::chrono::steady_clock::now() - settledSince > std::chrono::milliseconds(300);
        },
        5);
    restartStrictMode();
  }
  void TearDown() override {
    platform::AlertView::dismissAll();
    auto main = JXNavigationController::mainController();
    waitForOverlays();
    // Pushes, pops and overlay fades end first; what they hold goes with them.
    platform::ui::testing::wait(0.5);
    if (main->presentedViewController()) main->dismissViewController(false);
    main->setViewControllers({});
    platform::ui::testing::wait(0.1);
    if (window_) platform::ui::ViewController::setRootViewController(*window_, nullptr);
    window_.reset();
    clearStore();
    signOut();
    JXCNetworkEndpoints::set(endpoints_);
    platform::RunLoop::main().runPending();
    UITest::TearDown();
  }

  static Ref<JXConfigSettings> store() { return JXConfigSettings::sharedInstance(); }
  static void clearStore() {
    auto s = store();
    for (const auto& server : s->servers()) server->cancelReachabilityUpdate();
    s->setCurrentServer(nullptr, false);
    s->setServers({});
    s->setSyncItemsTest(nullptr);
  }
  static void signIn() {
    auto& d = platform::UserDefaults::standard();
    d.setString(JXCMyZelkAuthToken, "tok-account");
    d.setString(JXCMyZelkUsername, "ann");
    d.setString(JXCMyZelkEmailKey, "ann@example.com");
    d.setString(JXCMyZelkAccountID, "42");
  }
  static void signOut() { JXAccountManager::sharedManager()->clearAllAccountData(); }

  // Presents the screen as the toolbar does: in a sheet of its own.
  Ref<platform::ui::NavigationController> present(const Ref<platform::ui::ViewController>& screen) {
    auto nav = JXNavigationController::mainController()->presentNavigationSheetForViewController(screen);
    EXPECT_TRUE(runUntil([&] { return screen->isVisible(); }));
    platform::ui::testing::turn();
    return nav;
  }
  // Pushes on the sheet and waits until it shows.
  static void waitVisible(const Ref<platform::ui::ViewController>& screen) {
    EXPECT_TRUE(runUntil([&] { return screen->isVisible(); }));
    platform::ui::testing::turn();
  }
  // Until no overlay with work is up (its completion has run).
  static bool waitForOverlays(double seconds = 10) {
    auto main = JXNavigationController::mainController();
    bool done = runUntil([&] { return main->visibleHUDTexts().empty(); }, seconds);
    platform::ui::testing::wait(0.1);
    return done;
  }
  static bool waitForAlert(double seconds = 5) {
    return runUntil([] { return !platform::AlertView::visibleAlerts().empty(); }, seconds);
  }

  JXCNetworkEndpointValues endpoints_;
  Ref<platform::ui::Window> window_;
};

}  // namespace zelk::test

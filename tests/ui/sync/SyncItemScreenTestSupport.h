// The sync item screens' fixture: the sync screens' fixture over the fake
// account service (signed in, a sync list served and loaded through the real
// sync manager), a media-server record on a loopback fake that the listed
// items belong to, and the main navigation controller in a window.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "app/ZelkMobileAppDelegate.h"
#include "core/UIDevice.h"
#include "platform/AlertView.h"
#include "platform/UserDefaults.h"
#include "platform/ui/alert/ActionSheet.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCSyncManager.h"
#include "tests/servers/AccountTestSupport.h"
#include "tests/sync/SyncFakes.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/sync/SyncScreenTestSupport.h"

namespace zelk::test {

inline std::string syncDevice() { return UIDevice::currentDevice()->identifier(); }
inline std::string syncItemsPath() { return "/devices/" + syncDevice() + "/sync_items"; }

// One "SyncItem" of the account service's list.
inline std::string syncItemXML(int id, const std::string& title, const std::string& type = "movie",
                               const std::string& kind = "directory", const std::string& policy = "scope=\"count\" value=\"5\"",
                               const std::string& status = "state=\"complete\" itemsCount=\"3\"") {
  return "<SyncItem id=\"" + std::to_string(id) + "\" version=\"1\" title=\"" + title +
         "\" rootTitle=\"Movies\" metadataType=\"" + type + "\"><Server machineIdentifier=\"srv-den\"/>"
         "<Location uri=\"library://sec/" + kind + "/%2Flibrary%2Fsections%2F1%2Fall\"/><Policy " + policy +
         "/><Status " + status + "/></SyncItem>";
}

class SyncItemScreenFixture : public AccountServiceFixtureOver<SyncScreenTest> {
 protected:
  void SetUp() override {
    // Shared objects that live past the test: made before the strict count.
    media_.http().Put(".*", [this](const testhttp::Request& req, testhttp::Response& res) {
      if (failFileActions_.load() && req.path.find("/files/") != std::string::npos) res.status = 500;
      else res.set_content("", "text/plain");
    });
    ASSERT_TRUE(media_.start());
    record_ = JXServerConfig::create<ProbeRecord>();  // a run's probe changes nothing
    record_->setIdentifier(std::string("srv-den"));
    record_->setFriendlyName(std::string("Den"));
    record_->setCurrentConnection(
        record_->addConnection("127.0.0.1", std::to_string(media_.port()), JXCConnectionType::discovered));
    record_->setReachabilityChecked(true);
    serversBefore_ = JXConfigSettings::sharedInstance()->servers();
    JXConfigSettings::sharedInstance()->setServers({record_});
    AccountServiceFixtureOver<SyncScreenTest>::SetUp();
    platform::UserDefaults::standard().setBool("JXSyncOnModifyItem", false);
    signIn();
  }
  void TearDown() override {
    platform::AlertView::dismissAll();
    for (const auto& sheet : platform::ui::ActionSheet::visibleSheets()) sheet->dismissWithClickedButtonIndex(-1, false);
    auto main = JXNavigationController::mainController();
    runUntil([&] { return main->visibleHUDTexts().empty(); }, 10);
    runUntil([&] { return !main->HUD(); }, 5);  // the check-mark overlay too
    main->dismissCalloutView();
    runUntil([] { return !JXCSyncManager::sharedManager()->runPending(); }, 10);
    if (main->presentedViewController()) main->dismissViewController(false);
    main->setViewControllers({});
    if (window_) platform::ui::ViewController::setRootViewController(*window_, nullptr);
    window_.reset();
    shown_.reset();
    platform::ui::testing::turn();
    platform::RunLoop::main().runPending();
    // The screens' observers are counted here, before the shared objects change.
    endStrictModeEarly();
    // Background updates and runs end before the next test; what they
    // report goes with this test.
    platform::ui::testing::wait(0.5);
    platform::AlertView::dismissAll();
    runUntil([] { return !JXCSyncManager::sharedManager()->runPending(); }, 10);
    for (int id : {1, 2, 3, 4, 12, 13}) JXCSyncManager::sharedManager()->removeMediaStatesForSyncItemId(id);
    JXCSyncManager::sharedManager()->cancelSyncInBackground(false, false);
    platform::RunLoop::main().runFor(platform::Seconds(0.3));
    JXConfigSettings::sharedInstance()->setServers(serversBefore_);
    AccountServiceFixtureOver<SyncScreenTest>::TearDown();
    media_.stop();
  }
  void serveList(const std::vector<std::string>& items) {
    std::string doc = "<?xml version=\"1.0\"?><SyncList clientIdentifier=\"" + syncDevice() +
                      "\" version=\"2\" id=\"1\"><SyncItems>";
    for (const auto& i : items) doc += i;
    service_.set("GET", syncItemsPath() + ".xml", FakeAnswer(200, doc + "</SyncItems></SyncList>"));
    offMain([] {
      JXCSyncManager::sharedManager()->refreshSyncList();
      return 0;
    });
  }
  static std::vector<std::string> alertTitles() {
    std::vector<std::string> out;
    for (const auto& a : platform::AlertView::visibleAlerts()) out.push_back(a->title().value_or(""));
    return out;
  }
  static bool settle(double timeout = 10) {
    auto main = JXNavigationController::mainController();
    bool done = runUntil([&] { return main->visibleHUDTexts().empty(); }, timeout);
    platform::ui::testing::wait(0.6);
    return done;
  }
  // The request's query as it travelled.
  static std::string rawQuery(const testhttp::Request& request) {
    size_t q = request.target.find('?');
    return q == std::string::npos ? std::string() : request.target.substr(q + 1);
  }

  std::atomic<bool> failFileActions_{false};
  LoopbackHTTPServer media_;
  Ref<ProbeRecord> record_;
  std::vector<Ref<JXServerConfig>> serversBefore_;
};

}  // namespace zelk::test

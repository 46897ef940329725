// The fixture of the filter screens: the section fake on 127.0.0.1 (with
// the playlist requests of a smart playlist), a server record of it, the
// real play-queue manager with its overlay and alerts recorded, and a
// window holding a root frame whose main navigation controller shows the
// catalog of the section.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/JXScreens.h"
#include "app/JXApplicationFrameViewController.h"
#include "app/JXNavigationController.h"
#include "ui/kit/JXScreenTable.h"
#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "model/JXCFilterObject.h"
#include "platform/AlertView.h"
#include "platform/UserDefaults.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controller/PopoverController.h"
#include "platform/ui/testing/Driver.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/TableDriver.h"
#include "playqueues/JXPlayQueueManager.h"
#include "search/JXCFilterController.h"
#include "search/JXCFilterTypeObject.h"
#include "servers/JXServerConfig.h"
#include "tests/content/ContentTestSupport.h"
#include "tests/search/SectionServerFake.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "ui/browse/JXCatalogViewController.h"
#include "ui/filter/JXEnhancedFilterSelectionViewController.h"
#include "ui/filter/JXEnhancedFilterViewController.h"
#include "ui/kit/JXKitImages.h"
#include "ui/queue/JXQueueImages.h"

// Declared here at global scope, since the same line inside the namespace below would name a
// different function.
void JXRegisterScreens();

namespace zelk::test::filter {

// Overwrites the stored filter values, cached query strings, fixed views, sorts and types with
// empty dictionaries. It runs before and after each test, so that no choice leaks from one to the
// next.
inline void forgetFilterChoices() {
  for (std::string_view key : {JXCSavedFilterValuesKey, JXCCachedDirectoryKeyAndQueryStrings, JXCSelectedFilterStatics,
                               JXCSelectedSorts, JXCSelectedTypes})
    platform::UserDefaults::standard().setObject(key, platform::Dictionary());
}

// The title is fixed, whatever name was posted, and the key is the path from which the items of
// the new playlist are then loaded.
inline std::string smartPlaylistAnswer() {
  return "<MediaContainer size=\"1\"><Playlist ratingKey=\"34\" key=\"/playlists/34/items\" title=\"Late Shows\" "
         "playlistType=\"video\" smart=\"1\"/></MediaContainer>";
}

class FilterScreenTest : public UITest {
 protected:
  // What the play-queue manager reports through its replaced services. The lock is there because
  // those may be called from other threads while the test reads the lists.
  struct Record {
    std::mutex mutex;
    std::vector<std::string> overlays;
    std::vector<std::string> alerts;
  };

  void SetUp() override {
    UITest::SetUp();
    endStrictModeEarly();
    content::setOnline(true);
    forgetFilterChoices();
    registerKitImages();
    registerQueueImages();
    platform::AlertView::dismissAll();
    JXRegisterScreens();
    // The services in use are kept before they are replaced, so that TearDown can put them back.
    previous_ = JXPlayQueueManager::services();
    JXPlayQueueManagerServices services;
    // The services capture the shared record and not the fixture, so a call that arrives late
    // still finds it alive.
    auto record = record_;
    // Stands in for the overlay: it notes the text, returns at once, runs the work on a background
    // queue and only then sends the completion to the main queue. A test must therefore keep the
    // main loop running to see the completion.
    services.showHUD = [record](const std::string& text, std::function<void()> work, std::function<void()> completion) {
      {
        std::lock_guard lock(record->mutex);
        record->overlays.push_back(text);
      }
      platform::DispatchQueue::global().async([work, completion] {
        work();
        runOnMainQueueAsync(completion);
      });
    };
    services.showAlert = [record](const std::string& title, const std::string& message, const std::string&) {
      std::lock_guard lock(record->mutex);
      record->alerts.push_back(title + " / " + message);
    };
    JXPlayQueueManager::setServices(std::move(services));
    server_ = mediaServerRecord("0.9.9.13");
  }

  // A media-server record of the fake of that version (playlists from 0.9.9.13 on).
  Ref<JXServerConfig> mediaServerRecord(const std::string& version) {
    auto record = JXServerConfig::create();
    record->setIdentifier("filter-" + std::to_string(++serial_) + "-" + version);
    record->setFriendlyName("Den");
    record->setVersion(version);
    record->setCurrentConnection(
        record->addConnection("127.0.0.1", std::to_string(fake_.port()), JXCConnectionType::manual));
    record->setReachabilityChecked(true);
    return record;
  }

  void TearDown() override {
    auto main = JXNavigationController::mainController();
    // Lets overlays and transitions finish before the controllers are taken apart. After 5 s it
    // goes on regardless, since the result isn't checked.
    runUntil([&] { return main->visibleHUDTexts().empty() && !main->isInTransition(); }, 5);
    for (auto& p : platform::ui::PopoverController::visiblePopovers()) p->dismissPopoverAnimated(false);
    platform::AlertView::dismissAll();
    // The condition is never met, so the main loop runs for the full 0.6 s, which is longer than
    // either delayed step.
    runUntil([] { return false; }, 0.6);  // the panel's 0.3 s and the playlist's 0.4 s steps end here
    // The frame and the window exist only if the test called showCatalog(), hence the checks here
    // and on the next line. The controllers are taken out of the window before the references to
    // them are dropped.
    if (frame_) frame_->mainController()->setViewControllers({});
    if (window_) platform::ui::ViewController::setRootViewController(*window_, nullptr);
    JXNavigationController::setMainController(nullptr);
    catalog_.reset();
    frame_.reset();
    window_.reset();
    // Gives blocks still waiting on the main queue a last chance to run while the recording
    // services are in place.
    platform::RunLoop::main().runFor(platform::Seconds(0.05));
    JXPlayQueueManager::setServices(previous_);
    // Clears the factory of every kind from 0 up to and including featureConfirmation. The loop
    // relies on that being the last kind; one added behind it would keep its factory.
    for (int kind = 0; kind <= int(JXScreenKind::featureConfirmation); ++kind)
      JXScreenTable::setFactory(JXScreenKind(kind), nullptr);
    forgetFilterChoices();
    UITest::TearDown();
  }

  // The frame in a window, the section's catalog on its main navigation.
  void showCatalog(JXCObjectType type = JXCObjectType::show, bool look = false) {
    window_ = platform::ui::Window::make();
    if (look)
      useAppLook(window_.get());
    else
      takeAppLook(*window_);
    frame_ = JXApplicationFrameViewController::make();
    // The frame's navigation controller becomes the app-wide main one before the frame is put into
    // the window, so that it is already known when the screens appear.
    JXNavigationController::setMainController(frame_->mainController());
    platform::ui::ViewController::setRootViewController(*window_, frame_);
    window_->makeKeyAndVisible();
    section_ = search::makeSection(server_, type);
    auto list = makeRef<JXCContainer>(Ref<JXCServer>(server_), std::string(search::kSectionPath));
    list->setSource(section_);
    catalog_ = JXCatalogViewController::withContainer(list);
    frame_->mainController()->setViewControllers({catalog_});
    platform::ui::testing::turn();
    // The catalog gets its container by way of a request, so tests may use its content only after
    // this wait. An ASSERT is possible here because the function returns nothing.
    ASSERT_TRUE(runUntil([&] { return catalog_->container() != nullptr; }, 5));
  }

  // The filter button's tap: the filters load under "Loading", then the side panel.
  Ref<JXEnhancedFilterViewController> openFilterScreen() {
    // EXPECT and a null return take the place of ASSERT, which can't be used in a function that
    // returns a value. Callers have to check the result before using it.
    EXPECT_TRUE(catalog_->filterButton());
    if (!catalog_->filterButton()) return nullptr;
    EXPECT_TRUE(platform::ui::testing::tap(*catalog_->filterButton()));
    EXPECT_TRUE(runUntil([&] { return frame_->supplementaryViewController() != nullptr; }, 5));
    auto panel = std::dynamic_pointer_cast<platform::ui::NavigationController>(frame_->supplementaryViewController());
    if (!panel || panel->viewControllers().empty()) return nullptr;
    // Outlasts the panel's 0.3 s opening, so that taps made afterwards meet rows at their final
    // place.
    platform::ui::testing::wait(0.35);
    return std::dynamic_pointer_cast<JXEnhancedFilterViewController>(panel->viewControllers().front());
  }

  // "title:rows" per table section, the statics' section titled "-".
  static std::string shape(JXEnhancedFilterViewController& screen) {
    auto& table = *screen.tableView();
    std::string out;
    for (long s = 0; s < table.numberOfSections(); ++s) {
      if (s) out += "|";
      // A section without a header is written as "-". A fixed-view section of two rows followed by
      // three filters reads "-:2|Filter:3".
      out += screen.titleForHeaderInSection(table, s).value_or("-") + ":" + std::to_string(table.numberOfRowsInSection(s));
    }
    return out;
  }
  // The texts of a section's rows, with ✓ for a checkmark and the detail text in brackets.
  static std::string rows(JXEnhancedFilterViewController& screen, long section) {
    auto& table = *screen.tableView();
    std::string out;
    for (long r = 0; r < table.numberOfRowsInSection(section); ++r) {
      // The cells are requested from the screen itself and not taken from those on display, so
      // rows scrolled out of sight are covered too. A result may read "Genre [Comedy, Drama],
      // Year, Unwatched".
      auto cell = screen.cellForRowAtIndexPath(table, platform::ui::IndexPath::forRow(r, section));
      if (r) out += ", ";
      out += cell->textLabel().text();
      if (cell->accessoryType() == platform::ui::TableViewCellAccessoryType::checkmark) out += " ✓";
      if (auto* detail = cell->detailTextLabel(); detail && !detail->text().empty()) out += " [" + detail->text() + "]";
    }
    return out;
  }
  // The query of the latest content request of the section, after `before` of them.
  std::string nextContentQuery(std::size_t before) {
    // The count has to be taken before the action that causes the request. If none comes within 5
    // s the test is marked as failed and goes on with the last older query, or an empty string if
    // there was none.
    EXPECT_TRUE(runUntil([&] { return fake_.queries(allPath()).size() > before; }, 5)) << "no new content request";
    const auto queries = fake_.queries(allPath());
    return queries.empty() ? std::string() : queries.back();
  }
  // Counts only requests to the section's "all" path; other fixed views such as onDeck load from
  // another path and aren't included.
  std::size_t contentRequests() { return fake_.queries(allPath()).size(); }
  static std::string allPath() { return std::string(search::kSectionPath) + "/all"; }

  std::vector<std::string> overlays() {
    std::lock_guard lock(record_->mutex);
    return record_->overlays;
  }
  std::vector<std::string> alerts() {
    // Returns a copy made under the lock, so the caller can look through it while further alerts
    // are being recorded.
    std::lock_guard lock(record_->mutex);
    return record_->alerts;
  }
  static Ref<platform::AlertView> onlyAlert() {
    auto shown = platform::AlertView::visibleAlerts();
    // Null stands for no alert as well as for more than one, so a test that gets an alert also
    // knows that nothing else is on show.
    return shown.size() == 1 ? shown.front() : nullptr;
  }

  // Guards playlistStatus_. Both are declared ahead of fake_, whose handler uses them, because
  // members are destroyed in reverse order and so these outlive the server.
  std::mutex answerMutex_;
  int playlistStatus_ = 200;
  search::SectionServerFake fake_{30, [this](testhttp::Server& http) {
                                    http.Post("/playlists", [this](const testhttp::Request&, testhttp::Response& res) {
                                      // The status is read at each request, so a test can turn the
                                      // server from accepting to refusing halfway through.
                                      std::lock_guard lock(answerMutex_);
                                      res.status = playlistStatus_;
                                      res.set_content(smartPlaylistAnswer(), "text/xml");
                                    });
                                    http.Get("/playlists/34/items", [](const testhttp::Request&, testhttp::Response& res) {
                                      res.set_content("<MediaContainer size=\"1\"><Video key=\"/library/metadata/7\" "
                                                      "type=\"episode\" title=\"Pilot\" playlistItemID=\"1\"/>"
                                                      "</MediaContainer>",
                                                      "text/xml");
                                    });
                                  }};
  Ref<JXServerConfig> server_;
  Ref<JXCLibrarySectionObject> section_;
  Ref<JXCatalogViewController> catalog_;
  Ref<JXApplicationFrameViewController> frame_;
  Ref<platform::ui::Window> window_;
  JXPlayQueueManagerServices previous_;
  std::shared_ptr<Record> record_ = std::make_shared<Record>();
  static inline int serial_ = 0;
};

}  // namespace zelk::test::filter

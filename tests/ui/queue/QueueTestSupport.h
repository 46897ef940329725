// The fixture of the play-queue screen tests: the fake media server on
// 127.0.0.1 with a record of it, the real play-queue manager (its player
// hand-over, overlay and alerts played by recorders that hold only shared
// records), one player with its queue group, a window, and builders of
// server queue windows and playlists on that server.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/JXNavigationController.h"
#include "app/ZelkMobileAppDelegate.h"
#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "model/JXCMediaObject.h"
#include "platform/AlertView.h"
#include "platform/Dispatch.h"
#include "platform/ImageCache.h"
#include "platform/RunLoop.h"
#include "platform/ui/alert/ActionSheet.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controller/ViewController.h"
#include "platform/ui/testing/Driver.h"
#include "platform/ui/testing/TableDriver.h"
#include "playback/JXCPlayer.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXCPlaylist.h"
#include "playqueues/JXPlayQueueManager.h"
#include "tests/content/ContentTestSupport.h"
#include "tests/playqueues/PlayQueueServerFake.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "ui/kit/JXKitImages.h"
#include "ui/objectviews/JXImageLoader.h"
#include "ui/queue/JXPlayQueueTableViewController.h"
#include "ui/queue/JXQueueImages.h"

namespace zelk::test::queue {

// Items "<Track>" (audio) or "<Video>" with play-queue item ids from `first`.
inline std::string items(int count, int first = 101, bool audio = true) {
  // One number serves as library key, title, queue item id and playlist item id, so items(2) gives
  // "Song 101" and "Song 102" and a row's title tells a test which id it carries. Both formats
  // take the same four integers in a row; a new attribute needs its argument in both branches. A
  // count of zero gives an empty string.
  std::string out;
  for (int i = 0; i < count; ++i) {
    const int id = first + i;
    out += platform::format(
        audio ? "<Track key=\"/library/metadata/%i\" type=\"track\" title=\"Song %i\" grandparentTitle=\"Artist\" "
                "parentTitle=\"Album\" duration=\"185000\" playQueueItemID=\"%i\" playlistItemID=\"%i\"/>"
              : "<Video key=\"/library/metadata/%i\" type=\"movie\" title=\"Movie %i\" duration=\"5400000\" "
                "playQueueItemID=\"%i\" playlistItemID=\"%i\"/>",
        id, id, id, id);
  }
  return out;
}

// A server queue window: the selected item and, when given, the last item
// added to Up Next.
inline std::string window(const std::string& children, int selected, int version = 2, int lastAdded = -1,
                          int iden = 12) {
  // The total count stays at 50 whatever the children, so the answer reads as a slice of a longer
  // queue. A negative lastAdded leaves its attribute out altogether instead of sending a negative
  // id. The default iden of 12 matches the path serverQueue() gives the manager.
  return platform::format("<MediaContainer playQueueID=\"%i\" playQueueVersion=\"%i\" playQueueSelectedItemID=\"%i\" "
                          "playQueueSelectedItemOffset=\"0\" playQueueTotalCount=\"50\"%@>%@</MediaContainer>",
                          iden, version, selected,
                          lastAdded < 0 ? std::string() : platform::format(" playQueueLastAddedItemID=\"%i\"", lastAdded),
                          children);
}

// SetUp replaces the manager's services with closures that write to a shared record, then builds
// the server record, the window and its root. A test makes a queue with serverQueue(),
// installQueue() or playlistQueue(), hands its screen to show(), and reads the outcome through
// shape(), titles(), overlays() and alerts(). TearDown waits for the requests to die down before
// it puts the earlier services back.
class QueueScreenTest : public UITest {
 protected:
  // Held by shared_ptr in the service closures as well as in the fixture, so a closure called late
  // still finds it alive. The mutex guards the vectors.
  struct Record {
    std::mutex mutex;
    std::vector<std::string> overlays;
    std::vector<Ref<JXCMediaObject>> plays;
    std::vector<std::string> alerts;
  };

  void SetUp() override {
    UITest::SetUp();
    // Shared managers observe for the whole process: made outside the count.
    endStrictModeEarly();
    // A server that did not start ends SetUp here, so the window, root and player stay null;
    // TearDown still runs after that.
    ASSERT_TRUE(fake_.started());
    ZelkMobileAppDelegate::sharedDelegate()->playerManager();
    JXContentManager::sharedManager();
    JXImageLoader::clearCache();
    content::setOnline(true);
    registerKitImages();
    registerQueueImages();
    platform::AlertView::dismissAll();
    platform::ui::ActionSheet::dismissAll();
    // Taken before setServices() below replaces them; TearDown hands this copy back.
    previous_ = JXPlayQueueManager::services();
    // The defaults outlive a single test, so each of the three keys is written as not active
    // before the player exists; otherwise a flag left by an earlier test could still be read.
    for (const char* key : {"kPlayQueueAudioIdentificationKey", "kPlayQueuePhotoIdentificationKey",
                            "kPlayQueueVideoIdentificationKey"})
      platform::UserDefaults::standard().setObject(key, platform::Dictionary{{"kPlayQueueActiveKey", false}});
    player_ = JXCPlayer::create();
    JXPlayQueueManagerServices services;
    auto record = record_;
    // The manager keeps these closures until TearDown swaps them, so a strong reference here would
    // extend the player's life. Once the player is gone lock() gives null, which the two closures
    // below check for.
    WeakRef<JXCPlayer> weakPlayer = player_;
    services.activePlayer = [weakPlayer] { return weakPlayer.lock(); };
    services.activePlayQueue = [](const Ref<JXCPlayer>& player) { return player ? player->activePlayQueue() : nullptr; };
    services.refreshPlayQueue = [](const Ref<JXCPlayer>& player, const Ref<JXCPlayQueue>& queue) {
      if (player) player->refreshPlayQueue(queue);
    };
    services.playObject = [record](const Ref<JXCMediaObject>& item, const Ref<JXCPlayer>&) {
      std::lock_guard lock(record->mutex);
      record->plays.push_back(item);
    };
    services.showHUD = [record](const std::string& text, std::function<void()> work, std::function<void()> completion) {
      {
        // The text is recorded at once, and the inner scope releases the lock before the work is
        // queued, so work that itself records something does not deadlock.
        std::lock_guard lock(record->mutex);
        record->overlays.push_back(text);
      }
      // The work runs off the main thread and its completion is queued to the main one afterwards,
      // so a test must let the main run loop turn before it sees the completion's effects.
      platform::DispatchQueue::global().async([work, completion] {
        work();
        runOnMainQueueAsync(completion);
      });
    };
    services.showAlert = [record](const std::string& title, const std::string& message, const std::string&) {
      std::lock_guard lock(record->mutex);
      // Title and message are joined as "title / message", the form alerts() returns; the third
      // argument is dropped.
      record->alerts.push_back(title + " / " + message);
    };
    JXPlayQueueManager::setServices(std::move(services));
    server_ = fake_.record("srv-queue");
    platform::RunLoop::main().runPending();
    window_ = platform::ui::Window::make();
    takeAppLook(*window_);
    root_ = makeRef<platform::ui::ViewController>();
    platform::ui::ViewController::setRootViewController(*window_, root_);
    window_->makeKeyAndVisible();
    platform::ui::testing::turn();
  }

  void TearDown() override {
    platform::AlertView::dismissAll();
    platform::ui::ActionSheet::dismissAll();
    // The screens' 0.4 s steps and the requests they start (a reply can
    // start the next) end in the test, before the recorders go.
    auto count = fake_.requests().size();
    // Each round lasts 0.5 s, longer than a 0.4 s step, and the loop ends at the first round
    // without a new request. With counts 4, 5, 5 it stops after two rounds; a screen that keeps
    // asking is given six, about 3 s.
    for (int i = 0; i < 6; ++i) {
      pause(0.5);
      const auto now = fake_.requests().size();
      if (now == count) break;
      count = now;
    }
    // The presented screen goes first, then the window lets go of its root, and only then are the
    // references dropped. The null checks cover a SetUp that stopped early.
    if (root_ && root_->presentedViewController()) root_->dismissViewController(false);
    if (window_) platform::ui::ViewController::setRootViewController(*window_, nullptr);
    screen_.reset();
    nav_.reset();
    root_.reset();
    window_.reset();
    lists_.clear();
    // Work released by dropping the screen still gets a moment with the recorders installed,
    // before the earlier services return.
    pause(0.05);
    JXPlayQueueManager::setServices(previous_);
    JXImageLoader::imageCache().waitUntilIdle();
    platform::RunLoop::main().runPending();
    UITest::TearDown();
  }

  // The condition is never true, so the run loop turns for the whole time given.
  static void pause(double seconds) { runUntil([] { return false; }, seconds); }

  // A server queue read from a window answer, its selected item current.
  Ref<JXCPlayQueue> serverQueue(const std::string& xml) {
    // The path is fixed, so a window built with another iden is still read as the answer of queue
    // 12.
    auto queue = JXPlayQueueManager::sharedManager()->playQueueFromData(xml, server_, "/playQueues/12");
    EXPECT_TRUE(queue);
    if (!queue) return nullptr;
    // When the selected id is not among the window's items, no item is made current here.
    for (const auto& item : queue->allObjects())
      if (item->playQueueItemID() == queue->selectedItemIden()) queue->setCurrentObject(item, false);
    return queue;
  }
  // The same, installed in the player and active.
  Ref<JXCPlayQueue> installQueue(const std::string& xml) {
    auto queue = serverQueue(xml);
    if (!queue) return nullptr;
    // The queue is marked active before the player gets it, and the main loop is drained so that
    // work queued by either step is done when the caller goes on.
    queue->savePlayQueueAsActive(true);
    player_->refreshPlayQueue(queue);
    platform::RunLoop::main().runPending();
    return queue;
  }
  // A playlist's local queue from its items' listing.
  Ref<JXCPlayQueue> playlistQueue(const std::string& children, bool smart = false, const std::string& title = "Mix") {
    // lists_ keeps the container alive until TearDown, whatever the queue itself holds on to.
    lists_.push_back(makeRef<JXCContainer>(server_, std::string("/playlists/34/items")));
    EXPECT_TRUE(lists_.back()->loadXMLData("<MediaContainer>" + children + "</MediaContainer>"));
    auto queue = JXCPlayQueue::playQueueWithContainer(lists_.back());
    auto playlist = JXPlayQueueManager::sharedManager()->playlistFromData(
        platform::format("<MediaContainer><Playlist ratingKey=\"34\" key=\"/playlists/34/items\" title=\"%@\" "
                         "playlistType=\"audio\" smart=\"%i\"/></MediaContainer>",
                         title, smart ? 1 : 0),
        server_);
    // The items' listing says nothing of the playlist's title or smart flag, so these come from a
    // second answer, attached to the queue here.
    queue->setPlaylist(playlist);
    return queue;
  }

  // The screen shown in a navigation controller presented over the root.
  template <class Nav = platform::ui::NavigationController>
  Ref<JXPlayQueueTableViewController> show(const Ref<JXPlayQueueTableViewController>& screen) {
    // table(), shape() and titles() go through screen_, so they may be called only after show().
    screen_ = screen;
    nav_ = platform::ui::NavigationController::withRoot<Nav>(screen);
    root_->presentViewController(nav_, false);
    platform::ui::testing::turn();
    platform::ui::testing::turn();
    return screen;
  }

  platform::ui::TableView& table() { return *screen_->tableView(); }
  std::vector<std::string> overlays() {
    std::lock_guard lock(record_->mutex);
    return record_->overlays;
  }
  std::vector<std::string> alerts() {
    std::lock_guard lock(record_->mutex);
    return record_->alerts;
  }
  // Row counts per section as the table holds them.
  std::string shape() {
    // Sections of five and two rows give "5,2"; a table without sections gives an empty string.
    std::string out;
    for (long s = 0; s < table().numberOfSections(); ++s)
      out += (s ? "," : "") + std::to_string(table().numberOfRowsInSection(s));
    return out;
  }
  // Titles of the data, sections split by "|".
  std::string titles() {
    // This reads the controller's data, not the table's rows, so together with shape() it tells
    // whether the two agree. Two sections may read "Song 101 Song 102|Song 103"; an item without a
    // title shows as "?".
    std::string out;
    for (std::size_t s = 0; s < screen_->tableData().size(); ++s) {
      if (s) out += "|";
      for (std::size_t r = 0; r < screen_->tableData()[s].size(); ++r)
        out += (r ? " " : "") + screen_->tableData()[s][r]->title().value_or("?");
    }
    return out;
  }
  static Ref<platform::AlertView> onlyAlert() {
    // Null means either no alert or more than one, so a test that needs to tell them apart must
    // look at visibleAlerts() itself.
    auto alerts = platform::AlertView::visibleAlerts();
    return alerts.size() == 1 ? alerts.front() : nullptr;
  }

  FakeMediaServer fake_;
  Ref<JXServerConfig> server_;
  Ref<JXCPlayer> player_;
  JXPlayQueueManagerServices previous_;
  std::shared_ptr<Record> record_ = std::make_shared<Record>();
  std::vector<Ref<JXCContainer>> lists_;
  Ref<platform::ui::Window> window_;
  Ref<platform::ui::ViewController> root_;
  Ref<platform::ui::NavigationController> nav_;
  Ref<JXPlayQueueTableViewController> screen_;
};

}  // namespace zelk::test::queue

// The browsing base screen against a loopback media server and the real
// content manager: the live refresh when the screen appears stale, the
// "Reconnecting" overlay, the synced fallback and the return to the root,
// superseded refreshes, no thumbnail loads while the table is dragged and
// one reload when it rests, playlist lists, filter rows, log lines without
// queries, the resume question, information on seasons, adding to
// playlists, and pictures of the screen's states.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/JXNavigationController.h"
#include "ui/kit/JXScreenTable.h"
#include "app/ZelkMobileAppDelegate.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerPlayQueueGroup.h"
#include "playback/JXCPlayerState.h"
#include "model/JXCTimelineObject.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/view/GestureRecognizer.h"
#include "playback/JXCPlayerManager.h"
#include "ui/kit/JXProgressHUD.h"
#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "core/JXOperationMonitor.h"
#include "model/JXCBaseObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCMediaObject.h"
#include "playqueues/JXCPlayQueue.h"
#include "platform/DeviceProfile.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"
#include "platform/ui/alert/ActionSheet.h"
#include "platform/ui/alert/AlertView.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/TableDriver.h"
#include "playqueues/JXCPlaylist.h"
#include "servers/JXConfigSettings.h"
#include "tests/content/ContentTestSupport.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "ui/browse/JXMediaTableViewController.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/objectviews/JXColumnTableViewCell.h"
#include "ui/objectviews/JXListObjectView.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using zelk::test::runUntil;

namespace {

const char kLivePath[] = "/library/sections/3/all";
// Three videos, while the copy written by storeList has two. The number of children thus tells a
// test whether a screen shows the live list or the stored one.
const char kLiveList[] =
    "<MediaContainer size=\"3\" identifier=\"com.zelkapp.plugins.library\">"
    "<Video key=\"/library/metadata/1\" ratingKey=\"1\" type=\"movie\" title=\"Alpha\" year=\"2001\"/>"
    "<Video key=\"/library/metadata/2\" ratingKey=\"2\" type=\"movie\" title=\"Beta\" year=\"2002\"/>"
    "<Video key=\"/library/metadata/3\" ratingKey=\"3\" type=\"movie\" title=\"Gamma\" year=\"2003\"/>"
    "</MediaContainer>";

// A server record on the loopback server whose reachability test the test decides.
class ScreenServer : public zelk::test::content::FakeServer {
 public:
  using FakeServer::FakeServer;
  // The hook runs before the new reachability is set, so a test can change the server's answers
  // before the caller learns the result and asks again. The test always counts as finished;
  // whether the server was found is read from reachable_.
  JXReachabilityTestResult resetReachability() override {
    ++resets;
    if (onReset) onReset();
    reachable_ = reachableAfterReset.load();
    return JXReachabilityTestResult::finished;
  }
  // Atomic because the reachability test runs away from the main thread, where the test body reads
  // the count.
  std::atomic<int> resets{0};
  std::atomic<bool> reachableAfterReset{false};
  std::function<void()> onReset;  // set before the screen runs
};

// Rows of plain cells (so a drag lands on the table), one per child; it
// records the thumbnail flag every row was built with and the reloads.
class Screen : public JXMediaTableViewController {
 public:
  // The larger of the two counts wins, so setting rows fills the table even when the container has
  // not been loaded and has no children.
  long numberOfRowsInSection(TableView&, long) override {
    return container() ? long(std::max<std::size_t>(container()->childCount(), rows)) : long(rows);
  }
  Ref<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& path) override {
    // The flag is noted at the moment the row is built, which lets a test prove later that a row
    // was made without thumbnails although loading has been turned on again since.
    builtWithThumbs.push_back(loadThumbs());
    std::string text = "Row " + std::to_string(path.row);
    // Rows beyond the children, and children without a title, keep the "Row n" text. The bound
    // check is needed because rows may exceed the number of children.
    if (container() && std::size_t(path.row) < container()->childCount())
      if (auto o = std::dynamic_pointer_cast<JXCBaseObject>(container()->children()[size_t(path.row)]))
        text = o->title().value_or(text);
    return JXDefaultTableViewCell::cellForTableView(table, text);
  }
  void reloadDataForVisibleTable() override {
    // Calls from other threads are passed on but not counted, so the plain int is touched by one
    // thread alone.
    if (platform::RunLoop::isMainThread()) ++reloads;
    JXMediaTableViewController::reloadDataForVisibleTable();
  }
  std::size_t rows = 0;
  std::vector<bool> builtWithThumbs;
  int reloads = 0;
};

class MediaTableScreenTest : public zelk::test::UITest {
 protected:
  // Starts each test online with a running server that answers the live list. The handler reads
  // failing_ at each request, so a test can switch between the list and a 500 while the screen is
  // running.
  void SetUp() override {
    UITest::SetUp();
    endStrictModeEarly();
    zelk::test::content::setOnline(true);
    http_.http().Get(kLivePath, [this](const testhttp::Request&, testhttp::Response& res) {
      if (failing_) {
        res.status = 500;
        return;
      }
      res.set_content(kLiveList, "text/xml");
    });
    ASSERT_TRUE(http_.start());
    // The serial number gives each test a server identifier of its own, so a copy stored under one
    // test's server does not match the next one's. It is static because GoogleTest makes a new
    // fixture object for each test.
    server_ = makeRef<ScreenServer>("browse-" + std::to_string(++serial_), http_.port(), true);
  }
  // Takes the shared navigation controller back to an empty state, since it outlives the test.
  // Overlays and transitions end first, then alerts, sheets and presented screens go, then the
  // stack and the window. The server stops last, after the loop has had a final turn.
  void TearDown() override {
    auto main = JXNavigationController::mainController();
    // The result is not used: after 5 seconds the cleanup goes on, whatever is still on screen.
    runUntil([&] { return main->visibleHUDTexts().empty() && !main->isInTransition(); }, 5);
    for (auto& alert : AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0);
    // The last button is taken as the one that cancels. The resume sheet has three buttons, so
    // index 2, "Cancel", is used.
    for (auto& sheet : ActionSheet::visibleSheets()) sheet->dismissWithClickedButtonIndex(sheet->numberOfButtons() - 1, false);
    if (main->presentedViewController()) {
      platform::RunLoop::main().runFor(platform::Seconds(0.6));  // the sheet's arrival ends first
      main->dismissViewController(false);
      platform::RunLoop::main().runFor(platform::Seconds(0.1));
    }
    main->setViewControllers({});
    if (window_) ViewController::setRootViewController(*window_, nullptr);
    window_.reset();
    // The installed factories refer to local variables of the test body, so they are removed
    // before another test could call them.
    JXScreenTable::setFactory(JXScreenKind::itemDetail, nullptr);
    JXPlaylistScreens::install({});
    platform::RunLoop::main().runFor(platform::Seconds(0.05));
    http_.stop();
    zelk::test::content::setOnline(true);
    UITest::TearDown();
  }

  // Makes a new, unloaded container on each call. Two screens on the same path therefore share no
  // children, and nothing is requested until one of them refreshes.
  Ref<JXCContainer> liveContainer() { return makeRef<JXCContainer>(server_, std::string(kLivePath)); }

  // The screens on the main navigation controller in a visible window, the last on top.
  void show(const std::vector<Ref<ViewController>>& stack) {
    window_ = Window::make();
    takeAppLook(*window_);
    auto main = JXNavigationController::mainController();
    // The stack is in place before the window becomes visible, so the top screen appears with its
    // final neighbours. Tests set the refresh mark before calling this, because appearing is what
    // starts the refresh.
    main->setViewControllers(stack);
    ViewController::setRootViewController(*window_, main);
    window_->makeKeyAndVisible();
    uitest::turn();
  }
  Ref<Screen> screenOn(const Ref<JXCContainer>& container) {
    auto screen = makeRef<Screen>();
    screen->setContainer(container);
    return screen;
  }
  static Ref<AlertView> topAlert() {
    // The newest alert is the last in the list; null means that none is visible, which tests use
    // as their negative check.
    auto alerts = AlertView::visibleAlerts();
    return alerts.empty() ? nullptr : alerts.back();
  }

  zelk::test::LoopbackHTTPServer http_;
  std::atomic<bool> failing_{false};
  Ref<ScreenServer> server_;
  Ref<Window> window_;
  static inline int serial_ = 0;
};

TEST_F(MediaTableScreenTest, AStaleScreenReloadsLiveAndClearsTheMark) {
  auto root = screenOn(liveContainer());
  auto screen = screenOn(liveContainer());
  screen->setNeedsContainerRefresh(true);
  show({root, screen});
  // The children and the table reload are awaited together, because the container can be filled
  // before the table has shown it.
  ASSERT_TRUE(runUntil([&] { return screen->container()->childCount() == 3 && screen->reloads >= 2; }));
  EXPECT_FALSE(screen->needsContainerRefresh()) << "a successful refresh clears the mark";
  // The root screen has the same path but no mark, so the single request belongs to the marked
  // screen. It succeeded, and so no reachability test was run.
  EXPECT_EQ(http_.requests(kLivePath).size(), 1u);
  EXPECT_EQ(server_->resets, 0);
}

TEST_F(MediaTableScreenTest, OfflineAppearanceNeverRefreshes) {
  zelk::test::content::setOnline(false);
  auto screen = screenOn(liveContainer());
  screen->setNeedsContainerRefresh(true);
  show({screen});
  // There is no event to wait for when nothing should happen. The loop runs for 0.2 s so that a
  // wrongly started request has time to reach the server and be counted.
  platform::RunLoop::main().runFor(platform::Seconds(0.2));
  EXPECT_EQ(http_.requestCount(), 0u);
  EXPECT_TRUE(screen->needsContainerRefresh());
}

TEST_F(MediaTableScreenTest, UnreachableServerFallsBackToTheSyncedCopy) {
  // The order of events is a live request answered with 500, one reachability test that finds no
  // server, and then the stored copy. The copy has to exist before the screen appears.
  zelk::test::content::storeList(server_, kLivePath);
  failing_ = true;
  server_->reachableAfterReset = false;
  auto root = screenOn(liveContainer());
  auto middle = screenOn(liveContainer());
  auto screen = screenOn(liveContainer());
  screen->setNeedsContainerRefresh(true);
  // The fallback puts another container in the screen instead of refilling this one, so comparing
  // with the old one shows when the change has happened.
  auto shownBefore = screen->container();
  show({root, middle, screen});
  auto main = JXNavigationController::mainController();
  // Either sign is accepted, because the overlay may already have gone by the time the condition
  // is checked again. The second wait then insists on the new container.
  ASSERT_TRUE(runUntil([&] {
    auto texts = main->visibleHUDTexts();
    return std::find(texts.begin(), texts.end(), "Reconnecting") != texts.end() || screen->container() != shownBefore;
  }));
  ASSERT_TRUE(runUntil([&] { return screen->container() != shownBefore; }));
  EXPECT_EQ(server_->resets, 1);
  EXPECT_EQ(screen->container()->childCount(), 2u) << "the stored copy";
  EXPECT_TRUE(middle->needsContainerRefresh()) << "screens between the root and this one reload later";
  EXPECT_FALSE(root->needsContainerRefresh());
  EXPECT_EQ(main->viewControllers().size(), 3u);
  EXPECT_FALSE(topAlert());
}

// The same failure as with a stored copy, but with none to fall back on. The user gets the alert
// and the screen leaves the stack, as it has nothing to show.
TEST_F(MediaTableScreenTest, NoSyncedCopyAlertsAndReturnsToTheRoot) {
  failing_ = true;
  server_->reachableAfterReset = false;
  auto root = screenOn(liveContainer());
  auto screen = screenOn(liveContainer());
  screen->setNeedsContainerRefresh(true);
  show({root, screen});
  ASSERT_TRUE(runUntil([&] { return topAlert() != nullptr; }));
  EXPECT_EQ(topAlert()->title(), "Unable to connect to server");
  EXPECT_EQ(topAlert()->message(), "Please check your network connection and try again.");
  auto main = JXNavigationController::mainController();
  // Leaving the screen is awaited separately, since it may end after the alert has appeared.
  ASSERT_TRUE(runUntil([&] { return main->viewControllers().size() == 1; }));
  EXPECT_EQ(main->viewControllers().front(), root);
}

TEST_F(MediaTableScreenTest, ReconnectingServerIsAskedAgainOnce) {
  failing_ = true;
  auto screen = screenOn(liveContainer());
  screen->setNeedsContainerRefresh(true);
  server_->reachableAfterReset = true;
  // The server answers again once the reachability test has run.
  server_->onReset = [this] { failing_ = false; };
  show({screenOn(liveContainer()), screen});
  ASSERT_TRUE(runUntil([&] { return screen->container()->childCount() == 3; }));
  EXPECT_EQ(server_->resets, 1);
  EXPECT_EQ(http_.requests(kLivePath).size(), 2u);
  // The mark may be cleared a little after the children arrive, so it gets a wait of its own.
  ASSERT_TRUE(runUntil([&] { return !screen->needsContainerRefresh(); }));
  EXPECT_FALSE(topAlert());
}

// A second refresh cancels the first at once, before the loop runs. The screen keeps the monitor
// of the newest refresh, and the older one must not report success even if its answer still
// arrives.
TEST_F(MediaTableScreenTest, ANewerRefreshCancelsTheOlder) {
  auto screen = screenOn(liveContainer());
  auto first = screen->issueContainerRefresh();
  auto second = screen->issueContainerRefresh();
  EXPECT_TRUE(first->isCancelled());
  EXPECT_FALSE(second->isCancelled());
  EXPECT_EQ(screen->refreshMonitor(), second);
  // Both refreshes are waited for, so neither is still at work on the container when the test
  // ends.
  second->waitForCompletion(platform::Seconds(5));
  first->waitForCompletion(platform::Seconds(5));
  EXPECT_FALSE(first->wasSuccessful());
}

TEST_F(MediaTableScreenTest, DraggingHoldsBackThumbnailsAndEventsUntilOneReloadAtRest) {
  auto screen = screenOn(liveContainer());
  // The container is never loaded here, so these 60 rows make the table long enough to scroll
  // without a request.
  screen->rows = 60;
  show({screen});
  const int before = screen->reloads;
  screen->builtWithThumbs.clear();
  {
    // The clock moves by hand, so the times given to the drag are exact and do not depend on how
    // fast the machine is. The inner scope brings the real clock back before the closing checks.
    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    uitest::DragSequence drag(*screen->tableView(), {160, 300}, &clock);
    // The finger goes up 200 points, which brings new rows in from below. Those are built while
    // thumbnails are held back, and the table is not reloaded during the drag.
    drag.moveTo({160, 100}, 0.5);
    uitest::turn();
    EXPECT_FALSE(screen->loadThumbs());
    EXPECT_FALSE(screen->handleObjectEvents());
    EXPECT_EQ(screen->reloads, before);
    // It comes to rest before the lift: no deceleration.
    drag.hold(0.3);
    drag.lift();
    uitest::turn();
  }
  uitest::turn();
  ASSERT_FALSE(screen->builtWithThumbs.empty()) << "rows came into view during the drag";
  // Rows built during the drag had no thumbnails; the single reload at rest builds them again with.
  EXPECT_EQ(screen->reloads, before + 1);
  EXPECT_TRUE(screen->loadThumbs());
  EXPECT_TRUE(screen->handleObjectEvents());
  // Both values must be present: a false from the rows built during the drag, and a true at the
  // end from the reload at rest.
  EXPECT_NE(std::find(screen->builtWithThumbs.begin(), screen->builtWithThumbs.end(), false),
            screen->builtWithThumbs.end());
  EXPECT_TRUE(screen->builtWithThumbs.back());
  EXPECT_EQ(http_.requestCount(), 0u);
}

TEST_F(MediaTableScreenTest, RefreshWaitsFinishWithThePoolAtItsMinimum) {
  // Each waiting refresh blocks a background worker on work queued behind
  // it on the same queue; the pool must grow past its width for them.
  const size_t previous = platform::setPoolWidthForTesting(1);
  ASSERT_TRUE(runUntil([] { return platform::poolStats().threads <= 1; }));
  std::vector<Ref<Screen>> screens;
  for (int i = 0; i < 6; ++i) screens.push_back(screenOn(liveContainer()));
  for (auto& screen : screens) screen->reloadContainer();
  // The result is kept in a variable so that the pool gets its old width back before the check,
  // also when a screen did not finish in time.
  const bool all = runUntil([&] {
    return std::all_of(screens.begin(), screens.end(), [](auto& s) { return s->container()->childCount() == 3; });
  });
  platform::setPoolWidthForTesting(previous);
  EXPECT_TRUE(all);
  // One request for each of the six screens: they have separate containers, and equal paths are
  // not merged into one request.
  EXPECT_EQ(http_.requests(kLivePath).size(), 6u);
}

TEST_F(MediaTableScreenTest, RotationLaysOutForTheComingOrientationWithoutThumbnails) {
  auto screen = screenOn(liveContainer());
  show({screen});
  // The rotation callbacks are called directly and nothing turns. The expected 4 belongs to
  // landscapeLeft, so the target is already known before the rotation, while thumbnails wait until
  // it is over.
  screen->willRotateToInterfaceOrientation(InterfaceOrientation::landscapeLeft, 0.3);
  EXPECT_EQ(screen->targetOrientation(), 4);
  EXPECT_FALSE(screen->loadThumbs());
  const int flashes = screen->tableView()->indicatorFlashCount();
  // This callback is given the orientation that was left. It turns thumbnails on again and flashes
  // the scroll indicators once.
  screen->didRotateFromInterfaceOrientation(InterfaceOrientation::portrait);
  EXPECT_TRUE(screen->loadThumbs());
  EXPECT_EQ(screen->tableView()->indicatorFlashCount(), flashes + 1);
}

TEST_F(MediaTableScreenTest, PlaylistListTakesTheMergedPlaylistsWithoutRequestAndReloads) {
  auto list = liveContainer();
  // The type alone sends the reload to the content manager's playlists. The path is still that of
  // the live list, so a request would be counted by the server.
  list->setType(JXCContainerType::playlist);
  auto screen = screenOn(list);
  auto manager = JXContentManager::sharedManager();
  // The manager is shared by the whole process. The old lists are put back before the first
  // assertion, so a failing one cannot leave "Mix" to later tests.
  auto saved = manager->playlists();
  auto playlist = makeRef<JXCDirectoryObject>();
  playlist->setTitle("Mix");
  manager->setPlaylists({std::static_pointer_cast<JXCObject>(playlist)});
  const int reloads = screen->reloads;
  screen->reloadContainer();
  manager->setPlaylists(saved);
  ASSERT_EQ(list->childCount(), 1u);
  // The very same object is expected, not one with equal contents, so a change to the playlist
  // shows on the screen too.
  EXPECT_EQ(list->children()[0], std::static_pointer_cast<JXCObject>(playlist));
  EXPECT_EQ(screen->reloads, reloads + 1) << "the table shows the new children";
  EXPECT_EQ(http_.requestCount(), 0u);
}

TEST_F(MediaTableScreenTest, LogLinesNameContainersWithoutTheirQuery) {
  zelk::test::LogCapture log;
  // The secret words are part of the query, and the path before it is harmless. A log line may
  // therefore name "/search" but nothing after the question mark.
  auto search = makeRef<JXCContainer>(server_, std::string("/search?type=1&query=my%20secret%20words"));
  auto screen = screenOn(search);
  screen->reloadContainer();
  // No answer is set up for this path. It is enough that the request arrives, because by then the
  // reload has written its line.
  ASSERT_TRUE(runUntil([&] { return http_.requests("/search").size() == 1; }));
  bool found = false;
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    found |= line == "Reloading container with path /search";
  }
  EXPECT_TRUE(found);
  // A null container gives the text "(null)" instead of failing. The typed empty Ref picks the
  // overload for containers, and the next line tests the one for strings.
  EXPECT_EQ(JXMediaTableViewController::pathForLog(Ref<JXCContainer>()), "(null)");
  EXPECT_EQ(JXMediaTableViewController::pathForLog(std::optional<std::string>("/hubs/search?query=x")), "/hubs/search");
}

TEST_F(MediaTableScreenTest, FilterListsCarryTheFilterImageAndFollowingMovesWithTheScreen) {
  auto filters = liveContainer();
  ASSERT_TRUE(filters->loadXMLData("<MediaContainer viewGroup=\"secondary\"><Directory key=\"all\" title=\"All\"/>"
                                   "<Directory key=\"genre\" title=\"By Genre\"/></MediaContainer>"));
  // The type comes from viewGroup="secondary" in the XML, and it is what makes the screen treat
  // the children as filter rows.
  ASSERT_EQ(filters->type(), JXCContainerType::secondary);
  auto screen = makeRef<Screen>();
  screen->setContainer(filters);
  for (const auto& child : filters->children())
    EXPECT_TRUE(std::dynamic_pointer_cast<JXCBaseObject>(child)->thumbImage()) << "no thumbnail is fetched";
  EXPECT_TRUE(filters->automaticallyUpdateViewStates()) << "the live screen's container follows view states";
  auto next = liveContainer();
  // Changing the container turns following off on the old one and on for the new one, so a list
  // that is no longer shown does not keep updating. Setting null turns it off and leaves no
  // follower.
  screen->setContainer(next);
  EXPECT_FALSE(filters->automaticallyUpdateViewStates());
  EXPECT_TRUE(next->automaticallyUpdateViewStates());
  screen->setContainer(nullptr);
  EXPECT_FALSE(next->automaticallyUpdateViewStates());
  EXPECT_FALSE(screen->container());
}

TEST_F(MediaTableScreenTest, SyncEndReloadsOnlyAScreenWithAStoredCopy) {
  auto screen = screenOn(liveContainer());
  show({screen});
  int reloads = screen->reloads;
  // Without a stored copy the end of a sync changes nothing for this screen. The short run of the
  // loop gives a wrong reload time to show up before the count is compared.
  screen->syncDidEnd();
  platform::RunLoop::main().runFor(platform::Seconds(0.05));
  EXPECT_EQ(screen->reloads, reloads);
  zelk::test::content::storeList(server_, kLivePath);
  screen->syncDidEnd();
  ASSERT_TRUE(runUntil([&] { return screen->reloads == reloads + 1; }));
}

// ---- Playing

TEST_F(MediaTableScreenTest, ResumeTitles) {
  struct Case {
    std::int64_t offset;
    const char* title;
  };
  // Offsets are in milliseconds. 3725000 is 3725 s, or 1 h 2 min 5 s. 61500 loses its half second
  // and gives 01:01, with two digits for the minutes when there is no hour. 3599999 stays 59:59,
  // since rounding would make it a full hour.
  for (const Case& c : {Case{3725000, "Resume from 1:02:05"}, Case{61500, "Resume from 01:01"},
                        Case{3600000, "Resume from 1:00:00"}, Case{3599999, "Resume from 59:59"}})
    EXPECT_EQ(JXMediaTableViewController::resumeTitleForOffset(c.offset), c.title) << c.offset;
}

TEST_F(MediaTableScreenTest, AVideoInProgressAsksWhereToResume) {
  auto list = liveContainer();
  // An offset of 3725000 within a duration of 7200000 makes the video partly watched, which is the
  // state that leads to the question.
  ASSERT_TRUE(list->loadXMLData("<MediaContainer><Video key=\"/library/metadata/9\" ratingKey=\"9\" type=\"movie\" "
                                "title=\"Half\" duration=\"7200000\" viewOffset=\"3725000\"/></MediaContainer>"));
  auto screen = screenOn(list);
  show({screen});
  auto movie = std::dynamic_pointer_cast<JXCBaseObject>(list->children()[0]);
  ASSERT_EQ(movie->viewState(), JXCViewState::inProgress);
  auto view = JXObjectViewClass::of<JXListObjectView>().make();
  view->initializeWithContainer(list, 0u, false);
  // The object view is the one the play request names as its origin, so it must be in the screen's
  // view tree before the sheet is shown.
  screen->view()->addSubview(view);
  screen->playObject(movie, view.get(), nullptr);
  auto sheets = ActionSheet::visibleSheets();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0]->buttonTitleAtIndex(0), "Resume from 1:02:05");
  EXPECT_EQ(sheets[0]->buttonTitleAtIndex(1), "Play from beginning");
  EXPECT_EQ(sheets[0]->buttonTitleAtIndex(2), "Cancel");
  ASSERT_TRUE(uitest::tapSheetButton("Cancel"));
  EXPECT_EQ(std::dynamic_pointer_cast<JXCMediaObject>(movie)->viewOffset(), 3725000) << "cancel leaves everything as it was";
}

// One queue for every media type.
class OneQueueGroup : public JXCPlayerPlayQueueGroup {
 public:
  // The media type is ignored in both directions, so whatever queue was set last is the answer.
  // Nothing here contacts a server.
  Ref<JXCPlayQueue> playQueueWithMediaType(JXCPlayQueueMediaType) const override { return queue; }
  void refreshPlayQueue(const Ref<JXCPlayQueue>& q, JXCPlayQueueMediaType) override { queue = q; }
  void fetchActivePlayQueueFromServer() override {}
  Ref<JXCMediaObject> currentObject(const Ref<JXCPlayQueue>&) const override { return nullptr; }
  void setCurrentObject(const Ref<JXCPlayQueue>&, const Ref<JXCMediaObject>&) override {}
  void centerWindow(const Ref<JXCPlayQueue>&) override {}
  Ref<JXCPlayQueue> queue;
};

// Replaces the player's queue group for as long as the object lives. The destructor puts the old
// one back, also when a failed assertion leaves the test early, which matters because the app's
// player is shared.
struct GroupSwap {
  // The members are set up in the order they are declared, so saved is read through player and not
  // through the parameter, which has been moved from by then.
  explicit GroupSwap(Ref<JXCPlayer> p) : player(std::move(p)), saved(player->playQueueGroup()) {
    player->setPlayQueueGroup(group);
  }
  ~GroupSwap() { player->setPlayQueueGroup(saved); }
  Ref<JXCPlayer> player;
  Ref<JXCPlayerPlayQueueGroup> saved;
  std::shared_ptr<OneQueueGroup> group = std::make_shared<OneQueueGroup>();
};

TEST_F(MediaTableScreenTest, UpNextIsConfirmedBeforeItIsReplaced) {
  auto player = ZelkMobileAppDelegate::sharedDelegate()->playerManager()->activePlayer();
  ASSERT_TRUE(player);
  GroupSwap swap(player);
  auto list = liveContainer();
  ASSERT_TRUE(list->loadXMLData(kLiveList));
  auto movie = std::dynamic_pointer_cast<JXCMediaObject>(list->children()[0]);
  auto queue = makeRef<JXCPlayQueue>();
  queue->setMediaType(JXCPlayQueueMediaType::video);
  // Something in Up Next is what makes the question necessary, as starting another selection would
  // clear it.
  queue->setUpNextObjects(std::vector<Ref<JXCMediaObject>>{movie});
  queue->setVersion(2);
  player->refreshPlayQueue(queue);
  // Proves that the queue reached the player through the swapped group. Otherwise the check after
  // "Cancel" would say nothing.
  ASSERT_EQ(player->activePlayQueue(), queue);
  auto screen = screenOn(list);
  show({screen});
  // The third argument asks for shuffle, which gives the alert its title and its text.
  screen->playObject(movie, nullptr, true, nullptr);
  EXPECT_FALSE(topAlert()) << "shown after the current event";
  ASSERT_TRUE(runUntil([&] { return topAlert() != nullptr; }));
  EXPECT_EQ(topAlert()->title(), "Shuffle?");
  EXPECT_EQ(topAlert()->message(), "This will clear the contents of Up Next and shuffle this selection instead.");
  EXPECT_EQ(topAlert()->buttonTitleAtIndex(0), "Cancel");
  EXPECT_EQ(topAlert()->buttonTitleAtIndex(1), "OK");
  ASSERT_TRUE(uitest::tapAlertButton("Cancel"));
  platform::RunLoop::main().runFor(platform::Seconds(0.05));
  EXPECT_EQ(player->activePlayQueue(), queue) << "cancel leaves Up Next as it was";
}

// Counts the restores of the active queue from its server.
class CountingGroup : public OneQueueGroup {
 public:
  // Replaces the empty restore with a counter, so a test can see that one was asked for without a
  // server having to answer it.
  void fetchActivePlayQueueFromServer() override { ++fetches; }
  int fetches = 0;
};

TEST_F(MediaTableScreenTest, NowPlayingButtonRestoresTheQueueWhenNothingPlays) {
  auto player = ZelkMobileAppDelegate::sharedDelegate()->playerManager()->activePlayer();
  ASSERT_TRUE(player);
  auto saved = player->playQueueGroup();
  auto group = std::make_shared<CountingGroup>();
  player->setPlayQueueGroup(group);
  auto screen = screenOn(liveContainer());
  show({screen});
  auto main = JXNavigationController::mainController();
  // The navigation controller is shared, so its counter may already be above zero and the test
  // compares with this starting value.
  const auto requests = main->nowPlayingRequests();
  auto actions = screen->buttonActionsForView();
  ASSERT_FALSE(actions.empty());
  ASSERT_TRUE(actions[0]->image()) << "the now-playing image";
  // Nothing plays yet, so the first tap asks for the queue and opens nothing. Once the video
  // timeline is playing, the second tap opens the player, and the number of restores stays at 1.
  screen->nowPlayingButtonTapped();
  EXPECT_EQ(group->fetches, 1);
  EXPECT_EQ(main->nowPlayingRequests(), requests);
  auto video = player->state()->timelineWithType(JXCTimelineType::video);
  ASSERT_TRUE(video);
  const auto was = video->state();
  video->setState(JXCTimelineState::playing);
  screen->nowPlayingButtonTapped();
  // The shared player gets its state and its group back before the last checks.
  video->setState(was);
  player->setPlayQueueGroup(saved);
  EXPECT_EQ(group->fetches, 1);
  EXPECT_EQ(main->nowPlayingRequests(), requests + 1);
}

TEST_F(MediaTableScreenTest, ThreeFingerSwipeBackOnlyOnTabletsAndNotFromTheFirstScreen) {
  auto phone = screenOn(liveContainer());
  // Asking for the view loads it, and this is when the gesture is added or left out.
  phone->view();
  EXPECT_TRUE(phone->view()->gestureRecognizers().empty());
  // The profile has to change before the next screens load their views. The first screen keeps
  // what it was given as a phone screen.
  platform::DeviceProfile::setCurrent(tabletProfile());
  auto first = screenOn(liveContainer());
  auto second = screenOn(liveContainer());
  show({first, second});
  ASSERT_EQ(second->view()->gestureRecognizers().size(), 1u);
  auto swipe = std::dynamic_pointer_cast<SwipeGestureRecognizer>(second->view()->gestureRecognizers()[0]);
  ASSERT_TRUE(swipe);
  EXPECT_EQ(swipe->numberOfTouchesRequired, 3u);
  EXPECT_EQ(swipe->direction, kSwipeDirectionRight);
  auto main = JXNavigationController::mainController();
  // The handler is called directly, without touches. The first screen ignores it even though
  // another one lies on top, and the second goes back, leaving one screen.
  first->swipeBack();
  EXPECT_EQ(main->viewControllers().size(), 2u) << "the first screen of the stack ignores it";
  second->swipeBack();
  EXPECT_EQ(main->viewControllers().size(), 1u);
}

TEST_F(MediaTableScreenTest, AddingToAnExistingPlaylistConfirmsWithoutNavigation) {
  auto screen = screenOn(liveContainer());
  show({screen});
  auto picker = makeRef<ViewController>();
  // Shown without animation, so the picker is already up when the selection ends and the screen
  // has something to take away.
  ASSERT_TRUE(screen->presentViewController(picker, false));
  auto playlist = makeRef<JXCPlaylist>();
  playlist->setServer(server_);
  // False stands for an existing playlist: the picker closes and a short text confirms, but no
  // screen is pushed. True, for a new one, opens its queue.
  screen->playlistSelectionFinished(playlist, false);
  auto main = JXNavigationController::mainController();
  ASSERT_TRUE(runUntil([&] { return !screen->presentedViewController() && main->HUD(); }));
  EXPECT_EQ(main->HUD()->labelText(), "Added to playlist");
  EXPECT_EQ(main->viewControllers().size(), 1u);
}

TEST_F(MediaTableScreenTest, ShowsNeedAServerWithPlayQueues) {
  auto list = liveContainer();
  ASSERT_TRUE(list->loadXMLData("<MediaContainer><Directory key=\"/library/metadata/20/children\" ratingKey=\"20\" "
                                "type=\"show\" title=\"Show\"/></MediaContainer>"));
  auto show = std::dynamic_pointer_cast<JXCBaseObject>(list->children()[0]);
  auto screen = screenOn(list);
  EXPECT_TRUE(JXMediaTableViewController::objectNeedsUpdatedServer(show));
  screen->playObject(show, nullptr, false);
  ASSERT_TRUE(topAlert());
  EXPECT_EQ(topAlert()->title(), "Server Outdated");
  // The first alert is put away so that the next check can be met only by the one from playNext.
  topAlert()->dismissWithClickedButtonIndex(0);
  screen->playNext(show);
  ASSERT_TRUE(topAlert());
  EXPECT_EQ(topAlert()->title(), "Server Outdated");
}

// ---- Information

class DetailRecorder {
 public:
  void install() {
    // The factory keeps a copy of the request and returns a plain screen, so navigation can go on
    // without the real detail screen. It refers to this recorder, which must live as long as the
    // factory may be called.
    JXScreenTable::setFactory(JXScreenKind::itemDetail, [this](const JXScreenRequest& request) {
      requests.push_back(request);
      return makeRef<ViewController>();
    });
  }
  std::vector<JXScreenRequest> requests;
};

TEST_F(MediaTableScreenTest, SeasonInItsShowOpensTheShowWithTheSeasonAsActionItem) {
  DetailRecorder detail;
  detail.install();
  auto showList = liveContainer();
  ASSERT_TRUE(showList->loadXMLData("<MediaContainer><Directory key=\"/library/metadata/31/children\" "
                                    "ratingKey=\"31\" type=\"season\" title=\"Season 1\"/></MediaContainer>"));
  auto showObject = makeRef<JXCDirectoryObject>();
  showObject->setType(JXCObjectType::show);
  showObject->setTitle("The Show");
  // The list's source is the show itself, so the parent is already at hand. That is why no request
  // is expected below.
  showList->setSource(showObject);
  auto screen = screenOn(showList);
  show({screen});
  auto season = std::dynamic_pointer_cast<JXCBaseObject>(showList->children()[0]);
  screen->showInformationForObject(season);
  ASSERT_EQ(detail.requests.size(), 1u);
  EXPECT_EQ(detail.requests[0].item, std::static_pointer_cast<JXCBaseObject>(showObject));
  EXPECT_EQ(detail.requests[0].actionItem, season);
  EXPECT_EQ(detail.requests[0].source.lock(), std::static_pointer_cast<ViewController>(screen));
  EXPECT_EQ(http_.requestCount(), 0u);
}

TEST_F(MediaTableScreenTest, SeasonFromAMixedListLoadsItsParentOffTheMainThread) {
  DetailRecorder detail;
  detail.install();
  std::atomic<bool> loadedOnMain{false};
  // The first parent answers with a show and the second with an empty list. The two seasons below
  // name them in parentKey, which covers the good and the failing way.
  http_.http().Get("/library/metadata/30", [&](const testhttp::Request&, testhttp::Response& res) {
    res.set_content("<MediaContainer><Directory key=\"/library/metadata/30/children\" ratingKey=\"30\" "
                    "type=\"show\" title=\"Parent Show\"/></MediaContainer>",
                    "text/xml");
  });
  http_.http().Get("/library/metadata/40", [&](const testhttp::Request&, testhttp::Response& res) {
    res.set_content("<MediaContainer/>", "text/xml");
  });
  auto mixed = liveContainer();
  ASSERT_TRUE(mixed->loadXMLData(
      "<MediaContainer><Directory key=\"/library/metadata/32/children\" ratingKey=\"32\" type=\"season\" "
      "title=\"Season 2\" parentKey=\"/library/metadata/30\"/><Directory key=\"/library/metadata/42/children\" "
      "ratingKey=\"42\" type=\"season\" title=\"Orphan\" parentKey=\"/library/metadata/40\"/></MediaContainer>"));
  auto screen = screenOn(mixed);
  show({screen});
  auto season = std::dynamic_pointer_cast<JXCBaseObject>(mixed->children()[0]);
  screen->showInformationForObject(season);
  // The call returns before the parent is loaded. The request for the detail screen comes in a
  // later turn of the loop.
  EXPECT_TRUE(detail.requests.empty()) << "the main thread does not wait for the parent";
  ASSERT_TRUE(runUntil([&] { return !detail.requests.empty(); }));
  EXPECT_EQ(detail.requests[0].item->title(), "Parent Show");
  EXPECT_EQ(detail.requests[0].actionItem, season);
  EXPECT_FALSE(loadedOnMain);
  // An empty parent list: the alert is the only result.
  screen->showInformationForObject(std::dynamic_pointer_cast<JXCBaseObject>(mixed->children()[1]));
  ASSERT_TRUE(runUntil([&] { return topAlert() != nullptr; }));
  EXPECT_EQ(topAlert()->title(), "Can't show information");
  // The count is still the one from the first season, so the failed lookup opened no detail
  // screen.
  EXPECT_EQ(detail.requests.size(), 1u);
}

// ---- Playlists

TEST_F(MediaTableScreenTest, PlaylistCandidatesAreThisServersPlainPlaylistsThatFit) {
  // Another record with its own identifier but the same port, so the filter has to tell servers
  // apart by more than their address.
  auto other = makeRef<ScreenServer>("other-" + std::to_string(serial_), http_.port(), true);
  auto playlists = makeRef<JXCContainer>(server_, std::string("/playlists"));
  // For a movie on this server "Films" fits. "Smart" is left out for smart="1", "Songs" for being
  // audio, and "Far", added below, for belonging to the other server. One of the four remains.
  ASSERT_TRUE(playlists->loadXMLData(
      "<MediaContainer><Playlist ratingKey=\"1\" key=\"/playlists/1/items\" title=\"Films\" playlistType=\"video\" "
      "smart=\"0\"/><Playlist ratingKey=\"2\" key=\"/playlists/2/items\" title=\"Smart\" playlistType=\"video\" "
      "smart=\"1\"/><Playlist ratingKey=\"3\" key=\"/playlists/3/items\" title=\"Songs\" playlistType=\"audio\" "
      "smart=\"0\"/></MediaContainer>"));
  auto elsewhere = makeRef<JXCContainer>(other, std::string("/playlists"));
  ASSERT_TRUE(elsewhere->loadXMLData("<MediaContainer><Playlist ratingKey=\"4\" key=\"/playlists/4/items\" "
                                     "title=\"Far\" playlistType=\"video\" smart=\"0\"/></MediaContainer>"));
  auto manager = JXContentManager::sharedManager();
  auto saved = manager->playlists();
  auto all = playlists->children();
  for (auto& c : elsewhere->children()) all.push_back(c);
  manager->setPlaylists(all);
  auto list = liveContainer();
  ASSERT_TRUE(list->loadXMLData(kLiveList));
  auto movie = std::dynamic_pointer_cast<JXCBaseObject>(list->children()[0]);
  auto candidates = JXMediaTableViewController::playlistCandidatesForObject(movie);
  // The shared lists go back before the assertions, which may end the test.
  manager->setPlaylists(saved);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0]->title(), "Films");
}

TEST_F(MediaTableScreenTest, ANewPlaylistThatCannotLoadAlertsInsteadOfOpeningEmpty) {
  int queueScreens = 0;
  JXPlaylistScreens screens;
  // Counts the queue screens that get built, so the test can show that the failed load stopped
  // before this point.
  screens.playQueue = [&](Ref<JXCPlayQueue>) {
    ++queueScreens;
    return makeRef<ViewController>();
  };
  JXPlaylistScreens::install(screens);
  http_.http().Get("/playlists/42/items", [](const testhttp::Request&, testhttp::Response& res) { res.status = 500; });
  auto screen = screenOn(liveContainer());
  show({screen});
  auto playlist = makeRef<JXCPlaylist>();
  playlist->setServer(server_);
  // The rating key forms the path of the items, so 42 leads to the route "/playlists/42/items" set
  // above.
  playlist->setRatingKey(42);
  screen->playlistSelectionFinished(playlist, true);
  ASSERT_TRUE(runUntil([&] { return topAlert() != nullptr; }));
  EXPECT_EQ(topAlert()->title(), "Unable to connect to server");
  // One request: a failed load is reported straight away and not repeated.
  EXPECT_EQ(http_.requests("/playlists/42/items").size(), 1u);
  EXPECT_EQ(queueScreens, 0);
}

TEST_F(MediaTableScreenTest, ANewPlaylistOpensItsQueueScreen) {
  std::vector<Ref<JXCPlayQueue>> queues;
  JXPlaylistScreens screens;
  screens.playQueue = [&](Ref<JXCPlayQueue> queue) {
    queues.push_back(queue);
    return makeRef<ViewController>();
  };
  JXPlaylistScreens::install(screens);
  http_.http().Get("/playlists/42/items", [](const testhttp::Request&, testhttp::Response& res) {
    res.set_content(kLiveList, "text/xml");
  });
  auto screen = screenOn(liveContainer());
  show({screen});
  auto playlist = makeRef<JXCPlaylist>();
  playlist->setServer(server_);
  playlist->setRatingKey(42);
  screen->playlistSelectionFinished(playlist, true);
  ASSERT_TRUE(runUntil([&] { return !queues.empty(); }));
  ASSERT_TRUE(queues[0]);
  // The queue made for the new screen refers back to the same playlist object that was selected.
  EXPECT_EQ(queues[0]->playlist(), playlist);
  EXPECT_EQ(JXNavigationController::mainController()->viewControllers().size(), 2u);
  EXPECT_FALSE(topAlert());
}

// ---- Pictures

// The screen as a catalog will show it: list rows of the container.
class ListScreen : public JXMediaTableViewController {
 public:
  long numberOfRowsInSection(TableView&, long) override {
    return container() ? long(container()->childCount()) : 0;
  }
  std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath&) override {
    // The height comes from the metrics of the view class and the container, so the table can
    // measure its rows without building them.
    return JXListObjectView::classMetrics().rowHeightForContainer(container());
  }
  Ref<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& path) override {
    auto cell = JXColumnTableViewCell::dequeueReusableCell(table, JXObjectViewClass::of<JXListObjectView>(),
                                                           selfRef<JXMediaTableViewController>());
    // A reused cell still holds the views of its former row, so it is prepared again for this row
    // and for the orientation the screen is heading for.
    cell->prepareViewsForContainer(container(), unsigned(path.row), false, targetOrientation());
    return cell;
  }
};

TEST_F(MediaTableScreenTest, RowsOfObjectViewsDragTheTable) {
  std::string xml = "<MediaContainer>";
  for (int i = 0; i < 40; ++i)
    xml += "<Video key=\"/library/metadata/" + std::to_string(i) + "\" ratingKey=\"" + std::to_string(i) +
           "\" type=\"movie\" title=\"Film " + std::to_string(i) + "\"/>";
  auto list = liveContainer();
  ASSERT_TRUE(list->loadXMLData(xml + "</MediaContainer>"));
  auto screen = makeRef<ListScreen>();
  screen->setContainer(list);
  show({screen});
  platform::ManualClock clock;
  platform::ScopedClock scoped{clock};
  uitest::DragSequence drag(*screen->tableView(), {160, 300}, &clock);
  // The touch must land on an object view, or the test would drag bare table and prove nothing
  // about rows that take touches themselves.
  ASSERT_TRUE(std::dynamic_pointer_cast<JXObjectView>(drag.hitView()));
  drag.moveTo({160, 100}, 0.5);
  EXPECT_FALSE(screen->loadThumbs());
  drag.hold(0.3);
  drag.lift();
  uitest::turn();
  // 300 - 100 = 200: the table follows the finger point for point, and the hold before the lift
  // adds no further movement.
  EXPECT_EQ(screen->tableView()->contentOffset().y, 200);
  EXPECT_TRUE(screen->loadThumbs());
}

TEST_F(MediaTableScreenTest, PicturesOfTheScreensStates) {
  zelk::test::content::storeList(server_, kLivePath);
  window_ = Window::make();
  useAppLook(window_.get());
  auto main = JXNavigationController::mainController();
  ViewController::setRootViewController(*window_, main);
  window_->makeKeyAndVisible();
  // Shows a screen alone on the stack and writes its picture. A running transition is waited for
  // first, and the screen gets 0.3 s to settle before it is drawn.
  auto picture = [&](const Ref<JXMediaTableViewController>& screen, const std::string& name,
                     const std::string& state) {
    screen->navigationItem()->setTitle("Movies");
    runUntil([&] { return !main->isInTransition(); });
    main->setViewControllers({screen});
    uitest::turn();
    platform::RunLoop::main().runFor(platform::Seconds(0.3));
    uitest::turn();
    auto image = Renderer::renderScreen();
    ASSERT_TRUE(image);
    writePicture(*image, name, "Media table (library section)", state);
  };
  auto loaded = makeRef<ListScreen>();
  auto live = liveContainer();
  ASSERT_TRUE(live->loadXMLData(kLiveList));
  loaded->setContainer(live);
  picture(loaded, "media-table-loaded", "loaded");

  auto empty = makeRef<ListScreen>();
  empty->setContainer(liveContainer());
  picture(empty, "media-table-empty", "empty section");

  // Reconnecting: the overlay while the server's reachability test runs.
  failing_ = true;
  std::atomic<bool> release{false};
  // Keeps the reachability test from returning until the flag is set. The overlay stays up for as
  // long as the picture needs, and the main thread is free to draw it because the waiting happens
  // elsewhere.
  struct Holding : ScreenServer {
    using ScreenServer::ScreenServer;
    JXReachabilityTestResult resetReachability() override {
      while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return ScreenServer::resetReachability();
    }
    std::atomic<bool>* release = nullptr;
  };
  // The identifier is that of server_, so the copy stored at the start of the test is found for
  // this record as well.
  auto holding = makeRef<Holding>(server_->identifier().value_or(""), http_.port(), true);
  holding->release = &release;
  auto reconnecting = makeRef<ListScreen>();
  reconnecting->setContainer(makeRef<JXCContainer>(holding, std::string(kLivePath)));
  reconnecting->setNeedsContainerRefresh(true);
  reconnecting->navigationItem()->setTitle("Movies");
  runUntil([&] { return !main->isInTransition(); });
  main->setViewControllers({reconnecting});
  ASSERT_TRUE(runUntil([&] { return !main->visibleHUDTexts().empty(); }));
  platform::RunLoop::main().runFor(platform::Seconds(0.3));
  uitest::turn();
  auto image = Renderer::renderScreen();
  ASSERT_TRUE(image);
  writePicture(*image, "media-table-reconnecting", "Media table (library section)", "reconnecting to the server");
  // Lets the waiting thread go on. The base version then reports the server as not reachable, its
  // default here, and the screen takes the stored copy with its two children.
  release = true;
  // Offline: the synced copy took the live list's place.
  ASSERT_TRUE(runUntil([&] { return reconnecting->container()->childCount() == 2; }));
  picture(reconnecting, "media-table-offline-synced", "offline, showing the synced copy");
}

}  // namespace

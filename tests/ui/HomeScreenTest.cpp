// The home screen: the defaults migration, the row diff, the rows built
// from the content manager's lists in the settings' order (limits, watched
// items, heights, cells, view-all), section changes through the table's
// batch checks, the update held back while a video plays, the empty state.
#include <gtest/gtest.h>

#include "platform/ui/app/Application.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ui/kit/JXLonelyAppView.h"
#include "core/JXCContainer.h"
#include "model/JXCChannelObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCMediaObject.h"
#include "model/JXQueueRootObject.h"
#include "servers/JXServerConfig.h"
#include "model/JXCTimelineObject.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Input.h"
#include "tests/content/ContentTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ImageLoaderTestSupport.h"
#include "tests/ui/settings/SettingsTestSupport.h"
#include "ui/browse/JXCatalogViewController.h"
#include "ui/browse/JXHomeViewController.h"
#include "ui/queue/JXPlaylistIconObjectView.h"
#include "ui/objectviews/JXSnapScrollTableViewCell.h"
#include "ui/search/JXSearchBar.h"
#include "ui/settings/JXHomeScreenSettingsViewController.h"
#include "app/JXNavigationController.h"
#include "platform/Clock.h"
#include "platform/OperationQueue.h"
#include "platform/ui/testing/Driver.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXNodeServerConfig.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "ui/objectviews/JXColumnTableViewCell.h"
#include "ui/objectviews/JXWideRowObjectView.h"
#include "ui/search/JXOnlineSearchSectionHeaderView.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

using Keys = std::vector<std::string>;
using Objects = JXContentManager::Objects;

// The strings keep the order given, since for the section order that order is the very thing
// stored; an empty list gives an empty array, not a missing value.
platform::Value arrayOf(const Keys& keys) {
  platform::Array array;
  for (const auto& k : keys) array.emplace_back(k);
  return platform::Value(std::move(array));
}

// A key that was never stored and one that holds an empty array both come back as an empty list,
// and elements that are not strings are skipped. A comparison with the expected keys therefore
// can't tell those cases apart.
Keys stored(std::string_view key) {
  Keys keys;
  if (auto array = platform::UserDefaults::standard().arrayForKey(key))
    for (const auto& v : *array)
      if (v.string()) keys.push_back(*v.string());
  return keys;
}

// Objects as a server's list gives them (each with its own key on the server).
Objects listOf(const std::string& xml) {
  // One server record serves every call, so objects made by separate calls belong to the same
  // server and equal keys mean the same item on it.
  static auto server = std::make_shared<zelk::test::ImageTestServer>("home-test", "http://127.0.0.1:1", true);
  auto container = makeRef<JXCContainer>(server, std::string("/library/sections/1/all"));
  // This has to be EXPECT_TRUE: the fatal ASSERT macros return without a value and so can't be
  // used in a function that returns a list.
  EXPECT_TRUE(container->loadXMLData("<MediaContainer>" + xml + "</MediaContainer>"));
  auto children = container->children();
  return Objects(children.begin(), children.end());
}

// Keys count from 0 and titles from 1: items(2, "Deck") gives the keys Deck0 and Deck1, titled
// "Deck 1" and "Deck 2". Two calls with the same prefix repeat the same keys, so a test that wants
// different items must change the prefix. The watched flag ends up as a view count of 1 or 0.
Objects items(int count, const std::string& prefix, bool watched = false) {
  std::string xml;
  for (int i = 0; i < count; ++i) {
    const std::string id = prefix + std::to_string(i);
    xml += "<Video key=\"/library/metadata/" + id + "\" ratingKey=\"" + id + "\" type=\"movie\" title=\"" +
           prefix + " " + std::to_string(i + 1) + "\" year=\"2012\" duration=\"6000000\" viewCount=\"" +
           (watched ? "1" : "0") + "\"/>";
  }
  return listOf(xml);
}

// Keys are numbered from 1 in the order of the titles. These directories carry no uuid, unlike
// those of librarySections(), which is enough for tests that only look at row titles and counts.
Objects sections(const Keys& titles) {
  std::string xml;
  int i = 0;
  for (const auto& t : titles)
    xml += "<Directory key=\"/library/sections/" + std::to_string(++i) + "\" type=\"movie\" title=\"" + t + "\"/>";
  return listOf(xml);
}

// The library sections a server lists: movies, shows, music and photos,
// each with its uuid (what makes a directory a section) and its type.
Objects librarySections() {
  const std::pair<const char*, const char*> kinds[] = {
      {"Movies", "movie"}, {"TV Shows", "show"}, {"Music", "artist"}, {"Photos", "photo"}};
  std::string xml;
  int i = 0;
  for (const auto& [title, type] : kinds) {
    // The number is raised before use, so the four kinds get 1 to 4, and the same number goes into
    // the key and the uuid: "Music" becomes section 3 with uuid "section-3".
    const std::string id = std::to_string(++i);
    xml += "<Directory key=\"/library/sections/" + id + "\" type=\"" + type + "\" title=\"" + title +
           "\" uuid=\"section-" + id + "\"/>";
  }
  return listOf(xml);
}

// A media-server record whose reachability test takes a set time and ends
// unreachable (or reachable), posting the end as a server record does.
class TimedServer : public JXServerConfig {
 public:
  explicit TimedServer(CreateKey key) : JXServerConfig(key) {}
  bool reachable() const override { return reachable_; }
  bool checkingReachability() const { return checking_; }
  // The whole test runs on the calling thread and blocks it for delayMs. The outcome is stored
  // before the checked flag is set, and the flag before the notification is posted, so an observer
  // that reads the record on the notification finds the final answer. The counter goes up at the
  // start, so it also counts a test still under way.
  JXReachabilityTestResult resetReachability() override {
    ++resets;
    setReachabilityChecked(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    reachable_ = endsReachable.load();
    setReachabilityChecked(true);
    platform::NotificationCenter::defaultCenter().post(JXServerReachabilityChangedNotification, nullptr);
    return JXReachabilityTestResult::finished;
  }
  // These are atomic because a refresh may run the reachability test on another thread while the
  // case reads them. endsReachable is copied into reachable_ only after the delay, so until then
  // the record keeps its earlier answer.
  std::atomic<bool> reachable_{false}, checking_{false}, endsReachable{false};
  std::atomic<int> resets{0};
  // A plain int, so it has to be set before the record is handed to a refresh and left alone from
  // then on.
  int delayMs = 0;
};

// Posters of a few muted colours, as if their thumbnails had arrived.
void givePosters(const Objects& objects) {
  int i = 0;
  for (const auto& object : objects) {
    auto c = GraphicsContext::imageContext({100, 150}, true, 2);
    const float hue[][3] = {{0.45f, 0.3f, 0.25f}, {0.25f, 0.35f, 0.5f}, {0.3f, 0.45f, 0.3f}, {0.5f, 0.45f, 0.25f}};
    // The four colours repeat, so neighbours always differ: objects 0 and 4 share the first
    // colour, 1 and 5 the second.
    const auto* h = hue[i++ % 4];
    c->setFillColor(Color::rgb(h[0], h[1], h[2]));
    c->fillRect(Rect::make(0, 0, 100, 150));
    std::dynamic_pointer_cast<JXCBaseObject>(object)->setThumbImage(makeRef<JXThumbnailImage>(c->makeImage()));
  }
}

// Each case starts signed out, with no lists in the shared content manager and no screen. A case
// fills the lists and the row settings, calls showHome(), then changes a list and posts the
// matching notification. TearDown() proves that the screen was let go, so a case must not keep a
// strong reference to it anywhere that outlives the case.
class HomeScreenTest : public zelk::test::SettingsScreenTest {
 protected:
  void SetUp() override {
    SettingsScreenTest::SetUp();
    // The image cache is created on first use and its observers stay for good. Touching it between
    // ending and restarting strict mode keeps those observers out of what strict mode watches
    // during the case.
    endStrictModeEarly();
    JXImageLoader::imageCache();  // observes for the whole process
    restartStrictMode();
    signOut();
    clearLists();
  }
  void TearDown() override {
    if (screen_) {
      // Updates and refreshes must come to rest before the observers are removed. The result isn't
      // checked, so the clean-up below still runs when the wait gives up.
      zelk::test::runUntil([&] { return !screen_->isUpdating() && !screen_->refreshing(); });
      screen_->unregisterNotifications();
    }
    // Work the screen began on a worker holds it and lets it go on the main
    // queue: main turns until that is done, so none of its observers
    // outlive the case.
    WeakRef<JXHomeViewController> screen = screen_;
    // The fixture and the navigation stack both hold the screen, so both have to let go before the
    // weak reference can expire. The weak reference is taken first because screen_ is empty after
    // this line.
    screen_.reset();
    JXNavigationController::mainController()->setViewControllers({});
    EXPECT_TRUE(zelk::test::runUntil([&] { return screen.expired(); })) << "the screen outlived its case";
    JXConfigSettings::sharedInstance()->setServers({});
    clearLists();
    JXImageLoader::imageCache().waitUntilIdle();
    SettingsScreenTest::TearDown();
  }
  // The content manager is shared by the whole process, so lists left behind would show up as rows
  // in the next case. That is why this runs both before and after each one.
  static void clearLists() {
    auto manager = JXContentManager::sharedManager();
    manager->setOwnedLibrarySections({});
    manager->setSharedLibrarySections(Objects{});
    manager->setChannels({});
    manager->setOnDeck({});
    manager->setRecentlyAdded({});
    manager->setPlaylists({});
    // No value stands for a queue that isn't known at all. That differs from an empty list, which
    // a case sets with Objects{} when it wants the queue known but empty.
    manager->setQueue(std::nullopt);
    manager->setRecommendations(std::nullopt);
  }
  // The order array decides where a row stands and the enabled array whether it stands at all.
  // This only writes the defaults: a screen already showing learns of the change when the case
  // posts JXHomeScreenSettingsDidChange.
  static void setRows(const Keys& order, const Keys& enabled) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(JXHomeScreenSectionOrderKey, arrayOf(order));
    defaults.setObject(JXHomeScreenEnabledSectionsKey, arrayOf(enabled));
  }
  // The screen on the main navigation, its first refresh done.
  void showHome() {
    screen_ = show(makeRef<JXHomeViewController>());
    settle();
  }
  // The wait covers both the row update and the server refresh, and the extra turn lets work
  // queued at their end run. A failed ASSERT here leaves only this helper; the calling case goes
  // on, with the failure recorded.
  void settle() {
    ASSERT_TRUE(zelk::test::runUntil([&] { return !screen_->isUpdating() && !screen_->refreshing(); }));
    uitest::turn();
  }
  // Because this settles before returning, a case can check the rows on the very next line. The
  // lists or settings must be changed before the call, as the notification carries no data.
  void post(std::string_view name) {
    platform::NotificationCenter::defaultCenter().post(name, nullptr);
    settle();
  }
  // A finger pulls the rows down and lets go: they bounce back to the top,
  // the search bar in view.
  void pullSearchBarIntoView() {
    auto& table = *screen_->tableView();
    // On a row header: the rows' own cells scroll sideways.
    const Point from = table.convertPointToWindow({table.bounds().midX(), table.rectForHeaderInSection(0).midY()});
    uitest::drag(*table.window(), from, {from.x, from.y + 150});
    // The release starts the bounce back, and the extra 0.2 covers the end of that animation;
    // checking earlier would catch the table in mid-flight.
    uitest::wait(ScrollView::kBounceDuration + 0.2);
    // At rest at its top, a table's offset is minus its top inset: 0 when it lies below the bars,
    // -64 when it runs 64 points under them.
    ASSERT_EQ(table.contentOffset().y, -table.contentInset().top);
  }
  // Where the part of the table that no bar covers begins (table content).
  double visibleTop() {
    auto& table = *screen_->tableView();
    // With the search bar tucked away this gives 44 in both layouts: 44 + 0 when the table lies
    // below the bars, and -20 + 64 when it runs under them. Once the bar is pulled down it gives
    // 0, for example -64 + 64.
    return table.contentOffset().y + table.contentInset().top;
  }
  // The comparison is strict, so a bar whose lower edge just touches the visible part counts as
  // hidden. Tucked, its edge at 44 isn't beyond 44; pulled down, 44 is beyond 0.
  bool searchBarShows() { return screen_->searchBar()->frame().maxY() > visibleTop(); }
  // The number of sections comes from the table and the titles from the controller, so this also
  // shows whether the table has taken in the last batch of changes. A header without a title
  // becomes "?" instead of vanishing, which keeps the positions right.
  Keys titles() {
    Keys shown;
    auto& table = *screen_->tableView();
    for (long s = 0; s < table.numberOfSections(); ++s)
      shown.push_back(screen_->titleForHeaderInSection(table, s).value_or("?"));
    return shown;
  }
  Ref<JXHomeViewController> screen_;
};

TEST_F(HomeScreenTest, MigrationAddsOnDeckBeforeRecentlyAdded) {
  struct Case {
    Keys order, enabled, wantOrder, wantEnabled;
  };
  // Without "onDeck" in the order, the key goes just before "recentlyAdded", or to the end when
  // that key is absent, and in both cases it is appended to the enabled keys. Its presence in the
  // order is what marks the defaults as migrated, so a user who switched the row off keeps it off.
  const Case cases[] = {
      {{"recentlyAdded", "queue"}, {"queue"}, {"onDeck", "recentlyAdded", "queue"}, {"queue", "onDeck"}},
      {{"queue", "channels"}, {}, {"queue", "channels", "onDeck"}, {"onDeck"}},
      // Already migrated: left alone even though "onDeck" is off.
      {{"onDeck", "queue"}, {"queue"}, {"onDeck", "queue"}, {"queue"}},
  };
  for (const auto& c : cases) {
    setRows(c.order, c.enabled);
    // Calling this directly runs the migration again for each case. Both defaults are overwritten
    // first, so no case sees what an earlier one migrated.
    JXHomeViewController::initialize();
    EXPECT_EQ(stored(JXHomeScreenSectionOrderKey), c.wantOrder);
    EXPECT_EQ(stored(JXHomeScreenEnabledSectionsKey), c.wantEnabled);
  }
}

TEST_F(HomeScreenTest, RowDiffNamesDeletedAndInsertedSections) {
  auto a = JXCContainer::containerWithTitle("A"), b = JXCContainer::containerWithTitle("B"),
       c = JXCContainer::containerWithTitle("C"), d = JXCContainer::containerWithTitle("D");
  using Rows = JXHomeViewController::Rows;
  struct Case {
    Rows before, after;
    std::set<long> deleted, inserted;
  };
  // Deleted numbers are positions in the old rows and inserted numbers positions in the new ones,
  // as a table's batch update expects. From {a, b, c} to {d, b}, a and c leave old positions 0 and
  // 2 and d enters at new position 0; b appears in neither set although it is counted from a
  // different neighbour.
  const Case cases[] = {
      {{}, {a, b}, {}, {0, 1}},
      {{a, b, c}, {a, c}, {1}, {}},
      {{a, c}, {a, b, c}, {}, {1}},
      {{a, b, c}, {c, b, a}, {}, {}},  // moved rows: a reload, no animation
      {{a, b}, {c, d}, {0, 1}, {0, 1}},
      {{a, b, c}, {d, b}, {0, 2}, {0}},
      {{a}, {}, {0}, {}},
  };
  for (const auto& c : cases) {
    auto diff = JXHomeViewController::diffRows(c.before, c.after);
    EXPECT_EQ(diff.deleted, c.deleted);
    EXPECT_EQ(diff.inserted, c.inserted);
  }
}

TEST_F(HomeScreenTest, RowsFollowTheSettingsAndTheContentManager) {
  // The lists disagree on purpose. "nonsense" is an unknown key in both, "playlists" has a place
  // but isn't enabled, "sharedSections" is enabled but has no place, and "recommendations" has
  // both but no list. Only the four rows expected below may come out, in the order of the first
  // list.
  setRows({"recentlyAdded", "onDeck", "nonsense", "ownedSections", "queue", "playlists", "recommendations"},
          {"onDeck", "recentlyAdded", "ownedSections", "queue", "nonsense", "recommendations", "sharedSections"});
  auto manager = JXContentManager::sharedManager();
  manager->setOnDeck(items(25, "Deck"));
  manager->setRecentlyAdded(items(3, "New"));
  manager->setOwnedLibrarySections(sections({"Movies", "TV Shows"}));
  manager->setPlaylists(items(1, "List"));
  manager->setSharedLibrarySections(Objects{});
  showHome();
  // The first refresh cleared the account's lists (signed out); they come back.
  manager->setQueue(items(2, "Seen", true));
  post(JXCQueueDidUpdate);
  EXPECT_EQ(titles(), (Keys{"Recently Added", "On Deck", "My Library", "Queue"}));

  // The containers stand in the same order as the table's sections, so index 1 is On Deck in both,
  // and 3 is the queue.
  auto rows = screen_->currentContainers();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1]->children().size(), 10u) << "on deck is cut to the phone's limit";
  EXPECT_EQ(rows[2]->children().size(), 2u);
  EXPECT_TRUE(rows[3]->children().empty()) << "watched items leave the queue";
  auto& table = *screen_->tableView();
  // Two watched items filter down to none, yet the queue keeps its row, shrunk to a height of 10.
  // A queue whose own list is empty is treated differently and loses its row, as the end of this
  // case checks.
  EXPECT_EQ(screen_->heightForRowAtIndexPath(table, IndexPath{3, 0}), 10.0);
  EXPECT_GT(*screen_->heightForRowAtIndexPath(table, IndexPath{1, 0}), 12.0);
  EXPECT_TRUE(std::dynamic_pointer_cast<JXSnapScrollTableViewCell>(screen_->cellForRowAtIndexPath(table, {3, 0})));
  auto deck = std::dynamic_pointer_cast<JXScrollTableViewCell>(screen_->cellForRowAtIndexPath(table, {1, 0}));
  ASSERT_TRUE(deck);
  // The cast above would also accept a subclass, so this second check is what tells the plain
  // scrolling cell from the queue's snapping one.
  EXPECT_FALSE(std::dynamic_pointer_cast<JXSnapScrollTableViewCell>(deck));
  // View all: on deck carries its row, the queue its shared root, sections none.
  auto all = screen_->viewAllObjectForSection(table, 1);
  ASSERT_TRUE(all);
  // This compares the container itself, not its contents: the object must carry the row's own
  // container.
  EXPECT_EQ(all->container(), rows[1]);
  EXPECT_EQ(screen_->viewAllObjectForSection(table, 3),
            std::static_pointer_cast<JXCDirectoryObject>(JXQueueRootObject::sharedInstance()));
  EXPECT_FALSE(screen_->viewAllObjectForSection(table, 2));

  // Switching a row off deletes exactly that section; on again inserts it
  // in place. Reordering reloads. Every batch passes the table's checks.
  setRows({"recentlyAdded", "onDeck", "ownedSections", "queue"}, {"recentlyAdded", "ownedSections", "queue"});
  // "onDeck" is still in the order but no longer enabled, so section 1 goes. When it is enabled
  // again it returns at position 1, although it now stands last in the enabled list: only the
  // order list decides the place.
  post(JXHomeScreenSettingsDidChange);
  EXPECT_EQ(titles(), (Keys{"Recently Added", "My Library", "Queue"}));
  setRows({"recentlyAdded", "onDeck", "ownedSections", "queue"},
          {"recentlyAdded", "ownedSections", "queue", "onDeck"});
  post(JXHomeScreenSettingsDidChange);
  EXPECT_EQ(titles(), (Keys{"Recently Added", "On Deck", "My Library", "Queue"}));
  setRows({"queue", "ownedSections", "onDeck", "recentlyAdded"},
          {"recentlyAdded", "ownedSections", "queue", "onDeck"});
  post(JXHomeScreenSettingsDidChange);
  EXPECT_EQ(titles(), (Keys{"Queue", "My Library", "On Deck", "Recently Added"}));

  // An emptied list takes its row away; an empty queue list hides the queue.
  manager->setRecentlyAdded({});
  post(JXCRecentlyAddedDidUpdate);
  // The list is now known and empty, so the row goes altogether. Compare the watched-only queue
  // above, which kept a low, empty row.
  manager->setQueue(Objects{});
  post(JXCQueueDidUpdate);
  EXPECT_EQ(titles(), (Keys{"My Library", "On Deck"}));
}

TEST_F(HomeScreenTest, RowsOnATabletHoldTwenty) {
  // The profile is changed before the screen exists, so its rows are built under the tablet's
  // limit: 25 items are cut to 20, where a phone keeps 10.
  platform::DeviceProfile::setCurrent(tabletProfile());
  setRows({"onDeck"}, {"onDeck"});
  JXContentManager::sharedManager()->setOnDeck(items(25, "Deck"));
  showHome();
  auto rows = screen_->currentContainers();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->children().size(), 20u);
}

TEST_F(HomeScreenTest, ChannelsSortByLastAccessNeverAccessedLast) {
  auto channel = [](const std::string& title, std::optional<double> at) {
    auto c = makeRef<JXCChannelObject>();
    c->setTitle(title);
    // A channel without a date is left untouched, not given a date of 0, so that the sort meets a
    // missing value.
    if (at) c->setLastAccessedAt(platform::Date(*at));
    return std::static_pointer_cast<JXCObject>(c);
  };
  // Later dates come first: 500, then 100. The two channels without a date go last and keep the
  // order they were given in, so "never" stays ahead of "also never".
  auto sorted = JXHomeViewController::sortedChannels(
      {channel("never", std::nullopt), channel("old", 100), channel("new", 500), channel("also never", std::nullopt)});
  Keys order;
  for (const auto& c : sorted) order.push_back(*std::dynamic_pointer_cast<JXCChannelObject>(c)->title());
  EXPECT_EQ(order, (Keys{"new", "old", "never", "also never"}));
}

TEST_F(HomeScreenTest, NoServerAndSignedOutShowsTheLonelyView) {
  setRows({"onDeck"}, {"onDeck"});
  showHome();
  ASSERT_TRUE(JXConfigSettings::sharedInstance()->servers().empty());
  // The local reference keeps the view alive after the screen drops it, which lets the end of the
  // case check that it has also left the view tree.
  auto lonely = screen_->lonelyAppView();
  ASSERT_TRUE(lonely);
  EXPECT_EQ(lonely->superview(), screen_->view().get());
  EXPECT_EQ(lonely->frame(), screen_->view()->bounds());
  // A row that appears takes it away at once.
  JXContentManager::sharedManager()->setOnDeck(items(2, "Deck"));
  post(JXCOnDeckDidUpdate);
  EXPECT_FALSE(screen_->lonelyAppView());
  EXPECT_FALSE(lonely->superview());
}

TEST_F(HomeScreenTest, UpdatesWaitWhileAVideoPlays) {
  setRows({"onDeck", "recentlyAdded"}, {"onDeck", "recentlyAdded"});
  auto manager = JXContentManager::sharedManager();
  manager->setOnDeck(items(3, "Deck"));
  showHome();
  ASSERT_EQ(titles(), (Keys{"On Deck"}));
  auto deck = screen_->currentContainers()[0];
  auto shown = deck->children();
  auto player = ZelkMobileAppDelegate::sharedDelegate()->playerManager()->activePlayer();
  ASSERT_TRUE(player);
  auto video = player->state()->timelineWithType(JXCTimelineType::video);
  ASSERT_TRUE(video);
  // The player belongs to the app delegate and outlives the case, so its state is noted here and
  // put back before the last checks.
  const auto was = video->state();
  video->setState(JXCTimelineState::playing);
  manager->setOnDeck(items(5, "Other"));
  manager->setRecentlyAdded(items(2, "New"));
  post(JXCOnDeckDidUpdate);
  post(JXCRecentlyAddedDidUpdate);
  EXPECT_EQ(titles(), (Keys{"On Deck"})) << "the rows stay while the video plays";
  EXPECT_EQ(deck->children(), shown) << "the cells' lists are not changed under them";
  // The held update is only remembered in this flag. It doesn't count as an update in progress, or
  // settle() inside post() would have waited in vain.
  EXPECT_TRUE(screen_->needsUpdate());
  video->setState(was);
  // A single player notification releases everything held back, so both the changed deck and the
  // new row appear. The deck's container is the same object as before, now with five children.
  post(JXCPlayerStateDidChange);
  EXPECT_EQ(titles(), (Keys{"On Deck", "Recently Added"}));
  EXPECT_EQ(deck->children().size(), 5u);
  EXPECT_FALSE(screen_->needsUpdate());
}

TEST_F(HomeScreenTest, RefreshTestsEveryServerSideBySide) {
  setRows({"onDeck"}, {"onDeck"});
  JXContentManager::sharedManager()->setOnDeck(items(1, "Deck"));
  showHome();
  // Two lists of the same records are kept: this one gives access to the reset counters, the other
  // has the element type that setServers() takes.
  std::vector<Ref<TimedServer>> servers;
  std::vector<Ref<JXServerConfig>> records;
  for (int i = 0; i < 5; ++i) {
    auto server = JXServerConfig::create<TimedServer>();
    server->delayMs = i == 4 ? 600 : 150;  // one slow server
    servers.push_back(server);
    records.push_back(server);
  }
  JXConfigSettings::sharedInstance()->setServers(records);
  // Any number but 0 would do: it makes the reset to 0 at the end visible.
  platform::ui::Application::shared().setApplicationIconBadgeNumber(7);
  const auto start = std::chrono::steady_clock::now();
  screen_->refreshContent();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (auto& server : servers) EXPECT_EQ(server->resets.load(), 1);
  // Side by side: about the slowest (0.6 s), far from the sum (1.2 s).
  EXPECT_LT(took, 1.2 * 0.85) << took;
  settle();
  EXPECT_FALSE(screen_->lonelyAppView()) << "a row is on screen";
  EXPECT_EQ(platform::ui::Application::shared().applicationIconBadgeNumber(), 0)
      << "the badge follows the refreshed friend requests (none signed out)";
}

TEST_F(HomeScreenTest, LastUnreachableServerShowsTheLonelyViewWithNoRows) {
  useAppLook(nullptr);
  setRows({"onDeck"}, {"onDeck"});
  showHome();
  // Called by hand to clear the view that the empty server list brought up. Otherwise the later
  // checks couldn't tell it from one caused by unreachable servers.
  screen_->viewDidDisappear(false);  // the appearance's view (no server) goes
  EXPECT_FALSE(screen_->lonelyAppView());
  auto a = JXServerConfig::create<TimedServer>(), b = JXServerConfig::create<TimedServer>();
  JXConfigSettings::sharedInstance()->setServers({a, b});
  // The delay is 0 here, so the test ends at once and posts its own notification; settle() only
  // waits for the screen to react. Server b also reports itself not reachable, but as it hasn't
  // been tested it must not count as unreachable yet.
  a->resetReachability();
  settle();
  EXPECT_FALSE(JXHomeViewController::allServersUnreachable());
  EXPECT_FALSE(screen_->lonelyAppView()) << "one server still untested";
  b->resetReachability();
  settle();
  EXPECT_TRUE(JXHomeViewController::allServersUnreachable());
  ASSERT_TRUE(screen_->lonelyAppView());
  uitest::wait(0.5);
  writePicture(*Renderer::renderScreen(), "home-unreachable-phone", "Home", "every known server unreachable (phone)");
  // Leaving the screen takes it away.
  screen_->viewDidDisappear(false);
  EXPECT_FALSE(screen_->lonelyAppView());
}

TEST_F(HomeScreenTest, SearchBarFollowsTheOnlineState) {
  useAppLook(nullptr);
  setRows({"onDeck"}, {"onDeck"});
  JXContentManager::sharedManager()->setOnDeck(items(1, "Deck"));
  const bool was = ZelkMobileAppDelegate::sharedDelegate()->online();
  struct Case {
    bool online;
    const char* placeholder;
    bool enabled;
    float alpha;
    FontWeight weight;
  };
  const Case cases[] = {{true, "Search", true, 1.0f, FontWeight::regular},
                        {false, "Search unavailable while offline", false, 0.5f, FontWeight::italic}};
  for (const auto& c : cases) {
    zelk::test::content::setOnline(c.online);
    // The screen is built once, in the online round. The offline round has to reach the same
    // screen through the connectivity notification, so the bar is checked as it changes, not as it
    // is first made.
    if (!screen_) showHome();
    post(JXCConnectivityDidChange);
    auto bar = screen_->searchBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(screen_->tableView()->tableHeaderView(), std::static_pointer_cast<View>(bar));
    EXPECT_EQ(bar->placeholder(), c.placeholder);
    EXPECT_EQ(bar->isUserInteractionEnabled(), c.enabled);
    EXPECT_FLOAT_EQ(bar->alpha(), c.alpha);
    ASSERT_TRUE(bar->searchBarTextField());
    EXPECT_EQ(bar->searchBarTextField()->font().weight, c.weight);
    EXPECT_EQ(bar->searchBarTextField()->font().pointSize, 14);
  }
  // The screen is still in the offline state of the last round, and the bar is tucked above the
  // rows, so the picture needs it pulled down first.
  pullSearchBarIntoView();
  writePicture(*Renderer::renderScreen(), "home-offline-phone", "Home", "offline: the search bar dimmed (phone)");
  zelk::test::content::setOnline(was);
}

TEST_F(HomeScreenTest, PictureNothingToBrowse) {
  useAppLook(nullptr);
  setRows({"onDeck"}, {"onDeck"});
  showHome();
  ASSERT_TRUE(screen_->lonelyAppView());
  uitest::wait(0.5);
  writePicture(*Renderer::renderScreen(), "home-lonely-phone", "Home", "no server known, signed out (phone)");
}

TEST_F(HomeScreenTest, PicturePhoneAndTablet) {
  for (bool tablet : {false, true}) {
    platform::DeviceProfile::setCurrent(tablet ? tabletProfile() : phoneProfile());
    useAppLook(nullptr);
    setRows({"ownedSections", "onDeck", "recentlyAdded", "playlists"},
            {"ownedSections", "onDeck", "recentlyAdded", "playlists"});
    auto manager = JXContentManager::sharedManager();
    manager->setOwnedLibrarySections(librarySections());
    auto deck = items(12, "Episode"), added = items(8, "Film");
    givePosters(deck);
    givePosters(added);
    manager->setOnDeck(deck);
    manager->setRecentlyAdded(added);
    manager->setPlaylists(items(3, "Playlist"));
    showHome();
    uitest::wait(0.5);
    // On Deck is section 1 here because the library sections come first in the settings. Asking
    // the table, not the controller, checks the cell that is on screen.
    auto strip = std::dynamic_pointer_cast<JXScrollTableViewCell>(screen_->tableView()->cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(strip);
    EXPECT_FALSE(strip->visibleObjectViews().empty());
    writePicture(*Renderer::renderScreen(), std::string("home-full-") + (tablet ? "tablet" : "phone"), "Home",
                 std::string("rows from the servers") + (tablet ? " (tablet)" : " (phone)"));
    // Only the phone round needs this: it gives the tablet round a fresh fixture, and the
    // framework tears down the last one itself. The loop sets the profile and the look after
    // SetUp(), so the new round's own choice holds.
    if (!tablet) {
      TearDown();
      SetUp();
    }
  }
}

// Rows that arrived stand while a slow server still refreshes.
TEST_F(HomeScreenTest, PicturePartlyLoaded) {
  useAppLook(nullptr);
  setRows({"ownedSections", "onDeck", "recentlyAdded"}, {"ownedSections", "onDeck", "recentlyAdded"});
  auto manager = JXContentManager::sharedManager();
  manager->setOwnedLibrarySections(sections({"Movies", "TV Shows", "Music"}));
  auto deck = items(4, "Episode");
  givePosters(deck);
  manager->setOnDeck(deck);
  showHome();
  auto slow = JXServerConfig::create<TimedServer>();
  // The delay must outlast the spinner's fade and the picture, since the case asserts that the
  // refresh is still running by then.
  slow->delayMs = 3000;
  slow->endsReachable = true;
  JXConfigSettings::sharedInstance()->setServers({slow});
  // This returns while the server test is still under way, unlike a direct call to
  // refreshContent(), which the side-by-side case times from start to end.
  screen_->refresh();
  // The refresh button fades into the spinner.
  ASSERT_TRUE(zelk::test::runUntil([&] {
    auto spinner = screen_->activityIndicator();
    return spinner && spinner->isAnimating() && spinner->alpha() == 1;
  }));
  ASSERT_TRUE(screen_->refreshing()) << "the slow server is still being tested";
  EXPECT_FALSE(screen_->lonelyAppView());
  writePicture(*Renderer::renderScreen(), "home-partly-loaded-phone", "Home",
               "partly loaded: two rows in, a slow server still refreshing (phone)");
  // Waits out the slow server's three seconds, so the refresh is over before the clean-up starts.
  settle();
}

// Until the user scrolls, every update leaves the rows at the top with the
// search bar out of sight above them; once the user has scrolled, updates
// leave the list where it is.
TEST_F(HomeScreenTest, RowsOpenWithTheSearchBarTuckedAwayUntilTheUserScrolls) {
  struct Case {
    const char* system;
    double tucked;  // the offset
    double inset;   // the table's top inset
    const char* picture;
  };
  // Before 7 the table lies below the bars and the offset is the search
  // bar's height; from 7 on it runs under them (20 + 44) and it is -20.
  const Case cases[] = {{"6.1", 44, 0, "home-search-bar-{}-phone-6"}, {"7.0", -20, 64, "home-search-bar-{}-phone"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system);
    platform::DeviceProfile::setCurrent(phoneProfile(c.system));
    useAppLook(nullptr);
    setRows({"onDeck", "recentlyAdded", "playlists"}, {"onDeck", "recentlyAdded", "playlists"});
    auto manager = JXContentManager::sharedManager();
    auto deck = items(4, "Episode");
    givePosters(deck);
    manager->setOnDeck(deck);
    showHome();
    auto& table = *screen_->tableView();
    // Puts the state into the case's name: "home-search-bar-{}-phone" with "tucked" gives
    // "home-search-bar-tucked-phone". Every name in the table must contain "{}", as replace()
    // throws when the position isn't found.
    const auto picture = [&](const std::string& state) {
      std::string name = c.picture;
      name.replace(name.find("{}"), 2, state);
      return name;
    };

    EXPECT_EQ(table.contentOffset().y, c.tucked);
    EXPECT_FALSE(searchBarShows());
    EXPECT_EQ(table.contentInset().top, c.inset);
    EXPECT_EQ(table.rectForSection(0).minY(), visibleTop()) << "the first row at the top";
    EXPECT_FALSE(screen_->hasScrolled()) << "the tuck is not the user's scroll";
    const Point top = table.convertPointToWindow({table.bounds().midX(), visibleTop() + 2});
    auto hit = table.window()->hitTest(top, nullptr);
    // The point lies two points below the edge of the uncovered part, so it should land on the
    // first row. No view at all would pass too; only the search bar or something inside it fails
    // the check.
    EXPECT_FALSE(hit && hit->isDescendantOfView(screen_->searchBar().get())) << "the top takes no bar touches";
    uitest::wait(0.5);
    writePicture(*Renderer::renderScreen(), picture("tucked"), "Home",
                 std::string("first fill: the search bar tucked away (iOS ") + c.system + ")");

    // A new row: still at the top, the bar still away.
    auto added = items(3, "Film");
    givePosters(added);
    manager->setRecentlyAdded(added);
    post(JXCRecentlyAddedDidUpdate);
    ASSERT_EQ(table.numberOfSections(), 2);
    EXPECT_EQ(table.contentOffset().y, c.tucked);
    manager->setOnDeck(items(2, "Other"));
    post(JXCOnDeckDidUpdate);
    EXPECT_EQ(table.contentOffset().y, c.tucked);
    // Offsets set by the screen itself must not count as scrolling. If they did, the first update
    // would end the tucking for every later one.
    EXPECT_FALSE(screen_->hasScrolled());
    // A prompt's taller bar (offline from 7 on) covers no part of the first row.
    screen_->navigationItem()->setPrompt("Offline");
    post(JXCOnDeckDidUpdate);
    // Under the bars the inset grows from 64 to 94, and the offset has to move to -50 to keep the
    // first row at the edge: -50 + 94 is again 44. When the table lies below the bars its inset
    // stays 0.
    EXPECT_EQ(table.contentInset().top, c.inset > 0 ? c.inset + 30 : 0);
    EXPECT_EQ(table.rectForSection(0).minY(), visibleTop());
    EXPECT_FALSE(searchBarShows());
    screen_->navigationItem()->setPrompt("");
    // The prompt is gone, and this further update must bring the offset back to the tucked value,
    // not leave it at the taller bar's.
    post(JXCOnDeckDidUpdate);
    EXPECT_EQ(table.contentOffset().y, c.tucked);

    // The user pulls the bar into view: from then on updates leave the list be.
    pullSearchBarIntoView();
    EXPECT_TRUE(screen_->hasScrolled());
    EXPECT_TRUE(searchBarShows());
    manager->setPlaylists(items(2, "Playlist"));
    post(JXCPlaylistsDidUpdateNotification);
    auto again = items(3, "Episode");
    givePosters(again);
    manager->setOnDeck(again);
    post(JXCOnDeckDidUpdate);
    ASSERT_EQ(table.numberOfSections(), 3);
    // The table stays where the pull left it, at 0 or -64, even though a third section came in and
    // On Deck changed its items. Before the pull, the same kind of update would have led to the
    // tucked offset.
    EXPECT_EQ(table.contentOffset().y, -c.inset);
    uitest::wait(0.5);
    writePicture(*Renderer::renderScreen(), picture("pulled"), "Home",
                 std::string("the search bar pulled into view (iOS ") + c.system + ")");
    // This runs after every round, the last included, so the framework's own TearDown() finds a
    // fresh fixture without a screen.
    TearDown();
    SetUp();
  }
}

TEST_F(HomeScreenTest, ViewAllOpensTheWholeListBehindARow) {
  setRows({"onDeck", "playlists"}, {"onDeck", "playlists"});
  auto manager = JXContentManager::sharedManager();
  manager->setOnDeck(items(25, "Deck"));
  manager->setPlaylists(items(3, "Playlist"));
  showHome();
  auto& table = *screen_->tableView();
  ASSERT_EQ(table.numberOfSections(), 2);
  EXPECT_EQ(screen_->currentContainers()[0]->childCount(), 10u) << "a phone's row limit";
  // The metrics are compared by address: playlists must use the shared metrics of their own icon
  // view, not merely equal numbers.
  EXPECT_EQ(screen_->objectViewClassForContainer(screen_->currentContainers()[1]).metrics,
            &JXPlaylistIconObjectView::classMetrics());
  struct Case {
    long section;
    const char* title;
    std::size_t count;
    JXCContainerType type;
  };
  for (const Case& c : {Case{0, "On Deck", 25, JXCContainerType::none}, Case{1, "Playlists", 3, JXCContainerType::playlist}}) {
    SCOPED_TRACE(c.title);
    auto main = JXNavigationController::mainController();
    // The row passed along holds only ten of the 25 items, yet the list it opens must hold all of
    // them, under the row's title and with the expected container type.
    screen_->navigateToObject(screen_->viewAllObjectForSection(table, c.section), nullptr);
    // The new list can be relied on as the top controller only once the push has ended, and the
    // pop below also needs a navigation at rest.
    ASSERT_TRUE(zelk::test::runUntil([&] { return !main->isInTransition(); }));
    auto list = std::dynamic_pointer_cast<JXUniversalMediaViewController>(main->topViewController());
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->container());
    EXPECT_EQ(list->container()->childCount(), c.count);
    EXPECT_EQ(list->container()->titles().back(), c.title);
    EXPECT_EQ(list->container()->type(), c.type);
    EXPECT_EQ(list->tableState().style(), JXCatalogViewStyle::mixedMediaIcon);
    // Going back without animation puts the home screen on top at once, ready for the next case's
    // push.
    main->popViewControllerAnimated(false);
    uitest::turn();
  }
}

// A media server that answers "/search" with movies and clips, recording
// each query; a query may be held at a gate until the test opens it.
class SearchServer {
 public:
  // The handler runs on the server's own thread. The query list and the gate are therefore guarded
  // by the mutex, while movies and clips are plain numbers that a test should set only when no
  // query is being answered.
  SearchServer() {
    http_.http().Get("/search", [this](const testhttp::Request& req, testhttp::Response& res) {
      const std::string query = req.get_param_value("query");
      {
        std::unique_lock lock(mutex_);
        // The query is recorded before the wait, so a test can see that a held query has arrived
        // while its answer is still outstanding.
        queries_.push_back(query);
        // Waiting releases the mutex, which lets queries() and open() get in meanwhile. The wait
        // ends when the gate opens or the server is stopping, and after ten seconds at the latest;
        // the answer is sent in each of these cases.
        gate_.wait_for(lock, std::chrono::seconds(10), [this] { return !held_ || http_.stopping(); });
      }
      std::string xml = "<MediaContainer>";
      for (int i = 0; i < movies; ++i)
        xml += "<Video key=\"/library/metadata/m" + std::to_string(i) + "\" ratingKey=\"m" + std::to_string(i) +
               "\" type=\"movie\" title=\"" + query + " film " + std::to_string(i + 1) + "\" year=\"2010\"/>";
      for (int i = 0; i < clips; ++i)
        xml += "<Video key=\"/clip/" + std::to_string(i) + "\" type=\"clip\" title=\"" + query + " clip " +
               std::to_string(i + 1) + "\" sourceTitle=\"Web\"/>";
      res.set_content(xml + "</MediaContainer>", "text/xml");
    });
    EXPECT_TRUE(http_.start());
  }
  // The gate is opened first so that a handler waiting there can finish, then the server is
  // stopped. Doing this here matters because members are destroyed in reverse order: the mutex,
  // the gate and the list would go before http_, while a handler could still be using them.
  ~SearchServer() {
    open();
    http_.stop();
  }
  Ref<JXServerConfig> record() {
    auto server = JXServerConfig::create();
    server->setIdentifier("srv-home-search");
    server->setFriendlyName("Den");
    auto connection = server->addConnection("127.0.0.1", std::to_string(http_.port()), JXCConnectionType::manual);
    server->setCurrentConnection(connection);
    // The connection is set and the record marked as tested, so it can be used at once without a
    // reachability test of its own.
    server->setReachabilityChecked(true);
    return server;
  }
  // Returns a copy made under the lock, so the caller can compare it while the server thread adds
  // further queries.
  std::vector<std::string> queries() {
    std::lock_guard lock(mutex_);
    return queries_;
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    // The lock is released before the waiting handlers are woken, so they can take it straight
    // away.
    gate_.notify_all();
  }
  int movies = 3;
  int clips = 0;

 private:
  zelk::test::LoopbackHTTPServer http_;
  std::mutex mutex_;
  std::condition_variable gate_;
  std::vector<std::string> queries_;
  bool held_ = false;
};

class HomeSearchTest : public HomeScreenTest {
 protected:
  void SetUp() override {
    HomeScreenTest::SetUp();
    zelk::test::content::setOnline(true);
    setRows({"onDeck"}, {"onDeck"});
    JXContentManager::sharedManager()->setOnDeck(items(2, "Deck"));
    // The current server is shared by the whole process, so it is kept here and put back in
    // TearDown().
    previous_ = JXConfigSettings::sharedInstance()->currentServer();
    // The record watches connectivity for its whole life; the content
    // manager may keep it past the test.
    endStrictModeEarly();
    record_ = search_.record();
    restartStrictMode();
    JXConfigSettings::sharedInstance()->setCurrentServer(record_, false);
  }
  void TearDown() override {
    // The order matters: the search ends, the gate opens so that no held query keeps an operation
    // alive, and the queue drains. Only then does the earlier server return and the screen go. A
    // case that failed before making a screen or a search controller passes straight through the
    // wait.
    if (screen_ && screen_->searchDisplayController()) screen_->searchDisplayController()->setActive(false);
    search_.open();
    zelk::test::runUntil([&] { return !screen_ || !screen_->searchController() ||
                                      screen_->searchController()->queue()->operationCount() == 0; });
    JXConfigSettings::sharedInstance()->setCurrentServer(previous_, false);
    HomeScreenTest::TearDown();
  }
  // The bar tapped: the search display controller is active.
  void beginSearch() {
    // A fresh screen has its bar tucked above the rows, out of reach of a tap. After an earlier
    // pull it is still in view and needs no second one.
    if (!searchBarShows()) pullSearchBarIntoView();
    ASSERT_TRUE(uitest::tap(*screen_->searchBar()->searchField()));
    uitest::turn();
    ASSERT_TRUE(screen_->searchDisplayController()->isActive());
  }
  Ref<TableView> results() { return screen_->searchDisplayController()->searchResultsTableView(); }

  SearchServer search_;
  Ref<JXServerConfig> record_;
  Ref<JXServerConfig> previous_;
};

TEST_F(HomeSearchTest, TypingSearchesOnceThreeQuartersOfASecondAfterTheLastKey) {
  showHome();
  beginSearch();
  {
    // Time moves only when the test advances it. The keys come at 0, 0.5 and 1.0 s, each starting
    // the 0.75 s delay again. At 1.5 s only half a second has passed since "c", so nothing has
    // fired; at 1.8 s it is 0.8 s and the search starts with the whole text.
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    for (const char* key : {"a", "b", "c"}) {
      uitest::type(key);
      clock.advance(platform::Seconds(0.5));
    }
    EXPECT_TRUE(screen_->searchDelayPending());
    EXPECT_FALSE(screen_->searchController()->searchText());
    clock.advance(platform::Seconds(0.3));
    uitest::turn();
    EXPECT_FALSE(screen_->searchDelayPending());
    EXPECT_EQ(screen_->searchController()->searchText(), std::optional<std::string>("abc"));
  }
  // The manual clock is out of scope by now, so the wait for the server's answer runs on real
  // time.
  ASSERT_TRUE(zelk::test::runUntil([&] { return screen_->searchController()->rowContainers().size() == 1; }));
  EXPECT_EQ(search_.queries(), std::vector<std::string>{"abc"});
  EXPECT_EQ(screen_->searchController()->server(), Ref<JXCServer>(JXConfigSettings::sharedInstance()->currentServer()));
  auto table = results();
  ASSERT_TRUE(table);
  EXPECT_EQ(table->numberOfSections(), 1);
  EXPECT_EQ(screen_->titleForHeaderInSection(*table, 0), std::optional<std::string>("Movies"));
  EXPECT_TRUE(std::dynamic_pointer_cast<JXScrollTableViewCell>(table->cellForRowAtIndexPath({0, 0})));

  // A letter added and taken back within the delay: no new search.
  {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    uitest::type("d");
    EXPECT_TRUE(screen_->searchDelayPending());
    uitest::deleteBackward();
    // Deleting the "d" brings back "abc", the text already searched, so the waiting search is
    // dropped. The two seconds that follow would have been enough for it to fire.
    EXPECT_FALSE(screen_->searchDelayPending());
    clock.advance(platform::Seconds(2));
    uitest::turn();
  }
  EXPECT_EQ(search_.queries().size(), 1u);
}

TEST_F(HomeSearchTest, DeletingTheTextCancelsTheRunningSearchAndSchedulesNone) {
  showHome();
  beginSearch();
  // The gate is closed before the key is typed, so the query is certain to be caught in flight,
  // with its operation still in the queue.
  search_.hold();
  uitest::type("x");
  ASSERT_TRUE(zelk::test::runUntil([&] { return search_.queries().size() == 1; }, 5));
  auto queue = screen_->searchController()->queue();
  EXPECT_GT(queue->operationCount(), 0u);
  ASSERT_TRUE(zelk::test::runUntil([&] { return screen_->searchBar()->activityIndicator()->isAnimating(); }))
      << "the bar spins while the queue holds operations";
  uitest::deleteBackward();
  EXPECT_FALSE(screen_->searchDelayPending());
  search_.open();
  ASSERT_TRUE(zelk::test::runUntil([&] { return queue->operationCount() == 0; }));
  ASSERT_TRUE(zelk::test::runUntil([&] { return !screen_->searchBar()->activityIndicator()->isAnimating(); }));
  // Longer than the 0.75 s typing delay, so a search wrongly scheduled by the deletion would have
  // reached the server by the time of the count.
  uitest::wait(1.0);
  EXPECT_EQ(search_.queries().size(), 1u);
}

TEST_F(HomeSearchTest, WithoutACurrentServerTheLookupNodeIsSearched) {
  JXConfigSettings::sharedInstance()->setCurrentServer(nullptr, false);
  showHome();
  beginSearch();
  uitest::type("q");
  // The controller and its server are there as soon as a key is typed, so there is no need to wait
  // for the delay or for an answer.
  ASSERT_TRUE(screen_->searchController());
  EXPECT_EQ(screen_->searchController()->server(), Ref<JXCServer>(JXNodeServerConfig::sharedInstance()));
}

TEST_F(HomeSearchTest, ResultRowsAndTheEmptyResult) {
  showHome();
  beginSearch();
  uitest::type("z");
  auto table = results();
  ASSERT_TRUE(table);
  // Before any result: one empty row of height 0 and no header.
  EXPECT_EQ(screen_->numberOfSectionsInTableView(*table), 1);
  EXPECT_EQ(screen_->numberOfRowsInSection(*table, 0), 1);
  EXPECT_EQ(screen_->heightForRowAtIndexPath(*table, {0, 0}), std::optional<double>(0.0));
  EXPECT_EQ(screen_->heightForHeaderInSection(*table, 0), std::optional<double>(0.0));
  EXPECT_FALSE(screen_->viewForHeaderInSection(*table, 0));
  EXPECT_FALSE(screen_->titleForHeaderInSection(*table, 0));

  // Seven clips fill ceil(7 / columns) grid rows.
  for (int clips : {7, 1}) {
    search_.clips = clips;
    // Starts the search directly, without the typing delay. The answer gives two result rows, the
    // three movies and the clips, so the grid is section 1.
    screen_->searchController()->performSearchForText("clips");
    ASSERT_TRUE(zelk::test::runUntil([&] { return screen_->searchController()->rowContainers().size() == 2; }));
    auto videos = screen_->searchController()->genericVideos();
    const long columns = JXOnlineSearchObjectView::classMetrics().numberOfColumnsForContainer(videos, screen_->targetOrientation());
    // Integer division rounded up. With two columns, say, seven clips give (7 + 1) / 2 = 4 rows
    // and a single clip gives (1 + 1) / 2 = 1; the one-clip round checks that a partly filled row
    // still counts.
    EXPECT_EQ(screen_->numberOfRowsInSection(*table, 1), (clips + columns - 1) / columns);
    auto header = screen_->viewForHeaderInSection(*table, 1);
    EXPECT_TRUE(std::dynamic_pointer_cast<JXOnlineSearchSectionHeaderView>(header));
    EXPECT_EQ(header, screen_->viewForHeaderInSection(*table, 1)) << "one header for the process";
    EXPECT_TRUE(std::dynamic_pointer_cast<JXColumnTableViewCell>(screen_->cellForRowAtIndexPath(*table, {1, 0})));
    EXPECT_EQ(screen_->heightForRowAtIndexPath(*table, {1, 0}),
              std::optional<double>(JXOnlineSearchObjectView::classMetrics().rowHeightForContainer(videos)));
  }
}

TEST_F(HomeSearchTest, TheHomeButtonEndsTheSearch) {
  showHome();
  beginSearch();
  uitest::type("h");
  // The key typed just before leaves a search waiting, so this also checks that going home drops
  // the delay and clears the text, not only that the search closes.
  JXNavigationController::mainController()->homeButtonTapped();
  uitest::turn();
  EXPECT_FALSE(screen_->searchDisplayController()->isActive());
  EXPECT_FALSE(screen_->searchDelayPending());
  EXPECT_EQ(screen_->searchBar()->text(), "");
}

TEST_F(HomeSearchTest, PicturesSearchingOnlineAndOffline) {
  useAppLook(nullptr);
  search_.clips = 4;
  showHome();
  beginSearch();
  uitest::type("star");
  ASSERT_TRUE(zelk::test::runUntil([&] { return screen_->searchController()->rowContainers().size() == 2; }, 5));
  uitest::wait(0.5);
  writePicture(*Renderer::renderScreen(), "home-search-online-phone", "Home", "searching online: movies and video clips");
  screen_->searchDisplayController()->setActive(false);
  uitest::turn();

  // Offline the server is gone; the rows keep what the device holds.
  JXConfigSettings::sharedInstance()->setCurrentServer(nullptr, false);
  zelk::test::content::setOnline(false);
  post(JXCConnectivityDidChange);
  uitest::wait(0.3);
  JXContentManager::sharedManager()->setOnDeck(items(2, "Deck"));
  post(JXCOnDeckDidUpdate);
  ASSERT_EQ(screen_->tableView()->numberOfSections(), 1);
  ASSERT_TRUE(searchBarShows()) << "the user pulled it into view for the search";
  // The result isn't asserted, unlike in beginSearch(): offline, the tap is meant to have no
  // effect, and the check below shows that the search stays closed.
  uitest::tap(*screen_->searchBar()->searchField());
  uitest::turn();
  EXPECT_FALSE(screen_->searchDisplayController()->isActive()) << "offline the bar takes no touches";
  uitest::wait(0.5);
  writePicture(*Renderer::renderScreen(), "home-search-offline-phone", "Home", "offline: no search");
  zelk::test::content::setOnline(true);
}

}  // namespace

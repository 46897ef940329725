// The catalog screen against a loopback media server and the real content
// manager: a directory tapped on a browsing screen opens its catalog, which
// loads the list and lays it out in letter sections with an index; the
// preferences child; the last "Loading" row of a paged list fetches the
// next page; and pictures of the catalog in each view style.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <cmath>
#include <fstream>
#include <iterator>

#include "app/JXScreens.h"
#include "app/JXNavigationController.h"
#include "ui/kit/JXScreenTable.h"
#include "core/JXCContainer.h"
#include "model/JXCBaseObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCImage.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Input.h"
#include "core/JXCConnectivity.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "tests/content/ContentTestSupport.h"
#include "tests/search/SectionServerFake.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "ui/browse/JXCatalogViewController.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "model/JXChannelsRootObject.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCSyncLocation.h"
#include "core/JXCDataAdditions.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCMediaObject.h"
#include "platform/ui/alert/AlertView.h"
#include "tests/ui/servers/ServerScreensSupport.h"
#include "sync/JXCSyncManager.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "platform/ui/controller/SearchDisplayController.h"
#include "platform/ui/testing/Driver.h"
#include "platform/ui/testing/TableDriver.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using zelk::test::runUntil;

namespace {

// The number in key, ratingKey and thumb runs on across the runs, while the number in the title
// starts again with each letter: ten A and one B give keys 0 to 10, the last titled "Btitle 0". A
// caller that needs keys apart from another list's passes a higher first, as the search results do
// with 500.
std::string videos(const std::vector<std::pair<char, int>>& runs, const char* type = "movie", int first = 0) {
  std::string out;
  int n = first;
  for (const auto& [letter, count] : runs)
    for (int i = 0; i < count; ++i, ++n)
      out += "<Video key=\"/library/metadata/" + std::to_string(n) + "\" ratingKey=\"" + std::to_string(n) +
             "\" type=\"" + type + "\" title=\"" + std::string(1, letter) + "title " + std::to_string(i) +
             "\" year=\"2001\" thumb=\"/t/" + std::to_string(n) + "\"/>";
  return out;
}

// The attributes go into the tag as they are, so the caller escapes the quotes. The size attribute
// stays 1 whatever the body holds; the child counts the tests expect are those of the elements in
// the body.
std::string document(const std::string& attributes, const std::string& body) {
  return "<MediaContainer size=\"1\" title1=\"Movies\" identifier=\"com.zelkapp.plugins.library\" " + attributes +
         ">" + body + "</MediaContainer>";
}

// Fixture that gives each test its own loopback server, while the navigation controller, the
// screen table and the sync manager are shared by the whole process. A test that changes shared
// state has to put it back, and TearDown empties what show and SetUp filled.
class CatalogScreenTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    endStrictModeEarly();
    zelk::test::content::setOnline(true);
    // 25 films under three letters, more than the 20 items that still go without sections.
    serve("/library/sections/3/all", document("viewGroup=\"movie\"", videos({{'A', 10}, {'B', 11}, {'C', 4}})));
    // The last entry is the link to the next page, not an item: the list has two children until
    // page2 adds two more. page2 has no such link, which ends the chain.
    serve("/plugin/page1", document("", videos({{'A', 2}}) +
                                            "<Directory key=\"/plugin/page2\" paging=\"1\" title=\"More\"/>"));
    serve("/plugin/page2", document("", videos({{'B', 2}})));
    // The style paths differ in viewGroup, and the pictures test expects a different layout from
    // each of them.
    serve("/styles/list", document("viewGroup=\"secondary\"", videos({{'A', 3}, {'B', 3}})));
    serve("/styles/card", document("viewGroup=\"show\"", videos({{'A', 3}, {'B', 3}}, "show")));
    serve("/styles/icon", document("viewGroup=\"album\"", videos({{'A', 4}, {'B', 4}}, "album")));
    serve("/styles/pane", document("viewGroup=\"photo\"", videos({{'A', 3}, {'B', 3}}, "photo")));
    // Two search entries, one that answers and one that fails. Their order is the scope order, so
    // scope 0 searches /found and scope 1 /broken.
    serve("/searchable", document("viewGroup=\"secondary\"",
                                  videos({{'A', 2}}) + "<Directory key=\"/found\" search=\"1\" title=\"Search Movies...\"/>"
                                                       "<Directory key=\"/broken\" search=\"1\" title=\"Search Broken\"/>"));
    // Runs on a server thread, hence the lock. The recorded parameter is already decoded, so a
    // text such as "a&b c" arrives whole only if the client encoded the ampersand.
    http_.http().Get("/found", [this](const testhttp::Request& req, testhttp::Response& res) {
      {
        std::lock_guard lock(queriesMutex_);
        queries_.push_back(req.get_param_value("query"));
      }
      res.set_content(document("", videos({{'Q', 3}}, "movie", 500)), "text/xml");
    });
    http_.http().Get("/broken", [](const testhttp::Request&, testhttp::Response& res) { res.status = 500; });
    // The same list with allowSync set; the pull-down test that loads it expects the header to
    // have its play buttons beside the search bar.
    serve("/searchable-library",
          document("viewGroup=\"secondary\" allowSync=\"1\"",
                   videos({{'A', 6}, {'B', 6}}) + "<Directory key=\"/found\" search=\"1\" title=\"Search Movies...\"/>"
                                                  "<Directory key=\"/broken\" search=\"1\" title=\"Search Broken\"/>"));
    serve("/searchable-movies",
          document("viewGroup=\"movie\" allowSync=\"1\"",
                   videos({{'A', 6}, {'B', 6}}) + "<Directory key=\"/found\" search=\"1\" title=\"Search Movies...\"/>"
                                                  "<Directory key=\"/broken\" search=\"1\" title=\"Search Broken\"/>"));
    // 60 items, enough to scroll well away from both ends in the memory warning test.
    serve("/many", document("viewGroup=\"secondary\"", videos({{'A', 60}})));
    serve("/with-art", document("viewGroup=\"movie\" art=\"/library/sections/3/art/1\"", videos({{'A', 4}, {'B', 4}})));
    // The art path climbs out of its folder, for the test that reads art from local storage while
    // the server is unreachable.
    serve("/outside-art", document("viewGroup=\"movie\" art=\"/../../../../outside.png\"", videos({{'A', 2}})));
    // Keeps the size asked for, so that a test can count the requests for one size apart from
    // those for posters.
    http_.http().Get("/photo/:/transcode", [this](const testhttp::Request& req, testhttp::Response& res) {
      {
        std::lock_guard lock(queriesMutex_);
        artRequests_.push_back(req.get_param_value("width") + "x" + req.get_param_value("height"));
      }
      res.set_content(artPNG(), "image/png");
    });
    // The shared routes are all in place before the server starts, and the port is known only
    // after it, so the server record below has to come later.
    ASSERT_TRUE(http_.start());
    // The serial keeps identifiers apart between tests, since the shared managers outlive each
    // fixture.
    server_ = makeRef<zelk::test::content::FakeServer>("catalog-" + std::to_string(++serial_), http_.port(), true);
    JXRegisterScreens();
  }
  // The order matters: screens leave first, then the window, then queued main-thread work gets a
  // moment to run while the server still answers, and only then does the server stop. The screen
  // factories set by SetUp are cleared at the end.
  void TearDown() override {
    auto main = JXNavigationController::mainController();
    // Waits up to five seconds for progress messages and transitions, so the stack is not emptied
    // in the middle of a push. The result is ignored: clean-up goes on either way.
    runUntil([&] { return main->visibleHUDTexts().empty() && !main->isInTransition(); }, 5);
    main->setViewControllers({});
    if (window_) ViewController::setRootViewController(*window_, nullptr);
    window_.reset();
    // Lets work that was already posted to the main loop run before the server goes away.
    platform::RunLoop::main().runFor(platform::Seconds(0.05));
    http_.stop();
    // Later tests find the screen table as they would without this one.
    for (int kind = 0; kind <= int(JXScreenKind::featureConfirmation); ++kind)
      JXScreenTable::setFactory(JXScreenKind(kind), nullptr);
    UITest::TearDown();
  }
  // The handler outlives this call and may run on another thread, so it holds its own copy of the
  // body.
  void serve(const std::string& path, std::string body) {
    http_.http().Get(path, [body](const testhttp::Request&, testhttp::Response& res) { res.set_content(body, "text/xml"); });
  }
  // Loads in the calling thread: the result is checked right after load returns. A failure is
  // recorded but the list is still returned, so a test that depends on the contents needs its own
  // assertion.
  Ref<JXCContainer> loaded(const std::string& path) {
    auto list = makeRef<JXCContainer>(Ref<JXCServer>(server_), path);
    list->load();
    EXPECT_TRUE(list->loaded()) << path;
    return list;
  }
  // Puts the stack into the shared navigation controller and that into a new window. An empty
  // stack is allowed: the picture tests show the window first and set their screens later.
  void show(const std::vector<Ref<ViewController>>& stack, bool look = false) {
    window_ = Window::make();
    if (look) useAppLook(window_.get());
    else takeAppLook(*window_);
    auto main = JXNavigationController::mainController();
    // Set before the window becomes visible, so that the first layout already has the screens.
    main->setViewControllers(stack);
    ViewController::setRootViewController(*window_, main);
    window_->makeKeyAndVisible();
    uitest::turn();
  }

  static Ref<JXNavigationController> main() { return JXNavigationController::mainController(); }

  // Returns a copy made under the lock, because the server's handler may add to the list at the
  // same time.
  std::vector<std::string> queries() {
    std::lock_guard lock(queriesMutex_);
    return queries_;
  }

  // Warm stripes, as a poster's backdrop might be.
  static std::string artPNG() {
    // Drawn once and then kept. The first call comes from a server thread, and the language lets
    // concurrent first callers wait for a single initialisation.
    static const std::string bytes = [] {
      // Eight stripes of 40 points fill the width of 320 exactly.
      auto c = GraphicsContext::imageContext({320, 180}, true, 1);
      for (int i = 0; i < 8; ++i) {
        c->setFillColor(Color::rgb(0.55f + 0.05f * float(i % 3), 0.25f + 0.06f * float(i), 0.15f));
        c->fillRect(Rect::make(40.0 * i, 0, 40, 180));
      }
      // The renderer writes PNG to a path, so the bytes take a detour through a temporary file.
      const std::string path = zelk::test::makeTempDir("catalog-art") + "/art.png";
      EXPECT_TRUE(Renderer::writePNG(*c->makeImage(), path));
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
  }

  // Guards queries_ and artRequests_, which the server's handlers write while the test reads them.
  std::mutex queriesMutex_;
  std::vector<std::string> queries_;
  std::vector<std::string> artRequests_;
  zelk::test::LoopbackHTTPServer http_;
  Ref<zelk::test::content::FakeServer> server_;
  Ref<Window> window_;
  // Static because the test framework makes a new fixture object for each test; a plain member
  // would start again at 0 and repeat the identifiers.
  static inline int serial_ = 0;
};

// The search bar sits in the pull-down header above the first row: a drag
// down past half the header's height opens it.
Ref<SearchBar> pullOpenSearchHeader(JXCatalogViewController& catalog) {
  // Gives the bar only when the header is there, has one and really opened. Null stands for any of
  // the failures, so callers assert the result before using it.
  auto header = catalog.pulldownView();
  if (!header || !header->searchBar()) return nullptr;
  auto table = catalog.tableView();
  const double height = header->frame().height();
  {
    // Travels from 40 below the top edge to 60 plus the header's height below it, that is 20 more
    // than the height, well past the point that opens it.
    uitest::DragSequence drag(*table, {table->bounds().midX(), table->bounds().minY() + 40});
    drag.moveTo({table->bounds().midX(), table->bounds().minY() + 60 + height}, 0.3);
    // Holding still before the lift takes the speed out of the drag, so the list does not fly on.
    drag.hold(0.1);
    drag.lift();
  }
  // The header settles with an animation; its state is read after that.
  uitest::wait(0.5);
  return header->isExpanded() ? header->searchBar() : nullptr;
}

TEST_F(CatalogScreenTest, ADirectoryOpensItsCatalogInLetterSections) {
  auto home = JXCatalogViewController::withContainer(loaded("/styles/list"));
  show({home});
  auto directory = makeRef<JXCDirectoryObject>();
  directory->setServer(server_);
  directory->setKey(std::string("/library/sections/3/all"));
  directory->setTitle(std::string("Movies"));
  home->navigateToObject(directory, nullptr);

  auto main = JXNavigationController::mainController();
  Ref<JXCatalogViewController> catalog;
  // The home list is itself a catalog and stays on top until the push, so the condition must rule
  // it out. Waiting for the progress message to go as well keeps it from being mistaken for a
  // finished load.
  ASSERT_TRUE(runUntil([&] {
    catalog = std::dynamic_pointer_cast<JXCatalogViewController>(main->topViewController());
    return catalog && catalog != home && catalog->container() && catalog->container()->loaded() &&
           main->visibleHUDTexts().empty();
  }));
  runUntil([&] { return !main->isInTransition(); });
  auto table = catalog->tableView();
  const auto sections = catalog->tableState().sections();
  ASSERT_TRUE(sections);
  EXPECT_EQ(catalog->tableState().style(), JXCatalogViewStyle::card);
  EXPECT_EQ(catalog->numberOfSectionsInTableView(*table), long(sections->rowCounts.size()));
  // The section rows must add up to the rows of an undivided grid: no row is lost or counted twice
  // where two letters meet. With 4 columns 25 films need (25 + 3) / 4 = 7 rows, with 3 columns 9.
  long rows = 0;
  for (long s = 0; s < catalog->numberOfSectionsInTableView(*table); ++s)
    rows += catalog->numberOfRowsInSection(*table, s);
  const long columns = sections->rowCounts.size() ? catalog->tableState().objectViewClass().metrics->numberOfColumnsForContainer(
                                                        catalog->container(), catalog->targetOrientation())
                                                  : 1;
  EXPECT_EQ(rows, (25 + columns - 1) / columns);
  const auto index = catalog->sectionIndexTitlesForTableView(*table);
  ASSERT_FALSE(index.empty());
  EXPECT_EQ(index.front(), "#");
  // The last argument is the letter's position in the index, where # is 0, A is 1, C is 3 and Q is
  // 17. The answer is the section number, so C gives 2, and a letter without items gives -1, for
  // which the table has no place to jump to.
  EXPECT_EQ(catalog->sectionForSectionIndexTitle(*table, "A", 1), 0);
  EXPECT_EQ(catalog->sectionForSectionIndexTitle(*table, "C", 3), 2);
  EXPECT_EQ(catalog->sectionForSectionIndexTitle(*table, "Q", 17), -1);
}

TEST_F(CatalogScreenTest, AnOpenPlaylistsListFollowsPlaylistChangesElsewhere) {
  // The content manager merges the servers' playlists from the start, as
  // the program makes it at launch.
  JXContentManager::sharedManager();
  // A server record whose playlists the content manager merges.
  auto record = JXServerConfig::create<JXServerConfig>();
  record->setIdentifier(std::string("playlists-srv"));
  auto settings = JXConfigSettings::sharedInstance();
  // The settings are shared by the process; the saved list is put back at the end.
  const auto savedServers = settings->servers();
  settings->setServers({record});
  auto playlist = [&](const std::string& id, const std::string& title) {
    auto object = makeRef<JXCDirectoryObject>();
    object->setServer(server_);
    object->setKey("/playlists/" + id + "/items");
    object->setTitle(title);
    object->setType(JXCObjectType::playlist);
    return std::static_pointer_cast<JXCObject>(object);
  };
  // The new list is on the record before the notice goes out, so an observer that reads it at once
  // sees the new state. The join ends the posting thread, but what it queued for the main thread
  // runs only in the runUntil that follows.
  auto publish = [&](std::vector<Ref<JXCObject>> list) {
    record->setPlaylists(std::move(list));
    // Posted off the main thread, as a refresh does.
    std::thread([record] {
      platform::NotificationCenter::defaultCenter().post("JXCServerPlaylistsDidUpdateNotification", record);
    }).join();
  };
  publish({playlist("1", "Road Trip")});
  // This container has no server and is filled from text, so a change in its children can come
  // only from the merged playlists.
  auto list = makeRef<JXCContainer>();
  ASSERT_TRUE(list->loadXMLData(document("viewGroup=\"playlist\"", "<Playlist key=\"/playlists/1/items\" "
                                                                      "title=\"Road Trip\" playlistType=\"audio\"/>")));
  // The parsed type is checked first, because the following relies on the screen knowing this as a
  // list of playlists.
  ASSERT_EQ(list->type(), JXCContainerType::playlist);
  auto screen = JXCatalogViewController::withContainer(list);
  show({screen});
  auto titles = [&] {
    std::vector<std::string> out;
    for (const auto& child : screen->container()->children())
      if (auto object = std::dynamic_pointer_cast<JXCBaseObject>(child)) out.push_back(object->title().value_or(""));
    return out;
  };
  ASSERT_EQ(titles(), (std::vector<std::string>{"Road Trip"}));

  // Created elsewhere.
  publish({playlist("1", "Road Trip"), playlist("2", "Workout")});
  EXPECT_TRUE(runUntil([&] { return titles().size() == 2; }, 5)) << "the new playlist is listed";
  // Renamed while another screen covers the list.
  auto cover = JXCatalogViewController::withContainer(loaded("/styles/list"));
  // The covered screen is not visible during the next change, yet its children are expected to
  // follow before it is shown again.
  main()->pushViewController(cover, false);
  runUntil([&] { return !main()->isInTransition(); });
  publish({playlist("1", "Road Trip 2026"), playlist("2", "Workout")});
  // The check for an empty list comes first, since front() on an empty vector is undefined.
  EXPECT_TRUE(runUntil([&] { return !titles().empty() && titles().front() == "Road Trip 2026"; }, 5));
  main()->popViewControllerAnimated(false);
  runUntil([&] { return !main()->isInTransition(); });
  // Deleted.
  publish({playlist("2", "Workout")});
  EXPECT_TRUE(runUntil([&] { return titles() == std::vector<std::string>{"Workout"}; }, 5));
  settings->setServers(savedServers);
  // Leaves the record without playlists, as these belong to a server that ends with this test.
  publish({});
}

TEST_F(CatalogScreenTest, ASectionOfAServerThatIsGoneShowsWhatIsSyncedOrSaysItCannotLoad) {
  // The server has stopped; the device synced one film of its "Movies".
  // A server whose reachability check finds it gone (unless told it stays).
  struct GoneServer : zelk::test::content::FakeServer {
    // Starts out unreachable, on a port where nothing is expected to listen, so a live request
    // fails.
    GoneServer() : FakeServer("gone-srv", 1, false) {}
    // Takes the place of a network check: it counts the call and sets reachability to what the
    // test chose. The values are atomic so that the check may run on a thread other than the
    // test's.
    JXReachabilityTestResult resetReachability() override {
      ++checks_;
      reachable_ = staysReachable_.load();
      return JXReachabilityTestResult::finished;
    }
    std::atomic<int> checks_{0};
    std::atomic<bool> staysReachable_{false};
  };
  auto gone = makeRef<GoneServer>();
  auto sync = JXCSyncManager::sharedManager();
  const std::string film = "/library/metadata/71";
  // Two films in the sync item's list, of which only the first is marked as synced below; the
  // second must not show up. Neither entry has a media part here.
  const std::string listXML = "<MediaContainer size=\"2\"><Video key=\"" + film +
                              "\" type=\"movie\" title=\"Harbour Lights\"/><Video key=\"/library/metadata/72\" "
                              "type=\"movie\" title=\"Not Yet Here\"/></MediaContainer>";
  // The film's own document has the part. That the shown item has one later proves that it was
  // read from here and not from the list.
  const std::string ownXML = "<MediaContainer size=\"1\"><Video key=\"" + film +
                             "\" type=\"movie\" title=\"Harbour Lights\" duration=\"60000\"><Media id=\"1\">"
                             "<Part key=\"/library/parts/71/file.mp4\" size=\"11\"/></Media></Video></MediaContainer>";
  // Asks the sync manager for the file path, so the document lies where the manager will look for
  // it.
  auto store = [&](const std::string& path, const std::string& xml) {
    const std::string file = sync->localContainerPathForServer(gone, path);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    ASSERT_TRUE(JXCDataAdditions::writeCompressedToFile(platform::Bytes(xml.begin(), xml.end()), file, true));
  };
  // The number in this path is the sync item's id, set to 61 below.
  store("/sync/items/61", listXML);
  store(film, ownXML);
  auto location = makeRef<JXCSyncLocation>();
  // The same text as the uuid of the "Movies" section. "Music" has another uuid and finds nothing
  // on the device.
  location->setIdentifier(std::string("movies-uuid"));
  location->setPath(film);
  auto item = makeRef<JXCSyncItem>();
  item->setSyncItemId(61);
  item->setTitle(std::string("Harbour Lights"));
  item->setServerMachineIdentifier(std::string("gone-srv"));
  item->setLocation(location);
  auto list = makeRef<JXCSyncList>();
  list->setSyncItems({item});
  sync->setSyncList(list);
  // The states come after the sync list is set: one film ready, the other still on its way.
  sync->setSyncStateWithKey(film, item, JXCMediaSyncState::synced, false);
  sync->setSyncStateWithKey("/library/metadata/72", item, JXCMediaSyncState::downloading, false);

  auto section = [&](const std::string& key, const std::string& title, const std::string& uuid) {
    auto object = makeRef<JXCLibrarySectionObject>();
    object->setServer(gone);
    object->setKey(key);
    object->setTitle(title);
    object->setUuid(uuid);
    object->setType(JXCObjectType::movie);
    return object;
  };
  auto home = JXCatalogViewController::withContainer(loaded("/styles/list"));
  show({home});
  // Taps a section on the home screen and waits for its catalog to settle. The wait may run out,
  // in which case the home screen is still on top and null is returned for the caller to assert
  // on.
  auto openSection = [&](const Ref<JXCLibrarySectionObject>& tapped) -> Ref<JXCatalogViewController> {
    home->navigateToObject(tapped, nullptr);
    Ref<JXCatalogViewController> catalog;
    runUntil([&] {
      catalog = std::dynamic_pointer_cast<JXCatalogViewController>(main()->topViewController());
      return catalog && catalog != home && !main()->isInTransition() && main()->visibleHUDTexts().empty();
    });
    return catalog != home ? catalog : nullptr;
  };
  auto movies = openSection(section("/library/sections/1", "Movies", "movies-uuid"));
  ASSERT_TRUE(movies);
  // A screen without a container counts as having no titles, so this can be polled while it loads.
  auto titles = [](const Ref<JXCatalogViewController>& catalog) {
    std::vector<std::string> out;
    if (auto shown = catalog->container())
      for (const auto& child : shown->children())
        if (auto object = std::dynamic_pointer_cast<JXCBaseObject>(child)) out.push_back(object->title().value_or(""));
    return out;
  };
  // An exact comparison, so the half-downloaded "Not Yet Here" would fail it.
  EXPECT_TRUE(runUntil([&] { return titles(movies) == std::vector<std::string>{"Harbour Lights"}; }, 5))
      << "only what is on the device";
  EXPECT_TRUE(zelk::test::alertTexts().empty());
  // Playable from storage: the item carries its stored part.
  if (auto shown = movies->container(); shown && shown->childCount() == 1) {
    auto media = std::dynamic_pointer_cast<JXCMediaObject>(shown->children().front());
    ASSERT_TRUE(media);
    EXPECT_TRUE(media->firstPart()) << "its own stored copy, with its versions";
  }
  main()->popViewControllerAnimated(false);
  runUntil([&] { return !main()->isInTransition(); });

  // A section with nothing on the device says it cannot load.
  auto music = openSection(section("/library/sections/2", "Music", "music-uuid"));
  ASSERT_TRUE(music);
  EXPECT_TRUE(runUntil([&] { return !zelk::test::alertTexts().empty(); }, 5));
  EXPECT_EQ(zelk::test::alertTexts(),
            std::vector<std::string>{"Unable to load Music | The server appears to be unreachable."});
  // The later checks ask whether any alert is up, so this one has to go first.
  platform::AlertView::dismissAll();
  main()->popViewControllerAnimated(false);
  runUntil([&] { return !main()->isInTransition(); });

  // Gone a moment ago: still thought reachable, its live list finds no
  // one listening. The screen asks the server again behind "Reconnecting"
  // and, the server being gone, opens what is on the device.
  gone->reachable_ = true;
  // The earlier sections may have asked too; counting from 0 makes the number below belong to this
  // opening alone.
  gone->checks_ = 0;
  auto again = openSection(section("/library/sections/1", "Movies", "movies-uuid"));
  ASSERT_TRUE(again);
  // A longer limit than above: the live request has to fail and the check to finish before the
  // stored list is opened.
  EXPECT_TRUE(runUntil([&] { return titles(again) == std::vector<std::string>{"Harbour Lights"}; }, 10))
      << "what is on the device, once the server was found gone";
  // One check was enough, as it found the server gone.
  EXPECT_EQ(gone->checks_.load(), 1);
  EXPECT_TRUE(zelk::test::alertTexts().empty());
  main()->popViewControllerAnimated(false);
  runUntil([&] { return !main()->isInTransition(); });

  // Still reachable after the check: the second failure is told.
  gone->reachable_ = true;
  // Now the check answers that the server is there. The retry fails as well, and the count of one
  // below shows that the second failure ends in the alert and not in another check.
  gone->staysReachable_ = true;
  gone->checks_ = 0;
  auto music2 = openSection(section("/library/sections/2", "Music", "music-uuid"));
  ASSERT_TRUE(music2);
  EXPECT_TRUE(runUntil([&] { return !zelk::test::alertTexts().empty(); }, 10));
  EXPECT_EQ(gone->checks_.load(), 1) << "asked again once, not in a loop";
  EXPECT_EQ(zelk::test::alertTexts(),
            std::vector<std::string>{"Unable to load Music | The server appears to be unreachable."});
  platform::AlertView::dismissAll();
  // The sync manager is shared, so the states, the list and the files made here are removed for
  // the tests that follow.
  sync->removeMediaStatesForSyncItemId(61);
  sync->setSyncList(nullptr);
  sync->deleteLocalData();
}

// The stored poster of a synced film shows in its gone server's section,
// opened by a tap on the section's row: the sync store kept the picture and
// the row draws it from there, not an empty frame.
TEST_F(CatalogScreenTest, ASyncedFilmOfAGoneServerShowsItsStoredPoster) {
  auto gone = makeRef<zelk::test::content::FakeServer>("gone-poster", 1, false);
  auto sync = JXCSyncManager::sharedManager();
  // Used both in the film's entry and as the storage path of the picture; the two must agree for
  // the row to find it.
  const std::string thumb = "/library/metadata/81/thumb/5";
  const std::string film = "<Video key=\"/library/metadata/81\" ratingKey=\"81\" type=\"movie\" title=\"Red Lantern\" "
                           "thumb=\"" + thumb + "\"><Media id=\"1\"><Part key=\"/library/parts/81/file.mp4\" "
                           "syncItemId=\"62\"/></Media></Video>";
  auto store = [&](const std::string& path, const std::string& xml) {
    const std::string file = sync->localContainerPathForServer(gone, path);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    ASSERT_TRUE(JXCDataAdditions::writeCompressedToFile(platform::Bytes(xml.begin(), xml.end()), file, true));
  };
  // The list is stored under the section's key with /all added, the path that opening the section
  // asks for.
  store("/library/sections/8/all", "<MediaContainer size=\"1\" viewGroup=\"movie\">" + film + "</MediaContainer>");
  store("/library/metadata/81", "<MediaContainer size=\"1\">" + film + "</MediaContainer>");
  {
    auto c = GraphicsContext::imageContext({60, 90}, true, 1);
    c->setFillColor(Color::rgb(1, 0, 0));
    c->fillRect(Rect::make(0, 0, 60, 90));
    // Pictures and documents have separate path functions; a poster stored under the document path
    // would not be looked up as a picture.
    const std::string file = sync->localStoragePathForServer(gone, thumb);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    ASSERT_TRUE(Renderer::writePNG(*c->makeImage(), file));
  }

  auto section = makeRef<JXCLibrarySectionObject>();
  section->setServer(gone);
  section->setKey(std::string("/library/sections/8"));
  section->setTitle(std::string("Films"));
  section->setUuid(std::string("films-uuid"));
  section->setType(JXCObjectType::movie);
  // The section and its list are tied to each other by hand here, which loading from a server
  // would otherwise do.
  auto sections = makeRef<JXCContainer>(Ref<JXCServer>(gone), std::string("/library/sections"));
  sections->setChildren({section});
  section->setContainer(sections);
  auto home = JXCatalogViewController::withContainer(sections);
  show({home});
  // A real tap on the row, so row selection is covered as well as the opening of the section.
  ASSERT_TRUE(uitest::tapRow(*home->tableView(), IndexPath::forRow(0, 0)));
  Ref<JXCatalogViewController> films;
  ASSERT_TRUE(runUntil([&] {
    films = std::dynamic_pointer_cast<JXCatalogViewController>(main()->topViewController());
    return films && films != home && !main()->isInTransition() && films->container() &&
           films->container()->childCount() == 1;
  }, 5));
  // The row's poster: a picture drawn red from the stored file.
  auto redPoster = [&] {
    // One turn of the interface for each poll gives a picture that has just arrived a chance to
    // reach its view.
    uitest::turn();
    for (const auto& view : uitest::findAllOfClass<ImageView>(*films->view())) {
      auto image = view->image();
      // Skips empty views and small icons, and keeps the centre pixel below within the picture.
      if (!image || image->size().width < 8) continue;
      // The low byte is red, then green, blue and alpha. Opaque red is 0xFF0000FF: alpha 0xFF is
      // above 0xC0, while blue and green are 0 and below 0x40. The margins leave room for scaling
      // and compression.
      const std::uint32_t pixel = image->pixelAt(int(image->size().width / 2), int(image->size().height / 2));
      if ((pixel >> 24) > 0xC0 && ((pixel >> 16) & 0xFF) < 0x40 && ((pixel >> 8) & 0xFF) < 0x40) return true;
    }
    return false;
  };
  EXPECT_TRUE(runUntil(redPoster, 5)) << "the film's stored poster";
  sync->deleteLocalData();
}

TEST_F(CatalogScreenTest, APreferencesChildLeavesTheListUnlessItIsAlone) {
  auto withOthers = makeRef<JXCContainer>();
  ASSERT_TRUE(withOthers->loadXMLData(document("", "<Directory key=\"a\" title=\"Albums\"/>"
                                                   "<Directory key=\"prefs\" settings=\"1\" title=\"Preferences\"/>")));
  auto screen = JXCatalogViewController::withContainer(withOthers);
  // The preferences entry is taken out while the screen is made, and out of the very container
  // that was passed in: its two children become one.
  ASSERT_TRUE(screen->prefs());
  EXPECT_EQ(screen->prefs()->key(), std::optional<std::string>("prefs"));
  EXPECT_EQ(withOthers->childCount(), 1u);

  auto alone = makeRef<JXCContainer>();
  ASSERT_TRUE(alone->loadXMLData(document("", "<Directory key=\"prefs\" settings=\"1\" title=\"Preferences\"/>")));
  auto single = JXCatalogViewController::withContainer(alone);
  // The entry is known to the screen here too, but it stays in the list, which would otherwise be
  // empty.
  EXPECT_TRUE(single->prefs());
  EXPECT_EQ(alone->childCount(), 1u);
}

TEST_F(CatalogScreenTest, ThePreferencesAndSyncButtonsFollowTheContainer) {
  auto syncs = JXCSyncManager::sharedManager();
  // The qualified name calls the base class's version, not the catalog's override. Subtracting its
  // count leaves the catalog's own buttons, whatever the base adds.
  auto inherited = [](const Ref<JXCatalogViewController>& screen) {
    return screen->JXMediaTableViewController::buttonActionsForView().size();
  };
  struct Case {
    const char* name;
    bool prefs;
    bool channels;
    bool syncList;
    std::size_t own;  // the catalog's own buttons
    bool syncEnabled;
  };
  // The catalog's own buttons come before the inherited ones, preferences first and sync last.
  // With preferences there are two, at 0 and 1; a plain list has only sync, at 0; the channels
  // area has neither.
  const Case cases[] = {
      {"a plain list without a sync list", false, false, false, 1, false},
      {"a plain list with a sync list", false, false, true, 1, true},
      {"the channels area", false, true, true, 0, false},
      {"a list with preferences", true, false, true, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the screen is made, because the state of the sync button depends on it.
    syncs->setSyncList(c.syncList ? makeRef<JXCSyncList>() : nullptr);
    auto list = loaded("/styles/list");
    if (c.channels) list->setRoot(JXChannelsRootObject::sharedInstance());
    if (c.prefs) {
      auto children = list->children();
      auto prefs = makeRef<JXCDirectoryObject>();
      prefs->setKey(std::string("/:/prefs"));
      prefs->setPrefs(true);
      // The entry has no server of its own; it belongs to the list, whose server is the reachable
      // one.
      prefs->setContainer(list);
      children.push_back(prefs);
      list->setChildren(std::move(children));
    }
    auto screen = JXCatalogViewController::withContainer(list);
    const auto actions = screen->buttonActionsForView();
    ASSERT_EQ(actions.size(), c.own + inherited(screen));
    if (c.prefs) {
      EXPECT_TRUE(actions[0]->enabled()) << "the preferences' server is reachable";
    }
    // True when there is a sync button besides a possible preferences one: 1 > 0 for a plain list,
    // 2 > 1 with preferences, but 0 > 0 fails for the channels area, where own - 1 would wrap
    // round.
    if (c.own > (c.prefs ? 1u : 0u)) {
      EXPECT_EQ(actions[c.own - 1]->enabled(), c.syncEnabled);
    }
  }
  // Leaves the shared manager as the first case had it.
  syncs->setSyncList(nullptr);
}

TEST_F(CatalogScreenTest, TheLoadingRowOfAPagedListFetchesTheNextPage) {
  auto list = loaded("/plugin/page1");
  ASSERT_TRUE(list->nextPageObject());
  auto catalog = JXCatalogViewController::withContainer(list);
  auto table = catalog->tableView();
  // Before it shows: once in a window the row is displayed and fetches at once.
  const long sections = catalog->numberOfSectionsInTableView(*table);
  // Section 0 holds the items and section 1 the single loading row, which exists as long as there
  // is a next page.
  ASSERT_EQ(sections, 2);
  EXPECT_EQ(catalog->numberOfRowsInSection(*table, 1), 1);
  EXPECT_EQ(catalog->heightForRowAtIndexPath(*table, IndexPath{1, 0}), 78);
  auto cell = catalog->cellForRowAtIndexPath(*table, IndexPath{1, 0});
  EXPECT_TRUE(std::dynamic_pointer_cast<JXLoadingTableViewCell>(cell));
  show({catalog});
  // Called by hand so the fetch does not depend on the row being in view. The table may have
  // displayed it already; four children and no more show that the page was added once.
  catalog->willDisplayCell(*table, *cell, IndexPath{1, 0});
  ASSERT_TRUE(runUntil([&] { return list->childCount() == 4 && !list->loadingMoreObjects(); }));
  EXPECT_FALSE(list->nextPageObject());
  EXPECT_EQ(catalog->numberOfSectionsInTableView(*table), 1);
}

TEST_F(CatalogScreenTest, ASectionPagesTheWindowScrolledIntoView) {
  // Filters and sorts are remembered in the user defaults; values from an earlier test would
  // change what the section asks for.
  for (std::string_view key : {JXCSavedFilterValuesKey, JXCCachedDirectoryKeyAndQueryStrings,
                               JXCSelectedFilterStatics, JXCSelectedSorts, JXCSelectedTypes})
    platform::UserDefaults::standard().setObject(key, platform::Dictionary());
  zelk::test::search::SectionServerFake fake(1000);
  fake.holdAt(50);  // the chain stops after the first window
  auto record = makeRef<zelk::test::content::FakeServer>("catalog-section", fake.port(), true);
  // The section is the source of the given container, and this is what makes the screen use a
  // filter controller and not load the container itself.
  auto section = zelk::test::search::makeSection(record, JXCObjectType::movie);
  auto given = makeRef<JXCContainer>(Ref<JXCServer>(record), std::string("/library/sections/1/all"));
  given->setSource(section);
  auto catalog = JXCatalogViewController::withContainer(given);
  EXPECT_EQ(catalog->container(), nullptr);  // the content comes through the filter controller
  EXPECT_EQ(catalog->title(), "TV");
  ASSERT_TRUE(catalog->filterController());
  ASSERT_TRUE(catalog->loadingIndicator());
  show({catalog});
  // The count is that of the whole section although the fake is held after the first window, so
  // the table has its full length before the rest has arrived.
  ASSERT_TRUE(runUntil([&] { return catalog->container() && catalog->container()->childCount() == 1000; }));
  EXPECT_NE(catalog->container(), given);
  EXPECT_FALSE(catalog->activityIndicatorVisible());

  // Formatting writes the state it is given (the search state here), not the main one.
  ASSERT_TRUE(runUntil([&] { return catalog->filterController()->sizesByLetter().has_value(); }));
  ASSERT_TRUE(catalog->filterController()->shouldShowSectionIndexes());
  // Cleared first, so that a value found in the main state afterwards could come only from the
  // formatting call.
  catalog->tableState().setSections(std::nullopt);
  catalog->formatContainer(catalog->container(), catalog->searchTableState());
  EXPECT_TRUE(catalog->searchTableState().sections());
  EXPECT_FALSE(catalog->tableState().sections());
  EXPECT_EQ(catalog->sectionIndexTitles(), (std::vector<std::string>{"A", "C"}));

  auto table = catalog->tableView();
  // The fake's letter counts cover a few items only; page through the plain grid.
  catalog->tableState().setSections(std::nullopt);
  table->reloadData();
  uitest::turn();
  const long columns = catalog->tableState().objectViewClass().metrics->numberOfColumnsForContainer(
      catalog->container(), catalog->targetOrientation());
  const long rows = catalog->numberOfRowsInSection(*table, 0);
  // Makes sure that the scroll to item 333 ends well inside the table and is not cut off at its
  // end.
  ASSERT_GT(rows * columns, 400);
  // The chain stops here, so only the scroll asks for a window.
  catalog->filterController()->cancel();
  fake.release();
  // The condition is never true, so this simply runs the loop for 0.2 seconds and lets late
  // requests arrive before they are counted.
  runUntil([] { return false; }, 0.2);
  const auto windowsBefore = fake.windows().size();
  // Puts the row with item 333 at the top. With 4 columns that is row 83, whose first item is 332.
  table->setContentOffset({0, table->rowHeight() * std::floor(333 / double(columns))});
  uitest::turn();
  const auto visible = table->indexPathsForVisibleRows();
  ASSERT_FALSE(visible.empty());
  // The window wanted starts at the first item of the first visible row, not at a multiple of the
  // window size.
  const std::size_t expected = std::size_t(visible.front().row * columns);
  ASSERT_NE(expected % JXCFilterController::kWindowSize, 0u) << "a window the chain itself would not ask for";
  ASSERT_TRUE(runUntil([&] {
    const auto windows = fake.windows();
    // Skips the windows asked for before the scroll, so an old request cannot satisfy the
    // condition.
    return std::any_of(windows.begin() + long(windowsBefore), windows.end(), [&](const auto& w) { return w.start == expected; });
  }));
  // Changed filters: back to the top, empty, and the section loads again.
  const auto before = catalog->container();
  catalog->filtersDidChangeForController(*catalog->filterController());
  // The list is empty and at the top as soon as the call returns; the reload comes later, with a
  // new container.
  EXPECT_EQ(catalog->container(), nullptr);
  EXPECT_EQ(table->contentOffset().y, 0);
  ASSERT_TRUE(runUntil([&] { return catalog->container() && catalog->container() != before; }));
  EXPECT_EQ(catalog->container()->childCount(), 1000u);
  catalog->filterController()->cancel();
  // The fake server is local to this test and ends before TearDown. The screen has to be gone and
  // its queued work done by then.
  main()->setViewControllers({});
  runUntil([] { return false; }, 0.1);
}

TEST_F(CatalogScreenTest, TypingWaitsForAPauseBeforeSearching) {
  auto catalog = JXCatalogViewController::withContainer(loaded("/searchable"));
  {
    // With this clock the delay passes only when the test advances it, so the timing does not
    // depend on the speed of the machine.
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    EXPECT_TRUE(catalog->shouldReloadTableForSearchString("a&b"));
    clock.advance(platform::Seconds(1.0));
    EXPECT_TRUE(catalog->shouldReloadTableForSearchString("a&b c"));  // restarts the delay
    // Two seconds since the first text but only one since the second. That nothing has been
    // searched shows that each change starts the delay again.
    clock.advance(platform::Seconds(1.0));
    EXPECT_FALSE(catalog->searchString());
    EXPECT_TRUE(catalog->searchDelayPending());
    // Now 1.6 seconds since the last text: the delay is longer than 1.0 and at most 1.6 seconds.
    clock.advance(platform::Seconds(0.6));
    EXPECT_EQ(catalog->searchString(), std::optional<std::string>("a&b c"));
    // Started (the loopback answer may already be in: advancing the clock runs main's queue).
    EXPECT_TRUE(catalog->searchContainer());
  }
  // Back on the real clock, since the answer comes over a real connection.
  ASSERT_TRUE(runUntil([&] { return catalog->searchContainer() && catalog->searchContainer()->childCount() == 3; }));
  EXPECT_EQ(queries(), std::vector<std::string>{"a&b c"});  // one search, its text encoded whole
  EXPECT_FALSE(catalog->searchUnderWay());
  {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    // A different text starts a delay; going back to the text already searched cancels it, and the
    // two seconds that follow send nothing.
    catalog->shouldReloadTableForSearchString("a&b");
    EXPECT_TRUE(catalog->searchDelayPending());
    catalog->shouldReloadTableForSearchString("a&b c");  // back to the text searched: no new search
    EXPECT_FALSE(catalog->searchDelayPending());
    clock.advance(platform::Seconds(2));
  }
  EXPECT_EQ(queries().size(), 1u);
}

TEST_F(CatalogScreenTest, TheSearchBarSearchesTheScopeChosen) {
  auto catalog = JXCatalogViewController::withContainer(loaded("/searchable"));
  show({catalog});
  auto bar = pullOpenSearchHeader(*catalog);
  ASSERT_TRUE(bar);
  ASSERT_TRUE(catalog->searchController());
  EXPECT_EQ(bar->scopeButtonTitles(), (std::vector<std::string>{"Movies", "Broken"}));
  ASSERT_TRUE(uitest::tap(*bar->searchField()));
  uitest::turn();
  ASSERT_TRUE(catalog->searchController()->isActive());
  // A scope change without a text searches nothing.
  bar->setSelectedScopeButtonIndex(1);
  // Setting the index in code does not stand for a tap, so the test tells the catalog itself.
  // These two calls must leave no trace: the recorded queries later hold "ab" alone.
  catalog->searchBarSelectedScopeButtonIndexDidChange(*bar, 1);
  bar->setSelectedScopeButtonIndex(0);
  catalog->searchBarSelectedScopeButtonIndexDidChange(*bar, 0);
  {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    uitest::type("ab");
    auto results = catalog->searchController()->searchResultsTableView();
    ASSERT_TRUE(results);
    // The results table takes over as soon as there is a text, before the search is sent, with one
    // row to show that something is under way.
    EXPECT_EQ(catalog->visibleTableView(), results);
    EXPECT_EQ(results->numberOfSections(), 1);
    EXPECT_EQ(results->numberOfRowsInSection(0), 1) << "its loading row";
    clock.advance(platform::Seconds(1.6));
    uitest::turn();
  }
  ASSERT_TRUE(runUntil([&] { return catalog->searchContainer() && !catalog->searchUnderWay(); }));
  EXPECT_EQ(queries(), std::vector<std::string>{"ab"});
  EXPECT_EQ(catalog->searchContainer()->childCount(), 3u);
  // With a text, another scope searches at once; the failing one ends its loading row.
  bar->setSelectedScopeButtonIndex(1);
  catalog->searchBarSelectedScopeButtonIndexDidChange(*bar, 1);
  ASSERT_TRUE(runUntil([&] {
    auto results = catalog->searchContainer();
    // Compares the start only, because the path goes on with the query. Checking the path also
    // keeps the finished search of the first scope from passing for this one.
    return results && results->path() && results->path()->find("/broken") == 0 && !catalog->searchUnderWay();
  }));
  EXPECT_EQ(catalog->searchContainer()->childCount(), 0u);
  auto table = catalog->searchController()->searchResultsTableView();
  table->reloadData();
  // The loading row depends on the search being under way, not on a list being empty; otherwise a
  // failure would leave it standing for good.
  EXPECT_EQ(table->numberOfRowsInSection(0), 0) << "no rows once the failed search ended";
  // The end of the search returns to the main list.
  catalog->searchController()->setActive(false);
  EXPECT_FALSE(catalog->searchContainer());
  EXPECT_EQ(catalog->visibleTableView(), catalog->tableView());
}

TEST_F(CatalogScreenTest, TheSearchBarInThePulldownStandsOverTheListWhileSearching) {
  auto catalog = JXCatalogViewController::withContainer(loaded("/searchable-library"));
  show({catalog});
  auto table = catalog->tableView();
  auto header = catalog->pulldownView();
  ASSERT_TRUE(header);
  ASSERT_TRUE(header->hasButtons());
  ASSERT_TRUE(header->searchBar());
  EXPECT_FALSE(table->tableHeaderView()) << "no bar as the table's header";
  EXPECT_EQ(header->superview(), table.get());
  EXPECT_EQ(header->searchBar()->superview(), header.get());
  const double height = SearchBar::kHeight + JXPlaylistPullDownButton::height();
  // The negative y puts the header above the start of the content, out of sight until the list is
  // pulled down or inset.
  EXPECT_EQ(header->frame(), Rect::make(0, -height, table->bounds().width(), height)) << "just above the first row";
  EXPECT_EQ(catalog->originalOffset(), table->contentOffset());
  // Position and inset are taken while the header is closed; the later steps are measured against
  // them. A null view converts to window coordinates.
  const double top = table->contentInset().top;
  const Rect list = table->convertRectToView(table->bounds(), nullptr);

  auto bar = pullOpenSearchHeader(*catalog);
  ASSERT_TRUE(bar);
  // An open header is kept in view by adding its height to the top inset, and closing it must take
  // exactly that away again.
  EXPECT_EQ(table->contentInset().top, top + height);
  EXPECT_EQ(bar->convertRectToView(bar->bounds(), nullptr).minY(), list.minY()) << "the header in full view";

  ASSERT_TRUE(uitest::tap(*bar->searchField()));
  uitest::turn();
  ASSERT_TRUE(catalog->searchController()->isActive());
  EXPECT_TRUE(bar->searchField()->isFirstResponder());
  // The bar moves out of the header into the screen's own view, so the results cannot scroll it
  // away.
  EXPECT_EQ(bar->superview(), catalog->view().get()) << "over the list while searching";
  EXPECT_EQ(bar->convertRectToView(bar->bounds(), nullptr), Rect::make(list.minX(), list.minY(), list.width(), 88))
      << "at the top of the list, its scope bar below it";
  EXPECT_TRUE(header->shouldFadeOutButtonsForSearch());
  // The buttons fade with an animation; their alpha is read once it is over.
  uitest::wait(0.35);
  EXPECT_FLOAT_EQ(header->playButton()->alpha(), 0.0f);
  {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    uitest::type("Q");
    clock.advance(platform::Seconds(1.6));
    uitest::turn();
  }
  ASSERT_TRUE(runUntil([&] { return catalog->searchContainer() && !catalog->searchUnderWay(); }, 5));
  EXPECT_EQ(queries(), std::vector<std::string>{"Q"});
  auto results = catalog->searchController()->searchResultsTableView();
  ASSERT_TRUE(results);
  EXPECT_EQ(catalog->visibleTableView(), results);
  EXPECT_EQ(results->convertRectToView(results->bounds(), nullptr).minY(),
            bar->convertRectToView(bar->bounds(), nullptr).maxY())
      << "the first result is not under the scope bar";

  ASSERT_TRUE(uitest::tap(*bar->cancelButton()));
  uitest::turn();
  EXPECT_FALSE(catalog->searchController()->isActive());
  EXPECT_FALSE(catalog->searchContainer());
  EXPECT_EQ(catalog->visibleTableView(), table);
  // The header is built again around a new bar and stays open.
  auto rebuilt = catalog->pulldownView();
  ASSERT_TRUE(rebuilt);
  // Cancelling makes a new header and a new bar. References taken before, such as header and bar,
  // are out of use from here on, and the search controller must point to the new bar.
  EXPECT_NE(rebuilt, header);
  EXPECT_FALSE(header->superview());
  EXPECT_EQ(rebuilt->superview(), table.get());
  EXPECT_TRUE(rebuilt->isExpanded());
  EXPECT_EQ(rebuilt->frame(), Rect::make(0, -height, table->bounds().width(), height));
  auto again = rebuilt->searchBar();
  ASSERT_TRUE(again);
  EXPECT_NE(again, bar);
  EXPECT_EQ(catalog->searchController()->searchBar(), again);
  // Still the inset of one open header: the rebuild neither drops the height nor adds it a second
  // time.
  EXPECT_EQ(table->contentInset().top, top + height);
  EXPECT_TRUE(table->isScrollEnabled());
  uitest::turn();
  // The new bar searches as the first did.
  ASSERT_TRUE(uitest::tap(*again->searchField()));
  uitest::turn();
  EXPECT_TRUE(catalog->searchController()->isActive());
  EXPECT_EQ(again->superview(), catalog->view().get());
  catalog->searchController()->setActive(false);
  uitest::turn();
  // Pushed up again, the open header closes.
  {
    uitest::DragSequence drag(*table, {list.midX(), 300});
    // The same distance upwards as the header is high, and 60 more.
    drag.moveTo({list.midX(), 300 - 60 - height}, 0.3);
    drag.hold(0.1);
    drag.lift();
  }
  uitest::wait(0.5);
  EXPECT_FALSE(catalog->pulldownView()->isExpanded());
  EXPECT_EQ(table->contentInset().top, top);
}

TEST_F(CatalogScreenTest, ScopeTitlesDropTheSearchPrefixAndTheEllipsis) {
  auto search = [](std::optional<std::string> title) {
    auto directory = makeRef<JXCDirectoryObject>();
    directory->setTitle(std::move(title));
    return directory;
  };
  // The prefix goes only from the start of a title, so "Research..." loses just its dots. An entry
  // without a title gives no scope: five entries make four titles, so from there on a scope's
  // number is no longer the entry's.
  EXPECT_EQ(JXCatalogViewController::scopeButtonTitles({search("Search Movies..."), search("Actors"), search(std::nullopt),
                                                        search("Search for..."), search("Research...")}),
            (std::vector<std::string>{"Movies", "Actors", "for", "Research"}));
}

TEST_F(CatalogScreenTest, AFailedSearchEndsItsLoadingRow) {
  auto catalog = JXCatalogViewController::withContainer(loaded("/searchable"));
  // Scope 1 is the entry whose route answers with status 500.
  catalog->setSearchScope(1);
  catalog->performSearchWithString("x");
  EXPECT_TRUE(catalog->searchUnderWay());
  // Held before the wait, so the same container can be examined once the search has ended.
  auto results = catalog->searchContainer();
  ASSERT_TRUE(results);
  ASSERT_TRUE(runUntil([&] { return !catalog->searchUnderWay(); }));
  // The end of a search is not proof of a result: this container stays unloaded and empty.
  EXPECT_FALSE(results->loaded());
  EXPECT_EQ(results->childCount(), 0u);
}

TEST_F(CatalogScreenTest, AMemoryWarningKeepsTheVisibleRowsAndOneAbove) {
  auto list = loaded("/many");
  auto catalog = JXCatalogViewController::withContainer(list);
  show({catalog});
  auto table = catalog->tableView();
  const long columns = catalog->tableState().objectViewClass().metrics->numberOfColumnsForContainer(
      list, catalog->targetOrientation());
  table->setContentOffset({0, table->rowHeight() * 20});
  uitest::turn();
  const auto visible = table->indexPathsForVisibleRows();
  ASSERT_FALSE(visible.empty());
  const long first = visible.front().row, last = visible.back().row;
  ASSERT_GT(first, 2);
  // Together with the check above this keeps the indexes below within the list and the last kept
  // row away from the final child, which has a rule of its own.
  ASSERT_LT((last + 2) * columns, 59);
  const auto children = list->children();
  // Gives an image to each of the 60 children, so an absent one afterwards was dropped by the
  // warning.
  for (const auto& child : children) std::dynamic_pointer_cast<JXCBaseObject>(child)->setThumbImage(makeRef<JXCImage>());
  catalog->didReceiveMemoryWarning();
  auto hasImage = [&](long index) {
    return std::dynamic_pointer_cast<JXCBaseObject>(children[std::size_t(index)])->thumbImage() != nullptr;
  };
  EXPECT_FALSE(hasImage(0));
  // The kept range runs from the first item of the row above to the last item of the last visible
  // row. With one column and rows 20 to 30 visible, items 19 to 30 keep their images, 18 and 31
  // lose them, and item 59 keeps its own.
  EXPECT_FALSE(hasImage((first - 1) * columns - 1));
  EXPECT_TRUE(hasImage((first - 1) * columns)) << "the row above the visible ones";
  EXPECT_TRUE(hasImage(first * columns));
  EXPECT_TRUE(hasImage((last + 1) * columns - 1));
  EXPECT_FALSE(hasImage((last + 1) * columns));
  EXPECT_FALSE(hasImage(58));
  EXPECT_TRUE(hasImage(59)) << "the last child";
}

TEST_F(CatalogScreenTest, LosingConnectivityReturnsToTheRoot) {
  auto home = JXCatalogViewController::withContainer(loaded("/styles/list"));
  auto catalog = JXCatalogViewController::withContainer(loaded("/styles/card"));
  show({home, catalog});
  auto main = JXNavigationController::mainController();
  // The pop is tested from a stack at rest; a notice during a transition would be another case.
  ASSERT_TRUE(runUntil([&] { return !main->isInTransition(); }));
  platform::NotificationCenter::defaultCenter().post(JXCConnectivityDidChange);
  ASSERT_TRUE(runUntil([&] { return main->topViewController() == home && !main->isInTransition(); }));
  // The screen that left observes no more: another change leaves the root alone.
  platform::NotificationCenter::defaultCenter().post(JXCConnectivityDidChange);
  EXPECT_EQ(main->topViewController(), home);
}

TEST_F(CatalogScreenTest, ConnectivityLostOnAnotherThreadReturnsToTheRootWithoutAHang) {
  auto home = JXCatalogViewController::withContainer(loaded("/styles/list"));
  auto catalog = JXCatalogViewController::withContainer(loaded("/styles/card"));
  show({home, catalog});
  auto main = JXNavigationController::mainController();
  ASSERT_TRUE(runUntil([&] { return !main->isInTransition(); }));
  // Reachability posts from its own thread; the pop on main removes the
  // observer whose call is still under way on that thread.
  std::atomic<bool> posted{false};
  std::thread poster([&] {
    platform::NotificationCenter::defaultCenter().post(JXCConnectivityDidChange);
    posted = true;
  });
  // The main loop has to run while the other thread is still posting. Joining first would block
  // the main thread, which has to do the pop.
  const bool popped = runUntil([&] { return posted && main->topViewController() == home && !main->isInTransition(); });
  // Joined before the check, whatever the outcome: a std::thread destroyed while joinable ends the
  // program.
  poster.join();
  EXPECT_TRUE(popped);
}

// A server whose photo transcoder is the loopback server's own route.
class TranscodingServer : public zelk::test::content::FakeServer {
 public:
  using FakeServer::FakeServer;
  using FakeServer::URLRequestForURL;
  // Puts the loopback address in front of the path, so the picture requests reach the routes set
  // up in SetUp.
  std::optional<std::string> URLForPath(std::string_view path) override { return *urlString() + std::string(path); }
  // An override hides the base's other overloads of the name, hence the using declaration above.
  // No address means no request.
  std::optional<platform::URLRequest> URLRequestForURL(const std::optional<std::string>& url) override {
    if (!url) return std::nullopt;
    return platform::URLRequest(*url);
  }
};

TEST_F(CatalogScreenTest, TheBlurredArtFadesInBehindTheList) {
  // The window is up before the screen is made, so the fade takes place in view.
  show({}, true);
  auto server = makeRef<TranscodingServer>("catalog-art-" + std::to_string(++serial_), http_.port(), true);
  auto list = makeRef<JXCContainer>(Ref<JXCServer>(server), std::string("/with-art"));
  list->load();
  ASSERT_TRUE(list->loaded());
  auto catalog = JXCatalogViewController::withContainer(list);
  ASSERT_TRUE(catalog->artworkView());
  EXPECT_EQ(catalog->view()->subviews().front(), std::static_pointer_cast<View>(catalog->tableView()))
      << "the list sits inside a plain root view";
  main()->setViewControllers({catalog});
  // Image and alpha are both required, as the view fades in even without a picture.
  ASSERT_TRUE(runUntil([&] { return catalog->artworkView()->image() && catalog->artworkView()->alpha() > 0.7f; }, 5));
  {
    // The lock is held in a block of its own; the server's handler takes it too and must not be
    // kept waiting while the loop runs below.
    std::lock_guard lock(queriesMutex_);
    EXPECT_EQ(std::count(artRequests_.begin(), artRequests_.end(), "640x360"), 1) << "the art, once, at 640 x 360";
  }
  // Time for the fade to finish, so that the picture shows the final state.
  platform::RunLoop::main().runFor(platform::Seconds(0.6));
  uitest::turn();
  EXPECT_EQ(catalog->tableView()->sectionIndexColor(), Color::white(0.7f, 1.0f)) << "the index's letters";
  EXPECT_EQ(catalog->tableView()->sectionIndexBackgroundColor(), Color::clear());
  auto image = Renderer::renderScreen();
  ASSERT_TRUE(image);
  writePicture(*image, "catalog-art", "Catalog", "its blurred background art");
}

TEST_F(CatalogScreenTest, ArtOfAnUnreachableServerIsReadOnlyFromInsideSyncStorage) {
  auto list = loaded("/outside-art");
  // The list was loaded over the network first; from here on its art can come only from local
  // storage.
  server_->reachable_ = false;
  auto catalog = JXCatalogViewController::withContainer(list);
  show({catalog});
  // The fade is the sign that the attempt is over. Only then does the lack of an image mean that
  // the path was refused, and the empty request list that the network was not tried.
  ASSERT_TRUE(runUntil([&] { return catalog->artworkView()->alpha() > 0.7f; }, 5));
  EXPECT_FALSE(catalog->artworkView()->image());
  std::lock_guard lock(queriesMutex_);
  EXPECT_TRUE(artRequests_.empty());
}

TEST_F(CatalogScreenTest, PicturesOfEachViewStyle) {
  struct Case {
    const char* path;
    JXCatalogViewStyle style;
    const char* name;
  };
  const Case cases[] = {{"/styles/list", JXCatalogViewStyle::list, "list"},
                        {"/styles/card", JXCatalogViewStyle::card, "card"},
                        {"/styles/icon", JXCatalogViewStyle::icon, "icon"},
                        {"/styles/pane", JXCatalogViewStyle::pane, "pane"},
                        {"/library/sections/3/all", JXCatalogViewStyle::card, "sections"}};
  // One window for the whole series; each case replaces the stack within it.
  show({}, true);
  auto main = JXNavigationController::mainController();
  for (const auto& c : cases) {
    auto catalog = JXCatalogViewController::withContainer(loaded(c.path));
    EXPECT_EQ(catalog->tableState().style(), c.style) << c.path;
    // The stack is replaced only when the previous change has come to rest.
    runUntil([&] { return !main->isInTransition(); });
    main->setViewControllers({catalog});
    uitest::turn();
    // Leaves time for late layout and pictures before the screen is drawn into an image.
    platform::RunLoop::main().runFor(platform::Seconds(0.3));
    uitest::turn();
    auto image = Renderer::renderScreen();
    ASSERT_TRUE(image);
    writePicture(*image, std::string("catalog-") + c.name, "Catalog", c.name);
  }
}

TEST_F(CatalogScreenTest, PicturesOfThePulldownAndItsSearchBar) {
  show({}, true);
  // Posters come from the loopback transcoder.
  auto server = makeRef<TranscodingServer>("catalog-posters-" + std::to_string(++serial_), http_.port(), true);
  auto list = makeRef<JXCContainer>(Ref<JXCServer>(server), std::string("/searchable-movies"));
  list->load();
  ASSERT_TRUE(list->loaded());
  auto catalog = JXCatalogViewController::withContainer(list);
  main()->setViewControllers({catalog});
  uitest::turn();
  platform::RunLoop::main().runFor(platform::Seconds(0.5));
  auto bar = pullOpenSearchHeader(*catalog);
  ASSERT_TRUE(bar);
  platform::RunLoop::main().runFor(platform::Seconds(0.3));
  uitest::turn();
  auto image = Renderer::renderScreen();
  ASSERT_TRUE(image);
  writePicture(*image, "catalog-pulldown-search", "Catalog",
               "pulled down: the search bar over Play and Shuffle, above the first row");
  ASSERT_TRUE(uitest::tap(*bar->searchField()));
  uitest::type("Q");
  // The real clock runs here, so the five seconds have to cover the typing delay as well as the
  // answer.
  ASSERT_TRUE(runUntil([&] { return catalog->searchContainer() && !catalog->searchUnderWay(); }, 5));
  // The bar's move and the results' appearance are animated; the picture is taken after them.
  platform::RunLoop::main().runFor(platform::Seconds(0.5));
  uitest::turn();
  image = Renderer::renderScreen();
  ASSERT_TRUE(image);
  writePicture(*image, "catalog-search", "Catalog",
               "the search bar from the pull-down active, with its scopes and results");
}

}  // namespace

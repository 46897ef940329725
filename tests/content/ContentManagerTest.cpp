/*
 * Exercises the shared content manager in its two jobs: choosing between a live container and a
 * stored copy, and delivering playback events to servers. Events for an unreachable owned server
 * go into a store nested by server, identifier, key and event name, which is also written to one
 * file per server and replayed on request. Storing and sending happen in the background, so tests
 * poll for the result and flush the files before reading the disk. The manager outlives each test,
 * which is why the tests use different server identifiers. A loopback HTTP server records what was
 * really sent.
 */
#include "content/JXContentManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "app/ZelkMobileAppDelegate.h"
#include "content/JXDeviceServer.h"
#include "core/JXCContainer.h"
#include "core/JXCDataAdditions.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCMediaObject.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Plist.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXServer.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCSyncManager.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/content/ContentTestSupport.h"

using zelk::test::LogCapture;
using namespace zelk::test::content;

namespace {

// Gives each test a fresh loopback server but the same manager. Reachability is a flag on the fake
// records, while the network state and the synced-content settings are process-wide and get reset
// in TearDown.
class ContentManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One pattern answers any single-word event, such as /:/scrobble or /:/rate, so a test can
    // count requests without adding routes.
    http_.http().Get(R"(/:/(\w+))", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content("", "text/plain");
    });
    ASSERT_TRUE(http_.start());
    setOnline(true);
    manager_ = JXContentManager::sharedManager();
  }
  static void SetUpTestSuite() { setOnline(true); }

  void TearDown() override {
    http_.stop();
    platform::UserDefaults::standard().removeObject(JXCOnlyShowSyncedContentKey);
    platform::UserDefaults::standard().removeObject(JXCShareSyncedContentKey);
    // Needed even though the table test goes back online itself: a failed assertion leaves that
    // test early, and later tests would then run offline.
    setOnline(true);
  }

  // An owned server on the fake server; reachable when asked.
  Ref<FakeServer> server(const std::string& identifier, bool reachable) {
    return makeRef<FakeServer>(identifier, http_.port(), reachable);
  }
  // Makes the kind of record that the only-synced setting applies to. It gets no port, as the
  // tests that use it never load from it.
  Ref<FakeMediaServer> mediaServer(const std::string& identifier, bool reachable) {
    auto s = JXServerConfig::create<FakeMediaServer>();
    s->setIdentifier(identifier);
    s->reachable_ = reachable;
    return s;
  }

  // Waits until the background decision has stored or sent what it will.
  bool waitForStoredEvent(const std::string& serverID, const std::string& identifier, const std::string& key,
                          const std::string& name) {
    // Reads the store anew on each poll. A level that isn't there yet is expected to give a null
    // value, so the lookup can run before the event has been stored.
    return zelk::test::runUntil([&] {
      platform::Value store(manager_->pendingEvents());
      return !store[serverID][identifier][key][name].isNull();
    });
  }

  zelk::test::LoopbackHTTPServer http_;
  Ref<JXContentManager> manager_;
};

}  // namespace

TEST_F(ContentManagerTest, OneSharedManagerWithItsEventsFolder) {
  EXPECT_EQ(manager_, JXContentManager::sharedManager());
  EXPECT_EQ(manager_->localStoragePath(), platform::Folders::documents() + "/Events");
  bool isDirectory = false;
  // The folder is made by background loading, so it may not exist yet when the manager is handed
  // out.
  EXPECT_TRUE(zelk::test::runUntil(
      [&] { return platform::FileManager::fileExists(manager_->localStoragePath(), &isDirectory); }));
  EXPECT_TRUE(isDirectory) << "the loading at start creates the folder";
}

TEST_F(ContentManagerTest, ReachableServerGivesAFreshUnloadedContainer) {
  auto den = server("live1", true);
  auto parent = makeRef<JXCContainer>();
  storeList(den, "/library/sections/1/all");  // a stored copy is not used while live
  LogCapture log;
  // The manager returns at once with an empty container bound to server, path and parent; loading
  // is a separate step, hence the checks for no children and not loaded.
  Ref<JXCContainer> container = manager_->containerForServer(den, "/library/sections/1/all", parent);
  ASSERT_TRUE(container);
  EXPECT_EQ(container->server(), den);
  EXPECT_EQ(container->path(), "/library/sections/1/all");
  EXPECT_EQ(container->parent(), parent);
  EXPECT_FALSE(container->loaded());
  EXPECT_EQ(container->childCount(), 0u);
  EXPECT_EQ(container->postURL(), std::nullopt);
  EXPECT_EQ(container->postHeaders(), std::nullopt);
  EXPECT_TRUE(log.contains("Loading container at /library/sections/1/all on server"));
  EXPECT_FALSE(log.contains("returning synced content"));
}

TEST_F(ContentManagerTest, WhenTheServerCannotBeUsedTheStoredCopyOrNothing) {
  struct Case {
    const char* name;
    bool reachable, online, onlySynced, stored;
    bool expectStoredCopy;
  };
  // The first three rows each have a single reason to leave the live server: no connection, no
  // network, or the setting. The last two repeat the first two reasons with nothing stored, where
  // the answer is no container.
  const Case cases[] = {
      {"unreachable, stored", false, true, false, true, true},
      {"offline, stored", true, false, false, true, true},
      {"only synced content, stored", true, true, true, true, true},
      {"unreachable, nothing stored", false, true, false, false, false},
      {"offline, nothing stored", true, false, false, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The setting limits media-server records alone, so its row needs that type. A plain record
    // would get a live container and the row would test nothing.
    Ref<JXCServer> den = c.onlySynced ? Ref<JXCServer>(mediaServer("fallback" + std::to_string(n), c.reachable))
                                      : Ref<JXCServer>(server("fallback" + std::to_string(n), c.reachable));
    // A new identifier per row, fallback0 to fallback4, keeps a list stored by an early row from
    // being found by a later row that expects nothing.
    ++n;
    const std::string path = "/library/sections/2/all";
    if (c.stored) storeList(den, path);
    setOnline(c.online);
    platform::UserDefaults::standard().setBool(JXCOnlyShowSyncedContentKey, c.onlySynced);
    LogCapture log;
    auto parent = makeRef<JXCContainer>();
    Ref<JXCContainer> container = manager_->containerForServer(den, path, parent);
    if (c.expectStoredCopy) {
      ASSERT_TRUE(container);
      // A stored copy belongs to the device's own server, not to the one that was asked for, while
      // the caller's parent is kept.
      EXPECT_EQ(container->server(), JXDeviceServer::currentServer());
      EXPECT_EQ(container->parent(), parent);
      EXPECT_EQ(container->childCount(), 2u);
      EXPECT_TRUE(log.contains("is not reachable - returning synced content for " + path));
    } else {
      EXPECT_FALSE(container);
      EXPECT_TRUE(log.contains("Nothing to return for " + path + " on server"));
    }
    setOnline(true);
    platform::UserDefaults::standard().removeObject(JXCOnlyShowSyncedContentKey);
  }
}

TEST_F(ContentManagerTest, OnlySyncedContentKeepsOtherServersLive) {
  platform::UserDefaults::standard().setBool(JXCOnlyShowSyncedContentKey, true);
  auto account = JXMyZelkServerConfig::sharedInstance();
  Ref<JXCContainer> live = manager_->containerForServer(account, "/pms/playlists/queue", nullptr);
  ASSERT_TRUE(live) << "the account service is not a media-server record";
  EXPECT_EQ(live->server(), account);
  // Reachable, but barred by the setting and with nothing stored, so there is no container at all.
  EXPECT_EQ(manager_->containerForServer(mediaServer("synconly", true), "/library/sections/9/all", nullptr), nullptr);
  // Same setting and also reachable, but a different type of record, so it stays live.
  Ref<JXCContainer> other = manager_->containerForServer(server("notamediaserver", true), "/x", nullptr);
  ASSERT_TRUE(other) << "only media-server records are limited";
  EXPECT_FALSE(other->server() == JXDeviceServer::currentServer());

  // The device's own server is never reachable: always its stored copy.
  platform::UserDefaults::standard().removeObject(JXCOnlyShowSyncedContentKey);
  auto device = JXDeviceServer::currentServer();
  storeList(device, "/sync/items/77");
  Ref<JXCContainer> stored = manager_->containerForServer(device, "/sync/items/77", nullptr);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->childCount(), 2u);
}

TEST_F(ContentManagerTest, EventsOfAnUnreachableServerAreStoredAndReplayed) {
  auto den = server("replay1", false);
  // The key is a path while ratingKey holds the bare number. The replay has to send the number,
  // which is why it must be stored along with the time.
  manager_->generateEvent("timeline", den, "/library/metadata/1234", "com.zelkapp.plugins.library",
                          platform::Dictionary{{"time", "61000"}, {"state", "paused"}, {"ratingKey", "1234"}});
  manager_->generateEvent("scrobble", den, "99", "com.zelkapp.plugins.library");
  ASSERT_TRUE(waitForStoredEvent("replay1", "com.zelkapp.plugins.library", "/library/metadata/1234", "timeline"));
  ASSERT_TRUE(waitForStoredEvent("replay1", "com.zelkapp.plugins.library", "99", "scrobble"));
  EXPECT_EQ(http_.requestCount(), 0u) << "nothing is sent to an unreachable server";

  // The file holds the server's whole entry; stored events carry "updatedAt".
  const std::string file = manager_->localStoragePath() + "/replay1.plist";
  // Writing the files lags behind the store in memory, so reading without a flush could find an
  // older state or no file.
  manager_->flushPendingEventFiles();
  std::optional<platform::Value> stored = platform::Plist::readFile(file);
  ASSERT_TRUE(stored);
  const platform::Value& timeline = (*stored)["com.zelkapp.plugins.library"]["/library/metadata/1234"]["timeline"];
  EXPECT_EQ(timeline["time"].toString(), "61000");
  // The stamp is added when an event is stored; neither call above passed one.
  EXPECT_TRUE(timeline["updatedAt"].isString());
  EXPECT_TRUE((*stored)["com.zelkapp.plugins.library"]["99"]["scrobble"]["updatedAt"].isString());

  den->reachable_ = true;
  // Two replays asked at once still send each event once.
  manager_->sendPendingEventsForServer(den);
  manager_->sendPendingEventsForServer(den);
  // The file goes away once the server has no pending events left, so its absence is awaited
  // together with the two requests.
  ASSERT_TRUE(zelk::test::runUntil([&] {
    return !platform::FileManager::fileExists(file) && http_.requests("/:/progress").size() == 1 &&
           http_.requests("/:/scrobble").size() == 1;
  }));
  auto progress = http_.requests("/:/progress").front();
  EXPECT_EQ(progress.get_param_value("key"), "1234") << "a stored timeline goes out on its rating key";
  EXPECT_EQ(progress.get_param_value("identifier"), "com.zelkapp.plugins.library");
  EXPECT_EQ(progress.get_param_value("time"), "61000");
  EXPECT_FALSE(progress.has_param("state")) << "only the time is replayed";
  auto scrobble = http_.requests("/:/scrobble").front();
  EXPECT_EQ(scrobble.get_param_value("key"), "99");
  EXPECT_TRUE(scrobble.has_param("updatedAt"));
  // The entry in memory is polled separately, because the file's absence doesn't prove that the
  // store has been updated too.
  EXPECT_TRUE(zelk::test::runUntil([&] { return !manager_->pendingEvents().count("replay1"); }));
  manager_->sendPendingEventsForServer(den);
  manager_->flushPendingEventFiles();
  // The predicate is never true, so this just lets 0.3 seconds pass, in which a wrong third replay
  // would reach the server and raise the counts below.
  zelk::test::runUntil([] { return false; }, 0.3);
  EXPECT_EQ(http_.requests("/:/progress").size(), 1u);
  EXPECT_EQ(http_.requests("/:/scrobble").size(), 1u);
}

// Follows one stored file through three stages: loading, a replay the server refuses, and a replay
// that succeeds. A file that can't be parsed lies beside it to show that it doesn't disturb the
// others.
TEST_F(ContentManagerTest, ReplayOfAFileLoadedAtStartAndFailedSends) {
  // A file left by an earlier run; the server refuses every request.
  zelk::test::LoopbackHTTPServer refusing;
  refusing.http().Get(R"(/:/(\w+))", [](const testhttp::Request&, testhttp::Response& res) { res.status = 500; });
  ASSERT_TRUE(refusing.start());
  // Same nesting as the store in memory: identifier, key, event name, arguments. The timeline has
  // no ratingKey on purpose, so there is no key it could be sent with.
  platform::Dictionary entry{
      {"com.zelkapp.plugins.library",
       platform::Dictionary{{"/library/metadata/5", platform::Dictionary{{"timeline", platform::Dictionary{
                                                                                          {"time", "100"},
                                                                                          {"updatedAt", "1"}}}}},
                            {"7", platform::Dictionary{{"rate", platform::Dictionary{{"rating", "7"}}}}}}}};
  // The file's base name is the server identifier, which is how the loaded events find their
  // server again.
  const std::string file = manager_->localStoragePath() + "/earlier.plist";
  platform::FileManager::createDirectory(manager_->localStoragePath(), true);
  ASSERT_TRUE(platform::Plist::writeFile(platform::Value(entry), file));
  // An unreadable file stays where it is.
  const std::string broken = manager_->localStoragePath() + "/broken.plist";
  { std::ofstream(broken) << "not a property list"; }
  LogCapture log;
  // Called by hand because the shared manager did its loading at start before this file existed.
  manager_->loadPendingEvents();
  EXPECT_TRUE(log.contains("Unable to read pending events from " + broken));
  EXPECT_FALSE(manager_->pendingEvents().count("broken"));

  auto earlier = makeRef<FakeServer>("earlier", refusing.port(), true);
  manager_->sendPendingEventsForServer(earlier);
  // The "rate" event did go out and got a 500, unlike the timeline, which is skipped before any
  // request is made.
  ASSERT_TRUE(zelk::test::runUntil([&] { return log.contains("Failed to send \"rate\" event for \"7\""); }));
  EXPECT_TRUE(zelk::test::runUntil(
      [&] { return log.contains("Skipping stored \"timeline\" event for \"/library/metadata/5\" - no rating key"); }));
  EXPECT_TRUE(refusing.requests("/:/progress").empty()) << "never sent with an empty key";
  // What failed stays, on disk too; the timeline that can never be sent leaves.
  EXPECT_TRUE(zelk::test::runUntil([&] {
    // The two outcomes differ: a refused event is kept for another try, while an event that can't
    // be addressed is dropped so it won't be retried for ever.
    platform::Value store(manager_->pendingEvents());
    return store["earlier"]["com.zelkapp.plugins.library"]["/library/metadata/5"].isNull() &&
           !store["earlier"]["com.zelkapp.plugins.library"]["7"]["rate"].isNull();
  }));
  // Brings the file up to date, so the checks on disk see the same two outcomes as the store in
  // memory.
  manager_->flushPendingEventFiles();
  std::optional<platform::Value> onDisk = platform::Plist::readFile(file);
  ASSERT_TRUE(onDisk);
  EXPECT_FALSE((*onDisk)["com.zelkapp.plugins.library"]["7"]["rate"].isNull());
  EXPECT_TRUE((*onDisk)["com.zelkapp.plugins.library"]["/library/metadata/5"].isNull());
  EXPECT_TRUE(platform::FileManager::fileExists(broken));
  // Removed here because a later test loads the folder again and would otherwise meet this file.
  platform::FileManager::removeItem(broken);

  // The server is back: the kept event goes out once and leaves the store.
  auto back = makeRef<FakeServer>("earlier", http_.port(), true);
  manager_->sendPendingEventsForServer(back);
  ASSERT_TRUE(zelk::test::runUntil([&] { return !platform::FileManager::fileExists(file); }));
  EXPECT_EQ(http_.requests("/:/rate").size(), 1u);
  EXPECT_FALSE(manager_->pendingEvents().count("earlier"));
}

TEST_F(ContentManagerTest, EventsThatAreDroppedOrSentAtOnce) {
  LogCapture log;
  // Unreachable as well as not owned: were it owned, the event would be stored, so the missing
  // entry at the end is due to ownership alone.
  auto shared = server("shared1", false);
  shared->owned_ = false;
  manager_->generateEvent("scrobble", shared, "1", "com.zelkapp.plugins.library");
  manager_->generateEvent("scrobble", nullptr, "2", "com.zelkapp.plugins.library");
  auto live = server("live2", true);
  // The synced path loses its first parts before sending: /sync/DEV/SRV/library/metadata/12 goes
  // out as /library/metadata/12.
  manager_->generateEvent("scrobble", live, "/sync/DEV/SRV/library/metadata/12", "com.zelkapp.plugins.library");
  ASSERT_TRUE(zelk::test::runUntil([&] { return http_.requests("/:/scrobble").size() == 1; }));
  EXPECT_EQ(http_.requests("/:/scrobble").front().get_param_value("key"), "/library/metadata/12");
  // An event sent at once carries no stamp; updatedAt belongs to events that waited in the store.
  EXPECT_FALSE(http_.requests("/:/scrobble").front().has_param("updatedAt"));
  EXPECT_TRUE(zelk::test::runUntil([&] {
    return log.contains("Not sending \"scrobble\" event for \"1\" to server shared1 (Den) - server is not owned") &&
           log.contains("Unable to send \"scrobble\" event for \"2\" - no server record.");
  }));
  EXPECT_FALSE(manager_->pendingEvents().count("shared1"));
}

TEST_F(ContentManagerTest, StoreFilesStayInsideTheEventsFolder) {
  auto odd = server("../../escape", false);
  manager_->generateEvent("scrobble", odd, "3", "com.zelkapp.plugins.library");
  // In memory the identifier is used as it stands; it has to be made fit for a file name just when
  // a path is built from it.
  ASSERT_TRUE(waitForStoredEvent("../../escape", "com.zelkapp.plugins.library", "3", "scrobble"));
  std::optional<std::string> file = manager_->eventStoragePathForServer(odd);
  ASSERT_TRUE(file);
  // An equal parent folder means that the slashes and dots of the identifier did not act as path
  // steps, so the file can't land outside the events folder.
  EXPECT_EQ(std::filesystem::path(*file).parent_path(), std::filesystem::path(manager_->localStoragePath()));
  manager_->flushPendingEventFiles();
  EXPECT_TRUE(platform::FileManager::fileExists(*file));
  // Read back at start under the identifier it was written for.
  manager_->loadPendingEvents();
  EXPECT_TRUE(manager_->pendingEvents().count("../../escape"));
  odd->reachable_ = true;
  manager_->sendPendingEventsForServer(odd);
  // Sending and clean-up have to work out the same file name as writing did, or the file would
  // stay behind.
  EXPECT_TRUE(zelk::test::runUntil([&] { return !platform::FileManager::fileExists(*file); }));
}

TEST_F(ContentManagerTest, PathsAndKeysOfEvents) {
  // The order is fixed: key first, then identifier, then the extra arguments.
  EXPECT_EQ(JXContentManager::pathWithEvent("scrobble", "1234", "com.zelkapp.plugins.library", {}),
            "/:/scrobble?key=1234&identifier=com.zelkapp.plugins.library");
  EXPECT_EQ(JXContentManager::pathWithEvent("timeline", "/library/metadata/1", "x", {{"state", "a b"}}),
            "/:/timeline?key=%2Flibrary%2Fmetadata%2F1&identifier=x&state=a%20b");
  // Names and identifiers from server XML cannot add query items or change the path.
  EXPECT_EQ(JXContentManager::pathWithEvent("rate/../x", "1", "a&key=2", {{"b=c&d", "e"}}),
            "/:/rate%2F..%2Fx?key=1&identifier=a%26key%3D2&b%3Dc%26d=e");
  struct Case {
    const char* key;
    const char* processed;
  };
  // The split counts the empty piece before the first slash. "/sync/DEV/SRV/a/b" has six pieces,
  // so the first four are dropped and /a/b remains; "/sync/DEV/SRV/a" has five and is left alone,
  // as are keys that don't begin with /sync.
  const Case cases[] = {
      {"/sync/DEV/SRV/library/metadata/12", "/library/metadata/12"},
      {"/sync/DEV/SRV/a/b", "/a/b"},
      {"/sync/DEV/SRV/a", "/sync/DEV/SRV/a"},  // fewer than six pieces
      {"/library/metadata/12", "/library/metadata/12"},
      {"1234", "1234"},
  };
  for (const Case& c : cases) EXPECT_EQ(JXContentManager::processKey(c.key), c.processed) << c.key;
}

TEST_F(ContentManagerTest, StoredViewStateIsLaidOverObjects) {
  auto den = server("viewstate", false);
  const std::string lib = "com.zelkapp.plugins.library";
  // Two forms of key are used on purpose, a bare rating key here and a metadata path for the
  // timeline, as an object's pending events may be filed under either.
  manager_->generateEvent("scrobble", den, "12", lib);
  manager_->generateEvent("timeline", den, "/library/metadata/13", lib, platform::Dictionary{{"time", "4200"}});
  manager_->generateEvent("unscrobble", den, "20", lib);
  // The three events are stored in the background, so each must have arrived before the overlay is
  // applied.
  ASSERT_TRUE(waitForStoredEvent("viewstate", lib, "12", "scrobble"));
  ASSERT_TRUE(waitForStoredEvent("viewstate", lib, "/library/metadata/13", "timeline"));
  ASSERT_TRUE(waitForStoredEvent("viewstate", lib, "20", "unscrobble"));

  auto list = makeRef<JXCContainer>(den, std::string("/library/sections/1/all"));
  ASSERT_TRUE(list->loadXMLData(std::string_view(
      "<MediaContainer identifier=\"com.zelkapp.plugins.library\">"
      "<Video key=\"/library/metadata/12\" ratingKey=\"12\" viewCount=\"0\" viewOffset=\"900\"/>"
      "<Video key=\"/library/metadata/13\" ratingKey=\"13\" viewCount=\"2\" viewOffset=\"0\"/>"
      "<Directory key=\"/library/metadata/20/children\" ratingKey=\"20\" type=\"show\" leafCount=\"8\""
      " viewedLeafCount=\"5\"/>"
      "<Video key=\"/library/metadata/14\" ratingKey=\"14\" viewCount=\"1\" viewOffset=\"300\"/>"
      "</MediaContainer>")));
  // Changes the objects in place, so the container's own children show the pending state
  // afterwards.
  manager_->updateObjectArrayWithStoredViewState(list->children());
  auto children = list->children();
  ASSERT_EQ(children.size(), 4u);
  auto watched = std::dynamic_pointer_cast<JXCMediaObject>(children[0]);
  auto resumed = std::dynamic_pointer_cast<JXCMediaObject>(children[1]);
  auto show = std::dynamic_pointer_cast<JXCDirectoryObject>(children[2]);
  auto untouched = std::dynamic_pointer_cast<JXCMediaObject>(children[3]);
  // A failed cast gives null, so this stops the test before the checks below use an object of the
  // wrong type.
  ASSERT_TRUE(watched && resumed && show && untouched);
  // The pending scrobble turns viewCount 0 into 1 and clears the offset of 900, as a film seen to
  // the end has no place to resume from.
  EXPECT_EQ(watched->viewCount(), 1);
  EXPECT_EQ(watched->viewOffset(), 0);
  // The timeline's time, the text "4200", becomes the offset, while the view count of 2 stays as
  // the server gave it.
  EXPECT_EQ(resumed->viewOffset(), 4200);
  EXPECT_EQ(resumed->viewCount(), 2);
  // Unscrobbling a show takes its seen episodes from 5 to 0. The event is found by rating key 20,
  // although the object's own key ends in /children.
  EXPECT_EQ(show->viewedLeafCount(), 0);
  EXPECT_EQ(untouched->viewOffset(), 300);
  EXPECT_EQ(untouched->viewCount(), 1);
  // The lookup is by event name as well as by object: this film has a scrobble pending but no
  // timeline.
  EXPECT_FALSE(manager_->argumentsForEvent("timeline", watched));
  EXPECT_TRUE(manager_->argumentsForEvent("scrobble", watched));
}

TEST_F(ContentManagerTest, StoredCopyShowsPendingStateOfTheSyncItemsServer) {
  // The stored copy's items belong to the device's server; their events go
  // to the server recorded for their sync item.
  auto mapped = mediaServer("mappedsrv", false);
  mapped->setOwned(true);
  auto settings = JXConfigSettings::sharedInstance();
  // Kept so the shared settings can be put back at the end.
  const auto before = settings->servers();
  auto withMapped = before;
  withMapped.push_back(mapped);
  // The mapped server has to be among the known servers before the mappings are worked out below.
  settings->setServers(withMapped);
  auto list = makeRef<JXCSyncList>();
  auto item = makeRef<JXCSyncItem>();
  item->setSyncItemId(5);
  item->setServer(mapped);
  list->setSyncItems({item});
  auto sync = JXCSyncManager::sharedManager();
  sync->setSyncList(list);
  // Rebuilds the mapping from sync item to server, so it has to follow both the server list and
  // the sync list.
  sync->updateServerMappings();

  manager_->generateEvent("scrobble", mapped, "12", "com.zelkapp.plugins.library");
  ASSERT_TRUE(waitForStoredEvent("mappedsrv", "com.zelkapp.plugins.library", "12", "scrobble"));
  storeList(mapped, "/library/sections/5/all");
  // The mapped server is unreachable, so this returns the stored copy, with pending events already
  // laid over its items.
  Ref<JXCContainer> stored = manager_->containerForServer(mapped, "/library/sections/5/all", nullptr);
  ASSERT_TRUE(stored);
  auto film = std::dynamic_pointer_cast<JXCMediaObject>(stored->children().at(0));
  ASSERT_TRUE(film);
  EXPECT_EQ(film->server(), JXDeviceServer::currentServer());
  // The film's own record is the device's server. Looking events up there would find nothing, so
  // the manager has to lead back to the mapped one.
  EXPECT_EQ(manager_->serverForObject(film), mapped);
  EXPECT_EQ(film->viewCount(), 1) << "the pending scrobble shows";
  EXPECT_EQ(film->viewOffset(), 0);

  // Both are process-wide singletons. Without this, later tests would still see the mapping and
  // the extra server.
  sync->setSyncList(nullptr);
  settings->setServers(before);
}

TEST_F(ContentManagerTest, ShareSyncedContentSwitch) {
  LogCapture log;
  // Off when nothing is stored, which holds here because TearDown removes the key after each test.
  EXPECT_FALSE(manager_->shareSyncedContent());
  manager_->setShareSyncedContent(true);
  EXPECT_TRUE(manager_->shareSyncedContent());
  // The key is spelled out instead of using the constant, so a change to the stored name, which
  // would lose a user's saved choice, fails here.
  EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("JXCShareSyncedContent"));
  manager_->setShareSyncedContent(false);
  EXPECT_FALSE(manager_->shareSyncedContent());
  EXPECT_TRUE(log.contains("Enabling synced content sharing"));
  EXPECT_TRUE(log.contains("Disabling synced content sharing"));
}

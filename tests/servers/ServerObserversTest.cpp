// The server record's observers: connectivity changes, view-offset changes
// of its library items and playback on the active player.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "model/JXCLibrarySectionObject.h"
#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "servers/JXServerConfig.h"
#include "tests/servers/ReachabilityTestSupport.h"

using namespace zelk::test;

namespace {

constexpr const char* kOnDeckDidUpdate = "JXCServerOnDeckDidUpdate";
constexpr const char* kRecentlyAddedDidUpdate = "JXCServerRecentlyAddedDidUpdate";

// Records made here share one identifier, so two of them can be told apart only as objects.
Ref<JXServerConfig> makeRecord() {
  auto record = JXServerConfig::create();
  record->setIdentifier(std::string(kServerIdentifier));
  record->setFriendlyName(std::string("Fake"));
  return record;
}

// The starting offset is set with the notify argument false and before notification is switched
// on, so preparing an item does not count as a change.
Ref<JXCMediaObject> item(const Ref<JXServerConfig>& server, const std::string& key, std::int32_t offset = 0,
                         const std::string& plugin = std::string(JXCLibraryPluginIdentifier)) {
  auto media = makeRef<JXCMediaObject>();
  media->setServer(server);
  media->setIdentifier(plugin);
  media->setKey(key);
  media->setViewOffset(offset, false);
  media->setNotifyForViewOffsetChange(true);
  return media;
}

// A record's On Deck and Recently Added lists for the scope. Their items hold
// the record, so the lists go at the end: left in place, they would keep the
// record alive past the test, reacting to the notices of later ones.
class ScopedLists {
 public:
  ScopedLists(Ref<JXServerConfig> record, JXServerConfig::ObjectList onDeck, JXServerConfig::ObjectList recentlyAdded)
      : record_(std::move(record)) {
    record_->setOnDeck(std::move(onDeck));
    record_->setRecentlyAdded(std::move(recentlyAdded));
  }
  ~ScopedLists() {
    record_->setOnDeck(std::nullopt);
    record_->setRecentlyAdded(std::nullopt);
  }
  // A copy would clear the same record's lists a second time, possibly while the other copy's
  // scope still needs them.
  ScopedLists(const ScopedLists&) = delete;
  ScopedLists& operator=(const ScopedLists&) = delete;

 private:
  Ref<JXServerConfig> record_;
};

// The names of the list notifications of one record, in arrival order.
class ListAnnouncements {
 public:
  // The callbacks capture this, so the object must stay where it is while they are registered.
  // Passing the record as the sender keeps out the notices of other records.
  explicit ListAnnouncements(const Ref<JXServerConfig>& record) {
    for (const char* name : {kOnDeckDidUpdate, kRecentlyAddedDidUpdate})
      tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
          name, record, [this](const platform::Notification& note) {
            std::lock_guard lock(mutex_);
            names_.push_back(note.name);
            // Stays true once set, so a single delivery on the main thread is enough to fail the
            // check.
            if (platform::RunLoop::isMainThread()) onMain_ = true;
          }));
  }
  // Returns a copy made under the lock, since callbacks may add names from another thread while
  // the test looks at the result.
  std::vector<std::string> names() {
    std::lock_guard lock(mutex_);
    return names_;
  }
  bool onMain() const { return onMain_; }

 private:
  std::mutex mutex_;
  std::vector<std::string> names_;
  std::atomic<bool> onMain_{false};
  // Declared last and therefore destroyed first, before the mutex and the names that the callbacks
  // use.
  std::vector<platform::ObserverToken> tokens_;
};

// ---- View offsets

struct ViewOffsetCase {
  const char* name;
  bool otherServer;
  std::string plugin;
  bool onDeck;
  bool recentlyAdded;
  // The expected notifications in order of arrival; an empty list means that the change must be
  // ignored.
  std::vector<std::string> posts;
};

class ViewOffsetTest : public testing::TestWithParam<ViewOffsetCase> {};

// Changes the offset on a separate media object and checks that cached entries with the same key
// follow it. The two records share an identifier, so the row with another server's item shows that
// the match is on the record itself.
TEST_P(ViewOffsetTest, PatchesTheCachedEntriesAndAnnouncesEachList) {
  const auto& c = GetParam();
  auto record = makeRecord();
  auto other = makeRecord();
  const std::string key = "/library/metadata/7";
  // An entry that should not match gets a different key, and the offsets 100 and 200 differ from
  // the new value 4242, so an entry patched by mistake shows up.
  auto deckEntry = item(record, c.onDeck ? key : "/library/metadata/1", 100);
  auto addedEntry = item(record, c.recentlyAdded ? key : "/library/metadata/2", 200);
  // The section object ahead of the deck entry makes the search pass over something that is not a
  // media object.
  ScopedLists cached(record, JXServerConfig::ObjectList{{makeRef<JXCLibrarySectionObject>(), deckEntry}},
                     JXServerConfig::ObjectList{{addedEntry}});
  ListAnnouncements lists(record);
  std::atomic<int> offsetPosts{0};
  // No sender is given, so an extra post from a patched cache entry would be counted too.
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCMediaObjectViewOffsetDidChange, [&](const platform::Notification&) { ++offsetPosts; });

  // Starts at offset 0 and is not in either list, so setting 4242 is a real change and the cached
  // entries can learn of it only through the notification.
  auto changed = item(c.otherServer ? other : record, key, 0, c.plugin);
  changed->setViewOffset(4242);

  // The result is not checked here because the comparison of names below covers it. For rows
  // without posts the condition holds at once.
  runUntil([&] { return lists.names().size() >= c.posts.size(); }, 2.0);
  // The predicate is never true, so this waits the full 0.1 seconds and gives unexpected
  // notifications time to arrive.
  runUntil([] { return false; }, 0.1);
  EXPECT_EQ(lists.names(), c.posts);
  EXPECT_FALSE(lists.onMain());
  // The condition reads as (onDeck and posts not empty) ? 4242 : 100. Ignored rows have onDeck set
  // but no posts, so the entry must keep 100.
  EXPECT_EQ(deckEntry->viewOffset(), c.onDeck && c.posts.size() ? 4242 : 100);
  EXPECT_EQ(addedEntry->viewOffset(), c.recentlyAdded && c.posts.size() ? 4242 : 200);
  // Patching an entry does not announce the change again.
  EXPECT_EQ(offsetPosts.load(), 1);
}

const std::string kLibrary(JXCLibraryPluginIdentifier);
const ViewOffsetCase kViewOffsetCases[] = {
    {"OnBothListsUpdatesBothOnDeckFirst", false, kLibrary, true, true, {kOnDeckDidUpdate, kRecentlyAddedDidUpdate}},
    {"OnDeckOnly", false, kLibrary, true, false, {kOnDeckDidUpdate}},
    {"RecentlyAddedOnly", false, kLibrary, false, true, {kRecentlyAddedDidUpdate}},
    {"OnNeitherListPostsNothing", false, kLibrary, false, false, {}},
    {"AnotherServersItemIsIgnored", true, kLibrary, true, true, {}},
    {"AChannelItemIsIgnored", false, "com.zelkapp.plugins.somechannel", true, true, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ViewOffsetTest, testing::ValuesIn(kViewOffsetCases),
                         [](const testing::TestParamInfo<ViewOffsetCase>& info) { return info.param.name; });

// The section has the wanted key and stands first, yet is skipped because it is not a media
// object; of the two items the earlier one wins. A missing list and an empty list both give null.
TEST(ServerObserversTest, MediaObjectWithKeyFindsTheFirstMediaEntry) {
  auto record = makeRecord();
  auto first = item(record, "/k/1");
  auto second = item(record, "/k/1");
  auto section = makeRef<JXCLibrarySectionObject>();
  section->setKey(std::string("/k/1"));
  JXServerConfig::ObjectList list{{section, first, second}};
  EXPECT_EQ(JXServerConfig::mediaObjectWithKey("/k/1", list), first);
  EXPECT_EQ(JXServerConfig::mediaObjectWithKey("/k/2", list), nullptr);
  EXPECT_EQ(JXServerConfig::mediaObjectWithKey("/k/1", std::nullopt), nullptr);
  EXPECT_EQ(JXServerConfig::mediaObjectWithKey("/k/1", JXServerConfig::ObjectList(std::vector<Ref<JXCObject>>{})), nullptr);
}

// ---- Playback on the active player

TEST(ServerObserversTest, PlaybackFlagsFollowTheFirstStartAndTheFirstStop) {
  auto manager = makeRef<JXCPlayerManager>();
  auto player = manager->activePlayer();
  if (!player) GTEST_SKIP() << "the player manager has no active player yet";
  auto state = player->state();
  ASSERT_TRUE(state);

  auto record = makeRecord();
  // The two lists hold different keys. Playing key 2 must therefore flag Recently Added and leave
  // On Deck alone.
  ScopedLists cached(record, JXServerConfig::ObjectList{{item(record, "/library/metadata/1")}},
                     JXServerConfig::ObjectList{{item(record, "/library/metadata/2")}});
  LogRecorder log;
  // Key and state are set before the post, since the notice itself carries only the manager. The
  // flags are read right after report returns, so the record has to handle the notice during the
  // post.
  auto report = [&](JXCTimelineState timelineState) {
    state->videoTimeline()->setKey(std::string("/library/metadata/2"));
    state->videoTimeline()->setState(timelineState);
    platform::NotificationCenter::defaultCenter().post(JXCPlayerManagerActivePlayerStateDidChange, manager);
  };

  report(JXCTimelineState::playing);
  EXPECT_TRUE(record->activePlayerIsPlaying());
  EXPECT_TRUE(record->needsRecentlyAddedUpdate());
  EXPECT_FALSE(record->needsOnDeckUpdate());
  // One line for the first start; the count has to stay at 1 through the pause and the resumed
  // playback below.
  EXPECT_EQ(log.linesStartingWith("Server ").size(), 1u);

  // Paused is still active: nothing new.
  report(JXCTimelineState::paused);
  report(JXCTimelineState::playing);
  EXPECT_EQ(log.linesStartingWith("Server ").size(), 1u);

  report(JXCTimelineState::stopped);
  EXPECT_FALSE(record->activePlayerIsPlaying());
  EXPECT_TRUE(runUntil([&] { return !log.linesStartingWith("Updating Recently Added for").empty(); }, 2.0));
  // Gives a wrong On Deck refresh time to show before its absence is checked.
  runUntil([] { return false; }, 0.1);
  EXPECT_TRUE(log.linesStartingWith("Updating On Deck for").empty());
  for (const auto& line : log.linesStartingWith("Updating Recently Added for")) EXPECT_FALSE(line.onMainThread);

  // Still idle: no second refresh.
  report(JXCTimelineState::stopped);
  runUntil([] { return false; }, 0.1);
  EXPECT_EQ(log.linesStartingWith("Updating Recently Added for").size(), 1u);
}

// ---- Connectivity

TEST(ServerObserversTest, GoingOfflineClearsTheConnectionAndUpdatesOffTheMainThread) {
  // The online state outlives this test, so it is set before the record exists and put back at the
  // end.
  setOnline(false);
  FakeMediaServer server(FakeMediaServer::Script{});
  auto record = makeRecord();
  record->setConnections({server.connection(kPrivateHost)});
  // There has to be a current connection, or the check that it was cleared would prove nothing.
  record->setCurrentConnectionIndex(0);
  LogRecorder log;

  ASSERT_TRUE(platform::RunLoop::isMainThread());
  platform::NotificationCenter::defaultCenter().post(JXCConnectivityDidChange);
  // Checked without any waiting, so the connection must be cleared before the post returns; the
  // update itself may follow later.
  EXPECT_FALSE(record->currentConnection());

  EXPECT_TRUE(runUntil([&] { return !log.linesStartingWith("Updating information for").empty(); }, 3.0));
  for (const auto& line : log.lines()) {
    // rfind with start position 0 tests for a prefix, so it covers functions whose names begin
    // with JXServerConfig::update.
    const bool inUpdate = line.function.rfind("JXServerConfig::update", 0) == 0;
    EXPECT_FALSE(inUpdate && line.onMainThread) << line.message;
  }
  // While offline there is no point in probing, so not even one connection test may be logged.
  EXPECT_TRUE(log.linesStartingWith("Testing if connection is reachable").empty());
  setOnline(true);
}

TEST(ServerObserversTest, GoingOnlineCancelsTheRunningTestAndTestsAgainInTheBackground) {
  setOnline(true);
  setWiFi(true);
  BlackHole hole;
  auto record = makeRecord();
  record->setConnections({hole.connection(kPrivateHost)});
  LogRecorder log;
  // Only this record's probes: other records see the same notification.
  const std::string probeLine = "Testing if connection is reachable to http://127.0.0.1:" + std::to_string(hole.port());
  auto probes = [&] { return log.linesStartingWith(probeLine).size(); };

  // Set after the result is stored. The result itself is a plain variable and is read only after
  // join, when the thread can no longer write it.
  std::atomic<bool> firstDone{false};
  JXReachabilityTestResult first = JXReachabilityTestResult::finished;
  std::thread tester([&] {
    first = record->updateReachability();
    firstDone = true;
  });
  // Waits until the first test has really sent its probe; posting earlier could leave no running
  // test to cancel.
  ASSERT_TRUE(runUntil([&] { return probes() == 1; }, 3.0));

  platform::NotificationCenter::defaultCenter().post(JXCConnectivityDidChange);
  EXPECT_TRUE(runUntil([&] { return firstDone.load(); }, 3.0));
  tester.join();
  EXPECT_EQ(first, JXReachabilityTestResult::cancelled);

  // The new test probes the connection again on its own, and counts as
  // running while it does, so a further change would cancel it too.
  EXPECT_TRUE(runUntil([&] { return probes() == 2; }, 3.0));
  EXPECT_TRUE(record->checkingReachability());
  // Ends the second test, which would otherwise keep working on the record and delay its release
  // below.
  record->cancelReachabilityUpdate();
  EXPECT_TRUE(runUntil([&] { return !record->checkingReachability(); }, 3.0));

  // The background work lets go of the record.
  WeakRef<JXServerConfig> weak = record;
  // Drops the test's own reference. If the weak reference then expires, no background task still
  // holds the record.
  record.reset();
  EXPECT_TRUE(runUntil([&] { return weak.expired(); }, 3.0));
}

}  // namespace

// The play-queue model: the window and its lookups, the current item and the
// notifications it posts, moving through the queue, Up Next and the local
// edits, and the remote play parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/JXDeviceServer.h"
#include "core/JXCContainer.h"
#include "core/JXCNetworkEndpoints.h"
#include "model/JXCMediaObject.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "playqueues/JXCPlayQueue.h"
#include "servers/JXNodeServerConfig.h"
#include "servers/JXServerConfig.h"
#include "tests/playqueues/PlayQueueTestSupport.h"
#include "tests/support/ModelTestSupport.h"

using platform::Dictionary;
using platform::Value;
using zelk::test::LogCapture;
using zelk::test::keysOf;
using zelk::test::mediaItem;
using zelk::test::XMLSnippet;

namespace {

// Tracks "/t/0" ... with play-queue item ids 100, 101, ...
std::vector<Ref<JXCMediaObject>> window(int count, const std::string& tag = "Track") {
  // The tag decides the media type a queue takes from these items, such as Track for audio. The
  // item at index i has id 100 + i, so the id 102 used in the tests below means index 2. No server
  // is set on the items.
  std::vector<Ref<JXCMediaObject>> list;
  for (int i = 0; i < count; ++i)
    list.push_back(mediaItem("<" + tag + " key=\"/t/" + std::to_string(i) + "\" title=\"Item " + std::to_string(i) +
                        "\" playQueueItemID=\"" + std::to_string(100 + i) + "\"/>"));
  return list;
}

// Passing nullopt as the version gives a server that reports none. Without a scheme the connection
// stays as addConnection made it, and remote play then names http.
Ref<JXServerConfig> modelServer(const std::string& host, std::optional<std::string> version = "0.9.9.6",
                                std::optional<std::string> scheme = std::nullopt) {
  auto server = JXServerConfig::create();
  server->setIdentifier(std::string("srv-") + host);
  server->setVersion(std::move(version));
  auto connection = server->addConnection(host, "32400", JXCConnectionType::manual);
  // The scheme is added to the local connection value, so the changed connection is put back both
  // as the server's list and as its current connection.
  if (scheme) connection[std::string(JXCConnectionSchemeKey)] = *scheme;
  server->setConnections({connection});
  server->setCurrentConnection(connection);
  server->setReachabilityChecked(true);
  return server;
}

// The observer captures this, so a Counter has to stay where it was constructed. It registers by
// name alone, without naming a queue; the tests therefore create it after the queue is filled and
// use a new one for each case.
class Counter {
 public:
  explicit Counter(std::string_view name)
      : token_(platform::NotificationCenter::defaultCenter().addObserver(
            name, [this](const platform::Notification&) { ++count_; })) {}
  int count() const { return count_; }

 private:
  // Declared before token_, so the count is already 0 when the observer is registered.
  int count_ = 0;
  platform::ObserverToken token_;
};

class PlayQueueModelTest : public ::testing::Test {
 protected:
  // Each test starts with the internet reachable, so a synced copy is not chosen unless a test
  // goes offline or sets the preference. As a member it is renewed with the fixture for each test.
  zelk::test::ScopedConnectivity connectivity_{true};
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  // The modes and the synced-content preference live in the shared user defaults and would outlast
  // a test. Clearing before as well as after also covers leftovers from tests outside this
  // fixture.
  static void clear() {
    zelk::test::clearStoredModes();
    platform::UserDefaults::standard().removeObject(JXPreferSyncedContent);
  }
  // The id and version are what make a queue count as one kept on the server. Without them it is
  // local and its id stays kUnset.
  static Ref<JXCPlayQueue> queueOf(std::vector<Ref<JXCMediaObject>> objects, bool onServer = false) {
    auto queue = makeRef<JXCPlayQueue>();
    queue->setAllObjects(std::move(objects));
    if (onServer) {
      queue->setIden(42);
      queue->setVersion(3);
    }
    return queue;
  }
  // Repeat modes are stored per media type and only the audio entry is written, so this affects
  // queues of tracks. The whole dictionary is replaced, which drops modes set for other types.
  static void setRepeat(JXCRepeatMode mode) {
    platform::UserDefaults::standard().setObject(JXRepeatModeKey,
                                                 Dictionary{{"audio", static_cast<std::int64_t>(mode)}});
  }
};

TEST_F(PlayQueueModelTest, ServerSupportAndEntryIdentity) {
  struct Case {
    const char* version;
    bool supported;
  };
  for (const Case& c : {Case{"0.9.9.5", false}, Case{"0.9.9.6", true}, Case{"0.9.10.0", true},
                        Case{"1.0.0.0-abc", true}, Case{"0.9", false}}) {
    EXPECT_EQ(JXCPlayQueue::serverSupportsPlayQueues(modelServer("10.0.0.1", std::string(c.version))), c.supported)
        << c.version;
  }
  // A server without a version counts as too old, and so does no server at all. The device and
  // node servers are also expected to answer no.
  EXPECT_FALSE(JXCPlayQueue::serverSupportsPlayQueues(modelServer("10.0.0.1", std::nullopt)));
  EXPECT_FALSE(JXCPlayQueue::serverSupportsPlayQueues(JXDeviceServer::currentServer()));
  EXPECT_FALSE(JXCPlayQueue::serverSupportsPlayQueues(JXNodeServerConfig::sharedInstance()));
  EXPECT_FALSE(JXCPlayQueue::serverSupportsPlayQueues(nullptr));

  struct Pair {
    const char* a;
    const char* b;
    bool same;
  };
  // An id of -1 counts as no id. Otherwise the two -1 items in the fourth pair would be the same
  // entry despite their different keys. In the last pair the /sync/d/s prefix is left out of the
  // comparison, which lets a synced copy match its original.
  const Pair pairs[] = {
      // Ids decide when both carry one, whatever the keys.
      {R"(<Track key="/x" playQueueItemID="5"/>)", R"(<Track key="/y" playQueueItemID="5"/>)", true},
      {R"(<Track key="/x" playQueueItemID="5"/>)", R"(<Track key="/x" playQueueItemID="6"/>)", false},
      // Otherwise the relative keys.
      {R"(<Track key="/x" playQueueItemID="5"/>)", R"(<Track key="/x"/>)", true},
      {R"(<Track key="/x" playQueueItemID="-1"/>)", R"(<Track key="/y" playQueueItemID="-1"/>)", false},
      {R"(<Track key="/sync/d/s/library/metadata/9"/>)", R"(<Track key="/library/metadata/9"/>)", true},
  };
  for (const Pair& p : pairs)
    EXPECT_EQ(JXCPlayQueue::objectIsEqualToObject(mediaItem(p.a), mediaItem(p.b)), p.same) << p.a << " " << p.b;
  // An id of 0 marks an item as smart, so a missing id must not be read as 0; the next check
  // guards that.
  EXPECT_TRUE(JXCPlayQueue::isObjectSmart(mediaItem(R"(<Track key="/x" playQueueItemID="0"/>)")));
  EXPECT_FALSE(JXCPlayQueue::isObjectSmart(mediaItem(R"(<Track key="/x"/>)")));
  EXPECT_FALSE(JXCPlayQueue::isObjectSmart(nullptr));
}

TEST_F(PlayQueueModelTest, ContainerFillsItemsOfTheFirstMediaType) {
  auto server = modelServer("10.0.0.2");
  auto list = makeRef<JXCContainer>(server, std::string("/library/metadata/1/children"));
  ASSERT_TRUE(list->loadXMLData(std::string_view(
      R"(<MediaContainer><Directory key="/d"/><Track key="/t/1"/><Video key="/v/1"/><Track key="/t/2"/></MediaContainer>)")));
  // The directory is passed over and the first playable child, a track, sets the type to audio.
  // The video that follows is dropped, so four children give two items.
  auto queue = JXCPlayQueue::playQueueWithContainer(list);
  EXPECT_EQ(keysOf(queue->allObjects()), (std::vector<std::string>{"/t/1", "/t/2"}));
  EXPECT_EQ(queue->mediaType(), JXCPlayQueueMediaType::audio);
  EXPECT_EQ(queue->server(), std::static_pointer_cast<JXCServer>(server));
  EXPECT_EQ(queue->totalCount(), 2);  // a local queue counts its items
  EXPECT_FALSE(queue->createdOnServer());
  EXPECT_EQ(queue->iden(), JXCPlayQueue::kUnset);
  EXPECT_EQ(queue->container(), list);

  // Without items the queue's own server and type answer.
  auto empty = JXCPlayQueue::playQueueWithContainer(makeRef<JXCContainer>());
  EXPECT_TRUE(empty->allObjects().empty());
  EXPECT_EQ(empty->mediaType(), JXCPlayQueueMediaType::none);
  empty->setServer(server);
  EXPECT_EQ(empty->server(), std::static_pointer_cast<JXCServer>(server));
  // With no items there is nothing to count, so the stored total is returned. The local queue
  // above answers 2 from its items instead.
  empty->setTotalCount(250);
  EXPECT_EQ(empty->totalCount(), 250);
}

TEST_F(PlayQueueModelTest, LookupsAnswerNotFoundWithTheUnsetValue) {
  auto queue = queueOf(window(5));
  EXPECT_EQ(queue->indexOfMediaObject(queue->allObjects()[3]), 3);
  // Not found is the largest 32-bit integer and not -1. Callers have to compare with kUnset before
  // using the result as an index; a check for a negative number would let it through.
  EXPECT_EQ(queue->indexOfMediaObject(mediaItem(R"(<Track key="/elsewhere"/>)")), 2147483647);
  EXPECT_EQ(queue->indexOfMediaObjectWithPlayQueueId(102), 2);
  EXPECT_EQ(queue->indexOfMediaObjectWithPlayQueueId(7), 2147483647);
  EXPECT_EQ(queue->indexOfMediaObjectWithKey("/t/4"), 4);
  EXPECT_EQ(queue->indexOfMediaObjectWithKey("/t/9"), 2147483647);
  // No current item has been set yet, which is reported in the same way as an item that is not in
  // the window.
  EXPECT_EQ(queue->indexOfNowPlayingObject(), 2147483647);
  queue->setInitialObject(queue->allObjects()[1]);
  EXPECT_EQ(queue->initialObjectTitle(), "Item 1");
}

TEST_F(PlayQueueModelTest, NextAndPreviousFollowTheRepeatMode) {
  // In the window of five, first, middle and last are the indexes 0, 2 and 4. notLoaded is a
  // current item that the window does not contain, and none is no current item.
  enum At { first, middle, last, notLoaded, none };
  struct Case {
    At at;
    JXCRepeatMode repeat;
    int next;  // index, -1 nil, -2 the current item
    int previous;
    bool hasNext;
    bool hasPrevious;
  };
  // Repeat all wraps at the ends: after index 4 comes 0, and before 0 comes 4. Repeat one answers
  // with the current item in both directions, even when that item is not loaded, so it needs no
  // index. With repeat off, a missing index must give null and not be used in arithmetic.
  const Case cases[] = {
      {first, JXCRepeatMode::off, 1, -1, true, false},
      {middle, JXCRepeatMode::off, 3, 1, true, true},
      {last, JXCRepeatMode::off, -1, 3, false, true},
      {first, JXCRepeatMode::all, 1, 4, true, true},
      {last, JXCRepeatMode::all, 0, 3, true, true},
      {middle, JXCRepeatMode::one, -2, -2, true, true},
      // A current item outside the window sits past both ends.
      {notLoaded, JXCRepeatMode::off, -1, -1, false, false},
      {notLoaded, JXCRepeatMode::all, 0, 4, true, true},
      {notLoaded, JXCRepeatMode::one, -2, -2, true, true},
      {none, JXCRepeatMode::off, -1, -1, false, false},
  };
  for (const Case& c : cases) {
    auto queue = queueOf(window(5));
    // The mode is stored after the queue is built, so the queue has to read it when asked for a
    // neighbour and not keep it from construction.
    setRepeat(c.repeat);
    Ref<JXCMediaObject> current;
    if (c.at == first) current = queue->allObjects()[0];
    if (c.at == middle) current = queue->allObjects()[2];
    if (c.at == last) current = queue->allObjects()[4];
    if (c.at == notLoaded) current = mediaItem(R"(<Track key="/gone" playQueueItemID="9"/>)");
    queue->setCurrentObject(current, false);
    auto expected = [&](int index) -> Ref<JXCMediaObject> {
      if (index == -1) return nullptr;
      if (index == -2) return current;
      return queue->allObjects()[static_cast<std::size_t>(index)];
    };
    const std::string label = "case at " + std::to_string(c.at) + " repeat " + std::to_string(int(c.repeat));
    EXPECT_EQ(queue->nextObject(), expected(c.next)) << label;
    EXPECT_EQ(queue->previousObject(), expected(c.previous)) << label;
    // hasNextObject and hasPreviousObject have to agree with whether the matching getter returns
    // an item in that repeat mode.
    EXPECT_EQ(queue->hasNextObject(), c.hasNext) << label;
    EXPECT_EQ(queue->hasPreviousObject(), c.hasPrevious) << label;
  }

  // An empty list has nothing but the current item with repeat one.
  auto empty = queueOf({});
  // An empty list has no item to take a type from. Without this line the queue would have type
  // none, and the mode stored under "audio" would not apply to it.
  empty->setMediaType(JXCPlayQueueMediaType::audio);
  setRepeat(JXCRepeatMode::all);
  // Wrapping round must not index into an empty list, so both directions give null even with
  // repeat all.
  EXPECT_EQ(empty->nextObject(), nullptr);
  EXPECT_EQ(empty->previousObject(), nullptr);
}

TEST_F(PlayQueueModelTest, NearEdgeNoticesOfLongServerWindows) {
  // notify is passed on to setCurrentObject, and nearEdge says whether the edge notice is expected
  // besides the one for the changed item.
  struct Case {
    int count;
    int index;
    bool onServer;
    const char* tag;
    bool notify;
    bool nearEdge;
  };
  std::vector<Case> cases;
  // Of 19 items the first four, 0 to 3, and the last three, 16 to 18, count as near an edge.
  // Indexes 4 and 15 on the next line are the closest ones that do not.
  for (int index : {0, 1, 2, 3, 16, 17, 18}) cases.push_back({19, index, true, "Track", true, true});
  for (int index : {4, 15}) cases.push_back({19, index, true, "Track", true, false});
  // With 18 items not even the very first and last index bring a notice, so the window has to hold
  // at least 19.
  for (int index : {0, 17}) cases.push_back({18, index, true, "Track", true, false});  // too short
  cases.push_back({19, 0, false, "Track", true, false});                             // local queue
  cases.push_back({19, 0, true, "Photo", true, false});                              // photo queue
  cases.push_back({19, 0, true, "Track", false, false});                             // no notify
  cases.push_back({25, 24, true, "Video", true, true});
  for (const Case& c : cases) {
    auto queue = queueOf(window(c.count, c.tag), c.onServer);
    // Both counters are made after the queue is filled, so only posts caused by the one
    // setCurrentObject call are expected.
    Counter current(JXPlayQueueCurrentObjectDidChangeNotification);
    Counter edge(JXPlayQueueDidNearEdgeNotification);
    queue->setCurrentObject(queue->allObjects()[static_cast<std::size_t>(c.index)], c.notify);
    const std::string label = std::to_string(c.count) + " items, index " + std::to_string(c.index) + " " + c.tag;
    EXPECT_EQ(current.count(), c.notify ? 1 : 0) << label;
    EXPECT_EQ(edge.count(), c.nearEdge ? 1 : 0) << label;
  }

  // A current item outside the window never counts as near.
  auto queue = queueOf(window(19), true);
  Counter edge(JXPlayQueueDidNearEdgeNotification);
  // The index of this item is kUnset, 2147483647. A bare test for being at or beyond index 16
  // would take it for the end of the window, so not found has to be ruled out first.
  queue->setCurrentObject(mediaItem(R"(<Track key="/gone" playQueueItemID="9"/>)"));
  EXPECT_EQ(edge.count(), 0);
}

TEST_F(PlayQueueModelTest, SettingTheCurrentItem) {
  auto queue = queueOf(window(3));
  Counter posts(JXPlayQueueCurrentObjectDidChangeNotification);
  LogCapture log;
  queue->setCurrentObject(queue->allObjects()[1]);
  EXPECT_EQ(queue->currentObject(), queue->allObjects()[1]);
  // The item at index 1 carries id 101. The selected id follows the current item without a call of
  // its own.
  EXPECT_EQ(queue->selectedItemIden(), 101);
  EXPECT_EQ(queue->indexOfNowPlayingObject(), 1);
  EXPECT_EQ(posts.count(), 1);
  EXPECT_TRUE(log.contains("Setting current item to Item 1"));

  // The same object again: nothing at all.
  LogCapture again;
  queue->setCurrentObject(queue->allObjects()[1]);
  EXPECT_EQ(posts.count(), 1);
  EXPECT_FALSE(again.contains("Setting current item"));

  // None: the selection is unset and nothing is posted.
  queue->setCurrentObject(nullptr);
  EXPECT_EQ(queue->currentObject(), nullptr);
  EXPECT_EQ(queue->selectedItemIden(), JXCPlayQueue::kUnset);
  EXPECT_EQ(posts.count(), 1);
}

// A copy plays when the device is offline or the preference is on, provided that the original does
// not already come from this device's own server.
TEST_F(PlayQueueModelTest, SyncedCopyPlaysWhenPreferred) {
  auto server = modelServer("10.0.0.3");
  struct Case {
    bool internet;
    bool preferSynced;
    bool onDeviceServer;
    bool copyPlays;
  };
  const Case cases[] = {
      {false, false, false, true},  // offline
      {true, false, false, false},  // online, preference off
      {true, true, false, true},    // online, preference on
      {true, true, true, false},    // the item is already on this device
  };
  for (const Case& c : cases) {
    connectivity_.setInternetReachable(c.internet);
    platform::UserDefaults::standard().setBool(JXPreferSyncedContent, c.preferSynced);
    // The original has a resume position and the copy has none, so any position found on the copy
    // later must have been carried over.
    auto original = mediaItem(R"(<Video key="/library/metadata/5" playQueueItemID="7" viewOffset="61000"/>)");
    original->setServer(c.onDeviceServer ? std::static_pointer_cast<JXCServer>(JXDeviceServer::currentServer())
                                         : std::static_pointer_cast<JXCServer>(server));
    auto copy = mediaItem(R"(<Video key="/sync/d/s/library/metadata/5" playQueueItemID="7"/>)");
    // The synced mark and the copy are set separately, and both are needed; the item at the end of
    // this test has only the mark.
    original->setSynced(true);
    original->setSyncedObject(copy);
    auto queue = queueOf({original});
    queue->setCurrentObject(original);
    const std::string label = std::to_string(c.internet) + std::to_string(c.preferSynced) +
                              std::to_string(c.onDeviceServer);
    EXPECT_EQ(queue->currentObject(), c.copyPlays ? copy : original) << label;
    // The copy takes over the position 61000, so playback continues where the original stood. A
    // copy that is not chosen must be left untouched at 0.
    EXPECT_EQ(copy->viewOffset(), c.copyPlays ? 61000 : 0) << label;
    // The list still holds the original. The copy is found at index 0 because both carry item id
    // 7.
    EXPECT_EQ(queue->indexOfNowPlayingObject(), 0) << label;  // the copy is the same entry
  }

  // An item marked synced without a copy plays itself.
  connectivity_.setInternetReachable(false);
  auto lone = mediaItem(R"(<Video key="/library/metadata/6"/>)");
  // Being marked as synced is not enough to replace the item: with no copy to switch to, the
  // current item must not become null, even offline.
  lone->setSynced(true);
  auto queue = queueOf({lone});
  queue->setCurrentObject(lone);
  EXPECT_EQ(queue->currentObject(), lone);
}

TEST_F(PlayQueueModelTest, RestartAndPlayability) {
  struct Restart {
    const char* xml;
    bool restart;
  };
  // For tracks and photos the limit is 10000, and reaching it is enough: 9999 does not restart.
  // Videos have a higher limit, above 20000 and at most 30000.
  const Restart restarts[] = {
      {R"(<Track key="/a" viewOffset="10000"/>)", true},  {R"(<Track key="/a" viewOffset="9999"/>)", false},
      {R"(<Video key="/v" viewOffset="20000"/>)", false}, {R"(<Video key="/v" viewOffset="30000"/>)", true},
      {R"(<Photo key="/p" viewOffset="10000"/>)", true},
  };
  for (const Restart& r : restarts) {
    auto object = mediaItem(r.xml);
    auto queue = queueOf({object});
    queue->setCurrentObject(object, false);
    EXPECT_EQ(queue->shouldRestartCurrentObject(), r.restart) << r.xml;
  }
  // Without a current item there is no position to judge, so the answer is false.
  EXPECT_FALSE(queueOf(window(2))->shouldRestartCurrentObject());

  struct Playable {
    const char* xml;
    bool details;
    bool playable;
  };
  // Without extended details the item is taken as playable, even FLAC. With them a track needs a
  // codec such as mp3, aac or alac, while a video is not held to its audio codec, as dca shows.
  // The names mp4, m4a and mov count as MPEG-4 on either the media or the part, and the streaming
  // flag may likewise stand on either. That flag does not make up for the codec: FLAC in an
  // optimized mp4 still fails.
  const Playable playables[] = {
      {R"(<Track key="/a"><Media audioCodec="flac"><Part key="/p"/></Media></Track>)", true, false},
      {R"(<Track key="/a"><Media audioCodec="flac"><Part key="/p"/></Media></Track>)", false, true},
      {R"(<Track key="/a"><Media audioCodec="mp3"><Part key="/p"/></Media></Track>)", true, true},
      {R"(<Track key="/a"><Media audioCodec="aac"><Part key="/p"/></Media></Track>)", true, true},
      {R"(<Track key="/a"><Media audioCodec="alac"><Part key="/p"/></Media></Track>)", true, true},
      {R"(<Video key="/v"><Media audioCodec="dca"><Part key="/p"/></Media></Video>)", true, true},
      // An MPEG-4 file plays directly only when the server says its header
      // comes first; the other containers are judged by the codec alone.
      {R"(<Track key="/a"><Media audioCodec="aac" container="mp4"><Part key="/p" container="mp4"/></Media></Track>)",
       true, false},
      {R"(<Track key="/a"><Media audioCodec="alac" container="mp4" optimizedForStreaming="0"><Part key="/p" container="mp4" optimizedForStreaming="0"/></Media></Track>)",
       true, false},
      {R"(<Track key="/a"><Media audioCodec="aac" container="mp4"><Part key="/p" container="mp4" optimizedForStreaming="1"/></Media></Track>)",
       true, true},
      {R"(<Track key="/a"><Media audioCodec="aac" container="mp4" optimizedForStreaming="1"><Part key="/p"/></Media></Track>)",
       true, true},
      {R"(<Track key="/a"><Media audioCodec="aac"><Part key="/p" container="m4a"/></Media></Track>)", true, false},
      {R"(<Track key="/a"><Media audioCodec="aac" container="mov"><Part key="/p"/></Media></Track>)", true, false},
      {R"(<Track key="/a"><Media audioCodec="aac" container="mp4"><Part key="/p" container="mp4"/></Media></Track>)",
       false, true},
      {R"(<Track key="/a"><Media audioCodec="flac" container="mp4" optimizedForStreaming="1"><Part key="/p" container="mp4" optimizedForStreaming="1"/></Media></Track>)",
       true, false},
      {R"(<Track key="/a"><Media audioCodec="mp3" container="mp3"><Part key="/p" container="mp3"/></Media></Track>)",
       true, true},
      {R"(<Track key="/a"><Media audioCodec="aac" container="aac"><Part key="/p" container="aac"/></Media></Track>)",
       true, true},
      {R"(<Video key="/v"><Media audioCodec="aac" container="mp4"><Part key="/p" container="mp4"/></Media></Video>)",
       true, true},
  };
  for (const Playable& p : playables) {
    auto object = mediaItem(p.xml);
    // The flag is set directly, which allows the same XML to be tried both with and without
    // details.
    object->setExtendedDetails(p.details);
    auto queue = queueOf({object});
    queue->setCurrentObject(object, false);
    EXPECT_EQ(queue->isCurrentItemPlayable(), p.playable) << p.xml;
  }
}

TEST_F(PlayQueueModelTest, UpNextRegionIsAPrefixOfTheWindow) {
  auto queue = queueOf(window(6), true);
  queue->setLastAddedItemIden(102);
  // Works out the region from the last added id and the window: id 102 is at index 2, so the first
  // three items belong to it. The tests repeat this call after each change of the id.
  queue->populateUpNextObjects();
  ASSERT_TRUE(queue->upNextObjects());
  EXPECT_EQ(keysOf(*queue->upNextObjects()), (std::vector<std::string>{"/t/0", "/t/1", "/t/2"}));
  // Shuffle is locked for as long as there is an Up Next region, and is free again once the region
  // is gone.
  EXPECT_FALSE(queue->canToggleShuffle());

  // The last added item may lie beyond the part of the queue that is loaded, in which case every
  // loaded item comes before it.
  queue->setLastAddedItemIden(999);  // not in the window: all of it
  queue->populateUpNextObjects();
  EXPECT_EQ(queue->upNextObjects()->size(), 6u);

  queue->setLastAddedItemIden(JXCPlayQueue::kUnset);
  queue->populateUpNextObjects();
  // No region is an empty optional and not an empty list, so callers have to test it before
  // reading the items.
  EXPECT_FALSE(queue->upNextObjects());
  EXPECT_TRUE(queue->canToggleShuffle());
  EXPECT_FALSE(queue->playNext(queue->allObjects()[0]));
  EXPECT_FALSE(queue->addToUpNext(queue->allObjects()[0]));
}

TEST_F(PlayQueueModelTest, MovesPlaceTheItemBehindAnother) {
  struct Case {
    int from;
    int after;  // -1 none
    std::vector<std::string> order;
  };
  // Taking the item out shifts those behind it. Moving 2 behind 5 first brings /t/5 down to index
  // 4, so the item goes in at 5; moving 5 behind 2 shifts nothing before the target, so it goes in
  // at 3. Moving an item behind itself succeeds and changes nothing.
  const Case cases[] = {
      {3, -1, {"/t/3", "/t/0", "/t/1", "/t/2", "/t/4", "/t/5"}},
      {2, 5, {"/t/0", "/t/1", "/t/3", "/t/4", "/t/5", "/t/2"}},
      {5, 2, {"/t/0", "/t/1", "/t/2", "/t/5", "/t/3", "/t/4"}},
      {1, 1, {"/t/0", "/t/1", "/t/2", "/t/3", "/t/4", "/t/5"}},
  };
  for (const Case& c : cases) {
    auto queue = queueOf(window(6));
    auto moving = queue->allObjects()[static_cast<std::size_t>(c.from)];
    Ref<JXCMediaObject> after = c.after < 0 ? nullptr : queue->allObjects()[static_cast<std::size_t>(c.after)];
    ASSERT_TRUE(queue->moveObject(moving, after));
    EXPECT_EQ(keysOf(queue->allObjects()), c.order) << c.from << " after " << c.after;
  }
  // Behind an item that is not loaded: first.
  auto queue = queueOf(window(3));
  // The index of the target is kUnset here. It must not be used as a position; the move falls back
  // to the front, as it does with no target.
  ASSERT_TRUE(queue->moveObject(queue->allObjects()[2], mediaItem(R"(<Track key="/gone"/>)")));
  EXPECT_EQ(keysOf(queue->allObjects()).front(), "/t/2");
  // An unknown target is accepted, but an unknown item to move or delete is refused with false,
  // and so is removal from an Up Next region the queue does not have.
  EXPECT_FALSE(queue->moveObject(mediaItem(R"(<Track key="/gone"/>)"), nullptr));
  EXPECT_FALSE(queue->deleteObject(mediaItem(R"(<Track key="/gone"/>)")));
  EXPECT_FALSE(queue->removeObjectFromUpNext(queue->allObjects()[0], true));
}

TEST_F(PlayQueueModelTest, MovesAndDeletesKeepTheUpNextRegion) {
  // Up Next: items 0..2; item 4 moves in behind item 0.
  auto queue = queueOf(window(6), true);
  queue->setLastAddedItemIden(102);
  queue->populateUpNextObjects();
  // The target /t/0 is inside the region, so the moved item joins it and the region grows from
  // three to four items.
  ASSERT_TRUE(queue->moveObject(queue->allObjects()[4], queue->allObjects()[0]));
  EXPECT_EQ(keysOf(queue->allObjects()), (std::vector<std::string>{"/t/0", "/t/4", "/t/1", "/t/2", "/t/3", "/t/5"}));
  EXPECT_EQ(keysOf(*queue->upNextObjects()), (std::vector<std::string>{"/t/0", "/t/4", "/t/1", "/t/2"}));
  // /t/2 is still the last item of the region, so the last added id needs no change.
  EXPECT_EQ(queue->lastAddedItemIden(), 102);  // a move keeps it

  // An Up Next item moves out, behind the last item.
  ASSERT_TRUE(queue->moveObject(queue->allObjects()[1], queue->allObjects()[5]));
  EXPECT_EQ(keysOf(*queue->upNextObjects()), (std::vector<std::string>{"/t/0", "/t/1", "/t/2"}));

  // Deleting the last added item makes the one before it the last added.
  ASSERT_TRUE(queue->deleteObject(queue->allObjects()[queue->indexOfMediaObjectWithKey("/t/2")]));
  // /t/2 had id 102. The item before it in the region is /t/1 with id 101, and that now marks the
  // end.
  EXPECT_EQ(queue->lastAddedItemIden(), 101);
  EXPECT_EQ(keysOf(*queue->upNextObjects()), (std::vector<std::string>{"/t/0", "/t/1"}));

  // When only the current item is left of the region, the region ends.
  queue->setCurrentObject(queue->allObjects()[0], false);
  // Deletes /t/1. The region would now be just /t/0, which is the current item, so the region is
  // dropped and the last added id unset instead of being set to 100.
  ASSERT_TRUE(queue->deleteObject(queue->allObjects()[1]));
  EXPECT_FALSE(queue->upNextObjects());
  EXPECT_EQ(queue->lastAddedItemIden(), JXCPlayQueue::kUnset);
  // /t/4 stands last because of the earlier move behind /t/5; the deletions keep the order of the
  // rest.
  EXPECT_EQ(keysOf(queue->allObjects()), (std::vector<std::string>{"/t/0", "/t/3", "/t/5", "/t/4"}));
}

TEST_F(PlayQueueModelTest, RemotePlayParametersOfServerAndLocalQueues) {
  auto server = modelServer("10.0.0.4", "0.9.9.6", std::string("https"));
  auto list = makeRef<JXCContainer>(server, std::string("/library/sections/1/all"));
  // The user agent and cookies are attributes of the container and not of a video, so an item has
  // to reach them through the list it came from.
  ASSERT_TRUE(list->loadXMLData(std::string_view(
      R"(<MediaContainer userAgent="Agent/1" httpCookies="a=b"><Video key="/library/metadata/8" viewOffset="5000"/>)"
      R"(<Video key="/library/metadata/9"/></MediaContainer>)")));
  auto queue = JXCPlayQueue::playQueueWithContainer(list);
  // Having an id turns this into a server queue, so the container key becomes the path of queue 42
  // instead of the path of the list.
  queue->setIden(42);
  queue->setVersion(1);
  queue->setCurrentObject(queue->allObjects()[0], false);
  const Dictionary expected{{"containerKey", "/playQueues/42?window=100&own=1"},
                            {"key", "/library/metadata/8"},
                            {"userAgent", "Agent/1"},
                            {"httpCookies", "a=b"},
                            {"offset", std::int64_t{5000}},
                            {"address", "10.0.0.4"},
                            {"port", "32400"},
                            {"protocol", "https"},
                            {"machineIdentifier", "srv-10.0.0.4"}};
  EXPECT_EQ(queue->remotePlayParameters(), expected);

  // A local queue names the item's container path; no offset at 0.
  auto local = JXCPlayQueue::playQueueWithContainer(list);
  // The second video has no view offset. The offset is then left out, not sent as 0.
  local->setCurrentObject(local->allObjects()[1], false);
  Dictionary parameters = local->remotePlayParameters();
  EXPECT_EQ(parameters["containerKey"], Value("/library/sections/1/all"));
  EXPECT_EQ(parameters["key"], Value("/library/metadata/9"));
  EXPECT_FALSE(parameters.count("offset"));
  EXPECT_EQ(parameters["protocol"], Value("https"));

  // Without a container path the key stands in.
  auto loose = mediaItem(R"(<Video key="/library/metadata/10"/>)");
  // The queue gets no server of its own here; the address and protocol come from the item's
  // server. Its connection was made without a scheme, which yields http.
  loose->setServer(modelServer("10.0.0.5"));
  auto looseQueue = queueOf({loose});
  looseQueue->setCurrentObject(loose, false);
  parameters = looseQueue->remotePlayParameters();
  EXPECT_EQ(parameters["containerKey"], Value("/library/metadata/10"));
  EXPECT_EQ(parameters["protocol"], Value("http"));
  // An item without a container has no user agent to pass on, so the key is absent and not empty.
  EXPECT_FALSE(parameters.count("userAgent"));
}

TEST_F(PlayQueueModelTest, RemotePlayParametersOfNodeAndSyncedItems) {
  // Node items carry a full URL as their key. Only the path and the query are passed on, so ?x=1
  // stays and the host goes.
  auto node = mediaItem(R"(<Video key="https://node.example/library/metadata/3?x=1"/>)");
  node->setServer(JXNodeServerConfig::sharedInstance());
  auto queue = queueOf({node});
  queue->setCurrentObject(node, false);
  Dictionary parameters = queue->remotePlayParameters();
  EXPECT_EQ(parameters["key"], Value("/library/metadata/3?x=1"));
  // This item has no container path either, so the shortened key is used for both entries.
  EXPECT_EQ(parameters["containerKey"], Value("/library/metadata/3?x=1"));
  EXPECT_EQ(parameters["machineIdentifier"], Value("node"));

  // An item marked synced names its server-relative key; a track its list.
  auto server = modelServer("10.0.0.6");
  auto list = makeRef<JXCContainer>(server, std::string("/library/metadata/20/children"));
  ASSERT_TRUE(list->loadXMLData(std::string_view(
      R"(<MediaContainer><Track key="/sync/d/s/library/metadata/21"/></MediaContainer>)")));
  auto synced = JXCPlayQueue::playQueueWithContainer(list);
  // Only the mark is set and there is no copy, so the item itself stays current. Its key has to
  // lose the /sync/d/s prefix, because the receiver asks the server for it by the server's own
  // path.
  synced->allObjects()[0]->setSynced(true);
  synced->setCurrentObject(synced->allObjects()[0], false);
  parameters = synced->remotePlayParameters();
  EXPECT_EQ(parameters["key"], Value("/library/metadata/21"));
  EXPECT_EQ(parameters["containerKey"], Value("/library/metadata/20/children"));
}

TEST_F(PlayQueueModelTest, ItemsOfThisDeviceAreOfferedOnItsWifiAddress) {
  // The queue's server is elsewhere; the playing copy is this device's.
  auto server = modelServer("10.0.0.7");
  auto original = mediaItem(R"(<Video key="/library/metadata/5"/>)");
  original->setServer(server);
  auto copy = mediaItem(R"(<Video key="/sync/d/s/library/metadata/5"/>)");
  copy->setServer(JXDeviceServer::currentServer());
  original->setSynced(true);
  original->setSyncedObject(copy);
  auto queue = queueOf({original});
  queue->setServer(server);
  // Being offline is what makes the copy play; it has to be set before the current item is.
  connectivity_.setInternetReachable(false);
  queue->setCurrentObject(original, false);
  // Stops the test here if the original is playing, since the address checks below would then be
  // about the wrong server.
  ASSERT_EQ(queue->currentObject(), copy);

  Dictionary parameters = queue->remotePlayParameters();
  // Test programs are confined to loopback, where the loopback interface
  // stands in for Wi-Fi.
  ASSERT_TRUE(JXCNetworkEndpoints::isConfinedToLoopback());
  // Address, port and identifier follow the item that is playing and not the queue's own server,
  // because the receiver has to fetch the copy from this device.
  EXPECT_EQ(parameters["address"], Value("127.0.0.1"));
  EXPECT_EQ(parameters["port"], Value(std::to_string(JXDeviceServer::kPort)));
  EXPECT_EQ(parameters["protocol"], Value("http"));
  EXPECT_EQ(parameters["machineIdentifier"], Value(*JXDeviceServer::currentServer()->identifier()));
}

TEST_F(PlayQueueModelTest, DescriptionListsUpNextAndTheRest) {
  auto queue = queueOf(window(4), true);
  queue->setLastAddedItemIden(101);
  queue->populateUpNextObjects();
  // The current item is the one listed with > in place of -, and its id is the selected item in
  // the header.
  queue->setCurrentObject(queue->allObjects()[1], false);
  const std::string text = queue->description();
  // Only fragments are searched for, so the text around them may change. The order and line breaks
  // inside each fragment are fixed, and the full text is printed on failure.
  EXPECT_NE(text.find("\n\nID: 42\nversion: 3\nselected item: 101\nlast added: 101"), std::string::npos) << text;
  EXPECT_NE(text.find("\n\nUp Next (2 objects):\n- Item 0 (100)\n> Item 1 (101)\n"), std::string::npos) << text;
  // Two of the four items are in Up Next, so this part counts the other two and says in its
  // heading that Up Next is left out.
  EXPECT_NE(text.find("\nPlay Queue (not including Up Next) (2 objects):\n- Item 2 (102)\n- Item 3 (103)\n\n"),
            std::string::npos)
      << text;

  // A local queue shows N/A where the unset id and version would otherwise print as a number, and
  // without a region the heading has no note about Up Next.
  auto local = queueOf(window(1));
  const std::string plain = local->description();
  EXPECT_NE(plain.find("ID: N/A\nversion: N/A"), std::string::npos) << plain;
  EXPECT_NE(plain.find("Up Next (0 objects):\n(Empty)\n\nPlay Queue (1 objects):\n(Empty)\n- Item 0 (100)\n"),
            std::string::npos)
      << plain;
}

}  // namespace

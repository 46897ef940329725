// Loading queues into a player and editing them: shuffle, play next, Up
// Next, delete, move, refresh, retrieve and clear, on server queues and on
// queues that live only on this device.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/JXCContainer.h"
#include "tests/playqueues/PlayQueueServerFake.h"

using zelk::test::LogCapture;
using zelk::test::PlayQueueManagerFixture;
using zelk::test::queueWindow;
using zelk::test::runUntil;

namespace {

// The helpers below keep the list they build in list_, because the items hold it only weakly. They
// share that one field, so a second call to either lets go of the earlier list.
class PlayQueueEditingTest : public PlayQueueManagerFixture {
 protected:
  // A library movie of the server, kept alive with its list.
  Ref<JXCBaseObject> libraryMovie(const Ref<JXCServer>& server, const std::string& key = "/library/metadata/5") {
    list_ = makeRef<JXCContainer>(server, std::string("/library/sections/1/all"));
    list_->loadXMLData("<MediaContainer librarySectionUUID=\"U\"><Video key=\"" + key +
                       "\" type=\"movie\" title=\"Five\"/></MediaContainer>");
    return std::dynamic_pointer_cast<JXCBaseObject>(list_->children().at(0));
  }
  // A queue of this device only, with two items of a list of the server.
  Ref<JXCPlayQueue> installLocalQueue(const Ref<JXCServer>& server) {
    list_ = makeRef<JXCContainer>(server, std::string("/library/sections/1/all"));
    list_->loadXMLData("<MediaContainer><Video key=\"/library/metadata/1\" type=\"movie\"/>"
                       "<Video key=\"/library/metadata/2\" type=\"movie\"/></MediaContainer>");
    // A queue made from a list never gets an identifier from a server, which is what makes the
    // editing calls treat it as local.
    Ref<JXCPlayQueue> queue = JXCPlayQueue::playQueueWithContainer(list_);
    // The order matters for a realistic start: the queue has a current item before it is made
    // active and handed to the player.
    queue->setCurrentObject(queue->allObjects().front(), false);
    queue->savePlayQueueAsActive(true);
    player_->refreshPlayQueue(queue);
    return queue;
  }
  Ref<JXCContainer> list_;
};

}  // namespace

// The object the user chose decides where a new queue starts. A refresh is different: the current
// item comes from the queue's own selection, and the object passed in only becomes the initial
// one.
TEST_F(PlayQueueEditingTest, LoadingPicksTheCurrentAndTheInitialItem) {
  auto server = fake_.record();
  // Loading changes the queue's current and initial objects, so each row gets a new queue read
  // from the same data.
  auto window = [&] { return manager()->playQueueFromData(queueWindow(), server, "/playQueues/12"); };
  struct Case {
    const char* name;
    std::string originalXML;  // empty: no original object
    bool refresh;
    std::string current, initial;
    bool plays;
  };
  // The data itself selects item 2. The row for item 3 therefore shows that the chosen object wins
  // over that selection, and the refresh row, which passes item 3 as well, shows the selection
  // winning.
  const Case cases[] = {
      {"a directory starts at the first item", "<Directory key=\"/library/metadata/9/children\" type=\"album\"/>",
       false, "/library/metadata/1", "/library/metadata/1", true},
      {"an item starts at itself", "<Video key=\"/library/metadata/3\" type=\"movie\"/>", false,
       "/library/metadata/3", "/library/metadata/3", true},
      {"an item not loaded starts at the first", "<Video key=\"/library/metadata/99\" type=\"movie\"/>", false,
       "/library/metadata/1", "/library/metadata/1", true},
      {"a refresh keeps the selected item and plays nothing",
       "<Video key=\"/library/metadata/3\" type=\"movie\" playQueueItemID=\"103\"/>", true, "/library/metadata/2",
       "/library/metadata/3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plays_.clear();
    Ref<JXCBaseObject> original;
    if (!c.originalXML.empty()) {
      list_ = makeRef<JXCContainer>(server, std::string("/x"));
      list_->loadXMLData("<MediaContainer>" + c.originalXML + "</MediaContainer>");
      original = std::dynamic_pointer_cast<JXCBaseObject>(list_->children().at(0));
    }
    Ref<JXCPlayQueue> queue = window();
    // Installations are not cleared between rows, so the wait below looks for one more than
    // before.
    const std::size_t installsBefore = installs_.size();
    manager()->loadPlayQueue(queue, player_, original, c.refresh, false);
    ASSERT_TRUE(waitFor([&] { return installs_.size() > installsBefore; }));
    EXPECT_EQ(queue->currentObject()->key(), c.current);
    EXPECT_EQ(queue->initialObject()->key(), c.initial);
    // The result is ignored on purpose. In the refresh row no playback comes and the wait runs
    // out, which gives an unwanted one time to show up before the count is checked.
    waitFor([&] { return !plays_.empty(); });
    EXPECT_EQ(plays_.size(), c.plays ? 1u : 0u);
  }
}

// With no selected id in the new copy, the only hint left is what the player is on. The copy has
// its own objects, so the item is found again and compared by key.
TEST_F(PlayQueueEditingTest, ARefreshWithoutSelectedIdFollowsThePlayersCurrentItem) {
  auto server = fake_.record();
  Ref<JXCPlayQueue> playing = installServerQueue(server);  // on item 2
  Ref<JXCPlayQueue> copy = manager()->playQueueFromData(queueWindow(), server, "/playQueues/12");
  // Removes the selection that the data brought along; otherwise the copy would settle on item 2
  // without looking at the player.
  copy->setSelectedItemIden(JXCPlayQueue::kUnset);
  manager()->loadPlayQueue(copy, player_, nullptr, true, false);
  ASSERT_TRUE(waitFor([&] { return !installs_.empty(); }));
  EXPECT_EQ(copy->currentObject()->key(), playing->currentObject()->key());
  EXPECT_TRUE(plays_.empty());
}

// The movie from the list and the queue's item 2 are separate objects with the same key. The
// position of 4200 exists only on the first, and loading has to copy it to the second, or playback
// would lose it.
TEST_F(PlayQueueEditingTest, AResumePositionIsCopiedOntoTheCurrentItem) {
  auto server = fake_.record();
  list_ = makeRef<JXCContainer>(server, std::string("/x"));
  list_->loadXMLData("<MediaContainer><Video key=\"/library/metadata/2\" type=\"movie\" viewOffset=\"4200\"/>"
                     "</MediaContainer>");
  auto movie = std::dynamic_pointer_cast<JXCBaseObject>(list_->children().at(0));
  Ref<JXCPlayQueue> queue = manager()->playQueueFromData(queueWindow(), server, "/playQueues/12");
  manager()->loadPlayQueue(queue, player_, movie, false, false);
  ASSERT_TRUE(waitFor([&] { return !plays_.empty(); }));
  EXPECT_EQ(queue->currentObject()->viewOffset(), 4200);
}

// An empty queue still replaces the old one in the player, but has no item to start.
TEST_F(PlayQueueEditingTest, AnEmptyQueueIsInstalledButNothingPlays) {
  auto queue = makeRef<JXCPlayQueue>();
  queue->setMediaType(JXCPlayQueueMediaType::video);
  manager()->loadPlayQueue(queue, player_, nullptr, false, false);
  ASSERT_TRUE(waitFor([&] { return !installs_.empty(); }));
  // The condition is never true, so this lets the full 0.05 seconds pass. Checking at once would
  // miss a playback that was started late.
  runUntil([] { return false; }, 0.05);
  EXPECT_TRUE(plays_.empty());
}

// The server does the shuffling and its answer is loaded as a refresh: one installation, no new
// playback. Setting up the queue is not counted in installs_, so the first one counted is the
// answer.
TEST_F(PlayQueueEditingTest, ShuffleOnAServerQueueAsksTheServerAndKeepsPlaying) {
  auto server = fake_.record();
  installServerQueue(server);
  LogCapture log;
  manager()->toggleShuffle(true, player_);
  ASSERT_TRUE(waitFor([&] { return installs_.size() == 1; }));
  EXPECT_EQ(fake_.only("PUT").path, "/playQueues/12/shuffle");
  EXPECT_EQ(overlays(), std::vector<std::string>{"Shuffling"});
  EXPECT_TRUE(plays_.empty());
  EXPECT_TRUE(log.contains("Shuffled play queue: "));
}

// Turning shuffle off uses its own path, /unshuffle, and its own wording in the alert. After the
// refusal nothing is installed, so the player keeps the queue it had.
TEST_F(PlayQueueEditingTest, ARefusedShuffleAlertsWithTheUpNextNote) {
  auto server = fake_.record();
  installServerQueue(server);
  fake_.answer("PUT", "/playQueues/12/unshuffle", 400, "");
  manager()->toggleShuffle(false, player_);
  ASSERT_TRUE(waitFor([&] { return !alerts_.empty(); }));
  EXPECT_EQ(takeAlert(),
            "Couldn't Unshuffle Play Queue / There was a problem when unshuffling your play queue. Note: play queues "
            "with an Up Next region cannot be shuffled. / OK");
  EXPECT_TRUE(installs_.empty());
}

TEST_F(PlayQueueEditingTest, ShuffleOfflineWithAnUpNextRegionShowsTheNoInternetAlert) {
  auto server = fake_.record();
  Ref<JXCPlayQueue> queue = installServerQueue(server);
  // The Up Next region is set by hand on a server queue. Offline this must end in the alert, with
  // neither a request nor a shuffle on the device.
  queue->setUpNextObjects(std::vector<Ref<JXCMediaObject>>{queue->allObjects().at(0)});
  online_.setInternetReachable(false);
  manager()->toggleShuffle(true, player_);
  EXPECT_EQ(takeAlert(), "No Internet Connection / An Internet connection is required to perform this action. / OK");
  EXPECT_TRUE(fake_.requests().empty());
}

// The success closure runs once the server has accepted the item and before its answer is
// installed, so a caller must not expect the new queue in the player at that point.
TEST_F(PlayQueueEditingTest, PlayNextOnAServerQueueRunsTheSuccessClosureBeforeTheLoad) {
  auto server = fake_.record();
  installServerQueue(server);
  auto movie = libraryMovie(server);
  // 99 is a count this test cannot reach. It tells a closure that never ran from one that ran and
  // saw 0 installations.
  std::size_t installsAtSuccess = 99;
  LogCapture log;
  manager()->playNext(movie, player_, [&] { installsAtSuccess = installs_.size(); });
  ASSERT_TRUE(waitFor([&] { return installs_.size() == 1; }));
  EXPECT_EQ(installsAtSuccess, 0u);
  const auto put = fake_.only("PUT");
  EXPECT_EQ(put.path, "/playQueues/12");
  // The item's key is not escaped separately here, unlike when a queue is created. It starts with
  // a slash itself, so the decoded address has two in a row, and the raw one has %2F where
  // creation has %252F.
  EXPECT_EQ(put.param("uri"), "library://U/item//library/metadata/5");
  // The next=1 at the end asks for the place right after the current item.
  EXPECT_NE(put.target.find("uri=library%3A%2F%2FU%2Fitem%2F%2Flibrary%2Fmetadata%2F5&type=video&next=1"),
            std::string::npos)
      << put.target;
  EXPECT_EQ(overlays(), std::vector<std::string>{"Playing Next"});
  EXPECT_TRUE(log.contains("Added objects to play next on play queue"));
  EXPECT_TRUE(plays_.empty());
}

TEST_F(PlayQueueEditingTest, UpNextOnAQueueOfThisDeviceSendsNothing) {
  auto server = fake_.record();
  installLocalQueue(server);
  // This replaces list_, which held the local queue's list until now.
  auto movie = libraryMovie(server, "/library/metadata/8");
  bool succeeded = false;
  LogCapture log;
  manager()->addToUpNext(movie, player_, [&] { succeeded = true; });
  manager()->playNext(movie, player_, [&] { succeeded = true; });
  // Waits the full 0.1 seconds, so that a request or alert sent late would still be seen.
  runUntil([] { return false; }, 0.1);
  EXPECT_TRUE(fake_.requests().empty()) << "never /playQueues/2147483647";
  // Both calls share the flag, so neither may report success. The refusal is only logged; the user
  // sees no alert.
  EXPECT_FALSE(succeeded);
  EXPECT_TRUE(log.contains("Couldn't add objects to local play queue"));
  EXPECT_TRUE(alerts_.empty());
}

// A local queue has nothing on the server to read again, so a refresh reports false and installs
// nothing. Clearing does work: it installs a new queue without items that keeps the media type.
TEST_F(PlayQueueEditingTest, RefreshAndClearOfAQueueOfThisDeviceActLocally) {
  auto server = fake_.record();
  Ref<JXCPlayQueue> queue = installLocalQueue(server);
  // Optional, because false is the expected answer and must be told from a completion that has not
  // run yet.
  std::optional<bool> refreshed;
  manager()->refreshPlayQueue(queue, nullptr, player_, [&](bool ok) { refreshed = ok; });
  ASSERT_TRUE(waitFor([&] { return refreshed.has_value(); }));
  EXPECT_FALSE(*refreshed);
  bool cleared = false;
  manager()->clearPlayQueue(queue, player_, [&] { cleared = true; });
  ASSERT_TRUE(waitFor([&] { return installs_.size() == 1; }));
  EXPECT_TRUE(cleared);
  EXPECT_TRUE(installs_.front()->allObjects().empty());
  EXPECT_EQ(installs_.front()->mediaType(), JXCPlayQueueMediaType::video);
  EXPECT_TRUE(fake_.requests().empty());
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(PlayQueueEditingTest, RefreshSetsTheRelativeOffsetAndKeepsTheSelectedItem) {
  auto server = fake_.record();
  Ref<JXCPlayQueue> queue = installServerQueue(server);
  // Makes the player's selection differ from the one the server is about to send, 510 against 519.
  queue->setSelectedItemIden(510);
  // 250 items before the selected one, which is the 20th loaded item.
  std::string items;
  // Key and queue item id use the same number, 500 to 524, so item 519 is at index 19 and item 510
  // at index 10.
  for (int i = 0; i < 25; ++i)
    items += "<Video key=\"/library/metadata/" + std::to_string(500 + i) + "\" type=\"movie\" playQueueItemID=\"" +
             std::to_string(500 + i) + "\"/>";
  fake_.answer("GET", "/playQueues/12", 200,
               "<MediaContainer playQueueID=\"12\" playQueueVersion=\"3\" playQueueSelectedItemID=\"519\" "
               "playQueueSelectedItemOffset=\"250\">" + items + "</MediaContainer>");
  std::optional<bool> refreshed;
  manager()->refreshPlayQueue(queue, queue->currentObject(), player_, [&](bool ok) { refreshed = ok; });
  ASSERT_TRUE(waitFor([&] { return refreshed.has_value() && !installs_.empty(); }));
  EXPECT_TRUE(*refreshed);
  // The request is centred on the object passed in, item 2 with the id 102, and not on the
  // selected id set above.
  EXPECT_EQ(fake_.only("GET").param("center"), "102");
  Ref<JXCPlayQueue> copy = installs_.front();
  // The server counts 250 items before the selected one in the whole queue, and 19 of those are in
  // the loaded part. 250 - 19 = 231 is the number of items before the first loaded one.
  EXPECT_EQ(copy->relativeSelectedItemOffset(), 231);
  // The player's item stays the selected one, though the server centred on another.
  EXPECT_EQ(copy->selectedItemIden(), 510);
  EXPECT_EQ(copy->currentObject()->key(), "/library/metadata/510");
  EXPECT_EQ(overlays(), std::vector<std::string>{"Refreshing"});
  EXPECT_TRUE(plays_.empty());
}

TEST_F(PlayQueueEditingTest, RetrieveOfflineCompletesWithAnError) {
  online_.setInternetReachable(false);
  auto server = fake_.record();
  std::optional<std::optional<platform::Error>> outcome;
  manager()->retrievePlayQueueWithId(12, server, "/library/metadata/2", player_,
                                     [&](std::optional<platform::Error> error) { outcome = error; });
  // There is no wait here: offline the completion has to run before the call returns.
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_TRUE((*outcome)->is("ZelkMobile", 3006));
  EXPECT_EQ(takeAlert(), "No Internet Connection / An Internet connection is required to perform this action. / OK");
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(PlayQueueEditingTest, RetrieveAnswered404AlertsAndCompletesWith3006) {
  auto server = fake_.record();
  fake_.answer("GET", "/playQueues/77", 404, "");
  std::optional<std::optional<platform::Error>> outcome;
  manager()->retrievePlayQueueWithId(77, server, "/library/metadata/2", player_,
                                     [&](std::optional<platform::Error> error) { outcome = error; });
  ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
  ASSERT_TRUE(*outcome);
  EXPECT_TRUE((*outcome)->is("ZelkMobile", 3006));
  // The error carries the same sentence as the body of the alert, so a caller can show it without
  // a text of its own.
  EXPECT_EQ((*outcome)->localizedDescription(), "There was a problem retrieving your play queue. Please try again.");
  EXPECT_EQ(takeAlert(),
            "Couldn't Retrieve Play Queue / There was a problem retrieving your play queue. Please try again. / OK");
}

// The key says where to start in the retrieved queue. Item 3 is there and plays; item 99 is not,
// and the first item plays instead of the call failing.
TEST_F(PlayQueueEditingTest, RetrieveStartsAtTheKeyOrAtTheFirstItem) {
  auto server = fake_.record();
  for (const auto& [key, expected] : {std::pair{std::string("/library/metadata/3"), "/library/metadata/3"},
                                      std::pair{std::string("/library/metadata/99"), "/library/metadata/1"}}) {
    SCOPED_TRACE(key);
    // Keeps the second round from being satisfied by the first round's playback.
    plays_.clear();
    std::optional<std::optional<platform::Error>> outcome;
    manager()->retrievePlayQueueWithId(12, server, key, player_,
                                       [&](std::optional<platform::Error> error) { outcome = error; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value() && !plays_.empty(); }));
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(plays_.front()->key(), expected);
  }
  // One read for each round: the second does not reuse the queue that the first one retrieved.
  EXPECT_EQ(fake_.requestsTo("GET", "/playQueues/12").size(), 2u);
}

// The completion reports that the server has cleared the queue, and the installation comes after
// it. The answer to the DELETE is then loaded as the new queue, which is why its container has the
// path of that request.
TEST_F(PlayQueueEditingTest, ClearOnTheServerCallsTheCompletionFirst) {
  auto server = fake_.record();
  Ref<JXCPlayQueue> queue = installServerQueue(server);
  std::size_t installsAtCompletion = 99;
  manager()->clearPlayQueue(queue, player_, [&] { installsAtCompletion = installs_.size(); });
  ASSERT_TRUE(waitFor([&] { return installs_.size() == 1; }));
  EXPECT_EQ(installsAtCompletion, 0u);
  EXPECT_EQ(fake_.only("DELETE").path, "/playQueues/12/items");
  EXPECT_EQ(installs_.front()->container()->path(), "/playQueues/12/items");
  EXPECT_TRUE(plays_.empty());
}

// After an edit the player must show what the server now holds. A usable answer is loaded
// directly; in the other cases, refusals included, the queue is read again, so the player does not
// keep showing a state the server may not have.
TEST_F(PlayQueueEditingTest, DeleteAndMoveReloadTheServersCopyOrReadItAgain) {
  auto server = fake_.record();
  struct Case {
    const char* name;
    bool move;
    int status;
    std::string body;
    bool refetched;  // the queue is read again instead of the answer being loaded
  };
  // The statuses mark the limits: 299 still counts as success and 300 does not. Success alone is
  // not enough, since a 204 without a body and a 200 with unreadable text leave nothing to load
  // and lead to a new read.
  const Case cases[] = {
      {"a deletion taken", false, 200, queueWindow(), false},
      {"a deletion refused", false, 500, "", true},
      {"a deletion taken with an unreadable answer", false, 200, "not xml", true},
      {"a move taken", true, 299, queueWindow(), false},
      {"a move taken with no body (204)", true, 204, "", true},
      {"a move refused", true, 300, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The round before replaced the player's queue, so each round installs a new one and then
    // empties the record, letting the wait below look for exactly one installation.
    Ref<JXCPlayQueue> queue = installServerQueue(server);
    installs_.clear();
    // Index 2 in the queue is the item with the id 103.
    const std::string path = c.move ? "/playQueues/12/items/103/move" : "/playQueues/12/items/103";
    fake_.answer(c.move ? "PUT" : "DELETE", path, c.status, c.body);
    const std::size_t getsBefore = fake_.requestsTo("GET", "/playQueues/12").size();
    if (c.move)
      manager()->moveObjectOnPlayer(queue->allObjects().at(2), nullptr, player_);
    else
      manager()->deleteObjectOnPlayer(queue->allObjects().at(2), player_);
    ASSERT_TRUE(waitFor([&] { return installs_.size() == 1; }));
    const auto gets = fake_.requestsTo("GET", "/playQueues/12");
    EXPECT_EQ(gets.size() - getsBefore, c.refetched ? 1u : 0u);
    if (c.refetched) {
      // The new read is centred on the current item, 102, and not on the edited one, which may be
      // gone.
      EXPECT_EQ(gets.back().param("center"), "102");
    }
    if (c.move) {
      EXPECT_FALSE(fake_.requestsTo("PUT", path).back().has("after"));
    }
  }
}

// Covers deleting and moving in one go: both must stop before a request is formed, since a local
// queue has no server identifier to put in the path.
TEST_F(PlayQueueEditingTest, DeleteOnAQueueOfThisDeviceSendsNothing) {
  auto server = fake_.record();
  Ref<JXCPlayQueue> queue = installLocalQueue(server);
  manager()->deleteObjectOnPlayer(queue->allObjects().at(0), player_);
  manager()->moveObjectOnPlayer(queue->allObjects().at(0), queue->allObjects().at(1), player_);
  // Gives a request sent late the time to reach the fake before the check.
  runUntil([] { return false; }, 0.1);
  EXPECT_TRUE(fake_.requests().empty());
}

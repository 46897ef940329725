// Playlist operations and the item requests they share with play queues,
// against a fake media server on 127.0.0.1.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/JXCContainer.h"
#include "model/JXCLibrarySectionObject.h"
#include "playqueues/JXCPlaylist.h"
#include "tests/playqueues/PlayQueueServerFake.h"

using zelk::test::PlayQueueManagerFixture;
using zelk::test::queueWindow;
using zelk::test::runUntil;

namespace {

// Runs the manager's playlist operations and checks them from two sides: the HTTP requests the
// fake server recorded, and the alerts, plays and queue installs kept by the fixture's recorders.
// Calls that return their result are checked right away. The others finish later, so the test
// pumps the main loop with waitFor until a completion has run or an alert has appeared. Each test
// starts from fake_.record(), whose connection points at the loopback port. Where a test sets no
// answer, paths under /playlists get a playlist with rating key 34 and other paths get a queue of
// three movies.
class PlaylistOperationsTest : public PlayQueueManagerFixture {
 protected:
  // Builds the playlist locally without a request. Its rating key 34 is the one in the fake's
  // default answer and in the /playlists/34 paths the tests look for.
  Ref<JXCPlaylist> playlist(const Ref<JXCServer>& server, JXCPlayQueueMediaType type = JXCPlayQueueMediaType::audio) {
    auto p = makeRef<JXCPlaylist>();
    p->setRatingKey(34);
    p->setServer(server);
    p->setMediaType(type);
    return p;
  }
  // The first child of a list of the server, kept alive with the list.
  Ref<JXCBaseObject> object(const Ref<JXCServer>& server, const std::string& xml,
                            const std::string& attributes = "librarySectionUUID=\"U\"") {
    lists_.push_back(makeRef<JXCContainer>(server, std::string("/library/sections/1/all")));
    lists_.back()->loadXMLData("<MediaContainer " + attributes + ">" + xml + "</MediaContainer>");
    return std::dynamic_pointer_cast<JXCBaseObject>(lists_.back()->children().at(0));
  }
  std::vector<Ref<JXCContainer>> lists_;
};

}  // namespace

TEST_F(PlaylistOperationsTest, NewPlaylistRequests) {
  auto server = fake_.record();
  auto album = object(server, "<Directory key=\"/library/metadata/7/children\" type=\"album\"/>");
  Ref<JXCPlaylist> made = manager()->createPlaylistWithObject(album, "Road & Rain?");
  ASSERT_NE(made, nullptr);
  // The id comes from the server's answer, so this also shows that the reply was parsed into the
  // returned playlist.
  EXPECT_EQ(made->ratingKey(), 34);
  auto post = fake_.only("POST");
  EXPECT_EQ(post.path, "/playlists");
  // param() gives the decoded value, which would look the same under different encodings. The raw
  // target is therefore checked as well: there the title is encoded once, but the key inside uri
  // twice, so its "/" first becomes %2F and then %252F.
  EXPECT_EQ(post.param("title"), "Road & Rain?") << "reserved characters travel encoded";
  EXPECT_NE(post.target.find("title=Road%20%26%20Rain%3F&type=audio&uri=library%3A%2F%2FU%2Fdirectory%2F"
                             "%252Flibrary%252Fmetadata%252F7%252Fchildren&smart=0"),
            std::string::npos)
      << post.target;

  auto sections = makeRef<JXCContainer>(server, std::string("/library/sections"));
  sections->loadXMLData("<MediaContainer><Directory key=\"1\" type=\"movie\" uuid=\"S1\" title=\"Movies\"/>"
                        "</MediaContainer>");
  auto section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(sections->children().at(0));
  ASSERT_NE(section, nullptr);
  JXCPlayQueueFilter filter{section, std::string("all?type=1"), 1};
  ASSERT_NE(manager()->createSmartPlaylistWithFilterController(filter, "Smart"), nullptr);
  // The album's request went to the same path earlier, so the newest one has to be taken.
  auto smart = fake_.requestsTo("POST", "/playlists").back();
  // The section's uuid stands where "U" stood for the album. The rest is the path
  // /library/sections/1/all?type=1&sourceType=1, encoded once even after the query itself is
  // decoded.
  EXPECT_EQ(smart.param("uri"),
            "library://S1/directory/%2Flibrary%2Fsections%2F1%2Fall%3Ftype%3D1%26sourceType%3D1");
  EXPECT_EQ(smart.param("smart"), "1");

  auto server2 = fake_.record("srv-pq2");
  // The queue is read from the XML text without asking the server. Its id 12 and its video items
  // supply the playQueueID and type expected below.
  Ref<JXCPlayQueue> queue = manager()->playQueueFromData(queueWindow(), server2, "/playQueues/12");
  ASSERT_NE(manager()->createPlaylistFromPlayQueue(queue, "Saved"), nullptr);
  auto saved = fake_.requestsTo("POST", "/playlists").back();
  EXPECT_EQ(saved.param("playQueueID"), "12");
  EXPECT_EQ(saved.param("type"), "video");
  EXPECT_EQ(saved.param("smart"), "0");
}

TEST_F(PlaylistOperationsTest, ItemRequestPaths) {
  auto server = fake_.record();
  // The track carries both kinds of item id, 7 for playlists and 70 for play queues, so a playlist
  // request that picked the wrong one would show 70 in its path.
  auto track = object(server, "<Track key=\"/library/metadata/5\" type=\"track\" playlistItemID=\"7\" "
                              "playQueueItemID=\"70\"/>");
  auto after = object(server, "<Track key=\"/library/metadata/6\" type=\"track\" playlistItemID=\"5\"/>");
  auto person = object(server, "<Directory key=\"/library/people/3\" type=\"person\"/>");
  // The empty attributes leave this track without a section UUID, and its address then has "xxx"
  // in that place.
  auto loose = object(server, "<Track key=\"/library/metadata/9\" type=\"track\"/>", "");

  ASSERT_NE(manager()->addObject(track, playlist(server)), nullptr);
  auto add = fake_.only("PUT");
  EXPECT_EQ(add.path, "/playlists/34/items");
  // The key is appended with its own leading slash, hence the double slash after "item".
  EXPECT_EQ(add.param("uri"), "library://U/item//library/metadata/5");
  EXPECT_EQ(add.param("type"), "audio");
  EXPECT_FALSE(add.has("next"));

  EXPECT_EQ(manager()->add(person, "playQueues", 12, server), nullptr);
  // The one request is the add from above.
  EXPECT_EQ(fake_.requests().size(), 1u) << "a person has no media type: nothing is sent";

  ASSERT_NE(manager()->add(loose, "playQueues", 12, server), nullptr);
  auto queueAdd = fake_.requestsTo("PUT", "/playQueues/12").back();
  EXPECT_EQ(queueAdd.param("uri"), "library://xxx/item//library/metadata/9");
  // Adding to a play queue sends "next" even when it is 0, whereas the playlist request above
  // leaves the parameter out.
  EXPECT_EQ(queueAdd.param("next"), "0");

  std::vector<bool> outcomes;
  manager()->move(track, after, "playlists", 34, server, nullptr, [&](bool ok) { outcomes.push_back(ok); });
  manager()->deleteFrom(track, "playlists", 34, server, nullptr, [&](bool ok) { outcomes.push_back(ok); });
  // Both calls report through their completions, so the requests can be looked up only after the
  // two outcomes are in.
  ASSERT_TRUE(waitFor([&] { return outcomes.size() == 2; }));
  // The moved track's item id 7 goes into the path, and the id 5 of the track it should follow
  // goes into the query.
  EXPECT_EQ(fake_.requestsTo("PUT", "/playlists/34/items/7/move").at(0).param("after"), "5");
  EXPECT_EQ(fake_.requestsTo("DELETE", "/playlists/34/items/7").size(), 1u);
  EXPECT_TRUE(installs_.empty()) << "with a completion the player is never touched";
}

TEST_F(PlaylistOperationsTest, StatusBoundaries) {
  auto server = fake_.record();
  // Success is the 2xx range: 299 is the last status that passes and 300 the first that fails. The
  // bodies are empty, so the status alone decides.
  const std::pair<int, bool> cases[] = {{200, true}, {204, true}, {299, true}, {300, false}, {404, false}};
  for (const auto& [status, ok] : cases) {
    SCOPED_TRACE(status);
    fake_.answer("DELETE", "/playlists/34", status, "");
    EXPECT_EQ(manager()->deletePlaylist(playlist(server)), ok);
  }
}

TEST_F(PlaylistOperationsTest, PlayingAPlaylistStartsAtTheKeyOrFallsBack) {
  auto server = fake_.record();
  struct Case {
    const char* name;
    std::optional<std::string> key;
    std::string starts;
  };
  const Case cases[] = {
      {"a key in the queue", "/library/metadata/3", "/library/metadata/3"},
      {"no key and no current item: the first", std::nullopt, "/library/metadata/1"},
      {"a key the queue lacks: as without one", "/library/metadata/99", "/library/metadata/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder keeps plays from earlier cases, and front() below has to be the one from this
    // case.
    plays_.clear();
    // The outer optional tells whether the completion has run, the inner one holds its error. A
    // set outcome with nothing inside therefore means success.
    std::optional<std::optional<platform::Error>> outcome;
    Ref<JXCPlaylist> list = playlist(server);
    manager()->playPlaylist(list, player_, false, c.key, [&](std::optional<platform::Error> e) { outcome = e; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value() && !plays_.empty(); }));
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(plays_.front()->key(), c.starts);
    // Compares references: the active queue must point back to the very playlist that was passed
    // in.
    EXPECT_EQ(player_->activePlayQueue()->playlist(), list);
  }
}

TEST_F(PlaylistOperationsTest, FailuresAlertWithTheirOwnTexts) {
  auto server = fake_.record();
  // Playing a playlist first creates a play queue on the server, so this is the request that has
  // to fail.
  fake_.answer("POST", "/playQueues", 500, "");
  manager()->playPlaylist(playlist(server), player_, true, std::nullopt);
  ASSERT_TRUE(waitFor([&] { return !alerts_.empty(); }));
  EXPECT_EQ(takeAlert(),
            "Couldn't Shuffle Playlist / There was a problem when shuffling your playlist. Please try again. / OK");

  // A queue of media type none: nothing is sent.
  auto none = makeRef<JXCPlayQueue>();
  none->setMediaType(JXCPlayQueueMediaType::none);
  // Id and server are both set, which leaves the media type as the only thing missing.
  none->setIden(5);
  none->setServer(server);
  // Shared by the three failing saves below and checked once at the end: a failure shows an alert
  // and must not run the completion.
  bool called = false;
  manager()->savePlaylistFromPlayQueue(none, "x", [&](const Ref<JXCPlaylist>&) { called = true; });
  ASSERT_TRUE(waitFor([&] { return !alerts_.empty(); }));
  // takeAlert() also empties the list. Without that, the next wait would end at once on this old
  // alert.
  EXPECT_EQ(takeAlert(), "Couldn't Save Play Queue / There was a problem saving your play queue. Please try again. / OK");

  // A queue of this device only has no id to save from.
  auto local = makeRef<JXCPlayQueue>();
  // Here type and server are present and only the id is missing.
  local->setMediaType(JXCPlayQueueMediaType::video);
  local->setServer(server);
  manager()->savePlaylistFromPlayQueue(local, "x", [&](const Ref<JXCPlaylist>&) { called = true; });
  ASSERT_TRUE(waitFor([&] { return !alerts_.empty(); }));
  EXPECT_EQ(takeAlert(), "Couldn't Save Play Queue / There was a problem saving your play queue. Please try again. / OK");

  auto person = object(server, "<Directory key=\"/library/people/3\" type=\"person\"/>");
  manager()->savePlaylistWithObject(person, "x", [&](const Ref<JXCPlaylist>&) { called = true; });
  ASSERT_TRUE(waitFor([&] { return !alerts_.empty(); }));
  EXPECT_EQ(takeAlert(), "Couldn't Create Playlist / There was a problem creating your playlist. Please try again. / OK");
  EXPECT_FALSE(called);
  EXPECT_EQ(fake_.requestsTo("POST", "/playlists").size(), 0u);
}

TEST_F(PlaylistOperationsTest, SuccessfulOverlayOperationsCallTheirCompletions) {
  auto server = fake_.record();
  auto track = object(server, "<Track key=\"/library/metadata/5\" type=\"track\"/>");
  int cleared = 0, deleted = 0;
  Ref<JXCPlaylist> added;
  manager()->clearPlaylist(playlist(server), [&] { ++cleared; });
  manager()->deletePlaylist(playlist(server), [&] { ++deleted; });
  manager()->addObject(track, playlist(server), [&](const Ref<JXCPlaylist>& p) { added = p; });
  // The three operations run independently and may finish in any order, so the wait is for all of
  // them together.
  ASSERT_TRUE(waitFor([&] { return cleared && deleted && added; }));
  // Clearing deletes the items path and leaves the list itself, while deleting goes to the list's
  // own path. Exactly one request to each shows that the two aren't mixed up.
  EXPECT_EQ(fake_.requestsTo("DELETE", "/playlists/34/items").size(), 1u);
  EXPECT_EQ(fake_.requestsTo("DELETE", "/playlists/34").size(), 1u);
  EXPECT_EQ(added->ratingKey(), 34);
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(PlaylistOperationsTest, ItemEditsOfflineSendNothingAndRefusedOnesAlert) {
  auto server = fake_.record();
  auto track = object(server, "<Track key=\"/library/metadata/5\" type=\"track\" playlistItemID=\"7\"/>");
  online_.setInternetReachable(false);
  std::optional<bool> outcome;
  manager()->deleteObjectFromPlaylist(track, playlist(server), [&](bool ok) { outcome = ok; });
  // Even without a connection the completion has to run, with false. The alert is taken right
  // after it, so it must have been shown by then.
  ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
  EXPECT_FALSE(*outcome);
  EXPECT_EQ(takeAlert(), "No Internet Connection / An Internet connection is required to perform this action. / OK");
  EXPECT_TRUE(fake_.requests().empty());

  online_.setInternetReachable(true);
  // The 7 is the track's playlistItemID. The answer is tied to exactly this method and path, so a
  // move sent elsewhere would get the default 200 and not fail.
  fake_.answer("PUT", "/playlists/34/items/7/move", 500, "");
  outcome.reset();
  manager()->moveObjectOnPlaylist(track, nullptr, playlist(server), [&](bool ok) { outcome = ok; });
  ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
  // Unlike the saves, an item edit reports its failure twice, through the alert and as false to
  // the completion.
  EXPECT_FALSE(*outcome) << "the list's owner reloads";
  EXPECT_EQ(takeAlert(),
            "Couldn't Move in Playlist / There was a problem moving this item in your playlist. Please try again. / OK");
}

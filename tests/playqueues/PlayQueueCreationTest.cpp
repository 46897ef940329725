// Creating play queues: the request paths byte for byte, the choice of a
// local or a server queue, and loading the new queue into a player, against
// a fake media server on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <string>

#include "app/ZelkMobileAppDelegate.h"
#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "model/JXCDirectoryObject.h"
#include "playqueues/JXCPlaylist.h"
#include "tests/playqueues/PlayQueueServerFake.h"

using zelk::test::FakeMediaServer;
using zelk::test::LogCapture;
using zelk::test::PlayQueueManagerFixture;

namespace {

// A library list on the server whose children are the given elements. The
// children hold their list weakly: a test keeps the list.
Ref<JXCContainer> libraryList(const Ref<JXCServer>& server, const std::string& children,
                              const std::string& attributes = "librarySectionUUID=\"U\"") {
  // The returned list is the owner its children need, so callers store it in a named local before
  // asking for a child. Nesting the call inside first() would destroy the list at the end of that
  // statement.
  auto list = makeRef<JXCContainer>(server, std::string("/library/sections/1/all"));
  list->loadXMLData("<MediaContainer identifier=\"com.zelkapp.plugins.library\" " + attributes + ">" + children +
                    "</MediaContainer>");
  return list;
}

// The result is null if the first child is not a JXCBaseObject, and it does not keep the list
// alive.
Ref<JXCBaseObject> first(const Ref<JXCContainer>& list) {
  return std::dynamic_pointer_cast<JXCBaseObject>(list->children().at(0));
}

// Adds cleanup for two settings that outlive a single test: the stored trailer count and the
// online test of the content manager. A test here may change either without restoring it.
class PlayQueueCreationTest : public PlayQueueManagerFixture {
 protected:
  void TearDown() override {
    // A count left behind would add extrasPrefixCount to the movie requests of later tests.
    platform::UserDefaults::standard().removeObject("JXExtrasPrefixCount");
    // Some tests replace the online test with one that returns true. This puts back one that asks
    // the app delegate each time it is called.
    JXContentManager::setOnlineTest([] { return ZelkMobileAppDelegate::sharedDelegate()->online(); });
    PlayQueueManagerFixture::TearDown();
  }
};

}  // namespace

TEST_F(PlayQueueCreationTest, ObjectRequestPathsAreEncodedTwice) {
  auto server = fake_.record();
  auto list = libraryList(server,
                          "<Directory key=\"/library/metadata/7/children\" type=\"album\" title=\"Album\"/>"
                          "<Track key=\"/library/metadata/71\" parentKey=\"/library/metadata/7\" type=\"track\"/>"
                          "<Video key=\"/library/metadata/80\" type=\"episode\"/>"
                          "<Video key=\"/library/metadata/90\" type=\"movie\"/>"
                          "<Directory key=\"/library/people/3\" type=\"person\"/>");
  auto noSectionList = libraryList(server, "<Directory key=\"/library/metadata/8/children\" type=\"season\"/>", "");
  auto objects = list->children();
  // The index follows the order of the elements above: 0 album, 1 track, 2 episode, 3 movie, 4
  // person.
  auto object = [&](std::size_t i) { return std::dynamic_pointer_cast<JXCBaseObject>(objects.at(i)); };
  // Both filters end in the same number, yet only this one puts it in the path. Its view is
  // appended to the album's key as /all?type=1&sourceType=1 and then escaped twice with it, so "?"
  // ends up as %253F and "&" as %2526. The recentlyAdded view is appended without a sourceType.
  JXCPlayQueueFilter all{nullptr, std::string("all?type=1"), 1};
  JXCPlayQueueFilter view{nullptr, std::string("recentlyAdded"), 1};
  // The count is set for the whole table, but only the movie row asks for trailers, so only that
  // row expects extrasPrefixCount=2.
  platform::UserDefaults::standard().setInteger("JXExtrasPrefixCount", 2);
  struct Case {
    const char* name;
    Ref<JXCBaseObject> object;
    bool shuffled, continuous, prefixExtras;
    const JXCPlayQueueFilter* filter;
    // No value means that the builder must refuse the object rather than return an incomplete
    // path.
    std::optional<std::string> path;
  };
  // The flags in each row are shuffled, continuous and prefixExtras, in that order. The track row
  // shows how a queue for one track is formed: parentKey /library/metadata/7 plus /children gives
  // the directory, and the track's own key goes into the key parameter as the place to start. The
  // episode row sends an item address and also a key, while the movie row, which is not
  // continuous, has no key.
  const Case cases[] = {
      {"an album", object(0), false, false, false, nullptr,
       "/playQueues?uri=library%3A%2F%2FU%2Fdirectory%2F%252Flibrary%252Fmetadata%252F7%252Fchildren&type=audio"
       "&shuffle=0&continuous=0"},
      {"a track names its parent's children and itself", object(1), true, false, false, nullptr,
       "/playQueues?uri=library%3A%2F%2FU%2Fdirectory%2F%252Flibrary%252Fmetadata%252F7%252Fchildren&type=audio"
       "&shuffle=1&continuous=0&key=%2Flibrary%2Fmetadata%2F71"},
      {"a continuous episode", object(2), false, true, false, nullptr,
       "/playQueues?uri=library%3A%2F%2FU%2Fitem%2F%252Flibrary%252Fmetadata%252F80&type=video&shuffle=0"
       "&continuous=1&key=%2Flibrary%2Fmetadata%2F80"},
      {"a movie with trailers first", object(3), false, false, true, nullptr,
       "/playQueues?uri=library%3A%2F%2FU%2Fitem%2F%252Flibrary%252Fmetadata%252F90&type=video&shuffle=0"
       "&continuous=0&extrasPrefixCount=2"},
      {"no section", first(noSectionList), false, false, false, nullptr,
       "/playQueues?uri=library%3A%2F%2Fxxx%2Fdirectory%2F%252Flibrary%252Fmetadata%252F8%252Fchildren"
       "&type=video&shuffle=0&continuous=0"},
      {"a filter view of all", object(0), false, false, false, &all,
       "/playQueues?uri=library%3A%2F%2FU%2Fdirectory%2F%252Flibrary%252Fmetadata%252F7%252Fchildren"
       "%252Fall%253Ftype%253D1%2526sourceType%253D1&type=audio&shuffle=0&continuous=0"},
      {"another filter view", object(0), false, false, false, &view,
       "/playQueues?uri=library%3A%2F%2FU%2Fdirectory%2F%252Flibrary%252Fmetadata%252F7%252Fchildren"
       "%252FrecentlyAdded&type=audio&shuffle=0&continuous=0"},
      {"a person has no media type", object(4), false, false, false, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fourth argument turns smart queues on. The last check of this test passes false there
    // and gets a plain library path.
    EXPECT_EQ(manager()->playQueuePathForObject(c.object, c.shuffled, c.continuous, true, c.prefixExtras, c.filter),
              c.path);
  }
  // Trailers are still requested in the next call, so the missing parameter can only come from the
  // count of zero.
  platform::UserDefaults::standard().setInteger("JXExtrasPrefixCount", 0);
  EXPECT_EQ(manager()->playQueuePathForObject(object(3), false, false, true, true, nullptr),
            "/playQueues?uri=library%3A%2F%2FU%2Fitem%2F%252Flibrary%252Fmetadata%252F90&type=video&shuffle=0"
            "&continuous=0")
      << "no count, no parameter";
  // The result here is the parent's key plus /children, unescaped, because it is a path to load
  // and not a value inside a query.
  EXPECT_EQ(manager()->playQueuePathForObject(object(1), false, false, false, false, nullptr),
            "/library/metadata/7/children")
      << "without smart queues the track's album";
}

TEST_F(PlayQueueCreationTest, PlaylistRequestPaths) {
  auto playlist = makeRef<JXCPlaylist>();
  playlist->setRatingKey(34);
  playlist->setMediaType(JXCPlayQueueMediaType::audio);
  EXPECT_EQ(manager()->playQueuePathForPlaylist(playlist, true, false, std::string("/library/metadata/5")),
            "/playQueues?playlistID=34&type=audio&shuffle=1&continuous=0&key=%2Flibrary%2Fmetadata%2F5");
  EXPECT_EQ(manager()->playQueuePathForPlaylist(playlist, false, false, std::nullopt),
            "/playQueues?playlistID=34&type=audio&shuffle=0&continuous=0");
  // The type parameter is taken from the playlist's media type. With none there is nothing to
  // send, and the builder returns no path.
  playlist->setMediaType(JXCPlayQueueMediaType::none);
  EXPECT_EQ(manager()->playQueuePathForPlaylist(playlist, false, false, std::nullopt), std::nullopt);
}

// Follows one album through the whole server route: the POST, the fake's answer read as queue 12,
// the installation in the player and the start of playback.
TEST_F(PlayQueueCreationTest, PlayingAnAlbumOnlineCreatesAServerQueueAndPlaysIt) {
  auto server = fake_.record();
  auto albumList = libraryList(server, "<Directory key=\"/library/metadata/7/children\" type=\"album\"/>");
  auto album = first(albumList);
  // The outer optional tells whether the completion ran, the inner one holds its error. A
  // completion without an error is therefore a set outer value around an empty inner one.
  std::optional<std::optional<platform::Error>> outcome;
  manager()->playNow(album, player_, nullptr, [&](std::optional<platform::Error> error) { outcome = error; });
  // Waits for both events, so the test does not depend on whether the completion or the playback
  // comes first.
  ASSERT_TRUE(waitFor([&] { return outcome && !plays_.empty(); }));
  EXPECT_FALSE(*outcome);
  const auto post = fake_.only("POST");
  EXPECT_EQ(post.path, "/playQueues");
  // The decoded parameter has lost one layer of escaping and still shows %2F from the inner one.
  // The check of the raw target below covers both layers, and its closing "&" makes sure the
  // address ends after "children".
  EXPECT_EQ(post.param("uri"), "library://U/directory/%2Flibrary%2Fmetadata%2F7%2Fchildren");
  EXPECT_NE(post.target.find("uri=library%3A%2F%2FU%2Fdirectory%2F%252Flibrary%252Fmetadata%252F7%252Fchildren&"),
            std::string::npos)
      << post.target;
  EXPECT_EQ(overlays(), std::vector<std::string>{"Playing"});
  // A directory starts at the first loaded item, which is also the initial object.
  EXPECT_EQ(plays_.front()->key(), "/library/metadata/1");
  Ref<JXCPlayQueue> installed = player_->activePlayQueue();
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(installed->iden(), 12);
  EXPECT_EQ(installed->initialObject()->key(), "/library/metadata/1");
  EXPECT_TRUE(installed->isActive());
}

// A refused creation must reach the user as an alert and the caller as an error, and must leave
// the player alone.
TEST_F(PlayQueueCreationTest, AFailedPostAlertsAndCompletesWith3007) {
  auto server = fake_.record();
  fake_.answer("POST", "/playQueues", 500, "oops");
  auto albumList = libraryList(server, "<Directory key=\"/library/metadata/7/children\" type=\"album\"/>");
  auto album = first(albumList);
  // Has to exist before the call, or the line about the bad response could be logged before
  // capturing starts.
  LogCapture log;
  std::optional<std::optional<platform::Error>> outcome;
  // The third argument asks for shuffling. It changes the overlay from "Playing" to "Shuffling",
  // and the overlay is expected even though the request fails.
  manager()->play(album, player_, true, nullptr, [&](std::optional<platform::Error> error) { outcome = error; });
  // Waits for the completion alone, since no playback will follow.
  ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
  ASSERT_TRUE(*outcome);
  EXPECT_TRUE((*outcome)->is("ZelkMobile", 3007));
  EXPECT_EQ(takeAlert(),
            "Couldn't Create Play Queue / There was a problem when creating your play queue. Please try again. / OK");
  EXPECT_TRUE(log.contains("Bad play queue response: 500"));
  EXPECT_EQ(overlays(), std::vector<std::string>{"Shuffling"});
  EXPECT_TRUE(plays_.empty());
  EXPECT_TRUE(installs_.empty());
}

TEST_F(PlayQueueCreationTest, LocalQueueWhereTheServerCannotHostOne) {
  struct Case {
    const char* name;
    std::optional<std::string> version;
    std::optional<std::string> serverClass;
    bool online;
    bool serverQueue;
  };
  const Case cases[] = {
      {"offline", "0.9.9.13", std::nullopt, false, false},
      {"a server older than 0.9.9.6", "0.9.9.5", std::nullopt, true, false},
      {"a 0.9.9.6 server", "0.9.9.6", std::nullopt, true, true},
      {"a secondary server", "0.9.9.13", "secondary", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = fake_.record("srv-local", c.version, c.serverClass);
    online_.setInternetReachable(c.online);
    auto list = libraryList(server,
                            "<Video key=\"/library/metadata/1\" type=\"movie\"/>"
                            "<Video key=\"/library/metadata/2\" type=\"movie\"/>");
    // The second movie is played so that starting at the chosen item can be told from starting at
    // the front of the list.
    auto second = std::dynamic_pointer_cast<JXCBaseObject>(list->children().at(1));
    const std::size_t postsBefore = fake_.requestsTo("POST", "/playQueues").size();
    // Without this the wait below could be satisfied by the playback of the row before.
    plays_.clear();
    std::optional<std::optional<platform::Error>> outcome;
    manager()->playNow(second, player_, nullptr, [&](std::optional<platform::Error> error) { outcome = error; });
    ASSERT_TRUE(waitFor([&] { return outcome && !plays_.empty(); }));
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(fake_.requestsTo("POST", "/playQueues").size() - postsBefore, c.serverQueue ? 1u : 0u);
    if (!c.serverQueue) {
      EXPECT_EQ(plays_.front()->key(), "/library/metadata/2") << "the local queue starts at the item played";
      EXPECT_FALSE(player_->activePlayQueue()->createdOnServer());
    }
  }
}

// A local queue needs the tracks themselves, and the album element from the list has none. The
// manager first reads the album's children, here two tracks, then builds the queue from them and
// starts at the first.
TEST_F(PlayQueueCreationTest, AnAlbumOnAnOldServerIsLoadedBeforeItsChildrenAreCounted) {
  auto server = fake_.record("srv-old", "0.9.9.5");
  fake_.answer("GET", "/library/metadata/7/children", 200,
               "<MediaContainer><Track key=\"/library/metadata/71\" type=\"track\"/>"
               "<Track key=\"/library/metadata/72\" type=\"track\"/></MediaContainer>");
  // Fixes the content manager's answer at online, so that loading the children does not depend on
  // the app delegate. TearDown undoes it.
  JXContentManager::setOnlineTest([] { return true; });
  auto albumList = libraryList(server, "<Directory key=\"/library/metadata/7/children\" type=\"album\"/>");
  auto album = first(albumList);
  std::optional<std::optional<platform::Error>> outcome;
  manager()->playNow(album, player_, nullptr, [&](std::optional<platform::Error> error) { outcome = error; });
  ASSERT_TRUE(waitFor([&] { return outcome && !plays_.empty(); }));
  EXPECT_FALSE(*outcome);
  // One read must be enough both to find the tracks and to fill the queue.
  EXPECT_EQ(fake_.requestsTo("GET", "/library/metadata/7/children").size(), 1u);
  EXPECT_EQ(plays_.front()->key(), "/library/metadata/71");
  EXPECT_EQ(player_->activePlayQueue()->allObjects().size(), 2u);
}

// An album that loads properly but is empty gives its own code, 3004, and no alert. A refused POST
// gives 3007 together with an alert.
TEST_F(PlayQueueCreationTest, NoItemsForALocalQueueCompletesWith3004) {
  auto server = fake_.record("srv-empty", "0.9.9.5");
  fake_.answer("GET", "/library/metadata/9/children", 200, "<MediaContainer/>");
  JXContentManager::setOnlineTest([] { return true; });
  auto albumList = libraryList(server, "<Directory key=\"/library/metadata/9/children\" type=\"album\"/>");
  auto album = first(albumList);
  std::optional<std::optional<platform::Error>> outcome;
  manager()->playNow(album, player_, nullptr, [&](std::optional<platform::Error> error) { outcome = error; });
  ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
  ASSERT_TRUE(*outcome);
  EXPECT_TRUE((*outcome)->is("ZelkMobile", 3004));
  EXPECT_TRUE(plays_.empty());
  EXPECT_TRUE(alerts_.empty());
}

// The movie has no resume position, so trailers are requested and playback starts at the front of
// the returned queue. The movie played is item 2 and the first item is 1, which makes the two
// outcomes distinguishable.
TEST_F(PlayQueueCreationTest, AnUnwatchedMovieGetsTrailersAndStartsAtTheFirstItem) {
  auto server = fake_.record();
  platform::UserDefaults::standard().setInteger("JXExtrasPrefixCount", 2);
  auto movieList = libraryList(server, "<Video key=\"/library/metadata/2\" type=\"movie\" title=\"Two\"/>");
  auto movie = first(movieList);
  std::optional<std::optional<platform::Error>> outcome;
  manager()->playNow(movie, player_, nullptr, [&](std::optional<platform::Error> error) { outcome = error; });
  ASSERT_TRUE(waitFor([&] { return outcome && !plays_.empty(); }));
  EXPECT_EQ(fake_.only("POST").param("extrasPrefixCount"), "2");
  EXPECT_EQ(plays_.front()->key(), "/library/metadata/1") << "no original object: the first trailer plays";
}

// The stored count is again 2, so it is the resume position that keeps trailers out of the
// request. Playback then starts at the movie itself and the position of 5000 is carried over to
// the object that plays.
TEST_F(PlayQueueCreationTest, AMovieWithAResumePositionGetsNoTrailersAndKeepsThePosition) {
  auto server = fake_.record();
  platform::UserDefaults::standard().setInteger("JXExtrasPrefixCount", 2);
  auto movieList = libraryList(server, "<Video key=\"/library/metadata/2\" type=\"movie\" title=\"Two\" viewOffset=\"5000\"/>");
  auto movie = first(movieList);
  std::optional<std::optional<platform::Error>> outcome;
  manager()->playNow(movie, player_, nullptr, [&](std::optional<platform::Error> error) { outcome = error; });
  ASSERT_TRUE(waitFor([&] { return outcome && !plays_.empty(); }));
  EXPECT_FALSE(fake_.only("POST").has("extrasPrefixCount"));
  ASSERT_EQ(plays_.front()->key(), "/library/metadata/2");
  EXPECT_EQ(std::dynamic_pointer_cast<JXCMediaObject>(plays_.front())->viewOffset(), 5000);
}

// The list has another identifier than the library's and lies outside /library, so its items
// cannot be described to the server as a library queue. The clip is wrapped in a queue around its
// own list, without a request or an overlay, although the device is online.
TEST_F(PlayQueueCreationTest, APlugInItemOnlineIsAOneItemLocalQueue) {
  auto server = fake_.record();
  // Built by hand because libraryList would give it the library identifier.
  auto list = makeRef<JXCContainer>(server, std::string("/video/channel/list"));
  list->loadXMLData("<MediaContainer identifier=\"com.example.channel\"><Video key=\"/video/channel/5\" "
                    "type=\"clip\"/></MediaContainer>");
  auto clip = first(list);
  std::optional<std::optional<platform::Error>> outcome;
  manager()->playNow(clip, player_, nullptr, [&](std::optional<platform::Error> error) { outcome = error; });
  ASSERT_TRUE(waitFor([&] { return outcome && !plays_.empty(); }));
  EXPECT_TRUE(fake_.requests().empty());
  EXPECT_TRUE(overlays().empty());
  Ref<JXCPlayQueue> queue = player_->activePlayQueue();
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(queue->allObjects().size(), 1u);
  EXPECT_EQ(queue->container()->path(), "/video/channel/list");
}

// A movie played offline falls back to a local queue, but a playlist does not: it ends in the
// connection alert and error 3007. The completion must still run, or a caller waiting for it would
// wait for ever.
TEST_F(PlayQueueCreationTest, APlaylistPlayedOfflineStillCompletes) {
  online_.setInternetReachable(false);
  auto server = fake_.record();
  auto list = libraryList(server, "<Playlist key=\"/playlists/34/items\" ratingKey=\"34\" "
                                  "playlistType=\"audio\" title=\"Mix\"/>");
  std::optional<std::optional<platform::Error>> outcome;
  auto playlistObject = first(list);
  manager()->playNow(playlistObject, player_, nullptr, [&](std::optional<platform::Error> error) { outcome = error; });
  ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
  ASSERT_TRUE(*outcome);
  EXPECT_TRUE((*outcome)->is("ZelkMobile", 3007));
  EXPECT_EQ(takeAlert(),
            "No Internet Connection / An Internet connection is required to perform this action. / OK");
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(PlayQueueCreationTest, ARequestThreadGetsItsCompletionAndAlertsStayOnTheMainThread) {
  auto server = fake_.record();
  fake_.answer("POST", "/playQueues", 503, "");
  auto albumList = libraryList(server, "<Directory key=\"/library/metadata/7/children\" type=\"album\"/>");
  auto album = first(albumList);
  // The completion may run on another thread than the test, hence the atomics. It writes code
  // before done, so once done reads true the code belongs to the same completion.
  std::atomic<bool> done{false};
  std::atomic<long> code{0};
  // As the companion protocol's route thread does: it calls and then waits.
  std::thread route([&] {
    manager()->playNow(album, player_, nullptr, [&](std::optional<platform::Error> error) {
      code = error ? static_cast<long>(error->code()) : 0;
      done = true;
    });
  });
  // This thread is blocked until playNow returns, so playNow must not wait for work that has to
  // run here. Such a wait would hang the test.
  route.join();
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  EXPECT_EQ(code.load(), 3007);
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_FALSE(alertOffMain_.load());

  // Offline the local queue is built on the calling thread, the completion too.
  online_.setInternetReachable(false);
  auto moviesList = libraryList(server, "<Video key=\"/library/metadata/1\" type=\"movie\"/>");
  auto movie = first(moviesList);
  // Both values are left from the first half. Clearing done makes the later check meaningful, and
  // code still holds 3007, so reading 0 afterwards shows that the second completion wrote it.
  done = false;
  std::thread offline([&] {
    manager()->playNow(movie, player_, nullptr, [&](std::optional<platform::Error> error) {
      code = error ? static_cast<long>(error->code()) : 0;
      done = true;
    });
  });
  offline.join();
  // Checked straight after the join, with no waiting: the completion must have run before playNow
  // returned.
  EXPECT_TRUE(done.load());
  EXPECT_EQ(code.load(), 0);
  ASSERT_TRUE(waitFor([&] { return !plays_.empty(); })) << "the play itself runs on the main queue";
}

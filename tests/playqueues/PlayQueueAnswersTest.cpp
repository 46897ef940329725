// Play-queue and playlist answers read into model objects, and the playlist
// record itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/JXDeviceServer.h"
#include "core/JXCContainer.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCMediaObject.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXCPlaylist.h"
#include "playqueues/JXPlayQueueManager.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXServerConfig.h"
#include "tests/playqueues/PlayQueueTestSupport.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

using zelk::test::readFixture;
using zelk::test::keysOf;
using zelk::test::mediaItem;
using zelk::test::XMLSnippet;

namespace {

// Each queue in these tests is read with this request path, and the items must carry it whole,
// query included, as their container path.
constexpr std::string_view kPath = "/playQueues/7?window=50&own=1";

Ref<JXServerConfig> mediaServer(std::optional<std::string> version = "0.9.9.13") {
  auto server = JXServerConfig::create();
  server->setIdentifier(std::string("srv-answers"));
  server->setVersion(std::move(version));
  return server;
}

// The result may be null, so tests that expect a queue assert that before they dereference it. The
// default server argument is evaluated again on each call; pass a server explicitly when its
// identity is compared afterwards.
Ref<JXCPlayQueue> readQueue(std::string_view body, const Ref<JXCServer>& server = mediaServer()) {
  return JXPlayQueueManager::sharedManager()->playQueueFromData(body, server, kPath);
}

// A window of three tracks with the given root attributes.
std::string window(const std::string& attributes) {
  // The attributes are pasted in as raw XML, so they must already be quoted and escaped; an empty
  // text still gives a well-formed root. The item ids 11, 12 and 13 matter: the up-next counts in
  // RootAttributesAsTheyCome depend on where playQueueLastAddedItemID falls among them.
  return "<MediaContainer " + attributes +
         "><Track key=\"/t/1\" playQueueItemID=\"11\"/><Track key=\"/t/2\" playQueueItemID=\"12\"/>"
         "<Track key=\"/t/3\" playQueueItemID=\"13\"/></MediaContainer>";
}

TEST(PlayQueueAnswersTest, WindowFixtureBecomesAServerQueue) {
  auto server = mediaServer();
  const std::string body = readFixture("playqueues/queue-window.xml");
  auto queue = readQueue(body, server);
  ASSERT_NE(queue, nullptr);
  EXPECT_TRUE(queue->createdOnServer());
  EXPECT_EQ(queue->iden(), 7);
  EXPECT_EQ(queue->version(), 3);
  EXPECT_EQ(queue->selectedItemIden(), 1002);
  EXPECT_EQ(queue->lastAddedItemIden(), 1003);
  // The total is the one the answer states for the whole queue, 120, although only four tracks are
  // loaded from this window.
  EXPECT_EQ(queue->totalCount(), 120);
  EXPECT_EQ(queue->selectedItemOffset(), 41);
  // The tracks only: the first media child decides the type.
  EXPECT_EQ(keysOf(queue->allObjects()), (std::vector<std::string>{"/library/metadata/501", "/library/metadata/502",
                                                                    "/library/metadata/503", "/library/metadata/504"}));
  EXPECT_EQ(queue->mediaType(), JXCPlayQueueMediaType::audio);
  // The region is optional, so it is asserted before its size is read. Its end follows the last
  // added item, 1003 here, not the end of the window: three of the four loaded tracks belong to
  // it.
  ASSERT_TRUE(queue->upNextObjects());
  EXPECT_EQ(queue->upNextObjects()->size(), 3u);
  // The server and the request path travel with the items.
  EXPECT_EQ(queue->server(), std::static_pointer_cast<JXCServer>(server));
  EXPECT_EQ(queue->allObjects()[0]->containerPath(), std::string(kPath));
  EXPECT_EQ(queue->allObjects()[0]->playQueueItemID(), 1001);
  // Left for the caller.
  EXPECT_EQ(queue->currentObject(), nullptr);
  // The answer names item 1002 as selected, yet reading it picks no object. The selection stays an
  // id and an offset until a caller acts on it.
  EXPECT_EQ(queue->initialObject(), nullptr);
  EXPECT_EQ(queue->relativeSelectedItemOffset(), JXCPlayQueue::kUnset);
  // A new object on every call.
  EXPECT_NE(readQueue(body, server), queue);
}

TEST(PlayQueueAnswersTest, RootAttributesAsTheyCome) {
  struct Case {
    const char* attributes;
    bool createdOnServer;
    std::int32_t iden;
    std::int32_t version;
    // An absent region and a region of some size are different results, so the expectation is
    // optional too. The counts run from the window's first item through the last added one: id 12
    // in the window 11, 12, 13 gives 2, and id 13 gives 3.
    std::optional<std::size_t> upNext;  // nullopt: no region
  };
  // A queue counts as a server queue once both id and version are present, whatever the version's
  // value: "x" reads as 0 and still qualifies, while a missing version stays kUnset and does not.
  const Case cases[] = {
      {R"(playQueueID="7" playQueueVersion="3" playQueueLastAddedItemID="13")", true, 7, 3, 3},
      {R"(playQueueID="7" playQueueVersion="3" playQueueLastAddedItemID="12")", true, 7, 3, 2},
      // An id without a version is not a server queue.
      {R"(playQueueID="7")", false, 7, JXCPlayQueue::kUnset, std::nullopt},
      // The last added item outside the window: the whole window.
      {R"(playQueueID="7" playQueueVersion="1" playQueueLastAddedItemID="99")", true, 7, 1, 3},
      // Leading-integer reading; a text without a number gives 0.
      {R"(playQueueID="12abc" playQueueVersion="x")", true, 12, 0, std::nullopt},
      {"", false, JXCPlayQueue::kUnset, JXCPlayQueue::kUnset, std::nullopt},
  };
  // The three tracks are the same for each row, so any difference in the results comes from the
  // root attributes alone.
  for (const Case& c : cases) {
    auto queue = readQueue(window(c.attributes));
    ASSERT_NE(queue, nullptr) << c.attributes;
    EXPECT_EQ(queue->createdOnServer(), c.createdOnServer) << c.attributes;
    EXPECT_EQ(queue->iden(), c.iden) << c.attributes;
    EXPECT_EQ(queue->version(), c.version) << c.attributes;
    EXPECT_EQ(queue->upNextObjects().has_value(), c.upNext.has_value()) << c.attributes;
    // The check above does not stop the test on a mismatch, so both optionals are tested here
    // before either is dereferenced.
    if (c.upNext && queue->upNextObjects()) {
      EXPECT_EQ(queue->upNextObjects()->size(), *c.upNext) << c.attributes;
    }
    EXPECT_EQ(queue->totalCount(), 3) << c.attributes;  // no total given: the loaded items
  }
}

TEST(PlayQueueAnswersTest, AnswersWithoutAQueue) {
  struct Case {
    const char* name;
    std::string body;
  };
  // The last row has a valid id and version, so it is the lack of children alone that makes the
  // result null.
  const Case cases[] = {
      {"error body", R"(<Response code="400" status="Bad Request"/>)"},
      {"not XML", "this is not xml"},
      {"empty body", ""},
      {"empty list", R"(<MediaContainer playQueueID="7" playQueueVersion="1"/>)"},
  };
  for (const Case& c : cases) EXPECT_EQ(readQueue(c.body), nullptr) << c.name;

  // Children but no media: a queue without items.
  auto queue = readQueue(R"(<MediaContainer playQueueID="7" playQueueVersion="1"><Directory key="/d"/></MediaContainer>)");
  ASSERT_NE(queue, nullptr);
  // With no media child there is nothing to decide the type, so it stays none, but the queue
  // object itself exists.
  EXPECT_TRUE(queue->allObjects().empty());
  EXPECT_EQ(queue->mediaType(), JXCPlayQueueMediaType::none);

  // A video first keeps the videos.
  auto videos = readQueue(R"(<MediaContainer><Video key="/v/1"/><Track key="/t/1"/><Video key="/v/2"/></MediaContainer>)");
  ASSERT_NE(videos, nullptr);
  // The track between the two videos is dropped and the order of the rest is kept. This root has
  // no queue id at all, and a queue still comes back.
  EXPECT_EQ(keysOf(videos->allObjects()), (std::vector<std::string>{"/v/1", "/v/2"}));
}

TEST(PlayQueueAnswersTest, PlaylistFixture) {
  auto server = mediaServer();
  auto playlist = JXPlayQueueManager::sharedManager()->playlistFromData(readFixture("playqueues/playlist.xml"), server);
  ASSERT_NE(playlist, nullptr);
  EXPECT_EQ(playlist->ratingKey(), 12);
  EXPECT_EQ(playlist->key(), "/playlists/12/items");
  EXPECT_EQ(playlist->title(), "Road Trip");
  EXPECT_EQ(playlist->summary(), "Loud songs");
  EXPECT_TRUE(playlist->isSmart());
  EXPECT_EQ(playlist->mediaType(), JXCPlayQueueMediaType::audio);
  EXPECT_EQ(playlist->compositeURL(), "/playlists/12/composite/1418000000");
  EXPECT_EQ(playlist->duration(), 3600000);
  ASSERT_TRUE(playlist->addedAt());
  EXPECT_EQ(playlist->addedAt()->timeIntervalSince1970(), 60.0);  // 1970-01-01 00:01:00 UTC
  EXPECT_EQ(playlist->server(), std::static_pointer_cast<JXCServer>(server));
}

TEST(PlayQueueAnswersTest, PlaylistAttributesAsTheyCome) {
  struct Case {
    const char* element;
    bool smart;
    JXCPlayQueueMediaType type;
    // A missing addedAt is expected as 0, meaning a date at the epoch and not a null date; a
    // missing ratingKey is likewise 0.
    double addedAt;
    std::int32_t ratingKey;
  };
  // Type names must match exactly: "music" and "Audio" both give none. The smart flag is read
  // loosely instead: "  +007" is true because the spaces, the sign and the zeros are passed over
  // before the 7 decides.
  const Case cases[] = {
      {R"(<Playlist smart="1" playlistType="audio" addedAt="60" ratingKey="5"/>)", true, JXCPlayQueueMediaType::audio, 60,
       5},
      {R"(<Playlist smart="0" playlistType="music"/>)", false, JXCPlayQueueMediaType::none, 0, 0},
      {R"(<Playlist playlistType="Audio"/>)", false, JXCPlayQueueMediaType::none, 0, 0},
      {R"(<Playlist smart="true" playlistType="video"/>)", true, JXCPlayQueueMediaType::video, 0, 0},
      {R"(<Playlist smart="  +007" playlistType="photo"/>)", true, JXCPlayQueueMediaType::photo, 0, 0},
      // Any element name is accepted.
      {R"(<Directory smart="yes" title="x"/>)", true, JXCPlayQueueMediaType::none, 0, 0},
  };
  for (const Case& c : cases) {
    // The line break and spaces put a text node before the element, so the reader has to pass over
    // text to find the playlist.
    const std::string body = std::string("<MediaContainer>\n  ") + c.element + "</MediaContainer>";
    auto playlist = JXPlayQueueManager::sharedManager()->playlistFromData(body, nullptr);
    ASSERT_NE(playlist, nullptr) << c.element;
    EXPECT_EQ(playlist->isSmart(), c.smart) << c.element;
    EXPECT_EQ(playlist->mediaType(), c.type) << c.element;
    ASSERT_TRUE(playlist->addedAt()) << c.element;
    EXPECT_EQ(playlist->addedAt()->timeIntervalSince1970(), c.addedAt) << c.element;
    EXPECT_EQ(playlist->ratingKey(), c.ratingKey) << c.element;
  }

  struct Empty {
    const char* name;
    const char* body;
  };
  // An element without attributes gives no playlist, whereas in the table above a few attributes
  // on any element are enough for one.
  for (const Empty& e : {Empty{"empty root", "<MediaContainer/>"},
                         Empty{"child without attributes", "<MediaContainer><Playlist/></MediaContainer>"},
                         Empty{"not XML", "<<<"}, Empty{"only text", "<MediaContainer>  text </MediaContainer>"}})
    EXPECT_EQ(JXPlayQueueManager::sharedManager()->playlistFromData(std::string_view(e.body), nullptr), nullptr)
        << e.name;
}

TEST(PlaylistRecordTest, FromADirectoryOfAListing) {
  auto server = mediaServer();
  auto list = makeRef<JXCContainer>(server, std::string("/playlists/all"));
  // Adjacent literals are joined into one text, so the space that opens the second one is needed
  // to separate the smart and composite attributes.
  ASSERT_TRUE(list->loadXMLData(std::string_view(
      R"(<MediaContainer><Playlist ratingKey="12" key="/playlists/12/items" title="Mix" playlistType="audio" smart="1")"
      R"( composite="/playlists/12/composite/9" addedAt="100"/>)"
      R"(<Playlist ratingKey="13" key="/playlists/13/items" title="Caps" playlistType="Audio"/></MediaContainer>)")));
  auto children = list->children();
  ASSERT_EQ(children.size(), 2u);

  // The listing's children are held by a general type; the cast picks out the directory object,
  // through which the playlist also gets the server given to the container.
  auto mix = JXCPlaylist::playlistWithDirectory(std::dynamic_pointer_cast<JXCDirectoryObject>(children[0]));
  EXPECT_EQ(mix->mediaType(), JXCPlayQueueMediaType::audio);
  EXPECT_TRUE(mix->isSmart());
  EXPECT_EQ(mix->ratingKey(), 12);
  EXPECT_EQ(mix->key(), "/playlists/12/items");
  EXPECT_EQ(mix->title(), "Mix");
  EXPECT_EQ(mix->compositeURL(), "/playlists/12/composite/9");
  // Unlike ratingKey, which falls back to 0 when read from an answer, a missing duration is marked
  // by -1.
  EXPECT_EQ(mix->duration(), -1);  // absent in a listing
  ASSERT_TRUE(mix->addedAt());
  EXPECT_EQ(mix->addedAt()->timeIntervalSince1970(), 100.0);
  EXPECT_EQ(mix->server(), std::static_pointer_cast<JXCServer>(server));

  auto caps = JXCPlaylist::playlistWithDirectory(std::dynamic_pointer_cast<JXCDirectoryObject>(children[1]));
  EXPECT_EQ(caps->mediaType(), JXCPlayQueueMediaType::none);  // the comparison is exact
  EXPECT_FALSE(caps->isSmart());
  // A missing composite reads as no value rather than as an empty text.
  EXPECT_FALSE(caps->compositeURL());

  // What the playlist is offered for.
  XMLSnippet album(R"(<Directory type="album"/>)");
  XMLSnippet movie(R"(<Video type="movie"/>)");
  EXPECT_TRUE(mix->typeIsCompatibleWithObject(
      std::dynamic_pointer_cast<JXCBaseObject>(JXCObject::objectForXMLElement(album.root()))));
  EXPECT_FALSE(mix->typeIsCompatibleWithObject(
      std::dynamic_pointer_cast<JXCBaseObject>(JXCObject::objectForXMLElement(movie.root()))));

  // The tabs, spaces and line breaks of the description are part of what is checked. Searching for
  // two fragments leaves the lines between them free to change.
  const std::string text = mix->description();
  EXPECT_NE(text.find("ratingKey \t => 12 \ntitle \t\t => Mix \n"), std::string::npos) << text;
  EXPECT_NE(text.find("smart \t\t => 1 \ncomposite \t => /playlists/12/composite/9 \nduration \t => -1 \n\n"),
            std::string::npos)
      << text;
}

TEST(PlaylistRecordTest, ServersThatHoldPlaylists) {
  struct Case {
    const char* version;
    bool supported;
  };
  for (const Case& c : {Case{"0.9.9.12", false}, Case{"0.9.9.13", true}, Case{"0.9.10.0", true},
                        Case{"1.0.0.0", true}, Case{"0.9.9.13-abcdef", true}})
    EXPECT_EQ(JXCPlaylist::serverSupportsPlaylists(mediaServer(std::string(c.version))), c.supported) << c.version;
  // A server without a version is refused, and so are the two shared records; null is answered
  // with false, so callers need no check of their own.
  EXPECT_FALSE(JXCPlaylist::serverSupportsPlaylists(mediaServer(std::nullopt)));
  EXPECT_FALSE(JXCPlaylist::serverSupportsPlaylists(JXMyZelkServerConfig::sharedInstance()));
  EXPECT_FALSE(JXCPlaylist::serverSupportsPlaylists(JXDeviceServer::currentServer()));
  EXPECT_FALSE(JXCPlaylist::serverSupportsPlaylists(nullptr));
}

TEST(PlaylistRecordTest, TextsReadAsBooleans) {
  struct Case {
    const char* text;
    bool value;
  };
  // Leading spaces, then a sign, then zeros are passed over, and the next character decides. In "
  // -0009" that is the 9, so it is true; "000" and "+" have nothing left and are false. What
  // follows the deciding character is ignored, so " 2x" is true, while "x1" fails at its x.
  const Case cases[] = {{"1", true},   {"0", false},  {"", false},     {"Y", true},    {"yes", true},
                        {"t", true},   {"TRUE", true}, {"no", false},  {"false", false}, {"  -0009", true},
                        {"000", false}, {"+", false},  {" 2x", true},  {"x1", false}};
  // The quotes in the message make the empty text and leading spaces visible when a case fails.
  for (const Case& c : cases) EXPECT_EQ(JXCPlaylist::boolValueOfText(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace

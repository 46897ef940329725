/*
 * Follows a playable item from its XML down to the file address of a part: an item holds versions,
 * a version holds parts, and a part holds streams. Children reach their server and item through
 * their parents, so many tests set a parent, container or server before asking for a result. The
 * first tests use a movie fixture and small snippets, the stream and resolve tests talk to a real
 * HTTP server on the loopback address, and the URL tests use the device's own server and sync
 * storage. Resolving replaces the parts of an indirect version with those that the server names.
 */
#include "model/JXCMediaItem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "content/JXDeviceServer.h"
#include "core/JXCContainer.h"
#include "core/JXCErrorResponse.h"
#include "model/JXCExtraObject.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "model/JXCMediaStream.h"
#include "sync/JXCSyncManager.h"
#include "tests/model/MediaTestServer.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

using zelk::test::LogCapture;
using zelk::test::LoopbackHTTPServer;
using zelk::test::MediaTestServer;
using zelk::test::TestServer;
using zelk::test::XMLSnippet;

namespace {

Ref<JXCMediaObject> readMediaItem(std::string_view xml) {
  XMLSnippet doc(xml);
  return JXCMediaObject::withXMLElement(doc.root());
}

// Keeps the order of the list, so the tests can check sorting as well. A stream without an id
// shows up as a question mark instead of being dropped.
std::vector<std::string> streamIds(const JXCMediaPart::Streams& streams) {
  std::vector<std::string> ids;
  for (const auto& s : streams) ids.push_back(s->id().value_or("?"));
  return ids;
}

// Reads the selected mark of each stream directly. selectedStreamWithType can also answer with an
// unmarked stream, so it would not show which marks are set.
std::vector<std::string> selectedIds(const Ref<JXCMediaPart>& part) {
  std::vector<std::string> ids;
  for (const auto& s : part->streams())
    if (s->selected()) ids.push_back(s->id().value_or("?"));
  return ids;
}

// The movie fixture as a container bound to `server`.
Ref<JXCContainer> movieList(const Ref<JXCServer>& server) {
  auto list = makeRef<JXCContainer>();
  list->setServer(server);
  list->setPath(std::string("/library/sections/1/all"));
  // The load is checked with EXPECT because the ASSERT macros return without a value and cannot be
  // used in a function that returns one.
  EXPECT_TRUE(list->loadXMLData(zelk::test::readFixture("model/movie-two-versions.xml")));
  return list;
}

// Returns null when the list is empty or its first child is not a media object, so callers assert
// the result before using it.
Ref<JXCMediaObject> movie(const Ref<JXCContainer>& list) {
  auto children = list->children();
  EXPECT_EQ(children.size(), 1u);
  return children.empty() ? nullptr : std::dynamic_pointer_cast<JXCMediaObject>(children.front());
}

}  // namespace

// --- The realistic movie ---------------------------------------------------------

TEST(MediaItemTest, MovieWithTwoVersionsReadsVersionsPartsAndStreams) {
  auto server = makeRef<TestServer>(std::string("srv"), std::string("http://10.0.0.5:32400"));
  auto list = movieList(server);
  Ref<JXCMediaObject> film = movie(list);
  ASSERT_TRUE(film);
  EXPECT_EQ(film->mediaType(), JXCPlayQueueMediaType::video);
  EXPECT_TRUE(film->extendedDetails());
  EXPECT_EQ(film->viewState(), JXCViewState::inProgress);
  EXPECT_EQ(film->viewOffsetString(), "30m 25s");

  // The 1080 version sorts before the SD one the server listed first.
  auto items = film->items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->videoResolutionIntegerValue(), 1080);
  EXPECT_EQ(items[1]->videoResolutionIntegerValue(), 360);
  EXPECT_EQ(items[0]->container(), "mkv");
  EXPECT_EQ(items[0]->server(), server);

  auto parts = items[0]->parts();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0]->id(), "6011");
  EXPECT_EQ(parts[0]->size(), 5382000000u);
  EXPECT_EQ(parts[0]->startOffset(), 0);
  // The offset is in seconds and equals the length of the parts before this one, so the first part
  // runs for 4140 seconds, or 69 minutes.
  EXPECT_EQ(parts[1]->startOffset(), 4140);
  // The part finds its movie by way of the version that holds it, and gets the very same object,
  // not a copy.
  EXPECT_EQ(parts[1]->object(), film);
  // The address is the server's base address followed by the part's key.
  EXPECT_EQ(parts[0]->URL(), "http://10.0.0.5:32400/library/parts/6011/file.mkv");

  // Streams by language: Deutsch, English, English, Français, then the two
  // without a language ("Unknown") in the server's order.
  EXPECT_EQ(streamIds(parts[0]->streams()), (std::vector<std::string>{"9006", "9002", "9005", "9003", "9001", "9004"}));
  Ref<JXCMediaStream> dts = parts[0]->selectedStreamWithType(JXCMediaStreamTypeAudio);
  ASSERT_TRUE(dts);
  EXPECT_EQ(dts->id(), "9002");
  // The title joins the language with a readable codec and channel layout. StreamTitles below goes
  // through the mapping.
  EXPECT_EQ(dts->formattedTitle(), "English (DTS 5.1)");
  EXPECT_EQ(dts->dialogNorm(), -31);
  EXPECT_EQ(parts[0]->allStreamsWithType(JXCMediaStreamTypeAudio).size(), 3u);
  EXPECT_EQ(parts[0]->selectedStreamWithType(JXCMediaStreamTypeVideo)->id(), "9001") << "the only video stream";
  EXPECT_FALSE(parts[0]->selectedStreamWithType(JXCMediaStreamTypeSubtitle));
  EXPECT_FALSE(items[0]->externalSubtitleStreamSelected());
  EXPECT_EQ(parts[1]->selectedStreamWithType(JXCMediaStreamTypeSubtitle)->id(), "9015");
  EXPECT_EQ(items[1]->parts()[0]->selectedStreamWithType(JXCMediaStreamTypeAudio)->formattedTitle(), "English (AAC Stereo)");

  ASSERT_TRUE(film->extras());
  ASSERT_EQ(film->extras()->size(), 1u);
  EXPECT_EQ(film->extras()->front()->extraType(), JXCExtraTypeTrailer);
  EXPECT_EQ(film->extras()->front()->firstPart()->key(), "/library/parts/6107/file.mp4");
  // Extras get the server from the movie's list too. Without it their parts would have no URL.
  EXPECT_EQ(film->extras()->front()->server(), server);
}

TEST(MediaItemTest, MovieWrittenAndReadAgainKeepsItsVersions) {
  auto server = makeRef<TestServer>(std::string("srv"));
  auto list = movieList(server);
  // The list is written to bytes and loaded into a fresh container. The server is set on the new
  // container by hand, since the test does not expect it to come from the XML.
  platform::Bytes bytes = list->XMLData();
  auto again = makeRef<JXCContainer>();
  again->setServer(server);
  ASSERT_TRUE(again->loadXMLData(bytes));
  Ref<JXCMediaObject> first = movie(list), second = movie(again);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(second->items().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    auto a = first->items()[i], b = second->items()[i];
    // This compares only the attributes of the versions. Parts and streams are child elements, so
    // they are compared separately below, by key, by order of ids and by selection.
    EXPECT_EQ(JXCXMLAdditions::attributeDictionary(a->serialize().get()),
              JXCXMLAdditions::attributeDictionary(b->serialize().get()));
    ASSERT_EQ(a->parts().size(), b->parts().size());
    for (size_t p = 0; p < a->parts().size(); ++p) {
      EXPECT_EQ(a->parts()[p]->key(), b->parts()[p]->key());
      EXPECT_EQ(streamIds(a->parts()[p]->streams()), streamIds(b->parts()[p]->streams()));
      EXPECT_EQ(selectedIds(a->parts()[p]), selectedIds(b->parts()[p]));
    }
  }
  // Held attributes survive (guid, videoProfile, a stream's key), and the
  // language read for a stream without one is written back.
  std::string text(bytes.begin(), bytes.end());
  for (const char* kept : {"guid=\"com.zelkapp.agents.imdb://tt0000001?lang=en\"", "videoProfile=\"main\"",
                           "key=\"/library/streams/9006\"", "chapterSource=\"media\"", "language=\"Unknown\""})
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
  // The movie had one extra when it was read, but extras are not written, so the second movie is
  // not compared on that point.
  EXPECT_EQ(text.find("<Extras"), std::string::npos);
}

// --- Versions ---------------------------------------------------------------------

TEST(MediaItemTest, VersionOrder) {
  struct Case {
    const char* tag;
    const char* first;
    const char* second;
    int order;  // compare of the first with the second
  };
  // An order of -1 puts the first version ahead. A direct version comes before an indirect one
  // whatever the resolution, so direct 1080 beats indirect 480 and also the reverse order of
  // arguments holds. When both are indirect, the higher resolution wins again. 720 and 720p have
  // the same number and tie.
  const Case cases[] = {
      {"Video", R"(videoResolution="1080")", R"(videoResolution="sd")", -1},
      {"Video", R"(videoResolution="sd")", R"(videoResolution="1080")", 1},
      {"Video", R"(videoResolution="720")", R"(videoResolution="720p")", 0},
      {"Video", R"(videoResolution="480" indirect="1")", R"(videoResolution="1080")", 1},
      {"Video", R"(videoResolution="1080")", R"(videoResolution="480" indirect="1")", -1},
      {"Video", R"(videoResolution="1080" indirect="1")", R"(videoResolution="480" indirect="1")", -1},
      {"Track", R"(bitrate="320")", R"(bitrate="128")", 0},
      {"Photo", R"(videoResolution="1080")", R"(videoResolution="sd")", 0},
  };
  for (const Case& c : cases) {
    std::string xml = std::string("<") + c.tag + " key=\"/k\"><Media " + c.first + "/><Media " + c.second + "/></" +
                      c.tag + ">";
    auto item = readMediaItem(xml);
    ASSERT_TRUE(item) << xml;
    // Read back in document order to compare the two as the server sent them.
    XMLSnippet doc(xml);
    auto elements = JXCXMLAdditions::elementsForName(doc.root(), "Media");
    auto a = JXCMediaItem::withXMLElement(elements[0]), b = JXCMediaItem::withXMLElement(elements[1]);
    // The Photo row expects a tie for 1080 against sd, so resolution counts only for some kinds of
    // item. A version read on its own does not know its item, and setting the parent supplies it.
    a->setParent(item);
    b->setParent(item);
    EXPECT_EQ(a->compare(*b), c.order) << xml;
    // The first version after sorting; among equals the server's first.
    const auto& expectedFirst = c.order > 0 ? b : a;
    EXPECT_EQ(JXCXMLAdditions::attributeDictionary(item->items()[0]->serialize().get()),
              JXCXMLAdditions::attributeDictionary(expectedFirst->serialize().get()))
        << xml;
  }
  struct Resolution {
    const char* text;
    std::int32_t value;
  };
  // The number is read from the leading digits: 720p gives 720 and 4k gives just 4. The small
  // letters sd are a special case worth 360. Capital SD has no digits and does not match that
  // case, so it gives 0, like an empty text.
  for (const Resolution& r : {Resolution{"sd", 360}, Resolution{"1080", 1080}, Resolution{"720p", 720},
                              Resolution{"4k", 4}, Resolution{"SD", 0}, Resolution{"", 0}}) {
    auto item = makeRef<JXCMediaItem>();
    item->setVideoResolution(std::string(r.text));
    EXPECT_EQ(item->videoResolutionIntegerValue(), r.value) << r.text;
  }
  EXPECT_EQ(makeRef<JXCMediaItem>()->videoResolutionIntegerValue(), 0);
}

TEST(MediaItemTest, AvailabilityNeedsCheckedLibraryFiles) {
  struct Case {
    const char* identifier;
    bool resolved;
    bool filesChecked;
    const char* part;
    bool available;
  };
  // A version counts as unavailable only when three things hold: the item comes from the library
  // plugin, it is resolved, and its files were checked. Then the part must say both accessible and
  // exists, and a missing exists counts as no. In the last three rows one of the conditions fails,
  // so accessible 0 is ignored.
  const Case cases[] = {
      {"com.zelkapp.plugins.library", true, true, R"(accessible="1" exists="1")", true},
      {"com.zelkapp.plugins.library", true, true, R"(accessible="0" exists="1")", false},
      {"com.zelkapp.plugins.library", true, true, R"(accessible="1")", false},
      {"com.zelkapp.plugins.library", true, false, R"(accessible="0")", true},
      {"com.zelkapp.plugins.library", false, true, R"(accessible="0")", true},
      {"com.zelkapp.plugins.other", true, true, R"(accessible="0")", true},
  };
  for (const Case& c : cases) {
    auto item = readMediaItem(std::string("<Video key=\"/k\" identifier=\"") + c.identifier + "\"><Media><Part key=\"/p\" " +
                     c.part + "/></Media></Video>");
    // These flags are set on the media object, while isAvailable is asked of its version, which
    // has to look them up in its parent.
    item->setResolved(c.resolved);
    item->setFilesChecked(c.filesChecked);
    EXPECT_EQ(item->items().front()->isAvailable(), c.available) << c.identifier << " " << c.part;
  }
}

// --- Parts and streams ---------------------------------------------------------------

TEST(MediaItemTest, PartTranscodeStateAndStreamLanguage) {
  XMLSnippet doc(R"(<Part key="/p" transcodeState="transcoding" transcodeStateContext="ioError" syncId="3"><Stream id="1"/></Part>)");
  auto part = JXCMediaPart::withXMLElement(doc.root());
  ASSERT_TRUE(part);
  EXPECT_EQ(part->transcodeState(), JXCTranscodeState::transcoding);
  EXPECT_EQ(part->transcodeStateContext(), JXCTranscodeStateContext::ioError);
  // The state is held as a typed field. If it stayed in the extra data as well, there would be two
  // sources for one attribute when writing.
  EXPECT_FALSE(part->extraData().contains("transcodeState"));
  // The written form has the transcode attributes after the others, wherever they stood in the
  // input. The stream came without a language and is written with Unknown.
  EXPECT_EQ(zelk::test::xmlText(*part),
            R"(<Part key="/p" syncId="3" transcodeState="transcoding" transcodeStateContext="ioError">)"
            R"(<Stream id="1" language="Unknown"/></Part>)");
  XMLSnippet unknown(R"(<Part key="/p" transcodeState="sideways"/>)");
  auto other = JXCMediaPart::withXMLElement(unknown.root());
  EXPECT_EQ(other->transcodeState(), JXCTranscodeState::none);
  // A text that names no known state reads as none, and the description prints the state as a
  // number, here 0.
  EXPECT_NE(other->description().find("transcodeState=0"), std::string::npos) << other->description();
  EXPECT_EQ(part->streams().front()->language(), "Unknown");
}

TEST(MediaItemTest, StreamTitles) {
  struct Case {
    const char* language;
    const char* codec;
    std::int32_t channels;
    const char* title;
  };
  // dca is shown as DTS, and other codecs in capitals. Only some channel counts add a layout: 6
  // gives 5.1 and 2 gives Stereo, while 1 and 8 add nothing, so the last two titles end after the
  // codec.
  const Case cases[] = {
      {"English", "dca", 6, "English (DTS 5.1)"}, {"English", "aac", 2, "English (AAC Stereo)"},
      {"Deutsch", "flac", 1, "Deutsch (FLAC)"},   {"Italiano", "dca-ma", 8, "Italiano (DTS-MA)"},
  };
  for (const Case& c : cases) {
    auto stream = makeRef<JXCMediaStream>();
    stream->setLanguage(std::string(c.language));
    stream->setCodec(std::string(c.codec));
    stream->setChannels(c.channels);
    EXPECT_EQ(stream->formattedTitle(), c.title);
  }
}

TEST(MediaItemTest, PartsAreEqualOnTheSameServerWithTheSameKey) {
  auto server = makeRef<TestServer>(std::string("a"));
  auto other = makeRef<TestServer>(std::string("a"));
  // A null key leaves the key unset, which is not the same as an empty key. The last comparison
  // needs this.
  auto part = [](const char* key, const Ref<JXCServer>& s) {
    auto p = makeRef<JXCMediaPart>();
    if (key) p->setKey(std::string(key));
    p->setServer(s);
    return p;
  };
  EXPECT_TRUE(part("/p", server)->isEqual(part("/p", server).get()));
  EXPECT_FALSE(part("/p", server)->isEqual(part("/p", other).get())) << "another record of the same identifier";
  EXPECT_FALSE(part("/p", server)->isEqual(part("/q", server).get()));
  // Two parts without a key are not equal even on one server, because nothing shows that they are
  // the same file.
  EXPECT_FALSE(part(nullptr, server)->isEqual(part(nullptr, server).get()));
  // startOffset adds whole seconds of each earlier part.
  auto item = makeRef<JXCMediaItem>();
  auto a = part("/1", server), b = part("/2", server), c = part("/3", server);
  // Durations are in milliseconds. The first part gives 1500 whole seconds, with the remaining 999
  // ms dropped, and the second gives 2000, so the third part starts at 3500.
  a->setDuration(1500999);
  b->setDuration(2000000);
  item->setParts({a, b, c});
  // A part finds the ones before it through its parent, so the parent has to be set before
  // startOffset is asked.
  for (auto& p : item->parts()) p->setParent(item);
  EXPECT_EQ(c->startOffset(), 3500);
  EXPECT_EQ(a->startOffset(), 0);
}

TEST(MediaItemTest, SelectingAStreamMarksItAndTellsTheServer) {
  LoopbackHTTPServer http;
  std::atomic<int> puts{0};
  http.http().Put(R"(/library/parts/(.*))", [&](const testhttp::Request&, testhttp::Response& res) {
    ++puts;
    res.status = 500;  // the local choice stands whatever the answer
  });
  ASSERT_TRUE(http.start());
  auto server = makeRef<MediaTestServer>("srv", http.port());
  // Streams are sorted by language, so the letters a to e keep them in document order. That makes
  // audio[1] the stream with id 7.
  XMLSnippet doc(R"(<Part id="42" key="/p"><Stream id="1" streamType="1" language="a"/>)"
                 R"(<Stream id="2" streamType="2" selected="1" language="b"/><Stream id="7" streamType="2" language="c"/>)"
                 R"(<Stream id="9" streamType="3" selected="1" language="d"/><Stream id="10" streamType="3" language="e"/></Part>)");
  auto part = JXCMediaPart::withXMLElement(doc.root());
  part->setServer(server);
  auto audio = part->allStreamsWithType(JXCMediaStreamTypeAudio);

  // Selecting 7 clears the mark on 2, the other audio stream. Subtitle 9 stays marked, because a
  // selection touches only streams of its own type.
  part->selectStream(audio[1], JXCMediaStreamTypeAudio);
  EXPECT_EQ(selectedIds(part), (std::vector<std::string>{"7", "9"}));
  // A null stream means no stream of this type. The mark on 9 goes away and 10 does not take its
  // place.
  part->selectStream(nullptr, JXCMediaStreamTypeSubtitle);
  EXPECT_EQ(selectedIds(part), (std::vector<std::string>{"7"}));
  EXPECT_FALSE(part->externalSubtitleStreamSelected());

  auto requests = http.requests("/library/parts/42");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].get_param_value("audioStreamID"), "7");
  // Turning subtitles off still sends the parameter, with an empty value. Leaving it out would
  // tell the server nothing about the choice.
  EXPECT_TRUE(requests[1].has_param("subtitleStreamID"));
  EXPECT_EQ(requests[1].get_param_value("subtitleStreamID"), "");
  EXPECT_EQ(puts.load(), 2);

  // Texts from the server cannot leave their place in the path or query.
  XMLSnippet hostile(R"(<Part id="1/../../system?x=1" key="/p"><Stream id="5&amp;admin=1" streamType="2"/></Part>)");
  auto odd = JXCMediaPart::withXMLElement(hostile.root());
  odd->setServer(server);
  odd->selectStream(odd->streams().front(), JXCMediaStreamTypeAudio);
  ASSERT_EQ(http.requestCount(), 3u);
  // The lookup uses the decoded path, while target holds the text as it was sent. Only target
  // shows that the slashes and the question mark of the id travelled as %2F and %3F.
  auto encoded = http.requests("/library/parts/1/../../system?x=1");
  ASSERT_EQ(encoded.size(), 1u);
  EXPECT_EQ(encoded[0].target, "/library/parts/1%2F..%2F..%2Fsystem%3Fx%3D1?audioStreamID=5%26admin%3D1")
      << "the part id arrives as one path piece";
  // The XML parser turns the entity into a plain ampersand, so the stream id is 5&admin=1. It
  // arrives whole as one value and does not split off an admin parameter.
  EXPECT_EQ(encoded[0].get_param_value("audioStreamID"), "5&admin=1");
  EXPECT_FALSE(encoded[0].has_param("admin"));
}

TEST(MediaItemTest, ExternalSubtitleIsOneWithoutAnIndex) {
  XMLSnippet doc(R"(<Video key="/k"><Media><Part key="/p"><Stream id="1" streamType="3" language="x" selected="1"/>)"
                 R"(</Part></Media></Video>)");
  auto item = JXCMediaObject::withXMLElement(doc.root());
  EXPECT_TRUE(item->firstPart()->externalSubtitleStreamSelected());
  // The version gives the answer of its part: the selected subtitle has no index attribute, so it
  // is taken as a file of its own and not as a track inside the media file.
  EXPECT_TRUE(item->items().front()->externalSubtitleStreamSelected());
  EXPECT_FALSE(item->firstPart()->selectedStreamWithType(JXCMediaStreamTypeAudio)) << "no audio stream is marked";
  EXPECT_FALSE(item->firstPart()->selectedStreamWithType(JXCMediaStreamTypeVideo)) << "there is no video stream";
}

// --- Where a part's file comes from ----------------------------------------------------

class PartURLTest : public testing::Test {
 protected:
  // Builds an item of the given kind whose list belongs to this device's server and returns its
  // first part. The tag matters because video is handled differently from photos and music. Tag
  // and key are pasted into the XML, so they must not contain quotes or markup characters.
  Ref<JXCMediaPart> devicePart(const std::string& tag, const std::string& key) {
    auto list = makeRef<JXCContainer>();
    list->setServer(JXDeviceServer::currentServer());
    holder_ = readMediaItem("<" + tag + " key=\"/library/metadata/5\"><Media><Part key=\"" + key + "\"/></Media></" + tag + ">");
    holder_->setContainer(list);
    lists_.push_back(list);
    return holder_->firstPart();
  }
  // Holds only the latest item, as each call of devicePart replaces it. The lists below are all
  // kept until the test ends.
  Ref<JXCMediaObject> holder_;
  std::vector<Ref<JXCContainer>> lists_;
};

TEST_F(PartURLTest, VideoOnThisDeviceComesFromSyncStorage) {
  Ref<JXCSyncManager> sync = JXCSyncManager::sharedManager();
  std::string inside = "file://" + sync->localStoragePath() + "/sync/a/b/movie.mkv";
  LogCapture log;
  EXPECT_EQ(devicePart("Video", inside)->URL(), inside) << "a file inside sync storage is its own URL";
  // The capture starts before the URL is asked for, since the message is logged while the URL is
  // being made.
  EXPECT_TRUE(log.contains("Generating local video URL for " + inside));

  auto part = devicePart("Video", "/library/parts/6011/file.mkv");
  // A library key is not a path on this device, so the sync manager translates it to the local
  // copy. The part must give exactly the manager's answer.
  EXPECT_EQ(part->URL(), sync->localURLForServer(JXDeviceServer::currentServer(), "/library/parts/6011/file.mkv"));

  // Photos and music on this device come from its own HTTP server.
  EXPECT_EQ(devicePart("Photo", "/sync/a/b/pic.jpg")->URL(), "http://127.0.0.1:32400/sync/a/b/pic.jpg");
  // The key is appended to the loopback address unchanged, without going through the sync
  // manager's translation.
  EXPECT_EQ(devicePart("Track", "/library/parts/1/song.mp3")->URL(), "http://127.0.0.1:32400/library/parts/1/song.mp3");
}

TEST_F(PartURLTest, FileKeysOutsideSyncStorageAreRefused) {
  Ref<JXCSyncManager> sync = JXCSyncManager::sharedManager();
  const std::string root = sync->localStoragePath();
  std::filesystem::create_directories(root + "/sync");
  std::string outside = zelk::test::makeTempDir("outside-sync");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the link to its folder is made.
  std::ofstream(outside + "/secret.txt") << "x";
  std::error_code ignored;
  // A link left over from an earlier run would make the creation of the new one throw. Passing an
  // error code keeps the removal itself from throwing.
  std::filesystem::remove(root + "/sync/escape", ignored);
  std::filesystem::create_directory_symlink(outside, root + "/sync/escape");

  LogCapture log;
  // Each key leaves sync storage in its own way: another root, dot segments, a link to a folder
  // outside, dots written as %2E, a foreign host, and a folder whose name merely begins with the
  // root's name. The last would pass a plain comparison of text prefixes, the link passes until it
  // is followed, and %2E passes until it is decoded.
  for (const std::string& key : std::vector<std::string>{
           "file:///etc/passwd", "file://" + root + "/../Documents/other.mkv", "file://" + root + "/sync/../../x.mkv",
        "file://" + root + "/sync/escape/secret.txt", "file://" + root + "/sync/%2E%2E/%2E%2E/x.mkv",
        "file://otherhost" + root + "/sync/a.mkv", "file://" + root + "Sibling/a.mkv"}) {
    EXPECT_EQ(devicePart("Video", key)->URL(), std::nullopt) << key;
  }
  EXPECT_TRUE(log.contains("Refusing local video URL outside sync storage"));
  // Inside, also through "." and ".." that stay inside.
  EXPECT_TRUE(devicePart("Video", "file://" + root + "/sync/a/../b/./c.mkv")->URL());
  // localhost is accepted as the host, unlike otherhost above, and %20 is a legal escape for a
  // space. The test does not create this file before asking for its URL.
  EXPECT_TRUE(devicePart("Video", "file://localhost" + root + "/sync/a%20b.mkv")->URL());
}

TEST_F(PartURLTest, PartsWithoutAnItemOrServerHaveNoURL) {
  auto loose = makeRef<JXCMediaPart>();
  loose->setKey(std::string("/library/parts/1/f"));
  // A key alone is not enough. This part has no version or item above it to supply a server.
  EXPECT_EQ(loose->URL(), std::nullopt);
  auto item = readMediaItem(R"(<Video key="/k"><Media><Part key="/library/parts/1/f"/></Media></Video>)");
  EXPECT_EQ(item->firstPart()->URL(), std::nullopt) << "no server";
}

// --- Resolution of indirect versions ----------------------------------------------------

class ResolveTest : public testing::Test {
 protected:
  // Sets up small routes that each play one kind of server answer. /indirect/1 leads to
  // /indirect/2 and then 3, which names a direct file, so the chain takes three loads. /loop names
  // itself and never ends. The others give a bare 404, an error with a readable body, an empty
  // list, and the two halves of a plugin callback.
  void SetUp() override {
    http_.http().Get("/indirect/(\\d+)", [this](const testhttp::Request& req, testhttp::Response& res) {
      // The route's pattern lets only digits through, so the conversion has a number to read.
      int n = std::stoi(req.matches[1]);
      ++hits_;
      // Each step names the next; step 3 is direct.
      bool direct = n >= 3;
      std::string next = direct ? "/library/parts/77/file.mkv" : "/indirect/" + std::to_string(n + 1);
      res.set_content(std::string("<MediaContainer><Video key=\"/v\"><Media videoResolution=\"720\"") +
                          (direct ? "" : " indirect=\"1\"") + "><Part key=\"" + next + "\" postURL=\"\"/></Media></Video></MediaContainer>",
                      "text/xml");
    });
    http_.http().Get("/loop", [this](const testhttp::Request&, testhttp::Response& res) {
      ++hits_;
      res.set_content(R"(<MediaContainer><Video key="/v"><Media indirect="1"><Part key="/loop"/></Media></Video></MediaContainer>)",
                      "text/xml");
    });
    http_.http().Get("/missing", [](const testhttp::Request&, testhttp::Response& res) { res.status = 404; });
    http_.http().Get("/refused", [](const testhttp::Request&, testhttp::Response& res) {
      // Status 500 comes with a body that holds its own code, 1001. The test for failed loads
      // expects that code and not the HTTP status.
      res.status = 500;
      res.set_content(R"(<Response code="1001" status="Media is offline"/>)", "text/xml");
    });
    http_.http().Get("/empty", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content("<MediaContainer size=\"0\"/>", "text/xml");
    });
    http_.http().Post("/callback", [this](const testhttp::Request& req, testhttp::Response& res) {
      ++hits_;
      // The body is kept so that a test can check what was posted, after resolve has returned.
      callbackBody_ = req.body;
      res.set_content(R"(<MediaContainer><Video key="/v"><Media><Part key="/library/parts/9/f.mp4"/></Media></Video></MediaContainer>)",
                      "text/xml");
    });
    http_.http().Get("/page", [](const testhttp::Request&, testhttp::Response& res) { res.set_content("page-body", "text/plain"); });
    ASSERT_TRUE(http_.start());
    // The port is known only once the server has started, so the server object is created last.
    server_ = makeRef<MediaTestServer>("srv", http_.port());
  }

  // Makes an item with one indirect version whose part key is the address to ask. extra is pasted
  // in as further attributes of the part, such as postURL. The item is kept in holder_, because
  // the version depends on it for its server.
  Ref<JXCMediaItem> indirectItem(const std::string& key, const std::string& extra = "") {
    holder_ = readMediaItem("<Video key=\"/library/metadata/1\"><Media indirect=\"1\"><Part key=\"" + key + "\" " + extra +
                   "/></Media></Video>");
    holder_->setServer(server_);
    return holder_->items().front();
  }

  // The routes count into the members declared after the server: it stops first.
  ~ResolveTest() override { http_.stop(); }

  LoopbackHTTPServer http_;
  Ref<MediaTestServer> server_;
  Ref<JXCMediaObject> holder_;
  // Atomic because the routes count on the HTTP server's side while the test thread is busy in
  // resolve and later reads the value.
  std::atomic<int> hits_{0};
  std::string callbackBody_;
};

TEST_F(ResolveTest, ADirectVersionNeedsNothing) {
  auto item = readMediaItem(R"(<Video key="/k"><Media><Part key="/p"/></Media></Video>)")->items().front();
  EXPECT_TRUE(item->resolve());
  // A version that is not indirect is reported as resolved at once. The item here has no server at
  // all, so a load could not have worked.
  EXPECT_EQ(http_.requestCount(), 0u);
}

TEST_F(ResolveTest, AChainOfIndirectionsEndsAtTheDirectVersion) {
  LogCapture log;
  auto item = indirectItem("/indirect/1");
  EXPECT_TRUE(item->resolve());
  EXPECT_FALSE(item->indirect());
  // Three loads are expected, for steps 1, 2 and 3. The third answer is direct, so its part key is
  // taken over and not loaded.
  EXPECT_EQ(hits_.load(), 3);
  ASSERT_EQ(item->parts().size(), 1u);
  EXPECT_EQ(item->parts().front()->key(), "/library/parts/77/file.mkv");
  // The parts came from another document, so they must be attached to this version. Without the
  // parent they could not find the item or the server for their URL.
  EXPECT_EQ(item->parts().front()->parent(), item);
  EXPECT_EQ(item->parts().front()->server(), server_);
  EXPECT_TRUE(log.contains("Resolving indirect part with key /indirect/1 on server"));
  EXPECT_TRUE(log.contains("Successfully resolved"));
}

TEST_F(ResolveTest, AServerThatAlwaysAnswersIndirectlyIsGivenUpOn) {
  LogCapture log;
  auto item = indirectItem("/loop");
  EXPECT_FALSE(item->resolve());
  // The limit counts loads, so the route is hit exactly kMaxIndirections times. Without a limit
  // this server would keep resolve running forever.
  EXPECT_EQ(hits_.load(), JXCMediaItem::kMaxIndirections);
  // After giving up, the version is still marked as indirect, so it is not taken for a playable
  // one.
  EXPECT_TRUE(item->indirect());
  EXPECT_TRUE(log.contains("Giving up resolving"));
}

TEST_F(ResolveTest, FailedLoadsEndUnresolved) {
  {
    LogCapture log;
    auto item = indirectItem("/missing");
    EXPECT_FALSE(item->resolve());
    // A 404 without a body leaves no error object, and the status shows up only in the log. A
    // caller therefore has to go by the result of resolve, as a missing error does not mean
    // success.
    EXPECT_FALSE(item->resolveError());
    EXPECT_TRUE(log.contains("(status: 404)"));
  }
  {
    auto item = indirectItem("/refused");
    EXPECT_FALSE(item->resolve());
    ASSERT_TRUE(item->resolveError());
    EXPECT_EQ(item->resolveError()->code(), 1001);
    // A failed load must not clear or replace the parts, because their key is the address that a
    // later attempt would ask.
    EXPECT_EQ(item->parts().front()->key(), "/refused") << "the parts stay as they were";
  }
  {
    auto item = indirectItem("/empty");
    EXPECT_FALSE(item->resolve());
    // The load itself succeeds here, but the list has no item to take parts from, so the version
    // remains indirect.
    EXPECT_TRUE(item->indirect());
  }
  {
    // No server: nothing to ask.
    auto item = readMediaItem(R"(<Video key="/k"><Media indirect="1"><Part key="/indirect/1"/></Media></Video>)")->items().front();
    EXPECT_FALSE(item->resolve());
  }
}

TEST_F(ResolveTest, APluginCallbackIsPostedWithTheLoad) {
  auto item = indirectItem("/callback", "postURL=\"" + http_.url("/page") + "\"");
  // The page named by postURL is fetched first, and its text is then posted to the part's key. The
  // direct part in that answer ends the resolving.
  EXPECT_TRUE(item->resolve());
  EXPECT_EQ(item->parts().front()->key(), "/library/parts/9/f.mp4");
  EXPECT_NE(callbackBody_.find("page-body"), std::string::npos);
  auto posts = http_.requests("/callback");
  ASSERT_EQ(posts.size(), 1u);
  // The address of the page goes along with the post as a parameter, so the receiver gets both the
  // text and where it came from.
  EXPECT_EQ(posts[0].get_param_value("postURL"), http_.url("/page"));
}

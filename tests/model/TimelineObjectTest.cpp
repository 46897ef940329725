/*
 * Checks how a timeline object turns XML attributes into typed fields and back, how it copies and
 * compares, and how three timelines become the document a controller reads. The small cases go
 * from text through readTimeline to fields, or from setters through writtenAttributes to text, so
 * the two directions can be checked apart or as a round trip. The document cases fill a
 * JXCPlayerState, build a container from it, compare the bytes with a stored fixture and then load
 * those bytes again. Tokens are followed through that path because they must stay in the player's
 * own timelines and out of the document.
 */
#include "model/JXCTimelineObject.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/JXCContainer.h"
#include "model/JXCMediaObject.h"
#include "playback/JXCPlayerState.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

using zelk::test::writtenAttributes;
using zelk::test::XMLSnippet;

namespace {

// The snippet is destroyed when this returns while the timeline lives on, so the tests that use
// the result also depend on the timeline holding its own copies of the attribute values.
Ref<JXCTimelineObject> readTimeline(std::string_view xml) {
  XMLSnippet doc(xml);
  return JXCTimelineObject::withXMLElement(doc.root());
}

// Copies by range, not as a C string, so a zero byte in the output would be kept and show up as a
// difference from the fixture.
std::string text(const platform::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A server that answers with one connection dictionary.
class ConnectedServer : public zelk::test::TestServer {
 public:
  ConnectedServer(std::string id, platform::Dictionary connection)
      : TestServer(std::move(id)), connection_(std::move(connection)) {}
  // Returns a copy of the stored dictionary on each call, so a caller that edits its result does
  // not change what the next call gets.
  std::optional<platform::Dictionary> currentConnection() const override { return connection_; }

 private:
  platform::Dictionary connection_;
};

}  // namespace

// Times in the XML are whole milliseconds and become seconds: 12345 / 1000 = 12.345. Volume is a
// percentage and becomes a fraction: 50 / 100 = 0.5. The controllable list is split at its commas
// with its order kept.
TEST(TimelineObjectTest, ReadingConvertsUnitsAndWords) {
  auto t = readTimeline(R"(<Timeline type="video" state="playing" time="12345" duration="7200000" seekRange="1000-7200000")"
                R"( volume="50" controllable="playPause,stop,seekTo" key="/k" port="32400" shuffle="1" repeat="2"/>)");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->type(), JXCTimelineType::video);
  EXPECT_EQ(t->state(), JXCTimelineState::playing);
  EXPECT_DOUBLE_EQ(t->time(), 12.345);
  EXPECT_DOUBLE_EQ(t->duration(), 7200);
  // The range is split at the dash and each half converted by itself: "1000-7200000" gives 1 and
  // 7200.
  EXPECT_DOUBLE_EQ(t->seekRangeStart(), 1);
  EXPECT_DOUBLE_EQ(t->seekRangeEnd(), 7200);
  EXPECT_FLOAT_EQ(t->volume(), 0.5f);
  EXPECT_EQ(t->controllable(), (std::vector<std::string>{"playPause", "stop", "seekTo"}));
  EXPECT_EQ(t->port(), 32400);
  EXPECT_TRUE(t->shuffle());
  EXPECT_EQ(t->repeat(), 2);
  // Attributes that parsing does not claim are left in extraData. Adding an attribute to the
  // element above without a field to take it makes this fail.
  EXPECT_TRUE(t->extraData().empty()) << "every attribute was taken";

  struct Word {
    const char* xml;
    JXCTimelineType type;
    JXCTimelineState state;
  };
  // The words are matched with their case: "Video" and "Playing" give none, the same result as
  // when the attributes are missing. The first four rows cover the state words that the element
  // above does not.
  const Word words[] = {
      {R"(<Timeline type="music" state="paused"/>)", JXCTimelineType::music, JXCTimelineState::paused},
      {R"(<Timeline type="photo" state="buffering"/>)", JXCTimelineType::photo, JXCTimelineState::buffering},
      {R"(<Timeline type="video" state="stopped"/>)", JXCTimelineType::video, JXCTimelineState::stopped},
      {R"(<Timeline type="video" state="error"/>)", JXCTimelineType::video, JXCTimelineState::error},
      {R"(<Timeline type="Video" state="Playing"/>)", JXCTimelineType::none, JXCTimelineState::none},
      {R"(<Timeline/>)", JXCTimelineType::none, JXCTimelineState::none},
  };
  for (const Word& w : words) {
    auto timeline = readTimeline(w.xml);
    EXPECT_EQ(timeline->type(), w.type) << w.xml;
    EXPECT_EQ(timeline->state(), w.state) << w.xml;
  }
  // Without type or state neither is written.
  auto bare = writtenAttributes(*readTimeline("<Timeline/>"));
  EXPECT_FALSE(bare.contains("type"));
  EXPECT_FALSE(bare.contains("state"));
}

// Two rules are held here. Writing needs a start of at least 0 and an end greater than the start.
// Reading needs exactly two parts around a dash, and otherwise leaves the fields as they were.
TEST(TimelineObjectTest, SeekRangeNeedsExactlyTwoEnds) {
  auto fromZero = readTimeline(R"(<Timeline seekRange="0-7200000"/>)");
  EXPECT_DOUBLE_EQ(fromZero->seekRangeStart(), 0);
  EXPECT_DOUBLE_EQ(fromZero->seekRangeEnd(), 7200);
  // An item played from its start has a range from 0: the controller must learn it.
  EXPECT_EQ(writtenAttributes(*fromZero).find("seekRange"), "0-7200000");
  // Each row breaks the writing rule in one way: an untouched 0 to 0, an empty range away from
  // zero, a reversed range, and a negative start with a valid end.
  struct Unwritten {
    double start, end;
  } unwritten[] = {{0, 0}, {5, 5}, {5, 4}, {-1, 10}};
  for (const auto& c : unwritten) {
    auto t = makeRef<JXCTimelineObject>();
    t->setSeekRangeStart(c.start);
    t->setSeekRangeEnd(c.end);
    EXPECT_FALSE(writtenAttributes(*t).contains("seekRange")) << c.start << "-" << c.end;
  }

  // One part, three parts and no text at all. The fields are set to 3 and 4 beforehand so that a
  // reader which took the first number, or reset both to 0, would be noticed.
  for (const char* range : {"5000", "1-2-3", ""}) {
    auto t = makeRef<JXCTimelineObject>(JXCTimelineType::video);
    t->setSeekRangeStart(3);
    t->setSeekRangeEnd(4);
    XMLSnippet doc(std::string("<Timeline seekRange=\"") + range + "\"/>");
    // Parses into an object that already holds values instead of making a new one, since a fresh
    // object could not show whether a refused range leaves the old values alone.
    t->parseXMLElement(doc.root());
    EXPECT_DOUBLE_EQ(t->seekRangeStart(), 3) << range;
    EXPECT_DOUBLE_EQ(t->seekRangeEnd(), 4) << range;
    EXPECT_EQ(writtenAttributes(*t).find("seekRange"), "3000-4000") << "written from the fields, not the text";
  }
}

// Fractions are cut off, not rounded: 12.3456 s is 12345.6 ms and is written as 12345, and a
// volume of 0.999 is 99.9 percent and is written as 99. Volume is held between 0 and 1 first, so
// 1.7 gives 100 and -0.2 gives 0, while a negative time keeps its sign.
TEST(TimelineObjectTest, WritingUsesWholeMillisecondsAndAClampedVolume) {
  struct Case {
    double time;
    float volume;
    const char* timeText;
    const char* volumeText;
  };
  // The 1.001 row guards the cut itself. That number has no exact double, so its product with 1000
  // may land just below 1001, and a bare truncation would then write 1000.
  const Case cases[] = {
      {12.3456, 0.5f, "12345", "50"}, {0, 1.7f, "0", "100"},  {1.001, -0.2f, "1001", "0"},
      {-2.5, 0.999f, "-2500", "99"},  {7200, 0.0f, "7200000", "0"},
  };
  for (const Case& c : cases) {
    auto t = makeRef<JXCTimelineObject>(JXCTimelineType::music);
    t->setTime(c.time);
    t->setVolume(c.volume);
    auto written = writtenAttributes(*t);
    EXPECT_EQ(written.find("time"), c.timeText) << c.time;
    EXPECT_EQ(written.find("volume"), c.volumeText) << c.volume;
    // Duration was not set, yet it is written as 0. Unlike the seek range, it has no condition for
    // being left out.
    EXPECT_EQ(written.find("duration"), "0");
    EXPECT_EQ(written.find("controllable"), "") << "always written";
    EXPECT_EQ(written.find("state"), "stopped");
    EXPECT_EQ(written.find("type"), "music");
  }
  // Whatever a player reports comes out as it came in.
  for (int level = 0; level <= 100; ++level) {
    // Most of these levels divided by 100 have no exact float form, so cutting the product without
    // allowing for that could lose one percent. Going through all 101 levels leaves no such value
    // untested.
    auto t = readTimeline(std::string("<Timeline volume=\"") + std::to_string(level) + "\"/>");
    EXPECT_EQ(writtenAttributes(*t).find("volume"), std::to_string(level));
  }
  // The same round trip for times, up to one millisecond past ten hours. Each value goes through a
  // double in seconds, 8279999 to 8279.999 for instance, and must come back to the same
  // millisecond.
  for (long ms : {1001L, 1003L, 4140250L, 8279999L, 36000001L}) {
    auto t = readTimeline("<Timeline time=\"" + std::to_string(ms) + "\" duration=\"" + std::to_string(ms) + "\"/>");
    auto written = writtenAttributes(*t);
    EXPECT_EQ(written.find("time"), std::to_string(ms));
    EXPECT_EQ(written.find("duration"), std::to_string(ms));
  }
}

// Two timelines count as equal when their copied fields match. Status and error stand outside
// that, so an equal pair may still differ in both.
TEST(TimelineObjectTest, CopiesAndEqualityLeaveOutStatusAndError) {
  // Every field altered in the list of changes below has a value here that differs from the
  // altered one. Keep it so when editing either place, or a change would have no effect and its
  // check would fail.
  auto a = readTimeline(R"(<Timeline type="video" state="paused" time="1000" address="10.0.0.2" port="32400" protocol="http")"
                R"( token="tok" machineIdentifier="m" key="/k" ratingKey="1" containerKey="/c" audioStreamID="2")"
                R"( videoStreamID="1" subtitleStreamID="3" mediaIndex="0" partIndex="1" partCount="2" repeat="1")"
                R"( shuffle="1" continuing="1" code="5" status="ok" controllable="a,b" volume="80" seekRange="1-2"/>)");
  auto b = makeRef<JXCTimelineObject>();
  b->updateValuesWithTimelineObject(*a);
  EXPECT_TRUE(b->isEqualToTimelineObject(*a));
  EXPECT_TRUE(b->isEqual(a.get()));
  EXPECT_FALSE(b->status()) << "status is not copied";
  // Both fields are now set on b and not so on a, which shows that equality passes over them and
  // does not merely find them equal.
  b->setStatus(std::string("different"));
  b->setError(platform::Error("X", 1));
  EXPECT_TRUE(b->isEqualToTimelineObject(*a));

  using Change = std::function<void(JXCTimelineObject&)>;
  // Each change touches one field of a fresh copy, so a field that the comparison forgets is
  // caught by its own entry. A list that is unset and a list that is shorter are separate cases.
  const Change changes[] = {
      [](JXCTimelineObject& t) { t.setToken(std::nullopt); },
      [](JXCTimelineObject& t) { t.setControllable(std::nullopt); },
      [](JXCTimelineObject& t) { t.setControllable(std::vector<std::string>{"a"}); },
      [](JXCTimelineObject& t) { t.setTime(1.0000001); },
      [](JXCTimelineObject& t) { t.setVolume(0.81f); },
      [](JXCTimelineObject& t) { t.setState(JXCTimelineState::playing); },
      [](JXCTimelineObject& t) { t.setContinuing(false); },
      [](JXCTimelineObject& t) { t.setPort(-1); },
      [](JXCTimelineObject& t) { t.setSeekRangeEnd(3); },
  };
  for (const Change& change : changes) {
    auto c = makeRef<JXCTimelineObject>();
    c->updateValuesWithTimelineObject(*a);
    change(*c);
    EXPECT_FALSE(c->isEqualToTimelineObject(*a));
  }
  // isEqual takes a pointer to another kind of object too, and must answer false for it instead of
  // treating it as a timeline.
  EXPECT_FALSE(a->isEqual(makeRef<JXCMediaObject>().get()));
  // The description prints the enum values as numbers: this paused video shows type 1 and state 3.
  // Reordering either enum changes this text.
  EXPECT_NE(a->description().find("{ type = 1, state = 3 }"), std::string::npos) << a->description();
}

// The two type tables must undo each other, with music on the timeline side standing for audio on
// the play queue side. A value outside the named ones falls back to none or to no name.
TEST(TimelineObjectTest, TypeTablesAndNewTimelines) {
  EXPECT_EQ(timelineTypeForMediaType(JXCPlayQueueMediaType::audio), JXCTimelineType::music);
  EXPECT_EQ(timelineTypeForMediaType(JXCPlayQueueMediaType::photo), JXCTimelineType::photo);
  EXPECT_EQ(timelineTypeForMediaType(JXCPlayQueueMediaType::video), JXCTimelineType::video);
  EXPECT_EQ(timelineTypeForMediaType(JXCPlayQueueMediaType::none), JXCTimelineType::none);
  // Passed as a number, since a value can reach the table without being one of the three media
  // types. It must land on none and not on a neighbouring entry.
  EXPECT_EQ(timelineTypeForMediaType(static_cast<JXCPlayQueueMediaType>(0)), JXCTimelineType::none);
  EXPECT_EQ(mediaTypeForTimelineType(JXCTimelineType::video), JXCPlayQueueMediaType::video);
  EXPECT_EQ(mediaTypeForTimelineType(JXCTimelineType::music), JXCPlayQueueMediaType::audio);
  EXPECT_EQ(mediaTypeForTimelineType(JXCTimelineType::photo), JXCPlayQueueMediaType::photo);
  EXPECT_EQ(mediaTypeForTimelineType(JXCTimelineType::none), JXCPlayQueueMediaType::none);
  EXPECT_EQ(playerLocationName(JXCPlayerLocation::fullScreenMusic), "fullScreenMusic");
  EXPECT_EQ(playerLocationName(JXCPlayerLocation::none), std::nullopt);
  EXPECT_EQ(playerLocationName(static_cast<JXCPlayerLocation>(9)), std::nullopt);

  auto fresh = makeRef<JXCTimelineObject>(JXCTimelineType::photo);
  EXPECT_EQ(fresh->state(), JXCTimelineState::stopped);
  // -1 marks a port that is not set. It is a field value and not something to send: the text below
  // has no port attribute.
  EXPECT_EQ(fresh->port(), -1);
  EXPECT_FALSE(fresh->controllable());
  // The whole text is compared, so the attribute order is fixed as well: the four that are written
  // even when unset come first, then type and state.
  EXPECT_EQ(zelk::test::xmlText(*fresh),
            R"(<Timeline controllable="" duration="0" time="0" volume="0" type="photo" state="stopped"/>)");
}

TEST(TimelineObjectTest, ATimelineForAnItem) {
  // The port arrives from the connection as text and has to be turned into a number for the
  // timeline. There is no scheme among the entries, which exercises the fallback to http.
  auto server = makeRef<ConnectedServer>("machine-1", platform::Dictionary{{"Host", std::string("10.0.0.7")},
                                                                          {"Port", std::string("32400")},
                                                                          {"AccessToken", std::string("tok")}});
  // The item has no server of its own here. Address, token and machine identifier are reached
  // through its container, and the container's path becomes the timeline's containerKey.
  auto list = makeRef<JXCContainer>();
  list->setServer(server);
  list->setPath(std::string("/library/sections/1/all"));
  XMLSnippet doc(R"(<Video key="/library/metadata/3" ratingKey="3" duration="5400000"/>)");
  auto movie = JXCMediaObject::withXMLElement(doc.root());
  movie->setContainer(list);
  auto t = JXCTimelineObject::timelineWithObject(movie);
  EXPECT_EQ(t->type(), JXCTimelineType::video);
  // Building a timeline for an item does not mean that it plays: the state begins as stopped
  // whatever the item is.
  EXPECT_EQ(t->state(), JXCTimelineState::stopped);
  EXPECT_EQ(t->address(), "10.0.0.7");
  EXPECT_EQ(t->port(), 32400);
  EXPECT_EQ(t->protocol(), "http") << "no scheme in the connection";
  EXPECT_EQ(t->token(), "tok");
  EXPECT_EQ(t->machineIdentifier(), "machine-1");
  EXPECT_EQ(t->key(), "/library/metadata/3");
  EXPECT_EQ(t->ratingKey(), "3");
  EXPECT_EQ(t->containerKey(), "/library/sections/1/all");
  EXPECT_DOUBLE_EQ(t->duration(), 5400);

  // This item has neither a container nor a duration. The type still comes from the element, the
  // duration falls back to 0 and the address stays unset.
  XMLSnippet photoDoc(R"(<Photo key="/library/metadata/8"/>)");
  auto photo = JXCTimelineObject::timelineWithObject(JXCMediaObject::withXMLElement(photoDoc.root()));
  EXPECT_EQ(photo->type(), JXCTimelineType::photo);
  EXPECT_DOUBLE_EQ(photo->duration(), 0);
  EXPECT_FALSE(photo->address()) << "no server";
}

// --- The timeline document -----------------------------------------------------------

struct DocumentCase {
  // File name below the model fixtures folder. It is also printed when a timeline differs after
  // reading back.
  const char* fixture;
  // Changes a newly made player state before the document is built from it. Doing nothing is
  // allowed and gives the stopped document.
  std::function<void(JXCPlayerState&)> setUp;
};

class TimelineDocumentTest : public testing::TestWithParam<DocumentCase> {};

// The document as a controller receives it, byte for byte.
TEST_P(TimelineDocumentTest, MatchesItsFixture) {
  JXCPlayerState state;
  GetParam().setUp(state);
  Ref<JXCContainer> document = JXCContainer::withPlayerState(state);
  std::string written = text(document->XMLData());
  // The text is printed on failure because any difference counts, attribute order and white space
  // included.
  EXPECT_EQ(written, zelk::test::readFixture(std::string("model/") + GetParam().fixture)) << written;
  // Looks for the word anywhere, so an attribute name and a leaked value are both caught, as the
  // value set in playing() contains it too. Other test data must therefore avoid the word.
  EXPECT_EQ(written.find("token"), std::string::npos);

  // Read back, it gives the same values.
  auto again = makeRef<JXCContainer>();
  ASSERT_TRUE(again->loadXMLData(written));
  EXPECT_EQ(again->commandID(), state.currentCommandID());
  // Both sides are optional: a location without a name has to come back as no value and not as an
  // empty string.
  EXPECT_EQ(again->location(), playerLocationName(state.location()));
  EXPECT_EQ(again->textFieldContent(), state.textFieldContent());
  EXPECT_EQ(again->textFieldFocused(), state.textFieldFocused());
  EXPECT_EQ(again->textFieldSecure(), state.textFieldSecure());
  auto children = again->children();
  // Stops here on a wrong count, because the loop indexes children and the state's timelines side
  // by side and relies on both having the same order.
  ASSERT_EQ(children.size(), 3u);
  auto timelines = state.allTimelines();
  for (size_t i = 0; i < 3; ++i) {
    auto timeline = std::dynamic_pointer_cast<JXCTimelineObject>(children[i]);
    ASSERT_TRUE(timeline);
    // The expectation is a copy of the state's timeline changed in the two ways that writing
    // changes it, so the state itself stays as the case set it up.
    auto expected = makeRef<JXCTimelineObject>();
    expected->updateValuesWithTimelineObject(*timelines[i]);
    expected->setToken(std::nullopt);
    // An unset list is written as an empty attribute, and reading that back gives a list with one
    // empty string, not an unset list.
    if (!expected->controllable()) expected->setControllable(std::vector<std::string>{""});
    EXPECT_TRUE(timeline->isEqualToTimelineObject(*expected)) << GetParam().fixture << " timeline " << i;
  }
}

// Gives the fields shared by the active cases, whatever state is passed. Call it before setting
// anything else, since it overwrites part count, part index and media index.
void playing(JXCTimelineObject& t, JXCTimelineState state) {
  t.setState(state);
  t.setAddress(std::string("10.0.0.7"));
  t.setPort(32400);
  t.setProtocol(std::string("http"));
  // Set so that the search for the word in the document has something to find if the token is not
  // removed.
  t.setToken(std::string("server-token-never-sent"));
  t.setMachineIdentifier(std::string("a1b2c3d4e5"));
  t.setContainerKey(std::string("/playQueues/12"));
  t.setPartCount(1);
  t.setPartIndex(0);
  t.setMediaIndex(0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryTypeAndState, TimelineDocumentTest,
    testing::Values(
        DocumentCase{"timeline-stopped.xml", [](JXCPlayerState&) {}},
        DocumentCase{"timeline-video-playing.xml",
                     [](JXCPlayerState& s) {
                       s.setCurrentCommandID(12);
                       s.setLocation(JXCPlayerLocation::fullScreenVideo);
                       JXCTimelineObject& v = *s.videoTimeline();
                       playing(v, JXCTimelineState::playing);
                       v.setKey(std::string("/library/metadata/4021"));
                       v.setRatingKey(std::string("4021"));
                       v.setAudioStreamID(9002);
                       v.setVideoStreamID(9001);
                       v.setSubtitleStreamID(9006);
                       // Replaces the 1 that playing() stored, so this line has to come after that
                       // call.
                       v.setPartCount(2);
                       // Times in these cases are whole milliseconds: 1825.123 is written as
                       // 1825123 and reads back as the same double. A finer fraction would be cut
                       // in writing and fail the exact comparison afterwards.
                       v.setTime(1825.123);
                       v.setDuration(8280);
                       v.setSeekRangeStart(12.5);
                       v.setSeekRangeEnd(8280);
                       // A whole percentage, for the same reason: 0.53 is written as 53.
                       v.setVolume(0.53f);
                       v.setControllable(std::vector<std::string>{"playPause", "stop", "seekTo", "stepBack",
                                                                  "stepForward", "subtitleStream", "audioStream"});
                     }},
        DocumentCase{"timeline-video-buffering.xml",
                     [](JXCPlayerState& s) {
                       s.setCurrentCommandID(3);
                       JXCTimelineObject& v = *s.videoTimeline();
                       playing(v, JXCTimelineState::buffering);
                       v.setKey(std::string("/library/metadata/7"));
                       // One millisecond, the smallest time above zero that can be written. If it
                       // were cut to 0 the timeline would seem not to have started.
                       v.setTime(0.001);
                       v.setDuration(2700);
                     }},
        DocumentCase{"timeline-music-paused.xml",
                     [](JXCPlayerState& s) {
                       s.setCurrentCommandID(40);
                       s.setLocation(JXCPlayerLocation::fullScreenMusic);
                       JXCTimelineObject& m = *s.audioTimeline();
                       playing(m, JXCTimelineState::paused);
                       m.setKey(std::string("/library/metadata/880"));
                       m.setRatingKey(std::string("880"));
                       m.setShuffleEnabled(true);
                       m.setRepeatMode(1);
                       m.setContinuing(true);
                       m.setTime(61.5);
                       m.setDuration(215.04);
                       m.setVolume(1.0f);
                       m.setControllable(std::vector<std::string>{"playPause", "skipNext", "skipPrevious", "shuffle",
                                                                  "repeat", "volume"});
                     }},
        DocumentCase{"timeline-music-error.xml",
                     [](JXCPlayerState& s) {
                       // A negative command ID has to come through the read-back comparison
                       // unchanged as well.
                       s.setCurrentCommandID(-1);
                       s.setLocation(JXCPlayerLocation::navigation);
                       JXCTimelineObject& m = *s.audioTimeline();
                       playing(m, JXCTimelineState::error);
                       m.setKey(std::string("/library/metadata/881"));
                       m.setCode(2001);
                       // Equality ignores status, so the comparison with the fixture's bytes is
                       // what would catch this text in the document.
                       m.setStatus(std::string("not copied into the document"));
                     }},
        DocumentCase{"timeline-photo-playing.xml",
                     [](JXCPlayerState& s) {
                       s.setCurrentCommandID(7);
                       s.setLocation(JXCPlayerLocation::fullScreenPhoto);
                       JXCTimelineObject& p = *s.imageTimeline();
                       playing(p, JXCTimelineState::playing);
                       p.setKey(std::string("/library/metadata/5150"));
                       p.setControllable(std::vector<std::string>{"skipNext", "skipPrevious"});
                     }},
        DocumentCase{"timeline-photo-unknown-state.xml",
                     [](JXCPlayerState& s) {
                       s.setLocation(JXCPlayerLocation::navigation);
                       s.setTextFieldContent(std::string("The Long Har"));
                       s.setTextFieldFocused(std::string("search"));
                       s.setTextFieldSecure(true);
                       // A timeline whose state is none is written without the state attribute,
                       // which reads back as none.
                       s.imageTimeline()->setState(JXCTimelineState::none);
                     }}));

// The document must be built from copies. Clearing the token on the state's own timeline would
// hide it from the document just as well, but the player would lose it.
TEST(TimelineDocumentTest, TheStatesOwnTimelinesKeepTheirToken) {
  JXCPlayerState state;
  state.videoTimeline()->setToken(std::string("tok"));
  Ref<JXCContainer> document = JXCContainer::withPlayerState(state);
  EXPECT_EQ(state.videoTimeline()->token(), "tok");
  for (const auto& child : document->children()) {
    auto timeline = std::dynamic_pointer_cast<JXCTimelineObject>(child);
    ASSERT_TRUE(timeline);
    // Compares the pointers, not the values: a child that shared the object would also share later
    // changes to it.
    EXPECT_NE(timeline, state.videoTimeline());
    EXPECT_FALSE(timeline->token());
  }
}

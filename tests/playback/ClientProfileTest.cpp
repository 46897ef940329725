// Client profiles: file names, limitations, rules read from small XML
// fixtures, redirects and the choice of a profile, and playability.
#include "playback/JXCClientProfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "playback/JXCAudioProfile.h"
#include "playback/JXCClientProfileManager.h"
#include "playback/JXCImageProfile.h"
#include "playback/JXCMediaProfileLimitation.h"
#include "playback/JXCVideoProfile.h"
#include "platform/Dispatch.h"
#include "platform/RunLoop.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

using zelk::test::FrameworkLogCapture;
using zelk::test::mediaServer;
using zelk::test::writeFile;

namespace {

// A phone's profile: h264 video up to 1280x720 with aac (stereo) or ac3
// (5.1) audio and tx3g subtitles; stereo mp3 music; jpeg photos.
constexpr std::string_view kPhoneProfile = R"(<?xml version="1.0"?>
<Client>
  <DirectPlayProfiles>
    <VideoProfile container="mp4" codec="h264" audioCodec="aac,ac3" subtitleFormat="tx3g"/>
    <VideoProfile container="mpegts" codec="h264" protocol="hls" audioCodec="aac"/>
    <VideoProfile container="mkv" codec="h264" audioCodec="aac"/>
    <MusicProfile container="mp3" codec="mp3"/>
    <MusicProfile container="mp4" codec="aac" protocol=""/>
    <PhotoProfile container="jpeg" codec="ignored"/>
  </DirectPlayProfiles>
  <CodecProfiles>
    <VideoCodec name="h264">
      <Limitations>
        <UpperBound name="video.width" value="1280"/>
        <UpperBound name="video.height" value="720"/>
        <Match name="video.level" regex="^4"/>
        <LowerBound value="3"/>
      </Limitations>
    </VideoCodec>
    <VideoAudioCodec name="aac">
      <Limitations><UpperBound name="audio.channels" value="2"/></Limitations>
    </VideoAudioCodec>
    <VideoAudioCodec name="ac3">
      <Limitations><UpperBound name="audio.channels" value="6"/></Limitations>
    </VideoAudioCodec>
    <MusicCodec name="mp3">
      <Limitations>
        <UpperBound name="audio.channels" value="2"/>
        <LowerBound name="audio.channels" value="1"/>
      </Limitations>
    </MusicCodec>
    <PhotoCodec name="ignored">
      <Limitations><UpperBound name="photo.width" value="10"/></Limitations>
    </PhotoCodec>
  </CodecProfiles>
</Client>)";

// Parses the XML anew on each call, so no test sees another's profile object. The name is passed
// apart from the XML because the device type and version come from it: "iOS-iPhone-5,1" gives
// iPhone, major 5, minor 1.
Ref<JXCClientProfile> phoneProfile() { return JXCClientProfile::withData("iOS-iPhone-5,1", kPhoneProfile); }

// The tables below use type 1 for video, 2 for audio and 3 for subtitles. The default of -1 for
// channels, width and height stands for an attribute the server did not send. The index tells
// embedded from external subtitles: 2 is embedded, -1 is external.
Ref<JXCMediaStream> stream(std::int32_t type, std::optional<std::string> codec, std::int32_t channels = -1,
                           std::int32_t width = -1, std::int32_t height = -1, std::int32_t index = 0,
                           std::optional<std::string> format = std::nullopt) {
  auto s = makeRef<JXCMediaStream>();
  s->setType(type);
  s->setCodec(std::move(codec));
  s->setChannels(channels);
  s->setWidth(width);
  s->setHeight(height);
  s->setIndex(index);
  s->setFormat(std::move(format));
  return s;
}

// Sets both bounds and the pattern every time, so a row has to spell out the parts it does not
// use: an upper bound of 0 sets no limit, and nullopt means there is no pattern to match.
Ref<JXCMediaProfileLimitation> limitation(long lower, long upper, std::optional<std::string> match) {
  auto l = makeRef<JXCMediaProfileLimitation>();
  l->setLowerBound(lower);
  l->setUpperBound(upper);
  l->setMatch(std::move(match));
  return l;
}

// Gives each test a directory of its own to fill with profile files. A test writes its files first
// and builds the manager afterwards, because the manager reads the directory in its constructor.
class ClientProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = zelk::test::makeTempDir("profiles-" + std::to_string(++counter_)); }
  // Returns the full path, so a test can hand the new file straight to the JXCClientProfile
  // constructor. The base name matters as much as the content, since device type and version are
  // parsed from it.
  std::string file(const std::string& name, std::string_view xml) {
    std::string path = dir_ + "/" + name;
    writeFile(path, xml);
    return path;
  }
  // The target is a profile name without the .xml extension, such as "iOS-iPhone-5,1". It goes
  // into the attribute unescaped, so it must not contain quotes or markup.
  static std::string redirectTo(const std::string& name) { return "<Client redirect=\"" + name + "\"/>"; }
  // A profile file whose one music rule names it, so tests can tell files apart.
  static std::string tagged(const std::string& tag) {
    return "<Client><DirectPlayProfiles><MusicProfile container=\"" + tag +
           "\" codec=\"mp3\"/></DirectPlayProfiles></Client>";
  }
  // Reads back the tag that tagged() stored as the container of the first music rule. A null
  // profile, a missing rule list and an empty one all give "-", which lets the tables write "no
  // profile" as a plain string. A rule without a container gives "?", so it cannot pass for a
  // missing profile.
  static std::string tagOf(const Ref<JXCClientProfile>& profile) {
    if (!profile || !profile->audioProfiles() || profile->audioProfiles()->empty()) return "-";
    return profile->audioProfiles()->front()->container().value_or("?");
  }

  std::string dir_;
  // Static because gtest builds a new fixture object for every test: an ordinary member would
  // start at 0 each time and all the tests would ask for the name "profiles-1".
  static inline int counter_ = 0;
};

}  // namespace

// --- Names -------------------------------------------------------------------------

TEST_F(ClientProfileTest, ProfileNames) {
  // For rows with parses set to false the type and the numbers are placeholders that the loop does
  // not read.
  struct Case {
    const char* name;
    bool parses;
    JXCDeviceType type;
    long major, minor;
  };
  // A name has to be "iOS", a device and a version, joined by dashes, with exactly one comma in
  // the version. The prefix is case-sensitive, and a fourth dash part or a third number makes the
  // name fail. An unknown device such as "Watch" still parses, with type unknown.
  const Case cases[] = {
      {"iOS-iPhone-5,2", true, JXCDeviceType::iPhone, 5, 2},
      {"iOS-iPad-3,4", true, JXCDeviceType::iPad, 3, 4},
      {"iOS-iPod-5,1", true, JXCDeviceType::iPod, 5, 1},
      {"iOS-iPhoneX-10,3", true, JXCDeviceType::iPhone, 10, 3},  // by prefix
      {"iOS-Watch-1,1", true, JXCDeviceType::unknown, 1, 1},
      {"iOS-iPad-x,4b", true, JXCDeviceType::iPad, 0, 4},        // leading digits, 0 without
      {"iOS-iPad-3.4", false, {}, 0, 0},
      {"tvOS-iPad-3,4", false, {}, 0, 0},
      {"ios-iPad-3,4", false, {}, 0, 0},
      {"iOS-iPad-3,4-b", false, {}, 0, 0},
      {"iOS-iPad-3,4,5", false, {}, 0, 0},
      {"iOS-iPad", false, {}, 0, 0},
      {"", false, {}, 0, 0},
  };
  for (const Case& c : cases) {
    // Preset so that a write shows. No row expects 77, and the rows that fail do not name an iPod,
    // so finding these values again after a failed parse means the outputs were left alone.
    JXCDeviceType type = JXCDeviceType::iPod;
    long major = 77, minor = 77;
    EXPECT_EQ(JXCClientProfile::parseProfileName(c.name, &type, &major, &minor), c.parses) << c.name;
    if (c.parses) {
      EXPECT_EQ(type, c.type) << c.name;
      EXPECT_EQ(major, c.major) << c.name;
      EXPECT_EQ(minor, c.minor) << c.name;
    } else {
      EXPECT_EQ(type, JXCDeviceType::iPod) << "untouched: " << c.name;
      EXPECT_EQ(major, 77) << c.name;
    }
  }
  auto profile = JXCClientProfile::withData("iOS-iPhone-5,2", "<Client/>");
  // The description joins device and version without the dash of the file name, so
  // "iOS-iPhone-5,2" appears as "iPhone5,2".
  EXPECT_NE(profile->description().find("{ iPhone5,2 }"), std::string::npos) << profile->description();
}

TEST_F(ClientProfileTest, FilesLoadByNameAndExtension) {
  file("iOS-iPad-3,4.xml", "<Client/>");
  file("iOS-iPad-3.4.xml", "<Client/>");
  file("tvOS-iPad-3,4.xml", "<Client/>");
  file("iOS-iPad-3,4-b.xml", "<Client/>");
  file("iOS-iPad-2,1.XML", "<Client/>");  // not loaded
  file("README.txt", "not a profile");
  JXCClientProfileManager manager(dir_);
  // Six files are written and four count: the extension test is case-sensitive, which drops
  // "iOS-iPad-2,1.XML", and README.txt is no XML file. Whether the name parses plays no part in
  // what is loaded.
  ASSERT_EQ(manager.internalProfiles().size(), 4u);
  // Counts by kind rather than by position, so the test does not depend on the order in which the
  // directory is listed.
  int parsed = 0, empty = 0;
  for (const auto& p : manager.internalProfiles()) {
    if (p->deviceType() == JXCDeviceType::iPad && p->majorVersion() == 3 && p->minorVersion() == 4)
      ++parsed;
    else if (p->deviceType() == JXCDeviceType::unknown && p->majorVersion() == 0 && p->minorVersion() == 0)
      ++empty;
  }
  EXPECT_EQ(parsed, 1);
  EXPECT_EQ(empty, 3) << "names that do not parse give empty profiles, still added";

  // The capture has to exist before the manager, because the directory is read, and the error
  // logged, during construction. A missing directory leaves an empty, usable manager.
  FrameworkLogCapture log;
  JXCClientProfileManager missing(dir_ + "/nowhere");
  EXPECT_TRUE(missing.internalProfiles().empty());
  EXPECT_TRUE(log.contains("Error loading directory at path"));
}

TEST_F(ClientProfileTest, UnreadableOrForeignFilesHaveNoRules) {
  FrameworkLogCapture log;
  // The elements are never closed, so the XML does not parse. The device type is still set, as it
  // comes from the file name and not from the content.
  auto broken = makeRef<JXCClientProfile>(file("iOS-iPhone-4,1.xml", "<Client><DirectPlayProfiles>"));
  EXPECT_EQ(broken->deviceType(), JXCDeviceType::iPhone);
  EXPECT_FALSE(broken->videoProfiles());
  EXPECT_TRUE(log.contains("Error loading client profile XML"));

  // This file is never written. Version and type are again taken from the path, and the rule lists
  // stay absent.
  auto missing = makeRef<JXCClientProfile>(dir_ + "/iOS-iPhone-4,2.xml");
  EXPECT_EQ(missing->minorVersion(), 2);
  EXPECT_FALSE(missing->audioProfiles());

  // Paths are taken from the document: another root element has no rules.
  auto foreign = JXCClientProfile::withData(
      "iOS-iPhone-4,3", "<Device><DirectPlayProfiles><MusicProfile container=\"mp3\" codec=\"mp3\"/>"
                        "</DirectPlayProfiles></Device>");
  // A document that parses has a rule list even when nothing in it matches, while one that fails
  // to load has none. Code that reads the rules must therefore check for null and for empty, as
  // tagOf() does.
  ASSERT_TRUE(foreign->audioProfiles());
  EXPECT_TRUE(foreign->audioProfiles()->empty());
}

// --- Limitations and rules ---------------------------------------------------------------

TEST_F(ClientProfileTest, LimitationTests) {
  struct Case {
    long lower, upper;
    std::optional<std::string> match;
    long value;
    bool satisfied;
  };
  // Both bounds are inclusive: with an upper bound of 2, the value 2 passes and 6 fails. An upper
  // bound of 0 or -1 sets no limit, but a lower bound of -1 is compared, so -2 fails against it.
  // The pattern is searched for in the decimal text, so "2" is found in 12, while "^(1|2)$" has to
  // cover the whole number and rejects 12. A pattern that does not compile fails the value.
  const Case cases[] = {
      {0, 2, std::nullopt, 1, true},     {0, 2, std::nullopt, 2, true},    {0, 2, std::nullopt, 6, false},
      {0, -1, std::nullopt, 99, true},   // a missing value reads -1: no upper bound
      {-1, 0, std::nullopt, -1, true},   {-1, 0, std::nullopt, -2, false},
      {3, 0, std::nullopt, 2, false},    {3, 0, std::nullopt, 3, true},
      {0, 0, "^(1|2)$", 2, true},        {0, 0, "^(1|2)$", 12, false},
      {0, 0, "2", 12, true},             {0, 10, "2", 12, false},          // the bound first
      {0, 0, "(", 1, false},             // does not compile
  };
  for (const Case& c : cases)
    EXPECT_EQ(limitation(c.lower, c.upper, c.match)->isSatisfiedByValue(c.value), c.satisfied)
        << c.lower << " " << c.upper << " " << c.match.value_or("-") << " " << c.value;
  FrameworkLogCapture log;
  EXPECT_FALSE(limitation(0, 0, std::string("[a"))->isSatisfiedByValue(1));
  EXPECT_TRUE(log.contains("Error creating regex with pattern: [a"));
}

TEST_F(ClientProfileTest, RulesAndTheirLimitations) {
  auto profile = phoneProfile();
  // Must be an ASSERT: the lists can be null, and the lines after it dereference them.
  ASSERT_TRUE(profile->videoProfiles() && profile->audioProfiles() && profile->imageProfiles());
  ASSERT_EQ(profile->videoProfiles()->size(), 3u);
  ASSERT_EQ(profile->audioProfiles()->size(), 2u);
  ASSERT_EQ(profile->imageProfiles()->size(), 1u);

  const auto& video = profile->videoProfiles()->front();
  EXPECT_EQ(video->container(), "mp4");
  EXPECT_EQ(video->codec(), "h264");
  EXPECT_FALSE(video->protocol());
  EXPECT_EQ(video->audioCodecs(), (std::vector<std::string>{"aac", "ac3"}));
  EXPECT_EQ(video->subtitleFormats(), (std::vector<std::string>{"tx3g"}));
  // Children without a name are skipped; every named child makes one.
  EXPECT_EQ(video->limitations().size(), 4u);
  // The four are video.width, video.height and video.level from the h264 codec, and one
  // audio.channels entry that aac and ac3 share. The LowerBound child of h264 has no name and adds
  // nothing.
  EXPECT_EQ(video->limitationNamed("video.width")->upperBound(), 1280);
  EXPECT_EQ(video->limitationNamed("video.level")->match(), "^4");
  // ac3 comes after aac in the list: its channel limit wins for every stream.
  EXPECT_EQ(video->limitationNamed("audio.channels")->upperBound(), 6);
  // Rule 2 is the mkv one, which has no subtitleFormat attribute. Its list is then absent, not an
  // empty vector.
  EXPECT_FALSE(profile->videoProfiles()->at(2)->subtitleFormats());

  const auto& mp3 = profile->audioProfiles()->front();
  // UpperBound and LowerBound children with the same name fill one limitation between them, here a
  // range of 1 to 2 channels.
  EXPECT_EQ(mp3->limitationNamed("audio.channels")->upperBound(), 2);
  EXPECT_EQ(mp3->limitationNamed("audio.channels")->lowerBound(), 1);
  EXPECT_FALSE(profile->audioProfiles()->at(1)->protocol()) << "an empty attribute counts as absent";
  EXPECT_EQ(profile->imageProfiles()->front()->limitations().size(), 1u) << "kept, never consulted";

  // A codec name is a value in the search, never part of the path.
  auto quoted = JXCClientProfile::withData("iOS-iPhone-1,1", R"(<Client>
    <DirectPlayProfiles><MusicProfile container="mp3" codec="it's"/></DirectPlayProfiles>
    <CodecProfiles><MusicCodec name="it's"><Limitations>
      <UpperBound name="audio.channels" value="1"/></Limitations></MusicCodec></CodecProfiles></Client>)");
  ASSERT_TRUE(quoted->audioProfiles());
  // An apostrophe would end a quoted string inside a path expression, so this codec is found only
  // if its name is kept out of the path text.
  EXPECT_EQ(quoted->audioProfiles()->front()->limitationNamed("audio.channels")->upperBound(), 1);
}

TEST_F(ClientProfileTest, StreamChecks) {
  auto profile = phoneProfile();
  const auto& video = profile->videoProfiles()->front();
  const auto& mp3 = profile->audioProfiles()->front();
  // The rule is held as the common base type, so one table can put the same kinds of stream to a
  // video rule and to a music rule.
  struct Case {
    const char* what;
    Ref<JXCMediaProfile> rule;
    Ref<JXCMediaStream> stream;
    bool ok;
  };
  // The video rule carries the merged limit of 6 channels, so 8-channel ac3 fails. "dca" fails
  // because it is not among aac and ac3. Missing sizes or channel counts pass, being read as -1,
  // which is below any upper bound here. A subtitle needs both a listed format and an embedded
  // index. The mp3 rule has a lower bound of 1, so 0 channels can pass only because that count is
  // not tested at all, and a video stream is outside what a music rule judges.
  const Case cases[] = {
      {"no stream", video, nullptr, true},
      {"stereo aac", video, stream(2, "aac", 2), true},
      {"7.1 ac3", video, stream(2, "ac3", 8), false},
      {"dts", video, stream(2, "dca", 6), false},
      {"channels absent", video, stream(2, "aac", -1), true},
      {"720p", video, stream(1, "h264", -1, 1280, 720), true},
      {"1080p", video, stream(1, "h264", -1, 1920, 1080), false},
      {"size absent", video, stream(1, "h264", -1, -1, -1), true},
      {"embedded tx3g", video, stream(3, std::nullopt, -1, -1, -1, 2, "tx3g"), true},
      {"external tx3g", video, stream(3, std::nullopt, -1, -1, -1, -1, "tx3g"), false},
      {"embedded srt", video, stream(3, std::nullopt, -1, -1, -1, 2, "srt"), false},
      {"stereo mp3", mp3, stream(2, "mp3", 2), true},
      {"5.1 mp3", mp3, stream(2, "mp3", 6), false},
      {"0 channels not tested", mp3, stream(2, "mp3", 0), true},
      {"video stream on a music rule", mp3, stream(1, "h264", 9), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rule->streamSatisfiesLimitations(c.stream), c.ok) << c.what;
}

// --- Choice of a profile -------------------------------------------------------------------

TEST_F(ClientProfileTest, BestProfileTakesTheNewestNotAboveTheRequest) {
  file("iOS-iPhone-4,1.xml", tagged("p41"));
  file("iOS-iPhone-5,1.xml", tagged("p51"));
  file("iOS-iPhone-5,3.xml", tagged("p53"));
  file("iOS-iPad-2,1.xml", tagged("ipad21"));
  // Built after the files are written, since the constructor is what loads them.
  JXCClientProfileManager manager(dir_);
  struct Case {
    JXCDeviceType type;
    long major, minor;
    const char* best;
    const char* exact;
  };
  // Versions compare by major number first, then minor. For iPhone 5,2 the file 5,3 is too new and
  // 5,1 beats 4,1; for 4,9 the answer is 4,1, although 5,1 has the smaller minor number. Device
  // types are kept apart, so an iPod gets nothing even though iPhone files would fit its version.
  // The exact lookup wants both numbers equal.
  const Case cases[] = {
      {JXCDeviceType::iPhone, 5, 2, "p51", "-"},   {JXCDeviceType::iPhone, 6, 1, "p53", "-"},
      {JXCDeviceType::iPhone, 3, 1, "-", "-"},     {JXCDeviceType::iPhone, 5, 3, "p53", "p53"},
      {JXCDeviceType::iPhone, 4, 9, "p41", "-"},   {JXCDeviceType::iPad, 9, 9, "ipad21", "-"},
      {JXCDeviceType::iPad, 1, 1, "-", "-"},       {JXCDeviceType::iPod, 5, 1, "-", "-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tagOf(manager.bestProfileWithDeviceType(c.type, c.major, c.minor)), c.best)
        << static_cast<long>(c.type) << " " << c.major << "," << c.minor;
    EXPECT_EQ(tagOf(manager.profileWithDeviceType(c.type, c.major, c.minor)), c.exact)
        << static_cast<long>(c.type) << " " << c.major << "," << c.minor;
  }
}

TEST_F(ClientProfileTest, RedirectsAreFollowed) {
  file("iOS-iPhone-5,1.xml", tagged("p51"));
  file("iOS-iPhone-5,2.xml", redirectTo("iOS-iPhone-5,1"));
  file("iOS-iPhone-6,1.xml", redirectTo("iOS-iPhone-7,1"));  // names no file
  file("iOS-iPhone-3,1.xml", redirectTo("garbage"));
  file("iOS-iPod-5,1.xml", redirectTo("iOS-iPhone-5,2"));    // a chain
  // The manager resolves redirects in both lookups, and the best match is chosen before its
  // redirect is followed. A redirect that leads nowhere is final: for 6,5 the choice is 6,1, and
  // the search does not fall back to 5,2 or 5,1.
  JXCClientProfileManager manager(dir_);
  auto redirecting = manager.profileWithDeviceType(JXCDeviceType::iPhone, 5, 2);
  EXPECT_EQ(tagOf(redirecting), "p51");
  // Goes from iPod 5,1 to iPhone 5,2 and on to iPhone 5,1, so a chain may have several steps and
  // may cross device types.
  EXPECT_EQ(tagOf(manager.profileWithDeviceType(JXCDeviceType::iPod, 5, 1)), "p51");
  EXPECT_EQ(manager.profileWithDeviceType(JXCDeviceType::iPhone, 6, 1), nullptr);
  EXPECT_EQ(manager.profileWithDeviceType(JXCDeviceType::iPhone, 3, 1), nullptr) << "does not parse: go on";
  // Best match 6,1 for 6,5 redirects to a name without a profile: nothing.
  EXPECT_EQ(manager.bestProfileWithDeviceType(JXCDeviceType::iPhone, 6, 5), nullptr);
  // Best match 3,1 for 3,9 has a redirect that does not parse: nothing.
  EXPECT_EQ(manager.bestProfileWithDeviceType(JXCDeviceType::iPhone, 3, 9), nullptr);
  // Best match 5,2 for 5,7 redirects to 5,1.
  EXPECT_EQ(tagOf(manager.bestProfileWithDeviceType(JXCDeviceType::iPhone, 5, 7)), "p51");

  // The redirecting file itself has nothing else.
  auto raw = makeRef<JXCClientProfile>(dir_ + "/iOS-iPhone-5,2.xml");
  // A profile built directly only records the name it points to; following it is the manager's
  // work.
  EXPECT_EQ(raw->redirect(), "iOS-iPhone-5,1");
  EXPECT_FALSE(raw->videoProfiles());
}

TEST_F(ClientProfileTest, RedirectLoopEndsAtTheLastProfileReached) {
  file("iOS-iPad-1,1.xml", redirectTo("iOS-iPad-1,2"));
  file("iOS-iPad-1,2.xml", redirectTo("iOS-iPad-1,3"));
  file("iOS-iPad-1,3.xml", redirectTo("iOS-iPad-1,1"));
  file("iOS-iPad-2,1.xml", redirectTo("iOS-iPad-2,1"));  // itself
  JXCClientProfileManager manager(dir_);
  FrameworkLogCapture log;
  // Walks 1,1 to 1,2 to 1,3, whose target 1,1 has already been visited, so 1,3 is returned. The
  // version serves to identify the result here because redirecting files have no rules to carry a
  // tag.
  auto reached = manager.profileWithDeviceType(JXCDeviceType::iPad, 1, 1);
  ASSERT_TRUE(reached);
  EXPECT_EQ(reached->minorVersion(), 3);
  EXPECT_TRUE(log.contains("redirect loop"));
  auto self = manager.profileWithDeviceType(JXCDeviceType::iPad, 2, 1);
  ASSERT_TRUE(self);
  // A profile that redirects to itself is the shortest loop, and the lookup returns that profile
  // instead of null.
  EXPECT_EQ(self->majorVersion(), 2);
  // Best match 1,3 for 1,9 loops back through 1,1 and 1,2.
  auto best = manager.bestProfileWithDeviceType(JXCDeviceType::iPad, 1, 9);
  ASSERT_TRUE(best);
  // Entered at 1,3, the walk reaches 1,1 and then 1,2 before it meets 1,3 again. The result of a
  // loop thus depends on where it is entered: 1,1 ended at 1,3, this one ends at 1,2.
  EXPECT_EQ(best->minorVersion(), 2);
}

// --- Playability ---------------------------------------------------------------------------

TEST_F(ClientProfileTest, MusicAndPhotos) {
  auto server = mediaServer("10.0.0.5", 32400);
  auto profile = phoneProfile();
  struct Case {
    const char* what;
    std::string xml;
    JXCPlayQueueMediaType type;
    bool playable;
  };
  // Container, codec and protocol must fit one music rule before the channel limit counts. The
  // audio codec is taken from the selected stream, so a fitting stream that is not selected does
  // not help. For photos the container alone decides, and it may stand on the Media element:
  // "weird" passes although the rule names another codec. The requested type picks the rule list,
  // so type none finds nothing to play.
  const Case cases[] = {
      {"stereo mp3", R"(<Track key="/t"><Media container="mp3"><Part container="mp3" key="/p">
         <Stream streamType="2" codec="mp3" channels="2" selected="1"/></Part></Media></Track>)",
       JXCPlayQueueMediaType::audio, true},
      {"5.1 mp3", R"(<Track key="/t"><Media><Part container="mp3" key="/p">
         <Stream streamType="2" codec="mp3" channels="6" selected="1"/></Part></Media></Track>)",
       JXCPlayQueueMediaType::audio, false},
      {"no selected audio stream", R"(<Track key="/t"><Media><Part container="mp3" key="/p">
         <Stream streamType="2" codec="mp3" channels="2"/></Part></Media></Track>)",
       JXCPlayQueueMediaType::audio, false},
      {"flac", R"(<Track key="/t"><Media><Part container="flac" key="/p">
         <Stream streamType="2" codec="flac" channels="2" selected="1"/></Part></Media></Track>)",
       JXCPlayQueueMediaType::audio, false},
      {"mp3 over hls: protocols differ", R"(<Track key="/t"><Media protocol="hls"><Part container="mp3" key="/p">
         <Stream streamType="2" codec="mp3" channels="2" selected="1"/></Part></Media></Track>)",
       JXCPlayQueueMediaType::audio, false},
      {"jpeg whatever the codec", R"(<Photo key="/ph"><Media container="jpeg" videoCodec="weird">
         <Part key="/p"/></Media></Photo>)",
       JXCPlayQueueMediaType::photo, true},
      {"png", R"(<Photo key="/ph"><Media container="png"><Part key="/p"/></Media></Photo>)",
       JXCPlayQueueMediaType::photo, false},
      {"jpeg asked as type none", R"(<Photo key="/ph"><Media container="jpeg"><Part key="/p"/></Media></Photo>)",
       JXCPlayQueueMediaType::none, false},
  };
  for (const Case& c : cases) {
    auto [object, version] = zelk::test::firstVersion(c.xml, server);
    ASSERT_TRUE(version) << c.what;
    // The last argument tells whether playback goes to an external screen; the video test below
    // varies it.
    EXPECT_EQ(profile->canPlayMedia(version, c.type, false), c.playable) << c.what;
  }
}

TEST_F(ClientProfileTest, VideoOnATranscodingServer) {
  auto server = mediaServer("10.0.0.5", 32400, /*transcodesVideo=*/true);
  auto profile = phoneProfile();
  // The streams are placed in a single Part that carries the container, while the protocol belongs
  // to the Media element. An empty protocol means that the attribute is left out.
  struct Case {
    const char* what;
    std::string streams;
    const char* container;
    const char* protocol;
    bool external;
    bool playable;
  };
  // Exactly at the width and height limits of the h264 codec, so the rows that use it also show
  // that these bounds are inclusive.
  const std::string video720 = R"(<Stream streamType="1" codec="h264" width="1280" height="720"/>)";
  // With the external flag, 8-channel ac3 passes despite the limit of 6, but 8-channel aac still
  // fails, so the flag does not lift the channel limit for every codec. An embedded subtitle
  // without a format is refused here, where the server can transcode; the next test shows the
  // opposite answer for a server that cannot.
  const Case cases[] = {
      {"720p aac", video720 + R"(<Stream streamType="2" codec="aac" channels="2" selected="1"/>)", "mp4", "", false, true},
      {"video alone", video720, "mp4", "", false, true},
      {"1080p", R"(<Stream streamType="1" codec="h264" width="1920" height="1080"/>)", "mp4", "", false, false},
      {"no video stream", R"(<Stream streamType="2" codec="aac" channels="2" selected="1"/>)", "mp4", "", false, false},
      {"hevc", R"(<Stream streamType="1" codec="hevc" width="1280" height="720"/>)", "mp4", "", false, false},
      {"avi", video720, "avi", "", false, false},
      {"hls rule", video720, "mpegts", "hls", false, true},
      {"mpegts without hls", video720, "mpegts", "", false, false},
      {"8-channel ac3", video720 + R"(<Stream streamType="2" codec="ac3" channels="8" selected="1"/>)", "mp4", "",
       false, false},
      {"8-channel ac3 to an external screen", video720 + R"(<Stream streamType="2" codec="ac3" channels="8" selected="1"/>)",
       "mp4", "", true, true},
      // ac3 follows aac in the rule's list: its 6-channel limit holds for aac too.
      {"6-channel aac", video720 + R"(<Stream streamType="2" codec="aac" channels="6" selected="1"/>)", "mp4", "",
       false, true},
      {"8-channel aac to an external screen", video720 + R"(<Stream streamType="2" codec="aac" channels="8" selected="1"/>)",
       "mp4", "", true, false},
      {"dts: no alternative sought on a transcoding server",
       video720 + R"(<Stream streamType="2" codec="dca" channels="6" selected="1"/><Stream streamType="2" codec="aac" channels="2"/>)",
       "mp4", "", false, false},
      {"embedded tx3g", video720 + R"(<Stream streamType="3" index="3" format="tx3g" selected="1"/>)", "mp4", "",
       false, true},
      {"external srt", video720 + R"(<Stream streamType="3" index="-1" format="srt" selected="1"/>)", "mp4", "",
       false, false},
      {"embedded subtitle without format", video720 + R"(<Stream streamType="3" index="3" selected="1"/>)", "mp4",
       "", false, false},
  };
  for (const Case& c : cases) {
    // Tests the first character of the protocol, so "" adds no attribute. The "mpegts without hls"
    // row therefore has no protocol at all, and the hls rule must not accept it.
    std::string xml = std::string(R"(<Video key="/v"><Media)") + (*c.protocol ? " protocol=\"" + std::string(c.protocol) + "\"" : "") +
                      R"(><Part key="/p" container=")" + c.container + "\">" + c.streams + "</Part></Media></Video>";
    auto [object, version] = zelk::test::firstVersion(xml, server);
    ASSERT_TRUE(version) << c.what;
    EXPECT_EQ(profile->canPlayMedia(version, JXCPlayQueueMediaType::video, c.external), c.playable) << c.what;
  }
}

TEST_F(ClientProfileTest, VideoOnAServerThatCannotTranscode) {
  // The server records the stream chosen instead, through a PUT that must
  // not hold up the decision.
  zelk::test::LoopbackHTTPServer http;
  // Atomic because the test thread sets it while the handler polls it on a thread of the server.
  std::atomic<bool> release{false};
  http.http().Put(R"(/library/parts/(\d+))", [&](const testhttp::Request&, testhttp::Response& res) {
    // Holds the answer back until the test releases it. The five-second limit and the stopping()
    // check let the handler end even if the test returns early, so a failed assertion cannot leave
    // it waiting forever.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!release && !http.stopping() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    res.set_content("", "text/plain");
  });
  ASSERT_TRUE(http.start());
  auto server = mediaServer("127.0.0.1", http.port(), /*transcodesVideo=*/false);
  // Allows aac alone and sets no limits. With phoneProfile() the selected 6-channel ac3 stream
  // would already be playable, and no replacement would be sought.
  auto profile = JXCClientProfile::withData(
      "iOS-iPhone-5,1", R"(<Client><DirectPlayProfiles>
        <VideoProfile container="mp4" codec="h264" audioCodec="aac" subtitleFormat="tx3g"/>
      </DirectPlayProfiles></Client>)");

  // The selected ac3 stream 2 does not fit the rule, and aac stream 3 is there to take its place.
  // Subtitle 4 is embedded, by its index of 2, and has no format. The ids matter, because part 77
  // and stream 3 come back in the request to the server.
  auto [object, version] = zelk::test::firstVersion(R"(<Video key="/v"><Media><Part id="77" key="/p" container="mp4">
      <Stream id="1" streamType="1" codec="h264"/>
      <Stream id="2" streamType="2" codec="ac3" channels="6" selected="1"/>
      <Stream id="3" streamType="2" codec="aac" channels="2"/>
      <Stream id="4" streamType="3" index="2" selected="1"/>
    </Part></Media></Video>)",
                                          server);
  ASSERT_TRUE(version);
  auto part = version->parts().front();
  // This call does more than answer: it moves the selection inside the part from stream 2 to
  // stream 3 and queues the PUT that tells the server.
  bool playable = profile->canPlayMedia(version, JXCPlayQueueMediaType::video, false);
  // Decided without waiting for the server's answer (still held back).
  EXPECT_TRUE(playable) << "the aac stream replaces ac3; a subtitle without format counts as playable";
  EXPECT_EQ(part->selectedStreamWithType(JXCMediaStreamTypeAudio)->id(), "3");
  // The first audio stream is the ac3 one, which must lose its mark so that the part does not end
  // up with two selected audio streams.
  EXPECT_FALSE(part->allStreamsWithType(JXCMediaStreamTypeAudio).front()->selected());

  // Has to come before the sync below, which would otherwise wait behind the PUT that is being
  // held back.
  release = true;
  // An empty block run with sync returns once the selection work queued before it has finished, so
  // the request is sure to have arrived when it is counted.
  JXCClientProfile::streamSelectionQueue().sync([] {});
  auto puts = http.requests("/library/parts/77");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].method, "PUT");
  EXPECT_EQ(puts[0].get_param_value("audioStreamID"), "3");

  // Without any stream in the list the audio check decides.
  auto [otherObject, noAlternative] = zelk::test::firstVersion(R"(<Video key="/v"><Media><Part id="78" key="/p" container="mp4">
      <Stream streamType="1" codec="h264"/>
      <Stream streamType="2" codec="dca" channels="6" selected="1"/>
    </Part></Media></Video>)",
                                                server);
  EXPECT_FALSE(profile->canPlayMedia(noAlternative, JXCPlayQueueMediaType::video, false));
  // With no aac stream to switch to, the selection stays as it was: a refused item is not altered.
  EXPECT_EQ(noAlternative->parts().front()->selectedStreamWithType(JXCMediaStreamTypeAudio)->codec(), "dca");
  // Drains the queue first; without it, a PUT still waiting there would go unseen and the check
  // for no requests would prove nothing. Part 78 has its own path, so the earlier request for part
  // 77 does not count.
  JXCClientProfile::streamSelectionQueue().sync([] {});
  EXPECT_TRUE(http.requests("/library/parts/78").empty());
}

// The media decision engine over items with several versions and streams.
#include "playback/JXCMediaDecisionEngine.h"

#include <gtest/gtest.h>

#include "content/JXDeviceServer.h"
#include "playback/JXCClientProfile.h"
#include "playback/JXCMediaDecision.h"
#include "playback/JXCTranscodeParameters.h"
#include "tests/playback/PlaybackTestSupport.h"

using zelk::test::mediaServer;

namespace {

// h264 in mp4 with stereo aac, no size limit.
constexpr std::string_view kDecisionProfile = R"(<Client><DirectPlayProfiles>
  <VideoProfile container="mp4" codec="h264" audioCodec="aac"/>
</DirectPlayProfiles></Client>)";

// Describes one version of an item. The attributes are pasted into the XML as they stand, so a
// size left out is truly absent. The playable flag only picks the video codec: h264, which the
// profile lists, or mpeg2video, which it does not.
struct Version {
  std::string name;  // kept in the part key, to tell decisions apart
  std::string attributes;
  bool playable = true;
};

// One item of several versions, each one part with video and audio.
Ref<JXCMediaObject> item(const std::vector<Version>& versions, const Ref<JXCServer>& server) {
  std::string xml = R"(<Video key="/library/metadata/1" ratingKey="1">)";
  for (const Version& v : versions) {
    std::string codec = v.playable ? "h264" : "mpeg2video";
    xml += "<Media " + v.attributes + "><Part key=\"/" + v.name + "\" container=\"mp4\">" +
           "<Stream streamType=\"1\" codec=\"" + codec + "\"/>" +
           R"(<Stream streamType="2" codec="aac" channels="2" selected="1"/></Part></Media>)";
  }
  xml += "</Video>";
  return zelk::test::mediaObject(xml, server);
}

std::vector<Ref<JXCMediaItem>> inDocumentOrder(const Ref<JXCMediaObject>& object) {
  // The object sorts its versions; the engine takes them as given.
  return object->items();
}

// "name:direct" per decision, in order.
std::vector<std::string> summary(const JXCMediaDecisionEngine::Decisions& decisions) {
  std::vector<std::string> out;
  for (const auto& d : decisions) {
    // Cuts off the slash that item() puts before the name. Every version made there has one part,
    // so front() is valid; "?" stands in for an absent key and leaves an empty name.
    std::string name = d->media()->parts().front()->key().value_or("?").substr(1);
    out.push_back(name + ":" + JXCMediaDecisionTypeString(d->decisionType()));
  }
  return out;
}

// The quality of 75 and direct streaming stay fixed, so the cases differ only in limits and mode.
Ref<JXCTranscodeParameters> parameters(long bitrate, long width, long height, long mode) {
  return makeRef<JXCTranscodeParameters>(bitrate, 75, width, height, mode, true);
}

using Names = std::vector<std::string>;

}  // namespace

TEST(MediaDecisionEngineTest, DecisionTable) {
  auto server = mediaServer("10.0.0.5", 32400);
  auto profile = JXCClientProfile::withData("iOS-iPhone-5,1", kDecisionProfile);
  // One engine serves the whole table, so a decision must not depend on the calls before it.
  JXCMediaDecisionEngine engine(profile, JXCPlayQueueMediaType::video);
  const Version hd10000{"hd", R"(bitrate="10000" width="1920" height="1080")"};
  const Version sd2000{"sd", R"(bitrate="2000" width="720" height="480")"};
  const Version big8000{"big8000", R"(bitrate="8000" width="1280" height="720")", false};
  const Version hls{"hls", R"(protocol="hls" bitrate="20000" width="1920" height="1080")", false};
  const Version bare{"bare", R"()"};
  struct Case {
    const char* what;
    std::vector<Version> versions;
    // False passes a null transcode server to the engine, although the item itself still belongs
    // to a server.
    bool withTranscodeServer;
    Ref<JXCTranscodeParameters> parameters;
    Names expected;
  };
  // With a limit of 4000, the 10000 version is too big and is transcoded, or plays directly as a
  // fallback when no transcode server is there. Within the limits the higher bitrate leads, so
  // mode 1 puts the 8000 transcode before the 2000 direct play, and mode 2 turns that around.
  // Fallbacks run the other way: with a limit of 1000 both versions are too big, and 2000 comes
  // before 10000.
  const Case cases[] = {
      {"1080p over the limit: transcode, direct as fallback", {hd10000}, true, parameters(4000, 1280, 720, 1),
       {"hd:transcode"}},
      {"without a transcode server the fallback plays", {hd10000}, false, parameters(4000, 1280, 720, 1),
       {"hd:direct"}},
      {"two within the limits: higher bitrate first", {sd2000, hd10000}, false,
       parameters(20000, 1920, 1080, 1), {"hd:direct", "sd:direct"}},
      {"mode 1: the 8000 transcode first", {sd2000, big8000}, true, parameters(20000, 1920, 1080, 1),
       {"big8000:transcode", "sd:direct"}},
      {"mode 2: direct before transcode", {sd2000, big8000}, true, parameters(20000, 1920, 1080, 2),
       {"sd:direct", "big8000:transcode"}},
      {"mode 0: everything transcodes", {sd2000, hd10000}, true, parameters(20000, 1920, 1080, 0),
       {"hd:transcode", "sd:transcode"}},
      {"mode 0 without a transcode server: nothing", {sd2000, hd10000}, false,
       parameters(20000, 1920, 1080, 0), {}},
      {"hls is direct whatever the profile and mode", {hls}, false, parameters(200, 100, 100, 0), {"hls:direct"}},
      {"absent sizes always fit", {bare}, false, parameters(1, 1, 1, 1), {"bare:direct"}},
      {"fallbacks lowest bitrate first", {hd10000, sd2000}, false, parameters(1000, 320, 240, 1),
       {"sd:direct", "hd:direct"}},
      {"no parameters: direct play off", {sd2000}, true, nullptr, {"sd:transcode"}},
  };
  for (const Case& c : cases) {
    auto object = item(c.versions, server);
    ASSERT_TRUE(object) << c.what;
    auto decisions = engine.decisionsWithArray(inDocumentOrder(object), c.withTranscodeServer ? server : nullptr,
                                               c.parameters, false);
    EXPECT_EQ(summary(decisions), c.expected) << c.what;
  }
}

TEST(MediaDecisionEngineTest, WithoutAProfileOnlyLocalAndLiveStreamsPlayDirectly) {
  // A null profile lists nothing as playable.
  JXCMediaDecisionEngine engine(nullptr, JXCPlayQueueMediaType::video);
  auto server = mediaServer("10.0.0.5", 32400);
  // The bitrate of 1000 is well below the limit of 9000 and mode 1 allows direct play, so only the
  // absent profile can force the transcode.
  auto remote = item({{"remote", R"(bitrate="1000")"}}, server);
  EXPECT_EQ(summary(engine.decisionsWithArray(remote->items(), server, parameters(9000, 1920, 1080, 1), false)),
            Names{"remote:transcode"});
  // Without a transcode server there is not even a direct fallback, unlike in the table above,
  // where a profile matched the codecs.
  EXPECT_TRUE(engine.decisionsWithArray(remote->items(), nullptr, parameters(9000, 1920, 1080, 1), false).empty());

  // The codec, the bitrate of 99999 against a limit of 1, mode 0 and the null transcode server all
  // speak against direct play; that the item belongs to the device's own server outweighs them.
  auto synced = item({{"synced", R"(bitrate="99999")", false}}, JXDeviceServer::currentServer());
  EXPECT_EQ(summary(engine.decisionsWithArray(synced->items(), nullptr, parameters(1, 1, 1, 0), false)),
            Names{"synced:direct"});
}

TEST(MediaDecisionEngineTest, VersionsWithoutPartsOrFilesAreSkipped) {
  auto server = mediaServer("10.0.0.5", 32400);
  auto profile = JXCClientProfile::withData("iOS-iPhone-5,1", kDecisionProfile);
  JXCMediaDecisionEngine engine(profile, JXCPlayQueueMediaType::video);

  // The version whose file is gone has the higher bitrate, so it would come first in the result if
  // it were not skipped.
  auto library = zelk::test::mediaObject(R"(<Video key="/library/metadata/2" identifier="com.zelkapp.plugins.library">
      <Media bitrate="3000"><Part key="/gone" container="mp4" accessible="0" exists="0"/></Media>
      <Media bitrate="2000"><Part key="/here" container="mp4" accessible="1" exists="1">
        <Stream streamType="1" codec="h264"/></Part></Media>
    </Video>)",
                                         server);
  ASSERT_TRUE(library);
  // The test expects the accessible and exists marks to count for an item in this state, resolved
  // and with its files checked.
  library->setResolved(true);
  library->setFilesChecked(true);
  auto empty = makeRef<JXCMediaItem>();
  // A copy of the list, so the version without parts is added for this call and not to the item.
  auto versions = library->items();
  versions.push_back(empty);
  auto decisions = engine.decisionsWithArray(versions, server, parameters(9000, 1920, 1080, 1), false);
  EXPECT_EQ(summary(decisions), Names{"here:direct"});
  // Ends the test before decisions[0] is read from an empty list.
  ASSERT_EQ(decisions.size(), 1u);
  // The description shows the type as a number, and 2 is the one for direct play.
  EXPECT_NE(decisions[0]->description().find("decisionType = 2"), std::string::npos) << decisions[0]->description();

  // Recovery turns a decision into a transcode decision in place.
  decisions[0]->setDecisionType(JXCMediaDecisionType::transcode);
  EXPECT_EQ(JXCMediaDecisionTypeString(decisions[0]->decisionType()), "transcode");
  // A value outside the enum must still give a printable text.
  EXPECT_EQ(JXCMediaDecisionTypeString(static_cast<JXCMediaDecisionType>(7)), "unknown");
}

// The cast player connection end to end against the fake receiver on
// 127.0.0.1 and a media server on loopback, on the manual clock.
#include "remote/JXCCastPlayerConnection.h"

#include <gtest/gtest.h>

#include "core/JXCContainer.h"
#include "core/UIApplication.h"
#include "platform/NotificationCenter.h"
#include "model/JXCTimelineObject.h"
#include "platform/Clock.h"
#include "playback/JXCTranscodeParameters.h"
#include "remote/JXCZelkCastChannel.h"
#include "remote/JXCZelkMediaControlChannel.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/FakeCastReceiver.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/SilentListener.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using zelk::test::FakeCastReceiver;
using zelk::test::runUntil;

// Records what the connection reports, in order of arrival. Tests compare counts before and after
// a step, so entries stay until a test clears them.
struct Delegate : JXCPlayerConnectionDelegate {
  std::vector<Ref<JXCTimelineObject>> timelines;
  std::vector<platform::Error> errors;
  int disconnects = 0;
  void playerConnectionDidReceiveError(const Ref<JXCPlayerConnection>&, const platform::Error& e) override {
    errors.push_back(e);
  }
  void playerConnectionDidReceiveTimeline(const Ref<JXCPlayerConnection>&, const Ref<JXCTimelineObject>& t) override {
    timelines.push_back(t);
  }
  void playerConnectionDidDisconnect(const Ref<JXCPlayerConnection>&) override { ++disconnects; }
  // Returns the newest timeline of the given type by searching from the end, or null if there was
  // none. Callers check for null before they use it.
  Ref<JXCTimelineObject> last(JXCTimelineType type) const {
    for (auto it = timelines.rbegin(); it != timelines.rend(); ++it)
      if ((*it)->type() == type) return *it;
    return nullptr;
  }
};

// Holds one connection to the fake receiver and a list of three movies on a loopback media server.
// Tests drive the connection by its public calls and check two sides: the messages the fake
// received and what the delegate recorded.
class CastPlayerConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.http().Get("/security/token", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(R"(<MediaContainer size="0" token="transient-1"/>)", "text/xml");
    });
    ASSERT_TRUE(server_.start());
    FakeCastReceiver::Script script;
    script.launchableApps = {"APP1"};
    fake_.setScript(script);
    // The id is static and so shared by all connections. It has to be set before play() and is
    // reset in TearDown, so that it does not carry over into later tests.
    JXCCastPlayerConnection::setReceiverApplicationID("APP1");
    // The counter outlives the fixture, so the id stays unique even if the system hands out the
    // same port again.
    static int n = 0;
    // A new fake has a new certificate: a device id of its own each time.
    device_ = {"cast-" + std::to_string(++n) + "-" + std::to_string(fake_.port()), "Living Room", "127.0.0.1",
               fake_.port(), ""};
    connection_ = JXCCastPlayerConnection::withDevice(device_);
    connection_->setDelegate(delegate_);
    record_ = zelk::test::mediaServer("127.0.0.1", server_.port());
    list_ = makeRef<JXCContainer>();
    list_->setServer(record_);
    list_->setKey(std::string("/library/sections/2/all"));
    // The times are in milliseconds: duration 100000 is 100 seconds and viewOffset 2500 is 2.5
    // seconds, the values the load is expected to carry.
    for (int i = 1; i <= 3; ++i) {
      auto movie = zelk::test::mediaObject(
          "<Video key=\"/library/metadata/" + std::to_string(i) + "\" type=\"movie\" title=\"M" +
              std::to_string(i) + "\" duration=\"100000\" viewOffset=\"2500\"/>",
          record_);
      // The link is made both ways, item to list and list to item. The skip tests move through the
      // movies in this order.
      movie->setContainer(list_);
      list_->addObject(movie);
      movies_.push_back(movie);
    }
  }
  void TearDown() override {
    // The connection is resigned first, then the loop runs briefly so that pending callbacks are
    // handled while the server and the delegate are still there.
    connection_->resignActiveConnection();
    runUntil([] { return false; }, 0.05);
    JXCCastPlayerConnection::setReceiverApplicationID("");
    server_.stop();
  }
  // Picks the messages of one type from everything the fake has received in a namespace since the
  // test began. The log is not emptied in between, so tests take a count first and look for the
  // increase.
  std::vector<json> sent(const std::string& ns, const std::string& type) const {
    std::vector<json> out;
    for (const auto& j : fake_.receivedJSON(ns))
      if (j.is_object() && j.value("type", "") == type) out.push_back(j);
    return out;
  }
  // Starts the first movie and waits for the update timer, which is the sign used here that
  // connecting, launching and loading are done.
  void playFirst() {
    auto params = makeRef<JXCTranscodeParameters>(2000, 60, 1280, 720, 1, true);
    platform::Error error;
    ASSERT_TRUE(connection_->play(movies_[0], params, &error));
    ASSERT_TRUE(runUntil([&] { return connection_->hasUpdateTimer(); }));
  }

  // The clock and its scope are declared before the other members, so they are built first and
  // destroyed last. The connection therefore never outlives the manual clock.
  platform::ManualClock clock_;
  platform::ScopedClock scoped_{clock_};
  zelk::test::LoopbackHTTPServer server_;
  FakeCastReceiver fake_;
  platform::cast::CastDevice device_;
  Ref<JXCCastPlayerConnection> connection_;
  std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
  Ref<JXServerConfig> record_;
  Ref<JXCContainer> list_;
  std::vector<Ref<JXCMediaObject>> movies_;
};

// Follows one play request in three stages: what is reported at once, what reaches the receiver in
// the load, and what the poll reports once the movie plays.
TEST_F(CastPlayerConnectionTest, PlayConnectsLaunchesAndLoads) {
  EXPECT_EQ(connection_->identifier(), device_.deviceID);
  EXPECT_EQ(connection_->friendlyName(), "Living Room");
  EXPECT_TRUE(connection_->hasDynamicState());

  auto params = makeRef<JXCTranscodeParameters>(2000, 60, 1280, 720, 1, true);
  // A true result means only that the request was accepted. Connecting, launching and loading
  // happen later, so the flags checked next are still set.
  ASSERT_TRUE(connection_->play(movies_[0], params));
  EXPECT_TRUE(connection_->autoplayCurrentItem());
  EXPECT_TRUE(connection_->loading());
  // At once: the item as buffering at its resume offset, then the other types stopped.
  ASSERT_EQ(delegate_->timelines.size(), 3u);
  EXPECT_EQ(delegate_->timelines[0]->type(), JXCTimelineType::video);
  EXPECT_EQ(delegate_->timelines[0]->state(), JXCTimelineState::buffering);
  EXPECT_DOUBLE_EQ(delegate_->timelines[0]->time(), 2.5);
  // The server's connection as a record keeps it (the port as text).
  EXPECT_EQ(delegate_->timelines[0]->address(), "127.0.0.1");
  EXPECT_EQ(delegate_->timelines[0]->port(), server_.port());
  EXPECT_EQ(delegate_->timelines[0]->protocol(), "http");
  EXPECT_EQ(delegate_->timelines[1]->type(), JXCTimelineType::music);
  EXPECT_EQ(delegate_->timelines[2]->type(), JXCTimelineType::photo);

  // By the time the update timer exists the load has been answered, and both the autoplay and the
  // loading flags must have been cleared.
  ASSERT_TRUE(runUntil([&] { return connection_->hasUpdateTimer(); }));
  EXPECT_FALSE(connection_->autoplayCurrentItem());
  EXPECT_FALSE(connection_->loading());
  auto loads = sent("urn:x-cast:com.google.cast.media", "LOAD");
  ASSERT_EQ(loads.size(), 1u);
  const json& load = loads[0];
  EXPECT_EQ(load["media"]["contentId"], "/library/metadata/1");
  EXPECT_EQ(load["media"]["contentType"], "video");
  EXPECT_EQ(load["media"]["streamType"], "BUFFERED");
  EXPECT_EQ(load["media"]["duration"], 100.0);
  EXPECT_EQ(load["currentTime"], 2.5);
  EXPECT_EQ(load["autoplay"], true);
  const json& custom = load["media"]["customData"];
  // The custom offset is in whole seconds, so 2500 ms becomes 2, while currentTime in the same
  // message keeps 2.5.
  EXPECT_EQ(custom["offset"], 2);
  EXPECT_EQ(custom["own"], 0);
  // Bitrate, quality and resolution come from the transcode parameters above: 2000, 60, and 1280
  // by 720 joined as "1280x720".
  EXPECT_EQ(custom["bitrate"], 2000);
  EXPECT_EQ(custom["quality"], 60);
  EXPECT_EQ(custom["resolution"], "1280x720");
  EXPECT_EQ(custom["directPlay"], 1);
  EXPECT_EQ(custom["directStream"], 1);
  EXPECT_EQ(custom["audioBoost"], 100);
  EXPECT_EQ(custom["subtitleSize"], 100);
  // The token comes from the fixture's media server, so the load can go out only after that
  // request has been answered.
  EXPECT_EQ(custom["server"]["accessToken"], "transient-1");
  EXPECT_EQ(custom["user"], json::object());
  EXPECT_DOUBLE_EQ(connection_->castChannel()->duration(), 100);

  // Playing: the status poll hands a timeline every second.
  auto playing = delegate_->last(JXCTimelineType::video);
  ASSERT_TRUE(playing);
  EXPECT_EQ(playing->state(), JXCTimelineState::playing);
  EXPECT_EQ(playing->key(), "/library/metadata/1");
  const auto before = delegate_->timelines.size();
  // Advances in two steps of one second, so that the poll is due once in each.
  clock_.advance(1s);
  clock_.advance(1s);
  // Each poll reports one timeline for each of the three types, so two polls add 6. The check is
  // "at least" because other status changes may add more.
  EXPECT_GE(delegate_->timelines.size(), before + 6);
}

TEST_F(CastPlayerConnectionTest, StepsSeekWithinTheItem) {
  playFirst();
  // A step back takes 15 seconds and stops at 0: from 10 and from 15 it seeks to 0, from 40 to 25.
  // A step forward adds 30, so 30 becomes 60. From 45 no SEEK is expected.
  struct Case {
    double at;
    bool forward;
    std::optional<double> seek;
  } cases[] = {{10, false, 0}, {15, false, 0}, {40, false, 25}, {30, true, 60}, {45, true, std::nullopt}};
  for (const auto& c : cases) {
    fake_.sendMediaStatus("PAUSED", c.at);
    // The step is worked out from the position the channel last received, so the test waits until
    // exactly this status has arrived. The paused state keeps the position from moving on.
    ASSERT_TRUE(runUntil([&] {
      return connection_->castChannel()->mediaStatus() &&
             connection_->castChannel()->mediaStatus()->playerState == platform::cast::MediaPlayerState::paused &&
             connection_->castChannel()->mediaStatus()->streamPosition == c.at;
    }));
    // SEEK messages of earlier rows are still in the log, so only the increase over this count
    // belongs to the row.
    const auto seeks = sent("urn:x-cast:com.google.cast.media", "SEEK").size();
    if (c.forward) {
      connection_->stepForwardWithMediaType(static_cast<JXCPlayQueueMediaType>(3));
    } else {
      connection_->stepBackwardWithMediaType(static_cast<JXCPlayQueueMediaType>(3));
    }
    if (c.seek) {
      ASSERT_TRUE(runUntil([&] { return sent("urn:x-cast:com.google.cast.media", "SEEK").size() == seeks + 1; }));
      EXPECT_EQ(sent("urn:x-cast:com.google.cast.media", "SEEK").back()["currentTime"], *c.seek) << c.at;
    } else {
      // That nothing is sent cannot be waited for, so the loop gets 0.1 seconds in which an
      // unwanted SEEK would show up.
      runUntil([] { return false; }, 0.1);
      EXPECT_EQ(sent("urn:x-cast:com.google.cast.media", "SEEK").size(), seeks) << c.at;
    }
  }
}

TEST_F(CastPlayerConnectionTest, SkipsThroughTheCustomChannel) {
  playFirst();
  const auto video = static_cast<JXCPlayQueueMediaType>(3);
  // The current item changes at once, before the receiver answers, which is why it is checked
  // without running the loop.
  connection_->skipNextWithMediaType(video);
  EXPECT_EQ(connection_->currentItem(), movies_[1]);
  connection_->skipNextWithMediaType(video);
  connection_->skipNextWithMediaType(video);  // the last child: stays, still sends NEXT
  EXPECT_EQ(connection_->currentItem(), movies_[2]);
  connection_->skipPreviousWithMediaType(video);
  EXPECT_EQ(connection_->currentItem(), movies_[1]);
  // Pausing removes the update timer right away, without waiting for a paused status from the
  // receiver.
  connection_->pauseWithMediaType(video);
  EXPECT_FALSE(connection_->hasUpdateTimer());
  // Five actions were called, and the skip at the end of the list counts among them. Waiting for
  // the count first makes the comparison of the order below complete.
  ASSERT_TRUE(runUntil([&] { return fake_.receivedJSON("urn:x-cast:zelk").size() == 5; }));
  std::vector<std::string> types;
  for (const auto& j : fake_.receivedJSON("urn:x-cast:zelk")) types.push_back(j["type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"NEXT", "NEXT", "NEXT", "PREVIOUS", "PAUSE"}));
}

// Covers both directions: a change made at the receiver must reach the connection, and one made
// through the connection must end up in volume().
TEST_F(CastPlayerConnectionTest, VolumeFromTheDevice) {
  playFirst();
  fake_.setVolume(0.3f);
  ASSERT_TRUE(runUntil([&] { return connection_->volume() == 0.3f; }));
  EXPECT_FLOAT_EQ(connection_->volumeWithMediaType(static_cast<JXCPlayQueueMediaType>(3)), 0.3f);
  connection_->setVolume(0.6f, static_cast<JXCPlayQueueMediaType>(3));
  ASSERT_TRUE(runUntil([&] { return connection_->volume() == 0.6f; }));
}

// Uses one connection throughout, so the disconnect count grows from 1 to 3 and the error list
// keeps its earlier entries.
TEST_F(CastPlayerConnectionTest, Failures) {
  // An application the receiver does not know.
  JXCCastPlayerConnection::setReceiverApplicationID("NOPE");
  // The unknown application is found out only after connecting, so play() still returns true and
  // the failure arrives through the delegate.
  ASSERT_TRUE(connection_->play(movies_[0], nullptr));
  // Waits for both reports together, so the test does not depend on which comes first.
  ASSERT_TRUE(runUntil([&] { return !delegate_->errors.empty() && delegate_->disconnects == 1; }));
  EXPECT_EQ(delegate_->errors[0].code(), 20);
  EXPECT_EQ(delegate_->errors[0].localizedDescription(), "A Chromecast error has occurred");
  EXPECT_EQ(delegate_->errors[0].localizedFailureReason(), "The Cast application could not be found.");

  // The application stopping: no error shown, the player is told.
  JXCCastPlayerConnection::setReceiverApplicationID("APP1");
  ASSERT_TRUE(connection_->play(movies_[0], nullptr));
  ASSERT_TRUE(runUntil([&] { return connection_->hasUpdateTimer(); }));
  fake_.stopApplication();
  ASSERT_TRUE(runUntil([&] { return delegate_->disconnects == 2; }));
  // The one error is still that of the unknown application, so the stop added a disconnect but no
  // error.
  EXPECT_EQ(delegate_->errors.size(), 1u);

  // The socket dropped.
  fake_.dropConnections();
  ASSERT_TRUE(runUntil([&] { return delegate_->disconnects == 3; }));
  EXPECT_EQ(delegate_->errors.back().code(), 92);
  EXPECT_EQ(delegate_->errors.back().localizedFailureReason(), "The Cast device disconnected during the request.");

  // The next play request connects again, with fresh channels.
  const auto loads = sent("urn:x-cast:com.google.cast.media", "LOAD").size();
  ASSERT_TRUE(connection_->play(movies_[1], nullptr));
  ASSERT_TRUE(runUntil([&] { return sent("urn:x-cast:com.google.cast.media", "LOAD").size() == loads + 1; }));
  EXPECT_EQ(sent("urn:x-cast:com.google.cast.media", "LOAD").back()["media"]["contentId"], "/library/metadata/2");

  // Nothing to send.
  platform::Error error;
  // With no item the refusal is immediate: false is returned and the error is filled in for the
  // caller, unlike the later failures above, which go to the delegate.
  EXPECT_FALSE(connection_->play(nullptr, nullptr, &error));
  EXPECT_FALSE(error.isEmpty());
  JXCCastPlayerConnection::setReceiverApplicationID("");
  EXPECT_FALSE(connection_->play(movies_[0], nullptr, &error));
}

// A device that is never reached did not disconnect: the player is told
// that it could not connect, for a refused connection and for a TLS
// handshake that never comes.
TEST_F(CastPlayerConnectionTest, ADeviceNeverReachedSaysItCouldNotConnect) {
  zelk::test::SilentListener silent;
  ASSERT_NE(silent.port(), 0);
  struct Case {
    const char* name;
    std::uint16_t port;
  } cases[] = {{"refused", zelk::test::refusingTCPPort()}, {"handshake stalls", silent.port()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = device_;
    // Each row gets a device id of its own, as well as its own connection and delegate, so an
    // error can only belong to the row being run.
    device.deviceID += std::string("-") + c.name;
    device.servicePort = c.port;
    auto connection = JXCCastPlayerConnection::withDevice(device);
    auto delegate = std::make_shared<Delegate>();
    connection->setDelegate(delegate);
    // Half a second lets the stalled handshake give up well within the 5 seconds that the wait
    // below allows. It has to be set before play(), which starts connecting.
    connection->deviceManager()->setConnectTimeout(platform::Seconds(0.5));
    ASSERT_TRUE(connection->play(movies_[0], nullptr));
    ASSERT_TRUE(runUntil([&] { return !delegate->errors.empty(); }, 5));
    // Both ways of failing end in the same error code and text, so the player does not tell a
    // refusal from a stall.
    EXPECT_EQ(delegate->errors[0].code(), platform::cast::kErrorNetwork);
    EXPECT_EQ(delegate->errors[0].localizedDescription(), "A Chromecast error has occurred");
    EXPECT_EQ(delegate->errors[0].localizedFailureReason(), "Couldn't connect to the Cast device.");
    // TearDown resigns only the fixture's connection, so this one has to be resigned here, while
    // its delegate and the listener still exist.
    connection->resignActiveConnection();
  }
}

// The two failures run on one connection. The failed load must leave the device connected, because
// the heartbeat loss afterwards is expected to be the first disconnect.
TEST_F(CastPlayerConnectionTest, ALoadThatFailsAndHeartbeatLoss) {
  FakeCastReceiver::Script script;
  script.launchableApps = {"APP1"};
  script.failLoads = true;
  fake_.setScript(script);
  ASSERT_TRUE(connection_->play(movies_[0], nullptr));
  ASSERT_TRUE(runUntil([&] { return !delegate_->errors.empty(); }));
  EXPECT_EQ(delegate_->errors[0].localizedDescription(), "A Chromecast error has occurred");

  script.answerHeartbeat = false;
  fake_.setScript(script);
  // The heartbeat runs on the manual clock, so 15 seconds without an answer pass at once and the
  // connection is given up as timed out.
  clock_.advance(15s);
  ASSERT_TRUE(runUntil([&] { return delegate_->disconnects == 1; }));
  EXPECT_EQ(delegate_->errors.back().code(), 2);
  EXPECT_EQ(delegate_->errors.back().localizedFailureReason(), "The operation took too long to complete.");
}

TEST_F(CastPlayerConnectionTest, ResignationStopsEverything) {
  playFirst();
  // Empties the record, so the three timelines counted below can only come from the resignation.
  delegate_->timelines.clear();
  connection_->resignActiveConnection();
  EXPECT_FALSE(connection_->hasUpdateTimer());
  EXPECT_FALSE(connection_->castChannel());
  EXPECT_FALSE(connection_->zelkChannel());
  ASSERT_EQ(delegate_->timelines.size(), 3u);
  // On resignation the order is music, photo, video, whereas play reports the video item first.
  // All three are reported as stopped, so no player keeps showing an old state.
  EXPECT_EQ(delegate_->timelines[0]->type(), JXCTimelineType::music);
  EXPECT_EQ(delegate_->timelines[1]->type(), JXCTimelineType::photo);
  EXPECT_EQ(delegate_->timelines[2]->type(), JXCTimelineType::video);
  for (const auto& t : delegate_->timelines) EXPECT_EQ(t->state(), JXCTimelineState::stopped);
  // The current item is kept although the channels are gone.
  EXPECT_EQ(connection_->currentItem(), movies_[0]);
}

// Activation alone connects and launches the application, with no item to play.
TEST_F(CastPlayerConnectionTest, ActivationConnectsAndTheAppNotificationsRefresh) {
  connection_->becomeActiveConnection();
  ASSERT_TRUE(runUntil([&] { return connection_->castChannel() && connection_->castChannel()->isConnected(); }));
  EXPECT_EQ(sent("urn:x-cast:com.google.cast.receiver", "LAUNCH").size(), 1u);
  for (auto name : {UIApplicationDidEnterBackgroundNotification, UIApplicationWillEnterForegroundNotification}) {
    // The count is checked straight after the post, with no loop run in between, so the observer
    // has to report its timelines within the post itself.
    const auto before = delegate_->timelines.size();
    platform::NotificationCenter::defaultCenter().post(name, nullptr);
    EXPECT_GT(delegate_->timelines.size(), before) << name;
  }
}

TEST(CastPlayerConnection, Keys) {
  // The match is case-sensitive: "/music/iTunes/1/2" is a legacy path, "/music/itunes/1" is not.
  // An empty path is not one either.
  for (const char* path : {"/music/iTunes/1/2", "/video/iTunes/x", "/photos/iPhoto/a", "/photos/Aperture/b"})
    EXPECT_TRUE(JXCCastPlayerConnection::isLegacyPath(path)) << path;
  for (const char* path : {"/music/itunes/1", "/library/metadata/1", ""})
    EXPECT_FALSE(JXCCastPlayerConnection::isLegacyPath(path)) << path;
  // A legacy key loses its leading part, so "/music/iTunes/5/track.mp3" gives "track.mp3". Any
  // other kind of key, such as a library key, comes back unchanged.
  EXPECT_EQ(JXCCastPlayerConnection::originalKeyForCastKey("/music/iTunes/5/track.mp3"), "track.mp3");
  EXPECT_EQ(JXCCastPlayerConnection::originalKeyForCastKey("/library/metadata/5"), "/library/metadata/5");
}

// Three choices of content id: a legacy item is sent with its full path, an ordinary item of a
// server that is not synced with its relative key, and an item of a synced server with its library
// key.
TEST(CastPlayerConnection, ContentIDs) {
  auto remote = zelk::test::mediaServer("127.0.0.1", 32400);
  remote->setSynced(false);
  auto legacy = zelk::test::mediaObject(R"(<Track key="/music/iTunes/5/t.mp3" type="track"/>)", remote);
  ASSERT_TRUE(legacy);
  EXPECT_EQ(JXCCastPlayerConnection::castKeyForMetadata(legacy), legacy->path());
  EXPECT_TRUE(JXCCastPlayerConnection::isLegacyPath(legacy->path().value_or("")));
  auto plain = zelk::test::mediaObject(R"(<Video key="/library/metadata/7" type="movie"/>)", remote);
  EXPECT_EQ(JXCCastPlayerConnection::castKeyForMetadata(plain), plain->relativeKey());
  auto synced = zelk::test::mediaServer("127.0.0.1", 32400);
  synced->setSynced(true);
  auto local = zelk::test::mediaObject(R"(<Video key="/library/metadata/8" type="movie"/>)", synced);
  EXPECT_EQ(JXCCastPlayerConnection::castKeyForMetadata(local), "/library/metadata/8");
}

TEST(CastPlayerConnection, ErrorsAsThePlayerShowsThem) {
  // Known codes map to fixed sentences. A code without one, such as 7, falls back to "Code: 7".
  struct Case {
    std::int64_t code;
    const char* reason;
  } cases[] = {{1, "Couldn't connect to the Cast device."},
               {2, "The operation took too long to complete."},
               {5, "The operation was cancelled."},
               {20, "The Cast application could not be found."},
               {21, "The Cast application is not running."},
               {92, "The Cast device disconnected during the request."},
               {7, "Code: 7"}};
  for (const auto& c : cases) {
    // The text "x" given to the cast error must not appear in the result. Domain and code are
    // kept, so callers can still tell errors apart.
    auto e = JXCCastPlayerConnection::playerErrorForCastError(platform::cast::castError(c.code, "x"));
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.domain(), platform::cast::kErrorDomain);
    EXPECT_EQ(e.localizedDescription(), "A Chromecast error has occurred");
    EXPECT_EQ(e.localizedFailureReason(), c.reason);
  }
  // Code 2 has a sentence in the table, but this error belongs to another domain. It must come
  // back with its own domain and code, so the code alone cannot decide the mapping.
  platform::Error other("Elsewhere", 2);
  EXPECT_TRUE(JXCCastPlayerConnection::playerErrorForCastError(other).is("Elsewhere", 2));
}

}  // namespace

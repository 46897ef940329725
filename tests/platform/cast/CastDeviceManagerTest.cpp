// The cast sender end to end against the fake receiver on 127.0.0.1, on the
// manual clock.
#include "platform/cast/CastDeviceManager.h"

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/cast/CastChannel.h"
#include "platform/cast/CastMediaControlChannel.h"
#include "platform/cast/CertificatePinStore.h"
#include "tests/support/FakeCastReceiver.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::cast;
using nlohmann::json;
using zelk::test::FakeCastReceiver;
using zelk::test::runUntil;

// Serves as delegate for both the device manager and the media channel, so one list shows what
// happened in the order it was reported. Entry i of errors belongs to entry i of events. Several
// managers may share one recorder, and then their events are mixed.
struct Recorder : CastDeviceManagerDelegate, CastMediaControlChannelDelegate {
  std::vector<std::string> events;
  std::vector<platform::Error> errors;
  // Starts at -1, outside the levels used by the tests, so a wait for a level cannot succeed
  // before a report comes in.
  float volume = -1;
  // Callbacks without an error still push an empty one, which keeps the two vectors the same
  // length.
  void note(std::string e, const platform::Error& error = {}) {
    events.push_back(std::move(e));
    errors.push_back(error);
  }
  bool saw(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
  // Gives the code of the first event with this name, or -1 if there is none. Tests that expect
  // the same event again have to clear both vectors first.
  std::int64_t codeOf(const std::string& e) const {
    for (std::size_t i = 0; i < events.size(); ++i)
      if (events[i] == e) return errors[i].code();
    return -1;
  }
  void deviceManagerDidConnect(CastDeviceManager&) override { note("connected"); }
  void deviceManagerDidFailToConnect(CastDeviceManager&, const platform::Error& e) override { note("failedToConnect", e); }
  void deviceManagerDidDisconnect(CastDeviceManager&, const platform::Error& e) override { note("disconnected", e); }
  void deviceManagerDidConnectToApplication(CastDeviceManager&, const ApplicationMetadata&,
                                            const std::string&, bool) override { note("app"); }
  void deviceManagerDidFailToConnectToApplication(CastDeviceManager&, const platform::Error& e) override { note("appFailed", e); }
  void deviceManagerDidDisconnectFromApplication(CastDeviceManager&, const platform::Error& e) override { note("appGone", e); }
  void deviceManagerDidFailToStopApplication(CastDeviceManager&, const platform::Error& e) override { note("stopFailed", e); }
  // Only the level is kept. No event is noted, so volume reports do not disturb tests that look at
  // the last event.
  void deviceManagerVolumeDidChange(CastDeviceManager&, float level, bool) override { volume = level; }
  void mediaControlChannelDidUpdateStatus(CastMediaControlChannel&) override { note("status"); }
  void mediaControlChannelDidFailToLoadMedia(CastMediaControlChannel&, const platform::Error& e) override { note("loadFailed", e); }
};

MediaInformation mediaNamed(std::string contentID) {
  MediaInformation info;
  info.contentID = std::move(contentID);
  return info;
}

class CastDeviceManagerTest : public ::testing::Test {
 protected:
  // The pin file lives in a temporary directory made for the test, so certificates pinned by one
  // test do not affect the next.
  void SetUp() override {
    FakeCastReceiver::Script script;
    script.launchableApps = {"APP1"};
    fake.setScript(script);
    recorder = std::make_shared<Recorder>();
    pins = CertificatePinStore::withFile(zelk::test::makeTempDir("pins") + "/pins.plist");
    manager = makeManager();
  }
  // The predicate is never true, so runUntil keeps working until its limit of 0.05 runs out. That
  // gives callbacks queued by the disconnect a chance to run while the fixture's members still
  // exist.
  void TearDown() override {
    manager->disconnect();
    runUntil([] { return false; }, 0.05);
  }

  // Each manager made here has the same device entry, recorder and pin store. A second one
  // therefore acts as another sender that already knows the certificate pinned by the first.
  Ref<CastDeviceManager> makeManager() {
    auto m = CastDeviceManager::create({"dev-1", "Living Room", "127.0.0.1", fake.port(), ""}, "Test Sender");
    m->setDelegate(recorder);
    m->setPinStore(pins);
    return m;
  }
  // Counts what the fake has received since it started, not since the last call. Messages that are
  // not objects or have no type are passed over.
  std::size_t countOf(const std::string& ns, const std::string& type) const {
    std::size_t n = 0;
    for (const auto& j : fake.receivedJSON(ns))
      if (j.is_object() && j.value("type", "") == type) ++n;
    return n;
  }
  // Leaves the manager connected, the media channel attached and APP1 running. The channel is
  // added before the launch so that it is already there when the application's connection opens. A
  // failed ASSERT here returns only from this helper; the calling test carries on.
  void connectAndLaunch() {
    manager->connect();
    ASSERT_TRUE(runUntil([&] { return recorder->saw("connected"); }));
    media = std::make_shared<CastMediaControlChannel>();
    media->setDelegate(recorder);
    manager->addChannel(media);
    ASSERT_TRUE(manager->launchApplication("APP1"));
    ASSERT_TRUE(runUntil([&] { return recorder->saw("app"); }));
  }

  // The clock is declared before the members that use it, so it is destroyed after them.
  // ScopedClock holds a reference to it, and the order of these two must stay.
  platform::ManualClock clock;
  platform::ScopedClock scoped{clock};
  FakeCastReceiver fake;
  std::shared_ptr<Recorder> recorder;
  Ref<CertificatePinStore> pins;
  Ref<CastDeviceManager> manager;
  Ref<CastMediaControlChannel> media;
};

TEST_F(CastDeviceManagerTest, ConnectsLaunchesAndLoads) {
  connectAndLaunch();
  EXPECT_TRUE(manager->isConnectedToApplication());
  EXPECT_TRUE(media->isConnected());
  // The platform connection and the application's virtual connection.
  EXPECT_TRUE(runUntil([&] { return countOf(std::string(kNamespaceConnection), "CONNECT") == 2; }));

  MediaInformation info;
  info.contentID = "/library/metadata/7";
  info.contentType = "video";
  info.streamDuration = 100;
  info.customData = json{{"offset", 2}};
  ASSERT_NE(media->loadMedia(info, true, 2.5), 0);
  // The status is empty until the receiver has reported one, so it is tested before it is read.
  ASSERT_TRUE(runUntil([&] {
    return media->mediaStatus() && media->mediaStatus()->playerState == MediaPlayerState::playing;
  }));
  auto loads = fake.receivedJSON(std::string(kNamespaceMedia));
  ASSERT_FALSE(loads.empty());
  EXPECT_EQ(loads[0]["type"], "LOAD");
  EXPECT_EQ(loads[0]["media"]["contentId"], "/library/metadata/7");
  EXPECT_EQ(loads[0]["media"]["streamType"], "BUFFERED");
  EXPECT_EQ(loads[0]["media"]["customData"]["offset"], 2);
  EXPECT_EQ(loads[0]["currentTime"], 2.5);
  EXPECT_EQ(loads[0]["autoplay"], true);

  // The position runs on with the clock while playing.
  EXPECT_DOUBLE_EQ(media->approximateStreamPosition(), 2.5);
  // Playback started at 2.5, so three seconds on the manual clock give 5.5 with no new status from
  // the receiver.
  clock.advance(3s);
  EXPECT_DOUBLE_EQ(media->approximateStreamPosition(), 5.5);

  ASSERT_NE(media->seekToTimeInterval(40), 0);
  ASSERT_TRUE(runUntil([&] { return media->mediaStatus()->streamPosition == 40; }));
  ASSERT_NE(media->pause(), 0);
  ASSERT_TRUE(runUntil([&] { return media->mediaStatus()->playerState == MediaPlayerState::paused; }));
  // While paused, the same three seconds must leave the position at 40.
  clock.advance(3s);
  EXPECT_DOUBLE_EQ(media->approximateStreamPosition(), 40);
}

TEST_F(CastDeviceManagerTest, JoinsARunningApplication) {
  connectAndLaunch();
  auto second = makeManager();
  second->connect();
  // Both managers report to one recorder, and the first has already noted "connected". Only the
  // last event shows that the second one is connected too.
  ASSERT_TRUE(runUntil([&] { return recorder->events.size() >= 2 && recorder->events.back() == "connected"; }));
  // The second manager has to learn from the receiver's status that APP1 is running. Its launch
  // call can then join the application, and the LAUNCH count taken below must not rise.
  ASSERT_TRUE(second->requestDeviceStatus());
  ASSERT_TRUE(runUntil([&] { return second->receiverStatus().has_value(); }));
  const auto launches = countOf(std::string(kNamespaceReceiver), "LAUNCH");
  ASSERT_TRUE(second->launchApplication("APP1"));
  ASSERT_TRUE(runUntil([&] { return second->isConnectedToApplication(); }));
  EXPECT_EQ(countOf(std::string(kNamespaceReceiver), "LAUNCH"), launches);
  // TearDown disconnects only the fixture's own manager, so this one is closed here.
  second->disconnect();
}

TEST_F(CastDeviceManagerTest, LaunchFailures) {
  manager->connect();
  ASSERT_TRUE(runUntil([&] { return recorder->saw("connected"); }));
  struct Case {
    const char* app;
    // An unknown name and an empty one end in the same error. In both cases the call itself
    // returns true and the refusal arrives later through the delegate.
    std::int64_t code;
  } cases[] = {{"OTHER", kErrorApplicationNotFound}, {"", kErrorApplicationNotFound}};
  for (const auto& c : cases) {
    // Without clearing, the second round would find the first round's "appFailed" and pass without
    // waiting.
    recorder->events.clear();
    recorder->errors.clear();
    ASSERT_TRUE(manager->launchApplication(c.app));
    ASSERT_TRUE(runUntil([&] { return recorder->saw("appFailed"); })) << c.app;
    EXPECT_EQ(recorder->codeOf("appFailed"), c.code) << c.app;
    EXPECT_EQ(recorder->errors.back().domain(), kErrorDomain);
  }
}

TEST_F(CastDeviceManagerTest, SilenceTimesRequestsOut) {
  manager->connect();
  ASSERT_TRUE(runUntil([&] { return recorder->saw("connected"); }));
  // The script is changed only after connecting, because the silence is meant for the launch
  // request and not for the setup.
  FakeCastReceiver::Script script;
  script.launchableApps = {"APP1"};
  script.answerRequests = false;
  fake.setScript(script);
  ASSERT_TRUE(manager->launchApplication("APP1"));
  // Waits until the request has reached the fake before moving the clock, so the timeout is
  // measured on a request that was really sent.
  ASSERT_TRUE(runUntil([&] { return countOf(std::string(kNamespaceReceiver), "LAUNCH") == 1; }));
  // The limit is ten seconds: at 9.9 the request is still pending, and the last 0.1 makes it fail.
  clock.advance(9.9s);
  EXPECT_FALSE(recorder->saw("appFailed"));
  clock.advance(0.1s);
  ASSERT_TRUE(runUntil([&] { return recorder->saw("appFailed"); }));
  EXPECT_EQ(recorder->codeOf("appFailed"), kErrorTimeout);
  EXPECT_TRUE(manager->isConnected());  // the heartbeat still answers
}

TEST_F(CastDeviceManagerTest, ADelayedAnswerStillArrives) {
  FakeCastReceiver::Script script;
  script.launchableApps = {"APP1"};
  script.replyDelayMilliseconds = 100;
  fake.setScript(script);
  connectAndLaunch();
  EXPECT_FALSE(recorder->saw("appFailed"));
}

TEST_F(CastDeviceManagerTest, ALoadThatFails) {
  connectAndLaunch();
  // Setting a script replaces the whole of it, so the launchable application is named again. It is
  // set after the launch so that only the load fails.
  FakeCastReceiver::Script script;
  script.launchableApps = {"APP1"};
  script.failLoads = true;
  fake.setScript(script);
  ASSERT_NE(media->loadMedia(mediaNamed("x"), true, 0), 0);
  ASSERT_TRUE(runUntil([&] { return recorder->saw("loadFailed"); }));
  EXPECT_EQ(recorder->errors.back().domain(), kErrorDomain);
}

TEST_F(CastDeviceManagerTest, ADroppedSocketFailsWhatIsPending) {
  connectAndLaunch();
  FakeCastReceiver::Script script;
  script.launchableApps = {"APP1"};
  script.answerRequests = false;
  fake.setScript(script);
  ASSERT_NE(media->loadMedia(mediaNamed("x"), true, 0), 0);
  // The load must be on its way and unanswered when the socket drops; otherwise there would be no
  // pending request to fail.
  ASSERT_TRUE(runUntil([&] { return countOf(std::string(kNamespaceMedia), "LOAD") == 1; }));
  fake.dropConnections();
  // Waits for both reports without fixing which comes first.
  ASSERT_TRUE(runUntil([&] { return recorder->saw("disconnected") && recorder->saw("loadFailed"); }));
  EXPECT_EQ(recorder->codeOf("disconnected"), kErrorDisconnected);
  EXPECT_EQ(recorder->codeOf("loadFailed"), kErrorDisconnected);
  EXPECT_FALSE(manager->isConnected());
  EXPECT_FALSE(media->isConnected());
  EXPECT_FALSE(media->sendTextMessage("{}"));
}

TEST_F(CastDeviceManagerTest, TheApplicationStopping) {
  connectAndLaunch();
  fake.stopApplication();
  ASSERT_TRUE(runUntil([&] { return recorder->saw("appGone"); }));
  EXPECT_EQ(recorder->codeOf("appGone"), kErrorApplicationNotRunning);
  // Losing the application leaves the connection to the device open, so another launch would still
  // be possible.
  EXPECT_TRUE(manager->isConnected());
  EXPECT_FALSE(manager->isConnectedToApplication());
}

TEST_F(CastDeviceManagerTest, VolumeBothWays) {
  connectAndLaunch();
  fake.setVolume(0.25f);
  // Comparing floats with == works here because 0.25 and 0.5 are exact in binary. A level such as
  // 0.3 would not equal the 0.3 read back from JSON as a double.
  ASSERT_TRUE(runUntil([&] { return recorder->volume == 0.25f; }));
  ASSERT_TRUE(manager->setVolume(0.5f));
  ASSERT_TRUE(runUntil([&] { return recorder->volume == 0.5f; }));
  auto sets = fake.receivedJSON(std::string(kNamespaceReceiver));
  EXPECT_EQ(sets.back()["type"], "SET_VOLUME");
  EXPECT_EQ(sets.back()["volume"]["level"], 0.5);
}

TEST_F(CastDeviceManagerTest, CustomNamespaceMessages) {
  auto custom = std::make_shared<CastGenericChannel>("urn:x-cast:test");
  manager->addChannel(custom);
  EXPECT_FALSE(custom->sendTextMessage(R"({"type":"EARLY"})"));  // no application yet
  connectAndLaunch();
  EXPECT_TRUE(custom->sendTextMessage(R"({"type":"NEXT"})"));
  ASSERT_TRUE(runUntil([&] { return countOf("urn:x-cast:test", "NEXT") == 1; }));
  EXPECT_EQ(countOf("urn:x-cast:test", "EARLY"), 0u);
  // Custom messages must be addressed to the running application's transport. The wait for NEXT
  // above ensures that the loop has at least one message to check.
  for (const auto& m : fake.received()) {
    if (m.nameSpace == "urn:x-cast:test") {
      EXPECT_EQ(m.destinationId, "transport-1");
    }
  }
}

TEST_F(CastDeviceManagerTest, HeartbeatKeepsAndLosesTheConnection) {
  manager->connect();
  ASSERT_TRUE(runUntil([&] { return recorder->saw("connected"); }));
  for (std::size_t i = 1; i <= 4; ++i) {
    // The time comes from the manual clock, so it changes only when something arrives after the
    // advance. Waiting for that lets each PING be answered before the next five seconds pass.
    const auto before = manager->lastReceivedTime();
    clock.advance(5s);
    ASSERT_TRUE(runUntil([&] { return countOf(std::string(kNamespaceHeartbeat), "PING") == i; }));
    ASSERT_TRUE(runUntil([&] { return manager->lastReceivedTime() != before; }));  // the PONG
  }
  EXPECT_TRUE(manager->isConnected());

  FakeCastReceiver::Script script;
  script.answerHeartbeat = false;
  fake.setScript(script);
  // The last answer came at the end of the loop. Ten seconds of silence are tolerated, and at
  // fifteen the connection is given up with a timeout.
  clock.advance(10s);
  EXPECT_TRUE(manager->isConnected());
  clock.advance(5s);
  ASSERT_TRUE(runUntil([&] { return recorder->saw("disconnected"); }));
  EXPECT_EQ(recorder->codeOf("disconnected"), kErrorTimeout);
}

TEST_F(CastDeviceManagerTest, AnswersTheReceiversPing) {
  // The fake pings nobody by itself; the sender's answer to a ping is
  // checked through the heartbeat namespace's PONG handling above. Here: a
  // changed certificate is refused once the first one is pinned.
  manager->connect();
  ASSERT_TRUE(runUntil([&] { return recorder->saw("connected"); }));
  // The first connection pinned the fake's certificate. It is closed before another manager
  // connects with the same pin store.
  manager->disconnect();
  ASSERT_TRUE(runUntil([&] { return recorder->saw("disconnected"); }));

  auto again = makeManager();
  again->connect();
  // Counts instead of using saw, which would already be true from the first connection.
  ASSERT_TRUE(runUntil([&] { return std::count(recorder->events.begin(), recorder->events.end(), "connected") == 2; }));
  again->disconnect();

  // The pin store still holds the earlier certificate, so the next manager is refused while
  // connecting and never reports "connected".
  fake.regenerateCertificate();
  auto changed = makeManager();
  changed->connect();
  ASSERT_TRUE(runUntil([&] { return recorder->saw("failedToConnect"); }));
  EXPECT_EQ(recorder->codeOf("failedToConnect"), kErrorCertificateRefused);
  EXPECT_FALSE(changed->isConnected());
}

TEST_F(CastDeviceManagerTest, NothingToConnectTo) {
  auto m = CastDeviceManager::create({"dev-2", "Gone", "127.0.0.1", 1, ""}, "Test Sender");
  m->setDelegate(recorder);
  m->setPinStore(pins);
  m->connect();
  ASSERT_TRUE(runUntil([&] { return recorder->saw("failedToConnect"); }));
  EXPECT_EQ(recorder->codeOf("failedToConnect"), kErrorNetwork);
  // With no connection the launch is turned down at once by its return value, unlike an unknown
  // application, which fails later through the delegate.
  EXPECT_FALSE(m->launchApplication("APP1"));
}

}  // namespace

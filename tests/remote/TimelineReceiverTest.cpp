// POST "/:/timeline": timelines of the players this device controls.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/JXCConnectivity.h"
#include "core/UIDevice.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "platform/UserDefaults.h"
#include "remote/JXCHTTPServer.h"
#include "core/JXCKeepAwake.h"
#include "remote/JXCSubscribedPlayers.h"
#include "remote/JXCTimelineRequestHandler.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/playback/RecordingConnection.h"
#include "tests/remote/RemoteTestSupport.h"

using namespace platform;
using zelk::test::fetchPumping;
using zelk::test::Reply;

namespace {

// Builds a timeline document in which only the video entry varies. The text in extra lands inside
// the MediaContainer tag right after an attribute, so it must begin with a space, as in "
// disconnected=\"1\"".
std::string document(int commandID, const char* videoState = "paused", const char* extra = "") {
  return "<MediaContainer commandID=\"" + std::to_string(commandID) + "\" location=\"fullScreenVideo\"" + extra +
         "><Timeline type=\"music\" state=\"stopped\"/><Timeline type=\"photo\" state=\"stopped\"/>"
         "<Timeline type=\"video\" state=\"" +
         videoState + "\" time=\"1000\" duration=\"5000\"/></MediaContainer>";
}

class TimelineReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Timelines are refused while this preference is off, so it has to be set before a test posts
    // anything.
    UserDefaults::standard().setBool(JXAllowRemotePlayKey, true);
    players_ = JXCPlayerManager::create();
    remote_ = players_->addOrMergeConnection(makeRef<zelk::test::RecordingConnection>("remote-1"));
    server_ = makeRef<JXCHTTPServer>(makeRef<JXCKeepAwakeCounter>());
    server_->setPort(0);
    server_->addRequestHandler(makeRef<JXCTimelineRequestHandler>(players_));
    Error error;
    ASSERT_TRUE(server_->start(&error)) << error.description();
    JXCSubscribedPlayers::shared().addSubscription("remote-1", "127.0.0.1");
  }
  // The subscriptions and the preference are shared by the whole process; left in place, they
  // would change the outcome of later tests.
  void TearDown() override {
    server_->stop();
    JXCSubscribedPlayers::shared().removeAll();
    UserDefaults::standard().removeObject(JXAllowRemotePlayKey);
  }
  // Sends the body as the given player; an empty sender leaves the identifier header out
  // altogether instead of sending it blank. The request runs on a global queue while the main loop
  // is pumped, since the route needs the main thread to finish.
  Reply post(const std::string& sender, const std::string& body) {
    platform::HeaderFields headers;
    if (!sender.empty()) headers["X-Zelk-Client-Identifier"] = sender;
    return fetchPumping("http://127.0.0.1:" + std::to_string(server_->listeningPort()) + "/:/timeline", "POST",
                        headers, body);
  }

  Ref<JXCPlayerManager> players_;
  Ref<JXCPlayer> remote_;
  Ref<JXCHTTPServer> server_;
};

}  // namespace

TEST_F(TimelineReceiverTest, ATimelineOfASubscribedPlayerUpdatesItsState) {
  Reply reply = post("remote-1", document(5));
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(reply.body.empty());
  EXPECT_FALSE(reply.header("X-Zelk-Client-Identifier"));
  auto state = remote_->state();
  EXPECT_EQ(state->currentCommandID(), 5);
  EXPECT_EQ(state->videoTimeline()->state(), JXCTimelineState::paused);
  EXPECT_EQ(state->location(), JXCPlayerLocation::fullScreenVideo);
}

TEST_F(TimelineReceiverTest, AnOlderCommandIDIsAcceptedAndIgnored) {
  // With 9 already reached, the document numbered 4 is stale: the sender still gets a 200, but the
  // video timeline stays stopped instead of becoming playing.
  remote_->state()->setCurrentCommandID(9);
  EXPECT_EQ(post("remote-1", document(4, "playing")).status, 200);
  EXPECT_EQ(remote_->state()->videoTimeline()->state(), JXCTimelineState::stopped);
  EXPECT_EQ(remote_->state()->currentCommandID(), 9);
}

TEST_F(TimelineReceiverTest, ADisconnectNoticeMarksThePlayerDisconnected) {
  EXPECT_EQ(post("remote-1", document(1, "stopped", " disconnected=\"1\"")).status, 200);
  EXPECT_TRUE(remote_->state()->disconnected());
}

TEST_F(TimelineReceiverTest, RefusedPostsChangeNothing) {
  zelk::test::FrameworkLogCapture log;
  JXCSubscribedPlayers::shared().addSubscription("remote-2", "10.0.0.9");
  players_->addOrMergeConnection(makeRef<zelk::test::RecordingConnection>("remote-2"));
  struct Case {
    std::string sender;
    std::string body;
    std::string logged;
  };
  // The cases follow the order of refusal: no identifier, an unknown one, a known player at the
  // wrong address, this device's own identifier, and finally an accepted sender whose XML is empty
  // or cut off.
  const Case cases[] = {
      {"", document(5), "Unable to find player with identifier"},
      {"nobody", document(5), "Unable to find player with identifier nobody"},
      {"remote-2", document(5), "Refusing timeline for remote-2 from 127.0.0.1"},
      {UIDevice::currentDevice()->identifier(), document(5), "Refusing timeline for"},
      {"remote-1", "", "Error parsing timeline XML"},
      {"remote-1", "<MediaContainer", "Error parsing timeline XML"},
  };
  for (const auto& c : cases) {
    Reply reply = post(c.sender, c.body);
    EXPECT_EQ(reply.status, 500) << c.sender << " " << c.body;
    EXPECT_TRUE(reply.body.empty());
    EXPECT_TRUE(log.contains(c.logged)) << c.logged;
  }
  // An applied document would have raised the command ID from 0 to 5. The two other players are
  // remote-1 and remote-2, so the unknown sender "nobody" was not added as a player.
  EXPECT_EQ(remote_->state()->currentCommandID(), 0);
  EXPECT_EQ(players_->localPlayer()->state()->currentCommandID(), 0);
  EXPECT_EQ(players_->otherPlayers().size(), 2u);
}

TEST_F(TimelineReceiverTest, WhileRemotePlayIsOffTimelinesAreRefusedWithoutTheWildcardOrigin) {
  // The server is already running here, so the preference has to be consulted for each request and
  // not just at start.
  UserDefaults::standard().setBool(JXAllowRemotePlayKey, false);
  Reply reply = post("remote-1", document(5));
  EXPECT_EQ(reply.status, 500);
  EXPECT_FALSE(reply.header("Access-Control-Allow-Origin"));
  EXPECT_EQ(remote_->state()->currentCommandID(), 0);
}

TEST(SubscribedPlayers, AddressesCompareInTheirNumericForm) {
  // Each address maps to its normal form: the IPv4-mapped prefix, the brackets and the interface
  // zone are dropped, zero groups are compressed, and letters become lower case, in host names
  // too.
  const std::map<std::string, std::string> table = {
      {"10.0.0.5", "10.0.0.5"},         {"::ffff:10.0.0.5", "10.0.0.5"}, {"[fe80::1%en0]", "fe80::1"},
      {"FE80:0:0::1", "fe80::1"},       {"Host.Local", "host.local"},
  };
  for (const auto& [address, normal] : table) EXPECT_EQ(JXCSubscribedPlayers::normalizedAddress(address), normal);
  // A separate registry keeps this test off the shared one. The address is added in its mapped
  // form but queried and removed as plain IPv4, which works only if each call normalizes what it
  // is given.
  JXCSubscribedPlayers registry;
  registry.addSubscription("p", "::ffff:10.0.0.5");
  EXPECT_TRUE(registry.isSubscribed("p", "10.0.0.5"));
  EXPECT_FALSE(registry.isSubscribed("q", "10.0.0.5"));
  registry.removeSubscription("p", "10.0.0.5");
  EXPECT_FALSE(registry.isSubscribed("p", "10.0.0.5"));
}
